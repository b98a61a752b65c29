#include "platform/process/Process.h"
#include "platform/process/WebBrowser.h"
#include "platform/process/tests/ProcessTestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

using namespace corvane;
using namespace corvane::testing;

namespace {

class ProcessTest : public ::testing::Test {
protected:
    TempDir temp;
    std::string records = temp / "records";
    std::string program = temp / "probe";
    std::optional<ScopedEnv> recordDir;

    void SetUp() override
    {
        std::filesystem::create_directory(records);
        CopyProgram(FIXTURE_STOWDECK, program);
        recordDir.emplace("FIXTURE_RECORD_DIR", records);
    }
};

TEST_F(ProcessTest, ProgramGetsExactlyItsArgumentsAndOnlyStandardDescriptors)
{
    // A descriptor the host left inheritable must not reach the program.
    const int leaked = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(leaked, 3);
    const std::vector<std::string> arguments{"/info",     "/family:\"Corvane Lettrix\"", "", "two words", "caf\xC3\xA9",
                                             "$HOME; `x`"};
    const process::StartResult result = process::StartDetached(program, arguments);
    ::close(leaked);
    ASSERT_TRUE(result.started) << result.error;
    EXPECT_GT(result.pid, 0);

    const auto found = WaitForRecords(records, 1);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].pid, result.pid);
    EXPECT_EQ(found[0].arguments, arguments);
    std::vector<int> descriptors = found[0].descriptors;
    std::sort(descriptors.begin(), descriptors.end());
    EXPECT_EQ(descriptors, (std::vector<int>{0, 1, 2}));
}

TEST_F(ProcessTest, DetachedProgramIsNoChildOfOursAndLeavesNoZombie)
{
    const process::StartResult result = process::StartDetached(program, {});
    ASSERT_TRUE(result.started);
    const auto found = WaitForRecords(records, 1);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_NE(found[0].fields.at("ppid"), std::to_string(getpid()));
    // Nothing is left for us to reap: neither the intermediate nor the program.
    errno = 0;
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

TEST_F(ProcessTest, ProgramStartsWithDefaultSignalState)
{
    // Hosts block and ignore signals; the program must not inherit that.
    sigset_t blocked, previous;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &blocked, &previous);
    struct sigaction ignore {
    }, oldPipe{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &oldPipe);

    const process::StartResult result = process::StartDetached(program, {});

    sigaction(SIGPIPE, &oldPipe, nullptr);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    ASSERT_TRUE(result.started);
    const auto found = WaitForRecords(records, 1);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].fields.at("sigblk"), "0000000000000000");
    EXPECT_EQ(found[0].fields.at("sigign"), "0000000000000000");
}

TEST_F(ProcessTest, HostThatIgnoresChildSignalsStillGetsHonestAnswers)
{
    // With SIGCHLD ignored the kernel reaps children itself: the start must
    // neither hang nor fail, and captured output still arrives.
    struct sigaction ignore {
    }, previous{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGCHLD, &ignore, &previous);
    const process::StartResult started = process::StartDetached(program, {"x"});
    const process::StartResult missing = process::StartDetached(temp / "missing", {});
    const process::RunResult run = process::RunAndCapture("printf", {"out"});
    sigaction(SIGCHLD, &previous, nullptr);
    EXPECT_TRUE(started.started);
    EXPECT_FALSE(missing.started);
    EXPECT_EQ(missing.error, ENOENT);
    EXPECT_TRUE(run.ran);
    EXPECT_EQ(run.output, "out");
    EXPECT_EQ(WaitForRecords(records, 1).size(), 1u);
}

TEST_F(ProcessTest, FailedStartsAreReportedWithTheirReason)
{
    const std::string plainFile = temp / "not-executable";
    std::ofstream(plainFile) << "data";
    const std::string folder = temp / "folder";
    std::filesystem::create_directory(folder);
    struct Case {
        std::string program;
        int error;
    } cases[] = {
        {temp / "missing", ENOENT},
        {plainFile, EACCES},
        {folder, EACCES},
        {"corvane-no-such-program-on-path", ENOENT},
        {"", ENOENT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        const process::StartResult detached = process::StartDetached(c.program, {"x"});
        EXPECT_FALSE(detached.started);
        EXPECT_EQ(detached.error, c.error);
        EXPECT_EQ(detached.pid, -1);
        const process::RunResult run = process::RunAndCapture(c.program, {});
        EXPECT_FALSE(run.ran);
        EXPECT_EQ(run.error, c.error);
    }
    errno = 0;
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_TRUE(ReadRecords(records).empty());
}

TEST_F(ProcessTest, RunAndCaptureCollectsOutputAndExitStatus)
{
    const process::RunResult printed = process::RunAndCapture("printf", {"a\\0b%s", "!"});
    ASSERT_TRUE(printed.ran);
    EXPECT_TRUE(printed.exited);
    EXPECT_EQ(printed.exitCode, 0);
    EXPECT_EQ(printed.output, std::string("a\0b!", 4));

    const process::RunResult failed = process::RunAndCapture("false", {});
    ASSERT_TRUE(failed.ran);
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_TRUE(failed.output.empty());

    // Standard input is empty, not the caller's.
    const process::RunResult input = process::RunAndCapture("cat", {});
    EXPECT_TRUE(input.ran);
    EXPECT_TRUE(input.output.empty());
    errno = 0;
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
}

TEST_F(ProcessTest, RunningInstancesAreFoundByTheirExecutable)
{
    ScopedEnv lifetime("FIXTURE_LIFETIME_MS", "5000");
    const std::string link = temp / "link-to-probe";
    std::filesystem::create_symlink(program, link);

    EXPECT_TRUE(process::FindProcessesRunning(program).empty());
    const process::StartResult result = process::StartDetached(program, {});
    ASSERT_TRUE(result.started);
    EXPECT_EQ(process::FindProcessesRunning(program), std::vector<pid_t>{result.pid});
    EXPECT_EQ(process::FindProcessesRunning(link), std::vector<pid_t>{result.pid});
    EXPECT_TRUE(process::FindProcessesRunning(temp / "missing").empty());
    EXPECT_TRUE(process::ProcessAlive(result.pid));

    ::kill(result.pid, SIGKILL);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (process::ProcessAlive(result.pid) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(process::ProcessAlive(result.pid));
    EXPECT_TRUE(process::FindProcessesRunning(program).empty());
}

TEST_F(ProcessTest, WebAddressGoesToXdgOpenAsItsOneArgument)
{
    const std::string bin = temp / "bin";
    std::filesystem::create_directory(bin);
    CopyProgram(FIXTURE_STOWDECK, bin + "/xdg-open");
    ScopedEnv path("PATH", bin);
    const std::string address = "http://support.example/support/a b/?id=3&x=\"y\"";
    ASSERT_TRUE(process::OpenWebAddress(address));
    const auto found = WaitForRecords(records, 1);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].arguments, std::vector<std::string>{address});

    EXPECT_FALSE(process::OpenWebAddress(""));
    ScopedEnv empty("PATH", temp / "nothing-here");
    EXPECT_FALSE(process::OpenWebAddress(address));
}

} // namespace
