#include "common/CVString.h"

#include "common/CLocale.h"
#include "platform/text/Utf.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

namespace {

// Larger requests are refused before they reach the allocator.
constexpr uint64_t kMaxUnits = uint64_t{1} << 46;

template <typename T> T* NewUnits(uint64_t count) noexcept
{
    if (count >= kMaxUnits)
        return nullptr;
    T* buffer = new (std::nothrow) T[count + 1];
    if (buffer)
        buffer[count] = 0;
    return buffer;
}

template <typename T> uint64_t UnitLength(const T* text) noexcept
{
    uint64_t n = 0;
    if (text)
        while (text[n] != 0)
            ++n;
    return n;
}

template <typename T> T FoldAscii(T unit) noexcept
{
    return (unit >= 'A' && unit <= 'Z') ? static_cast<T>(unit + ('a' - 'A')) : unit;
}

template <typename T> bool UnitsEqual(const T* a, const T* b, uint64_t count, bool noCase) noexcept
{
    for (uint64_t i = 0; i < count; ++i) {
        const T x = noCase ? FoldAscii(a[i]) : a[i];
        const T y = noCase ? FoldAscii(b[i]) : b[i];
        if (x != y)
            return false;
    }
    return true;
}

constexpr uint64_t kNotFound = ~uint64_t{0};

template <typename T>
uint64_t FindUnits(const T* text, uint64_t length, const T* pattern, uint64_t patternLength, uint64_t start,
                   bool noCase) noexcept
{
    if (patternLength > length || start >= length || start > length - patternLength)
        return kNotFound;
    for (uint64_t candidate = start; candidate <= length - patternLength; ++candidate)
        if (UnitsEqual(text + candidate, pattern, patternLength, noCase))
            return candidate;
    return kNotFound;
}

// Container order shared by both classes. Units compare as unsigned values
// over the whole length (an embedded NUL does not end the comparison, so the
// order stays consistent with equality).
template <typename T> bool LessByLengthFirst(const T* a, int64_t aLength, const T* b, int64_t bLength) noexcept
{
    if (aLength != bLength)
        return aLength > bLength;
    for (int64_t i = 0; i < aLength; ++i) {
        const auto x = static_cast<std::make_unsigned_t<T>>(a[i]);
        const auto y = static_cast<std::make_unsigned_t<T>>(b[i]);
        if (x != y)
            return x < y;
    }
    return false;
}

template <typename T> bool EqualUnits(const T* a, int64_t aLength, const T* b, int64_t bLength) noexcept
{
    return aLength == bLength && (aLength == 0 || std::memcmp(a, b, static_cast<size_t>(aLength) * sizeof(T)) == 0);
}

} // namespace

// The one implementation behind both string classes. Every operation is
// written once over the unit type; the classes below only forward to it.
struct CVStringAccess {
    template <typename S> using Unit = std::remove_pointer_t<decltype(S::data)>;

    template <typename S> static void Take(S& s, Unit<S>* buffer, int64_t count) noexcept
    {
        delete[] s.data;
        if (count <= 0) {
            delete[] buffer;
            buffer = nullptr;
            count = 0;
        }
        s.data = buffer;
        s.length = count;
    }

    // Points s at text that lives as long as the program, for a string that
    // is never destroyed.
    template <typename S> static void Lend(S& s, const Unit<S>* text, int64_t count) noexcept
    {
        s.data = const_cast<Unit<S>*>(text);
        s.length = count;
    }

    template <typename S> static void Clear(S& s) noexcept
    {
        delete[] s.data;
        s.data = nullptr;
        s.length = 0;
    }

    template <typename S> static void Swap(S& a, S& b) noexcept
    {
        std::swap(a.length, b.length);
        std::swap(a.data, b.data);
    }

    template <typename S> static void Assign(S& s, const Unit<S>* text, uint64_t count) noexcept
    {
        using T = Unit<S>;
        if (!text || count == 0) {
            Clear(s);
            return;
        }
        // Copy first, free afterwards: text may lie inside the old buffer.
        T* buffer = NewUnits<T>(count);
        if (!buffer) {
            Clear(s);
            return;
        }
        std::memcpy(buffer, text, count * sizeof(T));
        Take(s, buffer, static_cast<int64_t>(count));
    }

