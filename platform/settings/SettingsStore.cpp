#include "SettingsStore.h"

#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "HiveFiles.h"
#include "SqliteHandles.h"
#include "TextCodec.h"

namespace corvane::settings {
namespace {

using detail::Database;
using detail::Statement;
using detail::StatementUse;

constexpr int kBusyTimeoutMs = 5000;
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
    "COMMIT",
    "ROLLBACK",
};

thread_local std::string tLastError;

Status Fail(Status status, std::string text) {
  tLastError = std::move(text);
  return status;
}

Status FailSqlite(sqlite3* db, int code, const char* what) {
  int primary = code & 0xFF;
  Status status =
      primary == SQLITE_READONLY || primary == SQLITE_PERM || primary == SQLITE_AUTH ? Status::AccessDenied
                                                                                       : Status::Failed;
  return Fail(status, std::string(what) + ": " + (db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(code)));
}

// An open hive: the connection and its cached statements (finalized first).
struct OpenHive {
  Database db;
  std::array<Statement, kStatementCount> statements;
  bool readOnly = false;

  const Statement& operator[](StatementId id) const { return statements[id]; }
};

struct Connection {
  std::mutex mutex;
  std::unique_ptr<OpenHive> open;
  pid_t pid = 0;
};

Connection& ConnectionOf(Hive hive) {
  // Never destroyed: host processes may call in while static objects die.
  static Connection* const connections = new Connection[2];
  return connections[hive == Hive::User ? 0 : 1];
}

// A forked child must neither use nor close the parent's connection (closing
// could checkpoint and remove the log the parent still uses): it keeps it here
// unused and opens its own.
void Abandon(std::unique_ptr<OpenHive> hive) {
  static auto* const mutex = new std::mutex();
  static auto* const abandoned = new std::vector<std::unique_ptr<OpenHive>>();
  std::lock_guard lock(*mutex);
  abandoned->push_back(std::move(hive));
}

// Holding both locks across fork() means the child never inherits a
// connection in the middle of a statement, nor a lock it cannot release.
void RegisterForkHandlers() {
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
          ConnectionOf(Hive::Machine).mutex.unlock();
          ConnectionOf(Hive::User).mutex.unlock();
        });
  });
}

int Exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }

int64_t UserVersion(sqlite3* db, int* code) {
  sqlite3_stmt* raw = nullptr;
  *code = sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &raw, nullptr);
  Statement statement(raw);
  if (*code != SQLITE_OK) return -1;
  StatementUse use(statement);
  *code = use.Step();
  if (*code != SQLITE_ROW) return -1;
  *code = SQLITE_OK;
  return use.Int(0);
}

// Switching to the write-ahead log needs a moment alone with the file; several
// processes opening a new hive at once may have to wait for each other.
void EnableWal(sqlite3* db) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    int code = Exec(db, "PRAGMA journal_mode = WAL");
    if ((code & 0xFF) != SQLITE_BUSY && (code & 0xFF) != SQLITE_LOCKED) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

Status InitializeSchema(sqlite3* db) {
  int code = SQLITE_OK;
  if (UserVersion(db, &code) == kSchemaVersion) return Status::Ok;
  if (code != SQLITE_OK) return FailSqlite(db, code, "cannot read the settings file");
  code = Exec(db, "BEGIN IMMEDIATE");
  if (code != SQLITE_OK) return FailSqlite(db, code, "cannot lock the settings file");
  int64_t version = UserVersion(db, &code);
  if (code == SQLITE_OK && version == 0) code = Exec(db, kSchema);
  if (code == SQLITE_OK) code = Exec(db, "COMMIT");
  if (code != SQLITE_OK) {
    Status status = FailSqlite(db, code, "cannot initialize the settings file");
    Exec(db, "ROLLBACK");
    return status;
  }
  if (version != 0 && version != kSchemaVersion)
    return Fail(Status::Failed, "the settings file has an unknown format version");
  return Status::Ok;
}

