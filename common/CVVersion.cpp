/*
 * Turns dotted version text into four numbers and back, and fills a version from a file's version
 * resource. GetProgramVersion finds the running program's path and passes it to
 * GetFileVersionString, which reads the resource and gives its product version text to Parse.
 * Parse calls ScanNumber for one number at a time, sharing a position that moves forward only on
 * success.
 */
#include "common/CVVersion.h"

#include "platform/dynlib/DynamicLibrary.h"
#include "platform/version/VersionResource.h"

#include <charconv>
#include <limits>
#include <string>

namespace {

bool IsBlank(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// One "%d" of a scan: blanks, an optional sign, at least one digit, and the
// value within 32 bits. Advances *at past it on success.
bool ScanNumber(const char* text, size_t length, size_t* at, int32_t* value) noexcept
{
    size_t i = *at;
    while (i < length && IsBlank(text[i]))
        ++i;
    bool negative = false;
    // from_chars reads no sign into an unsigned value, so the sign is taken here, and at most one:
    // "+-5" fails.
    if (i < length && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    uint64_t magnitude = 0;
    auto [end, error] = std::from_chars(text + i, text + length, magnitude);
    if (error != std::errc() || end == text + i)
        return false;
    // The negative side reaches one further: "-2147483648" is read, "2147483648" is not. Negating
    // in 64 bits keeps that case from overflowing.
    const uint64_t limit = negative ? uint64_t{1} << 31 : (uint64_t{1} << 31) - 1;
    if (magnitude > limit)
        return false;
    *value = negative ? static_cast<int32_t>(-static_cast<int64_t>(magnitude)) : static_cast<int32_t>(magnitude);
    *at = static_cast<size_t>(end - text);
    return true;
}

CVUnicodeString FromUtf8(const std::string& text) noexcept
{
    CVUnicodeString result;
    result.AssignUtf8(text.data(), text.size());
    return result;
}

} // namespace

CVVersion CVVersion::Parse(const CVString& text) noexcept
{
    CVVersion version;
    int32_t* parts[] = {&version.major, &version.minor, &version.patch, &version.build};
    const char* data = text.CStr();
    const size_t length = static_cast<size_t>(text.Length());
    size_t at = 0;
    for (size_t i = 0; i < 4; ++i) {
        if (i > 0) {
            if (at >= length || data[at] != '.')
                break;
            ++at;
        }
        if (!ScanNumber(data, length, &at, parts[i]))
            break;
    }
    // "4.0.170512.0" moves too, since a written zero build looks like a missing one; a patch of
    // exactly 100000 stays.
    if (version.patch > 100000 && version.build == 0) {
        version.build = version.patch;
        version.patch = 0;
    }
    return version;
}

CVString CVVersion::ToString() const noexcept
{
    // Three numbers of at most 11 characters ("-2147483648") and two dots need 35; no terminator
    // is stored.
    char text[3 * 12];
    char* end = text + sizeof text;
    char* at = text;
    const int32_t shown[] = {major, minor, build};
    for (size_t i = 0; i < 3; ++i) {
        if (i > 0)
            *at++ = '.';
        at = std::to_chars(at, end, shown[i]).ptr;
    }
    return CVString(text, static_cast<uint64_t>(at - text));
}

bool GetFileVersionString(const CVUnicodeString& path, CVUnicodeString* productName, CVUnicodeString* copyright,
                          CVVersion* version) noexcept
{
    // The outputs are reset before path is read, so path must not be one of them.
    if (productName)
        productName->Clear();
    if (copyright)
        copyright->Clear();
    if (version)
        *version = CVVersion();
    try {
        CVString file = path.ToUtf8();
        corvane::version::VersionResource resource;
        if (file.IsEmpty() ||
            !corvane::version::ReadVersionResource(std::string(file.CStr(), file.Length()), &resource))
            return false;
        if (productName)
            *productName = FromUtf8(resource.productName);
        if (copyright)
            *copyright = FromUtf8(resource.legalCopyright);
        if (version)
            *version = CVVersion::Parse(CVString(resource.productVersion.data(), resource.productVersion.size()));
        return true;
    } catch (...) {
        return false;
    }
}

CVVersion GetProgramVersion() noexcept
{
    CVVersion version;
    try {
        std::string program = corvane::dynlib::ProgramPath();
        CVUnicodeString path;
        path.AssignUtf8(program.data(), program.size());
        // The result can be dropped: version is still zero after a failure.
        GetFileVersionString(path, nullptr, nullptr, &version);
    } catch (...) {
    }
    return version;
}
