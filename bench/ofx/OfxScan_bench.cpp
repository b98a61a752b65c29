// Plug-in scan of 200 test bundles, as a host start runs it: read the cache
// file, scan the folders, write the cache file. With no cache file every
// binary is opened and described (cold); with a current one no binary is
// opened and the file is left as it is (warm). The warm scan is the one
// every host start pays; it should cost a small fraction of the cold one.
//
// The stream forms (no file) and expat alone over the same text show where
// the time of the warm scan goes.
//
// The realistic scan: 20 binaries like production ones, each taking about a
// millisecond to open, load and describe each of its eight plug-ins, the
// first of which refuses to load. Its warm scan opens no binary; it reports
// its time against one cold scan of the same folder (goal: at most 1/20).
#include "platform/ofx/ImageEffect.h"
#include "platform/ofx/PluginCache.h"

#include <benchmark/benchmark.h>
#include <expat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

constexpr int kBundles = 200;

// 200 copies of one test plug-in, spread over ten vendor folders, with the
// cache file beside them.
class Bundles {
public:
    explicit Bundles(const std::string& plugin, int count = kBundles)
    {
        std::string pattern = (fs::temp_directory_path() / "corvane-ofx-bench-XXXXXX").string();
        root_ = ::mkdtemp(pattern.data());
        const fs::path source =
            fs::path(CORVANE_OFX_BUNDLE_DIR) / (plugin + ".ofx.bundle/Contents/Linux-x86-64") / (plugin + ".ofx");
        for (int i = 0; i < count; ++i) {
            const std::string name = plugin + std::to_string(i);
            const fs::path arch = fs::path(root_) / "plugins" / ("vendor" + std::to_string(i % 10)) /
                                  (name + ".ofx.bundle") / "Contents" / "Linux-x86-64";
            fs::create_directories(arch);
            fs::copy_file(source, arch / (name + ".ofx"));
        }
    }
    ~Bundles() { fs::remove_all(root_); }
    std::string plugins() const { return root_ + "/plugins"; }
    std::string cacheFile() const { return root_ + "/cache.xml"; }

private:
    std::string root_;
};

const Bundles& TheBundles(const std::string& plugin, int count = kBundles)
{
    static std::map<std::pair<std::string, int>, Bundles> sets;
    const auto key = std::make_pair(plugin, count);
    auto it = sets.find(key);
    if (it == sets.end()) {
        it = sets.try_emplace(key, plugin, count).first;
    }
    return it->second;
}

// The invert plug-in describes little; the parameter test plug-in describes
// a whole set of parameters when it is used (its scan describes only the
// root, as for every plug-in).
const char* PluginOf(const benchmark::State& state) { return state.range(0) == 0 ? "Invert" : "AllParams"; }

size_t PluginsPerBinary(const benchmark::State& state) { return state.range(0) == 0 ? 1 : 2; }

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

std::string CurrentCache(const Bundles& bundles)
{
    Scan scan(bundles.plugins());
    scan.cache.scanPluginFiles();
    std::ostringstream out;
    scan.cache.writePluginCache(out);
    return out.str();
}

void Report(benchmark::State& state, uint64_t before)
{
    state.counters["binaries_opened_per_scan"] = benchmark::Counter(
        static_cast<double>(OFX::Host::Binary::OpenCount() - before) / static_cast<double>(state.iterations()));
    state.SetLabel(PluginOf(state));
}

// Checks the scan and destroys it outside the timing: a host keeps its
// plug-in cache until the process ends.
void TearDown(benchmark::State& state, std::unique_ptr<Scan> scan)
{
    state.PauseTiming();
    if (scan->handler.getPlugins().size() != kBundles * PluginsPerBinary(state)) {
        state.SkipWithError("not every bundle was found");
    }
    scan.reset();
    state.ResumeTiming();
}

void BM_ScanColdCache(benchmark::State& state)
{
    const Bundles& bundles = TheBundles(PluginOf(state));
    const uint64_t before = OFX::Host::Binary::OpenCount();
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove(bundles.cacheFile());
        state.ResumeTiming();
        auto scan = std::make_unique<Scan>(bundles.plugins());
        scan->cache.readCacheFile(bundles.cacheFile());
        scan->cache.scanPluginFiles();
        scan->cache.writeCacheFile(bundles.cacheFile());
        TearDown(state, std::move(scan));
    }
    Report(state, before);
}

