// The built Stowmaster64 program, started in modes that end by themselves,
// with a temporary home and settings and a loopback account server.
#include "platform/process/MarkerSocket.h"
#include "platform/process/Process.h"
#include "stowmaster/services/CStowmaster.h"

#include "tests/fixtures/installation/InstallationFixture.h"
#include "stowmaster/services/tests/ServicesTestSupport.h"
#include "stowmaster/services/tests/fixtures/TestServer.h"
#include "tests/support/RequiredInCI.h"
#include "tests/support/ScopedEnv.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <thread>

namespace {

using corvane::testing::services::ReceivedRequest;
using corvane::testing::services::ScriptedReply;

class Program : public ::testing::Test {
protected:
    // A complete account in the user's settings, closed so the program sees it.
    static bool SaveCompleteAccount()
    {
        corvane::stowmaster::CVUserAccount account;
        account.firstName = "Ada";
        account.lastName = "L";
        account.email = "ada@example.com";
        account.password = "pw";
        const bool saved = account.SaveAccount(false);
        corvane::settings::CloseAll();
        return saved;
    }

    static void SetUpTestSuite()
    {
        root = corvane::testing::services::MakeTempFolder("stowmaster-program");
        corvane::testing::services::UseTemporaryHome(root);
        std::filesystem::create_directories(root / "run");
        chmod((root / "run").c_str(), 0700);
        setenv("XDG_RUNTIME_DIR", (root / "run").c_str(), 1);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // For sanitizer builds of the program: what Qt's offscreen platform
        // keeps is not the program's leak.
        setenv("LSAN_OPTIONS", "suppressions=" QT_OFFSCREEN_SUPPRESSIONS, 1);
        certificates = std::make_unique<corvane::testing::services::TestCertificates>();
        certificates->WriteCaFile((root / "ca.pem").string());
        server = std::make_unique<corvane::testing::services::TestServer>(
            [](const ReceivedRequest& request) {
                std::lock_guard lock(mutex);
                targets.push_back(request.target);
                ScriptedReply reply;
                const bool poll = request.target.find("task=getstatus") != std::string::npos;
                const bool install = request.target.find("task=install") != std::string::npos;
                const char* status = pollMessage.load()
                                         ? "<getstatus><status>SUCCESS</status><message>news</message></getstatus>"
                                         : "<getstatus><status>SUCCESS</status></getstatus>";
                reply.body = poll      ? status
                             : install ? "<install><status>SUCCESS</status></install>"
                                       : "<reportstatus><status>SUCCESS</status></reportstatus>";
                reply.delayBeforeHeadersMs = replyDelayMs.load();
                if (!poll && !install) {
                    // Held while a test wants, for at most a minute.
                    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
                    while (holdConnectionTest.load() && std::chrono::steady_clock::now() < end)
                        std::this_thread::sleep_for(std::chrono::milliseconds(20));
                }
                return reply;
            },
            certificates.get());
    }
    static void TearDownTestSuite()
    {
        server.reset();
        corvane::settings::CloseAll();
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    void SetUp() override
    {
        corvane::settings::CloseAll();
        std::filesystem::remove(root / "user.db");
        ASSERT_TRUE(WriteSettingString("Stowmaster", "DynamicLog", "yes"));
        ASSERT_TRUE(WriteSettingString("Stowmaster", "CA Bundle", (root / "ca.pem").c_str()));
        ASSERT_TRUE(WriteSettingString("Stowmaster", "Account Server", server->Origin().c_str()));
        // The program opens the store itself; let it see everything written.
        corvane::settings::CloseAll();
        std::filesystem::remove(corvane::testing::services::DefaultLogPath(root));
        std::lock_guard lock(mutex);
        targets.clear();
    }

    // Runs the program to its end, at most 60 s.
    static corvane::process::RunResult Run(const std::vector<std::string>& switches)
    {
        std::vector<std::string> arguments{"60", STOWMASTER_PROGRAM};
        arguments.insert(arguments.end(), switches.begin(), switches.end());
        return corvane::process::RunAndCapture(corvane::process::ResolveProgram("timeout"), arguments);
    }

    // The same, with what the program writes to standard error in the output.
    static corvane::process::RunResult RunWithErrors(const std::vector<std::string>& switches)
    {
        std::vector<std::string> arguments{"-c", "exec \"$@\" 2>&1", "sh", "timeout", "60", STOWMASTER_PROGRAM};
        arguments.insert(arguments.end(), switches.begin(), switches.end());
        return corvane::process::RunAndCapture(corvane::process::ResolveProgram("sh"), arguments);
    }

    static size_t Count(const std::string& task)
    {
        std::lock_guard lock(mutex);
        size_t count = 0;
        for (const std::string& target : targets)
            count += target.find("task=" + task + "&") != std::string::npos;
        return count;
    }

    static inline std::filesystem::path root;
    static inline std::unique_ptr<corvane::testing::services::TestCertificates> certificates;
    static inline std::unique_ptr<corvane::testing::services::TestServer> server;
    static inline std::mutex mutex;
    static inline std::vector<std::string> targets;
    static inline std::atomic<int> replyDelayMs{0};
    static inline std::atomic<bool> pollMessage{false};
    static inline std::atomic<bool> holdConnectionTest{false};
};

bool WaitUntilGone(pid_t pid)
{
    for (int i = 0; i < 3000 && corvane::process::ProcessAlive(pid); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return !corvane::process::ProcessAlive(pid);
}

// Every connection waits in the listener's queue until the program takes
// it, so the socket file is looked for first and the listener asked seldom.
bool WaitUntilListening(pid_t pid)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
        const std::string path = corvane::process::MarkerSocketPath(corvane::stowmaster::kMarkerTitle, pid, false);
        if (!path.empty() && std::filesystem::exists(path) &&
            corvane::process::MarkerListening(corvane::stowmaster::kMarkerTitle, pid))
            return true;
        if (std::chrono::steady_clock::now() > end || !corvane::process::ProcessAlive(pid))
            return false;
        std::this_thread::sleep_for(
            std::chrono::milliseconds(path.empty() || !std::filesystem::exists(path) ? 20 : 250));
    }
}

TEST_F(Program, RegisterInstallRunsTheConnectionTestAndEnds)
{
    const auto run = Run({"/registerinstall", "/sku:\"AB 12\""});
    ASSERT_TRUE(run.ran);
    ASSERT_TRUE(run.exited);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(Count("reportstatus"), 1u) << "the destructor waits for the test";
    const std::string log = corvane::testing::services::ReadFile(corvane::testing::services::DefaultLogPath(root));
    const std::string start = std::string("Running ") + STOWMASTER_PROGRAM + " /registerinstall /sku:\"AB 12\"\r\n";
    EXPECT_NE(log.find(start), std::string::npos) << log;
    EXPECT_NE(log.find("sku=AB%2012"), std::string::npos) << "the quotes are gone";
}

TEST_F(Program, CheckUpdatesEndsByItselfWithoutWorkToShow)
{
    // No account and no product: nothing to show after the connection test.
    auto run = Run({"/checkupdates"});
    ASSERT_TRUE(run.exited);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(Count("reportstatus"), 1u);
    EXPECT_EQ(Count("getstatus"), 0u);

    // A complete account: the poll finds nothing new and no loop runs.
    ASSERT_TRUE(SaveCompleteAccount());
    run = Run({"/checkupdates"});
    ASSERT_TRUE(run.exited);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(Count("getstatus"), 1u);
}

TEST_F(Program, WithoutThreadsItEndsAtOnceWithAMessage)
{
    // A stack limit larger than the address space: every new thread's stack
    // is too large to map, so no thread can be started at all.
    const auto run =
        corvane::process::RunAndCapture(corvane::process::ResolveProgram("timeout"),
                                        {"60", "/bin/sh", "-c", "ulimit -s 137438953472 && exec \"$0\" \"$@\" 2>&1",
                                         STOWMASTER_PROGRAM, "/registerinstall"});
    ASSERT_TRUE(run.ran);
    ASSERT_TRUE(run.exited);
    EXPECT_EQ(run.exitCode, 1) << "124 would mean it hung until the time-out";
    EXPECT_NE(run.output.find("Stowmaster64: cannot start a thread ("), std::string::npos) << run.output;
    const std::string log = corvane::testing::services::ReadFile(corvane::testing::services::DefaultLogPath(root));
    EXPECT_NE(log.find("  ERROR: cannot start a thread ("), std::string::npos) << log;
    EXPECT_EQ(Count("reportstatus"), 0u);
}

TEST_F(Program, MarkerAnswersZeroAndTheProgramCarriesItsVersion)
{
    CVVersion version;
    ASSERT_TRUE(GetFileVersionString(CVUnicodeString(STOWMASTER_PROGRAM), nullptr, nullptr, &version));
    EXPECT_STREQ(version.ToString().CStr(), "1.0.0");

    // A slow connection test keeps the program running while the marker is
    // asked: run as root the post-install mode shows no window and ends
    // once the test is done.
    replyDelayMs.store(5000);
    const auto started = corvane::process::StartDetached(STOWMASTER_PROGRAM, {"/postinstall"});
    ASSERT_TRUE(started.started);
    EXPECT_TRUE(WaitUntilListening(started.pid));
    const auto reply = corvane::process::SendMarkerMessage(corvane::stowmaster::kMarkerTitle, started.pid,
                                                           u"/checkupdates /family:\"Corvane Glimmer\" ",
                                                           std::chrono::milliseconds(2000));
    kill(started.pid, SIGTERM);
    EXPECT_EQ(reply.status, corvane::process::MarkerStatus::Replied);
    EXPECT_EQ(reply.value, 0u) << "the running program takes no request: the manager starts a new one";
    EXPECT_TRUE(WaitUntilGone(started.pid));
    replyDelayMs.store(0);
}

TEST_F(Program, EveryInstanceKeepsItsOwnMarkerUntilItEnds)
{
    // Both instances stay in their first connection test while the server
    // holds it.
    holdConnectionTest.store(true);
    const auto first = corvane::process::StartDetached(STOWMASTER_PROGRAM, {"/postinstall"});
    const auto second = corvane::process::StartDetached(STOWMASTER_PROGRAM, {"/postinstall"});
    ASSERT_TRUE(first.started);
    ASSERT_TRUE(second.started);
    EXPECT_TRUE(WaitUntilListening(first.pid));
    EXPECT_TRUE(WaitUntilListening(second.pid));

    // The first one ends (as at a log-out); the second is still found.
    kill(first.pid, SIGTERM);
    EXPECT_TRUE(WaitUntilGone(first.pid));
    EXPECT_FALSE(std::filesystem::exists(
        corvane::process::MarkerSocketPath(corvane::stowmaster::kMarkerTitle, first.pid, false)));
    const auto reply = corvane::process::SendMarkerMessage(corvane::stowmaster::kMarkerTitle, second.pid, u"/info ",
                                                           std::chrono::milliseconds(2000));
    EXPECT_EQ(reply.status, corvane::process::MarkerStatus::Replied);
    EXPECT_EQ(reply.value, 0u);

    kill(second.pid, SIGTERM);
    EXPECT_TRUE(WaitUntilGone(second.pid));
    holdConnectionTest.store(false);
}

// The desktop may end the program the moment it started: a signal that
// comes before, as or after the marker appears ends it without leaving the
// marker behind, in a mode with the event loop and in one without (whose
// marker is gone once it has started).
TEST_F(Program, AnEndingSignalAsTheMarkerAppearsLeavesNoMarker)
{
    holdConnectionTest.store(true);
    for (const char* mode : {"/postinstall", "/registerinstall"}) {
        for (const int delayMs : {0, 1, 2, 5, 10, 20, 50, 100, 200, 500, 1000, 2000}) {
            SCOPED_TRACE(std::string(mode) + " signal after " + std::to_string(delayMs) + " ms or the marker");
            const auto started = corvane::process::StartDetached(STOWMASTER_PROGRAM, {mode});
            ASSERT_TRUE(started.started);
            // The marker's folder may not be there before the first start.
            const auto marker = [&] {
                return corvane::process::MarkerSocketPath(corvane::stowmaster::kMarkerTitle, started.pid, false);
            };
            const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(delayMs);
            while ((marker().empty() || !std::filesystem::exists(marker())) &&
                   corvane::process::ProcessAlive(started.pid) && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            kill(started.pid, SIGTERM);
            EXPECT_TRUE(WaitUntilGone(started.pid));
            const std::string path = marker();
            EXPECT_TRUE(path.empty() || !std::filesystem::exists(path)) << path;
        }
    }
    holdConnectionTest.store(false);
}

TEST_F(Program, ACopyWithAnotherEffectiveUserOrGroupRefusesToRun)
{
    if (geteuid() != 0)
        SKIP_OR_FAIL_IN_CI("making a set-uid copy for another user takes root");
    const std::filesystem::path folder = root / "setid";
    std::filesystem::create_directories(folder);
    chmod(root.c_str(), 0755);
    chmod(folder.c_str(), 0755);
    struct Case {
        const char* name;
        uid_t owner;
        gid_t group;
        mode_t mode;
    };
    for (const Case& c : {Case{"set-uid", 65534, 0, 04755}, Case{"set-gid", 0, 65534, 02755}}) {
        const std::filesystem::path copy = folder / c.name;
        std::filesystem::copy_file(STOWMASTER_PROGRAM, copy, std::filesystem::copy_options::overwrite_existing);
        ASSERT_EQ(chown(copy.c_str(), c.owner, c.group), 0);
        ASSERT_EQ(chmod(copy.c_str(), c.mode), 0);
        const auto run =
            corvane::process::RunAndCapture(corvane::process::ResolveProgram("sh"),
                                            {"-c", "exec \"$@\" 2>&1", "sh", copy.string(), "/registerinstall"});
        ASSERT_TRUE(run.exited) << c.name;
        EXPECT_EQ(run.exitCode, 2) << c.name;
        EXPECT_NE(run.output.find("differs from the effective one"), std::string::npos) << c.name << ": " << run.output;
        EXPECT_FALSE(std::filesystem::exists(corvane::testing::services::DefaultLogPath(root)))
            << c.name << ": nothing written";
        EXPECT_EQ(Count("reportstatus"), 0u) << c.name;
    }
    chmod(root.c_str(), 0700);
}

TEST_F(Program, AsRootTheWindowModesSayWhyTheyCannotRun)
{
    if (geteuid() != 0)
        SKIP_OR_FAIL_IN_CI("the program is run as root here only when the tests are");
    struct Case {
        std::vector<std::string> switches;
        bool connectionTest; // whether the mode got as far as the connection test
    };
    const Case cases[] = {
        {{}, false},
        {{"/info", "/family:Corvane Glimmer"}, false},
        // No account: the product's intro page would need the window.
        {{"/checkupdates", "/sku:CVX-SUITE-2024"}, true},
    };
    for (const Case& c : cases) {
        {
            std::lock_guard lock(mutex);
            targets.clear();
        }
        std::string shown;
        for (const std::string& item : c.switches)
            shown += item + " ";
        const auto run = RunWithErrors(c.switches);
        ASSERT_TRUE(run.exited) << shown << run.output;
        EXPECT_EQ(run.exitCode, 2) << shown << run.output;
        EXPECT_NE(run.output.find("Stowmaster64: the program's windows are not shown to the root user"),
                  std::string::npos)
            << shown << run.output;
        EXPECT_EQ(run.output.find("--no-sandbox"), std::string::npos) << shown << "the web engine never starts";
        EXPECT_EQ(Count("reportstatus"), c.connectionTest ? 1u : 0u) << shown;
    }
}

TEST_F(Program, AsRootAnnouncedUpdatesSayWhyTheWindowCannotShow)
{
    if (geteuid() != 0)
        SKIP_OR_FAIL_IN_CI("the program is run as root here only when the tests are");
    // A complete account: the poll runs before any event loop and its news
    // would open the window at once.
    ASSERT_TRUE(SaveCompleteAccount());
    pollMessage.store(true);
    const auto run = RunWithErrors({"/checkupdates"});
    pollMessage.store(false);
    ASSERT_TRUE(run.exited) << run.output;
    EXPECT_EQ(run.exitCode, 2) << run.output;
    EXPECT_EQ(Count("getstatus"), 1u);
    EXPECT_NE(run.output.find("Stowmaster64: the program's windows are not shown to the root user"), std::string::npos)
        << run.output;
}

TEST_F(Program, AsRootPostInstallOpensThePageOnlyForTheUserWhoStartedTheInstaller)
{
    if (geteuid() != 0)
        SKIP_OR_FAIL_IN_CI("the program is run as root here only when the tests are");
    const auto installation = corvane::testing::CopyInstallationFixture(root / "installation");
    ASSERT_FALSE(installation.root.empty());
    ASSERT_TRUE(corvane::testing::RegisterCommonFolder(installation.common));
    corvane::settings::CloseAll();
    // The system's browser, recording who opened what; the user it may run
    // as must reach it and write its record.
    chmod(root.c_str(), 0755);
    std::filesystem::create_directories(root / "bin");
    std::filesystem::create_directories(root / "opened");
    chmod((root / "bin").c_str(), 0755);
    chmod((root / "opened").c_str(), 0777);
    const std::filesystem::path record = root / "opened" / "record.txt";
    {
        std::ofstream opener(root / "bin" / "xdg-open");
        opener << "#!/bin/sh\necho \"$(id -u) $(id -g) $HOME $1\" >> \"" << record.string() << "\"\n";
    }
    chmod((root / "bin" / "xdg-open").c_str(), 0755);
    const std::string page = "https://www.example.com/corvane/thanks/suite-2024";
    const passwd* nobody = getpwuid(65534);
    ASSERT_NE(nobody, nullptr);
    const std::string asNobody = "65534 " + std::to_string(nobody->pw_gid) + " " + nobody->pw_dir + " " + page + "\n";
    struct Case {
        const char* what;
        const char* sudoUid;
        const char* pkexecUid;
        std::string opened; // what the browser records; empty: it never runs
    } cases[] = {
        {"started by root itself", nullptr, nullptr, ""},
        {"through sudo", "65534", nullptr, asNobody},
        {"through pkexec", nullptr, "65534", asNobody},
        {"through sudo by root", "0", nullptr, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(record);
        std::filesystem::remove(corvane::testing::services::DefaultLogPath(root));
        {
            std::lock_guard lock(mutex);
            targets.clear();
        }
        const auto run = [&] {
            const std::string path = getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin";
            corvane::testing::ScopedEnv binFirst("PATH", (root / "bin").string() + ":" + path);
            corvane::testing::ScopedEnv sudo("SUDO_UID",
                                             c.sudoUid ? std::optional<std::string>(c.sudoUid) : std::nullopt);
            corvane::testing::ScopedEnv pkexec("PKEXEC_UID",
                                               c.pkexecUid ? std::optional<std::string>(c.pkexecUid) : std::nullopt);
            return RunWithErrors({"/postinstall", "/sku:CVX-SUITE-2024"});
        }();
        ASSERT_TRUE(run.exited) << run.output;
        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_EQ(Count("install"), 1u) << "the destructor waits for the registration";
        EXPECT_NE(run.output.find("the post-install steps run without a window"), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find("--no-sandbox"), std::string::npos) << run.output;
        EXPECT_NE(corvane::testing::services::ReadFile(root / "home" / ".config" / "Corvane" / "Stowmaster.conf")
                      .find("LastInstalledSku=CVX-SUITE-2024"),
                  std::string::npos);
        // The opener runs on its own: give it time to write.
        for (int i = 0; i < 200 && !std::filesystem::exists(record); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const bool shown = !c.opened.empty();
        EXPECT_EQ(corvane::testing::services::ReadFile(record), c.opened);
        const std::string told = "running as root, no browser is opened; the product's page is " + page;
        EXPECT_EQ(run.output.find(told) != std::string::npos, !shown) << run.output;
        EXPECT_EQ(corvane::testing::services::ReadFile(corvane::testing::services::DefaultLogPath(root)).find(told) !=
                      std::string::npos,
                  !shown);
    }
    chmod(root.c_str(), 0700);
}

TEST_F(Program, AFatalQtErrorIsReportedWithTheLogSwitchOff)
{
    ASSERT_TRUE(WriteSettingString("Stowmaster", "DynamicLog", "no"));
    corvane::settings::CloseAll();
    // No such platform: Qt ends the program while making the application.
    const auto run = [] {
        corvane::testing::ScopedEnv platform("QT_QPA_PLATFORM", "no-such-platform");
        return RunWithErrors({"/registerinstall"});
    }();
    ASSERT_TRUE(run.ran);
    EXPECT_NE(run.exitCode, 0);
    EXPECT_NE(run.output.find("qFatal: "), std::string::npos) << run.output;
    const std::string log = corvane::testing::services::ReadFile(corvane::testing::services::DefaultLogPath(root));
    EXPECT_NE(log.find("qFatal: "), std::string::npos) << log;
}

} // namespace
