// Host threads getting and releasing the manager, creating effects in and
// out of process, looking up indices and host information, all at once.
// The manager is destroyed and made again many times underneath them.
#include "modulon/tests/TestHost.h"

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace corvane::testing::host {
namespace {

constexpr const char* kLettrix = "Corvane Lettrix";
constexpr int kThreads = 8;
constexpr int kRounds = 150;

struct Layout {
    Installation install;
    fs::path lettrix;
    fs::path outproc;
    fs::path glowmill;
    Layout()
    {
        install.SetCommonInstallPath();
        lettrix = install.Place("FixtureLettrix", install.Manager(), "Lettrix64.so");
        outproc = install.Place("FixtureOutproc", install.Common(), "Outproc64.so");
        glowmill = install.Place("FixtureGlowmill", install.Manager(), "Glowmill64.so");
    }
};

// One host thread's work; counts what went wrong instead of asserting, so
// that the threads run on to the end.
void HostThread(const Host& host, int thread, std::atomic<int>& failures)
{
    for (int round = 0; round < kRounds; ++round) {
        IModulon3* manager = host.GetModulon();
        if (manager == nullptr) {
            ++failures;
            continue;
        }
        const int32_t index = (thread + round) % 3;
        const bool remote = round % 4 == 0;
        IVideoEffect* effect = manager->CreateEffect(remote ? "Corvane Lettrix [OOP]" : kLettrix, index);
        const char* expected = index == 1 ? "Glow" : "Blur";
        const std::string wanted = remote ? "remote:Corvane Lettrix#" + std::to_string(index) : expected;
        if (effect == nullptr || effect->GetName() == nullptr || wanted != effect->GetName())
            ++failures;
        if (manager->GetEffectIndex(kLettrix, "Glow") != 1)
            ++failures;

        if (round % 5 == 0) {
            HostInfo info = {};
            info.size = kHostInfoSize;
            info.hostName = thread % 2 ? "Grass Valley EDIUS" : "Apple Motion";
            manager->SetHostInfo(&info);
        }
        void* answer = nullptr;
        if (manager->QueryInterface(IID_IGetHostInfo, &answer) == S_OK) {
            HostInfo read = {};
            read.size = kHostInfoSize;
            static_cast<IGetHostInfo*>(answer)->GetHostInfo(&read);
            if (read.hostName == nullptr)
                ++failures;
            static_cast<IUnknown*>(answer)->Release();
        } else {
            ++failures;
        }
        if (round % 7 == 0 && manager->QueryInterface(IID_IGlobalLogger, &answer) == S_OK)
            static_cast<IUnknown*>(answer)->Release();

        if (effect != nullptr)
            effect->Release();
        manager->Release();
    }
}

TEST(ManagerStress, ComesAndGoesUnderManyHostThreads)
{
    Layout layout;
    {
        Host host(layout.install.ManagerLibrary(), true);
        std::atomic<int> failures{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&host, t, &failures] { HostThread(host, t, failures); });
        for (std::thread& thread : threads)
            thread.join();
        EXPECT_EQ(failures.load(), 0);

        // Every reference went back: the manager is gone and took its
        // libraries with it.
        EXPECT_TRUE(host.CanUnloadDLLNow());
        EXPECT_FALSE(IsLoaded(layout.lettrix));
        EXPECT_EQ(CallFixture<int32_t>(layout.outproc, "OutprocLiveObjects", -1), 0);
        EXPECT_FALSE(IsLoaded(layout.glowmill));
    }
}

TEST(ManagerStress, SharedManagerCountsEveryReference)
{
    Layout layout;
    Host host(layout.install.ManagerLibrary(), true);
    IModulon3* held = host.GetModulon();
    ASSERT_NE(held, nullptr);
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&host, t, &failures] { HostThread(host, t, failures); });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);

    // Our reference is the only one left, on the same object all along.
    EXPECT_EQ(host.GetModulon(), held);
    EXPECT_EQ(held->Release(), 1u);
    EXPECT_EQ(CallFixture<int32_t>(layout.lettrix, "FixtureLiveObjects"), 1); // its library object
    EXPECT_EQ(held->Release(), 0u);
    EXPECT_TRUE(host.CanUnloadDLLNow());
    EXPECT_FALSE(IsLoaded(layout.lettrix));
}

} // namespace
} // namespace corvane::testing::host
