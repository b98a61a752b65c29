#include "modulon/outward/StowdeckLauncher.h"

#include "modulon/outward/tests/OutwardTestDoubles.h"
#include "platform/process/MarkerSocket.h"
#include "platform/process/Process.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

using namespace corvane::modulon;
using namespace corvane::testing::outward;
using namespace corvane::testing;
using namespace std::chrono_literals;

namespace {

std::string Str(const CVUnicodeString& text) { return std::string(text.ToUtf8().CStr()); }

std::vector<std::string> Strings(const StowdeckArguments& arguments)
{
    std::vector<std::string> out;
    for (const CVUnicodeString& argument : arguments)
        out.push_back(Str(argument));
    return out;
}

TEST(LauncherText, QuotingAndArgumentText)
{
    EXPECT_EQ(Str(QuoteArgument(u"Corvane \"Best\" FX")), "\"Corvane 'Best' FX\"");
    EXPECT_EQ(Str(QuoteArgument(u"")), "\"\"");
    const std::u16string longValue(700, u'v');
    EXPECT_EQ(QuoteArgument(longValue.c_str()).Length(), 702); // never cut
    EXPECT_EQ(Str(MakeArgumentText({CVUnicodeString(u"/info"), CVUnicodeString(u"/family:\"A\"")})),
              "/info /family:\"A\" ");
    EXPECT_EQ(Str(MakeArgumentText({})), "");
}

class LauncherTest : public ::testing::Test {
protected:
    TemporarySettings settings;
    TestManager manager;
    TempDir install;
    TempDir runtime;
    TempDir records;
    ScopedEnv runtimeEnv{"XDG_RUNTIME_DIR", runtime.str()};
    ScopedEnv recordEnv{"FIXTURE_RECORD_DIR", records.str()};
    std::string program = install / "Stowmaster64";
    std::vector<pid_t> toStop;
    StowdeckLauncher launcher{manager, settings.access, LaunchTimeouts{300ms, 2000ms}};

    void SetUp() override
    {
        manager.managerPath = install / "Modulon64.so";
        CopyProgram(FIXTURE_STOWDECK, program);
    }
    void TearDown() override
    {
        for (pid_t pid : toStop)
            ::kill(pid, SIGKILL);
    }

    // A running instance of the program; with a reply it listens on the
    // marker and answers every request with it.
    pid_t StartInstance(std::optional<uint32_t> reply, const char* lifetimeMs = "8000")
    {
        std::optional<ScopedEnv> title, answer, log, ready;
        ScopedEnv lifetime("FIXTURE_LIFETIME_MS", lifetimeMs);
        ScopedEnv noRecord("FIXTURE_RECORD_DIR", std::nullopt);
        if (reply) {
            title.emplace("FIXTURE_MARKER_TITLE", kStowdeckMarkerTitle);
            answer.emplace("FIXTURE_MARKER_REPLY", std::to_string(*reply));
            log.emplace("FIXTURE_MARKER_LOG", install / "marker.log");
            ready.emplace("FIXTURE_READY", install / "ready");
        }
        const auto started = corvane::process::StartDetached(program, {});
        EXPECT_TRUE(started.started);
        toStop.push_back(started.pid);
        if (reply) {
            EXPECT_TRUE(WaitForFile(install / "ready"));
            std::filesystem::remove(install / "ready");
        }
        return started.pid;
    }