void BM_ScanWarmCache(benchmark::State& state)
{
    const Bundles& bundles = TheBundles(PluginOf(state));
    {
        Scan scan(bundles.plugins());
        scan.cache.scanPluginFiles();
        scan.cache.writeCacheFile(bundles.cacheFile());
    }
    const uint64_t before = OFX::Host::Binary::OpenCount();
    for (auto _ : state) {
        auto scan = std::make_unique<Scan>(bundles.plugins());
        scan->cache.readCacheFile(bundles.cacheFile());
        scan->cache.scanPluginFiles();
        scan->cache.writeCacheFile(bundles.cacheFile());
        TearDown(state, std::move(scan));
    }
    Report(state, before);
}

// The warm scan through the stream forms: reading from memory, writing the
// whole text to memory every time.
void BM_ScanWarmCacheStreams(benchmark::State& state)
{
    const Bundles& bundles = TheBundles(PluginOf(state));
    const std::string text = CurrentCache(bundles);
    const uint64_t before = OFX::Host::Binary::OpenCount();
    for (auto _ : state) {
        auto scan = std::make_unique<Scan>(bundles.plugins());
        std::istringstream in(text);
        scan->cache.readCache(in);
        scan->cache.scanPluginFiles();
        std::ostringstream out;
        scan->cache.writePluginCache(out);
        benchmark::DoNotOptimize(out.str().size());
        TearDown(state, std::move(scan));
    }
    Report(state, before);
}

// Expat alone over the same cache text, in 1000-byte pieces, with handlers
// that do nothing.
void BM_ExpatOverTheSameCache(benchmark::State& state)
{
    const std::string text = CurrentCache(TheBundles(PluginOf(state)));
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
    state.SetLabel(PluginOf(state));
}

constexpr int kRealisticBinaries = 20;
constexpr size_t kRealisticOffered = kRealisticBinaries * 7; // the first of eight refuses

// One scan as a host start runs it; the number of plug-ins offered.
size_t HostStartScan(const Bundles& bundles)
{
    Scan scan(bundles.plugins());
    scan.cache.readCacheFile(bundles.cacheFile());
    scan.cache.scanPluginFiles();
    scan.cache.writeCacheFile(bundles.cacheFile());
    return scan.handler.getPlugins().size();
}

void BM_RealisticScanCold(benchmark::State& state)
{
    const Bundles& bundles = TheBundles("RealisticBinary", kRealisticBinaries);
    const uint64_t before = OFX::Host::Binary::OpenCount();
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove(bundles.cacheFile());
        state.ResumeTiming();
        if (HostStartScan(bundles) != kRealisticOffered) {
            state.SkipWithError("a plug-in was lost");
        }
    }
    state.counters["binaries_opened_per_scan"] = benchmark::Counter(
        static_cast<double>(OFX::Host::Binary::OpenCount() - before) / static_cast<double>(state.iterations()));
}

// The warm scan, with its time against one cold scan of the same folder
// measured before it ("warm_over_cold").
void BM_RealisticScanWarm(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    const Bundles& bundles = TheBundles("RealisticBinary", kRealisticBinaries);
    fs::remove(bundles.cacheFile());
    const Clock::time_point coldStart = Clock::now();
    HostStartScan(bundles);
    const double cold = std::chrono::duration<double>(Clock::now() - coldStart).count();

    const uint64_t before = OFX::Host::Binary::OpenCount();
    double warm = 0.0;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        if (HostStartScan(bundles) != kRealisticOffered) {
            state.SkipWithError("a plug-in was lost");
        }
        warm += std::chrono::duration<double>(Clock::now() - start).count();
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["binaries_opened_per_scan"] =
        benchmark::Counter(static_cast<double>(OFX::Host::Binary::OpenCount() - before) / iterations);
    state.counters["cold_ms"] = cold * 1000.0;
    state.counters["warm_over_cold"] = warm / iterations / cold;
}

} // namespace

BENCHMARK(BM_RealisticScanCold)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RealisticScanWarm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanColdCache)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanWarmCache)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanWarmCacheStreams)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExpatOverTheSameCache)->Arg(0)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
