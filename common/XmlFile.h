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

// How the parser takes the text's bytes: as its declaration or byte-order
// mark says (the installer's files and server replies), always as UTF-8
// (language files), or as UTF-8 when the text is well-formed UTF-8 and
// byte for byte otherwise (preset files, whose names are whatever bytes the
// host gave: read as UTF-8, a stray lead byte would swallow the characters
// after it, and a saved name would not load back as it was).
enum class XmlEncoding { Detect, Utf8, Utf8OrBytes };

// Parses an XML text held in memory into the document. Every XML text the
// system reads goes through here (files through ParseXmlFile): the parser
// steps over a multi-byte character by its lead byte alone, so a text
// ending in a lead byte would send it past the terminating NUL into
// whatever memory follows. The text is parsed from a copy that ends in
// enough NULs to catch any such step, with line ends normalised as the
// parser's own file loader does. The text stops at its first NUL. False
// when the text is empty, too large, nests deeper than kMaxXmlDepth or does
// not parse; the document then holds no elements.
bool ParseXmlText(TiXmlDocument& document, std::string_view text, XmlEncoding encoding = XmlEncoding::Detect) noexcept;

// The NULs ParseXmlText puts after the text: the parser steps at most three
// bytes past the first.
inline constexpr size_t kXmlParserPadding = 8;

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