    template <typename S> static void Append(S& s, const Unit<S>* text, uint64_t count) noexcept
    {
        using T = Unit<S>;
        if (!text || count == 0)
            return;
        const uint64_t total = static_cast<uint64_t>(s.length) + count;
        T* buffer = NewUnits<T>(total);
        if (!buffer)
            return;
        if (s.length)
            std::memcpy(buffer, s.data, static_cast<size_t>(s.length) * sizeof(T));
        std::memcpy(buffer + s.length, text, count * sizeof(T));
        Take(s, buffer, static_cast<int64_t>(total));
    }

    template <typename S> static S Concat(const S& s, const Unit<S>* text, uint64_t count) noexcept
    {
        S result(s);
        Append(result, text, count);
        return result;
    }

    template <typename S> static S Substr(const S& s, uint64_t position, uint64_t count) noexcept
    {
        const auto size = static_cast<uint64_t>(s.length);
        if (position >= size)
            return S();
        const uint64_t rest = size - position;
        S result;
        Assign(result, s.data + position, count < rest ? count : rest);
        return result;
    }

    template <typename S> static Unit<S> CharAt(const S& s, uint64_t index) noexcept
    {
        return index < static_cast<uint64_t>(s.length) ? s.data[index] : Unit<S>{0};
    }

    template <typename S> static uint64_t Find(const S& s, const S& pattern, uint64_t start, bool noCase) noexcept
    {
        return FindUnits(s.data, static_cast<uint64_t>(s.length), pattern.data, static_cast<uint64_t>(pattern.length),
                         start, noCase);
    }

    // Every occurrence replaced; the search goes on right behind each match,
    // so no occurrence that begins inside an inserted replacement is found.
    template <typename S>
    static S Replace(const S& source, const Unit<S>* pattern, uint64_t patternLength, const S& replacement,
                     bool noCase) noexcept
    {
        using T = Unit<S>;
        const T* text = source.data;
        const uint64_t length = static_cast<uint64_t>(source.length);
        const uint64_t replacementLength = static_cast<uint64_t>(replacement.length);
        if (patternLength == 0)
            return source;
        uint64_t matches = 0;
        for (uint64_t at = FindUnits(text, length, pattern, patternLength, 0, noCase); at != kNotFound;
             at = FindUnits(text, length, pattern, patternLength, at + patternLength, noCase))
            ++matches;
        if (matches == 0)
            return source;

        const uint64_t total = length - matches * patternLength + matches * replacementLength;
        if (total == 0)
            return S();
        T* buffer = NewUnits<T>(total);
        if (!buffer)
            return S();
        uint64_t from = 0;
        uint64_t to = 0;
        for (uint64_t at = FindUnits(text, length, pattern, patternLength, 0, noCase); at != kNotFound;
             at = FindUnits(text, length, pattern, patternLength, at + patternLength, noCase)) {
            std::memcpy(buffer + to, text + from, (at - from) * sizeof(T));
            to += at - from;
            if (replacementLength)
                std::memcpy(buffer + to, replacement.data, replacementLength * sizeof(T));
            to += replacementLength;
            from = at + patternLength;
        }
        std::memcpy(buffer + to, text + from, (length - from) * sizeof(T));
        S result;
        Take(result, buffer, static_cast<int64_t>(total));
        return result;
    }

    template <typename S> static S& AssignDecimal(S& s, uint32_t value) noexcept
    {
        char text[16];
        const auto end = std::to_chars(text, text + sizeof text, value).ptr;
        Unit<S> units[16];
        size_t n = 0;
        for (const char* p = text; p != end; ++p)
            units[n++] = static_cast<Unit<S>>(*p);
        Assign(s, units, n);
        return s;
    }

    template <typename S> static bool Less(const S& a, const S& b) noexcept
    {
        return LessByLengthFirst(a.data, a.length, b.data, b.length);
    }

