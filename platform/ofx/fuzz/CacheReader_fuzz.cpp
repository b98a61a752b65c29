// Feeds arbitrary bytes to the plug-in cache reader. Whatever it accepts must
// write out as a cache that reads back and writes out the same again. The
// plain-form reader must report every document it takes exactly as expat
// does, and take only documents expat reads without error.
#include "SimpleXml.h"
#include "ofxhost/ImageEffect.h"
#include "ofxhost/PluginCache.h"

#include <expat.h>

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

namespace {

// Every binary named in the input looks current, so the plug-in and
// property elements are read rather than skipped as stale.
bool Current(const std::string&, int64_t& mtime, int64_t& size)
{
    mtime = 1;
    size = 1;
    return true;
}

struct Reader {
    Reader()
    {
        cache.setCacheVersion("Fuzz");
        cache.setFileExaminer(Current);
        cache.registerAPICache(kOfxImageEffectPluginApi, 1, 1, &handler);
    }
    std::string roundTrip(const std::string& text, bool& ok)
    {
        std::istringstream in(text);
        ok = cache.readCache(in);
        std::ostringstream out;
        cache.writePluginCache(out);
        return out.str();
    }
    OFX::Host::PluginCache cache;
    OFX::Host::ImageEffect::Host host;
    OFX::Host::ImageEffect::PluginCache handler{host};
};

// Start and end events as text, expat's or the plain reader's.
struct ExpatEvents {
    static void Start(void* user, const XML_Char* name, const XML_Char** attributes)
    {
        std::string& out = static_cast<ExpatEvents*>(user)->text;
        out += '<';
        out += name;
        for (const XML_Char** a = attributes; a[0] != nullptr; a += 2) {
            out.append(1, '\0').append(a[0]).append(1, '=').append(a[1]);
        }
        out += '\n';
    }
    static void End(void* user, const XML_Char* name)
    {
        static_cast<ExpatEvents*>(user)->text.append("</").append(name).append(1, '\n');
    }
    std::string text;
};

bool ReadWithExpat(const std::string& input, std::string& events)
{
    ExpatEvents sink;
    XML_Parser parser = XML_ParserCreate("UTF-8");
    XML_SetUserData(parser, &sink);
    XML_SetElementHandler(parser, &ExpatEvents::Start, &ExpatEvents::End);
    const bool ok = XML_Parse(parser, input.data(), static_cast<int>(input.size()), 1) != XML_STATUS_ERROR;
    XML_ParserFree(parser);
    events = sink.text;
    return ok;
}

std::string PlainEvents(const OFX::Host::Detail::SimpleXml& xml)
{
    std::string out;
    for (const auto& e : xml.events()) {
        out.append(e.isEnd ? "</" : "<").append(e.name);
        const OFX::Host::XmlAttributes attributes = xml.attributes(e);
        for (size_t i = 0; i < attributes.size(); ++i) {
            out.append(1, '\0').append(attributes[i].name).append(1, '=').append(attributes[i].value);
        }
        out += '\n';
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    OFX::Host::Detail::SimpleXml plain;
    if (plain.parse(input)) {
        std::string expat;
        if (!ReadWithExpat(input, expat) || expat != PlainEvents(plain)) {
            std::abort();
        }
    }
    bool ok = false;
    const std::string written = Reader().roundTrip(input, ok);
    bool again = false;
    const std::string rewritten = Reader().roundTrip(written, again);
    if (!again || rewritten != written) {
        std::abort();
    }
    return 0;
}
