#pragma once
// What the settings tests run beside the store: a standard user (root's
// children drop to "nobody"), the sqlite3 program as another client of a hive
// file, and values that prove themselves whole.

#include "tests/support/RequiredInCI.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace corvane::settings::testing {

inline constexpr uid_t kNobody = 65534;

inline bool Root() { return geteuid() == 0; }

// CI runs as root and has the sqlite3 program: there a missing part fails the
// test instead of skipping it.
#define CORVANE_REQUIRE(condition, why)                                                                                \
    do {                                                                                                               \
        if (!(condition))                                                                                              \
            SKIP_OR_FAIL_IN_CI(why);                                                                                   \
    } while (0)

// In a child: become the standard user; false when that failed.
inline bool BecomeStandardUser() { return setgid(kNobody) == 0 && setuid(kNobody) == 0; }

inline const char* SqliteProgram() { return CORVANE_SQLITE3_PROGRAM; }
inline bool HaveSqliteProgram() { return SqliteProgram()[0] != '\0' && access(SqliteProgram(), X_OK) == 0; }

// The sqlite3 program on a database file, fed statements through its standard
// input; what it prints goes nowhere. Ends when destroyed.
class SqliteClient {
public:
    explicit SqliteClient(const std::string& file)
    {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            int null = open("/dev/null", O_WRONLY);
            if (null < 0 || dup2(fds[0], 0) < 0 || dup2(null, 1) < 0 || dup2(null, 2) < 0)
                _exit(126);
            close(fds[1]);
            execl(SqliteProgram(), SqliteProgram(), "-batch", file.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[0]);
        input_ = fds[1];
    }
    ~SqliteClient() { Finish(); }
    SqliteClient(const SqliteClient&) = delete;
    SqliteClient& operator=(const SqliteClient&) = delete;

    bool Send(const std::string& statements)
    {
        std::string line = statements + "\n";
        return input_ >= 0 && write(input_, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    }
    // Ends the program at once, as a crash would.
    void Kill()
    {
        if (pid_ > 0)
            kill(pid_, SIGKILL);
        Finish();
    }
    // Waits for the program to run what it was given and end; its exit status.
    int Finish()
    {
        if (input_ >= 0)
            close(input_);
        input_ = -1;
        int status = 0;
        if (pid_ > 0 && waitpid(pid_, &status, 0) == pid_) {
            pid_ = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        pid_ = -1;
        return -1;
    }

private:
    pid_t pid_ = -1;
    int input_ = -1;
};

// Runs the sqlite3 program once on a file with statements; its exit status.
inline int RunSqlite(const std::string& file, const std::string& statements)
{
    SqliteClient client(file);
    client.Send(statements);
    return client.Finish();
}

// A value that tells whether it is one that was written: its length and
// sequence number, bytes that follow from both, and a checksum of it all.
inline uint32_t Fnv1a(const uint8_t* data, size_t size)
{
    uint32_t hash = 2166136261u;
    for (size_t i = 0; i < size; ++i)
        hash = (hash ^ data[i]) * 16777619u;
    return hash;
}

inline void PutWord(uint8_t* at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<uint8_t>(value >> (8 * i));
}

inline uint32_t Word(const uint8_t* at) { return at[0] | (at[1] << 8) | (at[2] << 16) | (uint32_t{at[3]} << 24); }

inline std::vector<uint8_t> SelfCheckingValue(uint32_t sequence, size_t size)
{
    std::vector<uint8_t> value(size);
    PutWord(value.data(), static_cast<uint32_t>(size));
    PutWord(value.data() + 4, sequence);
    uint32_t state = sequence * 2654435761u + static_cast<uint32_t>(size) + 1;
    for (size_t i = 8; i + 4 < size; ++i) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        value[i] = static_cast<uint8_t>(state);
    }
    PutWord(value.data() + size - 4, Fnv1a(value.data(), size - 4));
    return value;
}

// The sequence number of a value that is exactly one SelfCheckingValue made;
// -1 for anything else.
inline int64_t SequenceOf(const std::vector<uint8_t>& value)
{
    if (value.size() < 12 || Word(value.data()) != value.size())
        return -1;
    if (Word(value.data() + value.size() - 4) != Fnv1a(value.data(), value.size() - 4))
        return -1;
    uint32_t sequence = Word(value.data() + 4);
    return SelfCheckingValue(sequence, value.size()) == value ? sequence : -1;
}

// Open descriptors of this process (the listing's own included).
inline int OpenDescriptors()
{
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

} // namespace corvane::settings::testing
