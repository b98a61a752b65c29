// Finding, binding, keeping and unloading effect libraries, seen from a host.
#include "modulon/tests/TestHost.h"

#include "tests/support/ScopedEnv.h"

#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace corvane::testing::host {
namespace {

constexpr const char* kLettrix = "Corvane Lettrix";

// Creates an effect, reads its name and gives it back; empty when none came.
std::string CreatedEffectName(IModulon3* manager, const char* library, int32_t index)
{
    IVideoEffect* effect = manager->CreateEffect(library, index);
    if (effect == nullptr)
        return {};
    const char* name = effect->GetName();
    std::string text = name != nullptr ? name : "";
    effect->Release();
    return text;
}

TEST(EffectLibraries, LookedForBesideTheManagerThenInTheFamilyFolderThenInTheCommonFolder)
{
    struct Layout {
        bool besideManager, inFamily, inCommon;
        int expected; // 0 beside, 1 family, 2 common, -1 none
    };
    const Layout layouts[] = {
        {true, true, true, 0},
        {false, true, true, 1},
        {false, false, true, 2},
        {false, false, false, -1},
    };
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.expected);
        RunScenario([&layout] {
            Installation install;
            install.SetInstallPath(kLettrix, install.Family());
            install.SetCommonInstallPath();
            fs::path copies[3];
            const bool present[3] = {layout.besideManager, layout.inFamily, layout.inCommon};
            const fs::path folders[3] = {install.Manager(), install.Family(), install.Common()};
            for (int i = 0; i < 3; ++i)
                if (present[i])
                    copies[i] = install.Place("FixtureLettrix", folders[i], "Lettrix64.so");

            Host host(install.ManagerLibrary());
            IModulon3* manager = host.GetModulon();
            ASSERT_NE(manager, nullptr);
            const std::string name = CreatedEffectName(manager, kLettrix, 1);
            EXPECT_EQ(name, layout.expected < 0 ? "" : "Glow");
            for (int i = 0; i < 3; ++i) {
                if (!copies[i].empty()) {
                    EXPECT_EQ(IsLoaded(copies[i]), i == layout.expected) << copies[i];
                }
            }
            EXPECT_EQ(manager->Release(), 0u);
            for (const fs::path& copy : copies) {
                if (!copy.empty()) {
                    EXPECT_FALSE(IsLoaded(copy));
                }
            }
        });
    }
}

// A relative family folder would load whatever library lies below the
// host's current folder.
TEST(EffectLibraries, RelativeFamilyFolderIsNoFolder)
{
    RunScenario([] {
        Installation install;
        install.SetInstallPath(kLettrix, "family");
        const fs::path copy = install.Place("FixtureLettrix", install.Family(), "Lettrix64.so");
        fs::current_path(install.Root());

        Host host(install.ManagerLibrary());
        IModulon3* manager = host.GetModulon();
        ASSERT_NE(manager, nullptr);
        EXPECT_EQ(CreatedEffectName(manager, kLettrix, 1), "");
        EXPECT_FALSE(IsLoaded(copy));
        EXPECT_EQ(manager->Release(), 0u);
    });
}

TEST(EffectLibraries, LibraryNamesBecomeFileNamesAndUnsafeNamesAreRefused)
{
    struct Case {
        const char* libraryName;
        const char* fileName; // placed beside the manager
        bool found;
    };
    const Case cases[] = {
        {"Corvane Lettrix", "Lettrix64.so", true},
        {"Corvane  Lettrix ", "Lettrix64.so", true},
        {"Corvane Brookcast", "LettrixLive64.so", true},
        {"corvane Lettrix", "corvaneLettrix64.so", true}, // the removal keeps to its case
        {"corvane Lettrix", "Lettrix64.so", false},
        // A library name from a host's project must not reach a file elsewhere.
        {"../Lettrix", "Lettrix64.so", false},
        {"..", "64.so", false},
        {"Corvane", "64.so", false},
        {"", "64.so", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.libraryName) + " -> " + c.fileName);
        RunScenario([&c] {
            Installation install;
            const fs::path copy = install.Place("FixtureLettrix", install.Manager(), c.fileName);
            // A library one folder up, where "../Lettrix" would lead.
            const fs::path above = install.Place("FixtureLettrix", install.Root(), "Lettrix64.so");
            Host host(install.ManagerLibrary());
            IModulon3* manager = host.GetModulon();
            ASSERT_NE(manager, nullptr);
            EXPECT_EQ(CreatedEffectName(manager, c.libraryName, 0), c.found ? "Blur" : "");
            EXPECT_EQ(IsLoaded(copy), c.found);
            EXPECT_FALSE(IsLoaded(above));
            manager->Release();
        });
    }
}

