// Loading the installer's XML files (catalogues, installation status) as
// TinyXML documents, and reading numbers from their attribute texts.
#pragma once

#include "common/CVString.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

class TiXmlDocument;

namespace Common {

// Files larger than this are not read: no catalogue or status file comes
// near it, and reading one would cost its size in memory twice.
inline constexpr size_t kMaxXmlFileBytes = 64u * 1024 * 1024;

// Parses the whole of an open file into the document. False when the file
// is not a regular file, is empty or too large, cannot be read, or does not
// parse; the document then holds no elements (not even those before the
// parse error).
bool ParseXmlFile(TiXmlDocument& document, std::FILE* file) noexcept;

// Opens path (UTF-16, taken as UTF-8 on disk) for reading in binary mode and
// parses it; false when it cannot be opened or parsed. Folders and other
// non-regular files (a FIFO would block) are refused without reading them.
bool LoadXmlFile(TiXmlDocument& document, const CVUnicodeString& path) noexcept;

// A decimal number read the way "%ld" reads one on the system the files are
// written for (32-bit long): leading white space, an optional sign, digits;
// reading stops at the first other character. No digits, a value outside
// the 32-bit range and null give 0 (as CVVersion treats such a part).
int32_t ScanInt32(const char* text) noexcept;

} // namespace Common
