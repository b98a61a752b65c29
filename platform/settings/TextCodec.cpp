#include "TextCodec.h"

namespace corvane::settings::detail {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

template <class Out>
void PutUtf8(char32_t c, Out& out) {
  if (c < 0x80) {
    out.push_back(static_cast<uint8_t>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<uint8_t>(0xC0 | (c >> 6)));
    out.push_back(static_cast<uint8_t>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<uint8_t>(0xE0 | (c >> 12)));
    out.push_back(static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<uint8_t>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<uint8_t>(0xF0 | (c >> 18)));
    out.push_back(static_cast<uint8_t>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<uint8_t>(0x80 | (c & 0x3F)));
  }
}

// Decodes UTF-16 units given by unit(i), i < count, calling put for each code point.
template <class Unit, class Put>
void DecodeUtf16(size_t count, Unit unit, Put put) {
  for (size_t i = 0; i < count; ++i) {
    char16_t u = unit(i);
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < count) {
      char16_t low = unit(i + 1);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        put(0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (low - 0xDC00));
        ++i;
        continue;
      }
    }
    put(u >= 0xD800 && u <= 0xDFFF ? kReplacement : static_cast<char32_t>(u));
  }
}

}  // namespace

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  DecodeUtf16(
      text.size(), [&](size_t i) { return text[i]; }, [&](char32_t c) { PutUtf8(c, out); });
  return out;
}

std::vector<uint8_t> Utf16LeBytesToUtf8(const uint8_t* data, size_t size) {
  std::vector<uint8_t> out;
  out.reserve(size / 2);
  DecodeUtf16(
      size / 2,
      [&](size_t i) { return static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8)); },
      [&](char32_t c) { PutUtf8(c, out); });
  if (size % 2 != 0) PutUtf8(kReplacement, out);
  return out;
}

std::vector<uint8_t> Utf8ToUtf16LeBytes(const uint8_t* data, size_t size) {
  std::vector<uint8_t> out;
  out.reserve(size * 2);
  auto put16 = [&](char16_t u) {
    out.push_back(static_cast<uint8_t>(u & 0xFF));
    out.push_back(static_cast<uint8_t>(u >> 8));
  };
  size_t i = 0;
  while (i < size) {
    uint8_t b = data[i];
    size_t need;
    char32_t c;
    char32_t min;
    if (b < 0x80) {
      put16(b);
      ++i;
      continue;
    } else if ((b & 0xE0) == 0xC0) {
      need = 1, c = b & 0x1F, min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
      need = 2, c = b & 0x0F, min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
      need = 3, c = b & 0x07, min = 0x10000;
    } else {
      put16(kReplacement);
      ++i;
      continue;
    }
    size_t j = 1;
    for (; j <= need && i + j < size && (data[i + j] & 0xC0) == 0x80; ++j) c = (c << 6) | (data[i + j] & 0x3F);
    if (j <= need || c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
      // A truncated or invalid sequence: one replacement for the bytes consumed.
      put16(kReplacement);
      i += j;
      continue;
    }
    if (c >= 0x10000) {
      c -= 0x10000;
      put16(static_cast<char16_t>(0xD800 + (c >> 10)));
      put16(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      put16(static_cast<char16_t>(c));
    }
    i += j;
  }
  return out;
}

}  // namespace corvane::settings::detail
