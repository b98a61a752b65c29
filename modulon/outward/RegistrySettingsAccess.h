// SettingsAccess on the Common registry readers and writers: the user's
// hive read first, then the machine's, with their read limits; writes and
// deletes go to the user's hive.
#pragma once

#include "modulon/outward/OutwardServices.h"

namespace corvane::modulon {

class RegistrySettingsAccess final : public SettingsAccess {
public:
    CVString ReadString(const CVString& subPath, const CVString& valueName) override;
    CVUnicodeString ReadStringW(const CVUnicodeString& subPath, const CVUnicodeString& valueName) override;
    ByteBuffer ReadBinary(const CVString& subPath, const CVString& valueName) override;
    bool WriteString(const CVString& subPath, const CVString& valueName, const CVString& text) override;
    bool WriteBinary(const CVString& subPath, const CVString& valueName, const ByteBuffer& bytes) override;
    bool DeleteValue(const CVString& subPath, const CVString& valueName) override;
};

} // namespace corvane::modulon
