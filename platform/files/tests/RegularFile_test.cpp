#include "platform/files/RegularFile.h"

#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace corvane::files {
namespace {

namespace fs = std::filesystem;

class RegularFileTest : public ::testing::Test {
protected:
    std::string Write(const std::string& name, const std::string& bytes)
    {
        const fs::path path = folder_ / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path.string();
    }
    corvane::testing::TempFolder temp_{"corvane-files"};
    const fs::path folder_ = temp_.path();
};

TEST_F(RegularFileTest, ReadsWithinTheLimitAndRefusesOrCutsBeyondIt)
{
    const std::string big(10000, 'x');
    struct Case {
        const char* what;
        std::string bytes;
        size_t limit;
        OverLimit overLimit;
        ReadStatus status;
        std::string expected;
    } cases[] = {
        {"small", std::string("hello\0world", 11), 64, OverLimit::kRefuse, ReadStatus::kRead,
         std::string("hello\0world", 11)},
        {"empty", "", 64, OverLimit::kRefuse, ReadStatus::kRead, ""},
        {"exactly the limit", "12345", 5, OverLimit::kRefuse, ReadStatus::kRead, "12345"},
        {"one over the limit", "123456", 5, OverLimit::kRefuse, ReadStatus::kTooLarge, ""},
        {"cut at the limit", "123456", 5, OverLimit::kTruncate, ReadStatus::kRead, "12345"},
        {"larger than the first buffer", big, 20000, OverLimit::kRefuse, ReadStatus::kRead, big},
        {"large, cut", big, 5000, OverLimit::kTruncate, ReadStatus::kRead, big.substr(0, 5000)},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = Write("file" + std::to_string(n++), c.bytes);
        std::string read = "stale";
        EXPECT_EQ(ReadRegularFile(path, c.limit, read, c.overLimit), c.status);
        EXPECT_EQ(read, c.expected);
    }
}

TEST_F(RegularFileTest, RefusesWhatIsNoRegularFileWithoutBlocking)
{
    const std::string fifo = (folder_ / "fifo").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string read = "stale";
    // A FIFO without a writer would block a plain open and read for ever.
    EXPECT_EQ(ReadRegularFile(fifo, 64, read), ReadStatus::kNotRegularFile);
    EXPECT_TRUE(read.empty());
    EXPECT_EQ(ReadRegularFile(folder_.string(), 64, read), ReadStatus::kNotRegularFile);
    EXPECT_EQ(ReadRegularFile("/dev/zero", 64, read, OverLimit::kTruncate), ReadStatus::kNotRegularFile);
    EXPECT_EQ(ReadRegularFile((folder_ / "missing").string(), 64, read), ReadStatus::kCannotOpen);
    EXPECT_EQ(ReadRegularFile("", 64, read), ReadStatus::kCannotOpen);
    EXPECT_TRUE(read.empty());
}

} // namespace
} // namespace corvane::files
