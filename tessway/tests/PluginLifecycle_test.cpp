// Plug-ins of one binary first used from many host threads at once: their
// loads, descriptions, creations and destructions never overlap, so a binary
// whose plug-ins share a table survives, its bundle is not blacklisted
// afterwards, and renders of its loaded instances still run side by side.
#include "tessway/tests/BridgeTestSupport.h"

#include <chrono>
#include <thread>

namespace corvane::testing::bridge {
namespace {

constexpr uint32_t kSharedTablePlugins = 8;

// Starts every task at the same moment on a thread of its own and waits
// for all of them.
void AtOnce(size_t count, const std::function<void(size_t)>& task)
{
    std::atomic<size_t> waiting{count};
    std::vector<std::thread> threads;
    threads.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        threads.emplace_back([&, i] {
            --waiting;
            while (waiting.load() != 0)
                std::this_thread::yield();
            task(i);
        });
    }
    for (std::thread& thread : threads)
        thread.join();
}

int32_t NoCrashInPreviousRun(IEffectLibrary* library)
{
    void* answer = nullptr;
    if (library == nullptr || library->QueryInterface(IID_ITesswayEffectLibrary, &answer) != S_OK)
        return -1;
    auto* tessway = static_cast<ITesswayEffectLibrary*>(answer);
    const int32_t noCrash = tessway->NoCrashInPreviousRun();
    tessway->Release();
    return noCrash;
}

TEST(PluginLifecycle, EffectsOfOneBinaryFirstUsedFromManyThreadsAtOnce)
{
    World world;
    const std::string bundle = world.Install("SharedTable");
    // The cold scan describes the plug-ins on one thread.
    RunScenario([] { EXPECT_EQ(EffectList(Bridge().Bind(nullptr)).size(), kSharedTablePlugins); });

    // Sixteen host threads create effects of the binary at the same moment
    // and ask for their parameters, which loads the plug-ins and creates
    // their instances; then they let them go. Each round is a fresh process
    // with a warm cache; a host that lets those calls overlap dies in the
    // first round or two.
    auto firstUse = [] {
        Bridge bridge;
        IEffectLibrary* library = bridge.Bind(nullptr);
        ASSERT_NE(library, nullptr);
        std::atomic<int> created{0};
        AtOnce(16, [&](size_t t) {
            IVideoEffect* effect = library->CreateEffect(static_cast<uint32_t>(t % kSharedTablePlugins));
            if (effect == nullptr)
                return;
            // Created instances have no parameters; the notice would be record 0.
            EffectParameterInfo info{};
            if (!effect->GetParameterInfo(0, &info))
                ++created;
            effect->Release();
        });
        EXPECT_EQ(created.load(), 16);
    };
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int rounds = 0;
    do {
        const int status = RunChild(firstUse);
        ASSERT_TRUE(WIFEXITED(status)) << "round " << rounds << " died (status " << status << "): " << world.Log();
        ASSERT_EQ(WEXITSTATUS(status), 0) << "round " << rounds;
        ++rounds;
    } while (rounds < 20 && std::chrono::steady_clock::now() < until);
    EXPECT_EQ(world.Log().find("overlapped"), std::string::npos) << world.Log();

    // Nothing died while the bundle was marked: the next start finds no
    // crash and still offers every effect of the bundle.
    EXPECT_EQ(world.UserValue("MonitoredPlugin"), "<not found>");
    RunScenario([] {
        Bridge bridge;
        IEffectLibrary* library = bridge.Bind(nullptr);
        EXPECT_EQ(NoCrashInPreviousRun(library), 1);
        EXPECT_EQ(EffectList(library).size(), kSharedTablePlugins);
    });
    EXPECT_EQ(world.UserValue("Blacklist"), "<not found>");
}

TEST(PluginLifecycle, RendersOfLoadedPluginsOfOneBinaryRunSideBySide)
{
    World world;
    world.Install("SharedTable");
    RunScenario([&] {
        Bridge bridge;
        IEffectLibrary* library = bridge.Bind(nullptr);
        IVideoEffect* effects[2] = {library->CreateEffect(0), library->CreateEffect(1)};
        for (IVideoEffect* effect : effects) {
            ASSERT_NE(effect, nullptr);
            EffectParameterInfo info{};
            EXPECT_FALSE(effect->GetParameterInfo(0, &info)) << "instance created";
        }
        // Each render waits in the plug-in until it has seen the other start.
        AtOnce(2, [&](size_t i) {
            uint8_t source[4 * 4 * 4] = {};
            uint8_t output[4 * 4 * 4] = {};
            FrameDescriptor frame{};
            frame.data = source;
            frame.width = frame.height = 4;
            frame.stride = 16;
            frame.bytesPerPixel = 4;
            FrameDescriptor destination = frame;
            destination.data = output;
            FixtureHostObject renderHost;
            RenderParams params{};
            params.size = sizeof(RenderParams);
            EXPECT_TRUE(effects[i]->RenderFrame(&renderHost, &frame, nullptr, &destination, &params));
        });
        for (IVideoEffect* effect : effects)
            EXPECT_EQ(effect->Release(), 0u);
    });
    EXPECT_EQ(CountOf(world.Log(), "render met another"), 2u) << world.Log();
}

} // namespace
} // namespace corvane::testing::bridge
