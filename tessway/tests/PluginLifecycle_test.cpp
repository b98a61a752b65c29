// Plug-ins of one binary first used from many host threads at once: their
// loads, descriptions, creations and destructions never overlap, so a binary
// whose plug-ins share a table survives, its bundle is not blacklisted
// afterwards, and renders of its loaded instances still run side by side.
// And a plug-in that cannot be described in its context is asked once per
// process, however often its effect is created.
#include "tessway/tests/BridgeTestSupport.h"

#include "tests/support/ScopedEnv.h"

#include <chrono>
#include <cstring>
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

std::string LabelOf(const EffectParameterInfo& info)
{
    return std::string(info.label, strnlen(info.label, sizeof(info.label)));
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

// Plug-ins that cannot be described in their context (they need parametric
// parameters or the multi-plane suite), shown as the notice at every
// creation from many threads: each is asked once, and its failure is
// reported once.
TEST(PluginLifecycle, APluginShownAsTheNoticeIsAskedOncePerProcess)
{
    World world;
    world.Install("Unsupported");
    const std::string trace = (world.Root() / "trace.log").string();
    RunScenario([&] {
        corvane::testing::ScopedEnv channel("CORVANE_DIAGNOSTICS", trace);
        Bridge bridge;
        IEffectLibrary* library = bridge.Bind(nullptr);
        for (uint32_t index : {0u, 1u}) {
            std::atomic<int> notices{0};
            AtOnce(8, [&](size_t) {
                for (int creation = 0; creation < 3; ++creation) {
                    IVideoEffect* effect = library->CreateEffect(index);
                    if (effect == nullptr)
                        return;
                    auto* ofx = As<IVideoEffectOFX>(effect, IID_IVideoEffectOFX);
                    for (int ask = 0; ask < 2; ++ask) {
                        EffectParameterInfo info{};
                        if (effect->GetParameterInfo(0, &info) && LabelOf(info) == "This OFX plugin is not supported.")
                            ++notices;
                    }
                    EXPECT_TRUE(ofx->SetParameterValue(0, Ptr(Value(ParamType::Button, ParamValue{})), 1));
                    ofx->Release();
                    effect->Release();
                }
            });
            EXPECT_EQ(notices.load(), 8 * 3 * 2) << "effect " << index;
        }
    });
    const std::string log = world.Log();
    EXPECT_EQ(CountOf(log, "parametric describe in context"), 1u) << log;
    EXPECT_EQ(CountOf(log, "planes describe in context"), 1u) << log;
    EXPECT_EQ(CountOf(log, "created"), 0u) << log;
    const std::string reports = ReadFile(trace);
    EXPECT_EQ(CountOf(reports, "failed on plugin com.test.unsupported.parametric\n"), 1u) << reports;
    EXPECT_EQ(CountOf(reports, "failed on plugin com.test.unsupported.planes\n"), 1u) << reports;
}

} // namespace
} // namespace corvane::testing::bridge