    void StopLaunched()
    {
        for (const FixtureRecord& record : ReadRecords(records.str()))
            toStop.push_back(record.pid);
    }
};

TEST_F(LauncherTest, FeatureAndContentSwitches)
{
    struct Case {
        std::vector<size_t> bits;
        std::string content;
        std::vector<std::string> expected;
    } cases[] = {
        {{0}, "", {"/features:\"1\""}},
        {{0, 33}, "", {"/features:\"200000001\""}},
        {{}, "", {}},
        {{}, "Pack \"One\"", {"/content:\"Pack 'One'\""}},
        {{4}, "x", {"/features:\"10\"", "/content:\"x\""}},
    };
    auto* effect = new TestEffect("Title Roll");
    for (const Case& c : cases) {
        manager.features.Clear();
        manager.features.Resize(40);
        for (size_t bit : c.bits)
            manager.features.Set(bit);
        manager.content = c.content;
        StowdeckArguments arguments;
        launcher.AppendFeatureArguments(effect, arguments);
        EXPECT_EQ(Strings(arguments), c.expected);
    }
    StowdeckArguments none;
    launcher.AppendFeatureArguments(nullptr, none);
    EXPECT_TRUE(none.empty());
    effect->Release();
}

TEST_F(LauncherTest, InfoArgumentsNameFamilyHostLibraryFlagsAndManager)
{
    manager.storedHostName = "Vegas Pro 17";
    manager.installPaths["Corvane \"Lettrix\""] = "/opt/corvane/Lettrix/Corvane \"Lettrix\"64.so";
    manager.features.Set(0);
    auto* effect = new TestEffect("Title Roll");
    EXPECT_EQ(Strings(launcher.MakeInfoArguments(effect, "Corvane \"Lettrix\"", 4294967295u)),
              (std::vector<std::string>{"/info", "/family:\"Corvane 'Lettrix'\"", "/host:\"Vegas Pro 17\"",
                                        "/dll:\"/opt/corvane/Lettrix/Corvane 'Lettrix'64.so\"", "/flags:4294967295",
                                        "/modulondll:\"" + manager.managerPath + "\"", "/features:\"1\""}));
    manager.loadedPaths["Corvane \"Lettrix\""] = "/loaded/Lettrix64.so";
    EXPECT_EQ(Strings(launcher.MakeInfoArguments(effect, "Corvane \"Lettrix\"", 0))[3],
              "/dll:\"/loaded/Lettrix64.so\"");
    EXPECT_EQ(Strings(launcher.MakeInfoArguments(nullptr, nullptr, 0)),
              (std::vector<std::string>{"/info", "/family:\"\"", "/host:\"Vegas Pro 17\"", "/dll:\"\"", "/flags:0",
                                        "/modulondll:\"" + manager.managerPath + "\""}));
    effect->Release();
}

TEST_F(LauncherTest, ProgramIsFoundBesideTheManagerElseInTheInstallation)
{
    EXPECT_EQ(Str(launcher.FindStowdeckProgram()), program);

    TempDir elsewhere;
    manager.managerPath = elsewhere / "Modulon64.so";
    std::filesystem::create_directory(elsewhere / "Stowmaster64"); // a folder is no program
    EXPECT_EQ(Str(launcher.FindStowdeckProgram()), "");
    settings.SetWide("Common", "Install Path 64", std::u16string(u"/opt/corvane/Common/"));
    EXPECT_EQ(Str(launcher.FindStowdeckProgram()), "/opt/corvane/Common/Stowmaster64");
    settings.SetWide("Common", "Install Path 64", std::u16string(u"opt/corvane/Common/")); // relative: no folder
    EXPECT_EQ(Str(launcher.FindStowdeckProgram()), "");
    settings.SetWide("Common", "Install Path 64", std::u16string(u"/opt/corvane/Common/"));
    EXPECT_FALSE(launcher.LaunchStowdeck({CVUnicodeString(u"/info")})); // not there: nothing started
    EXPECT_TRUE(ReadRecords(records.str()).empty());
}

TEST_F(LauncherTest, NewProcessGetsExactlyTheSwitches)
{
    manager.storedHostName = "Vegas Pro 17";
    manager.loadedPaths["Corvane Lettrix"] = "/opt/corvane/Lettrix/Corvane Lettrix64.so";
    manager.features.Resize(34);
    manager.features.Set(0);
    manager.features.Set(33);
    manager.content = std::string(600, 'c'); // longer than any formatting limit
    auto* effect = new TestEffect("Title Roll");
    EXPECT_TRUE(launcher.ShowInfo(effect, "Corvane Lettrix", 4, nullptr, 5));
    effect->Release();
    const auto found = WaitForRecords(records.str(), 1);
    StopLaunched();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].arguments,
              (std::vector<std::string>{"/info", "/family:\"Corvane Lettrix\"", "/host:\"Vegas Pro 17\"",
                                        "/dll:\"/opt/corvane/Lettrix/Corvane Lettrix64.so\"", "/flags:5",
                                        "/modulondll:\"" + manager.managerPath + "\"", "/features:\"200000001\"",
                                        "/content:\"" + std::string(600, 'c') + "\""}));
}

