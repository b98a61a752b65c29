// The store shared by several processes: what one writes the next read of
// another sees, concurrent writers lose nothing, and a killed writer leaves
// its value and an intact file behind.

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/settings/SettingsStore.h"
#include "tests/support/Hives.h"

namespace corvane::settings {
namespace {

using testing::GetText;
using testing::HiveTest;
using testing::InChild;
using testing::SetText;

constexpr const char* kKey = "Software\\Corvane\\Stowmaster";

std::string IntegrityOf(const std::string& path)
{
    sqlite3* db = nullptr;
    std::string result;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_exec(
            db, "PRAGMA integrity_check",
            [](void* out, int, char** values, char**) {
                *static_cast<std::string*>(out) += values[0] != nullptr ? values[0] : "";
                return 0;
            },
            &result, nullptr);
    }
    sqlite3_close(db);
    return result;
}

class SettingsProcessesTest : public HiveTest {};

TEST_F(SettingsProcessesTest, NextReadSeesAnotherProcessesWrite)
{
    ASSERT_EQ(SetText(Hive::User, kKey, "DynamicLog", "0"), Status::Ok);
    EXPECT_EQ(GetText(Hive::User, kKey, "DynamicLog"), "0"); // this process's connection stays open and warm
    for (const char* value : {"1", "2"}) {
        ASSERT_EQ(InChild([value] { return SetText(Hive::User, kKey, "DynamicLog", value) == Status::Ok ? 0 : 1; }), 0);
        EXPECT_EQ(GetText(Hive::User, kKey, "DynamicLog"), value);
    }
    ASSERT_EQ(InChild([] { return DeleteValue(Hive::User, kKey, "DynamicLog") == Status::Ok ? 0 : 1; }), 0);
    EXPECT_EQ(GetText(Hive::User, kKey, "DynamicLog"), "<not found>");
    // A value this process found missing, then another process wrote.
    for (int round = 0; round < 2; ++round)
        EXPECT_EQ(GetText(Hive::User, kKey, "Later"), "<not found>");
    ASSERT_EQ(InChild([] { return SetText(Hive::User, kKey, "Later", "here") == Status::Ok ? 0 : 1; }), 0);
    EXPECT_EQ(GetText(Hive::User, kKey, "Later"), "here");
}

TEST_F(SettingsProcessesTest, ConcurrentWritersLoseNothing)
{
    constexpr int kProcesses = 4;
    constexpr int kWrites = 300;
    // Each writer also rewrites one shared value, so their transactions collide.
    int gate[2];
    ASSERT_EQ(pipe(gate), 0);
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(gate[1]);
            char go;
            if (read(gate[0], &go, 1) != 0)
                _exit(20); // start together when the gate closes
            for (int i = 0; i < kWrites; ++i) {
                std::string name = "p" + std::to_string(p) + "-" + std::to_string(i);
                if (SetText(Hive::User, kKey, name, name) != Status::Ok)
                    _exit(1);
                if (SetText(Hive::User, kKey, "shared", name) != Status::Ok)
                    _exit(2);
            }
            _exit(0);
        }
        children.push_back(pid);
    }
    close(gate[0]);
    close(gate[1]);
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
    }

    std::vector<ValueEntry> values;
    ASSERT_EQ(ListValues(Hive::User, kKey, &values), Status::Ok);
    EXPECT_EQ(values.size(), size_t{kProcesses * kWrites + 1});
    for (int p = 0; p < kProcesses; ++p)
        for (int i = 0; i < kWrites; ++i) {
            std::string name = "p" + std::to_string(p) + "-" + std::to_string(i);
            ASSERT_EQ(GetText(Hive::User, kKey, name), name);
        }
    std::string last = GetText(Hive::User, kKey, "shared");
    EXPECT_EQ(last.substr(last.find('-')), "-" + std::to_string(kWrites - 1));
    EXPECT_EQ(IntegrityOf(userFile_), "ok");
}

