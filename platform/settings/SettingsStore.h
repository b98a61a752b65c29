#pragma once
// The settings store: the two registry hives of the system (the user's and the
// machine's), kept in one SQLite database file per hive.
//
// Semantics follow the registry's:
// - Key paths are "\"-separated ("Software\Corvane\Common"); the empty path is
//   the hive's root. Key and value names compare ignoring the case of ASCII
//   letters and keep the case they were created with. The empty value name is
//   the key's default value.
// - A value keeps its type number and exactly the bytes that were written. A
//   text value (types 1, 2 and 7) also remembers whether it was written narrow
//   (UTF-8) or wide (UTF-16LE); a query asks for a view, and a narrow or wide
//   view of a text value written in the other form is converted on the way
//   out, terminators included. Sizes, capacities and "more data" answers apply
//   to the bytes the view returns.
// - Setting a value creates the missing keys of its path.
//
// Key paths and names are data only: they never reach the file system.
// Every function may be called from any thread; each hive has one connection
// per process, used under a lock and opened again in a forked child. Reads
// this process has answered are remembered until any process commits to the
// hive, so a warm read costs no system call in the user's hive (the index of
// its write-ahead log is mapped) and one read of the file's first bytes in
// the machine's; a hive file replaced by hand (removed and created anew) is
// noticed within a millisecond.
//
// No call waits longer than the busy time-out, for another process's lock nor
// for another thread's use of the same hive; a call that cannot get the file
// in that time fails (a read answers Failed) and LastErrorText() says why.
//
// Reading never needs write access to the hive file, its folder or its side
// files, and creates nothing: a standard user reads the machine's settings,
// and a read-only home folder still yields the user's. To that end the
// machine's hive has a rollback journal, whose readers take shared locks that
// keep writers out while they read, and the user's a write-ahead log; a write
// puts a hive that another program switched back in its mode. A read answers
// only values that were committed, and never fails because another process
// writes the hive at the same time.
//
// Writers keep a reserve file beside each hive (its name with "-reserve"):
// a deletion that finds the disk full gives it up and goes through, so that
// settings can still be deleted then.
//
// Locations: the user hive is $CORVANE_SETTINGS_USER, else
// ${XDG_CONFIG_HOME:-$HOME/.config}/Corvane/settings.db (file 0600, folder
// 0700); the machine hive is $CORVANE_SETTINGS_MACHINE, else
// /etc/Corvane/settings.db (created 0644 in a 0755 folder, so only its owner,
// normally root, writes it). A hive whose file does not exist has no keys and
// no values; the first write creates it. A hive file the process may not write
// is opened read-only and writes to it answer AccessDenied.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::settings {

enum class Hive { User, Machine };

// Registry type numbers, so a value means what it means on Windows.
inline constexpr uint32_t kTypeNone = 0;
inline constexpr uint32_t kTypeString = 1;       // REG_SZ
inline constexpr uint32_t kTypeExpandString = 2; // REG_EXPAND_SZ
inline constexpr uint32_t kTypeBinary = 3;       // REG_BINARY
inline constexpr uint32_t kTypeDword = 4;        // REG_DWORD
inline constexpr uint32_t kTypeMultiString = 7;  // REG_MULTI_SZ

// True for the types whose bytes are text (converted by narrow and wide views).
bool IsTextType(uint32_t type);

// How the bytes of a text value were written.
enum class TextForm : uint8_t { Narrow = 1, Wide = 2 };

// How a query returns a value. Non-text values are returned as stored by
// every view.
enum class View {
    AsStored, // the bytes exactly as written
    Narrow,   // text values as UTF-8
    Wide,     // text values as UTF-16LE
};

enum class Status {
    Ok,
    NotFound,        // the key or the value does not exist
    MoreData,        // the caller's capacity is too small; the size needed is given
    AccessDenied,    // the hive cannot be written by this process
    InvalidArgument, // a malformed key path or name, or a value too large
    Failed,          // the database could not be opened or read
};

const char* StatusText(Status status);

// Largest value the store accepts.
inline constexpr size_t kMaxValueSize = 64u * 1024 * 1024;

struct QueryResult {
    Status status = Status::NotFound;
    uint32_t type = kTypeNone; // set when the value exists (Ok or MoreData)
    size_t size = 0;           // bytes copied (Ok) or bytes needed (MoreData)
};

// Reads a value into buffer (capacity bytes; buffer may be null when capacity
// is 0). A value larger than the capacity answers MoreData with the size
// needed and leaves the buffer untouched; an empty value answers Ok with size 0.
QueryResult QueryValue(Hive hive, std::string_view keyPath, std::string_view valueName, View view, void* buffer,
                       size_t capacity);
QueryResult QueryValue(Hive hive, std::u16string_view keyPath, std::u16string_view valueName, View view, void* buffer,
                       size_t capacity);

// Reads a whole value. Returns NotFound, Ok (bytes in *out) or an error.
Status GetValue(Hive hive, std::string_view keyPath, std::string_view valueName, View view, std::vector<uint8_t>* out,
                uint32_t* type = nullptr);

// Writes a value, creating the missing keys of its path. form tells what the
// bytes of a text value are and is ignored for other types. An existing value
// keeps the case of its name.
Status SetValue(Hive hive, std::string_view keyPath, std::string_view valueName, uint32_t type, const void* data,
                size_t size, TextForm form = TextForm::Narrow);
Status SetValue(Hive hive, std::u16string_view keyPath, std::u16string_view valueName, uint32_t type, const void* data,
                size_t size, TextForm form = TextForm::Wide);

// Creates a key and its missing parents (no value).
Status CreateKey(Hive hive, std::string_view keyPath);

// NotFound when the key or the value is missing.
Status DeleteValue(Hive hive, std::string_view keyPath, std::string_view valueName);
Status DeleteValue(Hive hive, std::u16string_view keyPath, std::u16string_view valueName);

// Deletes a key with all its sub-keys and values. The root cannot be deleted.
Status DeleteKey(Hive hive, std::string_view keyPath);

bool KeyExists(Hive hive, std::string_view keyPath);

struct ValueEntry {
    std::string name;
    uint32_t type = kTypeNone;
    TextForm form = TextForm::Narrow; // meaningful for text types only
    std::vector<uint8_t> data;        // as stored
};

// Names of the direct sub-keys, and the values, of a key, ordered by their
// case-folded names. NotFound when the key is missing.
Status ListSubkeys(Hive hive, std::string_view keyPath, std::vector<std::string>* names);
Status ListValues(Hive hive, std::string_view keyPath, std::vector<ValueEntry>* values);

// The file a hive lives in (resolved from the environment at this call).
// Empty when no location can be found (no home folder).
std::string HiveFilePath(Hive hive);

// Text of the last error of this thread's store calls, for messages: it names
// the file and, for a damaged one, what to do.
std::string LastErrorText();

// How long a call may wait for a hive that another process or thread is
// using. Tests and tools may shorten it; it applies to the next call.
inline constexpr int kDefaultBusyTimeoutMs = 5000;
void SetBusyTimeout(int milliseconds);

// Closes both connections (checkpointing the write-ahead log). The next call
// opens them again and reads the locations from the environment afresh.
void CloseAll();

} // namespace corvane::settings
