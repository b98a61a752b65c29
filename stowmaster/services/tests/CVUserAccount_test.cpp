#include "stowmaster/services/CVUserAccount.h"

#include "common/DesktopHelpers.h"
#include "common/RegistrySettings.h"
#include "common/StoredPassword.h"

#include "tests/support/Hives.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

namespace settings = corvane::settings;
using corvane::stowmaster::CVUserAccount;
using settings::Hive;
using Bytes = std::vector<uint8_t>;

constexpr char kAccountKey[] = "Software\\Corvane\\Account";

class UserAccount : public settings::testing::HiveTest {
protected:
    static void SetWide(Hive hive, const char* subPath, const char16_t* name, const char16_t* text)
    {
        const std::u16string key = u"Software\\Corvane\\" + std::u16string(CVUnicodeString(subPath).CStr());
        const std::u16string value(text);
        ASSERT_EQ(settings::SetValue(hive, key, name, settings::kTypeString, value.c_str(),
                                     (value.size() + 1) * sizeof(char16_t), settings::TextForm::Wide),
                  settings::Status::Ok);
    }

    static Bytes Stored(Hive hive, const char* name, uint32_t* type = nullptr)
    {
        Bytes bytes;
        settings::GetValue(hive, kAccountKey, name, settings::View::AsStored, &bytes, type);
        return bytes;
    }

    static CVUserAccount Complete()
    {
        CVUserAccount account;
        account.firstName = "Ada";
        account.lastName = "Lovelace";
        account.company = "Engines Ltd";
        account.email = "ada+news@example.com";
        account.password = "pa55word!";
        return account;
    }
};

TEST_F(UserAccount, FallsBackToTheRegistrationValuesUnderCommon)
{
    SetWide(Hive::User, "Common", u"Registration Name", u"Mary Ann Evans");
    CVUserAccount account;
    EXPECT_FALSE(account.LoadAccount()) << "no e-mail address yet";
    EXPECT_STREQ(account.firstName.CStr(), "Mary Ann");
    EXPECT_STREQ(account.lastName.CStr(), "Evans");

    SetWide(Hive::Machine, "Common", u"Registration Email", u"mae@example.com");
    SetWide(Hive::User, "Common", u"Registration Company", u"Press");
    EXPECT_TRUE(account.LoadAccount());
    EXPECT_STREQ(account.email.CStr(), "mae@example.com");
    EXPECT_STREQ(account.company.CStr(), "Press");
}

TEST_F(UserAccount, AFirstNameOfItsOwnKeepsTheFullNameUnread)
{
    SetWide(Hive::User, "Account", u"FirstName", u"George");
    SetWide(Hive::User, "Common", u"Registration Last Name", u"Eliot");
    SetWide(Hive::User, "Common", u"Registration Name", u"Someone Else");
    SetWide(Hive::User, "Account", u"Email", u"g@e.org");
    CVUserAccount account;
    EXPECT_TRUE(account.LoadAccount());
    EXPECT_STREQ(account.firstName.CStr(), "George");
    EXPECT_STREQ(account.lastName.CStr(), "Eliot");
}

TEST_F(UserAccount, SavedAccountLoadsBackWithItsPassword)
{
    CVUserAccount saved = Complete();
    saved.firstName = "Ren\xC3\xA9"; // e-acute in UTF-8
    ASSERT_TRUE(saved.SaveAccount(false));

    const Bytes first = {'R', 0, 'e', 0, 'n', 0, 0xE9, 0, 0, 0};
    EXPECT_EQ(Stored(Hive::User, "FirstName"), first) << "wide text with its terminator";
    uint32_t type = 0;
    const Bytes cipher = Stored(Hive::User, "Password", &type);
    EXPECT_EQ(type, settings::kTypeBinary);
    EXPECT_EQ(cipher.size(), 16u);
    EXPECT_TRUE(Stored(Hive::Machine, "Email").empty()) << "a standard save leaves the machine alone";

    CVUserAccount loaded;
    EXPECT_TRUE(loaded.LoadAccount());
    EXPECT_EQ(loaded.firstName, saved.firstName);
    EXPECT_EQ(loaded.lastName, saved.lastName);
    EXPECT_EQ(loaded.company, saved.company);
    EXPECT_EQ(loaded.email, saved.email);
    EXPECT_EQ(loaded.password, saved.password);
}

TEST_F(UserAccount, CiphertextIsTheNextWholeBlock)
{
    const std::pair<const char*, size_t> cases[] = {
        {"a", 8}, {"1234567", 8}, {"12345678", 16}, {"123456789012345", 16}};
    for (const auto& [password, length] : cases) {
        CVUserAccount account = Complete();
        account.password = password;
        ASSERT_TRUE(account.SaveAccount(false));
        const Bytes cipher = Stored(Hive::User, "Password");
        EXPECT_EQ(cipher.size(), length) << password;
        // The same cipher and key as the effect manager's reader.
        ByteBuffer bytes;
        bytes.Assign(cipher.data(), cipher.size());
        CVString clear;
        EXPECT_TRUE(DecipherStoredPassword(bytes, clear));
        EXPECT_STREQ(clear.CStr(), password);
    }
}

