// How the manager answers a setting by name: "Forced CPU" with its shared
// value, "OFX Library previously crashed" by asking the OpenFX bridge, and
// every other name from the settings store under the library's key (or
// "Common" without a library).
#pragma once

#include "modulon/interfaces/EffectInterfaces.h"
#include "common/CVString.h"

#include <cstdint>

namespace corvane::modulon {

inline constexpr char kForcedCpuSetting[] = "Forced CPU";
inline constexpr char kOfxCrashedSetting[] = "OFX Library previously crashed";

// What a setting answer needs from the manager.
class SettingLibraryFinder {
public:
    // The library object for a name, bound on first use; no reference added.
    virtual IEffectLibrary* FindOrLoadLibrary(const CVString& libraryName) = 0;

protected:
    ~SettingLibraryFinder() = default;
};

// IModulon3::GetSetting without the lock: at most `size` bytes are written to
// the caller's zeroed buffer, terminated only when the stored value carries
// its NUL and it fits. False for a null setting name or buffer, a value found
// in neither hive, and the crash question asked of a library that is not the
// OpenFX bridge.
bool AnswerSetting(SettingLibraryFinder& finder, const char* libraryName, const char* settingName, char* buffer,
                   uint32_t size) noexcept;

} // namespace corvane::modulon
