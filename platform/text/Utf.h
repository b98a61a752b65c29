// UTF-8 and UTF-16 conversion of our own. Ill-formed input never fails: each
// maximal ill-formed subsequence becomes one U+FFFD, so a conversion of
// non-empty input always yields at least one unit.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Common {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// Decodes one code point from UTF-8 at text[*pos] (pos < length) and advances
// *pos past the consumed bytes.
char32_t DecodeUtf8(const char* text, size_t length, size_t* pos) noexcept;

// Decodes one code point from UTF-16 at text[*pos] (pos < length); a lone
// surrogate gives U+FFFD.
char32_t DecodeUtf16(const char16_t* text, size_t length, size_t* pos) noexcept;

// Number of units the encoded form of a code point takes.
size_t Utf8Length(char32_t cp) noexcept;
size_t Utf16Length(char32_t cp) noexcept;

// Writes the encoded form into out (room for 4 or 2 units) and returns the
// number of units written.
size_t EncodeUtf8(char32_t cp, char* out) noexcept;
size_t EncodeUtf16(char32_t cp, char16_t* out) noexcept;

// Whole-buffer conversions in two calls: with out null they return the
// number of units the result needs; otherwise they write that many units
// (out must have room) and return the count. No terminator is written.
size_t Utf8ToUtf16(const char* text, size_t length, char16_t* out) noexcept;
size_t Utf16ToUtf8(const char16_t* text, size_t length, char* out) noexcept;

// Whether the bytes are well-formed UTF-8 (no ill-formed subsequence).
bool IsWellFormedUtf8(const char* text, size_t length) noexcept;

// The length of the longest prefix of text[0, length) that does not end
// inside a multi-byte sequence: a cut there leaves no partial character.
size_t Utf8CharacterBoundary(const char* text, size_t length) noexcept;

} // namespace Common