Status OpenDatabase(Hive which, const std::string& path, bool readOnly, std::unique_ptr<OpenHive>* out) {
  auto hive = std::make_unique<OpenHive>();
  hive->readOnly = readOnly;
  sqlite3* raw = nullptr;
  int flags = (readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_NOMUTEX;
  int code = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
  hive->db = Database(raw);
  sqlite3* db = hive->db.get();
  if (code != SQLITE_OK) return FailSqlite(db, code, ("cannot open " + path).c_str());
  sqlite3_extended_result_codes(db, 1);
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);

  if (readOnly) {
    int64_t version = UserVersion(db, &code);
    if (code != SQLITE_OK) return FailSqlite(db, code, ("cannot read " + path).c_str());
    // A file nobody has written yet holds no settings.
    if (version == 0) return Status::NotFound;
    if (version != kSchemaVersion) return Fail(Status::Failed, path + " has an unknown format version");
  } else {
    EnableWal(db);
    // Readers that may not write the folder (standard users and the
    // machine's settings) can open a write-ahead-log file only while the log
    // and its index exist: the machine hive keeps them when closed.
    if (which == Hive::Machine) {
      int persist = 1;
      sqlite3_file_control(db, "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
    }
    // Durable against a crash of the process; a power cut may lose the last
    // writes but never damages the file.
    Exec(db, "PRAGMA synchronous = NORMAL");
    // Keeps a log that a burst of writes made large from staying large.
    Exec(db, "PRAGMA journal_size_limit = 1048576");
    Status status = InitializeSchema(db);
    if (status != Status::Ok) return status;
  }

  for (int id = 0; id < kStatementCount; ++id) {
    sqlite3_stmt* statement = nullptr;
    code = sqlite3_prepare_v3(db, kSql[id], -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr);
    hive->statements[id] = Statement(statement);
    if (code != SQLITE_OK) return FailSqlite(db, code, ("cannot read " + path).c_str());
  }
  *out = std::move(hive);
  return Status::Ok;
}

// Makes c.open usable for a read or a write. Called with c.mutex held. A read
// of a hive whose file does not exist answers NotFound and creates nothing.
Status Acquire(Hive hive, Connection& c, bool forWrite) {
  pid_t pid = getpid();
  if (c.open != nullptr && c.pid != pid) Abandon(std::move(c.open));
  if (c.open != nullptr) {
    // A hive file removed or replaced behind our back (by hand, or by a
    // tool that recreated it) is opened afresh, so the next read sees the
    // file that is there now. The old connection is left untouched: closing
    // it could act on log files that now belong to the new one.
    int moved = 0;
    if (sqlite3_file_control(c.open->db.get(), "main", SQLITE_FCNTL_HAS_MOVED, &moved) == SQLITE_OK && moved != 0)
      Abandon(std::move(c.open));
  }
  if (c.open == nullptr) {
    std::string path = detail::ResolveHivePath(hive);
    if (path.empty()) return Fail(Status::Failed, "no home folder for the user settings");
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
      if (errno != ENOENT) return Fail(Status::Failed, "cannot reach " + path + ": " + std::strerror(errno));
      if (!forWrite) return Status::NotFound;
      int error = detail::CreateHiveFile(path, detail::ModesOf(hive));
      if (error != 0) {
        bool denied = error == EACCES || error == EPERM || error == EROFS;
        return Fail(denied ? Status::AccessDenied : Status::Failed,
                    "cannot create " + path + ": " + std::strerror(error));
      }
    }
    bool readOnly = !detail::MayWrite(path);
    Status status = OpenDatabase(hive, path, readOnly, &c.open);
    if (status != Status::Ok) {
      c.open.reset();
      if (status == Status::NotFound && forWrite)
        return Fail(Status::AccessDenied, "the settings file is read-only here");
      return status;
    }
    c.pid = pid;
  }
  if (forWrite && c.open->readOnly) return Fail(Status::AccessDenied, "the settings file is read-only here");
  return Status::Ok;
}

std::string Fold(std::string_view text) {
  std::string out(text);
  for (char& ch : out)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  return out;
}

struct KeyPath {
  std::vector<std::string_view> parts;
  std::string fold;  // the whole path folded, parts joined by "\"
};

