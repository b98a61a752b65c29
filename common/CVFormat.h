// printf-style formatting for both string kinds, with the Windows C-runtime
// meaning of the string conversions: in a narrow format %s is narrow and %S
// wide, in a wide format %s is wide and %S narrow; "h" forces narrow, "l" and
// "w" force wide. Arguments travel with their types, so a string argument is
// always read as what it really is, whatever the conversion says, and a
// missing argument prints nothing instead of reading garbage.
//
// Numbers go through snprintf inside a "C" locale scope: the process locale
// (hosts call setlocale) never changes a decimal point. "%n" writes nothing;
// "%p" gives 16 upper-case hexadecimal digits. A length modifier "l", "ll",
// "I64", "z", "j" or "t" takes the integer at its full 64-bit width; without
// one, %d and %u cut it to 32 bits as the C runtime would.
//
// Callers normally use CVString::Format, CVUnicodeString::Format,
// FormatPathA and FormatPathW; the functions here are their shared engine.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>

class CVString;
class CVUnicodeString;

namespace Common::cvformat {

enum class ArgKind : uint8_t { Signed, Unsigned, Double, Narrow, Wide, Pointer };

struct Arg {
    ArgKind kind = ArgKind::Signed;
    union {
        int64_t i;
        uint64_t u;
        double d;
        const char* narrow;
        const char16_t* wide;
        const void* pointer;
    };
    // For string arguments: the unit count, or -1 for "up to the NUL".
    int64_t length = -1;

    Arg() : i(0) {}
};

template <typename T> Arg MakeArg(const T& value)
{
    using D = std::decay_t<T>;
    Arg arg;
    if constexpr (std::is_same_v<D, CVString>) {
        arg.kind = ArgKind::Narrow;
        arg.narrow = value.Data();
        arg.length = value.Length();
    } else if constexpr (std::is_same_v<D, CVUnicodeString>) {
        arg.kind = ArgKind::Wide;
        arg.wide = value.Data();
        arg.length = value.Length();
    } else if constexpr (std::is_same_v<D, char*> || std::is_same_v<D, const char*>) {
        arg.kind = ArgKind::Narrow;
        arg.narrow = value;
    } else if constexpr (std::is_same_v<D, char16_t*> || std::is_same_v<D, const char16_t*>) {
        arg.kind = ArgKind::Wide;
        arg.wide = value;
    } else if constexpr (std::is_same_v<D, std::nullptr_t>) {
        arg.kind = ArgKind::Pointer;
        arg.pointer = nullptr;
    } else if constexpr (std::is_pointer_v<D>) {
        arg.kind = ArgKind::Pointer;
        arg.pointer = reinterpret_cast<const void*>(value);
    } else if constexpr (std::is_floating_point_v<D>) {
        arg.kind = ArgKind::Double;
        arg.d = static_cast<double>(value);
    } else if constexpr (std::is_enum_v<D>) {
        return MakeArg(static_cast<std::underlying_type_t<D>>(value));
    } else if constexpr (std::is_same_v<D, bool>) {
        arg.kind = ArgKind::Signed;
        arg.i = value ? 1 : 0;
    } else if constexpr (std::is_integral_v<D> && std::is_signed_v<D>) {
        arg.kind = ArgKind::Signed;
        arg.i = static_cast<int64_t>(value);
    } else if constexpr (std::is_integral_v<D>) {
        arg.kind = ArgKind::Unsigned;
        arg.u = static_cast<uint64_t>(value);
    } else {
        static_assert(sizeof(D) == 0, "unsupported argument type for a format");
    }
    return arg;
}

struct Result {
    size_t length = 0;      // units written, terminator not counted
    bool truncated = false; // the full text did not fit
};

// Formats into out, which has room for capacity units (capacity >= 1): at
// most capacity - 1 units of text are written, then a NUL.
Result FormatNarrow(char* out, size_t capacity, const char* format, const Arg* args, size_t count) noexcept;
Result FormatWide(char16_t* out, size_t capacity, const char16_t* format, const Arg* args, size_t count) noexcept;

template <typename... Args>
Result FormatNarrowArgs(char* out, size_t capacity, const char* format, const Args&... args) noexcept
{
    const std::array<Arg, sizeof...(Args)> list{MakeArg(args)...};
    return FormatNarrow(out, capacity, format, list.data(), list.size());
}

template <typename... Args>
Result FormatWideArgs(char16_t* out, size_t capacity, const char16_t* format, const Args&... args) noexcept
{
    const std::array<Arg, sizeof...(Args)> list{MakeArg(args)...};
    return FormatWide(out, capacity, format, list.data(), list.size());
}

} // namespace Common::cvformat
