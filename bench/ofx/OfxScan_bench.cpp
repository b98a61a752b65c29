// Plug-in scan of 200 test bundles: with no cache file (every binary opened
// and described) and with a current one (no binary opened). The warm scan
// is the one every host start pays; it should cost a small fraction of the
// cold one.
#include "ofxhost/ImageEffect.h"
#include "ofxhost/PluginCache.h"

#include <benchmark/benchmark.h>
#include <expat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

constexpr int kBundles = 200;

// 200 copies of the invert plug-in, spread over ten vendor folders.
class Bundles {
public:
    Bundles()
    {
        std::string pattern = (fs::temp_directory_path() / "corvane-ofx-bench-XXXXXX").string();
        root_ = ::mkdtemp(pattern.data());
        const fs::path source = fs::path(CORVANE_OFX_BUNDLE_DIR) / "Invert.ofx.bundle/Contents/Linux-x86-64/Invert.ofx";
        for (int i = 0; i < kBundles; ++i) {
            const std::string name = "Invert" + std::to_string(i);
            const fs::path arch = fs::path(root_) / ("vendor" + std::to_string(i % 10)) / (name + ".ofx.bundle") /
                                  "Contents" / "Linux-x86-64";
            fs::create_directories(arch);
            fs::copy_file(source, arch / (name + ".ofx"));
        }
    }
    ~Bundles() { fs::remove_all(root_); }
    const std::string& root() const { return root_; }

private:
    std::string root_;
};

const Bundles& TheBundles()
{
    static Bundles bundles;
    return bundles;
}

struct Scan {
    explicit Scan(const std::string& folder)
    {
        cache.setCacheVersion("Bench");
        cache.registerAPICache(kOfxImageEffectPluginApi, 1, 1, &handler);
        cache.addFileToPath(folder);
    }
    OFX::Host::PluginCache cache;
    OFX::Host::ImageEffect::Host host;
    OFX::Host::ImageEffect::PluginCache handler{host};
};

std::string CurrentCache()
{
    Scan scan(TheBundles().root());
    scan.cache.scanPluginFiles();
    std::ostringstream out;
    scan.cache.writePluginCache(out);
    return out.str();
}

void ReportOpens(benchmark::State& state, uint64_t before)
{
    state.counters["binaries_opened_per_scan"] = benchmark::Counter(
        static_cast<double>(OFX::Host::Binary::OpenCount() - before) / static_cast<double>(state.iterations()));
}

void BM_ScanColdCache(benchmark::State& state)
{
    const std::string& root = TheBundles().root();
    const uint64_t before = OFX::Host::Binary::OpenCount();
    for (auto _ : state) {
        Scan scan(root);
        scan.cache.scanPluginFiles();
        std::ostringstream out;
        scan.cache.writePluginCache(out);
        benchmark::DoNotOptimize(out.str().size());
        if (scan.handler.getPlugins().size() != kBundles) {
            state.SkipWithError("not every bundle was found");
        }
    }
    ReportOpens(state, before);
}

void BM_ScanWarmCache(benchmark::State& state)
{
    const std::string& root = TheBundles().root();
    const std::string text = CurrentCache();
    const uint64_t before = OFX::Host::Binary::OpenCount();
    for (auto _ : state) {
        Scan scan(root);
        std::istringstream in(text);
        scan.cache.readCache(in);
        scan.cache.scanPluginFiles();
        std::ostringstream out;
        scan.cache.writePluginCache(out);
        benchmark::DoNotOptimize(out.str().size());
        if (scan.handler.getPlugins().size() != kBundles) {
            state.SkipWithError("not every bundle was found");
        }
    }
    ReportOpens(state, before);
}

// The floor of the warm scan: expat alone over the same cache text, in the
// same 1000-byte pieces, with handlers that do nothing.
void BM_ExpatOverTheSameCache(benchmark::State& state)
{
    const std::string text = CurrentCache();
    for (auto _ : state) {
        XML_Parser parser = XML_ParserCreate("UTF-8");
        XML_SetElementHandler(
            parser, [](void*, const XML_Char*, const XML_Char**) {}, [](void*, const XML_Char*) {});
        for (size_t at = 0; at < text.size(); at += 1000) {
            const size_t n = std::min<size_t>(1000, text.size() - at);
            XML_Parse(parser, text.data() + at, static_cast<int>(n), at + n >= text.size());
        }
        XML_ParserFree(parser);
    }
    state.counters["cache_bytes"] = static_cast<double>(text.size());
}

} // namespace

BENCHMARK(BM_ScanColdCache)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanWarmCache)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExpatOverTheSameCache)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
