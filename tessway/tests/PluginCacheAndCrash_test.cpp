// The plug-in cache file across processes, and the crash monitor: a process
// that dies while a bundle is marked gets that bundle blacklisted by the
// next one.
#include "tessway/tests/BridgeTestSupport.h"

#include "tests/support/ScopedEnv.h"

#include <csignal>
#include <optional>

namespace corvane::testing::bridge {
namespace {

std::vector<std::string> Names(IEffectLibrary* library)
{
    std::vector<std::string> names;
    for (const Offered& offered : EffectList(library))
        names.push_back(offered.name);
    return names;
}

const std::vector<std::string> kMultiAndProbe = {"Host Probe", "Filter Transition", "Filter Transition",
                                                 "General Generator"};

TEST(PluginCacheFile, IsWrittenAndSparesLoadingUntilABinaryChanges)
{
    World world;
    const std::string multi = world.Install("MultiPlugins");
    world.Install("HostProbe");
    auto scan = [] {
        Bridge bridge;
        EXPECT_EQ(Names(bridge.Bind(nullptr)), kMultiAndProbe);
    };

    RunScenario(scan);
    const std::string cache = ReadFile(world.CacheFile());
    EXPECT_EQ(cache.rfind("<cache version=\"Tessway\">\n<bundle>\n", 0), 0u) << cache;
    EXPECT_NE(
        cache.find("<binary bundle_path=\"" + multi + "\" path=\"" + world.Binary("MultiPlugins").string() + "\""),
        std::string::npos);
    EXPECT_NE(cache.find("<plugin name=\"com.test.Multi.GeneratorOnly\" index=\"2\""), std::string::npos);
    EXPECT_NE(cache.find("name=\"OfxImageEffectPropSupportedContexts\""), std::string::npos);
    EXPECT_EQ(CountOf(world.Log(), "OfxActionDescribe"), 4u);

    // Warm: the same list with nothing loaded.
    world.ClearLog();
    RunScenario(scan);
    EXPECT_EQ(world.Log(), "");
    EXPECT_EQ(ReadFile(world.CacheFile()), cache);

    // A changed binary is read and described again; the other is not.
    const fs::path binary = world.Binary("MultiPlugins");
    fs::last_write_time(binary, fs::last_write_time(binary) + std::chrono::seconds(10));
    RunScenario(scan);
    const std::string log = world.Log();
    EXPECT_EQ(CountOf(log, "com.test.Multi.FilterTransition OfxActionDescribe"), 1u) << log;
    EXPECT_EQ(CountOf(log, "com.test.HostProbe"), 0u) << log;

    // A cache of another version counts for nothing and is rewritten.
    std::string other = ReadFile(world.CacheFile());
    other.replace(other.find("Tessway"), 7, "Elsewhere");
    WriteFile(world.CacheFile(), other);
    world.ClearLog();
    RunScenario(scan);
    EXPECT_EQ(CountOf(world.Log(), "OfxActionDescribe"), 4u);
    EXPECT_EQ(ReadFile(world.CacheFile()).rfind("<cache version=\"Tessway\">", 0), 0u);
}

// A damaged cache file at its usual place never takes the host down: the
// damage is found, the file counts for nothing, every binary is described
// again and the file is written anew. Each damage but the last two is
// well-formed XML: a reader that took it would describe nothing again.
TEST(PluginCacheFile, ADamagedCacheIsRebuiltAndNeverTakesTheHostDown)
{
    World world;
    world.Install("MultiPlugins");
    world.Install("HostProbe");
    auto scan = [] { EXPECT_EQ(Names(Bridge().Bind(nullptr)), kMultiAndProbe); };
    RunScenario(scan);
    const std::string sound = ReadFile(world.CacheFile());
    ASSERT_EQ(CountOf(world.Log(), "OfxActionDescribe"), 4u);

    // Text put into the first plug-in's element, before its properties or
    // at their end.
    const std::string label = "\"OfxPropLabel\" type=\"string\" dimension=\"1\" >\n";
    auto before = [&](const std::string& text) {
        std::string damaged = sound;
        damaged.insert(damaged.find("    <apiproperties>\n"), text);
        return damaged;
    };
    auto atEnd = [&](const std::string& text) {
        std::string damaged = sound;
        damaged.insert(damaged.find("    </apiproperties>\n"), text);
        return damaged;
    };
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"a context repeated inside an open property",
         before("<context name=\"OfxImageEffectContextFilter\">\n<property name=" + label +
                "<context name=\"OfxImageEffectContextFilter\">\n<value index=\"0\" value=\"Damaged\" />\n"
                "</context>\n</property>\n</context>\n")},
        {"a context named twice",
         before("<context name=\"OfxImageEffectContextFilter\" />\n<context name=\"OfxImageEffectContextFilter\">\n"
                "<property name=" +
                label + "<value index=\"0\" value=\"Damaged\" />\n</property>\n</context>\n")},
        {"a context inside a context", before("<context name=\"a\">\n<context name=\"b\" />\n</context>\n")},
        {"a property inside a property", atEnd("<property name=" + label + "<property name=" + label +
                                               "<value index=\"0\" value=\"Damaged\" />\n</property>\n</property>\n")},
        {"a value inside a value", atEnd("<property name=" + label +
                                         "<value index=\"0\" value=\"x\">\n<value index=\"0\" value=\"Damaged\" />"
                                         "</value>\n</property>\n")},
        {"a value outside a property", atEnd("<value index=\"0\" value=\"Damaged\" />\n")},
        {"a parameter outside a context", atEnd("<param name=\"p\" type=\"OfxParamTypeDouble\" />\n")},
        {"a property outside a property set", before("<property name=" + label + "</property>\n")},
        {"the file cut short", sound.substr(0, sound.size() / 2)},
        {"bytes that are no XML", std::string("\x01\xff<<\0>>&", 8)},
    };
    for (const auto& damage : cases) {
        SCOPED_TRACE(damage.what);
        WriteFile(world.CacheFile(), damage.text);
        world.ClearLog();
        RunScenario(scan);
        EXPECT_EQ(CountOf(world.Log(), "OfxActionDescribe"), 4u) << "every binary described again";
        EXPECT_TRUE(ReadFile(world.CacheFile()) == sound) << "written anew";
    }
}

