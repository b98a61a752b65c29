/*
 * Checks the settings helpers that write to the user's and the machine's hive, the deletion of
 * values, and the lookup of the install root and the module folder. The tests write through the
 * helpers, or straight into a hive, and then look at the raw stored bytes or read the value back.
 * The standard-user test changes file permissions and the process environment, so its order of
 * steps matters.
 */
#include "common/DesktopHelpers.h"

#include "common/RegistrySettings.h"

#include "tests/support/Hives.h"
#include "common/tests/TestPrinters.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

namespace {

namespace settings = corvane::settings;
using settings::Hive;
using Bytes = std::vector<uint8_t>;

// Adds nothing of its own; folder_ and machineFile_, used below, are inherited.
class DesktopHelpers : public settings::testing::HiveTest {};

// The status check matters for values expected to be empty: without it, a missing value could pass
// for one of zero bytes.
Bytes Stored(Hive hive, const char* key, const char* name)
{
    Bytes bytes;
    EXPECT_EQ(settings::GetValue(hive, key, name, settings::View::AsStored, &bytes), settings::Status::Ok);
    return bytes;
}

TEST_F(DesktopHelpers, BothHiveWritersReachTheMachineWhenAllowed)
{
    ByteBuffer none;
    ASSERT_TRUE(WriteRegistryStringBothW(u"Account", u"Email", u"a@b"));
    ASSERT_TRUE(WriteRegistryBinaryBoth("Account", "Password", none));
    // Strings are stored as UTF-16, low byte first, with the terminator included: three characters
    // and the NUL make eight bytes.
    const Bytes email = {'a', 0, '@', 0, 'b', 0, 0, 0};
    for (Hive hive : {Hive::User, Hive::Machine}) {
        EXPECT_EQ(Stored(hive, "Software\\Corvane\\Account", "Email"), email);
        EXPECT_EQ(Stored(hive, "Software\\Corvane\\Account", "Password"), Bytes{});
    }
}

// A standard user cannot write the machine's settings: the machine step is
// skipped silently and the user's write decides the result. Run as root, a
// child becomes "nobody"; otherwise the machine's file is made read-only.
TEST_F(DesktopHelpers, BothHiveWritersOfAStandardUserWriteTheUsersHiveOnly)
{
    ASSERT_TRUE(WriteRegistryStringBothW(u"Common", u"Seed", u"x")); // the machine's file exists
    // Nothing may stay open from the seed write, or the calls below could go on using the earlier
    // path and access rights.
    settings::CloseAll();
    // The user's file gets a folder of its own because the folder above it becomes unwritable for
    // the standard user, while the user's write must still succeed.
    const std::filesystem::path userFolder = folder_.path() / "user";
    std::filesystem::create_directory(userFolder);
    setenv("CORVANE_SETTINGS_USER", (userFolder / "user.db").c_str(), 1);
    const bool root = geteuid() == 0;
    // The result names the step that failed, 1 to 3, or is 0 when all went well; the child adds 10
    // for a failed change of identity.
    auto writeAsStandardUser = [] {
        if (!WriteRegistryStringBothW(u"Account", u"Email", u"user@x"))
            return 1;
        ByteBuffer bytes;
        bytes.Assign("pw", 2);
        if (!WriteRegistryBinaryBoth("Account", "Password", bytes))
            return 2;
        return ReadSettingStringW(u"Account", u"Email") == CVUnicodeString(u"user@x") ? 0 : 3;
    };
    int result;
    if (root) {
        ASSERT_EQ(chown(userFolder.c_str(), 65534, 65534), 0);
        // The child needs to pass through this folder to reach the user's file, but gets no right
        // to write in it.
        chmod(folder_.path().c_str(), 0755);
        // The change of identity cannot be undone, so it happens in a child. The group goes first,
        // since after setuid the process would no longer be allowed to change it.
        result = settings::testing::InChild(
            [&] { return setgid(65534) == 0 && setuid(65534) == 0 ? writeAsStandardUser() : 10; });
    } else {
        chmod(machineFile_.c_str(), 0444);
        chmod(folder_.path().c_str(), 0555);
        result = writeAsStandardUser();
        settings::CloseAll();
    }
    // Rights are restored before any check, so that the machine's file can be read below and the
    // folder can be removed.
    chmod(folder_.path().c_str(), 0700);
    chmod(machineFile_.c_str(), 0644);
    EXPECT_EQ(result, 0);
    // Both writers reported success, so only a look into the machine's hive shows that their
    // machine step was skipped.
    for (const char* name : {"Email", "Password"})
        EXPECT_EQ(
            settings::GetValue(Hive::Machine, "Software\\Corvane\\Account", name, settings::View::AsStored, nullptr),
            settings::Status::NotFound)
            << name;
}

TEST_F(DesktopHelpers, DeleteRegistryValueNeedsAnExistingValue)
{
    EXPECT_FALSE(DeleteRegistryValue("Tessway", "MonitoredPlugin"));
    EXPECT_FALSE(settings::KeyExists(Hive::User, "Software\\Corvane\\Tessway")) << "the key is not created";
    ASSERT_TRUE(WriteRegistryStringUser(u"Tessway", u"MonitoredPlugin", u"/usr/OFX/Plugins/a.ofx.bundle"));
    ASSERT_TRUE(WriteRegistryStringUser(u"Tessway", u"Other", u"x"));
    // Value names match whatever their case, and the neighbouring value in the same key stays.
    EXPECT_TRUE(DeleteRegistryValue("Tessway", "monitoredplugin"));
    EXPECT_TRUE(ReadSettingStringW(u"Tessway", u"MonitoredPlugin").IsEmpty());
    EXPECT_EQ(ReadSettingStringW(u"Tessway", u"Other"), CVUnicodeString(u"x"));
    EXPECT_FALSE(DeleteRegistryValue("Tessway", "MonitoredPlugin"));
}

TEST_F(DesktopHelpers, InstallRootIsTheParentOfTheCommonFolder)
{
    EXPECT_TRUE(GetInstallRootFolder().IsEmpty());
    // The result ends in a slash whether or not the setting does, and the path is normalised
    // before its last part is dropped: "x/.." cancels out in the third case, leaving
    // /opt/Corvane/Common and so /opt/Corvane/.
    const std::pair<const char16_t*, const char16_t*> cases[] = {
        {u"/Apps/Maker/Common", u"/Apps/Maker/"},
        {u"/Apps/Maker/Common/", u"/Apps/Maker/"},
        {u"/opt/Corvane/x/../Common", u"/opt/Corvane/"},
    };
    for (auto [common, root] : cases) {
        ASSERT_TRUE(WriteRegistryStringUser(u"Common", u"Install Path 64", common));
        EXPECT_EQ(GetInstallRootFolder(), CVUnicodeString(root)) << CVUnicodeString(common).ToUtf8().CStr();
    }
    // Installers write it to the machine's settings.
    ASSERT_TRUE(DeleteRegistryValue("Common", "Install Path 64"));
    // SetValue takes raw bytes, so the text is laid out by hand as terminated UTF-16, low byte
    // first: '/' becomes 2F 00.
    std::u16string common = u"/srv/Corvane/Common";
    std::vector<uint8_t> bytes;
    for (char16_t unit : common + u'\0') {
        bytes.push_back(static_cast<uint8_t>(unit));
        bytes.push_back(static_cast<uint8_t>(unit >> 8));
    }
    ASSERT_EQ(settings::SetValue(Hive::Machine, u"Software\\Corvane\\Common", u"Install Path 64", settings::kTypeString,
                                 bytes.data(), bytes.size()),
              settings::Status::Ok);
    EXPECT_EQ(GetInstallRootFolder(), CVUnicodeString(u"/srv/Corvane/"));
}

TEST_F(DesktopHelpers, ModuleFolderIsTheProgramsFolder)
{
    const std::filesystem::path program = std::filesystem::canonical("/proc/self/exe");
    CVUnicodeString expected(program.parent_path().string().c_str());
    // A null module stands for the program itself. The folder comes without a trailing slash,
    // unlike the install root above.
    EXPECT_EQ(GetModuleFolder(nullptr), expected);
    EXPECT_EQ(GetModuleFolder(Common::CurrentModule()), expected) << "the Common library is linked into the test";
}

} // namespace
