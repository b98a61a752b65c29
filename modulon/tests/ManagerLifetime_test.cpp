// The manager's entry, reference count, interfaces, dormancy and
// destruction, seen from a host.
#include "modulon/tests/TestHost.h"

#include <cstring>

namespace corvane::testing::host {
namespace {

TEST(ManagerLifetime, OneObjectAndOneCountUntilTheLastReleaseDestroysIt)
{
    RunScenario([] {
        Installation install;
        Host host(install.ManagerLibrary());
        EXPECT_TRUE(host.CanUnloadDLLNow()); // nothing created yet

        IModulon3* first = host.GetModulon();
        ASSERT_NE(first, nullptr);
        IModulon3* second = host.GetModulon();
        EXPECT_EQ(first, second);
        EXPECT_EQ(References(first), 2u);
        EXPECT_FALSE(host.CanUnloadDLLNow());

        HostInfo info = {};
        info.size = kHostInfoSize;
        info.hostName = "Grass Valley EDIUS";
        EXPECT_TRUE(first->SetHostInfo(&info));

        EXPECT_EQ(second->Release(), 1u);
        EXPECT_FALSE(host.CanUnloadDLLNow());
        EXPECT_EQ(first->Release(), 0u);
        // Nothing stayed loaded: the manager is gone.
        EXPECT_TRUE(host.CanUnloadDLLNow());

        // A new manager starts with an empty host record.
        IModulon3* fresh = host.GetModulon();
        ASSERT_NE(fresh, nullptr);
        EXPECT_EQ(References(fresh), 1u);
        void* answer = nullptr;
        ASSERT_EQ(fresh->QueryInterface(IID_IGetHostInfo, &answer), S_OK);
        auto* hostInfo = static_cast<IGetHostInfo*>(answer);
        HostInfo read = {};
        read.size = kHostInfoSize;
        EXPECT_TRUE(hostInfo->GetHostInfo(&read));
        ASSERT_NE(Pointer(read.hostName), nullptr);
        EXPECT_STREQ(read.hostName, "");
        hostInfo->Release();
        EXPECT_EQ(fresh->Release(), 0u);
        EXPECT_TRUE(host.CanUnloadDLLNow());

        // Nothing of ours pins the library: the host can unload it.
        EXPECT_TRUE(host.Unload());
        EXPECT_FALSE(IsLoaded(install.ManagerLibrary()));
    });
}

// A host that loads the manager library for each use: after every unload,
// when the library's static storage is gone, nothing that it allocated is
// left behind (its settings connections included), and nothing keeps it
// mapped.
TEST(ManagerLifetime, UnloadingGivesBackWhatTheLibraryAllocated)
{
    RunScenario([] {
        Installation install;
        install.SetCommonInstallPath();
        for (int cycle = 0; cycle < 3; ++cycle) {
            Host host(install.ManagerLibrary());
            IModulon3* manager = host.GetModulon();
            ASSERT_NE(manager, nullptr);
            // Looks for the library in the folders the settings name.
            EXPECT_EQ(manager->CreateEffect("Corvane Nowhere", 0), nullptr);
            EXPECT_EQ(manager->Release(), 0u);
            ASSERT_TRUE(host.Unload());
            EXPECT_FALSE(IsLoaded(install.ManagerLibrary()));
            CheckLeaks();
        }
    });
}

TEST(ManagerLifetime, QueryInterfaceAnswersEachIdentifierOnTheOneCount)
{
    RunScenario([] {
        Installation install;
        Host host(install.ManagerLibrary());
        IModulon3* manager = host.GetModulon();
        ASSERT_NE(manager, nullptr);

        const GUID managerIds[] = {IID_IModulon, IID_IModulon2, IID_IModulon3, IID_IUnknown};
        for (const GUID& iid : managerIds) {
            void* answer = nullptr;
            ASSERT_EQ(manager->QueryInterface(iid, &answer), S_OK);
            EXPECT_EQ(answer, static_cast<void*>(manager));
            EXPECT_EQ(References(manager), 2u);
            manager->Release();
        }

        // The secondary interfaces: tables of their own on the same object,
        // whose first three entries reach the shared count. The three product
        // query identifiers name one interface.
        struct Secondary {
            GUID iid;
            int group;
        };
        const Secondary secondaries[] = {
            {IID_ITelemetryCollection, 0},  {IID_IMultiLingualFactory, 1}, {IID_IGetHostInfo, 2},
            {IID_IProductNameQuery, 3},     {IID_IProductNameQuery2, 3},   {IID_IProductNameQuery3, 3},
            {IID_IStowdeckVersionQuery, 4}, {IID_IUpdateCheck, 5},
        };
        void* byGroup[6] = {};
        for (const Secondary& entry : secondaries) {
            void* answer = nullptr;
            ASSERT_EQ(manager->QueryInterface(entry.iid, &answer), S_OK);
            ASSERT_NE(answer, nullptr);
            EXPECT_NE(answer, static_cast<void*>(manager));
            if (byGroup[entry.group] == nullptr)
                byGroup[entry.group] = answer;
            EXPECT_EQ(answer, byGroup[entry.group]);

            auto* secondary = static_cast<IUnknown*>(answer);
            EXPECT_EQ(References(manager), 2u);
            EXPECT_EQ(secondary->AddRef(), 3u);
            void* back = nullptr;
            ASSERT_EQ(secondary->QueryInterface(IID_IModulon3, &back), S_OK);
            EXPECT_EQ(back, static_cast<void*>(manager));
            EXPECT_EQ(static_cast<IUnknown*>(back)->Release(), 3u);
            EXPECT_EQ(secondary->Release(), 2u);
            EXPECT_EQ(secondary->Release(), 1u);
        }
        for (int a = 0; a < 6; ++a)
            for (int b = a + 1; b < 6; ++b)
                EXPECT_NE(byGroup[a], byGroup[b]);

        void* answer = reinterpret_cast<void*>(1);
        const GUID unknown = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
        EXPECT_EQ(manager->QueryInterface(unknown, &answer), E_NOINTERFACE);
        EXPECT_EQ(answer, nullptr);
        EXPECT_EQ(References(manager), 1u);
        EXPECT_EQ(manager->Release(), 0u);
    });
}

// Where a GL library lies for one case, and what the manager makes of it.
struct GLLayout {
    const char* name;
    const char* fixture; // null: no GL library at all
    bool inCommonFolder;
    bool usable;
};

TEST(ManagerLifetime, LoggerIdentifierLoadsTheGLLibraryAndCountsOnTheLogger)
{
    const GLLayout layouts[] = {
        {"none", nullptr, false, false},
        {"beside the manager", "FixtureGlowmill", false, true},
        {"in the common folder", "FixtureGlowmill", true, true},
        {"without a logger", "FixtureGlowmillNoLogger", false, false},
    };
    for (const GLLayout& layout : layouts) {
        SCOPED_TRACE(layout.name);
        RunScenario([&layout] {
            Installation install;
            install.SetCommonInstallPath();
            fs::path glLibrary;
            if (layout.fixture != nullptr)
                glLibrary = install.Place(layout.fixture, layout.inCommonFolder ? install.Common() : install.Manager(),
                                          "Glowmill64.so");
            Host host(install.ManagerLibrary());
            IModulon3* manager = host.GetModulon();
            ASSERT_NE(manager, nullptr);

            void* logger = reinterpret_cast<void*>(1);
            const HRESULT status = manager->QueryInterface(IID_IGlobalLogger, &logger);
            EXPECT_EQ(References(manager), 1u); // the logger counts on itself
            if (!layout.usable) {
                EXPECT_EQ(status, E_NOINTERFACE);
                EXPECT_EQ(logger, nullptr);
                EXPECT_EQ(manager->GetGLContextManager(), nullptr);
                EXPECT_EQ(manager->GetGLResourceManager(), nullptr);
                if (!glLibrary.empty()) {
                    EXPECT_FALSE(IsLoaded(glLibrary)); // refused and freed at once
                }
                EXPECT_EQ(manager->Release(), 0u);
                return;
            }
            ASSERT_EQ(status, S_OK);
            ASSERT_NE(logger, nullptr);
            EXPECT_EQ(CallFixture<uint32_t>(glLibrary, "GlowmillLoggerReferences"), 2u);
            EXPECT_NE(manager->GetGLContextManager(), nullptr);
            EXPECT_NE(manager->GetGLResourceManager(), nullptr);
            EXPECT_EQ(static_cast<IUnknown*>(logger)->Release(), 1u);

            // Destruction gives the GL objects back and frees their library.
            EXPECT_EQ(manager->Release(), 0u);
            EXPECT_TRUE(host.CanUnloadDLLNow());
            EXPECT_FALSE(IsLoaded(glLibrary));
        });
    }
}

TEST(ManagerLifetime, GLLibraryWhoseObjectsLiveOnStaysLoadedAfterDestruction)
{
    RunScenario([] {
        Installation install;
        const fs::path glLibrary = install.Place("FixtureGlowmill", install.Manager(), "Glowmill64.so");
        Host host(install.ManagerLibrary());
        IModulon3* manager = host.GetModulon();
        ASSERT_NE(manager, nullptr);
        void* logger = nullptr;
        ASSERT_EQ(manager->QueryInterface(IID_IGlobalLogger, &logger), S_OK);

        EXPECT_EQ(manager->Release(), 0u);
        EXPECT_TRUE(host.CanUnloadDLLNow()); // the GL library does not keep the manager
        // Its CanUnloadDLLNow said no while we hold the logger: still there,
        // and the logger still answers.
        EXPECT_TRUE(IsLoaded(glLibrary));
        EXPECT_EQ(static_cast<IUnknown*>(logger)->Release(), 0u);
        EXPECT_TRUE(IsLoaded(glLibrary));
    });
}

} // namespace
} // namespace corvane::testing::host