TEST(PluginCacheFile, RemovedBundlesLeaveTheCache)
{
    World world;
    const std::string multi = world.Install("MultiPlugins");
    world.Install("HostProbe");
    RunScenario([] { EXPECT_EQ(Names(Bridge().Bind(nullptr)), kMultiAndProbe); });
    fs::remove_all(multi);
    RunScenario([] {
        Bridge bridge;
        EXPECT_EQ(Names(bridge.Bind(nullptr)), std::vector<std::string>{"Host Probe"});
    });
    EXPECT_EQ(ReadFile(world.CacheFile()).find("MultiPlugins"), std::string::npos);
}

TEST(CrashMonitor, ABundleThatCrashesTheScanIsBlacklistedByTheNextProcess)
{
    World world;
    const std::string crashing = world.Install("CrashOnLoad");
    world.Install("HostProbe");

    const int status = RunChild([] {
        ::signal(SIGSEGV, SIG_DFL); // die as an unguarded host would, sanitizers or not
        Bridge().Bind(nullptr)->CreateEffect(0);
    });
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    EXPECT_EQ(world.UserValue("MonitoredPlugin"), crashing);
    EXPECT_EQ(CountOf(world.Log(), "crash OfxGetPlugin"), 1u);

    auto nextStart = [](int32_t noCrash) {
        return [noCrash] {
            Bridge bridge;
            IEffectLibrary* library = bridge.Bind(nullptr);
            void* answer = nullptr;
            ASSERT_EQ(library->QueryInterface(IID_ITesswayEffectLibrary, &answer), S_OK);
            EXPECT_EQ(static_cast<ITesswayEffectLibrary*>(answer)->NoCrashInPreviousRun(), noCrash);
            EXPECT_EQ(Names(library), std::vector<std::string>{"Host Probe"});
        };
    };
    RunScenario(nextStart(0));
    EXPECT_EQ(world.UserValue("Blacklist"), crashing);
    EXPECT_EQ(world.UserValue("MonitoredPlugin"), "<not found>");
    EXPECT_EQ(CountOf(world.Log(), "crash OfxGetPlugin"), 1u) << "a blacklisted bundle is not loaded";
    EXPECT_EQ(ReadFile(world.CacheFile()).find("CrashOnLoad"), std::string::npos) << "never recorded";

    // The crash was the previous process's only; the bundle stays out.
    RunScenario(nextStart(1));
    EXPECT_EQ(world.UserValue("Blacklist"), crashing);
}

