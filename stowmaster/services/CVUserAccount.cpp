#include "stowmaster/services/CVUserAccount.h"

#include "common/ByteBuffer.h"
#include "common/DesktopHelpers.h"
#include "common/RegistrySettings.h"
#include "common/StoredPassword.h"

#include "platform/settings/SettingsStore.h"

#include <vector>

namespace corvane::stowmaster {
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

namespace settings = corvane::settings;

constexpr const char kAccountKeyPath[] = "Software\\Corvane\\Account";

// The password's values live in the user's hive only: every user may read
// the machine's, and the cipher's key is in the program.
bool WritePasswordText(const CVString& text)
{
    return WriteRegistryStringUser(kAccountKey, u"Password", text.ToWide());
}

// What an older save or an installer may have left in the machine's hive;
// only a process that may write the machine's hive can remove it.
void RemoveMachinePasswords()
{
    try {
        for (const char* name : {"Password", "TempPassword"})
            settings::DeleteValue(settings::Hive::Machine, kAccountKeyPath, name);
    } catch (...) {
    }
}

ByteBuffer ReadUserPassword()
{
    ByteBuffer stored;
    try {
        std::vector<uint8_t> bytes;
        if (settings::GetValue(settings::Hive::User, kAccountKeyPath, "Password", settings::View::AsStored, &bytes) ==
                settings::Status::Ok &&
            !bytes.empty())
            stored.Assign(bytes.data(), bytes.size());
    } catch (...) {
        stored.Clear();
    }
    return stored;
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
    // Only the user's own hive: a password under the machine's would be
    // another user's.
    const ByteBuffer stored = ReadUserPassword();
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

    if (allUsers)
        RemoveMachinePasswords();

    bool stored = false;
    if (password.IsEmpty()) {
        stored = WritePasswordText(CVString());
    } else {
        // The ciphertext replaces the value directly, so no moment passes
        // with the stored password already cleared.
        ByteBuffer ciphertext;
        if (!EncipherStoredPassword(password, ciphertext)) {
            WritePasswordText(CVString());
            return false;
        }
        stored = WriteSettingBinary("Account", "Password", ciphertext);
    }
    // Once "Password" holds the account's state, a clear-text copy left by an
    // installer has no use, and after a sign-out it would bring the password
    // back.
    if (stored)
        DeleteRegistryValue("Account", "TempPassword");
    return stored && ok;
}

} // namespace corvane::stowmaster