TEST_F(SettingsProcessesTest, WriterKilledRightAfterAWriteLeavesItReadable)
{
    int done[2];
    ASSERT_EQ(pipe(done), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(done[0]);
        for (int i = 0; i < 50; ++i)
            SetText(Hive::User, kKey, "filler" + std::to_string(i), std::string(500, 'f'));
        if (SetText(Hive::User, kKey, "Last", "written") != Status::Ok)
            _exit(1);
        char ok = 1;
        if (write(done[1], &ok, 1) != 1)
            _exit(2);
        // Keeps writing until killed, so the kill may land inside a transaction.
        for (int i = 0;; ++i)
            SetText(Hive::User, kKey, "busy", std::to_string(i));
    }
    close(done[1]);
    char ok = 0;
    ASSERT_EQ(read(done[0], &ok, 1), 1);
    close(done[0]);
    usleep(2000);
    kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status));

    CloseAll();
    EXPECT_EQ(GetText(Hive::User, kKey, "Last"), "written");
    EXPECT_EQ(GetText(Hive::User, kKey, "filler49"), std::string(500, 'f'));
    EXPECT_EQ(SetText(Hive::User, kKey, "after", "x"), Status::Ok);
    CloseAll();
    EXPECT_EQ(IntegrityOf(userFile_), "ok");
}

// Another program holds the user's settings in exclusive locking mode for
// longer than the busy time-out: every call, of any thread, gives up within
// that time-out and says why, and the settings read again once it lets go.
TEST_F(SettingsProcessesTest, LockedHiveAnswersWithinTheBusyTimeout)
{
    ASSERT_EQ(SetText(Hive::User, kKey, "DynamicLog", "yes"), Status::Ok);
    CloseAll(); // the host's first read opens the file
    int locked[2];
    ASSERT_EQ(pipe(locked), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(locked[0]);
        sqlite3* db = nullptr;
        if (sqlite3_open(userFile_.c_str(), &db) != SQLITE_OK)
            _exit(1);
        if (sqlite3_exec(db, "PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr) !=
            SQLITE_OK)
            _exit(2);
        char ok = 1;
        if (write(locked[1], &ok, 1) != 1)
            _exit(3);
        sleep(60); // killed long before
        _exit(0);
    }
    close(locked[1]);
    char ok = 0;
    ASSERT_EQ(read(locked[0], &ok, 1), 1);
    close(locked[0]);

    constexpr int kTimeoutMs = 300;
    SetBusyTimeout(kTimeoutMs);
    struct Outcome {
        Status status = Status::Ok;
        std::string error;
        double seconds = 0;
    };
    auto timed = [](auto call) {
        auto start = std::chrono::steady_clock::now();
        Outcome outcome;
        outcome.status = call();
        outcome.error = LastErrorText();
        outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        return outcome;
    };
    auto read = [] {
        char buffer[16];
        return QueryValue(Hive::User, std::string_view(kKey), std::string_view("DynamicLog"), View::Narrow, buffer,
                          sizeof buffer)
            .status;
    };
    std::vector<Outcome> outcomes(4);
    {
        std::vector<std::thread> threads;
        for (size_t i = 0; i < 3; ++i)
            threads.emplace_back([&, i] { outcomes[i] = timed(read); });
        for (auto& thread : threads)
            thread.join();
    }
    outcomes[3] = timed([] { return SetText(Hive::User, kKey, "DynamicLog", "no"); });
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    SetBusyTimeout(kDefaultBusyTimeoutMs);

    for (const Outcome& outcome : outcomes) {
        EXPECT_EQ(outcome.status, Status::Failed);
        // Generous for a loaded machine; before, a read waited out the whole lock.
        EXPECT_LT(outcome.seconds, 3.0);
        EXPECT_NE(outcome.error.find(userFile_), std::string::npos) << outcome.error;
    }
    // The thread that got the file first says what holds it.
    EXPECT_TRUE(std::any_of(outcomes.begin(), outcomes.end(), [](const Outcome& outcome) {
        return outcome.error.find("locked by another program") != std::string::npos;
    }));
    EXPECT_EQ(GetText(Hive::User, kKey, "DynamicLog"), "yes");
}

} // namespace
} // namespace corvane::settings
