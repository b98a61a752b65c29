// What the manager's outward actions (support page, desktop program,
// update reminders, presets) need from the manager object and from the
// settings store. CModulon provides both; tests provide their own.
#pragma once

#include "common/BitMask.h"
#include "common/ByteBuffer.h"
#include "common/CCritSect.h"
#include "common/CVString.h"

#include "modulon/interfaces/EffectInterfaces.h"

#include <cstdint>

namespace corvane::modulon {

class ManagerAccess {
public:
    virtual ~ManagerAccess() = default;

    // The manager's re-entrant lock.
    virtual CCritSect& ManagerLock() = 0;
    // The library object of a name, loading the library on first use; no
    // reference is added. Null when it cannot be found or bound.
    virtual IEffectLibrary* FindOrLoadLibrary(const CVString& libraryName) = 0;
    // The build text of the product chosen for the effect, library and index;
    // empty when none is chosen.
    virtual CVString ChosenProductBuild(IVideoEffect* effect, const CVString& libraryName, int32_t effectIndex) = 0;
    // The effect's own host name, else the one the host stored, else empty.
    virtual CVString GetEffectHostName(IVideoEffect* effect) = 0;
    // The family of the host table's row for a host name; empty without a row.
    virtual CVString FindHostFamily(const CVString& hostName) = 0;
    // The effect's feature mask and content text; both empty for a null
    // effect or one that does not give them.
    virtual void GetEffectFeatures(IVideoEffect* effect, BitMask& mask, CVString& content) = 0;
    // The library name and index recorded for an effect the manager created.
    virtual bool FindRegistration(IVideoEffect* registeredEffect, CVString& libraryName, int32_t& effectIndex) = 0;
    // The file of the loaded library whose record has exactly this name;
    // empty when none is loaded.
    virtual CVUnicodeString LoadedLibraryPath(const CVString& libraryName) = 0;
    // The library file of a family in its "Install Path 64" folder ("Common"
    // for an empty name); empty when that value is empty or relative.
    virtual CVUnicodeString FamilyInstallLibraryPath(const CVString& libraryName) = 0;
    // The manager library's own file.
    virtual CVUnicodeString ManagerLibraryPath() = 0;
};

// Settings under "Software\Corvane\<sub-path>": readers try the user's
// hive, then the machine's; writers and the deleter act on the user's.
class SettingsAccess {
public:
    virtual ~SettingsAccess() = default;
    virtual CVString ReadString(const CVString& subPath, const CVString& valueName) = 0;
    virtual CVUnicodeString ReadStringW(const CVUnicodeString& subPath, const CVUnicodeString& valueName) = 0;
    virtual ByteBuffer ReadBinary(const CVString& subPath, const CVString& valueName) = 0;
    virtual bool WriteString(const CVString& subPath, const CVString& valueName, const CVString& text) = 0;
    virtual bool WriteBinary(const CVString& subPath, const CVString& valueName, const ByteBuffer& bytes) = 0;
    virtual bool DeleteValue(const CVString& subPath, const CVString& valueName) = 0;
};

} // namespace corvane::modulon
