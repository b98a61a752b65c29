#include "common/OpenSsl.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <climits>

namespace {

constexpr int kBlockBytes = 8;

// Built once per process (thread-safe static initialisation) and kept to
// process exit: the library context, both providers and the cipher.
const EVP_CIPHER* BlowfishCbc() noexcept
{
    static const EVP_CIPHER* const cipher = []() -> const EVP_CIPHER* {
        OSSL_LIB_CTX* context = OSSL_LIB_CTX_new();
        if (!context)
            return nullptr;
        // Blowfish lives in "legacy"; "default" supplies what it builds on.
        OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(context, "legacy");
        OSSL_PROVIDER* standard = OSSL_PROVIDER_load(context, "default");
        EVP_CIPHER* fetched = legacy && standard ? EVP_CIPHER_fetch(context, "BF-CBC", nullptr) : nullptr;
        if (!fetched) {
            if (standard)
                OSSL_PROVIDER_unload(standard);
            if (legacy)
                OSSL_PROVIDER_unload(legacy);
            OSSL_LIB_CTX_free(context);
        }
        return fetched;
    }();
    return cipher;
}

void SetError(CVString& errorText, const char* fallback) noexcept
{
    GetOpenSslErrorText(errorText);
    if (errorText.IsEmpty())
        errorText = fallback;
}

struct CipherContext {
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    ~CipherContext() { EVP_CIPHER_CTX_free(context); }
    CipherContext() = default;
    CipherContext(const CipherContext&) = delete;
    CipherContext& operator=(const CipherContext&) = delete;
};

bool RunCipher(bool encrypt, CVString& errorText, const ByteBuffer& input, ByteBuffer& output,
               std::span<const uint8_t, kBlowfishKeyBytes> key) noexcept
{
    const char* const what = encrypt ? "Blowfish-CBC encryption failed" : "Blowfish-CBC decryption failed";
    const EVP_CIPHER* cipher = BlowfishCbc();
    if (!cipher) {
        SetError(errorText, "the Blowfish-CBC cipher is not available (OpenSSL legacy provider)");
        output.Clear();
        return false;
    }
    // The cipher works on int lengths.
    if (input.length > static_cast<uint64_t>(INT_MAX - kBlockBytes)) {
        errorText = encrypt ? "input too large to encrypt" : "input too large to decrypt";
        output.Clear();
        return false;
    }

    CipherContext holder;
    static const unsigned char kZeroVector[kBlockBytes] = {};
    if (!holder.context ||
        EVP_CipherInit_ex2(holder.context, cipher, key.data(), kZeroVector, encrypt ? 1 : 0, nullptr) != 1) {
        SetError(errorText, what);
        output.Clear();
        return false;
    }

    // A result of our own, so that input and output may be one buffer.
    ByteBuffer result;
    if (!result.Allocate(input.length + kBlockBytes)) {
        errorText = "out of memory";
        output.Clear();
        return false;
    }
    int updated = 0;
    int finished = 0;
    const int inputLength = static_cast<int>(input.length);
    if ((inputLength > 0 && EVP_CipherUpdate(holder.context, result.data, &updated, input.data, inputLength) != 1) ||
        EVP_CipherFinal_ex(holder.context, result.data + updated, &finished) != 1) {
        SetError(errorText, what);
        output.Clear();
        return false;
    }
    result.length = static_cast<uint64_t>(updated) + static_cast<uint64_t>(finished);
    if (result.length == 0)
        result.Clear();
    output.Swap(result);
    return true;
}

} // namespace

void GetOpenSslErrorText(CVString& text) noexcept
{
    // OpenSSL 3 loads its error strings by itself.
    text.Clear();
    BIO* bio = BIO_new(BIO_s_mem());
    if (!bio)
        return;
    ERR_print_errors(bio);
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    if (length > 0 && data)
        text.Assign(data, static_cast<uint64_t>(length));
    BIO_free(bio);
}

bool EncryptBytes(CVString& errorText, const ByteBuffer& input, ByteBuffer& output,
                  std::span<const uint8_t, kBlowfishKeyBytes> key) noexcept
{
    return RunCipher(true, errorText, input, output, key);
}

bool DecryptBytes(CVString& errorText, const ByteBuffer& input, ByteBuffer& output,
                  std::span<const uint8_t, kBlowfishKeyBytes> key) noexcept
{
    return RunCipher(false, errorText, input, output, key);
}
