// The store shared by several processes: what one writes the next read of
// another sees, concurrent writers lose nothing, and a killed writer leaves
// its value and an intact file behind.

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/settings/SettingsStore.h"
#include "platform/settings/tests/OtherProcesses.h"
#include "tests/support/Hives.h"

namespace corvane::settings {
namespace {

using testing::GetText;
using testing::HiveTest;
using testing::InChild;
using testing::SetText;

constexpr const char* kKey = "Software\\Corvane\\Stowmaster";
constexpr const char* kCommon = "Software\\Corvane\\Common";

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

// Shared with forked children: what each reader saw.
struct ReaderTally {
    std::atomic<uint64_t> reads{0};
    std::atomic<uint64_t> wrong{0};    // not a value that was written, or older than one read before
    std::atomic<uint64_t> failures{0}; // no value at all
    std::atomic<int64_t> last{-1};     // sequence number of the final read
    std::atomic<int> ready{0};
    std::atomic<int> descriptorsGained{0}; // between the first reads and the end
    char problem[240] = {};                // the first one, for the message
};

template <typename T> T* SharedWithChildren(size_t count)
{
    void* memory = mmap(nullptr, sizeof(T) * count, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
        return nullptr;
    T* objects = static_cast<T*>(memory);
    for (size_t i = 0; i < count; ++i)
        new (&objects[i]) T();
    return objects;
}

// Whether a child has ended (without reaping it).
bool ReaderGone(pid_t pid)
{
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

void Note(ReaderTally& tally, const std::string& text)
{
    if (tally.problem[0] == '\0')
        std::snprintf(tally.problem, sizeof tally.problem, "%s", text.c_str());
}

size_t ValueSize(uint32_t sequence) { return 16384 + (sequence * 7919u) % 24577u; }

// Root rewrites a large value of the machine's settings again and again
// while standard users read it, and another SQLite client keeps switching
// the hive's journal (to the mode of the case) and reads it too. Every read
// answers a value that was written, never one older than the reader saw
// before, and no read fails; once the writer is done the next read of every
// reader sees its last value.
class RootWritesWhileUsersRead : public SettingsProcessesTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(RootWritesWhileUsersRead, EveryReadIsAValueThatWasWritten)
{
    CORVANE_REQUIRE(testing::Root(), "needs root to read as a standard user");
    CORVANE_REQUIRE(testing::HaveSqliteProgram(), "needs the sqlite3 program");
    const std::string journal = GetParam();
    constexpr int kReaders = 6;
    constexpr int kThreadsPerReader = 2;
    constexpr uint32_t kWrites = 300;
    const auto kWriteTime = std::chrono::seconds(12); // bounds the test on a slow machine

    chmod(folder_.path().c_str(), 0755);
    std::vector<uint8_t> first = testing::SelfCheckingValue(0, ValueSize(0));
    ASSERT_EQ(SetValue(Hive::Machine, kCommon, "Blob", kTypeBinary, first.data(), first.size()), Status::Ok);
    CloseAll();
    ASSERT_EQ(testing::RunSqlite(machineFile_, "PRAGMA journal_mode=" + journal + ";"), 0);

    ReaderTally* tallies = SharedWithChildren<ReaderTally>(kReaders);
    std::atomic<int>* stop = SharedWithChildren<std::atomic<int>>(1);
    ASSERT_NE(tallies, nullptr);
    ASSERT_NE(stop, nullptr);
    std::vector<pid_t> readers;
    for (int r = 0; r < kReaders; ++r) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ReaderTally& tally = tallies[r];
            if (!testing::BecomeStandardUser())
                _exit(100);
            auto readOnce = [&](int64_t* last) {
                std::vector<uint8_t> value;
                Status status = GetValue(Hive::Machine, kCommon, "Blob", View::AsStored, &value);
                tally.reads.fetch_add(1);
                if (status != Status::Ok) {
                    tally.failures.fetch_add(1);
                    Note(tally, std::string(StatusText(status)) + ": " + LastErrorText());
                    return;
                }
                int64_t sequence = testing::SequenceOf(value);
                if (sequence < 0 || sequence < *last) {
                    tally.wrong.fetch_add(1);
                    Note(tally, sequence < 0 ? "a value of " + std::to_string(value.size()) + " bytes never written"
                                             : "value " + std::to_string(sequence) + " after " + std::to_string(*last));
                    return;
                }
                *last = sequence;
            };
            int64_t first = -1;
            readOnce(&first);
            int descriptors = testing::OpenDescriptors();
            std::vector<std::thread> threads;
            for (int t = 0; t < kThreadsPerReader; ++t)
                threads.emplace_back([&] {
                    int64_t last = -1;
                    readOnce(&last);
                    tally.ready.fetch_add(1);
                    while (stop->load() == 0)
                        readOnce(&last);
                });
            for (auto& thread : threads)
                thread.join();
            int64_t last = -1;
            readOnce(&last);
            tally.last.store(last);
            tally.descriptorsGained.store(testing::OpenDescriptors() - descriptors);
            _exit(0);
        }
        readers.push_back(pid);
    }
    auto allReady = [&] {
        for (int r = 0; r < kReaders; ++r)
            if (tallies[r].ready.load() < kThreadsPerReader)
                return false;
        return true;
    };
    for (int i = 0; i < 3000 && !allReady(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(allReady());

    // The other client switches the journal, rewrites a value of its own
    // beside ours (moving the table's pages about) and reads.
    testing::SqliteClient client(machineFile_);
    client.Send(".timeout 2000");
    client.Send("PRAGMA synchronous=OFF;");
    std::atomic<bool> writing{true};
    std::thread touching([&] {
        for (int round = 0; writing.load(); ++round) {
            client.Send("PRAGMA journal_mode=" + journal +
                        "; INSERT OR REPLACE INTO vals(key, fold, name, type, form, data) "
                        "SELECT id, 'filler', 'Filler', 3, 1, randomblob(" +
                        std::to_string(8000 + round % 7 * 4000) +
                        ") FROM keys WHERE fold = 'software\\corvane\\common'; SELECT length(data) FROM vals;");
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    uint32_t written = 0;
    int writeFailures = 0;
    auto start = std::chrono::steady_clock::now();
    for (uint32_t sequence = 1; sequence <= kWrites && std::chrono::steady_clock::now() - start < kWriteTime;
         ++sequence) {
        std::vector<uint8_t> value = testing::SelfCheckingValue(sequence, ValueSize(sequence));
        if (SetValue(Hive::Machine, kCommon, "Blob", kTypeBinary, value.data(), value.size()) == Status::Ok)
            written = sequence;
        else if (++writeFailures == 1)
            ADD_FAILURE() << "write " << sequence << ": " << LastErrorText();
        if (sequence % 2 == 0)
            CloseAll(); // as corvane-reg does after each write
    }
    CloseAll();
    writing = false;
    touching.join();
    client.Finish();
    stop->store(1);

    uint64_t reads = 0, wrong = 0, failures = 0;
    for (int r = 0; r < kReaders; ++r) {
        int status = 0;
        ASSERT_EQ(waitpid(readers[r], &status, 0), readers[r]);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "reader " << r << " status " << status;
        const ReaderTally& tally = tallies[r];
        reads += tally.reads;
        wrong += tally.wrong;
        failures += tally.failures;
        EXPECT_EQ(tally.last.load(), static_cast<int64_t>(written)) << "reader " << r << " missed the last write";
        EXPECT_EQ(tally.problem, std::string()) << "reader " << r;
        EXPECT_LE(tally.descriptorsGained.load(), 2) << "reader " << r << " keeps what it opened";
    }
    std::printf("[ counts   ] journal %s: %u writes, %llu reads, %llu wrong values, %llu failed reads\n",
                journal.c_str(), written, static_cast<unsigned long long>(reads),
                static_cast<unsigned long long>(wrong), static_cast<unsigned long long>(failures));
    RecordProperty("reads", std::to_string(reads));
    RecordProperty("wrong", std::to_string(wrong));
    RecordProperty("failures", std::to_string(failures));
    EXPECT_EQ(wrong, 0u);
    EXPECT_EQ(failures, 0u);
    EXPECT_GT(written, 20u);
    EXPECT_EQ(IntegrityOf(machineFile_), "ok");
    munmap(tallies, sizeof(ReaderTally) * kReaders);
    munmap(stop, sizeof(std::atomic<int>));
}

INSTANTIATE_TEST_SUITE_P(Journals, RootWritesWhileUsersRead, ::testing::Values("delete", "wal"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

// Another program writes the machine's settings with a journal that it keeps
// beside the hive between its writes. A standard user's process reads
// thousands of times meanwhile, with few descriptors to spare: every read
// answers a value that was written, and the process keeps what it opened.
TEST_F(SettingsProcessesTest, AStandardUserKeepsItsDescriptorsBesideAJournal)
{
    CORVANE_REQUIRE(testing::Root(), "needs root to read as a standard user");
    CORVANE_REQUIRE(testing::HaveSqliteProgram(), "needs the sqlite3 program");
    constexpr int kReads = 3000;
    chmod(folder_.path().c_str(), 0755);
    ASSERT_EQ(SetText(Hive::Machine, kCommon, "Install Path 64", "v0"), Status::Ok);
    CloseAll();
    testing::SqliteClient client(machineFile_);
    client.Send(".timeout 2000");
    client.Send("PRAGMA journal_mode=PERSIST; UPDATE vals SET data = CAST('v1' || char(0) AS BLOB);");

    std::atomic<int>* progress = SharedWithChildren<std::atomic<int>>(1);
    ASSERT_NE(progress, nullptr);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (!testing::BecomeStandardUser())
            _exit(100);
        struct rlimit limit = {128, 128};
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0)
            _exit(101);
        int descriptors = -1;
        long last = -1;
        for (int i = 0; i < kReads; ++i) {
            std::string text = GetText(Hive::Machine, kCommon, "Install Path 64");
            long version = text.size() > 1 && text[0] == 'v' ? std::strtol(text.c_str() + 1, nullptr, 10) : -1;
            if (version < last) {
                std::fprintf(stderr, "read %d: %s after v%ld: %s\n", i, text.c_str(), last, LastErrorText().c_str());
                _exit(1);
            }
            last = version;
            if (i == 0)
                descriptors = testing::OpenDescriptors();
            progress->store(i);
        }
        int gained = testing::OpenDescriptors() - descriptors;
        std::printf("[ counts   ] descriptors: %d after the first read, %d after %d reads\n", descriptors,
                    descriptors + gained, kReads);
        std::fflush(stdout);
        if (gained > 2) {
            std::fprintf(stderr, "%d descriptors more after %d reads\n", gained, kReads);
            _exit(2);
        }
        _exit(0);
    }
    // Writes while the reader reads, each leaving the journal in place.
    for (int version = 2, seen = 0; version < 40; ++version) {
        while (progress->load() < seen + kReads / 50 && progress->load() < kReads - 1 && !ReaderGone(pid))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        seen = progress->load();
        client.Send("UPDATE vals SET data = CAST('v" + std::to_string(version) + "' || char(0) AS BLOB);");
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    client.Finish();
    EXPECT_TRUE(std::filesystem::exists(machineFile_ + "-journal")) << "the journal stayed beside the hive";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "reader status " << status;
    munmap(progress, sizeof(std::atomic<int>));
}

// The administrator's writer is killed while it rewrites a large machine
// value. No committed value is lost: the administrator's next read answers
// the last one (rolling an interrupted write back), and a standard user's
// read answers that value too, or until then fails saying what repairs it,
// but never answers anything else.
TEST_F(SettingsProcessesTest, MachineWriterKilledMidWriteLosesNothing)
{
    CORVANE_REQUIRE(testing::Root(), "needs root to read as a standard user");
    chmod(folder_.path().c_str(), 0755);
    std::atomic<int64_t>* acknowledged = SharedWithChildren<std::atomic<int64_t>>(1);
    ASSERT_NE(acknowledged, nullptr);
    auto readAsStandardUser = [&](bool mayFail) {
        return InChild([&] {
            if (!testing::BecomeStandardUser())
                return 100;
            std::vector<uint8_t> value;
            Status status = GetValue(Hive::Machine, kCommon, "Blob", View::AsStored, &value);
            if (status != Status::Ok)
                return mayFail && LastErrorText().find("was interrupted") != std::string::npos ? 0 : 1;
            int64_t sequence = testing::SequenceOf(value);
            return sequence >= acknowledged->load() && sequence <= acknowledged->load() + 1 ? 0 : 2;
        });
    };
    for (int round = 0; round < 4; ++round) {
        acknowledged->store(-1);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            for (uint32_t sequence = 0;; ++sequence) {
                std::vector<uint8_t> value = testing::SelfCheckingValue(sequence, ValueSize(sequence) * 4);
                if (SetValue(Hive::Machine, kCommon, "Blob", kTypeBinary, value.data(), value.size()) != Status::Ok)
                    _exit(1);
                acknowledged->store(sequence);
            }
        }
        while (acknowledged->load() < 2 + round && !ReaderGone(pid))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::this_thread::sleep_for(std::chrono::microseconds(1500 * round));
        kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer failed: status " << status;

        EXPECT_EQ(readAsStandardUser(true), 0) << "round " << round;
        CloseAll();
        std::vector<uint8_t> value;
        ASSERT_EQ(GetValue(Hive::Machine, kCommon, "Blob", View::AsStored, &value), Status::Ok) << LastErrorText();
        int64_t sequence = testing::SequenceOf(value);
        EXPECT_GE(sequence, acknowledged->load()) << "round " << round;
        EXPECT_LE(sequence, acknowledged->load() + 1) << "round " << round;
        EXPECT_EQ(readAsStandardUser(false), 0) << "round " << round;
        CloseAll();
        EXPECT_EQ(IntegrityOf(machineFile_), "ok");
    }

    // Another client killed with its change half in the file: pages spilled
    // from a small cache, their old contents in the journal beside it.
    CORVANE_REQUIRE(testing::HaveSqliteProgram(), "needs the sqlite3 program");
    std::string spilled = (folder_.path() / "spilled").string();
    testing::SqliteClient client(machineFile_);
    client.Send("PRAGMA cache_size=1; BEGIN; UPDATE vals SET data = randomblob(200000);");
    client.Send(".system touch " + spilled);
    for (int i = 0; i < 10000 && !std::filesystem::exists(spilled); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(std::filesystem::exists(spilled));
    client.Kill();
    ASSERT_TRUE(std::filesystem::exists(machineFile_ + "-journal"));
    EXPECT_EQ(InChild([&] {
                  if (!testing::BecomeStandardUser())
                      return 100;
                  std::vector<uint8_t> value;
                  Status status = GetValue(Hive::Machine, kCommon, "Blob", View::AsStored, &value);
                  std::string error = LastErrorText();
                  if (status != Status::Failed || error.find("was interrupted") == std::string::npos) {
                      std::fprintf(stderr, "%s: %s\n", StatusText(status), error.c_str());
                      return 1;
                  }
                  return 0;
              }),
              0);
    int64_t before = acknowledged->load();
    std::vector<uint8_t> value;
    ASSERT_EQ(GetValue(Hive::Machine, kCommon, "Blob", View::AsStored, &value), Status::Ok) << LastErrorText();
    int64_t sequence = testing::SequenceOf(value);
    EXPECT_TRUE(sequence == before || sequence == before + 1) << sequence << " after " << before;
    acknowledged->store(sequence);
    EXPECT_EQ(readAsStandardUser(false), 0);
    CloseAll();
    EXPECT_EQ(IntegrityOf(machineFile_), "ok");
    munmap(acknowledged, sizeof(std::atomic<int64_t>));
}

// Another SQLite client may switch a hive's journal; the next write of the
// store puts it back, so that the machine's standard users read it under
// shared locks again and the user's hive keeps its write-ahead log. The file
// header's write version says which: 1 for a rollback journal, 2 for the log.
TEST_F(SettingsProcessesTest, AWriteSwitchesAHiveBackToItsJournal)
{
    CORVANE_REQUIRE(testing::HaveSqliteProgram(), "needs the sqlite3 program");
    // Read in a child: closing a descriptor of the file here would drop the
    // locks SQLite holds on it in this process.
    const auto writeVersion = [](const std::string& file) {
        return InChild([&] {
            std::ifstream in(file, std::ios::binary);
            char header[20] = {};
            in.read(header, sizeof header);
            return in ? static_cast<int>(header[18]) : 99;
        });
    };
    const struct {
        Hive hive;
        const char* other; // what the other client switches to
        int own;           // the write version the store's write leaves
    } cases[] = {{Hive::Machine, "wal", 1}, {Hive::User, "delete", 2}};
    for (const auto& c : cases) {
        const std::string& file = c.hive == Hive::User ? userFile_ : machineFile_;
        SCOPED_TRACE(file);
        ASSERT_EQ(SetText(c.hive, kCommon, "Install Path 64", "/opt/first"), Status::Ok);
        EXPECT_EQ(writeVersion(file), c.own);
        CloseAll(); // a connection in log mode would keep the other client from leaving it
        ASSERT_EQ(testing::RunSqlite(file, std::string("PRAGMA journal_mode=") + c.other + ";"), 0);
        EXPECT_EQ(writeVersion(file), 3 - c.own);
        EXPECT_EQ(GetText(c.hive, kCommon, "Install Path 64"), "/opt/first");
        ASSERT_EQ(SetText(c.hive, kCommon, "Install Path 64", "/opt/second"), Status::Ok);
        EXPECT_EQ(writeVersion(file), c.own);
        CloseAll();
        EXPECT_EQ(writeVersion(file), c.own);
        EXPECT_EQ(IntegrityOf(file), "ok");
        EXPECT_EQ(GetText(c.hive, kCommon, "Install Path 64"), "/opt/second");
    }
}

// A hive restored from a backup with the sqlite3 program's own commands, as
// the README tells, while this process has it open: the next read answers
// the restored settings and the next write adds to them; nothing is mixed.
TEST_F(SettingsProcessesTest, RestoredWithTheSqliteProgramWhileOpen)
{
    CORVANE_REQUIRE(testing::HaveSqliteProgram(), "needs the sqlite3 program");
    for (Hive hive : {Hive::User, Hive::Machine}) {
        const std::string& file = hive == Hive::User ? userFile_ : machineFile_;
        std::string backup = file + ".backup";
        ASSERT_EQ(SetText(hive, kCommon, "Install Path 64", "/opt/old"), Status::Ok);
        ASSERT_EQ(testing::RunSqlite(file, ".backup '" + backup + "'"), 0);
        ASSERT_EQ(SetText(hive, kCommon, "Install Path 64", "/opt/new"), Status::Ok);
        ASSERT_EQ(SetText(hive, kCommon, "Later", "x"), Status::Ok);
        EXPECT_EQ(GetText(hive, kCommon, "Install Path 64"), "/opt/new"); // remembered

        ASSERT_EQ(testing::RunSqlite(file, ".restore '" + backup + "'"), 0);
        EXPECT_EQ(GetText(hive, kCommon, "Install Path 64"), "/opt/old");
        EXPECT_EQ(GetText(hive, kCommon, "Later"), "<not found>");
        ASSERT_EQ(SetText(hive, kCommon, "After", "y"), Status::Ok);
        CloseAll();
        EXPECT_EQ(IntegrityOf(file), "ok");
        EXPECT_EQ(GetText(hive, kCommon, "Install Path 64"), "/opt/old");
        EXPECT_EQ(GetText(hive, kCommon, "After"), "y");
    }
}

} // namespace
} // namespace corvane::settings
