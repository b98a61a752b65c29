// Feeds arbitrary bytes to the plug-in cache reader. Whatever it accepts must
// write out as a cache that reads back and writes out the same again.
#include "platform/ofx/ImageEffect.h"
#include "platform/ofx/PluginCache.h"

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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    bool ok = false;
    const std::string written = Reader().roundTrip(input, ok);
    bool again = false;
    const std::string rewritten = Reader().roundTrip(written, again);
    if (!again || rewritten != written) {
        std::abort();
    }
    return 0;
}