TEST(EffectLibraries, OneRecordPerNameBoundOnce)
{
    RunScenario([] {
        Installation install;
        const fs::path file = install.Place("FixtureLettrix", install.Manager(), "Lettrix64.so");
        Host host(install.ManagerLibrary());
        IModulon3* manager = host.GetModulon();
        ASSERT_NE(manager, nullptr);

        EXPECT_EQ(CreatedEffectName(manager, kLettrix, 0), "Blur");
        EXPECT_EQ(CreatedEffectName(manager, kLettrix, 1), "Glow");
        EXPECT_EQ(CallFixture<int32_t>(file, "FixtureBindCalls"), 1);
        EXPECT_EQ(CallFixture<IModulon3*>(file, "FixtureLastManager"), manager);
        // Another name for the same file is a record of its own.
        EXPECT_EQ(CreatedEffectName(manager, "Lettrix", 2), "Blur");
        EXPECT_EQ(CallFixture<int32_t>(file, "FixtureBindCalls"), 2);

        // The records are released one by one: the first asks CanUnloadDLLNow
        // while the second's library object still lives, and is kept.
        EXPECT_EQ(manager->Release(), 0u);
        EXPECT_TRUE(IsLoaded(file));
        EXPECT_FALSE(host.CanUnloadDLLNow());
        ASSERT_EQ(host.GetModulon(), manager);
        EXPECT_EQ(manager->Release(), 0u);
        EXPECT_FALSE(IsLoaded(file));
        EXPECT_TRUE(host.CanUnloadDLLNow());
    });
}

TEST(EffectLibraries, FileThatDoesNotBindIsFreedAndTriedAgainNextTime)
{
    for (const char* fixture : {"FixtureUnbound", "FixtureHollow"}) {
        SCOPED_TRACE(fixture);
        RunScenario([fixture] {
            Installation install;
            const fs::path file = install.Place(fixture, install.Manager(), "Broken64.so");
            Host host(install.ManagerLibrary());
            IModulon3* manager = host.GetModulon();
            ASSERT_NE(manager, nullptr);
            EXPECT_EQ(manager->CreateEffect("Broken", 0), nullptr);
            EXPECT_FALSE(IsLoaded(file));

            // Fixed in place: the next use finds it.
            install.Place("FixtureLettrix", install.Manager(), "Broken64.so");
            EXPECT_EQ(CreatedEffectName(manager, "Broken", 1), "Glow");
            EXPECT_EQ(manager->Release(), 0u);
            EXPECT_TRUE(host.CanUnloadDLLNow());
        });
    }
}

TEST(EffectLibraries, ReleasePassFreesWhatMayGoAndKeepsTheManagerDormantForTheRest)
{
    RunScenario([] {
        Installation install;
        const fs::path lettrix = install.Place("FixtureLettrix", install.Manager(), "Lettrix64.so");
        const fs::path loose = install.Place("FixtureLoose", install.Manager(), "Loose64.so");
        const fs::path keeper = install.Place("FixtureKeeper", install.Manager(), "Keeper64.so");
        Host host(install.ManagerLibrary());
        IModulon3* manager = host.GetModulon();
        ASSERT_NE(manager, nullptr);
        HostInfo info = {};
        info.size = kHostInfoSize;
        info.hostName = "Sony Vegas Pro 21";
        manager->SetHostInfo(&info);

        EXPECT_EQ(CreatedEffectName(manager, kLettrix, 0), "Blur");
        EXPECT_EQ(CreatedEffectName(manager, "Loose", 0), "Loose");
        EXPECT_EQ(CreatedEffectName(manager, "Keeper", 0), "Hold");
        EXPECT_EQ(manager->Release(), 0u);

        // Lettrix said it may go, Loose has no say and goes, Keeper stays.
        EXPECT_FALSE(IsLoaded(lettrix));
        EXPECT_FALSE(IsLoaded(loose));
        EXPECT_TRUE(IsLoaded(keeper));
        EXPECT_EQ(CallFixture<int32_t>(keeper, "FixtureLiveObjects"), 0); // its library object went back
        EXPECT_FALSE(host.CanUnloadDLLNow());

        // Dormant, not destroyed: the same object with its host record.
        IModulon3* again = host.GetModulon();
        ASSERT_EQ(again, manager);
        EXPECT_EQ(References(again), 1u);
        void* answer = nullptr;
        ASSERT_EQ(again->QueryInterface(IID_IGetHostInfo, &answer), S_OK);
        HostInfo read = {};
        read.size = kHostInfoSize;
        static_cast<IGetHostInfo*>(answer)->GetHostInfo(&read);
        EXPECT_STREQ(read.hostName, "Sony Vegas Pro 21");
        static_cast<IUnknown*>(answer)->Release();

        // The kept record binds again on its next use.
        EXPECT_EQ(CreatedEffectName(again, "Keeper", 0), "Hold");
        EXPECT_EQ(CallFixture<int32_t>(keeper, "FixtureBindCalls"), 2);
        EXPECT_EQ(again->Release(), 0u);
        EXPECT_FALSE(host.CanUnloadDLLNow());
    });
}

