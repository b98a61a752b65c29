// Runs the built corvane-reg program against temporary hives.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "SettingsStore.h"
#include "TestHives.h"

namespace corvane::settings {
namespace {

using testing::HiveTest;

struct Outcome {
  int exitCode = -1;
  std::string out;
  std::string err;
};

class CorvaneRegTest : public HiveTest {
 protected:
  Outcome Run(std::vector<std::string> args, bool asNobody = false) {
    std::string outFile = (folder_.path() / "stdout").string();
    std::string errFile = (folder_.path() / "stderr").string();
    args.insert(args.begin(), CORVANE_REG_PATH);
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
      int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
      int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
      if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(126);
      if (asNobody && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(126);
      execv(argv[0], argv.data());
      _exit(127);
    }
    Outcome outcome;
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) outcome.exitCode = WEXITSTATUS(status);
    outcome.out = Slurp(outFile);
    outcome.err = Slurp(errFile);
    return outcome;
  }

  static std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
};

constexpr const char* kCommon = "Software\\Corvane\\Common";

TEST_F(CorvaneRegTest, SetsAndGetsEachType) {
  struct Case {
    const char* type;
    const char* data;
    const char* shown;
    uint32_t storedType;
    std::vector<uint8_t> stored;
  };
  const Case cases[] = {
      {"string", "/opt/Gr\xC3\xBC\xC3\x9F" "e", "/opt/Gr\xC3\xBC\xC3\x9F" "e\n", kTypeString,
       {'/', 0, 'o', 0, 'p', 0, 't', 0, '/', 0, 'G', 0, 'r', 0, 0xFC, 0, 0xDF, 0, 'e', 0, 0, 0}},
      {"string", "", "\n", kTypeString, {0, 0}},
      {"binary", "00 1A:ff,7e", "001aff7e\n", kTypeBinary, {0x00, 0x1A, 0xFF, 0x7E}},
      {"binary", "", "\n", kTypeBinary, {}},
      {"dword", "4294967295", "4294967295\n", kTypeDword, {0xFF, 0xFF, 0xFF, 0xFF}},
      {"dword", "0x1F", "31\n", kTypeDword, {0x1F, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    Outcome set = Run({"set", kCommon, "Value", c.type, c.data});
    ASSERT_EQ(set.exitCode, 0) << c.type << " " << c.data << ": " << set.err;
    Outcome get = Run({"get", "software\\corvane\\common", "value"});
    EXPECT_EQ(get.exitCode, 0) << get.err;
    EXPECT_EQ(get.out, c.shown) << c.type << " " << c.data;
    std::vector<uint8_t> stored;
    uint32_t type = 0;
    ASSERT_EQ(GetValue(Hive::User, kCommon, "Value", View::AsStored, &stored, &type), Status::Ok);
    EXPECT_EQ(type, c.storedType);
    EXPECT_EQ(stored, c.stored) << c.type << " " << c.data;
  }
}

TEST_F(CorvaneRegTest, ListsDeletesAndChoosesTheHive) {
  ASSERT_EQ(Run({"--machine", "set", kCommon, "Install Path 64", "string", "/opt/Corvane/Common"}).exitCode, 0);
  ASSERT_EQ(Run({"set", "Software\\Corvane\\Stowmaster", "DynamicLog", "dword", "1"}).exitCode, 0);
  ASSERT_EQ(Run({"set", kCommon, "", "string", "default"}).exitCode, 0);

  EXPECT_EQ(Run({"get", kCommon, "Install Path 64"}).exitCode, 1) << "the user's hive lacks it";
  Outcome machine = Run({"--machine", "list", "Software", "-r"});
  EXPECT_EQ(machine.exitCode, 0) << machine.err;
  EXPECT_EQ(machine.out,
            "[Software]\n[Software\\Corvane]\n[Software\\Corvane\\Common]\n"
            "  Install Path 64  REG_SZ  /opt/Corvane/Common\n");
  Outcome user = Run({"list", "Software\\Corvane"});
  EXPECT_EQ(user.out, "[Software\\Corvane]\n  Common\\\n  Stowmaster\\\n");
  EXPECT_EQ(Run({"list", kCommon}).out, "[Software\\Corvane\\Common]\n  (default)  REG_SZ  default\n");

  EXPECT_EQ(Run({"delete", "Software\\Corvane\\Stowmaster", "dynamiclog"}).exitCode, 0);
  Outcome again = Run({"delete", "Software\\Corvane\\Stowmaster", "DynamicLog"});
  EXPECT_EQ(again.exitCode, 1);
  EXPECT_NE(again.err.find("not found"), std::string::npos);
  EXPECT_EQ(Run({"delete-key", "Software\\Corvane"}).exitCode, 0);
  EXPECT_EQ(Run({"list", "Software\\Corvane"}).exitCode, 1);
  EXPECT_FALSE(KeyExists(Hive::User, "Software\\Corvane"));
  EXPECT_TRUE(KeyExists(Hive::Machine, "Software\\Corvane"));
}

TEST_F(CorvaneRegTest, BadInputGivesUsageErrors) {
  const std::vector<std::vector<std::string>> bad = {
      {},
      {"--bogus", "get", kCommon, "v"},
      {"frobnicate"},
      {"get", kCommon},
      {"set", kCommon, "v", "string"},
      {"set", kCommon, "v", "qword", "1"},
      {"set", kCommon, "v", "binary", "abc"},
      {"set", kCommon, "v", "binary", "zz"},
      {"set", kCommon, "v", "dword", "4294967296"},
      {"set", kCommon, "v", "dword", "-1"},
      {"set", kCommon, "v", "dword", "12x"},
      {"set", kCommon, "v", "dword", "0x"},
      {"set", "\\Software", "v", "string", "x"},
      {"delete", kCommon},
      {"list", "a", "b"},
  };
  for (const auto& args : bad) {
    Outcome outcome = Run(args);
    std::string shown;
    for (const auto& arg : args) shown += arg + " ";
    EXPECT_EQ(outcome.exitCode, 2) << shown;
    EXPECT_NE(outcome.err.find("corvane-reg: "), std::string::npos) << shown;
    EXPECT_NE(outcome.err.find("--help"), std::string::npos) << shown;
  }
  EXPECT_FALSE(std::filesystem::exists(userFile_)) << "nothing was written";

  Outcome help = Run({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("Usage: corvane-reg"), std::string::npos);
  EXPECT_NE(help.out.find("set KEY NAME TYPE DATA"), std::string::npos);
}

TEST_F(CorvaneRegTest, StandardUserCannotChangeTheMachineHive) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the program as another user";
  ASSERT_EQ(Run({"--machine", "set", kCommon, "Install Path 64", "string", "/opt/x"}).exitCode, 0);
  chmod(folder_.path().c_str(), 0755);
  Outcome read = Run({"--machine", "get", kCommon, "Install Path 64"}, true);
  Outcome write = Run({"--machine", "set", kCommon, "Install Path 64", "string", "/tmp/evil"}, true);
  chmod(folder_.path().c_str(), 0700);
  EXPECT_EQ(read.exitCode, 0) << read.err;
  EXPECT_EQ(read.out, "/opt/x\n");
  EXPECT_EQ(write.exitCode, 3);
  EXPECT_NE(write.err.find("access denied"), std::string::npos) << write.err;
}

}  // namespace
}  // namespace corvane::settings
