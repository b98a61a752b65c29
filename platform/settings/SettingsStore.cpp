#include "platform/settings/SettingsStore.h"

#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "platform/settings/HiveFiles.h"
#include "platform/settings/SqliteHandles.h"
#include "platform/settings/TextCodec.h"
#include "platform/text/ThreadText.h"

namespace corvane::settings {
namespace {

using detail::Database;
using detail::Statement;
using detail::StatementUse;

constexpr int64_t kSchemaVersion = 1;
constexpr size_t kMaxKeyPath = 32767;
constexpr size_t kMaxKeyPart = 1024;
constexpr size_t kMaxValueName = 16383;
constexpr int64_t kRootKeyId = 0;

// Keys form a tree; each row also holds its whole path case-folded, so a
// lookup is one index probe. Values hang off their key by id.
constexpr const char* kSchema = R"sql(
CREATE TABLE keys(
  id INTEGER PRIMARY KEY,
  parent INTEGER NOT NULL,
  name TEXT NOT NULL,
  fold TEXT NOT NULL UNIQUE
);
CREATE INDEX keys_parent ON keys(parent);
INSERT INTO keys(id, parent, name, fold) VALUES(0, 0, '', '');
CREATE TABLE vals(
  key INTEGER NOT NULL,
  fold TEXT NOT NULL,
  name TEXT NOT NULL,
  type INTEGER NOT NULL,
  form INTEGER NOT NULL,
  data BLOB NOT NULL,
  PRIMARY KEY(key, fold)
) WITHOUT ROWID;
PRAGMA user_version = 1;
)sql";

enum StatementId {
    kGetValue,
    kKeyId,
    kInsertKey,
    kUpsertValue,
    kDeleteValue,
    kDeleteTreeValues,
    kDeleteTreeKeys,
    kListKeys,
    kListValues,
    kBegin,
    kBeginRead,
    kCommit,
    kRollback,
    kStatementCount
};

constexpr std::array<const char*, kStatementCount> kSql = {
    "SELECT v.type, v.form, v.data FROM keys k JOIN vals v ON v.key = k.id WHERE k.fold = ?1 AND v.fold = ?2",
    "SELECT id FROM keys WHERE fold = ?1",
    "INSERT OR IGNORE INTO keys(parent, name, fold) VALUES(?1, ?2, ?3)",
    "INSERT INTO vals(key, fold, name, type, form, data) VALUES(?1, ?2, ?3, ?4, ?5, ?6) "
    "ON CONFLICT(key, fold) DO UPDATE SET type = excluded.type, form = excluded.form, data = excluded.data",
    "DELETE FROM vals WHERE key = ?1 AND fold = ?2",
    // ?2 and ?3 bound the folded paths below ?1: "\" is 0x5C and "]" 0x5D.
    "DELETE FROM vals WHERE key IN (SELECT id FROM keys WHERE fold = ?1 OR (fold >= ?2 AND fold < ?3))",
    "DELETE FROM keys WHERE fold = ?1 OR (fold >= ?2 AND fold < ?3)",
    "SELECT name FROM keys WHERE parent = ?1 AND id <> 0 ORDER BY fold",
    "SELECT name, type, form, data FROM vals WHERE key = ?1 ORDER BY fold",
    "BEGIN IMMEDIATE",
    "BEGIN",
    "COMMIT",
    "ROLLBACK",
};

// Long enough for the longest path and what is said about it.
thread_local Common::ThreadText<4096 + 512> tLastError;
// The last failure of this thread's store calls was a full disk.
thread_local bool tDiskFull = false;

std::atomic<int> gBusyTimeoutMs{kDefaultBusyTimeoutMs};

using Clock = std::chrono::steady_clock;

Status Fail(Status status, std::string text)
{
    tLastError.Set(text);
    tDiskFull = false;
    return status;
}

std::string Seconds(int ms)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", ms / 1000.0);
    return text;
}

// Words for a failed SQLite call on the hive at path: what happened and, for
// the failures a user can mend, what to do. what says what was tried
// ("cannot read", "cannot write", ...).
Status FailSqlite(sqlite3* db, int code, const std::string& path, const char* what)
{
    int primary = code & 0xFF;
    std::string detail = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(code);
    int error = db != nullptr ? sqlite3_system_errno(db) : 0;
    bool reading = std::strcmp(what, "cannot read") == 0 || std::strcmp(what, "cannot open") == 0;
    if (primary == SQLITE_FULL || error == ENOSPC || error == EDQUOT) {
        Status status = Fail(Status::Failed, std::string(what) + " " + path + ": the disk is full");
        tDiskFull = true;
        return status;
    }
    switch (primary) {
    case SQLITE_NOTADB:
        return Fail(Status::Failed, path + " is not a settings database; move it away to start with empty settings");
    case SQLITE_CORRUPT:
        return Fail(Status::Failed, path + " is damaged (" + detail + "); move it away to start with empty settings");
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return Fail(Status::Failed, path + " is locked by another program; gave up after " +
                                        Seconds(gBusyTimeoutMs.load(std::memory_order_relaxed)));
    case SQLITE_READONLY:
        if (code == SQLITE_READONLY_ROLLBACK)
            return Fail(Status::Failed, std::string(what) + " " + path +
                                            ": a write to it was interrupted; the next use by a user who may write "
                                            "it (for the machine's settings, the administrator) repairs it");
        // Reading never needs write access: a read that meets this failed.
        if (reading)
            return Fail(Status::Failed, std::string(what) + " " + path + ": " + detail);
        return Fail(Status::AccessDenied, std::string(what) + " " + path + ": " + detail);
    case SQLITE_PERM:
    case SQLITE_AUTH: return Fail(Status::AccessDenied, std::string(what) + " " + path + ": " + detail);
    default: return Fail(Status::Failed, std::string(what) + " " + path + ": " + detail);
    }
}

// How a hive is open. A process that may write the file and its folder opens
// it read-write. One that may not never creates anything: a hive with a
// rollback journal (the machine's) is opened read-only the usual way, whose
// shared locks keep writers out while it reads; one in write-ahead-log mode
// is read through its log and index when they exist, and otherwise, as the
// file alone then holds every setting, as an immutable file that is looked at
// before and after each read.
enum class OpenMode { ReadWrite, ReadOnly, Immutable };

struct FileStamp {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    int64_t mtime = 0; // nanoseconds
    int64_t ctime = 0;

    static FileStamp Of(const struct stat& st)
    {
        return {st.st_dev, st.st_ino, st.st_size, st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec,
                st.st_ctim.tv_sec * 1000000000LL + st.st_ctim.tv_nsec};
    }
    bool SameFile(const FileStamp& other) const { return dev == other.dev && ino == other.ino; }
    bool operator==(const FileStamp& other) const
    {
        return SameFile(other) && size == other.size && mtime == other.mtime && ctime == other.ctime;
    }
};

