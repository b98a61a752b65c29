// The outward actions through the built Modulon64.so, loaded the way a host
// adapter loads it, from a temporary installation with the desktop
// program's stand-in beside it.
#include "modulon/outward/tests/OutwardTestDoubles.h"

#include "modulon/interfaces/LibraryExports.h"
#include "modulon/interfaces/ModulonInterfaces.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <signal.h>

using namespace corvane::testing::outward;
using namespace corvane::testing;

namespace {

class ManagerOutwardTest : public ::testing::Test {
protected:
    TemporarySettings settings;
    TempDir root;
    TempDir runtime;
    TempDir records;
    TempDir bin;
    ScopedEnv runtimeEnv{"XDG_RUNTIME_DIR", runtime.str()};
    ScopedEnv recordEnv{"FIXTURE_RECORD_DIR", records.str()};
    ScopedEnv pathEnv{"PATH", bin.str()};
    std::string common = root / "Common";
    void* library = nullptr;
    IModulon3* manager = nullptr;

    void SetUp() override
    {
        std::filesystem::create_directory(common);
        CopyProgram(MODULON_LIBRARY, common + "/Modulon64.so");
        CopyProgram(FIXTURE_LETTRIX, common + "/Lettrix64.so");
        CopyProgram(FIXTURE_STOWDECK, common + "/Stowmaster64");
        CopyProgram(FIXTURE_STOWDECK, bin / "xdg-open");
        library = dlopen((common + "/Modulon64.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << dlerror();
        auto getModulon = reinterpret_cast<GetModulonFunc>(dlsym(library, kGetModulonExport));
        ASSERT_NE(getModulon, nullptr);
        manager = getModulon();
        ASSERT_NE(manager, nullptr);
        HostInfo host{};
        host.size = kHostInfoSize;
        host.hostName = "Adobe Premiere Pro CC";
        manager->SetHostInfo(&host);
    }
    void TearDown() override
    {
        if (manager)
            manager->Release();
        for (const FixtureRecord& record : ReadRecords(records.str()))
            ::kill(record.pid, SIGKILL);
        // The library stays loaded: a dormant manager may still hold it.
    }
};

TEST_F(ManagerOutwardTest, InformationPageReachesTheDesktopProgramWithItsSwitches)
{
    IVideoEffect* effect = manager->CreateEffect("Corvane Lettrix", 1);
    ASSERT_NE(effect, nullptr);
    EXPECT_TRUE(manager->ShowInfoForEffect(nullptr, effect, nullptr, 7));
    const auto found = WaitForRecords(records.str(), 1);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].arguments,
              (std::vector<std::string>{"/info", "/family:\"Corvane Lettrix\"", "/host:\"Adobe Premiere Pro CC\"",
                                        "/dll:\"" + common + "/Lettrix64.so\"", "/flags:7",
                                        "/modulondll:\"" + common + "/Modulon64.so\""}));
    auto* stranger = new TestEffect("Glow"); // never created by the manager
    EXPECT_FALSE(manager->ShowInfoForEffect(nullptr, stranger, nullptr, 7));
    stranger->Release();
    effect->Release();
}

TEST_F(ManagerOutwardTest, SupportPageOpensInTheBrowser)
{
    settings.SetWide("Account", "Email", u"a+b@example.com");
    EXPECT_TRUE(manager->OpenSupportPage(nullptr, "Corvane Lettrix", 1, 2, nullptr));
    const auto found = WaitForRecords(records.str(), 1);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].arguments,
              std::vector<std::string>{"http://" CORVANE_SUPPORT_SITE_HOST
                                       "/support/lettrix/1.0.0/glow/premiere-pro?id=2&email=a%2Bb@example.com"
                                       "&language=En&platform=Win"});
    EXPECT_FALSE(manager->OpenSupportPage(nullptr, "Corvane Missing", 1, 2, nullptr));
}

TEST_F(ManagerOutwardTest, UpdateChecksRemindOnceAndFamiliesOnTheirOwn)
{
    EXPECT_TRUE(manager->CheckForUpdates(nullptr, "Corvane Lettrix", 0, nullptr));
    EXPECT_FALSE(manager->CheckForUpdates(nullptr, "Corvane Lettrix", 0, nullptr));
    EXPECT_FALSE(settings.access.ReadString("Common", "LastRemindTime").IsEmpty());

    IUpdateCheck* check = nullptr;
    ASSERT_EQ(manager->QueryInterface(IID_IUpdateCheck, reinterpret_cast<void**>(&check)), S_OK);
    EXPECT_TRUE(check->CheckForFamilyUpdates(nullptr, "Lettrix"));
    EXPECT_FALSE(check->CheckForFamilyUpdates(nullptr, "Lettrix"));
    check->Release();
    const auto found = WaitForRecords(records.str(), 2);
    ASSERT_EQ(found.size(), 2u);
}

TEST_F(ManagerOutwardTest, VersionQueryAndPresetSaver)
{
    IStowdeckVersionQuery* query = nullptr;
    ASSERT_EQ(manager->QueryInterface(IID_IStowdeckVersionQuery, reinterpret_cast<void**>(&query)), S_OK);
    CopyProgram(VERSIONED_PROGRAM_BUILD_THIRD, common + "/Stowmaster64");
    const ProductVersion version = query->GetStowdeckVersion();
    EXPECT_EQ(version.major, 2);
    EXPECT_EQ(version.minor, 1);
    EXPECT_EQ(version.build, 300123);
    query->Release();

    IPresetSaver2* saver = manager->CreatePresetSaver("Corvane Lettrix", 1);
    ASSERT_NE(saver, nullptr);
    void* same = nullptr;
    EXPECT_EQ(saver->QueryInterface(IID_IPresetSaver2, &same), S_OK);
    EXPECT_EQ(same, saver);
    EXPECT_EQ(saver->Release(), 1u);
    EXPECT_EQ(saver->Release(), 0u);
}

} // namespace
