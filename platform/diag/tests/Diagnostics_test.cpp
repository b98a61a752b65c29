#include "platform/diag/Boundary.h"
#include "platform/diag/Diagnostics.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <sstream>
#include <stdexcept>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace corvane::diag;

using corvane::testing::ReadFile;

class DiagnosticsTest : public ::testing::Test {
protected:
    // What one report writes to standard error under the given setting.
    static std::string StderrOf(const char* value)
    {
        if (value)
            ::setenv(kDiagnosticsVariable, value, 1);
        else
            ::unsetenv(kDiagnosticsVariable);
        ::testing::internal::CaptureStderr();
        Report("test", "reason");
        return ::testing::internal::GetCapturedStderr();
    }

    corvane::testing::ScopedEnv channel{kDiagnosticsVariable};
    corvane::testing::TempFolder temp{"diag_test"};
    fs::path folder = temp.path();
    fs::path file = folder / "trace.log";
};

TEST_F(DiagnosticsTest, OffUnlessTheVariableSwitchesItOn)
{
    for (const char* value : {static_cast<const char*>(nullptr), "", "0"}) {
        SCOPED_TRACE(value ? value : "(unset)");
        EXPECT_EQ(StderrOf(value), "");
        EXPECT_FALSE(Enabled());
    }
    const std::string line = StderrOf("1");
    EXPECT_TRUE(Enabled());
    EXPECT_EQ(line, "corvane[" + std::to_string(::getpid()) + "] test: reason\n");
}

TEST_F(DiagnosticsTest, AFileNameAppendsEveryLineThere)
{
    ::setenv(kDiagnosticsVariable, file.c_str(), 1);
    ::testing::internal::CaptureStderr();
    Report("one", "first\nline");
    Reportf("two", "%s %d", "second", 2);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    const std::string prefix = "corvane[" + std::to_string(::getpid()) + "] ";
    EXPECT_EQ(ReadFile(file), prefix + "one: first line\n" + prefix + "two: second 2\n");
}

TEST_F(DiagnosticsTest, AnUnwritableFileIsNoFailure)
{
    ::setenv(kDiagnosticsVariable, (folder / "missing" / "trace.log").c_str(), 1);
    Report("test", "nowhere to go");
    EXPECT_FALSE(fs::exists(folder / "missing"));
}

TEST_F(DiagnosticsTest, ALongTextIsCutToOneLine)
{
    ::setenv(kDiagnosticsVariable, file.c_str(), 1);
    Report("test", std::string(10000, 'x'));
    const std::string text = ReadFile(file);
    EXPECT_LT(text.size(), 4096u);
    EXPECT_EQ(text.back(), '\n');
    EXPECT_EQ(text.find('\n'), text.size() - 1);
}

TEST_F(DiagnosticsTest, BoundaryGivesTheFallbackAndLeavesTheReason)
{
    ::setenv(kDiagnosticsVariable, file.c_str(), 1);
    EXPECT_EQ(Boundary("Answer", 7, [] { return 42; }), 42);
    EXPECT_EQ(Boundary("Standard", -1, []() -> int { throw std::runtime_error("boom"); }), -1);
    EXPECT_EQ(Boundary("Memory", false, []() -> bool { throw std::bad_alloc(); }), false);
    EXPECT_EQ(Boundary("Foreign", nullptr, []() -> int* { throw 3; }), nullptr);
    bool ran = false;
    Boundary("Void", [&ran] {
        ran = true;
        throw std::logic_error("late");
    });
    EXPECT_TRUE(ran);

    const std::string prefix = "corvane[" + std::to_string(::getpid()) + "] boundary: ";
    EXPECT_EQ(ReadFile(file), prefix + "Standard failed: boom\n" + prefix + "Memory failed: out of memory\n" + prefix +
                                  "Foreign failed: unknown exception\n" + prefix + "Void failed: late\n");
}

TEST_F(DiagnosticsTest, BoundaryIsSilentWhileTheChannelIsOff)
{
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(Boundary("Standard", 0, []() -> int { throw std::runtime_error("boom"); }), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

} // namespace
