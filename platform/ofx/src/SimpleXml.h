// A reader for the plain form of XML that the cache writer produces:
// elements with double-quoted attributes, white space between the tags, and
// the references the writer uses. It takes a document only when it is sure
// that a full XML parser would read it without error and report the same
// elements and attribute values; anything else (comments, declarations,
// character data, other references, unusual characters, an error of any
// kind) is left to the full parser. It reads a whole document before the
// caller sees any of it, so falling back costs nothing but time.
#pragma once

#include "ofxhost/Binary.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace OFX::Host::Detail {

class SimpleXml {
public:
    struct Event {
        std::string_view name;
        uint32_t firstAttribute;
        uint32_t attributeCount;
        bool isEnd;
    };

    // False when the text is not in the plain form (or not well-formed); the
    // events are then incomplete and must not be used.
    bool parse(std::string_view text);

    // Start and end of every element in document order; an empty element
    // gives both. Names and values point into the text or into this object.
    const std::vector<Event>& events() const { return events_; }
    XmlAttributes attributes(const Event& event) const
    {
        return {attributes_.data() + event.firstAttribute, event.attributeCount};
    }

private:
    bool parseValue(const char*& p, const char* end, std::string_view& value);

    std::vector<Event> events_;
    std::vector<XmlAttribute> attributes_;
    std::vector<std::string_view> open_;
    // Values that held references, decoded. Reserved to the size of the text
    // up front (no value decodes longer than it is written), so the views
    // into it stay valid.
    std::string decoded_;
};

} // namespace OFX::Host::Detail