// Size of a side file; 0 when it is missing.
off_t SideFileSize(const std::string& path, const char* suffix)
{
    struct stat st {};
    return stat((path + suffix).c_str(), &st) == 0 ? st.st_size : 0;
}

bool SideFileExists(const std::string& path, const char* suffix)
{
    struct stat st {};
    return stat((path + suffix).c_str(), &st) == 0;
}

constexpr size_t kWalHeaderSize = 48;
constexpr size_t kFileHeaderSize = 100;
// What a remembered answer belongs to: the log index's header, or the part of
// the file's header from byte 16 on (every commit with a rollback journal
// changes its change counter and rewrites the rest), or nothing at all for an
// immutable file that is still as it was.
constexpr size_t kTagSize = kWalHeaderSize;
constexpr std::chrono::milliseconds kPathCheckInterval{1};
constexpr size_t kMaxCachedValue = 16384;
constexpr size_t kMaxCacheBytes = 1024 * 1024;
// File times move in clock ticks (a few milliseconds): a change made within
// the tick of the last one may leave them as they were. Once this long has
// passed since a file's last change, any later change shows in its times.
constexpr int64_t kTimeSettleNs = 20 * 1000000LL;
// How long a write waits to put the hive back in its journal mode before
// writing in the mode the hive is in.
constexpr std::chrono::milliseconds kJournalSwitchWait{50};

struct CachedValue {
    bool found = false;
    uint32_t type = kTypeNone;
    std::vector<uint8_t> bytes; // after the view
};

// An open hive: the connection and its cached statements (finalized first),
// and what this process has already read from it.
struct OpenHive {
    Database db;
    std::array<Statement, kStatementCount> statements;
    OpenMode mode = OpenMode::ReadWrite;
    std::string path;
    FileStamp stamp;
    sqlite3_file* file = nullptr; // the database file, for reading its header
    // The file was in write-ahead-log mode when last looked at.
    bool wal = false;
    // Closed at the end of each call: a connection to a log that must not
    // keep other programs from switching the hive back to its journal mode.
    bool closeAfterUse = false;
    int syncFull = -1; // synchronous = FULL (1) or NORMAL (0) set; -1: neither yet
    // Immutable only: the file's last change lies far enough back that any
    // later one changes its times.
    bool stampSettled = false;
    Clock::time_point deadline; // of the current call, for the busy handler
    // When the file at the path is looked at again: a file replaced by hand
    // is noticed within this interval, which spares warm reads a system call.
    Clock::time_point nextPathCheck;

    // Reads already answered, valid while the hive's tag is the one they
    // were read under: every commit of any process changes it.
    const volatile uint8_t* walIndex = nullptr; // read-write, in log mode
    uint8_t cacheTag[kTagSize] = {};
    bool cacheTagKnown = false;
    std::unordered_map<std::string, CachedValue> cache;
    size_t cacheBytes = 0; // keys and values, roughly

    void ClearCache()
    {
        cache.clear();
        cacheBytes = 0;
        cacheTagKnown = false;
    }

    const Statement& operator[](StatementId id) const { return statements[id]; }
};

bool IsWalHeader(const uint8_t* header) { return header[18] == 2 || header[19] == 2; }

// The first bytes of the database file as they are now, read without a lock;
// false for a file too short to hold them (not yet initialized).
bool ReadFileHeader(const OpenHive& h, uint8_t* header)
{
    static const char kMagic[] = "SQLite format 3";
    return h.file != nullptr && h.file->pMethods != nullptr &&
           h.file->pMethods->xRead(h.file, header, kFileHeaderSize, 0) == SQLITE_OK &&
           std::memcmp(header, kMagic, sizeof kMagic) == 0;
}

// Copies the index header when both of its copies agree (a writer updates
// them one after the other).
bool ReadWalHeader(const OpenHive& h, uint8_t* out)
{
    if (h.walIndex == nullptr)
        return false;
    // The index is page-aligned shared memory of 32-bit words; the first copy
    // is read before the second.
    constexpr size_t kWords = kWalHeaderSize / 4;
    auto* words = const_cast<const uint32_t*>(reinterpret_cast<const volatile uint32_t*>(h.walIndex));
    uint32_t first[kWords], second[kWords];
    for (size_t i = 0; i < kWords; ++i)
        first[i] = __atomic_load_n(&words[i], __ATOMIC_ACQUIRE);
    for (size_t i = 0; i < kWords; ++i)
        second[i] = __atomic_load_n(&words[kWords + i], __ATOMIC_ACQUIRE);
    std::memcpy(out, first, kWalHeaderSize);
    return std::memcmp(first, second, kWalHeaderSize) == 0;
}

// Immutable only: whether the file, found with the stamp now, is still the
// one opened, as it was then, with no log beside it that could hold newer
// settings.
bool ImmutableCurrent(const OpenHive& h, const FileStamp& now)
{
    return h.stampSettled && now == h.stamp && SideFileSize(h.path, "-wal") == 0;
}

bool ImmutableStillValid(const OpenHive& h)
{
    struct stat st {};
    return stat(h.path.c_str(), &st) == 0 && ImmutableCurrent(h, FileStamp::Of(st));
}

int64_t RealTimeNs()
{
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    return now.tv_sec * 1000000000LL + now.tv_nsec;
}

int BusyWait(void* arg, int count)
{
    auto* h = static_cast<OpenHive*>(arg);
    Clock::time_point now = Clock::now();
    if (now >= h->deadline)
        return 0;
    Clock::duration step = std::chrono::milliseconds(count < 4 ? 1 : count < 20 ? 5 : 20);
    std::this_thread::sleep_for(std::min(step, h->deadline - now));
    return 1;
}

// Static storage without a destructor: host processes may still call in
// while static objects die, and an unloaded library leaves nothing on the
// heap once CloseAll has run.
struct Connection {
    std::timed_mutex mutex;
    OpenHive* open = nullptr; // owned
    bool inherited = false;   // the connection was opened by the parent of a fork
};
static_assert(std::is_trivially_destructible_v<Connection>);

constinit Connection gConnections[2];

Connection& ConnectionOf(Hive hive) { return gConnections[hive == Hive::User ? 0 : 1]; }

