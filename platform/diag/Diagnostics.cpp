#include "platform/diag/Diagnostics.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <string>

namespace corvane::diag {
namespace {

// Where reports go now: -1 off, 2 standard error, 0 the named file.
int Destination(const char*& path, bool standardErrorWhenUnset = false) noexcept
{
    const char* value = std::getenv(kDiagnosticsVariable);
    if (value == nullptr)
        return standardErrorWhenUnset ? STDERR_FILENO : -1;
    if (value[0] == '\0' || std::strcmp(value, "0") == 0)
        return -1;
    if (std::strcmp(value, "1") == 0)
        return STDERR_FILENO;
    path = value;
    return 0;
}

void WriteAll(int fd, const char* data, size_t size) noexcept
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        data += written;
        size -= static_cast<size_t>(written);
    }
}

void WriteLine(std::string_view area, std::string_view text, bool standardErrorWhenUnset = false) noexcept
{
    const char* path = nullptr;
    const int destination = Destination(path, standardErrorWhenUnset);
    if (destination < 0)
        return;
    // Built on the stack: a report about running out of memory must still go
    // out. A longer text is cut.
    char line[2048];
    int used = std::snprintf(line, sizeof line, "corvane[%d] %.*s: ", static_cast<int>(::getpid()),
                             static_cast<int>(area.size() > 200 ? 200 : area.size()), area.data());
    if (used < 0)
        return;
    size_t at = static_cast<size_t>(used) < sizeof line ? static_cast<size_t>(used) : sizeof line - 1;
    for (char c : text) {
        if (at + 1 >= sizeof line)
            break;
        line[at++] = (c == '\n' || c == '\r') ? ' ' : c;
    }
    line[at++] = '\n';

    if (destination == STDERR_FILENO) {
        WriteAll(STDERR_FILENO, line, at);
        return;
    }
    const int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644);
    if (fd < 0)
        return;
    WriteAll(fd, line, at);
    ::close(fd);
}

} // namespace

bool Enabled() noexcept
{
    const char* path = nullptr;
    return Destination(path) >= 0;
}

void Report(std::string_view area, std::string_view text) noexcept { WriteLine(area, text); }

namespace {

void FormatAndWrite(const char* area, bool standardErrorWhenUnset, const char* format, va_list args) noexcept
{
    char text[2048];
    const int length = std::vsnprintf(text, sizeof text, format, args);
    if (length < 0)
        return;
    WriteLine(area ? area : "",
              std::string_view(text, static_cast<size_t>(length) < sizeof text ? static_cast<size_t>(length)
                                                                               : sizeof text - 1),
              standardErrorWhenUnset);
}

} // namespace

void Reportf(const char* area, const char* format, ...) noexcept
{
    if (!Enabled())
        return;
    va_list args;
    va_start(args, format);
    FormatAndWrite(area, false, format, args);
    va_end(args);
}

void ReportfOrStandardError(const char* area, const char* format, ...) noexcept
{
    const char* path = nullptr;
    if (Destination(path, true) < 0)
        return;
    va_list args;
    va_start(args, format);
    FormatAndWrite(area, true, format, args);
    va_end(args);
}

void ReportCurrentException(const char* where) noexcept
{
    if (!Enabled())
        return;
    const char* place = where ? where : "call";
    try {
        throw;
    } catch (const std::bad_alloc&) {
        Reportf("boundary", "%s failed: out of memory", place);
    } catch (const std::exception& e) {
        Reportf("boundary", "%s failed: %s", place, e.what());
    } catch (...) {
        Reportf("boundary", "%s failed: unknown exception", place);
    }
}

} // namespace corvane::diag
