#include "common/OpenSsl.h"
#include "common/StoredPassword.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace {

// The first 16 bytes of the build's key material, decoded here on their own.
std::array<uint8_t, 16> ExpectedKey()
{
    const std::string hex = ACCOUNT_KEY_MATERIAL;
    std::array<uint8_t, 16> key{};
    for (size_t i = 0; i < key.size(); ++i)
        key[i] = static_cast<uint8_t>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
    return key;
}

ByteBuffer Bytes(const std::string& text)
{
    ByteBuffer buffer;
    buffer.Assign(text.data(), text.size());
    return buffer;
}

std::string Text(const ByteBuffer& bytes)
{
    return std::string(reinterpret_cast<const char*>(bytes.data), bytes.length);
}

TEST(StoredPassword, UsesTheFirstSixteenBytesOfTheKeyMaterial)
{
    const auto key = ExpectedKey();
    ByteBuffer stored, expected;
    ASSERT_TRUE(EncipherStoredPassword(CVString("s3cr\xC3\xA9t"), stored));
    CVString error;
    ASSERT_TRUE(EncryptBytes(error, Bytes("s3cr\xC3\xA9t"), expected, key));
    EXPECT_EQ(Text(stored), Text(expected));
}

TEST(StoredPassword, RoundTripsAndPadsToWholeBlocks)
{
    struct Case {
        std::string password;
        uint64_t storedLength;
    } cases[] = {{"", 8},
                 {"a", 8},
                 {"1234567", 8},
                 {"12345678", 16},
                 {"123456789012345", 16},
                 {std::string("nul\0inside", 10), 16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.password);
        ByteBuffer stored;
        ASSERT_TRUE(EncipherStoredPassword(CVString(c.password.data(), c.password.size()), stored));
        EXPECT_EQ(stored.length, c.storedLength);
        CVString back("stale");
        ASSERT_TRUE(DecipherStoredPassword(stored, back));
        EXPECT_EQ(std::string(back.CStr(), back.Length()), c.password);
    }
}

TEST(StoredPassword, DamagedCiphertextGivesAnEmptyPassword)
{
    ByteBuffer stored;
    ASSERT_TRUE(EncipherStoredPassword(CVString("password"), stored));
    ByteBuffer cut;
    cut.Assign(stored.data, stored.length - 1);
    ByteBuffer flipped = stored;
    flipped.data[flipped.length - 1] ^= 0x5A;
    // The empty wide text the desktop program writes for "no password".
    ByteBuffer emptyWide = Bytes(std::string("\0\0", 2));
    for (const ByteBuffer* damaged : {&cut, &flipped, &emptyWide}) {
        CVString back("stale");
        EXPECT_FALSE(DecipherStoredPassword(*damaged, back));
        EXPECT_TRUE(back.IsEmpty());
    }
}

} // namespace
