#include "common/XmlFile.h"

#include "platform/text/Utf.h"

#include "common/CLocale.h"
#include "platform/diag/Diagnostics.h"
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

// Makes text the parser's copy of itself, in place: up to its first NUL,
// CR LF and lone CR made LF (what the parser's own file loader hands it).
void MakeParserCopy(std::string& text)
{
    const size_t end = text.find('\0');
    if (end != std::string::npos)
        text.resize(end);
    size_t out = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            text[out++] = '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            text[out++] = text[i];
        }
    }
    text.resize(out);
}

constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

TiXmlEncoding ToParserEncoding(ParserEncoding encoding) noexcept
{
    switch (encoding) {
    case ParserEncoding::kBytes: return TIXML_ENCODING_LEGACY;
    case ParserEncoding::kUtf8: return TIXML_ENCODING_UTF8;
    case ParserEncoding::kDetect: break;
    }
    return TIXML_ENCODING_UNKNOWN;
}

// Parses the parser's copy of a text (see MakeParserCopy), which it may
// change.
XmlStatus ParseCopy(TiXmlDocument& document, std::string& copy, const XmlKind& kind, const char* source)
{
    document.Clear();
    if (copy.empty())
        return XmlStatus::kUnreadable;
    std::string_view text = copy;
    ParserEncoding encoding = ParserEncoding::kDetect;
    if (kind.encoding == XmlEncoding::Utf8) {
        encoding = ParserEncoding::kUtf8;
    } else if (kind.encoding == XmlEncoding::Utf8OrBytes && !IsWellFormedUtf8(text.data(), text.size())) {
        // Byte for byte the parser knows no byte-order mark.
        if (text.starts_with(kUtf8ByteOrderMark))
            text.remove_prefix(kUtf8ByteOrderMark.size());
        encoding = ParserEncoding::kBytes;
    }
    XmlPrescan prescan = PrescanXml(text, encoding, kind.limits);
    if (prescan.status != XmlStatus::kParsed) {
        ReportXmlRefusal(kind, source, prescan.status);
        return prescan.status;
    }
    std::string& parsed = prescan.isRewritten ? prescan.rewritten : copy;
    const size_t offset = prescan.isRewritten ? 0 : static_cast<size_t>(text.data() - copy.data());
    parsed.append(kXmlParserPadding, '\0');
    {
        // The parser's character classes follow the thread's locale, which a
        // host may have set: the prescan reads them as "C" has them.
        const ScopedCLocale cLocale;
        document.Parse(parsed.c_str() + offset, nullptr, ToParserEncoding(encoding));
    }
    // A document that does not parse counts as no document: a catalogue or
    // status file cut short must not pass for a smaller product.
    if (document.Error()) {
        document.Clear();
        return XmlStatus::kNotXml;
    }
    return XmlStatus::kParsed;
}

// ParseCopy for a text read from a file: it is made the parser's copy in
// place, so the file's bytes are held once.
XmlStatus ParseReadText(TiXmlDocument& document, std::string& text, const XmlKind& kind, const char* source)
{
    MakeParserCopy(text);
    return ParseCopy(document, text, kind, source);
}

XmlStatus LoadPath(TiXmlDocument& document, const char* path, const XmlKind& kind)
{
    std::string text;
    switch (corvane::files::ReadRegularFile(path, kind.limits.maxBytes, text)) {
    case corvane::files::ReadStatus::kRead: break;
    case corvane::files::ReadStatus::kTooLarge:
        ReportXmlRefusal(kind, path, XmlStatus::kTooLarge);
        return XmlStatus::kTooLarge;
    default: return XmlStatus::kUnreadable;
    }
    return ParseReadText(document, text, kind, path);
}

} // namespace

XmlStatus ParseXmlText(TiXmlDocument& document, std::string_view text, const XmlKind& kind) noexcept
{
    try {
        document.Clear();
        if (text.size() > kind.limits.maxBytes) {
            ReportXmlRefusal(kind, nullptr, XmlStatus::kTooLarge);
            return XmlStatus::kTooLarge;
        }
        text = text.substr(0, text.find('\0'));
        // Room for the padding from the start: the text is held once.
        std::string copy;
        copy.reserve(text.size() + kXmlParserPadding);
        copy.assign(text);
        MakeParserCopy(copy);
        return ParseCopy(document, copy, kind, nullptr);
    } catch (...) {
        document.Clear();
        return XmlStatus::kUnreadable;
    }
}

