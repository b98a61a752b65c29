// The desktop program's diagnostic logs: plain text files in the folder
// "CorvaneFX/Logs/" of the user's documents folder. Every line is written by
// opening the file for appending, writing and closing it again, so a log
// survives a crash and threads never share a handle.
//
// The default log ("Stowdeck.log", named by a null file name) is written only
// while the switch "DynamicLog" under "Stowmaster" begins with a lower-case
// "y"; the switch is read once per process, on first use. A log named
// explicitly is always written.
//
// Files keep the line ends of the program's Windows form: every line feed
// written goes to the file as carriage return and line feed.
//
// Nothing here reports an error: a line that cannot be written is dropped.
#pragma once

#include "common/CVFormat.h"
#include "common/CVString.h"

#include <array>
#include <cstdint>
#include <cstdio>

namespace corvane::stowmaster {

inline constexpr const char kDefaultLogName[] = "Stowdeck.log";

// Longest log path in characters; a longer one is not opened at all (rather
// than opened under a cut name).
inline constexpr int64_t kMaxLogPathChars = 1039;

// One log file for the length of one line. The handle is closed when the
// record goes out of scope at the latest.
struct LogFile {
    std::FILE* file = nullptr;
    CVUnicodeString path; // empty until LogFilePath fills it

    LogFile() noexcept = default;
    ~LogFile();
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;
};

// Whether the default log is switched on (read from the settings on the
// first call of the process, then fixed).
bool IsDynamicLogOn() noexcept;

// The logs folder with its trailing separator; empty when there is no
// documents folder. Does not create it.
CVUnicodeString GetLogFolder() noexcept;

// Fills the record's path for the named file (null: the default log, left
// empty while the switch is off; empty name: left empty). The first path
// built in the process creates the logs folder with its missing parents.
void LogFilePath(LogFile& log, const char* fileName) noexcept;

// Opens the record's path for appending; nothing happens for an empty path.
// True when a file is open afterwards.
bool OpenLogFile(LogFile& log) noexcept;

// LogFilePath and OpenLogFile in one step.
bool OpenLog(LogFile& log, const char* fileName) noexcept;

void CloseLogFile(LogFile& log) noexcept;

// "[<program file name>#<process id>]  " when a file is open; returns the
// process id either way.
int32_t WriteStartLine(LogFile& log) noexcept;

// "yyyy/mm/dd " and "hh:mm:ss.mmm  " of the local time.
void WriteDatePrefix(LogFile& log) noexcept;
void WriteTimePrefix(LogFile& log) noexcept;

namespace logdetail {
// An argument as the formatter takes it, an empty string being empty text
// rather than a null pointer.
template <typename T> Common::cvformat::Arg MakeLogArg(const T& value)
{
    Common::cvformat::Arg arg = Common::cvformat::MakeArg(value);
    if (arg.kind == Common::cvformat::ArgKind::Narrow && !arg.narrow)
        arg.narrow = "";
    else if (arg.kind == Common::cvformat::ArgKind::Wide && !arg.wide)
        arg.wide = u"";
    return arg;
}

// Formats without any length limit and writes the text (then "\n" when
// newline is set) to the open file.
void WriteFormatted(LogFile& log, const char* format, const Common::cvformat::Arg* args, size_t count,
                    bool newline) noexcept;
void WriteFormattedW(LogFile& log, const char16_t* format, const Common::cvformat::Arg* args, size_t count,
                     bool newline) noexcept;
} // namespace logdetail

// Text without a line end (for prefixes), and lines (text, then "\n"), with
// narrow or wide formats (see CVFormat.h). Nothing is written when no file
// is open or the format is null; output is never cut.
template <typename... Args> void LogText(LogFile& log, const char* format, const Args&... args) noexcept
{
    const std::array<Common::cvformat::Arg, sizeof...(Args)> list{logdetail::MakeLogArg(args)...};
    logdetail::WriteFormatted(log, format, list.data(), list.size(), false);
}

template <typename... Args> void LogLine(LogFile& log, const char* format, const Args&... args) noexcept
{
    const std::array<Common::cvformat::Arg, sizeof...(Args)> list{logdetail::MakeLogArg(args)...};
    logdetail::WriteFormatted(log, format, list.data(), list.size(), true);
}

template <typename... Args> void LogLineW(LogFile& log, const char16_t* format, const Args&... args) noexcept
{
    const std::array<Common::cvformat::Arg, sizeof...(Args)> list{logdetail::MakeLogArg(args)...};
    logdetail::WriteFormattedW(log, format, list.data(), list.size(), true);
}

// A tagged diagnostic line in the default log: "<tag>: <message>".
template <typename... Args> void LogTagged(const char* tag, const char* format, const Args&... args) noexcept
{
    LogFile log;
    if (!OpenLog(log, nullptr))
        return;
    LogText(log, "%s: ", tag);
    LogLine(log, format, args...);
}

// What the user must see whatever the log switch says: "Stowmaster64: "
// and the text on standard error, and a line of the date, the time, prefix
// and the text in the default log by its name.
void ReportToUser(const char* prefix, const CVString& text) noexcept;

// The program's start line in the default log: date and time, program file
// and process id, then "Running <arguments>" (the arguments joined by blanks).
void LogStartLine(const CVString& arguments) noexcept;

// The line of a refused sign-in, with date and time, in "Stowdeck.log"
// whether or not the default log is on.
void LogSignInFailure(const CVString& email, const CVString& message) noexcept;

// How much of a reply body a log line shows. Replies of the vendor's servers
// are a few kilobytes; a larger one is cut so a broken or hostile server
// cannot fill the disk through the log (the support report copies it whole).
inline constexpr size_t kLoggedBodyBytes = 16384;

// The body as a log line shows it: whole up to kLoggedBodyBytes, otherwise
// its first bytes (never ending inside a UTF-8 sequence) followed by a line
// "... (<n> bytes in all)".
CVString LoggedBodyHead(const char* data, size_t size) noexcept;

// The URL with the value of every query key "password" shown as "***".
CVString MaskPasswordInUrl(const CVString& url) noexcept;

} // namespace corvane::stowmaster