TEST_F(UserAccount, AnEmptyPasswordIsStoredAsEmptyWideText)
{
    CVUserAccount account = Complete();
    ASSERT_TRUE(account.SaveAccount(false));
    account.password.Clear();
    ASSERT_TRUE(account.SaveAccount(false)); // signing out
    uint32_t type = 0;
    EXPECT_EQ(Stored(Hive::User, "Password", &type), (Bytes{0, 0}));
    EXPECT_EQ(type, settings::kTypeString);
    CVUserAccount loaded;
    loaded.password = "stale";
    EXPECT_TRUE(loaded.LoadAccount());
    EXPECT_TRUE(loaded.password.IsEmpty());
}

TEST_F(UserAccount, AStoredPasswordThatCannotBeDecipheredLoadsAsNone)
{
    ASSERT_TRUE(Complete().SaveAccount(false));
    for (const Bytes& junk : {Bytes{1, 2, 3}, Bytes(16, 0x5A)}) {
        ByteBuffer bytes;
        bytes.Assign(junk.data(), junk.size());
        ASSERT_TRUE(WriteSettingBinary("Account", "Password", bytes));
        CVUserAccount loaded;
        EXPECT_TRUE(loaded.LoadAccount());
        EXPECT_TRUE(loaded.password.IsEmpty());
    }
}

TEST_F(UserAccount, SavingForAllUsersKeepsThePasswordOutOfTheMachine)
{
    // Every user may read the machine's hive and the key is in the program:
    // a password there is everybody's. An older save may have left one.
    ByteBuffer stale;
    ASSERT_TRUE(stale.Assign("12345678", 8));
    ASSERT_EQ(settings::SetValue(Hive::Machine, kAccountKey, "Password", settings::kTypeBinary, stale.data, 8),
              settings::Status::Ok);
    SetWide(Hive::Machine, "Account", u"TempPassword", u"clear text");

    for (const char* password : {"pa55word!", ""}) {
        CVUserAccount account = Complete();
        account.password = password;
        ASSERT_TRUE(account.SaveAccount(true)) << password;
        EXPECT_EQ(Stored(Hive::Machine, "Email").size(), (std::string("ada+news@example.com").size() + 1) * 2);
        EXPECT_EQ(Stored(Hive::User, "Email"), Stored(Hive::Machine, "Email"));
        uint32_t type = 0;
        EXPECT_EQ(settings::GetValue(Hive::Machine, kAccountKey, "Password", settings::View::AsStored, nullptr),
                  settings::Status::NotFound)
            << password;
        EXPECT_EQ(settings::GetValue(Hive::Machine, kAccountKey, "TempPassword", settings::View::AsStored, nullptr),
                  settings::Status::NotFound)
            << password;
        EXPECT_EQ(Stored(Hive::User, "Password", &type).size(), *password ? 16u : 2u) << password;
    }
}

TEST_F(UserAccount, APasswordUnderTheMachineOnlyIsNotTheUsers)
{
    SetWide(Hive::User, "Account", u"FirstName", u"Ada");
    SetWide(Hive::User, "Account", u"LastName", u"Lovelace");
    SetWide(Hive::User, "Account", u"Email", u"ada@example.com");
    ByteBuffer cipher;
    ASSERT_TRUE(EncipherStoredPassword("someone else's", cipher));
    ASSERT_EQ(settings::SetValue(Hive::Machine, kAccountKey, "Password", settings::kTypeBinary, cipher.data,
                                 static_cast<size_t>(cipher.length)),
              settings::Status::Ok);
    CVUserAccount loaded;
    EXPECT_TRUE(loaded.LoadAccount());
    EXPECT_TRUE(loaded.password.IsEmpty());
}

TEST_F(UserAccount, TheInstallersClearTextPasswordGoesOnceSaved)
{
    // Signing in (a password) and signing out (none) both leave no clear text.
    for (const char* password : {"pa55word!", ""}) {
        SetWide(Hive::User, "Account", u"TempPassword", u"clear text");
        CVUserAccount account = Complete();
        account.password = password;
        ASSERT_TRUE(account.SaveAccount(false)) << password;
        EXPECT_EQ(settings::GetValue(Hive::User, kAccountKey, "TempPassword", settings::View::AsStored, nullptr),
                  settings::Status::NotFound)
            << password;
        CVUserAccount loaded;
        EXPECT_TRUE(loaded.LoadAccount());
        EXPECT_STREQ(loaded.password.CStr(), password);
    }
}

TEST_F(UserAccount, AMachineThatCannotBeWrittenDoesNotFailTheSave)
{
    // The machine's file lies below a plain file: it can never be created.
    const std::filesystem::path blocker = folder_.path() / "blocker";
    std::ofstream(blocker) << "x";
    setenv("CORVANE_SETTINGS_MACHINE", (blocker / "machine.db").c_str(), 1);
    settings::CloseAll();
    EXPECT_TRUE(Complete().SaveAccount(true));
    CVUserAccount loaded;
    EXPECT_TRUE(loaded.LoadAccount());
    EXPECT_STREQ(loaded.password.CStr(), "pa55word!");
}

TEST_F(UserAccount, AUserHiveThatCannotBeWrittenFailsTheSave)
{
    const std::filesystem::path blocker = folder_.path() / "blocker";
    std::ofstream(blocker) << "x";
    setenv("CORVANE_SETTINGS_USER", (blocker / "user.db").c_str(), 1);
    settings::CloseAll();
    EXPECT_FALSE(Complete().SaveAccount(false));
    EXPECT_FALSE(Complete().SaveAccount(true));
}

} // namespace
