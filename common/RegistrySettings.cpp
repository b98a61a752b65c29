#include "common/RegistrySettings.h"

#include "common/RegistryStore.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace Common {

namespace {

template <typename Char> void TurnSlashes(Char* path) noexcept
{
    for (; *path; ++path)
        if (*path == Char('/'))
            *path = Char('\\');
}

} // namespace

bool FormSettingKeyPath(const CVString& subPath, char (&out)[kPathChars]) noexcept
{
    if (FormatPathA(out, "Software\\Corvane\\%s", subPath) < 0)
        return false;
    TurnSlashes(out);
    return true;
}

bool FormSettingKeyPathW(const CVUnicodeString& subPath, char16_t (&out)[kPathChars]) noexcept
{
    if (FormatPathW(out, u"Software\\Corvane\\%s", subPath) < 0)
        return false;
    TurnSlashes(out);
    return true;
}

} // namespace Common

namespace {

using Common::AsView;
namespace settings = Common::settings;

constexpr size_t kTextFirst = 10240;
constexpr size_t kTextSecond = 102400;
constexpr size_t kBinaryFirst = 32768;
constexpr size_t kBinarySecond = 16777216;
constexpr int32_t kValueLimit = 10240;

// One hive's answer: a read with the first capacity and, when that answers
// "more data" and second allows, one more of the size the store asked for.
template <typename Name>
bool ReadFromHive(settings::Hive hive, Name key, Name name, settings::View view, size_t first, size_t second,
                  std::vector<uint8_t>* out)
{
    out->assign(first, 0);
    settings::QueryResult result = settings::QueryValue(hive, key, name, view, out->data(), first);
    if (result.status == settings::Status::MoreData && result.size <= second) {
        // A value that grew beyond that size in between fails here like any
        // other failed second read.
        out->assign(result.size, 0);
        result = settings::QueryValue(hive, key, name, view, out->data(), out->size());
    }
    if (result.status != settings::Status::Ok)
        return false;
    out->resize(result.size);
    return true;
}

// The user's hive with both attempts, then the machine's with the first only.
template <typename Name>
bool ReadBothHives(Name key, Name name, settings::View view, size_t first, size_t second, std::vector<uint8_t>* out)
{
    return ReadFromHive(settings::Hive::User, key, name, view, first, second, out) ||
           ReadFromHive(settings::Hive::Machine, key, name, view, first, 0, out);
}

CVString TextOf(const std::vector<uint8_t>& bytes) noexcept
{
    // The text ends at its first NUL, and never beyond the bytes returned.
    const char* text = reinterpret_cast<const char*>(bytes.data());
    const void* nul = std::memchr(text, 0, bytes.size());
    size_t length = nul ? static_cast<size_t>(static_cast<const char*>(nul) - text) : bytes.size();
    return CVString(text, length);
}

CVUnicodeString WideTextOf(const std::vector<uint8_t>& bytes) noexcept
{
    size_t units = bytes.size() / 2;
    std::vector<char16_t> text;
    CVUnicodeString result;
    try {
        text.reserve(units);
        for (size_t i = 0; i < units; ++i) {
            char16_t unit = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
            if (unit == 0)
                break;
            text.push_back(unit);
        }
    } catch (...) {
        return result;
    }
    result.Assign(text.data(), text.size());
    return result;
}

} // namespace

CVString ReadKeyString(const CVString& keyPath, const CVString& valueName) noexcept
{
    try {
        std::vector<uint8_t> bytes;
        if (ReadBothHives(AsView(keyPath), AsView(valueName), settings::View::Narrow, kTextFirst, kTextSecond, &bytes))
            return TextOf(bytes);
    } catch (...) {
    }
    return CVString();
}

CVUnicodeString ReadKeyStringW(const CVUnicodeString& keyPath, const CVUnicodeString& valueName) noexcept
{
    try {
        std::vector<uint8_t> bytes;
        if (ReadBothHives(AsView(keyPath), AsView(valueName), settings::View::Wide, kTextFirst, kTextSecond, &bytes))
            return WideTextOf(bytes);
    } catch (...) {
    }
    return CVUnicodeString();
}

