#pragma once
// UTF-8 <-> UTF-16LE conversions the store needs for names and for narrow or
// wide reads of text values. Ill-formed input becomes U+FFFD; nothing fails.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::settings::detail {

std::string Utf16ToUtf8(std::u16string_view text);

// Bytes are UTF-16LE; an odd trailing byte counts as ill-formed.
std::vector<uint8_t> Utf16LeBytesToUtf8(const uint8_t* data, size_t size);
std::vector<uint8_t> Utf8ToUtf16LeBytes(const uint8_t* data, size_t size);

} // namespace corvane::settings::detail
