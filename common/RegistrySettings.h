// Settings of the system in the settings store (the registry's stand-in).
//
// A setting lives under the key "Software\Corvane\<sub-path>", formed in
// kPathChars characters with every "/" turned into "\"; a sub-path longer than
// 242 characters does not fit and fails the operation before the store is
// touched. Readers try the user's hive first, then the machine's; writers
// write the user's hive only. Narrow texts are UTF-8, wide texts UTF-16; a
// text value reads in either width whichever width wrote it.
//
// Read limits, in bytes of what the read returns:
//   texts    10240, and once more 102400 in the user's hive when larger
//   binaries 32768, and once more 16 MiB in the user's hive when larger
//   ReadSettingValue: the caller's size, limited to 0..10240
// A value too large for the last permitted read counts as absent in that
// hive. No function throws; failures read as empty or false.
#pragma once

#include "common/ByteBuffer.h"
#include "common/CVString.h"

#include <cstddef>
#include <cstdint>

// Readers by full key path.
CVString ReadKeyString(const CVString& keyPath, const CVString& valueName) noexcept;
CVUnicodeString ReadKeyStringW(const CVUnicodeString& keyPath, const CVUnicodeString& valueName) noexcept;
// Exactly the value's bytes; empty when absent, empty or not allocatable.
ByteBuffer ReadKeyBinary(const CVString& keyPath, const CVString& valueName) noexcept;

// Readers and writers by sub-path.
CVString ReadSettingString(const CVString& subPath, const CVString& valueName) noexcept;
CVUnicodeString ReadSettingStringW(const CVUnicodeString& subPath, const CVUnicodeString& valueName) noexcept;
ByteBuffer ReadSettingBinary(const CVString& subPath, const CVString& valueName) noexcept;

// Copies the value's bytes into buffer (size bytes, limited to 0..10240) and
// returns true when a hive yielded it. Nothing is terminated: callers pass a
// zeroed buffer and rely on the value's own terminator, or take the byte
// count from *bytesRead.
bool ReadSettingValue(const char* subPath, const char* valueName, void* buffer, int32_t size,
                      uint32_t* bytesRead = nullptr) noexcept;

// The fixed forms of ReadSettingValue of the desktop program ("DynamicLog"
// under "Stowmaster", 260 bytes) and of the bridge (its values under
// "Tessway", 256 bytes). Both zero the buffer first and leave it terminated:
// a value that fills the whole buffer keeps all but its last byte.
inline constexpr size_t kDynamicLogCapacity = 260;
inline constexpr size_t kBridgeSettingCapacity = 256;
bool ReadDynamicLogSetting(char (&buffer)[kDynamicLogCapacity]) noexcept;
bool ReadBridgeSetting(const char* valueName, char (&buffer)[kBridgeSettingCapacity]) noexcept;

// Text as a string value with its terminator (an empty text writes one NUL
// byte); bytes as a binary value (an empty buffer writes zero bytes).
bool WriteSettingString(const CVString& subPath, const CVString& valueName, const CVString& text) noexcept;
bool WriteSettingBinary(const CVString& subPath, const CVString& valueName, const ByteBuffer& bytes) noexcept;

namespace Common {

// "Software\Corvane\<subPath>" with "/" turned into "\"; false (and an empty
// out) when it does not fit in kPathChars characters with its terminator.
bool FormSettingKeyPath(const CVString& subPath, char (&out)[kPathChars]) noexcept;
bool FormSettingKeyPathW(const CVUnicodeString& subPath, char16_t (&out)[kPathChars]) noexcept;

} // namespace Common
