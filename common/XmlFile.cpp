#include "common/XmlFile.h"

#include "platform/text/Utf.h"

#include "platform/files/RegularFile.h"

#include <tinyxml.h>

#include <sys/stat.h>

#include <climits>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace Common {
namespace {

bool IsSpace(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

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

// Index of the first occurrence of marker at or after from, or npos.
size_t FindFrom(std::string_view text, size_t from, std::string_view marker) noexcept
{
    return from >= text.size() ? std::string_view::npos : text.find(marker, from);
}

// Whether no element of the text nests deeper than limit. Comments, CDATA,
// processing instructions and declarations hold no elements; quoted
// attribute values may hold "/" and ">". A text that is not well-formed may
// count either way: the parser refuses it anyway.
bool NestingWithin(std::string_view text, size_t limit) noexcept
{
    constexpr size_t npos = std::string_view::npos;
    size_t depth = 0;
    size_t at = 0;
    while ((at = FindFrom(text, at, "<")) != npos) {
        const std::string_view rest = text.substr(at);
        size_t end;
        if (rest.starts_with("<!--")) {
            end = FindFrom(text, at + 4, "-->");
            at = end == npos ? npos : end + 3;
        } else if (rest.starts_with("<![CDATA[")) {
            end = FindFrom(text, at + 9, "]]>");
            at = end == npos ? npos : end + 3;
        } else if (rest.starts_with("<?")) {
            end = FindFrom(text, at + 2, "?>");
            at = end == npos ? npos : end + 2;
        } else if (rest.starts_with("<!") || rest.starts_with("</")) {
            if (rest[1] == '/' && depth > 0)
                --depth;
            end = FindFrom(text, at + 2, ">");
            at = end == npos ? npos : end + 1;
        } else {
            if (++depth > limit)
                return false;
            char quote = 0;
            for (end = at + 1; end < text.size(); ++end) {
                const char c = text[end];
                if (quote) {
                    if (c == quote)
                        quote = 0;
                } else if (c == '"' || c == '\'') {
                    quote = c;
                } else if (c == '>') {
                    break;
                }
            }
            if (end >= text.size())
                return true;
            if (text[end - 1] == '/')
                --depth;
            at = end + 1;
        }
        if (at == npos)
            return true;
    }
    return true;
}

// Reads the whole stream from its start.
bool ReadAll(std::FILE* file, size_t size, std::string& out)
{
    if (std::fseek(file, 0, SEEK_SET) != 0)
        return false;
    out.resize(size);
    const size_t read = std::fread(out.data(), 1, size, file);
    out.resize(read);
    return std::ferror(file) == 0;
}

// The text up to its first NUL, CR LF and lone CR made LF (what the parser's
// own file loader hands it), then the padding.
std::string ParserCopy(std::string_view text)
{
    const size_t end = text.find('\0');
    if (end != std::string_view::npos)
        text = text.substr(0, end);
    std::string copy;
    copy.reserve(text.size() + kXmlParserPadding);
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            copy.push_back('\n');
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            copy.push_back(text[i]);
        }
    }
    copy.append(kXmlParserPadding, '\0');
    return copy;
}

constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

} // namespace

bool ParseXmlText(TiXmlDocument& document, std::string_view text, XmlEncoding encoding) noexcept
{
    try {
        document.Clear();
        if (text.empty() || text.size() > kMaxXmlFileBytes || !NestingWithin(text, kMaxXmlDepth))
            return false;
        TiXmlEncoding parserEncoding = TIXML_DEFAULT_ENCODING;
        if (encoding == XmlEncoding::Utf8) {
            parserEncoding = TIXML_ENCODING_UTF8;
        } else if (encoding == XmlEncoding::Utf8OrBytes && !IsWellFormedUtf8(text.data(), text.size())) {
            // Byte for byte the parser knows no byte-order mark.
            if (text.starts_with(kUtf8ByteOrderMark))
                text.remove_prefix(kUtf8ByteOrderMark.size());
            parserEncoding = TIXML_ENCODING_LEGACY;
        }
        const std::string copy = ParserCopy(text);
        document.Parse(copy.c_str(), nullptr, parserEncoding);
        // A document that does not parse counts as no document: a catalogue
        // or status file cut short must not pass for a smaller product.
        if (document.Error()) {
            document.Clear();
            return false;
        }
        return true;
    } catch (...) {
        document.Clear();
        return false;
    }
}

bool XmlNestsWithin(std::string_view text, size_t limit) noexcept { return NestingWithin(text, limit); }

bool ParseXmlFile(TiXmlDocument& document, std::FILE* file, XmlEncoding encoding) noexcept
{
    try {
        document.Clear();
        if (!file)
            return false;
        const int descriptor = fileno(file);
        size_t size = 0;
        if (descriptor >= 0) {
            struct stat info {};
            if (fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0 ||
                static_cast<uint64_t>(info.st_size) > kMaxXmlFileBytes)
                return false;
            size = static_cast<size_t>(info.st_size);
        } else {
            // A stream without a descriptor (in memory): measure it.
            if (std::fseek(file, 0, SEEK_END) != 0)
                return false;
            const long length = std::ftell(file);
            if (length <= 0 || static_cast<uint64_t>(length) > kMaxXmlFileBytes || std::fseek(file, 0, SEEK_SET) != 0)
                return false;
            size = static_cast<size_t>(length);
        }
        std::string text;
        if (!ReadAll(file, size, text))
            return false;
        return ParseXmlText(document, text, encoding);
    } catch (...) {
        document.Clear();
        return false;
    }
}

bool LoadXmlFile(TiXmlDocument& document, const CVUnicodeString& path, XmlEncoding encoding) noexcept
{
    document.Clear();
    if (path.IsEmpty())
        return false;
    const CVString utf8 = path.ToUtf8();
    return !utf8.IsEmpty() && LoadXmlFile(document, utf8.CStr(), encoding);
}

bool LoadXmlFile(TiXmlDocument& document, const char* path, XmlEncoding encoding) noexcept
{
    document.Clear();
    if (!path || !*path)
        return false;
    // Opened without blocking so a FIFO in its place cannot hang the reader,
    // and read only when it is a regular file of a sane size.
    std::string text;
    if (corvane::files::ReadRegularFile(path, kMaxXmlFileBytes, text) != corvane::files::ReadStatus::kRead)
        return false;
    return ParseXmlText(document, text, encoding);
}

int32_t ScanInt32(const char* text) noexcept
{
    int32_t value = 0;
    if (text)
        ScanOne(text, value);
    return value;
}

} // namespace Common
