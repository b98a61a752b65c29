// The prescan against the parser it stands guard for. For any bytes, read
// in each of the parser's encodings: the prescan finds the nesting exactly
// as deep as the tree the parser builds when the parse succeeds (and never
// shallower when it fails), at least as many nodes and attributes, and
// refuses at each of its limits; the copy with character references written
// out parses to the same shape as the text itself.
#include "common/XmlPrescan.h"

#include "common/CLocale.h"
#include "common/fuzz/FuzzInput.h"

#include <tinyxml.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace {

using corvane::testing::fuzzing::Require;

struct Shape {
    size_t depth = 0;
    size_t nodes = 0;
    size_t attributes = 0;
    size_t widest = 0;
    std::string outline; // kinds of nodes but texts, names of elements and attributes, in document order
};

Shape Measure(const TiXmlDocument& document)
{
    Shape shape;
    std::vector<std::pair<const TiXmlNode*, size_t>> pending; // node, elements above it
    for (const TiXmlNode* child = document.FirstChild(); child; child = child->NextSibling())
        pending.emplace_back(child, 0);
    // Children go on in reverse so they come off in document order.
    std::vector<std::pair<const TiXmlNode*, size_t>> reversed;
    reversed.assign(pending.rbegin(), pending.rend());
    pending.swap(reversed);
    while (!pending.empty()) {
        const auto [node, above] = pending.back();
        pending.pop_back();
        ++shape.nodes;
        // A text whose only character was a reference to a character whose
        // low byte is a blank was blank before the reference was written
        // out, and dropped: texts stay out of the outline.
        if (node->Type() != TiXmlNode::TINYXML_TEXT)
            shape.outline += static_cast<char>('0' + node->Type());
        const TiXmlElement* element = node->ToElement();
        if (!element)
            continue;
        const size_t depth = above + 1;
        if (depth > shape.depth)
            shape.depth = depth;
        shape.outline += element->ValueStr();
        size_t attributes = 0;
        for (const TiXmlAttribute* attribute = element->FirstAttribute(); attribute; attribute = attribute->Next()) {
            ++attributes;
            shape.outline += ' ';
            shape.outline += attribute->NameTStr();
        }
        shape.attributes += attributes;
        if (attributes > shape.widest)
            shape.widest = attributes;
        shape.outline += '>';
        const size_t at = pending.size();
        for (const TiXmlNode* child = element->FirstChild(); child; child = child->NextSibling())
            pending.emplace_back(child, depth);
        std::reverse(pending.begin() + static_cast<std::ptrdiff_t>(at), pending.end());
    }
    return shape;
}

TiXmlEncoding ParserEncodingOf(Common::ParserEncoding encoding)
{
    switch (encoding) {
    case Common::ParserEncoding::kBytes: return TIXML_ENCODING_LEGACY;
    case Common::ParserEncoding::kUtf8: return TIXML_ENCODING_UTF8;
    default: return TIXML_ENCODING_UNKNOWN;
    }
}

void Parse(TiXmlDocument& document, std::string text, Common::ParserEncoding encoding)
{
    text.append(8, '\0');
    const Common::ScopedCLocale cLocale;
    document.Parse(text.c_str(), nullptr, ParserEncodingOf(encoding));
}

constexpr Common::XmlLimits kUnlimited{SIZE_MAX, SIZE_MAX, SIZE_MAX, SIZE_MAX, SIZE_MAX};
constexpr size_t kParsableDepth = 5000;

void CheckLimit(const std::string& text, Common::ParserEncoding encoding, size_t found,
                size_t Common::XmlLimits::*limit, Common::XmlStatus refusal)
{
    if (found == 0)
        return;
    Common::XmlLimits limits = kUnlimited;
    limits.*limit = found - 1;
    Require(Common::PrescanXml(text, encoding, limits).status == refusal);
    limits.*limit = found;
    Require(Common::PrescanXml(text, encoding, limits).status == Common::XmlStatus::kParsed);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The parser's copy: up to the first NUL, line ends made LF.
    std::string text;
    for (size_t i = 0; i < size && data[i] != 0; ++i) {
        if (data[i] == '\r') {
            text += '\n';
            if (i + 1 < size && data[i + 1] == '\n')
                ++i;
        } else {
            text += static_cast<char>(data[i]);
        }
    }
    for (const auto encoding :
         {Common::ParserEncoding::kDetect, Common::ParserEncoding::kBytes, Common::ParserEncoding::kUtf8}) {
        const Common::XmlPrescan prescan = Common::PrescanXml(text, encoding, kUnlimited);
        Require(prescan.status == Common::XmlStatus::kParsed);

        CheckLimit(text, encoding, prescan.depth, &Common::XmlLimits::maxDepth, Common::XmlStatus::kTooDeep);
        CheckLimit(text, encoding, prescan.nodes, &Common::XmlLimits::maxNodes, Common::XmlStatus::kTooManyNodes);
        CheckLimit(text, encoding, prescan.widestElement, &Common::XmlLimits::maxAttributesPerElement,
                   Common::XmlStatus::kTooManyAttributesOnOneElement);
        CheckLimit(text, encoding, prescan.attributes, &Common::XmlLimits::maxAttributes,
                   Common::XmlStatus::kTooManyAttributes);
        // Deeper than this the parser itself would overflow the stack: what
        // the prescan finds there, it finds; the parser is not asked.
        if (prescan.depth > kParsableDepth)
            continue;

        TiXmlDocument document;
        Parse(document, text, encoding);
        const Shape shape = Measure(document);
        Require(prescan.depth >= shape.depth);
        Require(document.Error() || prescan.depth == shape.depth);
        Require(prescan.nodes >= shape.nodes);
        Require(prescan.attributes >= shape.attributes);
        Require(prescan.widestElement >= shape.widest);

        if (prescan.isRewritten) {
            Require(prescan.rewritten.size() < text.size());
            TiXmlDocument rewritten;
            Parse(rewritten, prescan.rewritten, encoding);
            Require(rewritten.Error() == document.Error() && rewritten.ErrorId() == document.ErrorId());
            Require(Measure(rewritten).outline == shape.outline);
        }
    }
    return 0;
}
