// Text form of interface identifiers: "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
// Parsing accepts hexadecimal digits of either case and refuses anything
// else (wrong length, missing braces or dashes, signs, blanks); formatting
// writes upper-case digits. Header-only; needs nothing but ComTypes.h.
#pragma once

#include "ComTypes.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

inline constexpr size_t kGuidTextLength = 38; // without the terminating NUL

namespace guid_text_detail {

template <typename CharT> constexpr int HexValue(CharT c) noexcept
{
    if (c >= CharT('0') && c <= CharT('9'))
        return static_cast<int>(c - CharT('0'));
    if (c >= CharT('a') && c <= CharT('f'))
        return static_cast<int>(c - CharT('a')) + 10;
    if (c >= CharT('A') && c <= CharT('F'))
        return static_cast<int>(c - CharT('A')) + 10;
    return -1;
}

// Positions of the 32 digits in the text, most significant first per field.
inline constexpr uint8_t kDigitPositions[32] = {
    1,  2,  3,  4,  5,  6,  7,  8,                  // Data1
    10, 11, 12, 13,                                 // Data2
    15, 16, 17, 18,                                 // Data3
    20, 21, 22, 23,                                 // Data4[0..1]
    25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, // Data4[2..7]
};

template <typename CharT> constexpr bool Parse(std::basic_string_view<CharT> text, GUID& out) noexcept
{
    if (text.size() != kGuidTextLength || text[0] != CharT('{') || text[37] != CharT('}') || text[9] != CharT('-') ||
        text[14] != CharT('-') || text[19] != CharT('-') || text[24] != CharT('-'))
        return false;
    uint8_t digits[32] = {};
    for (size_t i = 0; i < 32; ++i) {
        const int value = HexValue(text[kDigitPositions[i]]);
        if (value < 0)
            return false;
        digits[i] = static_cast<uint8_t>(value);
    }
    auto field = [&](size_t first, size_t count) {
        uint32_t value = 0;
        for (size_t i = 0; i < count; ++i)
            value = (value << 4) | digits[first + i];
        return value;
    };
    GUID parsed{};
    parsed.Data1 = field(0, 8);
    parsed.Data2 = static_cast<uint16_t>(field(8, 4));
    parsed.Data3 = static_cast<uint16_t>(field(12, 4));
    for (size_t i = 0; i < 8; ++i)
        parsed.Data4[i] = static_cast<uint8_t>(field(16 + 2 * i, 2));
    out = parsed;
    return true;
}

template <typename CharT> constexpr void Format(const GUID& guid, CharT (&out)[kGuidTextLength + 1]) noexcept
{
    constexpr char kDigits[] = "0123456789ABCDEF";
    uint8_t digits[32] = {};
    auto put = [&](size_t first, size_t count, uint32_t value) {
        for (size_t i = count; i-- > 0;) {
            digits[first + i] = static_cast<uint8_t>(value & 0xF);
            value >>= 4;
        }
    };
    put(0, 8, guid.Data1);
    put(8, 4, guid.Data2);
    put(12, 4, guid.Data3);
    for (size_t i = 0; i < 8; ++i)
        put(16 + 2 * i, 2, guid.Data4[i]);
    out[0] = CharT('{');
    out[9] = out[14] = out[19] = out[24] = CharT('-');
    out[37] = CharT('}');
    out[38] = CharT('\0');
    for (size_t i = 0; i < 32; ++i)
        out[kDigitPositions[i]] = CharT(kDigits[digits[i]]);
}

} // namespace guid_text_detail

// True and out set when text is exactly one identifier; out is left alone
// otherwise.
constexpr bool ParseGuidText(std::string_view text, GUID& out) noexcept { return guid_text_detail::Parse(text, out); }

constexpr bool ParseGuidText(std::u16string_view text, GUID& out) noexcept
{
    return guid_text_detail::Parse(text, out);
}

// Writes the 38 characters and a NUL.
constexpr void FormatGuidText(const GUID& guid, char (&out)[kGuidTextLength + 1]) noexcept
{
    guid_text_detail::Format(guid, out);
}

constexpr void FormatGuidText(const GUID& guid, char16_t (&out)[kGuidTextLength + 1]) noexcept
{
    guid_text_detail::Format(guid, out);
}