// Ends a connection. Without the checkpoint at closing SQLite neither writes
// nor removes anything; a read-write connection in log mode otherwise moves
// the log into the file when it is the last one open.
void End(Connection& c, bool checkpoint)
{
    if (c.open == nullptr)
        return;
    if (!checkpoint)
        sqlite3_db_config(c.open->db.get(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    delete std::exchange(c.open, nullptr);
}

// Ends the connection the usual way; one that may not write leaves the side
// files alone.
void Close(Connection& c) { End(c, c.open != nullptr && c.open->mode == OpenMode::ReadWrite); }

// Ends a connection that must leave the hive's side files alone: one opened
// by the parent of a fork (which still uses them) or one to a file that was
// replaced (whose side files now belong to the new one).
void Discard(Connection& c) { End(c, false); }

// Holding both locks across fork() means the child never inherits a
// connection in the middle of a statement, nor a lock it cannot release.
void RegisterForkHandlers()
{
    static std::once_flag once;
    std::call_once(once, [] {
        pthread_atfork(
            [] {
                ConnectionOf(Hive::User).mutex.lock();
                ConnectionOf(Hive::Machine).mutex.lock();
            },
            [] {
                ConnectionOf(Hive::Machine).mutex.unlock();
                ConnectionOf(Hive::User).mutex.unlock();
            },
            [] {
                for (Hive hive : {Hive::Machine, Hive::User}) {
                    Connection& c = ConnectionOf(hive);
                    c.inherited = c.open != nullptr;
                    c.mutex.unlock();
                }
            });
    });
}

int Exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }

int64_t QueryInt(sqlite3* db, const char* sql, int* code)
{
    sqlite3_stmt* raw = nullptr;
    *code = sqlite3_prepare_v2(db, sql, -1, &raw, nullptr);
    Statement statement(raw);
    if (*code != SQLITE_OK)
        return -1;
    StatementUse use(statement);
    *code = use.Step();
    if (*code != SQLITE_ROW)
        return -1;
    *code = SQLITE_OK;
    return use.Int(0);
}

int64_t UserVersion(sqlite3* db, int* code) { return QueryInt(db, "PRAGMA user_version", code); }

// A file of format version 0 is ours only while it holds nothing at all (a
// hive file created but not yet initialized).
bool IsEmptyDatabase(sqlite3* db, int* code)
{
    return QueryInt(db, "SELECT count(*) FROM sqlite_master", code) == 0 && *code == SQLITE_OK;
}

// The journal each hive is kept in. The user's gets the write-ahead log: its
// readers never wait for writers and a commit needs no flush to disk. The
// machine's is read by standard users, who may not write its log index: with
// a rollback journal they need nothing but read access and take shared locks
// that keep the administrator's writes out while they read.
bool WantsWal(Hive hive) { return hive == Hive::User; }

// Durable against a crash of the process; a power cut may lose the last
// writes of the log but never damages the file. A rollback journal needs
// full flushes for that.
void SetSynchronous(OpenHive& h)
{
    int full = h.wal ? 0 : 1;
    if (full != h.syncFull)
        Exec(h.db.get(), full ? "PRAGMA synchronous = FULL" : "PRAGMA synchronous = NORMAL");
    h.syncFull = full;
}

// Switches the hive to its journal mode, waiting for other connections at
// most until the deadline; false when it stays as it is.
bool SwitchJournal(Hive hive, OpenHive& h)
{
    // Leaving the log unmaps its index.
    h.walIndex = nullptr;
    int code = Exec(h.db.get(), WantsWal(hive) ? "PRAGMA journal_mode = WAL" : "PRAGMA journal_mode = DELETE");
    uint8_t header[kFileHeaderSize];
    if (ReadFileHeader(h, header))
        h.wal = IsWalHeader(header);
    return code == SQLITE_OK && h.wal == WantsWal(hive);
}

// A new hive file gets its journal mode and the schema. Processes creating
// the hive at once wait for each other, never beyond the call's deadline.
Status InitializeSchema(Hive hive, OpenHive& h)
{
    sqlite3* db = h.db.get();
    int code = SQLITE_OK;
    while (WantsWal(hive)) {
        code = Exec(db, "PRAGMA journal_mode = WAL");
        int primary = code & 0xFF;
        if (primary != SQLITE_BUSY && primary != SQLITE_LOCKED)
            break;
        if (Clock::now() >= h.deadline)
            return FailSqlite(db, code, h.path, "cannot initialize");
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    uint8_t header[kFileHeaderSize];
    h.wal = ReadFileHeader(h, header) && IsWalHeader(header);
    SetSynchronous(h);
    code = Exec(db, "BEGIN IMMEDIATE");
    if (code != SQLITE_OK)
        return FailSqlite(db, code, h.path, "cannot lock");
    int64_t version = UserVersion(db, &code);
    if (code == SQLITE_OK && version == 0) {
        if (!IsEmptyDatabase(db, &code)) {
            Exec(db, "ROLLBACK");
            if (code != SQLITE_OK)
                return FailSqlite(db, code, h.path, "cannot read");
            return Fail(Status::Failed,
                        h.path + " is not a settings database; move it away to start with empty settings");
        }
        code = Exec(db, kSchema);
    }
    if (code == SQLITE_OK)
        code = Exec(db, "COMMIT");
    if (code != SQLITE_OK) {
        Status status = FailSqlite(db, code, h.path, "cannot initialize");
        Exec(db, "ROLLBACK");
        return status;
    }
    if (version != 0 && version != kSchemaVersion)
        return Fail(Status::Failed, h.path + " holds settings of an unknown format version " + std::to_string(version) +
                                        "; it was written by another version of this software");
    return Status::Ok;
}

// "file:" address of path for opening it with parameters.
std::string FileUri(const std::string& path, const char* parameters)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string uri = "file:";
    for (unsigned char ch : path) {
        bool plain = std::isalnum(ch) || ch == '/' || ch == '-' || ch == '_' || ch == '.' || ch == '~';
        if (plain) {
            uri += static_cast<char>(ch);
        } else {
            uri += '%';
            uri += kHex[ch >> 4];
            uri += kHex[ch & 15];
        }
    }
    return uri + "?" + parameters;
}

// Failures that a reader without write access meets while others change the
// hive (its journal switched, its log recovered or restarted), which the next
// attempt does not meet. A rollback journal left by an interrupted write is
// not one of them: only a program that may write the file can roll it back.
bool PassingForReader(int code)
{
    if (code == SQLITE_READONLY_ROLLBACK)
        return false;
    int primary = code & 0xFF;
    return primary == SQLITE_READONLY || primary == SQLITE_PROTOCOL || primary == SQLITE_CANTOPEN;
}

int OpenSqlite(OpenHive& hive, const std::string& name, int flags)
{
    sqlite3* raw = nullptr;
    int code = sqlite3_open_v2(name.c_str(), &raw, flags | SQLITE_OPEN_NOMUTEX, nullptr);
    hive.db = Database(raw);
    if (code != SQLITE_OK)
        return code;
    sqlite3* db = hive.db.get();
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_handler(db, BusyWait, &hive);
    sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &hive.file) != SQLITE_OK)
        hive.file = nullptr;
    return SQLITE_OK;
}

