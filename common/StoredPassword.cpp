#include "common/StoredPassword.h"

#include "common/OpenSsl.h"

#include <openssl/crypto.h>

#include <array>
#include <cstdint>

#ifndef CORVANE_ACCOUNT_KEY_MATERIAL_HEX
#error "the build passes the account key material as CORVANE_ACCOUNT_KEY_MATERIAL_HEX"
#endif

namespace {

constexpr const char kKeyMaterialHex[] = CORVANE_ACCOUNT_KEY_MATERIAL_HEX;
static_assert(sizeof kKeyMaterialHex == 2 * kAccountKeyMaterialBytes + 1,
              "the account key material is 64 bytes as 128 hexadecimal digits");

constexpr int HexValue(char digit)
{
    return digit >= '0' && digit <= '9'   ? digit - '0'
           : digit >= 'a' && digit <= 'f' ? digit - 'a' + 10
           : digit >= 'A' && digit <= 'F' ? digit - 'A' + 10
                                          : -1;
}

constexpr bool AllHex()
{
    for (size_t i = 0; i + 1 < sizeof kKeyMaterialHex; ++i)
        if (HexValue(kKeyMaterialHex[i]) < 0)
            return false;
    return true;
}
static_assert(AllHex(), "the account key material is hexadecimal");

// The key for one use: the material goes into a fresh buffer whose first 16
// bytes the cipher takes; both are wiped when the scope ends.
class AccountKey {
public:
    AccountKey() noexcept
    {
        for (size_t i = 0; i < material.size(); ++i)
            material[i] =
                static_cast<uint8_t>(HexValue(kKeyMaterialHex[2 * i]) << 4 | HexValue(kKeyMaterialHex[2 * i + 1]));
    }
    ~AccountKey() { OPENSSL_cleanse(material.data(), material.size()); }
    AccountKey(const AccountKey&) = delete;
    AccountKey& operator=(const AccountKey&) = delete;

    std::span<const uint8_t, kBlowfishKeyBytes> Key() const noexcept
    {
        return std::span<const uint8_t, kBlowfishKeyBytes>(material.data(), kBlowfishKeyBytes);
    }

private:
    std::array<uint8_t, kAccountKeyMaterialBytes> material{};
};

} // namespace

bool EncipherStoredPassword(const CVString& password, ByteBuffer& ciphertext) noexcept
{
    ByteBuffer plain;
    if (!plain.Assign(password.Data(), static_cast<uint64_t>(password.Length()))) {
        ciphertext.Clear();
        return false;
    }
    CVString error;
    const AccountKey key;
    const bool ok = EncryptBytes(error, plain, ciphertext, key.Key());
    OPENSSL_cleanse(plain.data, plain.length);
    return ok;
}

bool DecipherStoredPassword(const ByteBuffer& ciphertext, CVString& password) noexcept
{
    password.Clear();
    ByteBuffer plain;
    CVString error;
    bool ok;
    {
        const AccountKey key;
        ok = DecryptBytes(error, ciphertext, plain, key.Key());
    }
    if (ok)
        password.Assign(reinterpret_cast<const char*>(plain.data), plain.length);
    OPENSSL_cleanse(plain.data, plain.length);
    return ok;
}