TEST(EffectLibraries, EffectHeldByTheHostKeepsItsLibraryUntilTheNextReleasePass)
{
    RunScenario([] {
        Installation install;
        const fs::path lettrix = install.Place("FixtureLettrix", install.Manager(), "Lettrix64.so");
        Host host(install.ManagerLibrary());
        IModulon3* manager = host.GetModulon();
        ASSERT_NE(manager, nullptr);
        IVideoEffect* effect = manager->CreateEffect(kLettrix, 1);
        ASSERT_NE(effect, nullptr);

        EXPECT_EQ(manager->Release(), 0u);
        EXPECT_TRUE(IsLoaded(lettrix));
        EXPECT_FALSE(host.CanUnloadDLLNow());
        EXPECT_STREQ(effect->GetName(), "Glow"); // the effect still works
        effect->Release();

        // The next time the count reaches 0 the library may go, and with it
        // the manager.
        IModulon3* again = host.GetModulon();
        ASSERT_EQ(again, manager);
        EXPECT_EQ(again->Release(), 0u);
        EXPECT_FALSE(IsLoaded(lettrix));
        EXPECT_TRUE(host.CanUnloadDLLNow());
    });
}

TEST(EffectLibraries, KeptLibraryWhoseRebindFailsStaysHeld)
{
    RunScenario([] {
        Installation install;
        const fs::path once = install.Place("FixtureOnce", install.Manager(), "Once64.so");
        Host host(install.ManagerLibrary());
        IModulon3* manager = host.GetModulon();
        ASSERT_NE(manager, nullptr);
        EXPECT_EQ(CreatedEffectName(manager, "Once", 0), "Once");
        EXPECT_EQ(manager->Release(), 0u); // kept: it never may go

        IModulon3* again = host.GetModulon();
        ASSERT_EQ(again, manager);
        EXPECT_EQ(again->CreateEffect("Once", 0), nullptr); // its export now answers null
        EXPECT_EQ(CallFixture<int32_t>(once, "FixtureBindCalls"), 2);
        EXPECT_EQ(again->Release(), 0u);
        // The handle was not lost: the library is still held by its record,
        // so the manager stays dormant rather than vanish under it.
        EXPECT_TRUE(IsLoaded(once));
        EXPECT_FALSE(host.CanUnloadDLLNow());
        EXPECT_EQ(host.GetModulon(), manager);
        manager->Release();
    });
}

// A library file that does not load leaves nothing but a null effect for the
// host; the diagnostic channel, when switched on, says why.
TEST(EffectLibraries, AFailedLoadLeavesItsReasonOnTheDiagnosticChannelOnlyWhenItIsOn)
{
    for (const bool on : {true, false}) {
        SCOPED_TRACE(on ? "on" : "off");
        RunScenario([on] {
            Installation install;
            const fs::path broken = install.Manager() / "Lettrix64.so";
            fs::create_directories(install.Manager());
            std::ofstream(broken) << "not a shared library";
            const fs::path trace = install.Root() / "trace.log";
            corvane::testing::ScopedEnv channel("CORVANE_DIAGNOSTICS",
                                                on ? std::optional<std::string>(trace.string()) : std::nullopt);

            ::testing::internal::CaptureStderr();
            {
                Host host(install.ManagerLibrary());
                IModulon3* manager = host.GetModulon();
                ASSERT_NE(manager, nullptr);
                EXPECT_EQ(CreatedEffectName(manager, kLettrix, 0), "");
                EXPECT_EQ(manager->Release(), 0u);
            }
            const std::string errors = ::testing::internal::GetCapturedStderr();
            channel.Set(std::nullopt);
            EXPECT_EQ(errors.find("corvane["), std::string::npos) << errors;
            if (!on) {
                EXPECT_FALSE(fs::exists(trace));
                return;
            }
            std::ifstream in(trace);
            std::stringstream text;
            text << in.rdbuf();
            const std::string lines = text.str();
            const size_t load = lines.find("dynlib: cannot load ");
            ASSERT_NE(load, std::string::npos) << lines;
            EXPECT_NE(lines.find("/manager/Lettrix64.so: ", load), std::string::npos) << lines;
            EXPECT_NE(lines.find("modulon: effect library Corvane Lettrix not loaded from any of its folders"),
                      std::string::npos)
                << lines;
        });
    }
}

} // namespace
} // namespace corvane::testing::host