// Opens the hive file at path. A read that finds the file not yet initialized
// answers NotFound (the hive has no keys); a write initializes it. *passing
// tells a failure that came from the file changing under a reader without
// write access, which a new attempt may not meet.
Status OpenDatabase(Hive which, const std::string& path, const FileStamp& stamp, bool mayWrite, bool forWrite,
                    Clock::time_point deadline, std::unique_ptr<OpenHive>* out, bool* passing)
{
    *passing = false;
    auto hive = std::make_unique<OpenHive>();
    hive->path = path;
    hive->stamp = stamp;
    hive->deadline = deadline;
    hive->mode = mayWrite ? OpenMode::ReadWrite : OpenMode::ReadOnly;
    int code = OpenSqlite(*hive, path, mayWrite ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY);
    if (code != SQLITE_OK)
        return FailSqlite(hive->db.get(), code, path, "cannot open");
    uint8_t header[kFileHeaderSize];
    hive->wal = ReadFileHeader(*hive, header) && IsWalHeader(header);
    if (!mayWrite && hive->wal) {
        if (SideFileSize(path, "-wal") == 0) {
            // No log, or an empty one: the file holds everything.
            hive->mode = OpenMode::Immutable;
            code = OpenSqlite(*hive, FileUri(path, "immutable=1"), SQLITE_OPEN_READONLY | SQLITE_OPEN_URI);
            if (code != SQLITE_OK)
                return FailSqlite(hive->db.get(), code, path, "cannot open");
            int64_t settledAt = std::max(stamp.mtime, stamp.ctime) + kTimeSettleNs;
            int64_t wait = settledAt - RealTimeNs();
            if (wait > 0)
                std::this_thread::sleep_for(
                    std::min<Clock::duration>(std::chrono::nanoseconds(wait), std::max(deadline - Clock::now(), {})));
            hive->stampSettled = RealTimeNs() >= settledAt;
        } else if (!SideFileExists(path, "-shm")) {
            return Fail(Status::Failed, "cannot read " + path +
                                            ": its write-ahead log lacks its index; it is read again once a program "
                                            "that may write it has opened it");
        } else {
            hive->closeAfterUse = true;
        }
    }

    // Version and contents in one read, as another process may be
    // initializing the file right now.
    int64_t version = -1, tables = -1;
    {
        sqlite3_stmt* raw = nullptr;
        code = sqlite3_prepare_v2(
            hive->db.get(),
            "SELECT (SELECT user_version FROM pragma_user_version), (SELECT count(*) FROM sqlite_master)", -1, &raw,
            nullptr);
        Statement statement(raw);
        if (code == SQLITE_OK) {
            StatementUse use(statement);
            code = use.Step();
            if (code == SQLITE_ROW) {
                code = SQLITE_OK;
                version = use.Int(0);
                tables = use.Int(1);
            }
        }
    }
    if (hive->mode == OpenMode::Immutable && !ImmutableStillValid(*hive)) {
        *passing = true;
        return Fail(Status::Failed, path + " changed while it was read");
    }
    if (code != SQLITE_OK) {
        *passing = !mayWrite && PassingForReader(code);
        return FailSqlite(hive->db.get(), code, path, "cannot read");
    }
    if (version != 0 && version != kSchemaVersion)
        return Fail(Status::Failed, path + " holds settings of an unknown format version " + std::to_string(version) +
                                        "; it was written by another version of this software");
    if (version == 0) {
        if (tables != 0)
            return Fail(Status::Failed,
                        path + " is not a settings database; move it away to start with empty settings");
        if (!forWrite)
            return Status::NotFound;
        if (!mayWrite)
            return Fail(Status::AccessDenied, "cannot write " + path + ": permission denied");
    }
    if (hive->mode == OpenMode::ReadWrite) {
        // Keeps a log that a burst of writes made large from staying large.
        Exec(hive->db.get(), "PRAGMA journal_size_limit = 1048576");
        if (version == 0) {
            Status status = InitializeSchema(which, *hive);
            if (status != Status::Ok)
                return status;
        }
        if (ReadFileHeader(*hive, header))
            hive->wal = IsWalHeader(header);
        SetSynchronous(*hive);
        // A log the machine's hive should not have is not held open between
        // calls, so that the next write can switch it back.
        hive->closeAfterUse = hive->wal && !WantsWal(which);
    }

    for (int id = 0; id < kStatementCount; ++id) {
        sqlite3_stmt* statement = nullptr;
        code = sqlite3_prepare_v3(hive->db.get(), kSql[id], -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr);
        hive->statements[id] = Statement(statement);
        if (code != SQLITE_OK)
            return FailSqlite(hive->db.get(), code, path, "cannot read");
    }
    *out = std::move(hive);
    return Status::Ok;
}

enum class Need {
    Read,          // a missing hive answers NotFound
    Write,         // a missing hive is created
    WriteExisting, // a missing hive answers NotFound; an existing one must be writable
};

