#include "common/UrlEncode.h"

#include <string>

CVString UrlEncode(const CVString& text) noexcept
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    try {
        out.reserve(static_cast<size_t>(text.Length()) * 3);
        for (int64_t i = 0; i < text.Length(); ++i) {
            const auto byte = static_cast<unsigned char>(text.Data()[i]);
            const bool keep = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                              (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' ||
                              byte == '~' || byte == '@';
            if (keep) {
                out.push_back(static_cast<char>(byte));
            } else {
                out.push_back('%');
                out.push_back(kHex[byte >> 4]);
                out.push_back(kHex[byte & 0xF]);
            }
        }
    } catch (...) {
        return CVString();
    }
    return CVString(out.data(), out.size());
}
