// Loading the installer's XML files (catalogues, installation status) as
// TinyXML documents, and reading numbers from their attribute texts.
#pragma once

#include "common/CVString.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>

class TiXmlDocument;

namespace Common {

// Files larger than this are not read: no catalogue or status file comes
// near it, and reading one costs its size in memory several times (the
// nesting check, the parser's copy and the document).
inline constexpr size_t kMaxXmlFileBytes = 64u * 1024 * 1024;

// Documents whose elements nest deeper than this are not parsed: the parser
// and the tree readers recurse once per level on the caller's thread, and a
// host's thread stack is small. Real catalogue and status files nest a dozen
// levels.
inline constexpr size_t kMaxXmlDepth = 128;

// Whether no element of an XML text nests deeper than limit, for texts that
// do not come from a file (ParseXmlFile checks its own).
bool XmlNestsWithin(std::string_view text, size_t limit = kMaxXmlDepth) noexcept;

// How the parser takes the file's bytes: as its declaration or byte-order
// mark says (the installer's files), or always as UTF-8 (language files).
enum class XmlEncoding { Detect, Utf8 };

// Parses the whole of an open file into the document. False when the file
// is not a regular file, is empty or too large, nests too deep, cannot be
// read, or does not parse; the document then holds no elements (not even those before the
// parse error).
bool ParseXmlFile(TiXmlDocument& document, std::FILE* file, XmlEncoding encoding = XmlEncoding::Detect) noexcept;

// Opens path (UTF-16, taken as UTF-8 on disk) for reading in binary mode and
// parses it; false when it cannot be opened or parsed. Folders and other
// non-regular files (a FIFO would block) are refused without reading them.
bool LoadXmlFile(TiXmlDocument& document, const CVUnicodeString& path,
                 XmlEncoding encoding = XmlEncoding::Detect) noexcept;
// The same for a path already in the file system's UTF-8.
bool LoadXmlFile(TiXmlDocument& document, const char* path, XmlEncoding encoding = XmlEncoding::Detect) noexcept;

// Calls visit with every child element of parent named name, in document
// order.
template <typename Element, typename Visit>
void ForEachChildElement(const Element& parent, const char* name, Visit visit)
{
    for (const Element* child = parent.FirstChildElement(name); child; child = child->NextSiblingElement(name))
        visit(*child);
}

// Whether an attribute text is present and not empty.
inline bool IsNonEmpty(const char* text) noexcept { return text && *text; }

// A decimal number read the way "%ld" reads one on the system the files are
// written for (32-bit long): leading white space, an optional sign, digits;
// reading stops at the first other character. No digits, a value outside
// the 32-bit range and null give 0 (as CVVersion treats such a part).
int32_t ScanInt32(const char* text) noexcept;

} // namespace Common
