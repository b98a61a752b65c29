// The store shared by several processes: what one writes the next read of
// another sees, concurrent writers lose nothing, and a killed writer leaves
// its value and an intact file behind.

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "SettingsStore.h"
#include "TestHives.h"

namespace corvane::settings {
namespace {

using testing::GetText;
using testing::HiveTest;
using testing::InChild;
using testing::SetText;

constexpr const char* kKey = "Software\\Corvane\\Stowmaster";

std::string IntegrityOf(const std::string& path) {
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

TEST_F(SettingsProcessesTest, NextReadSeesAnotherProcessesWrite) {
  ASSERT_EQ(SetText(Hive::User, kKey, "DynamicLog", "0"), Status::Ok);
  EXPECT_EQ(GetText(Hive::User, kKey, "DynamicLog"), "0");  // this process's connection stays open and warm
  for (const char* value : {"1", "2"}) {
    ASSERT_EQ(InChild([value] { return SetText(Hive::User, kKey, "DynamicLog", value) == Status::Ok ? 0 : 1; }), 0);
    EXPECT_EQ(GetText(Hive::User, kKey, "DynamicLog"), value);
  }
  ASSERT_EQ(InChild([] { return DeleteValue(Hive::User, kKey, "DynamicLog") == Status::Ok ? 0 : 1; }), 0);
  EXPECT_EQ(GetText(Hive::User, kKey, "DynamicLog"), "<not found>");
}

TEST_F(SettingsProcessesTest, ConcurrentWritersLoseNothing) {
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
      if (read(gate[0], &go, 1) != 0) _exit(20);  // start together when the gate closes
      for (int i = 0; i < kWrites; ++i) {
        std::string name = "p" + std::to_string(p) + "-" + std::to_string(i);
        if (SetText(Hive::User, kKey, name, name) != Status::Ok) _exit(1);
        if (SetText(Hive::User, kKey, "shared", name) != Status::Ok) _exit(2);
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

TEST_F(SettingsProcessesTest, WriterKilledRightAfterAWriteLeavesItReadable) {
  int done[2];
  ASSERT_EQ(pipe(done), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(done[0]);
    for (int i = 0; i < 50; ++i) SetText(Hive::User, kKey, "filler" + std::to_string(i), std::string(500, 'f'));
    if (SetText(Hive::User, kKey, "Last", "written") != Status::Ok) _exit(1);
    char ok = 1;
    if (write(done[1], &ok, 1) != 1) _exit(2);
    // Keeps writing until killed, so the kill may land inside a transaction.
    for (int i = 0;; ++i) SetText(Hive::User, kKey, "busy", std::to_string(i));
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

}  // namespace
}  // namespace corvane::settings
