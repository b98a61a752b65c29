// An installation made with `cmake --install` from this build tree works on
// its own: its settings command points the settings at it, its corvane-reg
// reads them, and a host adapter loads its Modulon64.so, which finds the
// bridge and answers from the settings.
#include "tests/chost/RunProgram.h"
#include "tests/support/Hives.h"
#include "tests/support/ScopedEnv.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;
using corvane::testing::programs::ProgramResult;
using corvane::testing::programs::RunProgram;

class Installation : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("CORVANE_SETTINGS_USER", (folder.path() / "user.db").c_str(), 1);
        setenv("CORVANE_SETTINGS_MACHINE", (folder.path() / "machine.db").c_str(), 1);
        setenv("XDG_DATA_HOME", folder.path().c_str(), 1);
        unsetenv("APPDATA");
    }

    // Programs are found in the installation's bin folder and the system's
    // folders only, never in the build tree.
    void UseInstalledPrograms(const fs::path& root) const
    {
        setenv("PATH", ((root / "bin").string() + ":/usr/bin:/bin").c_str(), 1);
    }

    corvane::testing::TempFolder folder;
    corvane::testing::ScopedEnv savedPath{"PATH"};
};

TEST_F(Installation, InstallLaysOutARootThatItsSettingsCommandAndAHostAdapterUse)
{
    // A blank in the root's path must survive every step.
    const fs::path root = folder.path() / "Corvane Root";
    const ProgramResult install = RunProgram({CMAKE_PROGRAM, "--install", BUILD_DIR, "--prefix", root.string()});
    ASSERT_EQ(install.status, 0) << install.output;

    const fs::path common = root / "Common";
    for (const char* program :
         {"Common/Stowmaster64", "Common/corvane-dialog", "bin/corvane-reg", "bin/corvane-install-settings"})
        EXPECT_EQ(access((root / program).c_str(), X_OK), 0) << program << " is missing or not executable";
    for (const char* library : {"Modulon64.so", "TesswayB64.so"})
        EXPECT_TRUE(fs::is_regular_file(common / library)) << library;
    for (const char* folderName : {"SKU", "SKUIcons"})
        EXPECT_TRUE(fs::is_directory(root / folderName)) << folderName;

    UseInstalledPrograms(root);
    const ProgramResult settings = RunProgram({"corvane-install-settings"});
    ASSERT_EQ(settings.status, 0) << settings.output;

    const ProgramResult read =
        RunProgram({"corvane-reg", "--machine", "get", "Software\\Corvane\\Common", "Install Path 64"});
    EXPECT_EQ(read.status, 0) << read.output;
    EXPECT_EQ(read.output, common.string() + "\n");
    const ProgramResult bridgeFolder =
        RunProgram({"corvane-reg", "--machine", "get", "Software\\Corvane\\TesswayB", "Install Path 64"});
    EXPECT_EQ(bridgeFolder.output, common.string() + "\n");
    // The machine's settings were asked for, not the user's.
    EXPECT_EQ(RunProgram({"corvane-reg", "--user", "get", "Software\\Corvane\\Common", "Install Path 64"}).status, 1);

    const ProgramResult host = RunProgram({C_HOST_PROGRAM, (common / "Modulon64.so").string(), "--installed"});
    EXPECT_EQ(host.status, 0) << host.output;
    EXPECT_NE(host.output.find("c host: ok"), std::string::npos) << host.output;

    const ProgramResult removed = RunProgram({"corvane-install-settings", "--remove"});
    EXPECT_EQ(removed.status, 0) << removed.output;
    EXPECT_EQ(RunProgram({"corvane-reg", "--machine", "get", "Software\\Corvane\\Common", "Install Path 64"}).status,
              1);
}

TEST_F(Installation, SettingsCommandWithoutAnInstallationBesideItWritesNothing)
{
    const fs::path bin = folder.path() / "lonely" / "bin";
    fs::create_directories(bin);
    fs::copy_file(INSTALL_SETTINGS_SCRIPT, bin / "corvane-install-settings");

    const ProgramResult run = RunProgram({(bin / "corvane-install-settings").string()});
    EXPECT_EQ(run.status, 2) << run.output;
    EXPECT_NE(run.output.find("no installation"), std::string::npos) << run.output;
    EXPECT_FALSE(fs::exists(folder.path() / "machine.db"));

    EXPECT_EQ(RunProgram({(bin / "corvane-install-settings").string(), "--bogus"}).status, 2);
}

} // namespace
