#include "SimpleXml.h"

#include <array>
#include <cstring>
#include <limits>

namespace OFX::Host::Detail {

namespace {

// More than any element of the cache file has; past it duplicates would
// cost quadratic time to find.
constexpr size_t kMaxAttributes = 64;

// Bytes that stand for themselves inside an attribute value: printable
// ASCII except the quote, the ampersand and "<". Line ends and tabs would be
// normalised to blanks, DEL and other controls are left to the full parser.
constexpr std::array<bool, 256> PlainTable()
{
    std::array<bool, 256> table{};
    for (int c = 0x20; c < 0x7f; ++c) {
        table[c] = c != '"' && c != '&' && c != '<';
    }
    return table;
}
constexpr std::array<bool, 256> kPlain = PlainTable();

// True when none of the eight bytes at 'p' needs a look: all of them plain
// in the sense of kPlain.
bool EightPlain(const char* p)
{
    constexpr uint64_t kOnes = 0x0101010101010101ULL;
    constexpr uint64_t kHigh = 0x8080808080808080ULL;
    uint64_t x = 0;
    std::memcpy(&x, p, sizeof x);
    auto hasZero = [](uint64_t v) { return ((v - kOnes) & ~v & kHigh) != 0; };
    if ((x & kHigh) != 0 || ((x - kOnes * 0x20) & ~x & kHigh) != 0) {
        return false; // a byte of 0x80 or above, or below 0x20
    }
    return !hasZero(x ^ (kOnes * '"')) && !hasZero(x ^ (kOnes * '&')) && !hasZero(x ^ (kOnes * '<')) &&
           !hasZero(x ^ (kOnes * 0x7f));
}

bool IsSpace(char c)
{
    return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

bool IsNameStart(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool IsNameChar(char c)
{
    return IsNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// An ASCII name that needs no namespace or reserved-name thought: a name
// beginning with "xml" in any case is left to the full parser.
bool ParseName(const char*& p, const char* end, std::string_view& name)
{
    const char* start = p;
    if (p == end || !IsNameStart(*p)) {
        return false;
    }
    ++p;
    while (p < end && IsNameChar(*p)) {
        ++p;
    }
    name = std::string_view(start, static_cast<size_t>(p - start));
    if (name.size() >= 3 && (name[0] | 0x20) == 'x' && (name[1] | 0x20) == 'm' && (name[2] | 0x20) == 'l') {
        return false;
    }
    return true;
}

void SkipSpace(const char*& p, const char* end)
{
    while (p < end && IsSpace(*p)) {
        ++p;
    }
}

// The references the writer produces; 'p' is at the ampersand.
bool ParseReference(const char*& p, const char* end, char& decoded)
{
    struct Reference {
        std::string_view text;
        char decoded;
    };
    static constexpr Reference kReferences[] = {
        {"&quot;", '"'}, {"&amp;", '&'},   {"&lt;", '<'},   {"&gt;", '>'},
        {"&apos;", '\''}, {"&#10;", '\n'}, {"&#13;", '\r'}, {"&#9;", '\t'},
    };
    const auto left = static_cast<size_t>(end - p);
    for (const Reference& r : kReferences) {
        if (left >= r.text.size() && std::memcmp(p, r.text.data(), r.text.size()) == 0) {
            p += r.text.size();
            decoded = r.decoded;
            return true;
        }
    }
    return false;
}

// The length of the well-formed UTF-8 sequence of a character XML allows at
// 'p' (a lead byte of 0x80 or above), or 0: no overlong forms, surrogates,
// U+FFFE, U+FFFF or values past U+10FFFF.
size_t Utf8Length(const char* p, const char* end)
{
    const auto left = static_cast<size_t>(end - p);
    const auto b0 = static_cast<unsigned char>(p[0]);
    auto cont = [&](size_t i, unsigned char lo = 0x80, unsigned char hi = 0xbf) {
        const auto b = static_cast<unsigned char>(p[i]);
        return b >= lo && b <= hi;
    };
    if (b0 >= 0xc2 && b0 <= 0xdf) {
        return left >= 2 && cont(1) ? 2 : 0;
    }
    if (b0 >= 0xe0 && b0 <= 0xef) {
        if (left < 3) {
            return 0;
        }
        const bool ok = b0 == 0xe0 ? cont(1, 0xa0) : b0 == 0xed ? cont(1, 0x80, 0x9f) : cont(1);
        if (!ok || !cont(2)) {
            return 0;
        }
        if (b0 == 0xef && static_cast<unsigned char>(p[1]) == 0xbf && static_cast<unsigned char>(p[2]) >= 0xbe) {
            return 0;
        }
        return 3;
    }
    if (b0 >= 0xf0 && b0 <= 0xf4) {
        if (left < 4) {
            return 0;
        }
        const bool ok = b0 == 0xf0 ? cont(1, 0x90) : b0 == 0xf4 ? cont(1, 0x80, 0x8f) : cont(1);
        return ok && cont(2) && cont(3) ? 4 : 0;
    }
    return 0;
}

} // namespace

// 'p' is just after the opening quote; on success just after the closing one.
bool SimpleXml::parseValue(const char*& p, const char* end, std::string_view& value)
{
    const char* start = p;
    const char* run = p;
    size_t decodedStart = std::string::npos;
    for (;;) {
        while (end - p >= 8 && EightPlain(p)) {
            p += 8;
        }
        while (p < end && kPlain[static_cast<unsigned char>(*p)]) {
            ++p;
        }
        if (p == end) {
            return false;
        }
        const auto c = static_cast<unsigned char>(*p);
        if (c == '"') {
            if (decodedStart == std::string::npos) {
                value = std::string_view(start, static_cast<size_t>(p - start));
            } else {
                decoded_.append(run, static_cast<size_t>(p - run));
                value = std::string_view(decoded_.data() + decodedStart, decoded_.size() - decodedStart);
            }
            ++p;
            return true;
        }
        if (c == '&') {
            if (decodedStart == std::string::npos) {
                decodedStart = decoded_.size();
            }
            decoded_.append(run, static_cast<size_t>(p - run));
            char decoded = 0;
            if (!ParseReference(p, end, decoded)) {
                return false;
            }
            decoded_ += decoded;
            run = p;
            continue;
        }
        if (c >= 0x80) {
            const size_t n = Utf8Length(p, end);
            if (n == 0) {
                return false;
            }
            p += n;
            continue;
        }
        return false;
    }
}

bool SimpleXml::parse(std::string_view text)
{
    events_.clear();
    attributes_.clear();
    open_.clear();
    decoded_.clear();
    if (text.size() >= std::numeric_limits<uint32_t>::max()) {
        return false;
    }
    decoded_.reserve(text.size());
    // The cache file has an element about every 40 bytes, an attribute
    // about every 30.
    events_.reserve(text.size() / 20);
    attributes_.reserve(text.size() / 24);
    const char* p = text.data();
    const char* const end = p + text.size();
    bool rootDone = false;
    for (;;) {
        // Between tags, before and after the root: white space only.
        SkipSpace(p, end);
        if (p == end) {
            return rootDone;
        }
        if (*p != '<' || rootDone) {
            return false;
        }
        ++p;
        std::string_view name;
        if (p < end && *p == '/') {
            ++p;
            if (!ParseName(p, end, name)) {
                return false;
            }
            SkipSpace(p, end);
            if (p == end || *p != '>' || open_.empty() || open_.back() != name) {
                return false;
            }
            ++p;
            open_.pop_back();
            events_.push_back({name, 0, 0, true});
            rootDone = open_.empty();
            continue;
        }
        if (!ParseName(p, end, name)) {
            return false;
        }
        const auto first = static_cast<uint32_t>(attributes_.size());
        bool empty = false;
        for (;;) {
            const char* before = p;
            SkipSpace(p, end);
            if (p == end) {
                return false;
            }
            if (*p == '>') {
                ++p;
                break;
            }
            if (*p == '/') {
                if (end - p < 2 || p[1] != '>') {
                    return false;
                }
                p += 2;
                empty = true;
                break;
            }
            // Attributes are separated from the name and from each other.
            if (p == before || attributes_.size() - first >= kMaxAttributes) {
                return false;
            }
            XmlAttribute attribute;
            if (!ParseName(p, end, attribute.name)) {
                return false;
            }
            SkipSpace(p, end);
            if (p == end || *p != '=') {
                return false;
            }
            ++p;
            SkipSpace(p, end);
            if (p == end || *p != '"') {
                return false;
            }
            ++p;
            if (!parseValue(p, end, attribute.value)) {
                return false;
            }
            for (size_t i = first; i < attributes_.size(); ++i) {
                if (attributes_[i].name == attribute.name) {
                    return false;
                }
            }
            attributes_.push_back(attribute);
        }
        events_.push_back({name, first, static_cast<uint32_t>(attributes_.size() - first), false});
        if (empty) {
            events_.push_back({name, 0, 0, true});
            rootDone = open_.empty();
        } else {
            open_.push_back(name);
        }
    }
}

} // namespace OFX::Host::Detail