TEST(CrashMonitor, ABlacklistedCachedBundleKeepsItsPlaceButOffersNothing)
{
    World world;
    const std::string multi = world.Install("MultiPlugins");
    world.Install("HostProbe");
    RunScenario([] { EXPECT_EQ(Names(Bridge().Bind(nullptr)), kMultiAndProbe); });

    world.SetValue(settings::Hive::User, "Blacklist", "/elsewhere/Other.ofx.bundle*" + multi);
    world.ClearLog();
    RunScenario([] {
        Bridge bridge;
        IEffectLibrary* library = bridge.Bind(nullptr);
        EXPECT_EQ(Names(library), std::vector<std::string>{"Host Probe"});
        void* answer = nullptr;
        ASSERT_EQ(library->QueryInterface(IID_ITesswayEffectLibrary, &answer), S_OK);
        EXPECT_EQ(static_cast<ITesswayEffectLibrary*>(answer)->NoCrashInPreviousRun(), 1);
    });
    EXPECT_NE(ReadFile(world.CacheFile()).find("bundle_path=\"" + multi + "\""), std::string::npos);
    EXPECT_EQ(world.Log(), "");
}

// The line about a blacklisted bundle goes the diagnostic channel's way: to
// standard error while it is unset, to its file when it names one, nowhere
// for "0".
TEST(CrashMonitor, ABlacklistedBundleIsReportedTheWayTheDiagnosticChannelSays)
{
    World world;
    const std::string multi = world.Install("MultiPlugins");
    RunScenario([] { EXPECT_FALSE(Names(Bridge().Bind(nullptr)).empty()); });
    world.SetValue(settings::Hive::User, "Blacklist", multi);
    const std::string trace = (world.Root() / "trace.log").string();
    for (const std::string setting : {"unset", "0", "file"}) {
        SCOPED_TRACE(setting);
        RunScenario([&] {
            corvane::testing::ScopedEnv channel("CORVANE_DIAGNOSTICS", setting == "unset" ? std::nullopt
                                                                       : setting == "file"
                                                                           ? std::optional<std::string>(trace)
                                                                           : std::optional<std::string>(setting));
            ::testing::internal::CaptureStderr();
            Bridge bridge;
            EXPECT_TRUE(Names(bridge.Bind(nullptr)).empty());
            const std::string errors = ::testing::internal::GetCapturedStderr();
            const std::string line = "] ofx host: ignoring plugin " + multi + " as blacklisted\n";
            if (setting == "unset") {
                EXPECT_NE(errors.find(line), std::string::npos) << errors;
            } else {
                EXPECT_EQ(errors.find("as blacklisted"), std::string::npos) << errors;
            }
            if (setting == "file") {
                EXPECT_NE(ReadFile(trace).find(line), std::string::npos) << ReadFile(trace);
            }
        });
    }
}

TEST(CrashMonitor, MarksAreClearedAfterEveryStepThatSucceeds)
{
    World world;
    world.Install("MultiPlugins");
    world.Install("FailDescribe");
    RunScenario([&] {
        Bridge bridge;
        IEffectLibrary* library = bridge.Bind(nullptr);
        IVideoEffect* effect = library->CreateEffect(0);
        ASSERT_NE(effect, nullptr);
        EXPECT_EQ(world.UserValue("MonitoredPlugin"), "<not found>");
        effect->Release();
    });
    EXPECT_EQ(world.UserValue("MonitoredPlugin"), "<not found>");
    EXPECT_EQ(world.UserValue("Blacklist"), "<not found>");
}

} // namespace
} // namespace corvane::testing::bridge