// One trailing "\" is accepted; an empty part (leading or doubled "\") is not.
bool ParseKeyPath(std::string_view path, KeyPath* out) {
  if (path.size() > kMaxKeyPath || path.find('\0') != std::string_view::npos) return false;
  if (!path.empty() && path.front() == '\\') return false;
  if (!path.empty() && path.back() == '\\') path.remove_suffix(1);
  out->parts.clear();
  if (!path.empty()) {
    size_t start = 0;
    while (true) {
      size_t end = path.find('\\', start);
      std::string_view part = path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
      if (part.empty() || part.size() > kMaxKeyPart) return false;
      out->parts.push_back(part);
      if (end == std::string_view::npos) break;
      start = end + 1;
    }
  }
  out->fold = Fold(path);
  return true;
}

bool ValidValueName(std::string_view name) {
  return name.size() <= kMaxValueName && name.find('\0') == std::string_view::npos;
}

Status InvalidPath() { return Fail(Status::InvalidArgument, "malformed key path"); }
Status InvalidName() { return Fail(Status::InvalidArgument, "malformed value name"); }

// Id of the key with the folded path, or -1 (*code tells an error).
int64_t FindKey(const OpenHive& h, const std::string& fold, int* code) {
  StatementUse use(h[kKeyId]);
  use.BindText(1, fold);
  *code = use.Step();
  if (*code == SQLITE_ROW) {
    *code = SQLITE_OK;
    return use.Int(0);
  }
  if (*code == SQLITE_DONE) *code = SQLITE_OK;
  return -1;
}

// Creates the missing keys of path inside the open transaction.
int64_t EnsureKey(const OpenHive& h, const KeyPath& path, int* code) {
  int64_t id = FindKey(h, path.fold, code);
  if (id >= 0 || *code != SQLITE_OK) return id;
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
      if (*code != SQLITE_DONE) return -1;
    }
    parent = FindKey(h, prefix, code);
    if (parent < 0) {
      if (*code == SQLITE_OK) *code = SQLITE_CORRUPT;
      return -1;
    }
  }
  return parent;
}

// Runs body inside BEGIN IMMEDIATE ... COMMIT; body returns an SQLite code
// (SQLITE_OK to commit) and may set *status for a non-error outcome.
template <class Body>
Status InTransaction(const OpenHive& h, const char* what, Body body) {
  sqlite3* db = h.db.get();
  int code;
  {
    StatementUse begin(h[kBegin]);
    code = begin.Step();
  }
  if (code != SQLITE_DONE) return FailSqlite(db, code, what);
  Status outcome = Status::Ok;
  code = body(&outcome);
  if (code == SQLITE_OK && outcome == Status::Ok) {
    StatementUse commit(h[kCommit]);
    code = commit.Step();
    if (code == SQLITE_DONE) return Status::Ok;
  }
  Status status = code == SQLITE_OK ? outcome : FailSqlite(db, code, what);
  StatementUse rollback(h[kRollback]);
  rollback.Step();
  return status;
}

// Finds a value and hands its bytes, after the view, to use(type, data, size).
template <class Use>
Status WithValue(Hive hive, std::string_view keyPath, std::string_view valueName, View view, Use use) {
  KeyPath path;
  if (!ParseKeyPath(keyPath, &path)) return InvalidPath();
  if (!ValidValueName(valueName)) return InvalidName();
  std::string nameFold = Fold(valueName);

  Connection& c = ConnectionOf(hive);
  std::lock_guard lock(c.mutex);
  Status status = Acquire(hive, c, false);
  if (status != Status::Ok) return status;
  const OpenHive& h = *c.open;

  StatementUse get(h[kGetValue]);
  get.BindText(1, path.fold);
  get.BindText(2, nameFold);
  int code = get.Step();
  if (code == SQLITE_DONE) return Status::NotFound;
  if (code != SQLITE_ROW) return FailSqlite(h.db.get(), code, "cannot read the setting");
  auto type = static_cast<uint32_t>(get.Int(0));
  auto form = static_cast<TextForm>(get.Int(1));
  auto [data, size] = get.Blob(2);
  if (IsTextType(type)) {
    std::vector<uint8_t> converted;
    if (view == View::Narrow && form == TextForm::Wide) {
      converted = detail::Utf16LeBytesToUtf8(data, size);
      return use(type, converted.data(), converted.size());
    }
    if (view == View::Wide && form == TextForm::Narrow) {
      converted = detail::Utf8ToUtf16LeBytes(data, size);
      return use(type, converted.data(), converted.size());
    }
  }
  return use(type, data, size);
}

}  // namespace

