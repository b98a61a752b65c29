#include "common/XmlPrescan.h"

#include "platform/text/Utf.h"

#include <cstring>
#include <utility>
#include <vector>

namespace Common {
namespace {

// The parser's character classes, as they come out in the "C" locale the
// parse runs in (isspace, isalpha and isalnum for bytes below 127; every
// byte from 127 up counts as a letter).
bool IsSpace(unsigned char c) noexcept
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsDigit(unsigned char c) noexcept { return c >= '0' && c <= '9'; }

bool IsLetter(unsigned char c) noexcept { return c >= 127 || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z'); }

bool StartsName(unsigned char c) noexcept { return IsLetter(c) || c == '_'; }

bool InName(unsigned char c) noexcept
{
    return IsLetter(c) || IsDigit(c) || c == '_' || c == '-' || c == '.' || c == ':';
}

unsigned char Lower(unsigned char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c; }

// Bytes the parser steps over at a lead byte when it reads text as UTF-8.
size_t Utf8Step(unsigned char lead) noexcept
{
    if (lead < 0xC2)
        return 1;
    if (lead < 0xE0)
        return 2;
    if (lead < 0xF0)
        return 3;
    return lead < 0xF5 ? 4 : 1;
}

int DigitValue(unsigned char c, bool hex) noexcept
{
    if (IsDigit(c))
        return c - '0';
    if (hex && c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (hex && c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

constexpr size_t kStop = SIZE_MAX; // the parser gives up here and reads nothing more
constexpr char32_t kNoCharacter = 0x110000;

enum class Node { kNone, kDeclaration, kComment, kCData, kUnknown, kElement };

// The first bytes of a declaration's "encoding" value as the parser keeps
// it (up to a NUL that a reference may put in): enough to tell what the
// declaration switches the parser to.
class EncodingValue {
public:
    void Clear() noexcept
    {
        length = 0;
        ended = false;
    }
    void Add(unsigned char byte) noexcept
    {
        if (ended)
            return;
        if (byte == 0)
            ended = true;
        else if (length < sizeof head)
            head[length++] = byte;
    }
    ParserEncoding Switches() const noexcept
    {
        if (length == 0 || StartsWith("utf-8") || StartsWith("utf8"))
            return ParserEncoding::kUtf8;
        return ParserEncoding::kBytes;
    }

private:
    bool StartsWith(const char* lowerCase) const noexcept
    {
        const size_t n = std::strlen(lowerCase);
        if (length < n)
            return false;
        for (size_t i = 0; i < n; ++i) {
            if (Lower(head[i]) != static_cast<unsigned char>(lowerCase[i]))
                return false;
        }
        return true;
    }

    unsigned char head[5] = {};
    size_t length = 0;
    bool ended = false;
};

class Scanner {
public:
    Scanner(std::string_view text, ParserEncoding encoding, const XmlLimits& limits, XmlPrescan& result)
        : text(text), encoding(encoding), limits(limits), result(result)
    {
    }

    void Run()
    {
        if (text.empty())
            return;
        if (encoding == ParserEncoding::kDetect && At(0) == 0xEF && At(1) == 0xBB && At(2) == 0xBF)
            encoding = ParserEncoding::kUtf8;
        size_t p = SkipSpace(0);
        while (At(p) != 0) {
            const Node kind = Identify(p);
            if (kind == Node::kNone || !CountNode())
                break;
            const size_t next = kind == Node::kElement ? Element(p) : Leaf(kind, p);
            // The first declaration at the top says how the rest is read.
            if (kind == Node::kDeclaration && encoding == ParserEncoding::kDetect)
                encoding = declaredEncoding.Switches();
            if (next == kStop)
                break;
            p = SkipSpace(next);
        }
        if (result.isRewritten)
            result.rewritten.append(text.substr(copied));
    }

private:
    unsigned char At(size_t i) const noexcept { return i < text.size() ? static_cast<unsigned char>(text[i]) : 0; }

    bool StartsWith(size_t p, std::string_view literal) const noexcept
    {
        return p < text.size() && text.substr(p, literal.size()) == literal;
    }

    bool StartsWithNoCase(size_t p, std::string_view literal) const noexcept
    {
        if (p >= text.size() || text.size() - p < literal.size())
            return false;
        for (size_t i = 0; i < literal.size(); ++i) {
            if (Lower(At(p + i)) != Lower(static_cast<unsigned char>(literal[i])))
                return false;
        }
        return true;
    }

    size_t Find(size_t from, std::string_view what) const noexcept
    {
        return from >= text.size() ? std::string_view::npos : text.find(what, from);
    }

    // White space; read as UTF-8 the parser also skips the byte-order mark
    // and U+FFFE, U+FFFF wherever it skips blanks.
    size_t SkipSpace(size_t p) const noexcept
    {
        if (encoding == ParserEncoding::kUtf8) {
            for (;;) {
                if (At(p) == 0xEF &&
                    ((At(p + 1) == 0xBB && At(p + 2) == 0xBF) || (At(p + 1) == 0xBF && (At(p + 2) & 0xFE) == 0xBE))) {
                    p += 3;
                } else if (IsSpace(At(p))) {
                    ++p;
                } else {
                    return p;
                }
            }
        }
        while (IsSpace(At(p)))
            ++p;
        return p;
    }

    Node Identify(size_t p) const noexcept
    {
        if (At(p) != '<')
            return Node::kNone;
        if (StartsWithNoCase(p, "<?xml"))
            return Node::kDeclaration;
        if (StartsWith(p, "<!--"))
            return Node::kComment;
        if (StartsWith(p, "<![CDATA["))
            return Node::kCData;
        if (StartsWith(p, "<!"))
            return Node::kUnknown;
        return StartsName(At(p + 1)) ? Node::kElement : Node::kUnknown;
    }

    bool Refuse(XmlStatus status) noexcept
    {
        result.status = status;
        return false;
    }

    bool CountNode() noexcept { return ++result.nodes <= limits.maxNodes || Refuse(XmlStatus::kTooManyNodes); }

    bool CountAttribute(size_t& onElement) noexcept
    {
        ++onElement;
        if (onElement > result.widestElement)
            result.widestElement = onElement;
        if (onElement > limits.maxAttributesPerElement)
            return Refuse(XmlStatus::kTooManyAttributesOnOneElement);
        return ++result.attributes <= limits.maxAttributes || Refuse(XmlStatus::kTooManyAttributes);
    }

    // Nodes that hold no others.
    size_t Leaf(Node kind, size_t p)
    {
        switch (kind) {
        case Node::kDeclaration: return Declaration(p);
        case Node::kComment: {
            const size_t end = Find(p + 4, "-->");
            return end == std::string_view::npos ? text.size() : end + 3;
        }
        case Node::kCData: {
            // Ending at the very end of the text, it ends the parse.
            const size_t end = Find(p + 9, "]]>");
            return end == std::string_view::npos || At(end + 3) == 0 ? kStop : end + 3;
        }
        case Node::kUnknown: {
            const size_t end = Find(p + 1, ">");
            return end == std::string_view::npos ? text.size() : end + 1;
        }
        default: return kStop;
        }
    }

    size_t Declaration(size_t p)
    {
        declaredEncoding.Clear();
        p += 5;
        for (;;) {
            if (At(p) == 0)
                return kStop;
            if (At(p) == '>')
                return p + 1;
            p = SkipSpace(p);
            if (At(p) == 0)
                return kStop;
            const bool isEncoding = StartsWithNoCase(p, "encoding");
            if (StartsWithNoCase(p, "version") || isEncoding || StartsWithNoCase(p, "standalone")) {
                if (isEncoding)
                    declaredEncoding.Clear();
                p = Attribute(p, isEncoding ? &declaredEncoding : nullptr);
                if (p == kStop)
                    return kStop;
            } else {
                while (At(p) != 0 && At(p) != '>' && !IsSpace(At(p)))
                    ++p;
            }
        }
    }

    // One attribute: a name, "=" and a quoted or bare value.
    size_t Attribute(size_t p, EncodingValue* value)
    {
        p = SkipSpace(p);
        if (!StartsName(At(p)))
            return kStop;
        while (InName(At(p)))
            ++p;
        if (At(p) == 0)
            return kStop;
        p = SkipSpace(p);
        if (At(p) != '=')
            return kStop;
        p = SkipSpace(p + 1);
        const unsigned char quote = At(p);
        if (quote == 0)
            return kStop;
        if (quote == '"' || quote == '\'')
            return Text(p + 1, quote, false, value);
        for (; At(p) != 0 && !IsSpace(At(p)) && At(p) != '/' && At(p) != '>'; ++p) {
            if (At(p) == '"' || At(p) == '\'')
                return kStop;
            if (value)
                value->Add(At(p));
        }
        return p;
    }

    // Text up to and past the end byte, character by character (entities
    // and, read as UTF-8, whole sequences by their lead byte). Text of an
    // element is read with its blanks condensed.
    size_t Text(size_t p, unsigned char end, bool condensed, EncodingValue* value)
    {
        if (condensed)
            p = SkipSpace(p);
        while (At(p) != 0 && At(p) != end) {
            if (condensed && IsSpace(At(p))) {
                ++p;
                continue;
            }
            p = Character(p, value);
            if (p == kStop)
                return kStop;
        }
        if (At(p) == 0 || At(p + 1) == 0)
            return kStop;
        return p + 1;
    }

    size_t Character(size_t p, EncodingValue* value)
    {
        const unsigned char lead = At(p);
        const size_t step = encoding == ParserEncoding::kUtf8 ? Utf8Step(lead) : 1;
        if (step == 1 && lead == '&')
            return Entity(p, value);
        if (value) {
            for (size_t i = 0; i < step && At(p + i) != 0; ++i)
                value->Add(At(p + i));
        }
        return p + step;
    }

    size_t Entity(size_t p, EncodingValue* value)
    {
        if (At(p + 1) == '#' && At(p + 2) != 0) {
            // The parser takes the next ";" anywhere after it, and the
            // digits back from there to the nearest "x" or "#": whatever
            // lies before those is skipped over.
            const bool hex = At(p + 2) == 'x';
            if (hex && At(p + 3) == 0)
                return kStop;
            const size_t semicolon = Find(p + (hex ? 3 : 2), ";");
            if (semicolon == std::string_view::npos)
                return kStop;
            const unsigned char mark = hex ? 'x' : '#';
            size_t first = semicolon;
            while (At(first - 1) != mark) {
                --first;
                if (DigitValue(At(first), hex) < 0)
                    return kStop;
            }
            char32_t number = 0;
            for (size_t i = first; i < semicolon; ++i) {
                number = number * (hex ? 16 : 10) + static_cast<char32_t>(DigitValue(At(i), hex));
                if (number >= kNoCharacter)
                    number = kNoCharacter; // keeps the digits that follow from overflowing it
            }
            const size_t next = semicolon + 1;
            if (number < 0x80) {
                if (value)
                    value->Add(static_cast<unsigned char>(number));
            } else if (encoding != ParserEncoding::kUtf8 || !IsCharacter(number)) {
                // Read as UTF-8 the parser writes a character out itself,
                // but a surrogate or a number past U+10FFFF as ill-formed
                // bytes.
                WriteOut(p, next, number);
                if (value)
                    value->Add(0x80);
            }
            return next;
        }
        static constexpr std::pair<std::string_view, unsigned char> kEntities[] = {
            {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
        for (const auto& [entity, character] : kEntities) {
            if (StartsWith(p, entity)) {
                if (value)
                    value->Add(character);
                return p + entity.size();
            }
        }
        return p + 1; // an unknown "&" the parser drops
    }

    static bool IsCharacter(char32_t number) noexcept
    {
        return number < kNoCharacter && (number < 0xD800 || number > 0xDFFF);
    }

    // The reference at [from, to) becomes the UTF-8 bytes of its character.
    void WriteOut(size_t from, size_t to, char32_t number)
    {
        char bytes[4];
        const size_t length = EncodeUtf8(IsCharacter(number) ? number : kReplacementCharacter, bytes);
        if (!result.isRewritten) {
            result.isRewritten = true;
            result.rewritten.reserve(text.size());
        }
        result.rewritten.append(text.substr(copied, from - copied));
        result.rewritten.append(bytes, length);
        copied = to;
    }

    // One element at the top of the document with everything in it, level
    // by level without recursing (open holds the names of the elements whose
    // content is being read). p is at its "<".
    size_t Element(size_t p)
    {
        open.clear();
        for (;;) {
            // An element's start tag; the parser is one level deeper now.
            const size_t depth = open.size() + 1;
            if (depth > result.depth)
                result.depth = depth;
            if (depth > limits.maxDepth) {
                Refuse(XmlStatus::kTooDeep);
                return kStop;
            }
            p = SkipSpace(p + 1);
            const size_t nameStart = p;
            if (!StartsName(At(p)))
                return kStop;
            while (InName(At(p)))
                ++p;
            const std::pair<size_t, size_t> name{nameStart, p - nameStart};
            size_t attributes = 0;
            bool hasContent = false;
            for (;;) {
                p = SkipSpace(p);
                if (At(p) == 0)
                    return kStop;
                if (At(p) == '/') {
                    if (At(p + 1) != '>')
                        return kStop;
                    p += 2;
                    break;
                }
                if (At(p) == '>') {
                    ++p;
                    hasContent = true;
                    break;
                }
                if (!CountAttribute(attributes))
                    return kStop;
                p = Attribute(p, nullptr);
                if (p == kStop || At(p) == 0)
                    return kStop;
            }
            if (hasContent)
                open.push_back(name);

            // The content of the innermost open element, until a child
            // element starts (next round of the outer loop) or this one ends.
            bool childStarts = false;
            while (!open.empty() && !childStarts) {
                p = SkipSpace(p);
                if (At(p) == 0)
                    return kStop;
                if (At(p) != '<') {
                    if (!CountNode())
                        return kStop;
                    p = Text(p, '<', true, nullptr);
                    if (p == kStop)
                        return kStop;
                    --p; // back to the "<"
                } else if (At(p + 1) == '/') {
                    const auto [start, length] = open.back();
                    if (p + 2 + length > text.size() || text.compare(p + 2, length, text.substr(start, length)) != 0)
                        return kStop;
                    p = SkipSpace(p + 2 + length);
                    if (At(p) != '>')
                        return kStop;
                    ++p;
                    open.pop_back();
                } else {
                    const Node kind = Identify(p);
                    if (!CountNode())
                        return kStop;
                    if (kind == Node::kElement) {
                        childStarts = true;
                    } else {
                        p = Leaf(kind, p);
                        if (p == kStop)
                            return kStop;
                    }
                }
            }
            if (!childStarts)
                return p;
        }
    }

    std::string_view text;
    ParserEncoding encoding;
    const XmlLimits& limits;
    XmlPrescan& result;
    EncodingValue declaredEncoding;
    std::vector<std::pair<size_t, size_t>> open;
    size_t copied = 0; // of the text, into the rewritten copy
};

} // namespace

XmlPrescan PrescanXml(std::string_view text, ParserEncoding encoding, const XmlLimits& limits)
{
    XmlPrescan result;
    Scanner(text, encoding, limits, result).Run();
    if (result.status != XmlStatus::kParsed)
        std::string().swap(result.rewritten);
    return result;
}

} // namespace Common
