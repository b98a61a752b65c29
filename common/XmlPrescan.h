// Reading an XML text the way TinyXML's parser reads it, without building
// anything: how deep its elements nest, how many nodes and attributes the
// parser would make, before the parser is let near the text.
//
// The parser recurses once per element level on the caller's thread, keeps
// each node at more than fifty times its size in the text, and looks up
// every attribute among the ones before it on its element. None of that can
// be bounded from outside the parse, so the limits are checked here first.
// A guess at the parser's view (skipping comments, quoted values and
// processing instructions as XML defines them) is not enough: the parser
// ends "<?x" at the first ">", lets a UTF-8 lead byte swallow the bytes
// after it (a "<!--" or a closing quote among them), and a numeric
// character reference reaches to the next ";" whatever lies between. Each
// of those showed the parser elements that a guess skipped. So this walks
// the text with the parser's own rules, step for step, and stops where the
// parser would stop.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace Common {

// How the parser takes the bytes, as TinyXML's encodings: kDetect as
// TIXML_ENCODING_UNKNOWN (a UTF-8 byte-order mark, or the first declaration
// at the top of the document, decides; byte for byte until then), kBytes as
// TIXML_ENCODING_LEGACY, kUtf8 as TIXML_ENCODING_UTF8.
enum class ParserEncoding : uint8_t { kDetect, kBytes, kUtf8 };

// What one kind of XML file or reply may hold at most.
struct XmlLimits {
    size_t maxBytes;                // the text itself
    size_t maxDepth;                // elements within elements
    size_t maxNodes;                // elements, texts, comments and the like
    size_t maxAttributes;           // in the whole document
    size_t maxAttributesPerElement; // the parser's look-up is quadratic in these
};

// How reading an XML text ended.
enum class XmlStatus : uint8_t {
    kParsed,     // read (from the prescan alone: within every limit)
    kUnreadable, // no text: missing, not a regular file, unreadable or empty
    kNotXml,     // the parser refused it
    kTooLarge,
    kTooDeep,
    kTooManyNodes,
    kTooManyAttributes,
    kTooManyAttributesOnOneElement,
};

// Whether the text was refused for one of the limits.
inline bool IsOverLimit(XmlStatus status) noexcept
{
    return status != XmlStatus::kParsed && status != XmlStatus::kUnreadable && status != XmlStatus::kNotXml;
}

struct XmlPrescan {
    XmlStatus status = XmlStatus::kParsed; // kParsed, or the first limit passed
    size_t depth = 0;                      // deepest element nesting the parser enters
    size_t nodes = 0;                      // nodes the parser makes (some it drops again)
    size_t attributes = 0;
    size_t widestElement = 0; // most attributes on one element
    // The text as the parser should get it when a numeric character
    // reference had to be written out (see PrescanXml); empty when the text
    // stays as it is.
    std::string rewritten;
    bool isRewritten = false;
};

// Reads text (the parser's copy: line ends already LF, no NUL inside) as
// TinyXML 2.6 parses it from the given encoding, up to where the parser
// stops or a limit is passed; maxBytes is not looked at.
//
// Outside UTF-8 the parser turns a numeric character reference into the low
// byte of its number (é, &#233;, becomes the byte 0xE9 and &#x20AC; the
// byte 0xAC), and in UTF-8 a number that names no character (a surrogate,
// one past U+10FFFF) into ill-formed bytes. Each such reference is written
// out in the copy as the UTF-8 bytes of its character (U+FFFD for a number
// that names none), which the parser then takes as they are: the reference
// keeps its character, and nothing about the document's shape changes.
// Throws only std::bad_alloc.
XmlPrescan PrescanXml(std::string_view text, ParserEncoding encoding, const XmlLimits& limits);

} // namespace Common