bool IsTextType(uint32_t type) {
  return type == kTypeString || type == kTypeExpandString || type == kTypeMultiString;
}

const char* StatusText(Status status) {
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
                       size_t capacity) {
  RegisterForkHandlers();
  if (buffer == nullptr && capacity != 0) return {Fail(Status::InvalidArgument, "no buffer"), kTypeNone, 0};
  QueryResult result;
  result.status = WithValue(hive, keyPath, valueName, view, [&](uint32_t type, const uint8_t* data, size_t size) {
    result.type = type;
    result.size = size;
    if (size > capacity) return Status::MoreData;
    if (size != 0) std::memcpy(buffer, data, size);
    return Status::Ok;
  });
  if (result.status != Status::Ok && result.status != Status::MoreData) {
    result.type = kTypeNone;
    result.size = 0;
  }
  return result;
}

QueryResult QueryValue(Hive hive, std::u16string_view keyPath, std::u16string_view valueName, View view,
                       void* buffer, size_t capacity) {
  return QueryValue(hive, detail::Utf16ToUtf8(keyPath), detail::Utf16ToUtf8(valueName), view, buffer, capacity);
}

Status GetValue(Hive hive, std::string_view keyPath, std::string_view valueName, View view,
                std::vector<uint8_t>* out, uint32_t* type) {
  RegisterForkHandlers();
  return WithValue(hive, keyPath, valueName, view, [&](uint32_t valueType, const uint8_t* data, size_t size) {
    if (out != nullptr) out->assign(data, data + size);
    if (type != nullptr) *type = valueType;
    return Status::Ok;
  });
}

