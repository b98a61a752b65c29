#include "stowmaster/services/Log.h"

#include "common/Paths.h"
#include "common/RegistrySettings.h"

#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

namespace corvane::stowmaster {
namespace {

// The first path built in the process creates the logs folder; a folder
// removed later is not made again, so its lines are lost until the next start.
std::atomic<bool> folderToCreate{true};

// Writes text as the C runtime's text mode does on the program's home
// system: each line feed becomes carriage return and line feed.
void WriteTextMode(std::FILE* file, const char* text, size_t length)
{
    size_t start = 0;
    for (size_t i = 0; i < length; ++i) {
        if (text[i] != '\n')
            continue;
        if (i > start)
            std::fwrite(text + start, 1, i - start, file);
        std::fwrite("\r\n", 1, 2, file);
        start = i + 1;
    }
    if (length > start)
        std::fwrite(text + start, 1, length - start, file);
}

template <typename Char, typename Formatter>
std::basic_string<Char> FormatGrowing(const Char* format, const Common::cvformat::Arg* args, size_t count,
                                      Formatter formatter)
{
    std::vector<Char> buffer(512);
    for (;;) {
        const Common::cvformat::Result result = formatter(buffer.data(), buffer.size(), format, args, count);
        if (!result.truncated)
            return std::basic_string<Char>(buffer.data(), result.length);
        buffer.resize(buffer.size() * 4);
    }
}

struct LocalTime {
    struct tm fields {};
    int milliseconds = 0;
};

LocalTime Now()
{
    LocalTime now;
    struct timespec spec {};
    clock_gettime(CLOCK_REALTIME, &spec);
    const time_t seconds = spec.tv_sec;
    localtime_r(&seconds, &now.fields);
    now.milliseconds = static_cast<int>(spec.tv_nsec / 1000000);
    return now;
}

} // namespace

LogFile::~LogFile() { CloseLogFile(*this); }

bool IsDynamicLogOn() noexcept
{
    static const bool on = [] {
        char value[kDynamicLogCapacity];
        return ReadDynamicLogSetting(value) && value[0] == 'y';
    }();
    return on;
}

CVUnicodeString GetLogFolder() noexcept
{
    const CVUnicodeString documents = GetDocumentsFolder();
    if (documents.IsEmpty())
        return CVUnicodeString();
    const CVUnicodeString& separator = PathSeparatorW();
    CVUnicodeString folder = StripTrailingBackslash(documents);
    folder.Append(separator);
    folder.Append(u"CorvaneFX");
    folder.Append(separator);
    folder.Append(u"Logs");
    folder.Append(separator);
    return folder;
}

void LogFilePath(LogFile& log, const char* fileName) noexcept
{
    log.path.Clear();
    if (!fileName) {
        if (!IsDynamicLogOn())
            return;
        fileName = kDefaultLogName;
    }
    if (!*fileName)
        return;
    // Without a documents folder the name stands alone, relative to the
    // current folder.
    const CVUnicodeString folder = GetLogFolder();
    if (!folder.IsEmpty() && folderToCreate.exchange(false))
        CreateDirectoryTree(folder);
    CVUnicodeString path = folder;
    path.Append(CVUnicodeString(fileName));
    if (path.Length() > kMaxLogPathChars)
        return;
    log.path = path;
}

bool OpenLogFile(LogFile& log) noexcept
{
    CloseLogFile(log);
    if (log.path.IsEmpty())
        return false;
    // The descriptor never leaks into programs the desktop program starts,
    // and a link planted under the log's name is not followed: the program
    // may run for an installer as root.
    log.file = OpenForAppendNoFollow(log.path.ToUtf8().CStr());
    return log.file != nullptr;
}

bool OpenLog(LogFile& log, const char* fileName) noexcept
{
    LogFilePath(log, fileName);
    return OpenLogFile(log);
}

void CloseLogFile(LogFile& log) noexcept
{
    if (log.file) {
        std::fclose(log.file);
        log.file = nullptr;
    }
}

int32_t WriteStartLine(LogFile& log) noexcept
{
    const int32_t processId = static_cast<int32_t>(getpid());
    if (!log.file)
        return processId;
    const CVUnicodeString program = GetModulePath(nullptr);
    const uint64_t separator = program.ReverseFind(PathSeparatorW());
    const CVUnicodeString name = separator == CVUnicodeString::npos ? program : program.Substr(separator + 1);
    LogText(log, "[%S#%d]  ", name, processId);
    return processId;
}

void WriteDatePrefix(LogFile& log) noexcept
{
    if (!log.file)
        return;
    const LocalTime now = Now();
    LogText(log, "%02d/%02d/%02d ", now.fields.tm_year + 1900, now.fields.tm_mon + 1, now.fields.tm_mday);
}

void WriteTimePrefix(LogFile& log) noexcept
{
    if (!log.file)
        return;
    const LocalTime now = Now();
    LogText(log, "%02d:%02d:%02d.%03d  ", now.fields.tm_hour, now.fields.tm_min, now.fields.tm_sec, now.milliseconds);
}

namespace logdetail {

void WriteFormatted(LogFile& log, const char* format, const Common::cvformat::Arg* args, size_t count,
                    bool newline) noexcept
{
    if (!log.file || !format)
        return;
    try {
        std::string text = FormatGrowing(format, args, count, Common::cvformat::FormatNarrow);
        if (newline)
            text.push_back('\n');
        WriteTextMode(log.file, text.data(), text.size());
    } catch (...) {
    }
}

void WriteFormattedW(LogFile& log, const char16_t* format, const Common::cvformat::Arg* args, size_t count,
                     bool newline) noexcept
{
    if (!log.file || !format)
        return;
    try {
        const std::u16string wide = FormatGrowing(format, args, count, Common::cvformat::FormatWide);
        CVString text = CVUnicodeString(wide.data(), wide.size()).ToUtf8();
        if (newline)
            text.Append("\n");
        WriteTextMode(log.file, text.CStr(), static_cast<size_t>(text.Length()));
    } catch (...) {
    }
}

} // namespace logdetail

void LogStartLine(const CVString& arguments) noexcept
{
    LogFile log;
    if (!OpenLog(log, nullptr))
        return;
    WriteDatePrefix(log);
    WriteTimePrefix(log);
    WriteStartLine(log);
    LogLine(log, "Running %s", arguments);
}

void ReportToUser(const char* prefix, const CVString& text) noexcept
{
    std::fprintf(stderr, "Stowmaster64: %s\n", text.CStr());
    std::fflush(stderr);
    LogFile log;
    if (!OpenLog(log, kDefaultLogName))
        return;
    WriteDatePrefix(log);
    WriteTimePrefix(log);
    LogLine(log, "%s%s", prefix, text);
}

void LogSignInFailure(const CVString& email, const CVString& message) noexcept
{
    LogFile log;
    if (!OpenLog(log, kDefaultLogName))
        return;
    WriteDatePrefix(log);
    WriteTimePrefix(log);
    LogLine(log, "ERROR: ProcessLogin failed to validate account '%s':\n[[%s]]", email,
            LoggedBodyHead(message.CStr(), static_cast<size_t>(message.Length())));
}

CVString LoggedBodyHead(const char* data, size_t size) noexcept
{
    try {
        if (!data || size == 0)
            return CVString();
        if (size <= kLoggedBodyBytes)
            return CVString(data, size);
        size_t head = kLoggedBodyBytes;
        // Back off continuation bytes so the cut falls before a whole
        // character; a body that is not UTF-8 at all loses at most three.
        for (int step = 0; step < 3 && head > 0 && (static_cast<unsigned char>(data[head]) & 0xC0) == 0x80; ++step)
            --head;
        std::string text(data, head);
        text += "\n... (" + std::to_string(size) + " bytes in all)";
        return CVString(text.data(), text.size());
    } catch (...) {
        return CVString();
    }
}

CVString MaskPasswordInUrl(const CVString& url) noexcept
{
    try {
        const std::string text(url.CStr(), static_cast<size_t>(url.Length()));
        const size_t query = text.find('?');
        if (query == std::string::npos)
            return url;
        size_t end = text.find('#', query);
        if (end == std::string::npos)
            end = text.size();
        std::string out = text.substr(0, query + 1);
        size_t pair = query + 1;
        while (pair <= end) {
            size_t next = text.find('&', pair);
            if (next == std::string::npos || next > end)
                next = end;
            const std::string piece = text.substr(pair, next - pair);
            const size_t equals = piece.find('=');
            if (equals != std::string::npos && piece.compare(0, equals, "password") == 0)
                out += "password=***";
            else
                out += piece;
            if (next < end)
                out.push_back('&');
            pair = next + 1;
        }
        out += text.substr(end);
        return CVString(out.data(), out.size());
    } catch (...) {
        return CVString();
    }
}

} // namespace corvane::stowmaster
