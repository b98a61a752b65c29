/*
 * Checks EncryptBytes and DecryptBytes against fixed Blowfish CBC answers, together with the error
 * text and library state they leave behind. Bytes, Hex and FromHex convert between text, hex
 * digits and ByteBuffer, which keeps the expected values readable. A refused decryption is tested
 * as closely as a good one: it has to empty the output, give a reason and leave OpenSSL's error
 * queue for the thread empty.
 */
#include "common/OpenSsl.h"

#include <gtest/gtest.h>

#include <openssl/err.h>
#include <openssl/evp.h>

#include <array>
#include <string>

namespace {

constexpr std::array<uint8_t, 16> kKey = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF,
                                          0xF0, 0xE1, 0xD2, 0xC3, 0xB4, 0xA5, 0x96, 0x87};

ByteBuffer Bytes(const std::string& text)
{
    ByteBuffer buffer;
    // The size is passed along, so zero bytes inside the text, which FromHex can produce, are
    // kept.
    buffer.Assign(text.data(), text.size());
    return buffer;
}

std::string Hex(const ByteBuffer& buffer)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (uint64_t i = 0; i < buffer.length; ++i) {
        // High half first: 0x2B gives 2 and then 11, so "2b".
        out += digits[buffer.data[i] >> 4];
        out += digits[buffer.data[i] & 15];
    }
    return out;
}

ByteBuffer FromHex(const std::string& hex)
{
    std::string bytes;
    // Each pair of digits makes one byte; the i + 1 bound drops a single digit left at the end.
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return Bytes(bytes);
}

// Computed with the command-line tool, for each text:
//   printf '%s' "$text" | openssl enc -bf-cbc -provider legacy -provider default
//     -K 0123456789ABCDEFF0E1D2C3B4A59687 -iv 0000000000000000 | xxd -p
struct Vector {
    const char* plain;
    const char* cipher;
};
// Texts of 0, 5, 8 and 19 bytes give 8, 8, 16 and 24 bytes, so the table covers the empty text, a
// part block, a full block and several blocks.
const Vector kVectors[] = {
    {"", "10c9d9248e4c6405"},
    {"hello", "11e714fc2be407cf"},
    {"12345678", "496567dcf9ba7ba2b823892b414765b4"},
    {"The quick brown fox", "f659d184d6986586b60f1850ee7d77e8b88bc783ca9bd5b6"},
};

TEST(Cipher, MatchesKnownAnswersBothWays)
{
    for (const Vector& v : kVectors) {
        CVString error;
        ByteBuffer encrypted;
        ASSERT_TRUE(EncryptBytes(error, Bytes(v.plain), encrypted, kKey)) << error.CStr();
        EXPECT_EQ(Hex(encrypted), v.cipher) << '"' << v.plain << '"';

        ByteBuffer decrypted;
        ASSERT_TRUE(DecryptBytes(error, FromHex(v.cipher), decrypted, kKey)) << error.CStr();
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(decrypted.data), decrypted.length), v.plain);
        if (decrypted.length == 0) {
            EXPECT_EQ(decrypted.data, nullptr);
        }
    }
}

TEST(Cipher, OutputIsRoundedUpToWholeBlocks)
{
    // Padding adds at least one byte, so the length is (n / 8 + 1) * 8: 7 gives 8, but 8 already
    // gives 16.
    const std::pair<size_t, uint64_t> cases[] = {{0, 8}, {1, 8}, {5, 8}, {7, 8}, {8, 16}, {9, 16}, {16, 24}};
    for (const auto& [in, out] : cases) {
        CVString error;
        ByteBuffer encrypted;
        ASSERT_TRUE(EncryptBytes(error, Bytes(std::string(in, 'x')), encrypted, kKey));
        EXPECT_EQ(encrypted.length, out) << in;
    }
}

TEST(Cipher, InputAndOutputMayBeOneBuffer)
{
    CVString error;
    ByteBuffer buffer = Bytes("hello");
    // With one buffer for both, the output must not be cleared or resized before the input has
    // been used.
    ASSERT_TRUE(EncryptBytes(error, buffer, buffer, kKey));
    EXPECT_EQ(Hex(buffer), "11e714fc2be407cf");
    ASSERT_TRUE(DecryptBytes(error, buffer, buffer, kKey));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.data), buffer.length), "hello");
}

TEST(Cipher, DecryptRefusesBrokenInputWithAReason)
{
    std::array<uint8_t, 16> otherKey = kKey;
    // Turns 0x01 into 0xFE. A wrong key can pass a padding check by chance, so the input is fixed
    // too, which makes the outcome the same on each run.
    otherKey[0] ^= 0xFF;
    const struct {
        ByteBuffer input;
        std::array<uint8_t, 16> key;
    } cases[] = {
        {ByteBuffer(), kKey},                    // no block at all
        {FromHex("11e714fc2be407"), kKey},       // not a whole block
        {FromHex("11e714fc2be407cf"), otherKey}, // wrong key: the padding does not check out
    };
    for (const auto& c : cases) {
        CVString error;
        // Starts out filled, so that output left untouched by a failure would be noticed.
        ByteBuffer output = Bytes("stale");
        EXPECT_FALSE(DecryptBytes(error, c.input, output, c.key));
        EXPECT_TRUE(output.IsEmpty());
        EXPECT_EQ(output.data, nullptr);
        EXPECT_FALSE(error.IsEmpty());
    }
    EXPECT_EQ(ERR_peek_error(), 0u); // the reason was taken off the queue
}

TEST(Cipher, ErrorTextReportsTheThreadQueue)
{
    CVString text("stale");
    // An error left on this thread's queue by earlier code would otherwise turn up in the text
    // that has to be empty.
    ERR_clear_error();
    GetOpenSslErrorText(text);
    EXPECT_TRUE(text.IsEmpty());
    EXPECT_EQ(text.Data(), nullptr);

    ERR_raise_data(ERR_LIB_EVP, ERR_R_PASSED_NULL_PARAMETER, "marker %d", 42);
    GetOpenSslErrorText(text);
    EXPECT_NE(text.Find("marker 42"), CVString::npos) << text.CStr();
    EXPECT_EQ(ERR_peek_error(), 0u);
}

bool HostContextHasBlowfish()
{
    // The null context is the process's default one. The fetch gives null if no provider available
    // there offers the cipher, and that failure also queues an error, which is cleared below so
    // that it can't reach a later check.
    EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "BF-CBC", nullptr);
    EVP_CIPHER_free(cipher);
    ERR_clear_error();
    return cipher != nullptr;
}

TEST(Cipher, LeavesTheProcessWideLibraryContextAlone)
{
    // Loading our providers must not make the legacy cipher reachable (or
    // unreachable) from the context the host itself uses.
    const bool before = HostContextHasBlowfish();
    CVString error;
    ByteBuffer encrypted;
    ASSERT_TRUE(EncryptBytes(error, Bytes("x"), encrypted, kKey)) << error.CStr();
    // Compared with the earlier answer, not with a fixed one, since the host's own OpenSSL
    // configuration may already offer the cipher.
    EXPECT_EQ(HostContextHasBlowfish(), before);
}

} // namespace
