/*
 * Writes and deletes values in the settings store, and derives folders from module and
 * installation paths. Each store operation first forms its key path in a fixed buffer and gives up
 * if that fails, then makes one store call whose Ok status becomes true. Exceptions become false,
 * because one leaving a noexcept function would end the process. The writers for both hives run
 * the whole sequence twice.
 */
#include "common/DesktopHelpers.h"

#include "common/Bundles.h"
#include "common/RegistrySettings.h"
#include "common/RegistryStore.h"

#include <unistd.h>

#include <vector>

namespace {

using Common::AsView;
namespace settings = Common::settings;

bool WriteWide(settings::Hive hive, const CVUnicodeString& subPath, const CVUnicodeString& valueName,
               const CVUnicodeString& text) noexcept
{
    char16_t key[kPathChars];
    if (!Common::FormSettingKeyPathW(subPath, key))
        return false;
    try {
        // UTF-16LE whatever the machine's byte order, terminator included.
        std::vector<uint8_t> bytes;
        bytes.reserve((static_cast<size_t>(text.Length()) + 1) * 2);
        // Runs one step past the text to add the terminator: "Hi" gives 48 00 69 00 00 00, and an
        // empty text still gives two zero bytes.
        for (int64_t i = 0; i <= text.Length(); ++i) {
            char16_t unit = i < text.Length() ? text.CStr()[i] : u'\0';
            bytes.push_back(static_cast<uint8_t>(unit & 0xFF));
            bytes.push_back(static_cast<uint8_t>(unit >> 8));
        }
        return settings::SetValue(hive, std::u16string_view(key), AsView(valueName), settings::kTypeString,
                                  bytes.data(), bytes.size(), settings::TextForm::Wide) == settings::Status::Ok;
    } catch (...) {
        return false;
    }
}

bool WriteBinary(settings::Hive hive, const CVString& subPath, const CVString& valueName,
                 const ByteBuffer& bytes) noexcept
{
    char key[kPathChars];
    if (!Common::FormSettingKeyPath(subPath, key))
        return false;
    try {
        return settings::SetValue(hive, std::string_view(key), AsView(valueName), settings::kTypeBinary, bytes.data,
                                  static_cast<size_t>(bytes.length)) == settings::Status::Ok;
    } catch (...) {
        return false;
    }
}

} // namespace

bool WriteRegistryStringUser(const CVUnicodeString& subPath, const CVUnicodeString& valueName,
                             const CVUnicodeString& text) noexcept
{
    return WriteWide(settings::Hive::User, subPath, valueName, text);
}

bool WriteRegistryStringBothW(const CVUnicodeString& subPath, const CVUnicodeString& valueName,
                              const CVUnicodeString& text) noexcept
{
    // The machine result is dropped, so true says nothing about that hive; a process refused there
    // can still succeed in the user's.
    WriteWide(settings::Hive::Machine, subPath, valueName, text);
    return WriteWide(settings::Hive::User, subPath, valueName, text);
}

bool WriteRegistryBinaryBoth(const CVString& subPath, const CVString& valueName, const ByteBuffer& bytes) noexcept
{
    WriteBinary(settings::Hive::Machine, subPath, valueName, bytes);
    return WriteBinary(settings::Hive::User, subPath, valueName, bytes);
}

bool WriteRegistryStringA(const char* subPath, const char* valueName, const char* text) noexcept
{
    // Tested before any conversion: CVString would turn a null sub-path into an empty one, and a
    // string_view cannot be built from null.
    if (!subPath || !valueName || !text)
        return false;
    char key[kPathChars];
    if (!Common::FormSettingKeyPath(CVString(subPath), key))
        return false;
    try {
        std::string_view value(text);
        // The extra one counts the NUL that ends the text, so "abc" is stored as 4 bytes.
        return settings::SetValue(settings::Hive::User, std::string_view(key), std::string_view(valueName),
                                  settings::kTypeString, value.data(), value.size() + 1,
                                  settings::TextForm::Narrow) == settings::Status::Ok;
    } catch (...) {
        return false;
    }
}

bool DeleteRegistryValue(const CVString& subPath, const CVString& valueName) noexcept
{
    char key[kPathChars];
    if (!Common::FormSettingKeyPath(subPath, key))
        return false;
    try {
        // A value of the same name in the machine's hive, such as WriteRegistryStringBothW can
        // leave, stays.
        return settings::DeleteValue(settings::Hive::User, std::string_view(key), AsView(valueName)) ==
               settings::Status::Ok;
    } catch (...) {
        return false;
    }
}

CVUnicodeString GetModuleFolder(ModuleHandle module) noexcept
{
    CVUnicodeString path = GetModulePath(module);
    uint64_t last = path.ReverseFind(PathSeparatorW());
    if (last == CVUnicodeString::npos)
        return CVUnicodeString();
    // "/opt/app/x.so" gives "/opt/app"; "/x.so" has its last separator at 0 and gives the empty
    // string, just as a path without one does.
    return path.Substr(0, last);
}

CVUnicodeString GetInstallRootFolder() noexcept
{
    CVUnicodeString common = GetCommonInstallPath();
    if (common.IsEmpty())
        return common;
    return NormalizePath(JoinPath(common, CVUnicodeString(u".."), PathSeparatorW()));
}

namespace Common {

// The effective id counts, so a set-user-ID root program passes whoever starts it.
bool IsAdministrator() noexcept { return geteuid() == 0; }

} // namespace Common
