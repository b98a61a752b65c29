// Runs the built corvane-reg program against temporary hives.

#include <fcntl.h>
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/settings/SettingsStore.h"
#include "platform/settings/tests/OtherProcesses.h"
#include "tests/support/Hives.h"
#include "tests/support/RequiredInCI.h"

namespace corvane::settings {
namespace {

using testing::HiveTest;
using testing::InChild;

struct Outcome {
    int exitCode = -1;
    std::string out;
    std::string err;
};

class CorvaneRegTest : public HiveTest {
protected:
    Outcome Run(std::vector<std::string> args, bool asNobody = false, const std::string& input = "/dev/null")
    {
        std::string outFile = (folder_.path() / "stdout").string();
        std::string errFile = (folder_.path() / "stderr").string();
        args.insert(args.begin(), CORVANE_REG_PATH);
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        pid_t pid = fork();
        if (pid == 0) {
            int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
            int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
            int in = open(input.c_str(), O_RDONLY);
            if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0)
                _exit(126);
            if (asNobody && (setgid(65534) != 0 || setuid(65534) != 0))
                _exit(126);
            execv(argv[0], argv.data());
            _exit(127);
        }
        Outcome outcome;
        int status = 0;
        if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status))
            outcome.exitCode = WEXITSTATUS(status);
        outcome.out = Slurp(outFile);
        outcome.err = Slurp(errFile);
        return outcome;
    }

    static std::string Slurp(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
};

constexpr const char* kCommon = "Software\\Corvane\\Common";

