#include "platform/settings/TextCodec.h"

#include "platform/text/Utf.h"

namespace corvane::settings::detail {
namespace {

char16_t UnitAt(const uint8_t* data, size_t i) { return static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8)); }

} // namespace

std::string Utf16ToUtf8(std::u16string_view text)
{
    std::string out(Common::Utf16ToUtf8(text.data(), text.size(), nullptr), '\0');
    Common::Utf16ToUtf8(text.data(), text.size(), out.data());
    return out;
}

std::vector<uint8_t> Utf16LeBytesToUtf8(const uint8_t* data, size_t size)
{
    std::u16string units(size / 2, u'\0');
    for (size_t i = 0; i < units.size(); ++i)
        units[i] = UnitAt(data, i);
    std::string text = Utf16ToUtf8(units);
    std::vector<uint8_t> out(text.begin(), text.end());
    if (size % 2 != 0) {
        char replacement[4];
        size_t n = Common::EncodeUtf8(Common::kReplacementCharacter, replacement);
        out.insert(out.end(), replacement, replacement + n);
    }
    return out;
}

std::vector<uint8_t> Utf8ToUtf16LeBytes(const uint8_t* data, size_t size)
{
    const char* text = reinterpret_cast<const char*>(data);
    std::u16string units(Common::Utf8ToUtf16(text, size, nullptr), u'\0');
    Common::Utf8ToUtf16(text, size, units.data());
    std::vector<uint8_t> out;
    out.reserve(units.size() * 2);
    for (char16_t u : units) {
        out.push_back(static_cast<uint8_t>(u & 0xFF));
        out.push_back(static_cast<uint8_t>(u >> 8));
    }
    return out;
}

} // namespace corvane::settings::detail
