#include "common/XmlFile.h"

#include <tinyxml.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <memory>

namespace Common {
namespace {

struct FileCloser {
    void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

bool IsSpace(char c) noexcept
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsDigit(char c) noexcept { return c >= '0' && c <= '9'; }

// Reads one "%d" at text; on success stores the value, advances text and
// answers true.
bool ScanOne(const char*& text, int32_t& value) noexcept
{
    // Accumulated as a negative number so INT32_MIN fits.
    const char* p = text;
    while (IsSpace(*p))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    if (!IsDigit(*p))
        return false;
    int64_t accumulated = 0;
    bool outOfRange = false;
    for (; IsDigit(*p); ++p) {
        accumulated = accumulated * 10 - (*p - '0');
        if (accumulated < INT32_MIN) {
            outOfRange = true;
            accumulated = INT32_MIN; // keeps the loop from overflowing
        }
    }
    if (!negative && accumulated < -int64_t{INT32_MAX})
        outOfRange = true;
    if (outOfRange)
        return false;
    value = negative ? static_cast<int32_t>(accumulated) : static_cast<int32_t>(-accumulated);
    text = p;
    return true;
}

} // namespace

bool ParseXmlFile(TiXmlDocument& document, std::FILE* file) noexcept
{
    try {
        document.Clear();
        if (!file)
            return false;
        const int descriptor = fileno(file);
        if (descriptor >= 0) {
            struct stat info {};
            if (fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0 ||
                static_cast<uint64_t>(info.st_size) > kMaxXmlFileBytes)
                return false;
        } else {
            // A stream without a descriptor (in memory): measure it.
            if (std::fseek(file, 0, SEEK_END) != 0)
                return false;
            const long size = std::ftell(file);
            if (size <= 0 || static_cast<uint64_t>(size) > kMaxXmlFileBytes || std::fseek(file, 0, SEEK_SET) != 0)
                return false;
        }
        // A document that does not parse counts as no document: a catalogue
        // or status file cut short must not pass for a smaller product.
        if (!document.LoadFile(file)) {
            document.Clear();
            return false;
        }
        return true;
    } catch (...) {
        document.Clear();
        return false;
    }
}

bool LoadXmlFile(TiXmlDocument& document, const CVUnicodeString& path) noexcept
{
    document.Clear();
    if (path.IsEmpty())
        return false;
    const CVString utf8 = path.ToUtf8();
    // Opened without blocking so a FIFO in its place cannot hang the reader;
    // ParseXmlFile then refuses everything but a regular file.
    const int descriptor = open(utf8.CStr(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0)
        return false;
    FilePtr file(fdopen(descriptor, "rb"));
    if (!file) {
        close(descriptor);
        return false;
    }
    return ParseXmlFile(document, file.get());
}

int32_t ScanInt32(const char* text) noexcept
{
    int32_t value = 0;
    if (text)
        ScanOne(text, value);
    return value;
}

} // namespace Common