ByteBuffer ReadKeyBinary(const CVString& keyPath, const CVString& valueName) noexcept
{
    ByteBuffer result;
    try {
        std::vector<uint8_t> bytes;
        // An empty value in the user's hive is an answer: the machine's is
        // not consulted.
        if (ReadBothHives(AsView(keyPath), AsView(valueName), settings::View::Narrow, kBinaryFirst, kBinarySecond,
                          &bytes))
            result.Assign(bytes.data(), bytes.size());
    } catch (...) {
        result.Clear();
    }
    return result;
}

CVString ReadSettingString(const CVString& subPath, const CVString& valueName) noexcept
{
    char key[kPathChars];
    if (!Common::FormSettingKeyPath(subPath, key))
        return CVString();
    return ReadKeyString(CVString(key), valueName);
}

CVUnicodeString ReadSettingStringW(const CVUnicodeString& subPath, const CVUnicodeString& valueName) noexcept
{
    char16_t key[kPathChars];
    if (!Common::FormSettingKeyPathW(subPath, key))
        return CVUnicodeString();
    return ReadKeyStringW(CVUnicodeString(key), valueName);
}

ByteBuffer ReadSettingBinary(const CVString& subPath, const CVString& valueName) noexcept
{
    char key[kPathChars];
    if (!Common::FormSettingKeyPath(subPath, key))
        return ByteBuffer();
    return ReadKeyBinary(CVString(key), valueName);
}

bool ReadSettingValue(const char* subPath, const char* valueName, void* buffer, int32_t size,
                      uint32_t* bytesRead) noexcept
{
    if (!subPath || !valueName || (!buffer && size > 0))
        return false;
    const size_t capacity = static_cast<size_t>(std::clamp(size, int32_t{0}, kValueLimit));
    char key[kPathChars];
    if (!Common::FormSettingKeyPath(CVString(subPath), key))
        return false;
    try {
        // The store leaves the buffer alone unless the value fits, so the
        // caller's buffer serves as the read buffer.
        for (settings::Hive hive : {settings::Hive::User, settings::Hive::Machine}) {
            settings::QueryResult result = settings::QueryValue(
                hive, std::string_view(key), std::string_view(valueName), settings::View::Narrow, buffer, capacity);
            if (result.status == settings::Status::Ok) {
                if (bytesRead)
                    *bytesRead = static_cast<uint32_t>(result.size);
                return true;
            }
        }
    } catch (...) {
    }
    return false;
}

bool ReadDynamicLogSetting(char (&buffer)[kDynamicLogCapacity]) noexcept
{
    std::memset(buffer, 0, sizeof buffer);
    bool found = ReadSettingValue("Stowmaster", "DynamicLog", buffer, sizeof buffer);
    buffer[sizeof buffer - 1] = '\0';
    return found;
}

bool ReadBridgeSetting(const char* valueName, char (&buffer)[kBridgeSettingCapacity]) noexcept
{
    std::memset(buffer, 0, sizeof buffer);
    bool found = ReadSettingValue("Tessway", valueName, buffer, sizeof buffer);
    buffer[sizeof buffer - 1] = '\0';
    return found;
}

bool WriteSettingString(const CVString& subPath, const CVString& valueName, const CVString& text) noexcept
{
    char key[kPathChars];
    if (!Common::FormSettingKeyPath(subPath, key))
        return false;
    try {
        // The text's own buffer holds its terminator; the empty text has no
        // buffer and writes a lone NUL.
        const char* bytes = text.Data() ? text.Data() : "";
        return settings::SetValue(settings::Hive::User, std::string_view(key), AsView(valueName), settings::kTypeString,
                                  bytes, static_cast<size_t>(text.Length()) + 1,
                                  settings::TextForm::Narrow) == settings::Status::Ok;
    } catch (...) {
        return false;
    }
}

bool WriteSettingBinary(const CVString& subPath, const CVString& valueName, const ByteBuffer& bytes) noexcept
{
    char key[kPathChars];
    if (!Common::FormSettingKeyPath(subPath, key))
        return false;
    try {
        return settings::SetValue(settings::Hive::User, std::string_view(key), AsView(valueName), settings::kTypeBinary,
                                  bytes.data, static_cast<size_t>(bytes.length)) == settings::Status::Ok;
    } catch (...) {
        return false;
    }
}