// Makes c.open usable. Called with c.mutex held.
Status Acquire(Hive hive, Connection& c, Need need, Clock::time_point deadline)
{
    if (c.inherited) {
        Discard(c);
        c.inherited = false;
    }
    Clock::time_point now = Clock::now();
    if (c.open != nullptr && need == Need::Read && c.open->mode != OpenMode::Immutable && now < c.open->nextPathCheck) {
        c.open->deadline = deadline;
        return Status::Ok;
    }
    std::string path = c.open != nullptr ? c.open->path : detail::ResolveHivePath(hive);
    if (path.empty())
        return Fail(Status::Failed, "no home folder for the user settings");
    while (true) {
        struct stat st {};
        bool exists = stat(path.c_str(), &st) == 0;
        if (!exists && errno != ENOENT)
            return Fail(Status::Failed, "cannot reach " + path + ": " + std::strerror(errno));
        if (c.open != nullptr) {
            // A hive file removed or replaced behind our back (by hand, or by a
            // tool that recreated it) is opened afresh, so the next read sees
            // the file that is there now; so is an immutable one that changed,
            // whose pages the connection keeps.
            FileStamp current = FileStamp::Of(st);
            if (!exists || !current.SameFile(c.open->stamp) ||
                (c.open->mode == OpenMode::Immutable && !ImmutableCurrent(*c.open, current))) {
                Discard(c);
            } else if (need != Need::Read && c.open->mode != OpenMode::ReadWrite) {
                if (!detail::MayWrite(path))
                    return Fail(Status::AccessDenied, "cannot write " + path + ": permission denied");
                Discard(c);
            }
        }
        if (c.open != nullptr)
            break;
        if (!exists) {
            if (need != Need::Write)
                return Status::NotFound;
            int error = detail::CreateHiveFile(path, detail::ModesOf(hive));
            if (error != 0) {
                bool denied = error == EACCES || error == EPERM || error == EROFS;
                return Fail(denied ? Status::AccessDenied : Status::Failed,
                            "cannot create " + path + ": " + std::strerror(error));
            }
            if (stat(path.c_str(), &st) != 0)
                return Fail(Status::Failed, "cannot reach " + path + ": " + std::strerror(errno));
        }
        bool mayWrite = detail::MayWrite(path);
        if (need != Need::Read && !mayWrite)
            return Fail(Status::AccessDenied, "cannot write " + path + ": permission denied");
        std::unique_ptr<OpenHive> opened;
        bool passing = false;
        Status status =
            OpenDatabase(hive, path, FileStamp::Of(st), mayWrite, need != Need::Read, deadline, &opened, &passing);
        if (status == Status::Failed && need == Need::Read && mayWrite && tDiskFull) {
            // A full disk leaves no room for the log's index: read the file as
            // a reader without write access does.
            status = OpenDatabase(hive, path, FileStamp::Of(st), false, false, deadline, &opened, &passing);
        }
        if (status == Status::Ok) {
            c.open = opened.release();
            break;
        }
        if (!passing || Clock::now() >= deadline)
            return status;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    c.open->deadline = deadline;
    c.open->nextPathCheck = now + kPathCheckInterval;
    return Status::Ok;
}

// The connection of a hive for one call: its lock and a usable open hive,
// both got within the busy time-out.
class Session {
public:
    Session(Hive hive, Need need) : hive_(hive), need_(need), c_(ConnectionOf(hive)), lock_(c_.mutex, std::defer_lock)
    {
        RegisterForkHandlers();
        int timeout = gBusyTimeoutMs.load(std::memory_order_relaxed);
        deadline_ = Clock::now() + std::chrono::milliseconds(timeout);
        // The wait is measured on the system clock: sanitizers and older C
        // libraries know the timed lock only in that form.
        if (!lock_.try_lock() &&
            !lock_.try_lock_until(std::chrono::system_clock::now() + std::chrono::milliseconds(timeout))) {
            status_ = Fail(Status::Failed, detail::ResolveHivePath(hive) +
                                               " is in use by another thread, which waits for it; gave up after " +
                                               Seconds(timeout));
            return;
        }
        status_ = Acquire(hive, c_, need, deadline_);
    }
    ~Session()
    {
        if (lock_.owns_lock() && c_.open != nullptr && c_.open->closeAfterUse)
            Close(c_);
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    Status status() const { return status_; }
    Hive which() const { return hive_; }
    OpenHive& hive() const { return *c_.open; }
    bool Expired() const { return Clock::now() >= deadline_; }
    // Opens the hive afresh after a read met a passing state.
    Status Reopen()
    {
        Discard(c_);
        status_ = Acquire(hive_, c_, need_, deadline_);
        return status_;
    }

private:
    Hive hive_;
    Need need_;
    Connection& c_;
    std::unique_lock<std::timed_mutex> lock_;
    Clock::time_point deadline_;
    Status status_ = Status::Failed;
};

std::string Fold(std::string_view text)
{
    std::string out(text);
    for (char& ch : out)
        if (ch >= 'A' && ch <= 'Z')
            ch = static_cast<char>(ch - 'A' + 'a');
    return out;
}

struct KeyPath {
    std::vector<std::string_view> parts;
    std::string fold; // the whole path folded, parts joined by "\"
};

// One trailing "\" is accepted; an empty part (leading or doubled "\") is not.
bool ParseKeyPath(std::string_view path, KeyPath* out)
{
    if (path.size() > kMaxKeyPath || path.find('\0') != std::string_view::npos)
        return false;
    if (!path.empty() && path.front() == '\\')
        return false;
    if (!path.empty() && path.back() == '\\')
        path.remove_suffix(1);
    out->parts.clear();
    if (!path.empty()) {
        size_t start = 0;
        while (true) {
            size_t end = path.find('\\', start);
            std::string_view part =
                path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
            if (part.empty() || part.size() > kMaxKeyPart)
                return false;
            out->parts.push_back(part);
            if (end == std::string_view::npos)
                break;
            start = end + 1;
        }
    }
    out->fold = Fold(path);
    return true;
}

bool ValidValueName(std::string_view name)
{
    return name.size() <= kMaxValueName && name.find('\0') == std::string_view::npos;
}

Status InvalidPath() { return Fail(Status::InvalidArgument, "malformed key path"); }
Status InvalidName() { return Fail(Status::InvalidArgument, "malformed value name"); }

// Id of the key with the folded path, or -1 (*code tells an error).
int64_t FindKey(const OpenHive& h, const std::string& fold, int* code)
{
    StatementUse use(h[kKeyId]);
    use.BindText(1, fold);
    *code = use.Step();
    if (*code == SQLITE_ROW) {
        *code = SQLITE_OK;
        return use.Int(0);
    }
    if (*code == SQLITE_DONE)
        *code = SQLITE_OK;
    return -1;
}

// Creates the missing keys of path inside the open transaction.
int64_t EnsureKey(const OpenHive& h, const KeyPath& path, int* code)
{
    int64_t id = FindKey(h, path.fold, code);
    if (id >= 0 || *code != SQLITE_OK)
        return id;
    int64_t parent = kRootKeyId;
    size_t foldEnd = 0;
    for (size_t i = 0; i < path.parts.size(); ++i) {
        foldEnd += (i == 0 ? 0 : 1) + path.parts[i].size();
        std::string prefix = path.fold.substr(0, foldEnd);
        {
            StatementUse insert(h[kInsertKey]);
            insert.BindInt(1, parent);
            insert.BindText(2, path.parts[i]);
            insert.BindText(3, prefix);
            *code = insert.Step();
            if (*code != SQLITE_DONE)
                return -1;
        }
        parent = FindKey(h, prefix, code);
        if (parent < 0) {
            if (*code == SQLITE_OK)
                *code = SQLITE_CORRUPT;
            return -1;
        }
    }
    return parent;
}

// Runs body inside BEGIN IMMEDIATE ... COMMIT; body returns an SQLite code
// (SQLITE_OK to commit) and may set *status for a non-error outcome.
template <class Body> Status InTransaction(OpenHive& h, const char* what, Body body)
{
    sqlite3* db = h.db.get();
    // Whatever the outcome, what this process remembers of the hive may be
    // out of date now.
    h.ClearCache();
    int code;
    {
        StatementUse begin(h[kBegin]);
        code = begin.Step();
    }
    if (code != SQLITE_DONE)
        return FailSqlite(db, code, h.path, what);
    Status outcome = Status::Ok;
    code = body(h, &outcome);
    if (code == SQLITE_OK && outcome == Status::Ok) {
        StatementUse commit(h[kCommit]);
        code = commit.Step();
        if (code == SQLITE_DONE)
            return Status::Ok;
    }
    Status status = code == SQLITE_OK ? outcome : FailSqlite(db, code, h.path, what);
    StatementUse rollback(h[kRollback]);
    rollback.Step();
    return status;
}

// The checks of ParseKeyPath without building anything, for reads.
bool ValidKeyPath(std::string_view path)
{
    if (path.size() > kMaxKeyPath || path.find('\0') != std::string_view::npos)
        return false;
    if (!path.empty() && path.front() == '\\')
        return false;
    if (!path.empty() && path.back() == '\\')
        path.remove_suffix(1);
    if (path.empty())
        return true;
    size_t start = 0;
    while (true) {
        size_t end = path.find('\\', start);
        size_t length = (end == std::string_view::npos ? path.size() : end) - start;
        if (length == 0 || length > kMaxKeyPart)
            return false;
        if (end == std::string_view::npos)
            return true;
        start = end + 1;
    }
}

void AppendFold(std::string* out, std::string_view text)
{
    for (char ch : text)
        out->push_back(ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch);
}

// After a read through SQLite: from now on reads of a read-write hive in
// write-ahead-log mode are checked against the log index's header.
void MapWalIndex(OpenHive& h)
{
    if (h.walIndex != nullptr || h.mode != OpenMode::ReadWrite || !h.wal || h.closeAfterUse)
        return;
    int code = SQLITE_OK;
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(h.db.get(), "PRAGMA journal_mode", -1, &raw, nullptr) != SQLITE_OK)
        return;
    Statement statement(raw);
    {
        StatementUse use(statement);
        code = use.Step();
        if (code != SQLITE_ROW || use.Text(0) != "wal")
            return;
    }
    if (h.file == nullptr || h.file->pMethods == nullptr || h.file->pMethods->iVersion < 2 ||
        h.file->pMethods->xShmMap == nullptr)
        return;
    // The connection has mapped the index already; this only asks where.
    void volatile* region = nullptr;
    if (h.file->pMethods->xShmMap(h.file, 0, 32768, 0, &region) == SQLITE_OK && region != nullptr)
        h.walIndex = static_cast<const volatile uint8_t*>(region);
}

// The hive's tag now, read without a lock; false when there is none to trust:
// a log this connection has not mapped the index of (or may not write), or an
// immutable file that changed.
bool CurrentTag(OpenHive& h, uint8_t* tag)
{
    if (h.mode == OpenMode::Immutable) {
        std::memset(tag, 0, kTagSize);
        return ImmutableStillValid(h);
    }
    if (h.walIndex != nullptr)
        return ReadWalHeader(h, tag);
    uint8_t header[kFileHeaderSize];
    if (!ReadFileHeader(h, header) || IsWalHeader(header))
        return false;
    std::memcpy(tag, header + 16, kTagSize);
    return true;
}

// Not an SQLite code: an immutable file changed while it was read.
constexpr int kChangedMeanwhile = -1;

// Runs read (SQLite lookups on the open hive, answering SQLITE_OK or an
// error) as one read transaction, and tells the tag of the hive that its
// answer belongs to when there is one: with a rollback journal the file's
// header read inside the transaction, whose shared lock keeps writers out;
// otherwise the tag before and after it, when both agree.
template <class Read> int ReadOnce(OpenHive& h, Read& read, uint8_t* tag, bool* tagged)
{
    *tagged = false;
    uint8_t before[kTagSize];
    bool haveBefore = CurrentTag(h, before);
    if (h.mode == OpenMode::Immutable && !haveBefore)
        return kChangedMeanwhile;
    int code;
    {
        StatementUse begin(h[kBeginRead]);
        code = begin.Step();
    }
    if (code != SQLITE_DONE)
        return code;
    code = read(h);
    bool locked = false;
    if (code == SQLITE_OK && h.mode != OpenMode::Immutable && h.walIndex == nullptr) {
        uint8_t header[kFileHeaderSize];
        if (ReadFileHeader(h, header)) {
            h.wal = IsWalHeader(header);
            if (!h.wal) {
                std::memcpy(tag, header + 16, kTagSize);
                locked = true;
            }
        }
    }
    {
        StatementUse end(h[code == SQLITE_OK ? kCommit : kRollback]);
        int ended = end.Step();
        if (code == SQLITE_OK && ended != SQLITE_DONE)
            code = ended;
    }
    // What a torn read of an immutable file answers, error or not, is void.
    if (h.mode == OpenMode::Immutable && !ImmutableStillValid(h))
        return kChangedMeanwhile;
    if (code != SQLITE_OK)
        return code;
    if (locked) {
        *tagged = true;
        return code;
    }
    uint8_t after[kTagSize];
    *tagged = haveBefore && CurrentTag(h, after) && std::memcmp(before, after, kTagSize) == 0;
    if (*tagged)
        std::memcpy(tag, after, kTagSize);
    return code;
}

// Runs read as ReadOnce does, within the call's deadline trying again on a
// fresh connection when a reader without write access met a passing state.
template <class Read> Status ReadHive(Session& session, Read read, uint8_t* tag, bool* tagged)
{
    while (true) {
        OpenHive& h = session.hive();
        int code = ReadOnce(h, read, tag, tagged);
        if (code == SQLITE_OK)
            return Status::Ok;
        bool passing = code == kChangedMeanwhile || (h.mode != OpenMode::ReadWrite && PassingForReader(code));
        if (!passing || session.Expired()) {
            if (code == kChangedMeanwhile)
                return Fail(Status::Failed, h.path + " kept changing while it was read; gave up after " +
                                                Seconds(gBusyTimeoutMs.load(std::memory_order_relaxed)));
            return FailSqlite(h.db.get(), code, h.path, "cannot read");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        Status status = session.Reopen();
        if (status != Status::Ok)
            return status;
    }
}

// Before a write: the hive put back in its journal mode when another program
// switched it, unless other connections keep it from switching for now; the
// write then goes into the mode the hive is in.
void KeepJournal(Hive hive, OpenHive& h)
{
    uint8_t header[kFileHeaderSize];
    if (!ReadFileHeader(h, header))
        return; // a new file: InitializeSchema chose
    h.wal = IsWalHeader(header);
    if (h.wal != WantsWal(hive)) {
        Clock::time_point deadline = h.deadline;
        h.deadline = std::min(deadline, Clock::now() + kJournalSwitchWait);
        SwitchJournal(hive, h);
        h.deadline = deadline;
    }
    SetSynchronous(h);
    h.closeAfterUse = h.wal && !WantsWal(hive);
}

// Runs body as one write transaction on the hive. A deletion that finds the
// disk full gives up the hive's reserve file and tries once more, so that
// settings can still be deleted on a full disk; any write that goes through
// puts the reserve back when there is room for it.
template <class Body> Status WriteHive(Hive hive, Need need, bool deletion, Body body)
{
    for (int attempt = 0;; ++attempt) {
        std::string path;
        Status status;
        {
            Session session(hive, need);
            status = session.status();
            if (status == Status::Ok) {
                OpenHive& h = session.hive();
                path = h.path;
                KeepJournal(hive, h);
                status = InTransaction(h, "cannot write", body);
            }
        }
        if (path.empty())
            path = detail::ResolveHivePath(hive);
        if (status == Status::Ok) {
            detail::KeepReserve(path, detail::ModesOf(hive));
            return status;
        }
        if (!deletion || attempt != 0 || status != Status::Failed || !tDiskFull || !detail::ReleaseReserve(path))
            return status;
    }
}

// Finds a value and hands its bytes, after the view, to use(type, data, size);
// NotFound when it does not exist.
template <class Use>
Status WithValue(Hive hive, std::string_view keyPath, std::string_view valueName, View view, Use use)
{
    if (!ValidKeyPath(keyPath))
        return InvalidPath();
    if (!ValidValueName(valueName))
        return InvalidName();
    if (!keyPath.empty() && keyPath.back() == '\\')
        keyPath.remove_suffix(1);

    std::string key;
    key.reserve(keyPath.size() + valueName.size() + 2);
    key.push_back(static_cast<char>(view));
    AppendFold(&key, keyPath);
    key.push_back('\0');
    size_t nameStart = key.size();
    AppendFold(&key, valueName);

    Session session(hive, Need::Read);
    if (session.status() != Status::Ok)
        return session.status();
    {
        OpenHive& h = session.hive();
        uint8_t now[kTagSize];
        if (h.cacheTagKnown && CurrentTag(h, now) && std::memcmp(now, h.cacheTag, kTagSize) == 0) {
            auto found = h.cache.find(key);
            if (found != h.cache.end()) {
                const CachedValue& value = found->second;
                if (!value.found)
                    return Status::NotFound;
                return use(value.type, value.bytes.data(), value.bytes.size());
            }
        }
    }

    std::string_view keyFold(key.data() + 1, nameStart - 2);
    std::string_view nameFold(key.data() + nameStart, key.size() - nameStart);
    CachedValue answer;
    bool keep = false;
    auto lookup = [&](OpenHive& h) {
        answer = CachedValue();
        StatementUse get(h[kGetValue]);
        get.BindText(1, keyFold);
        get.BindText(2, nameFold);
        int code = get.Step();
        if (code == SQLITE_ROW) {
            answer.found = true;
            answer.type = static_cast<uint32_t>(get.Int(0));
            auto form = static_cast<TextForm>(get.Int(1));
            auto [data, size] = get.Blob(2);
            if (IsTextType(answer.type) && view == View::Narrow && form == TextForm::Wide) {
                answer.bytes = detail::Utf16LeBytesToUtf8(data, size);
            } else if (IsTextType(answer.type) && view == View::Wide && form == TextForm::Narrow) {
                answer.bytes = detail::Utf8ToUtf16LeBytes(data, size);
            } else {
                answer.bytes.assign(data, data + size);
            }
            keep = answer.bytes.size() <= kMaxCachedValue;
            return SQLITE_OK;
        }
        keep = code == SQLITE_DONE;
        return code == SQLITE_DONE ? SQLITE_OK : code;
    };
    uint8_t tag[kTagSize];
    bool tagged = false;
    Status status = ReadHive(session, lookup, tag, &tagged);
    if (status != Status::Ok)
        return status;

    OpenHive& h = session.hive();
    MapWalIndex(h);
    if (keep && tagged && !h.closeAfterUse) {
        if (!h.cacheTagKnown || std::memcmp(tag, h.cacheTag, kTagSize) != 0) {
            h.ClearCache();
            std::memcpy(h.cacheTag, tag, kTagSize);
            h.cacheTagKnown = true;
        }
        size_t bytes = key.size() + answer.bytes.size() + 64;
        if (h.cacheBytes + bytes > kMaxCacheBytes) {
            h.cache.clear();
            h.cacheBytes = 0;
        }
        h.cacheBytes += bytes;
        auto [entry, inserted] = h.cache.emplace(std::move(key), CachedValue());
        entry->second = std::move(answer);
        const CachedValue& value = entry->second;
        if (!value.found)
            return Status::NotFound;
        return use(value.type, value.bytes.data(), value.bytes.size());
    }
    if (!answer.found)
        return Status::NotFound;
    return use(answer.type, answer.bytes.data(), answer.bytes.size());
}

} // namespace

bool IsTextType(uint32_t type) { return type == kTypeString || type == kTypeExpandString || type == kTypeMultiString; }

const char* StatusText(Status status)
{
    switch (status) {
    case Status::Ok: return "ok";
    case Status::NotFound: return "not found";
    case Status::MoreData: return "more data";
    case Status::AccessDenied: return "access denied";
    case Status::InvalidArgument: return "invalid argument";
    case Status::Failed: return "failed";
    }
    return "unknown";
}

QueryResult QueryValue(Hive hive, std::string_view keyPath, std::string_view valueName, View view, void* buffer,
                       size_t capacity)
{
    if (buffer == nullptr && capacity != 0)
        return {Fail(Status::InvalidArgument, "no buffer"), kTypeNone, 0};
    QueryResult result;
    result.status = WithValue(hive, keyPath, valueName, view, [&](uint32_t type, const uint8_t* data, size_t size) {
        result.type = type;
        result.size = size;
        if (size > capacity)
            return Status::MoreData;
        if (size != 0)
            std::memcpy(buffer, data, size);
        return Status::Ok;
    });
    if (result.status != Status::Ok && result.status != Status::MoreData) {
        result.type = kTypeNone;
        result.size = 0;
    }
    return result;
}

QueryResult QueryValue(Hive hive, std::u16string_view keyPath, std::u16string_view valueName, View view, void* buffer,
                       size_t capacity)
{
    return QueryValue(hive, detail::Utf16ToUtf8(keyPath), detail::Utf16ToUtf8(valueName), view, buffer, capacity);
}

Status GetValue(Hive hive, std::string_view keyPath, std::string_view valueName, View view, std::vector<uint8_t>* out,
                uint32_t* type)
{
    return WithValue(hive, keyPath, valueName, view, [&](uint32_t valueType, const uint8_t* data, size_t size) {
        if (out != nullptr)
            out->assign(data, data + size);
        if (type != nullptr)
            *type = valueType;
        return Status::Ok;
    });
}

Status SetValue(Hive hive, std::string_view keyPath, std::string_view valueName, uint32_t type, const void* data,
                size_t size, TextForm form)
{
    KeyPath path;
    if (!ParseKeyPath(keyPath, &path))
        return InvalidPath();
    if (!ValidValueName(valueName))
        return InvalidName();
    if (size > kMaxValueSize || (data == nullptr && size != 0))
        return Fail(Status::InvalidArgument, "value too large or without data");
    if (form != TextForm::Narrow && form != TextForm::Wide)
        return Fail(Status::InvalidArgument, "unknown text form");
    std::string nameFold = Fold(valueName);
    int64_t storedForm = IsTextType(type) ? static_cast<int64_t>(form) : static_cast<int64_t>(TextForm::Narrow);

    return WriteHive(hive, Need::Write, false, [&](OpenHive& h, Status*) {
        int code = SQLITE_OK;
        int64_t key = EnsureKey(h, path, &code);
        if (key < 0)
            return code;
        StatementUse upsert(h[kUpsertValue]);
        upsert.BindInt(1, key);
        upsert.BindText(2, nameFold);
        upsert.BindText(3, valueName);
        upsert.BindInt(4, type);
        upsert.BindInt(5, storedForm);
        upsert.BindBlob(6, data, size);
        code = upsert.Step();
        return code == SQLITE_DONE ? SQLITE_OK : code;
    });
}

Status SetValue(Hive hive, std::u16string_view keyPath, std::u16string_view valueName, uint32_t type, const void* data,
                size_t size, TextForm form)
{
    return SetValue(hive, detail::Utf16ToUtf8(keyPath), detail::Utf16ToUtf8(valueName), type, data, size, form);
}

Status CreateKey(Hive hive, std::string_view keyPath)
{
    KeyPath path;
    if (!ParseKeyPath(keyPath, &path))
        return InvalidPath();
    return WriteHive(hive, Need::Write, false, [&](OpenHive& h, Status*) {
        int code = SQLITE_OK;
        EnsureKey(h, path, &code);
        return code;
    });
}

Status DeleteValue(Hive hive, std::string_view keyPath, std::string_view valueName)
{
    KeyPath path;
    if (!ParseKeyPath(keyPath, &path))
        return InvalidPath();
    if (!ValidValueName(valueName))
        return InvalidName();
    std::string nameFold = Fold(valueName);
    // A missing hive has nothing to delete; an existing read-only one refuses.
    return WriteHive(hive, Need::WriteExisting, true, [&](OpenHive& h, Status* outcome) {
        int code = SQLITE_OK;
        int64_t key = FindKey(h, path.fold, &code);
        if (key < 0) {
            *outcome = Status::NotFound;
            return code;
        }
        StatementUse remove(h[kDeleteValue]);
        remove.BindInt(1, key);
        remove.BindText(2, nameFold);
        code = remove.Step();
        if (code != SQLITE_DONE)
            return code;
        if (sqlite3_changes(h.db.get()) == 0)
            *outcome = Status::NotFound;
        return SQLITE_OK;
    });
}

Status DeleteValue(Hive hive, std::u16string_view keyPath, std::u16string_view valueName)
{
    return DeleteValue(hive, detail::Utf16ToUtf8(keyPath), detail::Utf16ToUtf8(valueName));
}

Status DeleteKey(Hive hive, std::string_view keyPath)
{
    KeyPath path;
    if (!ParseKeyPath(keyPath, &path))
        return InvalidPath();
    if (path.parts.empty())
        return Fail(Status::InvalidArgument, "the root key cannot be deleted");
    std::string below = path.fold + "\\";
    std::string beyond = path.fold + "]";
    return WriteHive(hive, Need::WriteExisting, true, [&](OpenHive& h, Status* outcome) {
        int code = SQLITE_OK;
        if (FindKey(h, path.fold, &code) < 0) {
            *outcome = Status::NotFound;
            return code;
        }
        for (StatementId id : {kDeleteTreeValues, kDeleteTreeKeys}) {
            StatementUse remove(h[id]);
            remove.BindText(1, path.fold);
            remove.BindText(2, below);
            remove.BindText(3, beyond);
            code = remove.Step();
            if (code != SQLITE_DONE)
                return code;
        }
        return SQLITE_OK;
    });
}

namespace {

// Runs list (given the open hive and the key's id) for an existing key.
template <class List> Status WithKey(Hive hive, std::string_view keyPath, List list)
{
    KeyPath path;
    if (!ParseKeyPath(keyPath, &path))
        return InvalidPath();
    Session session(hive, Need::Read);
    if (session.status() != Status::Ok)
        return session.status();
    bool found = false;
    uint8_t tag[kTagSize];
    bool tagged = false;
    Status status = ReadHive(
        session,
        [&](OpenHive& h) {
            int code = SQLITE_OK;
            int64_t key = FindKey(h, path.fold, &code);
            found = key >= 0;
            if (!found)
                return code;
            code = list(h, key);
            return code == SQLITE_DONE ? SQLITE_OK : code;
        },
        tag, &tagged);
    if (status != Status::Ok)
        return status;
    return found ? Status::Ok : Status::NotFound;
}

} // namespace

bool KeyExists(Hive hive, std::string_view keyPath)
{
    return WithKey(hive, keyPath, [](const OpenHive&, int64_t) { return SQLITE_DONE; }) == Status::Ok;
}

Status ListSubkeys(Hive hive, std::string_view keyPath, std::vector<std::string>* names)
{
    names->clear();
    return WithKey(hive, keyPath, [&](const OpenHive& h, int64_t key) {
        names->clear();
        StatementUse list(h[kListKeys]);
        list.BindInt(1, key);
        int code;
        while ((code = list.Step()) == SQLITE_ROW)
            names->emplace_back(list.Text(0));
        return code;
    });
}

Status ListValues(Hive hive, std::string_view keyPath, std::vector<ValueEntry>* values)
{
    values->clear();
    return WithKey(hive, keyPath, [&](const OpenHive& h, int64_t key) {
        values->clear();
        StatementUse list(h[kListValues]);
        list.BindInt(1, key);
        int code;
        while ((code = list.Step()) == SQLITE_ROW) {
            ValueEntry entry;
            entry.name = std::string(list.Text(0));
            entry.type = static_cast<uint32_t>(list.Int(1));
            entry.form = list.Int(2) == static_cast<int64_t>(TextForm::Wide) ? TextForm::Wide : TextForm::Narrow;
            auto [data, size] = list.Blob(3);
            entry.data.assign(data, data + size);
            values->push_back(std::move(entry));
        }
        return code;
    });
}

std::string HiveFilePath(Hive hive) { return detail::ResolveHivePath(hive); }

std::string LastErrorText() { return tLastError.Get(); }

void SetBusyTimeout(int milliseconds) { gBusyTimeoutMs.store(std::max(milliseconds, 0), std::memory_order_relaxed); }

void CloseAll()
{
    RegisterForkHandlers();
    for (Hive hive : {Hive::User, Hive::Machine}) {
        Connection& c = ConnectionOf(hive);
        std::lock_guard lock(c.mutex);
        if (c.inherited)
            Discard(c);
        else
            Close(c);
        c.inherited = false;
    }
}

} // namespace corvane::settings