    template <typename S> static bool Equal(const S& a, const S& b) noexcept
    {
        return EqualUnits(a.data, a.length, b.data, b.length);
    }

    // ASCII letters in [from, to] moved by delta; every other unit kept.
    template <typename S> static S MapAscii(const S& s, Unit<S> from, Unit<S> to, int delta) noexcept
    {
        S result(s);
        for (int64_t i = 0; i < result.length; ++i)
            if (result.data[i] >= from && result.data[i] <= to)
                result.data[i] = static_cast<Unit<S>>(result.data[i] + delta);
        return result;
    }
};

namespace {
using Core = CVStringAccess;
} // namespace

// ---------------------------------------------------------------- CVString

CVString::CVString(const char* text) noexcept { Assign(text); }

CVString::CVString(const char* text, uint64_t count) noexcept { Assign(text, count); }

CVString::CVString(const char16_t* wide, uint64_t count) noexcept
{
    if (!wide)
        return;
    const uint64_t units = count == npos ? UnitLength(wide) : count;
    const uint64_t bytes = Common::Utf16ToUtf8(wide, units, nullptr);
    if (bytes == 0)
        return;
    char* buffer = NewUnits<char>(bytes);
    if (!buffer)
        return;
    Common::Utf16ToUtf8(wide, units, buffer);
    Take(buffer, static_cast<int64_t>(bytes));
}

CVString::CVString(const CVString& other) noexcept { Assign(other); }

CVString::CVString(CVString&& other) noexcept { Swap(other); }

CVString& CVString::operator=(const CVString& other) noexcept
{
    Assign(other);
    return *this;
}

CVString& CVString::operator=(CVString&& other) noexcept
{
    CVString moved(std::move(other));
    Swap(moved);
    return *this;
}

CVString& CVString::operator=(const char* text) noexcept
{
    Assign(text);
    return *this;
}

CVString::~CVString() { Clear(); }

void CVString::Take(char* buffer, int64_t count) noexcept { Core::Take(*this, buffer, count); }

void CVString::Assign(const char* text, uint64_t count) noexcept { Core::Assign(*this, text, count); }

void CVString::Assign(const char* text) noexcept { Assign(text, UnitLength(text)); }

void CVString::Assign(const CVString& other) noexcept { Assign(other.data, static_cast<uint64_t>(other.length)); }

void CVString::Clear() noexcept { Core::Clear(*this); }

void CVString::Swap(CVString& other) noexcept { Core::Swap(*this, other); }

void CVString::Append(const CVString& other) noexcept { AppendUnits(other.data, static_cast<uint64_t>(other.length)); }

void CVString::Append(const char* text) noexcept { AppendUnits(text, UnitLength(text)); }

void CVString::AppendUnits(const char* text, uint64_t count) noexcept { Core::Append(*this, text, count); }

CVString CVString::operator+(const CVString& other) const noexcept
{
    return Core::Concat(*this, other.data, static_cast<uint64_t>(other.length));
}

CVString CVString::operator+(const char* text) const noexcept { return Core::Concat(*this, text, UnitLength(text)); }

CVString CVString::Substr(uint64_t position, uint64_t count) const noexcept
{
    return Core::Substr(*this, position, count);
}

char CVString::CharAt(uint64_t index) const noexcept { return Core::CharAt(*this, index); }

uint64_t CVString::Find(const CVString& pattern, uint64_t start) const noexcept
{
    return Core::Find(*this, pattern, start, false);
}

uint64_t CVString::FindNoCase(const CVString& pattern, uint64_t start) const noexcept
{
    return Core::Find(*this, pattern, start, true);
}

CVString CVString::Replace(const CVString& pattern, const CVString& replacement) const noexcept
{
    return Core::Replace(*this, pattern.data, static_cast<uint64_t>(pattern.length), replacement, false);
}

CVString CVString::ReplaceOopTag(const CVString& replacement) const noexcept
{
    static constexpr char kOopTag[] = "[OOP]";
    return Core::Replace(*this, kOopTag, sizeof kOopTag - 1, replacement, true);
}

CVString CVString::ToLower() const noexcept { return Core::MapAscii(*this, 'A', 'Z', 'a' - 'A'); }

