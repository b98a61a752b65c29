// The one way into an XML text: catalogues and installation-status files,
// language files, preset files, account-server replies and the update feed
// are all parsed here, with TinyXML, inside limits of their kind. Also the
// number reading their attribute texts share.
#pragma once

#include "common/CVString.h"
#include "common/XmlPrescan.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

class TiXmlDocument;

namespace Common {

// How the parser takes the text's bytes: as its declaration or byte-order
// mark says (the installer's files and server replies), always as UTF-8
// (language files), or as UTF-8 when the text is well-formed UTF-8 and
// byte for byte otherwise (preset files, whose names are whatever bytes the
// host gave: read as UTF-8, a stray lead byte would swallow the characters
// after it, and a saved name would not load back as it was). A numeric
// character reference to a character beyond ASCII reads as that
// character's UTF-8 bytes in every case.
enum class XmlEncoding { Detect, Utf8, Utf8OrBytes };

// One kind of XML text: its name in diagnostics, how it is read, and what it
// may hold.
struct XmlKind {
    const char* name;
    XmlEncoding encoding;
    XmlLimits limits;
};

// Elements of the real files nest a dozen levels; the parser and the
// readers recurse once per level on the caller's thread, and a host's
// thread may have a small stack.
inline constexpr size_t kMaxXmlDepth = 128;

// No real element has more than eight attributes; finding each among the
// ones before it costs the parser time quadratic in their number.
inline constexpr size_t kMaxXmlAttributesPerElement = 64;

// Every limit sits at least ten times above the largest real file of its
// kind: a catalogue lists a product's families, hosts and installed files (a
// few thousand elements at the most); the installation-status file lists the
// files of every installed product; a language file a family's texts in all
// its languages; a preset file at most the 10000 parameters a preset keeps;
// replies and feeds some hundreds of products or releases. Parsed, a
// document takes some 200 bytes per node and 140 per attribute besides its
// text, so the counts also bound the memory it can take (70 MB for the
// largest catalogue read, 140 MB for the largest status or language file).
inline constexpr XmlKind kCatalogueXml{
    "catalogue", XmlEncoding::Detect, {8u << 20, kMaxXmlDepth, 100000, 200000, kMaxXmlAttributesPerElement}};
inline constexpr XmlKind kInstallationStatusXml{"installation-status file",
                                                XmlEncoding::Detect,
                                                {16u << 20, kMaxXmlDepth, 200000, 400000, kMaxXmlAttributesPerElement}};
inline constexpr XmlKind kLanguageXml{
    "language file", XmlEncoding::Utf8, {16u << 20, kMaxXmlDepth, 200000, 400000, kMaxXmlAttributesPerElement}};
inline constexpr XmlKind kPresetXml{
    "preset file", XmlEncoding::Utf8OrBytes, {4u << 20, kMaxXmlDepth, 50000, 100000, kMaxXmlAttributesPerElement}};
inline constexpr XmlKind kServerReplyXml{
    "account-server reply", XmlEncoding::Detect, {8u << 20, kMaxXmlDepth, 50000, 50000, kMaxXmlAttributesPerElement}};
inline constexpr XmlKind kUpdateFeedXml{
    "update feed", XmlEncoding::Detect, {4u << 20, kMaxXmlDepth, 50000, 150000, kMaxXmlAttributesPerElement}};

// Parses an XML text held in memory into the document. The text stops at
// its first NUL, and line ends become LF as the parser's own file loader
// makes them. The parser steps over a multi-byte character by its lead byte
// alone, so a text ending in a lead byte would send it past the terminating
// NUL: it parses a copy that ends in kXmlParserPadding NULs. kParsed when
// the document parsed; otherwise the document holds no elements (not even
// those before a parse error) and the answer says why: kUnreadable for an
// empty text, kNotXml when the parser refused it, or the limit of the kind
// that the text passed (checked before parsing; one diagnostic line says
// which).
XmlStatus ParseXmlText(TiXmlDocument& document, std::string_view text, const XmlKind& kind) noexcept;

// The NULs ParseXmlText puts after the text: the parser steps at most three
// bytes past the first.
inline constexpr size_t kXmlParserPadding = 8;

// Parses the whole of an open file into the document, as ParseXmlText;
// kUnreadable when it is not a regular file, is empty or cannot be read, and
// kTooLarge (without reading it) when it is larger than its kind allows.
XmlStatus ParseXmlFile(TiXmlDocument& document, std::FILE* file, const XmlKind& kind) noexcept;

// Opens path (UTF-16, taken as UTF-8 on disk) without blocking and parses
// it when it is a regular file no larger than its kind allows. Folders and
// other non-regular files (a FIFO would block) are refused without reading
// them; a missing file is kUnreadable.
XmlStatus LoadXmlFile(TiXmlDocument& document, const CVUnicodeString& path, const XmlKind& kind) noexcept;
// The same for a path already in the file system's UTF-8.
XmlStatus LoadXmlFile(TiXmlDocument& document, const char* path, const XmlKind& kind) noexcept;

// A few words for a refusal, such as "nested too deeply".
const char* XmlRefusalReason(XmlStatus status) noexcept;

// The refusal with the limit passed, such as "nested deeper than 128
// levels"; empty for a status that is no refusal.
std::string DescribeXmlRefusal(XmlStatus status, const XmlLimits& limits);

// The diagnostic line of a text refused for a limit: "xml: <kind>
// [<source>] refused: <description>". Nothing for other statuses.
void ReportXmlRefusal(const XmlKind& kind, const char* source, XmlStatus status) noexcept;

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