TEST_F(LauncherTest, RunningInstanceThatAcceptsGetsTheArgumentText)
{
    StartInstance(1u);
    EXPECT_FALSE(launcher.LaunchStowdeck({CVUnicodeString(u"/info"), CVUnicodeString(u"/family:\"Caf\u00e9\"")}));
    EXPECT_EQ(ReadFile(install / "marker.log"), "/info /family:\"Caf\xC3\xA9\" \n");
    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(ReadRecords(records.str()).empty()); // no second process
}

TEST_F(LauncherTest, RunningInstanceThatDeclinesStillGetsANewProcess)
{
    StartInstance(0u);
    EXPECT_TRUE(launcher.LaunchStowdeck({CVUnicodeString(u"/checkupdates")}));
    EXPECT_EQ(ReadFile(install / "marker.log"), "/checkupdates \n");
    const auto found = WaitForRecords(records.str(), 1);
    StopLaunched();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].arguments, std::vector<std::string>{"/checkupdates"});
}

TEST_F(LauncherTest, RunningInstanceWithoutMarkerIsGivenTheIdleWaitThenANewProcessStarts)
{
    StartInstance(std::nullopt);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(launcher.LaunchStowdeck({CVUnicodeString(u"/info")}));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 250ms);
    const auto found = WaitForRecords(records.str(), 1);
    StopLaunched();
    EXPECT_EQ(found.size(), 1u);
}

TEST_F(LauncherTest, TheInstanceStillRunningIsFoundAfterAnotherEnded)
{
    // Two instances, the first of them ending: the second keeps its marker
    // and takes the request, so no third one starts.
    const pid_t first = StartInstance(1u, "1500");
    StartInstance(1u);
    for (int i = 0; i < 1000 && corvane::process::ProcessAlive(first); ++i)
        std::this_thread::sleep_for(10ms);
    ASSERT_FALSE(corvane::process::ProcessAlive(first));
    EXPECT_FALSE(launcher.LaunchStowdeck({CVUnicodeString(u"/checkupdates")}));
    EXPECT_EQ(ReadFile(install / "marker.log"), "/checkupdates \n");
    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(ReadRecords(records.str()).empty()); // no third process
}

TEST_F(LauncherTest, MarkerOfAnotherProgramIsNotTrusted)
{
    // Something else listens under the marker name of the desktop program,
    // which runs without one: the request goes to a new process instead.
    const pid_t instance = StartInstance(std::nullopt);
    const std::string name = corvane::process::MarkerSocketPath(kStowdeckMarkerTitle, instance, true);
    const int impostor = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(name.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, name.data(), name.size());
    ASSERT_EQ(::bind(impostor, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(impostor, 4), 0);
    EXPECT_TRUE(launcher.LaunchStowdeck({CVUnicodeString(u"/info")}));
    ::close(impostor);
    const auto found = WaitForRecords(records.str(), 1);
    StopLaunched();
    EXPECT_EQ(found.size(), 1u);
}

TEST_F(LauncherTest, UnregisteredEffectShowsNothing)
{
    auto* effect = new TestEffect("Title Roll");
    EXPECT_FALSE(launcher.ShowInfoForEffect(effect, effect, nullptr, 0));
    manager.registrations[effect] = {"Corvane Lettrix", 2};
    EXPECT_TRUE(launcher.ShowInfoForEffect(nullptr, effect, nullptr, 0));
    const auto found = WaitForRecords(records.str(), 1);
    StopLaunched();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].arguments.at(1), "/family:\"Corvane Lettrix\"");
    effect->Release();
}

TEST_F(LauncherTest, VersionComesFromTheProgramsVersionResource)
{
    struct Case {
        const char* file;
        ProductVersion version;
    } cases[] = {{VERSIONED_PROGRAM_BUILD_THIRD, {2, 1, 300123}},
                 {VERSIONED_PROGRAM_BUILD_FOURTH, {2, 1, 5}},
                 {FIXTURE_STOWDECK, {0, 0, 0}}}; // no version resource
    for (const Case& c : cases) {
        CopyProgram(c.file, program);
        const ProductVersion version = launcher.GetStowdeckVersion();
        EXPECT_EQ(version.major, c.version.major) << c.file;
        EXPECT_EQ(version.minor, c.version.minor);
        EXPECT_EQ(version.build, c.version.build);
    }
    std::filesystem::remove(program);
    const ProductVersion none = launcher.GetStowdeckVersion();
    EXPECT_EQ(none.major + none.minor + none.build, 0);
}

} // namespace