CVString CVString::ToUpper() const noexcept { return Core::MapAscii(*this, 'a', 'z', -('a' - 'A')); }

CVUnicodeString CVString::ToWide() const noexcept
{
    CVUnicodeString result;
    result.AssignUtf8(data, static_cast<uint64_t>(length));
    return result;
}

CVString& CVString::FromDouble(double value) noexcept
{
    Common::ScopedCLocale scope;
    const int needed = std::snprintf(nullptr, 0, "%f", value);
    if (needed <= 0) {
        Clear();
        return *this;
    }
    char* buffer = NewUnits<char>(static_cast<uint64_t>(needed));
    if (!buffer) {
        Clear();
        return *this;
    }
    std::snprintf(buffer, static_cast<size_t>(needed) + 1, "%f", value);
    Take(buffer, needed);
    return *this;
}

CVString& CVString::FromUInt(uint32_t value) noexcept { return Core::AssignDecimal(*this, value); }

bool operator<(const CVString& a, const CVString& b) noexcept { return Core::Less(a, b); }

bool operator==(const CVString& a, const CVString& b) noexcept { return Core::Equal(a, b); }

// --------------------------------------------------------- CVUnicodeString

CVUnicodeString::CVUnicodeString(const char* narrow) noexcept { AssignUtf8(narrow); }

CVUnicodeString::CVUnicodeString(const char16_t* text) noexcept { Assign(text); }

CVUnicodeString::CVUnicodeString(const char16_t* text, uint64_t count) noexcept { Assign(text, count); }

CVUnicodeString::CVUnicodeString(const CVUnicodeString& other) noexcept { Assign(other); }

CVUnicodeString::CVUnicodeString(CVUnicodeString&& other) noexcept { Swap(other); }

CVUnicodeString& CVUnicodeString::operator=(const CVUnicodeString& other) noexcept
{
    Assign(other);
    return *this;
}

CVUnicodeString& CVUnicodeString::operator=(CVUnicodeString&& other) noexcept
{
    CVUnicodeString moved(std::move(other));
    Swap(moved);
    return *this;
}

CVUnicodeString& CVUnicodeString::operator=(const char16_t* text) noexcept
{
    Assign(text);
    return *this;
}

CVUnicodeString::~CVUnicodeString() { Clear(); }

void CVUnicodeString::Take(char16_t* buffer, int64_t count) noexcept { Core::Take(*this, buffer, count); }

void CVUnicodeString::Assign(const char16_t* text, uint64_t count) noexcept { Core::Assign(*this, text, count); }

void CVUnicodeString::Assign(const char16_t* text) noexcept { Assign(text, UnitLength(text)); }

void CVUnicodeString::Assign(const CVUnicodeString& other) noexcept
{
    Assign(other.data, static_cast<uint64_t>(other.length));
}

void CVUnicodeString::Clear() noexcept { Core::Clear(*this); }

void CVUnicodeString::Swap(CVUnicodeString& other) noexcept { Core::Swap(*this, other); }

void CVUnicodeString::Append(const CVUnicodeString& other) noexcept
{
    AppendUnits(other.data, static_cast<uint64_t>(other.length));
}

void CVUnicodeString::Append(const char16_t* text) noexcept { AppendUnits(text, UnitLength(text)); }

void CVUnicodeString::AppendUnits(const char16_t* text, uint64_t count) noexcept { Core::Append(*this, text, count); }

CVUnicodeString CVUnicodeString::operator+(const CVUnicodeString& other) const noexcept
{
    return Core::Concat(*this, other.data, static_cast<uint64_t>(other.length));
}

CVUnicodeString CVUnicodeString::Substr(uint64_t position, uint64_t count) const noexcept
{
    return Core::Substr(*this, position, count);
}

char16_t CVUnicodeString::CharAt(uint64_t index) const noexcept { return Core::CharAt(*this, index); }

uint64_t CVUnicodeString::Find(const CVUnicodeString& pattern, uint64_t start) const noexcept
{
    return Core::Find(*this, pattern, start, false);
}

