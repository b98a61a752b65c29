// Registry writers and folders of the desktop program, shared with the
// bridge. Key paths are formed as for the settings readers
// ("Software\Corvane\<sub-path>", "/" turned into "\", kPathChars
// characters); a sub-path that does not fit fails before the store is
// touched. Missing keys are created. Results are true when the value was
// written (or deleted) in the user's hive.
#pragma once

#include "common/ByteBuffer.h"
#include "common/CVString.h"
#include "common/Paths.h"

// A wide text value in the user's hive: (length + 1) * 2 bytes of UTF-16 with
// the terminator; an empty value name is the key's default value.
bool WriteRegistryStringUser(const CVUnicodeString& subPath, const CVUnicodeString& valueName,
                             const CVUnicodeString& text) noexcept;

// The same in the machine's hive first (refused silently unless the process
// may write it), then in the user's.
bool WriteRegistryStringBothW(const CVUnicodeString& subPath, const CVUnicodeString& valueName,
                              const CVUnicodeString& text) noexcept;
bool WriteRegistryBinaryBoth(const CVString& subPath, const CVString& valueName, const ByteBuffer& bytes) noexcept;

// A narrow text value with its terminator in the user's hive; false for null
// arguments.
bool WriteRegistryStringA(const char* subPath, const char* valueName, const char* text) noexcept;

// Deletes a value of the user's hive; false when the key or the value is
// missing (the key is not created).
bool DeleteRegistryValue(const CVString& subPath, const CVString& valueName) noexcept;

// The module's path up to, not including, its last separator; empty when the
// path holds none.
CVUnicodeString GetModuleFolder(ModuleHandle module) noexcept;

// The folder above the common installation folder ("Install Path 64" under
// "Common"), with a trailing separator; empty when that setting is missing.
CVUnicodeString GetInstallRootFolder() noexcept;

namespace Common {

// Whether the process runs with administrator rights (effective user root).
bool IsAdministrator() noexcept;

} // namespace Common
