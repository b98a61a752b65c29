#include "common/CVFormat.h"

#include "common/CLocale.h"
#include "platform/text/Utf.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace Common::cvformat {

namespace {

// Widths and precisions beyond this are clamped: no caller formats anything
// near that long, and it bounds the number buffer below.
constexpr int kMaxField = 4096;
constexpr size_t kNumberBuffer = kMaxField + 400;

enum class Length { None, Char, Short, Long, LongDouble, Wide64, Int32, WideChar };

struct Spec {
    bool left = false;
    bool plus = false;
    bool space = false;
    bool alt = false;
    bool zero = false;
    int width = -1;
    int precision = -1;
    Length length = Length::None;
};

template <typename CharT> struct Sink {
    CharT* out;
    size_t limit;
    size_t n = 0;
    bool truncated = false;
    // The first units past the limit: whether the cut split a character
    // depends on them.
    CharT dropped[3] = {};
    size_t droppedCount = 0;

    void Put(CharT unit) noexcept
    {
        if (n < limit) {
            out[n++] = unit;
            return;
        }
        truncated = true;
        if (droppedCount < 3)
            dropped[droppedCount++] = unit;
    }

    void PutAscii(const char* text, size_t count) noexcept
    {
        for (size_t i = 0; i < count; ++i)
            Put(static_cast<CharT>(static_cast<unsigned char>(text[i])));
    }

    void Pad(size_t count) noexcept
    {
        for (size_t i = 0; i < count; ++i)
            Put(static_cast<CharT>(' '));
    }
};

uint64_t IntegerBits(const Arg* arg) noexcept
{
    if (!arg)
        return 0;
    switch (arg->kind) {
    case ArgKind::Signed: return static_cast<uint64_t>(arg->i);
    case ArgKind::Unsigned: return arg->u;
    case ArgKind::Double:
        if (std::isfinite(arg->d) && std::fabs(arg->d) < 9.2e18)
            return static_cast<uint64_t>(static_cast<int64_t>(arg->d));
        return 0;
    case ArgKind::Narrow:
    case ArgKind::Wide:
    case ArgKind::Pointer: return reinterpret_cast<uintptr_t>(arg->pointer);
    }
    return 0;
}

double DoubleValue(const Arg* arg) noexcept
{
    if (!arg)
        return 0.0;
    switch (arg->kind) {
    case ArgKind::Double: return arg->d;
    case ArgKind::Signed: return static_cast<double>(arg->i);
    case ArgKind::Unsigned: return static_cast<double>(arg->u);
    default: return 0.0;
    }
}

int64_t SignedValue(uint64_t bits, Length length) noexcept
{
    switch (length) {
    case Length::Char: return static_cast<int8_t>(static_cast<uint8_t>(bits));
    case Length::Short: return static_cast<int16_t>(static_cast<uint16_t>(bits));
    case Length::None:
    case Length::Int32:
    case Length::LongDouble:
    case Length::WideChar: return static_cast<int32_t>(static_cast<uint32_t>(bits));
    case Length::Long:
    case Length::Wide64: break;
    }
    return static_cast<int64_t>(bits);
}

uint64_t UnsignedValue(uint64_t bits, Length length) noexcept
{
    switch (length) {
    case Length::Char: return static_cast<uint8_t>(bits);
    case Length::Short: return static_cast<uint16_t>(bits);
    case Length::None:
    case Length::Int32:
    case Length::LongDouble:
    case Length::WideChar: return static_cast<uint32_t>(bits);
    case Length::Long:
    case Length::Wide64: break;
    }
    return bits;
}

// Builds the snprintf conversion for one number: flags, width, precision,
// the given length modifier and the conversion character.
void BuildNumberFormat(char* out, const Spec& spec, const char* modifier, char conversion) noexcept
{
    char* p = out;
    *p++ = '%';
    if (spec.left)
        *p++ = '-';
    if (spec.plus)
        *p++ = '+';
    if (spec.space)
        *p++ = ' ';
    if (spec.alt)
        *p++ = '#';
    if (spec.zero)
        *p++ = '0';
    if (spec.width >= 0)
        p += std::snprintf(p, 12, "%d", spec.width);
    if (spec.precision >= 0)
        p += std::snprintf(p, 13, ".%d", spec.precision);
    while (*modifier)
        *p++ = *modifier++;
    *p++ = conversion;
    *p = '\0';
}

template <typename CharT> void PutNumberText(Sink<CharT>& sink, const char* text, int written) noexcept
{
    if (written <= 0)
        return;
    const size_t count =
        static_cast<size_t>(written) < kNumberBuffer ? static_cast<size_t>(written) : kNumberBuffer - 1;
    sink.PutAscii(text, count);
}

template <typename CharT> void PutInteger(Sink<CharT>& sink, const Spec& spec, char conversion, const Arg* arg) noexcept
{
    char format[48];
    char text[kNumberBuffer];
    const uint64_t bits = IntegerBits(arg);
    BuildNumberFormat(format, spec, "ll", conversion);
    int written;
    {
        Common::ScopedCLocale scope;
        if (conversion == 'd' || conversion == 'i') {
            const long long value = SignedValue(bits, spec.length);
            written = std::snprintf(text, sizeof text, format, value);
        } else {
            const unsigned long long value = UnsignedValue(bits, spec.length);
            written = std::snprintf(text, sizeof text, format, value);
        }
    }
    PutNumberText(sink, text, written);
}

template <typename CharT>
void PutFloating(Sink<CharT>& sink, const Spec& spec, char conversion, const Arg* arg) noexcept
{
    char format[48];
    char text[kNumberBuffer];
    BuildNumberFormat(format, spec, "", conversion);
    int written;
    {
        Common::ScopedCLocale scope;
        written = std::snprintf(text, sizeof text, format, DoubleValue(arg));
    }
    PutNumberText(sink, text, written);
}

template <typename CharT> void PutPadded(Sink<CharT>& sink, const Spec& spec, size_t units, auto&& emit) noexcept
{
    const size_t width = spec.width > 0 ? static_cast<size_t>(spec.width) : 0;
    const size_t pad = width > units ? width - units : 0;
    if (!spec.left)
        sink.Pad(pad);
    emit();
    if (spec.left)
        sink.Pad(pad);
}

template <typename CharT> void PutPointer(Sink<CharT>& sink, const Spec& spec, const Arg* arg) noexcept
{
    char text[24];
    const int written = std::snprintf(text, sizeof text, "%016llX", static_cast<unsigned long long>(IntegerBits(arg)));
    const size_t count = written > 0 ? static_cast<size_t>(written) : 0;
    PutPadded(sink, spec, count, [&] { sink.PutAscii(text, count); });
}

// One character of either kind, written in the sink's encoding.
template <typename CharT>
void PutCharacter(Sink<CharT>& sink, const Spec& spec, bool wideArgument, const Arg* arg) noexcept
{
    const uint64_t bits = IntegerBits(arg);
    CharT units[4];
    size_t count = 0;
    if constexpr (sizeof(CharT) == 1) {
        if (wideArgument) {
            const char16_t unit = static_cast<char16_t>(bits);
            size_t pos = 0;
            count = Common::EncodeUtf8(Common::DecodeUtf16(&unit, 1, &pos), units);
        } else {
            units[0] = static_cast<char>(bits);
            count = 1;
        }
    } else {
        if (wideArgument) {
            units[0] = static_cast<char16_t>(bits);
        } else {
            const auto byte = static_cast<unsigned char>(bits);
            units[0] = byte < 0x80 ? byte : static_cast<char16_t>(Common::kReplacementCharacter);
        }
        count = 1;
    }
    PutPadded(sink, spec, count, [&] {
        for (size_t i = 0; i < count; ++i)
            sink.Put(units[i]);
    });
}

template <typename SourceT> size_t SourceLength(const SourceT* text, int64_t length) noexcept
{
    size_t n = 0;
    const size_t bound = length < 0 ? SIZE_MAX : static_cast<size_t>(length);
    while (n < bound && text[n] != 0)
        ++n;
    return n;
}

// Walks a source string and hands each output unit of the sink's encoding
// to put, stopping before a code point that would exceed maxUnits. Returns
// the number of units handed over.
template <typename CharT, typename SourceT, typename Put>
size_t ConvertString(const SourceT* text, size_t length, size_t maxUnits, Put&& put) noexcept
{
    size_t produced = 0;
    if constexpr (sizeof(CharT) == sizeof(SourceT)) {
        const size_t n = length < maxUnits ? length : maxUnits;
        for (size_t i = 0; i < n; ++i)
            put(static_cast<CharT>(text[i]));
        produced = n;
    } else {
        for (size_t pos = 0; pos < length;) {
            char32_t cp;
            if constexpr (sizeof(SourceT) == 1)
                cp = Common::DecodeUtf8(text, length, &pos);
            else
                cp = Common::DecodeUtf16(text, length, &pos);
            CharT units[4];
            size_t count;
            if constexpr (sizeof(CharT) == 1)
                count = Common::EncodeUtf8(cp, units);
            else
                count = Common::EncodeUtf16(cp, units);
            if (produced + count > maxUnits)
                break;
            for (size_t i = 0; i < count; ++i)
                put(units[i]);
            produced += count;
        }
    }
    return produced;
}

template <typename CharT> void PutString(Sink<CharT>& sink, const Spec& spec, const Arg* arg) noexcept
{
    static const char kNull[] = "(null)";
    const size_t maxUnits = spec.precision >= 0 ? static_cast<size_t>(spec.precision) : SIZE_MAX;
    auto run = [&](const auto* text, size_t length) {
        const size_t units = ConvertString<CharT>(text, length, maxUnits, [](CharT) {});
        PutPadded(sink, spec, units,
                  [&] { ConvertString<CharT>(text, length, maxUnits, [&](CharT u) { sink.Put(u); }); });
    };
    if (arg->kind == ArgKind::Wide && arg->wide)
        run(arg->wide, SourceLength(arg->wide, arg->length));
    else if (arg->kind == ArgKind::Narrow && arg->narrow)
        run(arg->narrow, SourceLength(arg->narrow, arg->length));
    else if ((arg->kind == ArgKind::Narrow || arg->kind == ArgKind::Wide || arg->kind == ArgKind::Pointer) &&
             !arg->pointer)
        run(kNull, sizeof kNull - 1);
    else
        run(kNull, 0); // not a string: only the padding
}

template <typename CharT> int ReadNumber(const CharT*& p) noexcept
{
    int value = 0;
    while (*p >= '0' && *p <= '9') {
        if (value < kMaxField)
            value = value * 10 + (*p - '0');
        ++p;
    }
    return value < kMaxField ? value : kMaxField;
}

int ClampField(int64_t value) noexcept { return value > kMaxField ? kMaxField : static_cast<int>(value); }

// Where a cut text ends. A cut through a character of a text that is
// otherwise well-formed moves back to that character's start, so the text
// stays well-formed; any other text (narrow text in some other code page,
// a stray lead byte or lone surrogate the caller wrote) keeps every unit up
// to the cut.
size_t CutLength(const char* text, size_t length, const char* dropped, size_t droppedCount) noexcept
{
    const size_t boundary = Common::Utf8CharacterBoundary(text, length);
    if (boundary == length)
        return length;
    // The character the cut went through, whole.
    char character[4];
    size_t units = 0;
    for (size_t i = boundary; i < length; ++i)
        character[units++] = text[i];
    for (size_t i = 0; i < droppedCount && units < sizeof character; ++i)
        character[units++] = dropped[i];
    size_t consumed = 0;
    Common::DecodeUtf8(character, units, &consumed);
    const bool split = consumed > length - boundary && Common::IsWellFormedUtf8(character, consumed);
    return split && Common::IsWellFormedUtf8(text, boundary) ? boundary : length;
}

size_t CutLength(const char16_t* text, size_t length, const char16_t* dropped, size_t droppedCount) noexcept
{
    const bool splitPair = length > 0 && text[length - 1] >= 0xD800 && text[length - 1] <= 0xDBFF && droppedCount > 0 &&
                           dropped[0] >= 0xDC00 && dropped[0] <= 0xDFFF;
    return splitPair ? length - 1 : length;
}

// The arguments in the order the format consumes them; past the last one
// it hands out null.
struct ArgCursor {
    const Arg* args;
    size_t count;
    size_t next = 0;
    const Arg* Take() noexcept { return next < count ? &args[next++] : nullptr; }
};

template <typename CharT> void ReadFlags(const CharT*& p, Spec& spec) noexcept
{
    for (bool more = true; more;) {
        switch (*p) {
        case '-':
            spec.left = true;
            ++p;
            break;
        case '+':
            spec.plus = true;
            ++p;
            break;
        case ' ':
            spec.space = true;
            ++p;
            break;
        case '#':
            spec.alt = true;
            ++p;
            break;
        case '0':
            spec.zero = true;
            ++p;
            break;
        case '\'': ++p; break; // digit grouping would follow a locale: ignored
        default: more = false; break;
        }
    }
}

// Width and precision, each written out or taken from the arguments ("*").
template <typename CharT> void ReadWidthAndPrecision(const CharT*& p, Spec& spec, ArgCursor& args) noexcept
{
    if (*p == '*') {
        ++p;
        int64_t width = SignedValue(IntegerBits(args.Take()), Length::None);
        if (width < 0) {
            spec.left = true;
            width = -width;
        }
        spec.width = ClampField(width);
    } else if (*p >= '0' && *p <= '9') {
        spec.width = ReadNumber(p);
    }
    if (*p == '.') {
        ++p;
        if (*p == '*') {
            ++p;
            const int64_t precision = SignedValue(IntegerBits(args.Take()), Length::None);
            spec.precision = precision < 0 ? -1 : ClampField(precision);
        } else {
            spec.precision = ReadNumber(p);
        }
    }
}

template <typename CharT> void ReadLengthModifier(const CharT*& p, Spec& spec) noexcept
{
    switch (*p) {
    case 'h':
        ++p;
        spec.length = Length::Short;
        if (*p == 'h') {
            ++p;
            spec.length = Length::Char;
        }
        break;
    case 'l':
        ++p;
        spec.length = Length::Long;
        if (*p == 'l')
            ++p;
        break;
    case 'w':
        ++p;
        spec.length = Length::WideChar;
        break;
    case 'L':
        ++p;
        spec.length = Length::LongDouble;
        break;
    case 'q':
    case 'j':
    case 'z':
    case 't':
        ++p;
        spec.length = Length::Wide64;
        break;
    case 'I':
        ++p;
        if (p[0] == '6' && p[1] == '4') {
            p += 2;
            spec.length = Length::Wide64;
        } else if (p[0] == '3' && p[1] == '2') {
            p += 2;
            spec.length = Length::Int32;
        } else {
            spec.length = Length::Wide64;
        }
        break;
    default: break;
    }
}

// Writes one conversion; an unknown letter copies the directive from its
// '%' (start) up to the current position (end) as it stood.
template <typename CharT>
void PutConversion(Sink<CharT>& sink, const Spec& spec, CharT conversion, const Arg* arg, const CharT* start,
                   const CharT* end) noexcept
{
    constexpr bool kNarrowSink = sizeof(CharT) == 1;
    // "h" asks for the narrow kind, "l" and "w" for the wide one; without
    // them the lower-case letter is the format's own kind.
    const bool forcedNarrow = spec.length == Length::Short;
    const bool forcedWide = spec.length == Length::Long || spec.length == Length::WideChar;
    switch (conversion) {
    case 'd':
    case 'i':
    case 'u':
    case 'o':
    case 'x':
    case 'X': PutInteger(sink, spec, static_cast<char>(conversion), arg); break;
    case 'e':
    case 'E':
    case 'f':
    case 'F':
    case 'g':
    case 'G':
    case 'a':
    case 'A': PutFloating(sink, spec, static_cast<char>(conversion), arg); break;
    case 'c':
    case 'C': {
        bool wide = (conversion == 'c') != kNarrowSink;
        if (forcedNarrow)
            wide = false;
        else if (forcedWide)
            wide = true;
        PutCharacter(sink, spec, wide, arg);
        break;
    }
    case 's':
    case 'S':
        // The argument carries its kind; the conversion letter only says
        // what a correct caller passed.
        PutString(sink, spec, arg);
        break;
    case 'p': PutPointer(sink, spec, arg); break;
    case 'n': break; // never writes through a caller's pointer
    default:
        for (const CharT* q = start; q != end; ++q)
            sink.Put(*q);
        break;
    }
}

template <typename CharT>
Result Run(CharT* out, size_t capacity, const CharT* format, const Arg* args, size_t count) noexcept
{
    Result result;
    if (!out || capacity == 0)
        return result;
    Sink<CharT> sink{out, capacity - 1};
    ArgCursor cursor{args, count};

    for (const CharT* p = format; p && *p;) {
        if (*p != '%') {
            sink.Put(*p++);
            continue;
        }
        const CharT* start = p++;
        if (*p == '%') {
            sink.Put(*p++);
            continue;
        }

        Spec spec;
        ReadFlags(p, spec);
        ReadWidthAndPrecision(p, spec, cursor);
        ReadLengthModifier(p, spec);

        const CharT conversion = *p;
        if (conversion == 0)
            break;
        ++p;
        // strchr looks at the low byte only: a wide unit beyond ASCII must
        // not pass for the letter in its low byte.
        const bool known =
            conversion < 0x80 && std::strchr("diuoxXeEfFgGaAcCsSpn", static_cast<int>(conversion)) != nullptr;
        const Arg* arg = known ? cursor.Take() : nullptr;
        if (known && !arg)
            continue; // a missing argument prints nothing
        PutConversion(sink, spec, conversion, arg, start, p);
    }
    // A cut must not leave half a character at the end: the text would no
    // longer be well-formed UTF-8 or UTF-16.
    if (sink.truncated)
        sink.n = CutLength(out, sink.n, sink.dropped, sink.droppedCount);
    out[sink.n] = 0;
    result.length = sink.n;
    result.truncated = sink.truncated;
    return result;
}

} // namespace

Result FormatNarrow(char* out, size_t capacity, const char* format, const Arg* args, size_t count) noexcept
{
    return Run(out, capacity, format, args, count);
}

Result FormatWide(char16_t* out, size_t capacity, const char16_t* format, const Arg* args, size_t count) noexcept
{
    return Run(out, capacity, format, args, count);
}

} // namespace Common::cvformat