uint64_t CVUnicodeString::FindNoCase(const CVUnicodeString& pattern) const noexcept
{
    return Core::Find(*this, pattern, 0, true);
}

uint64_t CVUnicodeString::ReverseFind(const CVUnicodeString& pattern) const noexcept
{
    const auto size = static_cast<uint64_t>(length);
    const auto patternSize = static_cast<uint64_t>(pattern.length);
    if (patternSize > size)
        return npos;
    for (uint64_t candidate = size - patternSize + 1; candidate-- > 0;)
        if (UnitsEqual(data + candidate, pattern.data, patternSize, false))
            return candidate;
    return npos;
}

CVUnicodeString CVUnicodeString::Replace(const CVUnicodeString& pattern,
                                         const CVUnicodeString& replacement) const noexcept
{
    return Core::Replace(*this, pattern.data, static_cast<uint64_t>(pattern.length), replacement, false);
}

CVString CVUnicodeString::ToUtf8() const noexcept { return CVString(data, static_cast<uint64_t>(length)); }

void CVUnicodeString::AssignUtf8(const char* text, uint64_t count) noexcept
{
    const uint64_t bytes = count == npos ? UnitLength(text) : count;
    if (!text || bytes == 0) {
        Clear();
        return;
    }
    const uint64_t units = Common::Utf8ToUtf16(text, bytes, nullptr);
    char16_t* buffer = NewUnits<char16_t>(units);
    if (!buffer) {
        Clear();
        return;
    }
    Common::Utf8ToUtf16(text, bytes, buffer);
    Take(buffer, static_cast<int64_t>(units));
}

CVUnicodeString& CVUnicodeString::FromUInt(uint32_t value) noexcept { return Core::AssignDecimal(*this, value); }

bool operator<(const CVUnicodeString& a, const CVUnicodeString& b) noexcept { return Core::Less(a, b); }

bool operator==(const CVUnicodeString& a, const CVUnicodeString& b) noexcept { return Core::Equal(a, b); }

// ------------------------------------------------------------ free functions

std::vector<CVString> SplitString(const CVString& text, const CVString& delimiter) noexcept
{
    std::vector<CVString> pieces;
    try {
        const auto size = static_cast<uint64_t>(text.Length());
        if (delimiter.IsEmpty()) {
            // Would otherwise match at every position without moving on.
            if (size)
                pieces.push_back(text);
            return pieces;
        }
        const auto step = static_cast<uint64_t>(delimiter.Length());
        uint64_t start = 0;
        for (uint64_t at = text.Find(delimiter, 0); at != CVString::npos; at = text.Find(delimiter, start)) {
            if (at > start)
                pieces.push_back(text.Substr(start, at - start));
            start = at + step;
        }
        if (start < size)
            pieces.push_back(text.Substr(start));
    } catch (...) {
        pieces.clear();
    }
    return pieces;
}

CVString TrimString(const CVString& text) noexcept
{
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    const char* data = text.Data();
    uint64_t begin = 0;
    uint64_t end = static_cast<uint64_t>(text.Length());
    while (begin < end && blank(data[begin]))
        ++begin;
    while (end > begin && blank(data[end - 1]))
        --end;
    return CVString(data + begin, end - begin);
}

namespace {

// Holds one string that is never destroyed, as static destructors of other
// objects may still use it at process exit, and whose text is a literal, so
// that an unloaded library leaves nothing of it on the heap.
template <typename T> class Immortal {
public:
    template <typename Unit, size_t N> explicit Immortal(const Unit (&text)[N]) noexcept
    {
        Core::Lend(*new (storage) T(), text, static_cast<int64_t>(N - 1));
    }
    const T& Get() const noexcept { return *std::launder(reinterpret_cast<const T*>(storage)); }

private:
    alignas(T) unsigned char storage[sizeof(T)];
};

} // namespace

const CVString& PathSeparatorA() noexcept
{
    static const Immortal<CVString> separator("/");
    return separator.Get();
}

const CVUnicodeString& PathSeparatorW() noexcept
{
    static const Immortal<CVUnicodeString> separator(u"/");
    return separator.Get();
}
