// The built Stowmaster64 program, started in modes that end by themselves,
// with a temporary home and settings and a loopback account server.
#include "platform/process/MarkerSocket.h"
#include "platform/process/Process.h"
#include "stowmaster/services/CStowmaster.h"

#include "ServicesTestSupport.h"
#include "TestServer.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <mutex>
#include <thread>

namespace {

using stowtest::ReceivedRequest;
using stowtest::ScriptedReply;

class Program : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        root = stowtest::MakeTempFolder("stowmaster-program");
        stowtest::UseTemporaryHome(root);
        std::filesystem::create_directories(root / "run");
        chmod((root / "run").c_str(), 0700);
        setenv("XDG_RUNTIME_DIR", (root / "run").c_str(), 1);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // For sanitizer builds of the program: what Qt's offscreen platform
        // keeps is not the program's leak.
        setenv("LSAN_OPTIONS", "suppressions=" QT_OFFSCREEN_SUPPRESSIONS, 1);
        certificates = std::make_unique<stowtest::TestCertificates>();
        certificates->WriteCaFile((root / "ca.pem").string());
        server = std::make_unique<stowtest::TestServer>(
            [](const ReceivedRequest& request) {
                std::lock_guard lock(mutex);
                targets.push_back(request.target);
                ScriptedReply reply;
                const bool poll = request.target.find("task=getstatus") != std::string::npos;
                reply.body = poll ? "<getstatus><status>SUCCESS</status></getstatus>"
                                  : "<reportstatus><status>SUCCESS</status></reportstatus>";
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
        std::filesystem::remove(stowtest::DefaultLogPath(root));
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

    static size_t Count(const std::string& task)
    {
        std::lock_guard lock(mutex);
        size_t count = 0;
        for (const std::string& target : targets)
            count += target.find("task=" + task + "&") != std::string::npos;
        return count;
    }

    static inline std::filesystem::path root;
    static inline std::unique_ptr<stowtest::TestCertificates> certificates;
    static inline std::unique_ptr<stowtest::TestServer> server;
    static inline std::mutex mutex;
    static inline std::vector<std::string> targets;
};

TEST_F(Program, RegisterInstallRunsTheConnectionTestAndEnds)
{
    const auto run = Run({"/registerinstall", "/sku:\"AB 12\""});
    ASSERT_TRUE(run.ran);
    ASSERT_TRUE(run.exited);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(Count("reportstatus"), 1u) << "the destructor waits for the test";
    const std::string log = stowtest::ReadFile(stowtest::DefaultLogPath(root));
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
    stowmaster::CVUserAccount account;
    account.firstName = "Ada";
    account.lastName = "L";
    account.email = "ada@example.com";
    account.password = "pw";
    ASSERT_TRUE(account.SaveAccount(false));
    corvane::settings::CloseAll();
    run = Run({"/checkupdates"});
    ASSERT_TRUE(run.exited);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(Count("getstatus"), 1u);
}

TEST_F(Program, WithoutThreadsItEndsAtOnceWithAMessage)
{
    // A stack limit larger than the address space: every new thread's stack
    // is too large to map, so no thread can be started at all.
    const auto run = corvane::process::RunAndCapture(
        corvane::process::ResolveProgram("timeout"),
        {"60", "/bin/sh", "-c", "ulimit -s 137438953472 && exec \"$0\" \"$@\" 2>&1", STOWMASTER_PROGRAM,
         "/registerinstall"});
    ASSERT_TRUE(run.ran);
    ASSERT_TRUE(run.exited);
    EXPECT_EQ(run.exitCode, 1) << "124 would mean it hung until the time-out";
    EXPECT_NE(run.output.find("Stowmaster64: cannot start a thread ("), std::string::npos) << run.output;
    const std::string log = stowtest::ReadFile(stowtest::DefaultLogPath(root));
    EXPECT_NE(log.find("  ERROR: cannot start a thread ("), std::string::npos) << log;
    EXPECT_EQ(Count("reportstatus"), 0u);
}

TEST_F(Program, MarkerAnswersZeroAndTheProgramCarriesItsVersion)
{
    CVVersion version;
    ASSERT_TRUE(GetFileVersionString(CVUnicodeString(STOWMASTER_PROGRAM), nullptr, nullptr, &version));
    EXPECT_STREQ(version.ToString().CStr(), "1.0.0");

    const auto started = corvane::process::StartDetached(STOWMASTER_PROGRAM, {"/postinstall"});
    ASSERT_TRUE(started.started);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!corvane::process::MarkerListening(stowmaster::kMarkerTitle) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const auto reply = corvane::process::SendMarkerMessage(
        stowmaster::kMarkerTitle, u"/checkupdates /family:\"Corvane Glimmer\" ", std::chrono::milliseconds(2000));
    kill(started.pid, SIGTERM);
    EXPECT_EQ(reply.status, corvane::process::MarkerStatus::Replied);
    EXPECT_EQ(reply.value, 0u) << "the running program takes no request: the manager starts a new one";
    for (int i = 0; i < 500 && corvane::process::ProcessAlive(started.pid); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(corvane::process::ProcessAlive(started.pid));
}

} // namespace
