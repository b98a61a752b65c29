#include "stowmaster/services/CVUserAccount.h"

#include "common/ByteBuffer.h"
#include "common/DesktopHelpers.h"
#include "common/RegistrySettings.h"
#include "common/StoredPassword.h"

namespace stowmaster {
namespace {

constexpr const char16_t kAccountKey[] = u"Account";
constexpr const char16_t kCommonKey[] = u"Common";

CVString ReadWide(const char16_t* subPath, const char16_t* valueName)
{
    return ReadSettingStringW(CVUnicodeString(subPath), CVUnicodeString(valueName)).ToUtf8();
}

CVString ReadWithFallback(const char16_t* accountName, const char16_t* commonName)
{
    CVString value = ReadWide(kAccountKey, accountName);
    if (value.IsEmpty())
        value = ReadWide(kCommonKey, commonName);
    return value;
}

// The text before the last blank (further blanks included) and the text
// after it; without a blank the whole text is the first name.
void SplitFullName(const CVString& fullName, CVString& firstName, CVString& lastName)
{
    const char* text = fullName.CStr();
    for (int64_t i = fullName.Length() - 1; i >= 0; --i)
        if (text[i] == ' ') {
            firstName = fullName.Substr(0, static_cast<uint64_t>(i));
            lastName = fullName.Substr(static_cast<uint64_t>(i) + 1);
            return;
        }
    firstName = fullName;
    lastName.Clear();
}

bool WriteText(bool allUsers, const char16_t* valueName, const CVString& text)
{
    const CVUnicodeString name(valueName);
    const CVUnicodeString wide = text.ToWide();
    return allUsers ? WriteRegistryStringBothW(kAccountKey, name, wide)
                    : WriteRegistryStringUser(kAccountKey, name, wide);
}

bool WriteBinary(bool allUsers, const char* valueName, const ByteBuffer& bytes)
{
    return allUsers ? WriteRegistryBinaryBoth("Account", valueName, bytes)
                    : WriteSettingBinary("Account", valueName, bytes);
}

} // namespace

bool CVUserAccount::LoadAccount() noexcept
{
    firstName = ReadWithFallback(u"FirstName", u"Registration First Name");
    lastName = ReadWithFallback(u"LastName", u"Registration Last Name");
    if (firstName.IsEmpty() && lastName.IsEmpty())
        SplitFullName(ReadWide(kCommonKey, u"Registration Name"), firstName, lastName);
    company = ReadWithFallback(u"Company", u"Registration Company");
    email = ReadWithFallback(u"Email", u"Registration Email");

    password.Clear();
    const ByteBuffer stored = ReadSettingBinary("Account", "Password");
    if (!stored.IsEmpty())
        DecipherStoredPassword(stored, password); // a failure leaves it empty
    return !firstName.IsEmpty() && !lastName.IsEmpty() && !email.IsEmpty();
}

bool CVUserAccount::SaveAccount(bool allUsers) const noexcept
{
    // Every value is attempted, whatever happened to the one before.
    bool ok = WriteText(allUsers, u"FirstName", firstName);
    ok = WriteText(allUsers, u"LastName", lastName) && ok;
    ok = WriteText(allUsers, u"Company", company) && ok;
    ok = WriteText(allUsers, u"Email", email) && ok;

    if (password.IsEmpty())
        return WriteText(allUsers, u"Password", CVString()) && ok;

    // The ciphertext replaces the value directly, so no moment passes with
    // the stored password already cleared.
    ByteBuffer ciphertext;
    if (!EncipherStoredPassword(password, ciphertext)) {
        WriteText(allUsers, u"Password", CVString());
        return false;
    }
    return WriteBinary(allUsers, "Password", ciphertext) && ok;
}

} // namespace stowmaster
