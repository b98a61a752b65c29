#include "modulon/outward/RegistrySettingsAccess.h"

#include "common/RegistrySettings.h"

#include "platform/settings/SettingsStore.h"

#include <string_view>

namespace corvane::modulon {

CVString RegistrySettingsAccess::ReadString(const CVString& subPath, const CVString& valueName)
{
    return ReadSettingString(subPath, valueName);
}

CVUnicodeString RegistrySettingsAccess::ReadStringW(const CVUnicodeString& subPath, const CVUnicodeString& valueName)
{
    return ReadSettingStringW(subPath, valueName);
}

ByteBuffer RegistrySettingsAccess::ReadBinary(const CVString& subPath, const CVString& valueName)
{
    return ReadSettingBinary(subPath, valueName);
}

bool RegistrySettingsAccess::WriteString(const CVString& subPath, const CVString& valueName, const CVString& text)
{
    return WriteSettingString(subPath, valueName, text);
}

bool RegistrySettingsAccess::WriteBinary(const CVString& subPath, const CVString& valueName, const ByteBuffer& bytes)
{
    return WriteSettingBinary(subPath, valueName, bytes);
}

bool RegistrySettingsAccess::DeleteValue(const CVString& subPath, const CVString& valueName)
{
    char keyPath[kPathChars];
    if (!Common::FormSettingKeyPath(subPath, keyPath))
        return false;
    return corvane::settings::DeleteValue(
               corvane::settings::Hive::User, keyPath,
               std::string_view(valueName.CStr(), static_cast<size_t>(valueName.Length()))) ==
           corvane::settings::Status::Ok;
}

} // namespace corvane::modulon