TEST_F(CorvaneRegTest, SetsAndGetsEachType)
{
    struct Case {
        const char* type;
        const char* data;
        const char* shown;
        uint32_t storedType;
        std::vector<uint8_t> stored;
    };
    const Case cases[] = {
        {"string",
         "/opt/Gr\xC3\xBC\xC3\x9F"
         "e",
         "/opt/Gr\xC3\xBC\xC3\x9F"
         "e\n",
         kTypeString,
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

TEST_F(CorvaneRegTest, ListsDeletesAndChoosesTheHive)
{
    ASSERT_EQ(Run({"--machine", "set", kCommon, "Install Path 64", "string", "/opt/Corvane/Common"}).exitCode, 0);
    ASSERT_EQ(Run({"set", "Software\\Corvane\\Stowmaster", "DynamicLog", "dword", "1"}).exitCode, 0);
    ASSERT_EQ(Run({"set", kCommon, "", "string", "default"}).exitCode, 0);

    EXPECT_EQ(Run({"get", kCommon, "Install Path 64"}).exitCode, 1) << "the user's hive lacks it";
    Outcome machine = Run({"--machine", "list", "Software", "-r"});
    EXPECT_EQ(machine.exitCode, 0) << machine.err;
    EXPECT_EQ(machine.out, "[Software]\n[Software\\Corvane]\n[Software\\Corvane\\Common]\n"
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

TEST_F(CorvaneRegTest, BadInputGivesUsageErrors)
{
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
        for (const auto& arg : args)
            shown += arg + " ";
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

TEST_F(CorvaneRegTest, StandardUserCannotChangeTheMachineHive)
{
    if (geteuid() != 0) // CI runs as root
        SKIP_OR_FAIL_IN_CI("needs root to run the program as another user");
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

TEST_F(CorvaneRegTest, BinaryValuesOfAnySizeComeFromAFileOrStandardInput)
{
    std::vector<uint8_t> bytes(300 * 1024 + 7);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>((i * 2654435761u) >> 13);
    std::string file = (folder_.path() / "blob.bin").string();
    {
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    std::string empty = (folder_.path() / "empty.bin").string();
    std::ofstream(empty, std::ios::binary).close();
    struct Case {
        const char* name;
        std::string data;
        std::string input;
        std::vector<uint8_t> stored;
    };
    const Case cases[] = {
        {"from file", "@" + file, "/dev/null", bytes},
        {"from standard input", "-", file, bytes},
        {"empty file", "@" + empty, "/dev/null", {}},
    };
    for (const Case& c : cases) {
        Outcome set = Run({"set", kCommon, c.name, "binary", c.data}, false, c.input);
        ASSERT_EQ(set.exitCode, 0) << c.name << ": " << set.err;
        std::vector<uint8_t> stored;
        uint32_t type = 0;
        ASSERT_EQ(GetValue(Hive::User, kCommon, c.name, View::AsStored, &stored, &type), Status::Ok) << c.name;
        EXPECT_EQ(type, kTypeBinary);
        EXPECT_TRUE(stored == c.stored) << c.name << ": " << stored.size() << " bytes";
    }
    for (const std::string& bad : {std::string("@"), "@" + (folder_.path() / "missing").string()}) {
        Outcome outcome = Run({"set", kCommon, "bad", "binary", bad});
        EXPECT_EQ(outcome.exitCode, 2) << bad;
        EXPECT_NE(outcome.err.find("corvane-reg: "), std::string::npos) << bad;
    }
    EXPECT_EQ(GetValue(Hive::User, kCommon, "bad", View::AsStored, nullptr), Status::NotFound);
}

TEST_F(CorvaneRegTest, RegistryStyleKeyPathsNameTheSameKeyOrAreRefused)
{
    struct Accepted {
        std::vector<std::string> args;
        Hive hive;
        const char* key;
    };
    const Accepted accepted[] = {
        {{"set", "HKEY_LOCAL_MACHINE\\Software\\Corvane\\Common", "Install Path 64", "string", "/opt/a"},
         Hive::Machine,
         kCommon},
        {{"--machine", "set", "hklm/Software/Corvane/Common", "Install Path 64", "string", "/opt/b"},
         Hive::Machine,
         kCommon},
        {{"set", "Software/Corvane/Stowmaster", "DynamicLog", "string", "yes"},
         Hive::User,
         "Software\\Corvane\\Stowmaster"},
        {{"--user", "set", "Computer\\HKEY_CURRENT_USER\\Software\\Corvane\\Tessway", "Host Name", "string", "x"},
         Hive::User,
         "Software\\Corvane\\Tessway"},
        {{"set", "HKCU\\Software\\Corvane\\Account", "", "string", "x"}, Hive::User, "Software\\Corvane\\Account"},
    };
    for (const Accepted& a : accepted) {
        Outcome outcome = Run(a.args);
        EXPECT_EQ(outcome.exitCode, 0) << a.args[1] << ": " << outcome.err;
        EXPECT_TRUE(KeyExists(a.hive, a.key)) << a.args[1];
    }
    EXPECT_EQ(Run({"get", "HKLM\\Software\\Corvane\\Common", "Install Path 64"}).out, "/opt/b\n");
    EXPECT_EQ(Run({"get", "/Software/Corvane/Stowmaster/"}).exitCode, 2) << "one argument short";
    EXPECT_EQ(Run({"list", "HKEY_CURRENT_USER"}).out, "[]\n  Software\\\n");

    const std::vector<std::vector<std::string>> refused = {
        {"--user", "set", "HKEY_LOCAL_MACHINE\\Software\\Corvane\\Common", "v", "string", "x"},
        {"--machine", "get", "HKCU\\Software\\Corvane\\Common", "v"},
        {"set", "HKEY_CLASSES_ROOT\\Software\\Corvane", "v", "string", "x"},
        {"set", "HKEY_USERS\\S-1-5-18\\Software", "v", "string", "x"},
        {"set", "HKCR\\Software\\Corvane", "v", "string", "x"},
        {"get", "HKU\\S-1-5-18\\Software", "v"},
        {"set", "HKCC\\Software\\Corvane", "v", "string", "x"},
        {"set", "hkcc/Software", "v", "string", "x"},
        {"set", "HKEY_CURRENT_CONFIG\\Software", "v", "string", "x"},
        {"set", "HKPD\\Software", "v", "string", "x"},
        {"list", "HKDD"},
        {"delete-key", "HKCULS\\Software"},
        {"set", "Computer\\HKU\\Software", "v", "string", "x"},
        {"set", "/Software/Corvane/Common", "v", "string", "x"},
        {"set", "HKEY_CURRENT_USER\\\\Software", "v", "string", "x"},
        {"delete-key", "HKLM\\"},
    };
    for (const auto& args : refused) {
        Outcome outcome = Run(args);
        std::string shown;
        for (const auto& arg : args)
            shown += arg + " ";
        EXPECT_EQ(outcome.exitCode, 2) << shown;
        EXPECT_NE(outcome.err.find("corvane-reg: "), std::string::npos) << shown;
    }
    // Nothing went anywhere else: no stray keys named after roots or slashes.
    for (Hive hive : {Hive::User, Hive::Machine}) {
        std::vector<std::string> keys;
        ASSERT_EQ(ListSubkeys(hive, "", &keys), Status::Ok);
        EXPECT_EQ(keys, std::vector<std::string>{"Software"});
        ASSERT_EQ(ListSubkeys(hive, "Software", &keys), Status::Ok);
        EXPECT_EQ(keys, std::vector<std::string>{"Corvane"});
    }
    std::vector<ValueEntry> values;
    ASSERT_EQ(ListValues(Hive::Machine, kCommon, &values), Status::Ok);
    EXPECT_EQ(values.size(), 1u) << "only Install Path 64";
}

TEST_F(CorvaneRegTest, ListShowsANewStoreAsEmptyAndEscapesLineBreaks)
{
    for (const char* hive : {"--user", "--machine"}) {
        Outcome outcome = Run({hive, "list"});
        EXPECT_EQ(outcome.exitCode, 0) << hive << ": " << outcome.err;
        EXPECT_EQ(outcome.out, "[]\n") << hive;
        EXPECT_EQ(Run({hive, "list", "-r"}).out, "[]\n") << hive;
    }
    EXPECT_FALSE(std::filesystem::exists(userFile_)) << "listing creates nothing";
    EXPECT_EQ(Run({"list", "Software"}).exitCode, 1) << "a key that does not exist";

    ASSERT_EQ(Run({"set", "Software\\Odd\tKey", "two\nlines", "string", "a\r\nb"}).exitCode, 0);
    const char list[] = "one\0two\nhalves\0\0";
    ASSERT_EQ(SetValue(Hive::User, "Software\\Odd\tKey", "list", kTypeMultiString, list, sizeof list - 1), Status::Ok);
    Outcome outcome = Run({"list", "-r"});
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "[]\n[Software]\n[Software\\Odd\\tKey]\n"
                           "  list  REG_MULTI_SZ  one two\\nhalves\n"
                           "  two\\nlines  REG_SZ  a\\r\\nb\n");
    EXPECT_EQ(Run({"list", "Software"}).out, "[Software]\n  Odd\\tKey\\\n");
}

// The settings on a full disk: they are still read, a write is refused
// saying why, and deleting values and keys still works, so that settings can
// be removed then. The disk is a small file system of the test's own, filled
// up by a file beside the hives.
TEST_F(CorvaneRegTest, OnAFullDiskSettingsAreReadAndDeleted)
{
    constexpr int kMountRefused = 91;
    CORVANE_REQUIRE(testing::Root(), "needs root to mount a file system of its own");
    std::filesystem::path disk = folder_.path() / "disk";
    std::filesystem::create_directory(disk);
    std::string big = (folder_.path() / "big.bin").string();
    std::ofstream(big, std::ios::binary) << std::string(300 * 1024, 'b');
    std::fflush(nullptr);
    int result = InChild([&] {
        // A mount of this process's own, gone with it.
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("corvane-test", disk.c_str(), "tmpfs", 0, "size=4m,mode=0755") != 0) {
            const int error = errno;
            std::fprintf(stderr, "cannot mount a file system: %s\n", std::strerror(error));
            return error == EPERM || error == EACCES ? kMountRefused : 90;
        }
        setenv("CORVANE_SETTINGS_USER", (disk / "user.db").c_str(), 1);
        setenv("CORVANE_SETTINGS_MACHINE", (disk / "machine.db").c_str(), 1);
        for (const char* hive : {"--user", "--machine"}) {
            for (const std::vector<std::string>& args :
                 {std::vector<std::string>{hive, "set", kCommon, "Keep", "string", "kept"},
                  {hive, "set", kCommon, "Big", "binary", "@" + big},
                  {hive, "set", "Software\\Corvane\\Common\\Sub", "x", "string", "y"}}) {
                Outcome set = Run(args);
                EXPECT_EQ(set.exitCode, 0) << args[1] << ": " << set.err;
            }
        }
        for (const char* hive : {"--user", "--machine"}) {
            int fill = open((disk / "fill").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
            std::vector<char> block(512, 'f');
            while (fill >= 0 && write(fill, block.data(), block.size()) > 0) {
            }
            EXPECT_EQ(errno, ENOSPC);
            close(fill);
            struct Step {
                std::vector<std::string> args;
                int exitCode;
                const char* out; // null: not looked at
                const char* err; // a part of the message; null: not looked at
            };
            const Step steps[] = {
                {{hive, "get", kCommon, "Keep"}, 0, "kept\n", nullptr},
                {{hive, "set", kCommon, "New", "string", "x"}, 3, nullptr, "the disk is full"},
                {{hive, "delete", kCommon, "Big"}, 0, "", nullptr},
                {{hive, "delete-key", "Software\\Corvane\\Common\\Sub"}, 0, "", nullptr},
                {{hive, "get", kCommon, "Big"}, 1, nullptr, "not found"},
                {{hive, "list", kCommon}, 0, "[Software\\Corvane\\Common]\n  Keep  REG_SZ  kept\n", nullptr},
            };
            for (const Step& step : steps) {
                Outcome outcome = Run(step.args);
                std::string shown = std::string(hive) + " " + step.args[1];
                EXPECT_EQ(outcome.exitCode, step.exitCode) << shown << ": " << outcome.err;
                if (step.out != nullptr) {
                    EXPECT_EQ(outcome.out, step.out) << shown;
                }
                if (step.err != nullptr) {
                    EXPECT_NE(outcome.err.find(step.err), std::string::npos) << shown << ": " << outcome.err;
                }
            }
        }
        std::fflush(nullptr);
        return ::testing::Test::HasFailure() ? 1 : 0;
    });
    // Mounting is the test host's privilege, not a part of the settings: a
    // container without it skips, but CI's machine has it.
    if (result == kMountRefused)
        SKIP_OR_FAIL_IN_CI("this machine refuses a file system of the test's own even to root");
    EXPECT_EQ(result, 0) << "the steps on the full disk failed (their messages are above)";
}

// What corvane-reg says names what was asked, also for the root key and the
// default value, which have empty names.
TEST_F(CorvaneRegTest, MessagesNameWhatWasAsked)
{
    ASSERT_EQ(Run({"--machine", "set", kCommon, "Install Path 64", "string", "/opt/x"}).exitCode, 0);
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        const char* message;
    };
    const Case cases[] = {
        {{"get", "", ""}, 1, "corvane-reg: the default value of the root key: not found\n"},
        {{"get", "HKLM\\", ""}, 1, "corvane-reg: the default value of HKLM\\: not found\n"},
        {{"get", "", "v"}, 1, "corvane-reg: the root key \"v\": not found\n"},
        {{"get", "HKLM/Software/Corvane/Common", "v"},
         1,
         "corvane-reg: HKLM/Software/Corvane/Common \"v\": not found\n"},
        {{"delete", "HKCU\\", ""}, 1, "corvane-reg: the default value of HKCU\\: not found\n"},
        {{"delete-key", "Software\\Nope"}, 1, "corvane-reg: Software\\Nope: not found\n"},
    };
    for (const Case& c : cases) {
        Outcome outcome = Run(c.args);
        EXPECT_EQ(outcome.exitCode, c.exitCode) << c.args[0] << " " << c.args[1];
        EXPECT_EQ(outcome.err, c.message) << c.args[0] << " " << c.args[1];
    }
    Outcome root = Run({"--machine", "delete-key", "HKLM\\"});
    EXPECT_EQ(root.exitCode, 2);
    EXPECT_EQ(root.err.rfind("corvane-reg: HKLM\\: ", 0), 0u) << root.err;
}

// Text given as a string value must be UTF-8: anything else is refused, not
// stored with replacement characters in place of what was given.
TEST_F(CorvaneRegTest, StringValuesMustBeUtf8)
{
    const char* const bad[] = {"\xC3\x28", "caf\xE9", "\xFF", "\xC0\xAF", "\xED\xA0\x80", "ok\xF0\x9F\x98"};
    for (const char* text : bad) {
        Outcome outcome = Run({"set", kCommon, "v", "string", text});
        EXPECT_EQ(outcome.exitCode, 2) << text;
        EXPECT_NE(outcome.err.find("not UTF-8"), std::string::npos) << outcome.err;
    }
    EXPECT_FALSE(std::filesystem::exists(userFile_)) << "nothing was written";
    Outcome good = Run({"set", kCommon, "v", "string", "caf\xC3\xA9 \xF0\x9F\x98\x80"});
    EXPECT_EQ(good.exitCode, 0) << good.err;
    EXPECT_EQ(Run({"get", kCommon, "v"}).out, "caf\xC3\xA9 \xF0\x9F\x98\x80\n");
}

} // namespace
} // namespace corvane::settings