XmlStatus ParseXmlFile(TiXmlDocument& document, std::FILE* file, const XmlKind& kind) noexcept
{
    try {
        document.Clear();
        if (!file)
            return XmlStatus::kUnreadable;
        const int descriptor = fileno(file);
        size_t size = 0;
        if (descriptor >= 0) {
            struct stat info {};
            if (fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0)
                return XmlStatus::kUnreadable;
            size = static_cast<size_t>(info.st_size);
        } else {
            // A stream without a descriptor (in memory): measure it.
            if (std::fseek(file, 0, SEEK_END) != 0)
                return XmlStatus::kUnreadable;
            const long length = std::ftell(file);
            if (length <= 0 || std::fseek(file, 0, SEEK_SET) != 0)
                return XmlStatus::kUnreadable;
            size = static_cast<size_t>(length);
        }
        if (size > kind.limits.maxBytes) {
            ReportXmlRefusal(kind, nullptr, XmlStatus::kTooLarge);
            return XmlStatus::kTooLarge;
        }
        std::string text;
        if (!ReadAll(file, size, text) || text.empty())
            return XmlStatus::kUnreadable;
        return ParseReadText(document, text, kind, nullptr);
    } catch (...) {
        document.Clear();
        return XmlStatus::kUnreadable;
    }
}

XmlStatus LoadXmlFile(TiXmlDocument& document, const CVUnicodeString& path, const XmlKind& kind) noexcept
{
    document.Clear();
    if (path.IsEmpty())
        return XmlStatus::kUnreadable;
    const CVString utf8 = path.ToUtf8();
    return utf8.IsEmpty() ? XmlStatus::kUnreadable : LoadXmlFile(document, utf8.CStr(), kind);
}

XmlStatus LoadXmlFile(TiXmlDocument& document, const char* path, const XmlKind& kind) noexcept
{
    try {
        document.Clear();
        if (!path || !*path)
            return XmlStatus::kUnreadable;
        return LoadPath(document, path, kind);
    } catch (...) {
        document.Clear();
        return XmlStatus::kUnreadable;
    }
}

const char* XmlRefusalReason(XmlStatus status) noexcept
{
    switch (status) {
    case XmlStatus::kTooLarge: return "too large";
    case XmlStatus::kTooDeep: return "nested too deeply";
    case XmlStatus::kTooManyNodes: return "too many elements";
    case XmlStatus::kTooManyAttributes: return "too many attributes";
    case XmlStatus::kTooManyAttributesOnOneElement: return "too many attributes on one element";
    default: return "";
    }
}

std::string DescribeXmlRefusal(XmlStatus status, const XmlLimits& limits)
{
    const auto more = [](const char* what, size_t limit) { return std::string(what) + std::to_string(limit); };
    switch (status) {
    case XmlStatus::kTooLarge: return more("larger than ", limits.maxBytes) + " bytes";
    case XmlStatus::kTooDeep: return more("nested deeper than ", limits.maxDepth) + " levels";
    case XmlStatus::kTooManyNodes: return more("more than ", limits.maxNodes) + " elements, texts and comments";
    case XmlStatus::kTooManyAttributes: return more("more than ", limits.maxAttributes) + " attributes";
    case XmlStatus::kTooManyAttributesOnOneElement:
        return more("more than ", limits.maxAttributesPerElement) + " attributes on one element";
    default: return std::string();
    }
}

void ReportXmlRefusal(const XmlKind& kind, const char* source, XmlStatus status) noexcept
{
    if (!IsOverLimit(status) || !corvane::diag::Enabled())
        return;
    try {
        std::string line = kind.name ? kind.name : "XML text";
        if (source && *source)
            line += std::string(" ") + source;
        line += " refused: " + DescribeXmlRefusal(status, kind.limits);
        corvane::diag::Report("xml", line);
    } catch (...) {
    }
}

int32_t ScanInt32(const char* text) noexcept
{
    int32_t value = 0;
    if (text)
        ScanOne(text, value);
    return value;
}

} // namespace Common