Status SetValue(Hive hive, std::string_view keyPath, std::string_view valueName, uint32_t type, const void* data,
                size_t size, TextForm form) {
  RegisterForkHandlers();
  KeyPath path;
  if (!ParseKeyPath(keyPath, &path)) return InvalidPath();
  if (!ValidValueName(valueName)) return InvalidName();
  if (size > kMaxValueSize || (data == nullptr && size != 0))
    return Fail(Status::InvalidArgument, "value too large or without data");
  if (form != TextForm::Narrow && form != TextForm::Wide) return Fail(Status::InvalidArgument, "unknown text form");
  std::string nameFold = Fold(valueName);
  int64_t storedForm = IsTextType(type) ? static_cast<int64_t>(form) : static_cast<int64_t>(TextForm::Narrow);

  Connection& c = ConnectionOf(hive);
  std::lock_guard lock(c.mutex);
  Status status = Acquire(hive, c, true);
  if (status != Status::Ok) return status;
  const OpenHive& h = *c.open;
  return InTransaction(h, "cannot write the setting", [&](Status*) {
    int code = SQLITE_OK;
    int64_t key = EnsureKey(h, path, &code);
    if (key < 0) return code;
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

Status SetValue(Hive hive, std::u16string_view keyPath, std::u16string_view valueName, uint32_t type,
                const void* data, size_t size, TextForm form) {
  return SetValue(hive, detail::Utf16ToUtf8(keyPath), detail::Utf16ToUtf8(valueName), type, data, size, form);
}

Status CreateKey(Hive hive, std::string_view keyPath) {
  RegisterForkHandlers();
  KeyPath path;
  if (!ParseKeyPath(keyPath, &path)) return InvalidPath();
  Connection& c = ConnectionOf(hive);
  std::lock_guard lock(c.mutex);
  Status status = Acquire(hive, c, true);
  if (status != Status::Ok) return status;
  const OpenHive& h = *c.open;
  return InTransaction(h, "cannot create the key", [&](Status*) {
    int code = SQLITE_OK;
    EnsureKey(h, path, &code);
    return code;
  });
}

Status DeleteValue(Hive hive, std::string_view keyPath, std::string_view valueName) {
  RegisterForkHandlers();
  KeyPath path;
  if (!ParseKeyPath(keyPath, &path)) return InvalidPath();
  if (!ValidValueName(valueName)) return InvalidName();
  std::string nameFold = Fold(valueName);
  Connection& c = ConnectionOf(hive);
  std::lock_guard lock(c.mutex);
  // A missing hive has nothing to delete; an existing read-only one refuses.
  Status status = Acquire(hive, c, false);
  if (status == Status::Ok) status = Acquire(hive, c, true);
  if (status != Status::Ok) return status;
  const OpenHive& h = *c.open;
  return InTransaction(h, "cannot delete the setting", [&](Status* outcome) {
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
    if (code != SQLITE_DONE) return code;
    if (sqlite3_changes(h.db.get()) == 0) *outcome = Status::NotFound;
    return SQLITE_OK;
  });
}

Status DeleteValue(Hive hive, std::u16string_view keyPath, std::u16string_view valueName) {
  return DeleteValue(hive, detail::Utf16ToUtf8(keyPath), detail::Utf16ToUtf8(valueName));
}

Status DeleteKey(Hive hive, std::string_view keyPath) {
  RegisterForkHandlers();
  KeyPath path;
  if (!ParseKeyPath(keyPath, &path)) return InvalidPath();
  if (path.parts.empty()) return Fail(Status::InvalidArgument, "the root key cannot be deleted");
  std::string below = path.fold + "\\";
  std::string beyond = path.fold + "]";
  Connection& c = ConnectionOf(hive);
  std::lock_guard lock(c.mutex);
  Status status = Acquire(hive, c, false);
  if (status == Status::Ok) status = Acquire(hive, c, true);
  if (status != Status::Ok) return status;
  const OpenHive& h = *c.open;
  return InTransaction(h, "cannot delete the key", [&](Status* outcome) {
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
      if (code != SQLITE_DONE) return code;
    }
    return SQLITE_OK;
  });
}

bool KeyExists(Hive hive, std::string_view keyPath) {
  RegisterForkHandlers();
  KeyPath path;
  if (!ParseKeyPath(keyPath, &path)) return false;
  Connection& c = ConnectionOf(hive);
  std::lock_guard lock(c.mutex);
  if (Acquire(hive, c, false) != Status::Ok) return false;
  int code = SQLITE_OK;
  return FindKey(*c.open, path.fold, &code) >= 0;
}

namespace {

// Runs list (given the open hive and the key's id) for an existing key.
template <class List>
Status WithKey(Hive hive, std::string_view keyPath, List list) {
  RegisterForkHandlers();
  KeyPath path;
  if (!ParseKeyPath(keyPath, &path)) return InvalidPath();
  Connection& c = ConnectionOf(hive);
  std::lock_guard lock(c.mutex);
  Status status = Acquire(hive, c, false);
  if (status != Status::Ok) return status;
  const OpenHive& h = *c.open;
  int code = SQLITE_OK;
  int64_t key = FindKey(h, path.fold, &code);
  if (code != SQLITE_OK) return FailSqlite(h.db.get(), code, "cannot read the key");
  if (key < 0) return Status::NotFound;
  code = list(h, key);
  return code == SQLITE_DONE ? Status::Ok : FailSqlite(h.db.get(), code, "cannot list the key");
}

}  // namespace

Status ListSubkeys(Hive hive, std::string_view keyPath, std::vector<std::string>* names) {
  names->clear();
  return WithKey(hive, keyPath, [&](const OpenHive& h, int64_t key) {
    StatementUse list(h[kListKeys]);
    list.BindInt(1, key);
    int code;
    while ((code = list.Step()) == SQLITE_ROW) names->emplace_back(list.Text(0));
    return code;
  });
}

Status ListValues(Hive hive, std::string_view keyPath, std::vector<ValueEntry>* values) {
  values->clear();
  return WithKey(hive, keyPath, [&](const OpenHive& h, int64_t key) {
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

std::string LastErrorText() { return tLastError; }

void CloseAll() {
  pid_t pid = getpid();
  for (Hive hive : {Hive::User, Hive::Machine}) {
    Connection& c = ConnectionOf(hive);
    std::lock_guard lock(c.mutex);
    if (c.open != nullptr && c.pid != pid) Abandon(std::move(c.open));
    c.open.reset();
  }
}

}  // namespace corvane::settings
