// What the largest hostile XML file of each kind costs, in time and in heap
// at its peak: read and refused (nested behind a processing instruction,
// one element wide, one element after another, larger than allowed), and
// the largest file each kind still reads. Against the bare parser on the
// shapes it survives, which is what each of them cost before the limits.
//
// Heap is counted by this program's own operator new: "peak_MiB" is the
// most one call held above what was allocated when it began.

#include "common/XmlFile.h"

#include <benchmark/benchmark.h>
#include <tinyxml.h>

#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>

namespace {

std::atomic<size_t> liveBytes{0};
std::atomic<size_t> peakBytes{0};

void Count(size_t bytes) noexcept
{
    const size_t now = liveBytes.fetch_add(bytes, std::memory_order_relaxed) + bytes;
    size_t peak = peakBytes.load(std::memory_order_relaxed);
    while (now > peak && !peakBytes.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
}

// Each block carries its size in front, so that the release can count it.
constexpr size_t kHeader = alignof(std::max_align_t);

void* Allocate(size_t bytes)
{
    void* block = std::malloc(bytes + kHeader);
    if (!block)
        throw std::bad_alloc();
    *static_cast<size_t*>(block) = bytes;
    Count(bytes);
    return static_cast<char*>(block) + kHeader;
}

void Release(void* pointer) noexcept
{
    if (!pointer)
        return;
    void* block = static_cast<char*>(pointer) - kHeader;
    liveBytes.fetch_sub(*static_cast<size_t*>(block), std::memory_order_relaxed);
    std::free(block);
}

} // namespace

void* operator new(size_t bytes) { return Allocate(bytes); }
void* operator new[](size_t bytes) { return Allocate(bytes); }
void* operator new(size_t bytes, const std::nothrow_t&) noexcept
{
    try {
        return Allocate(bytes);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](size_t bytes, const std::nothrow_t&) noexcept
{
    try {
        return Allocate(bytes);
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void* pointer) noexcept { Release(pointer); }
void operator delete[](void* pointer) noexcept { Release(pointer); }
void operator delete(void* pointer, size_t) noexcept { Release(pointer); }
void operator delete[](void* pointer, size_t) noexcept { Release(pointer); }

namespace {

const Common::XmlKind* const kKinds[] = {&Common::kCatalogueXml,   &Common::kInstallationStatusXml,
                                         &Common::kLanguageXml,    &Common::kPresetXml,
                                         &Common::kServerReplyXml, &Common::kUpdateFeedXml};

// Appends piece to text while it fits in size.
void Fill(std::string& text, const std::string& piece, size_t size, const std::string& end)
{
    while (text.size() + piece.size() + end.size() <= size)
        text += piece;
    text += end;
}

// Elements nested behind a processing instruction, up to the kind's size.
std::string Deep(const Common::XmlLimits& limits)
{
    std::string text = "<?x <y>";
    Fill(text, "<a>", limits.maxBytes, "");
    return text;
}

// One element with attributes up to the kind's size.
std::string Wide(const Common::XmlLimits& limits)
{
    std::string text = "<r";
    for (size_t i = 0; text.size() + 16 < limits.maxBytes; ++i)
        text += " a" + std::to_string(i) + "=''";
    return text + "/>";
}

// Empty elements one after another, up to the kind's size.
std::string Long(const Common::XmlLimits& limits)
{
    std::string text = "<r>";
    Fill(text, "<a/>", limits.maxBytes, "</r>");
    return text;
}

std::string Oversized(const Common::XmlLimits& limits) { return std::string(limits.maxBytes + 1, ' '); }

// The most the kind reads: every attribute and node it allows, and text up
// to its size.
std::string Largest(const Common::XmlLimits& limits)
{
    std::string text = "<r>";
    std::string wide = "<e";
    for (size_t i = 0; i < limits.maxAttributesPerElement; ++i)
        wide += " a" + std::to_string(i) + "=''";
    wide += "/>";
    const size_t wideElements = limits.maxAttributes / limits.maxAttributesPerElement;
    for (size_t i = 0; i < wideElements; ++i)
        text += wide;
    for (size_t i = wideElements + 3; i < limits.maxNodes; ++i)
        text += "<a/>";
    text += "<t>";
    text.append(limits.maxBytes - text.size() - 8, 'x');
    return text + "</t></r>";
}

using Shape = std::string (*)(const Common::XmlLimits&);

// A file the size of the kind's largest, through LoadXmlFile for files and
// ParseXmlText for texts that come over the network.
void Read(benchmark::State& state, const Common::XmlKind* kind, Shape shape, Common::XmlStatus expected)
{
    const std::string text = shape(kind->limits);
    const bool fromNetwork = kind == &Common::kServerReplyXml || kind == &Common::kUpdateFeedXml;
    std::string pattern = (std::filesystem::temp_directory_path() / "corvane-xml-bench-XXXXXX").string();
    const int fd = fromNetwork ? -1 : mkstemp(pattern.data());
    if (!fromNetwork) {
        if (fd < 0 || write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
            state.SkipWithError("cannot write the file");
            return;
        }
        close(fd);
    }
    const auto read = [&] {
        TiXmlDocument document;
        return fromNetwork ? Common::ParseXmlText(document, text, *kind)
                           : Common::LoadXmlFile(document, pattern.c_str(), *kind);
    };
    // Once before timing: the file in the page cache, its pages and the
    // heap's touched, as for a file read before.
    read();
    size_t peak = 0;
    for (auto _ : state) {
        const size_t before = liveBytes.load();
        peakBytes.store(before);
        const Common::XmlStatus status = read();
        peak = std::max(peak, peakBytes.load() - before);
        if (status != expected) {
            state.SkipWithError("not read as expected");
            break;
        }
    }
    if (!fromNetwork)
        std::remove(pattern.c_str());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    state.counters["peak_MiB"] = static_cast<double>(peak) / (1 << 20);
    state.counters["file_MiB"] = static_cast<double>(text.size()) / (1 << 20);
}

// The bare parser on a shape it survives.
void BareParser(benchmark::State& state, std::string text)
{
    size_t peak = 0;
    for (auto _ : state) {
        const size_t before = liveBytes.load();
        peakBytes.store(before);
        {
            TiXmlDocument document;
            document.Parse(text.c_str());
            benchmark::DoNotOptimize(document.FirstChild());
        }
        peak = std::max(peak, peakBytes.load() - before);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    state.counters["peak_MiB"] = static_cast<double>(peak) / (1 << 20);
    state.counters["file_MiB"] = static_cast<double>(text.size()) / (1 << 20);
}

std::string WideOf(size_t attributes)
{
    std::string text = "<r";
    for (size_t i = 0; i < attributes; ++i)
        text += " a" + std::to_string(i) + "=''";
    return text + "/>";
}

const bool registered = [] {
    const struct {
        const char* name;
        Shape shape;
        Common::XmlStatus expected;
    } shapes[] = {
        {"deep", Deep, Common::XmlStatus::kTooDeep},
        {"wide", Wide, Common::XmlStatus::kTooManyAttributesOnOneElement},
        {"long", Long, Common::XmlStatus::kTooManyNodes},
        {"oversized", Oversized, Common::XmlStatus::kTooLarge},
        {"largest read", Largest, Common::XmlStatus::kParsed},
    };
    for (const Common::XmlKind* kind : kKinds) {
        for (const auto& shape : shapes) {
            benchmark::RegisterBenchmark((std::string("Refuse/") + kind->name + "/" + shape.name).c_str(), Read, kind,
                                         shape.shape, shape.expected)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
    }
    // What the same shapes cost the parser alone: a catalogue's size of
    // empty elements, and 5000 attributes on one element.
    Common::XmlLimits catalogue = Common::kCatalogueXml.limits;
    benchmark::RegisterBenchmark("BareParser/catalogue/long", BareParser, Long(catalogue))
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("BareParser/5000 attributes", BareParser, WideOf(5000))
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("Refuse/catalogue/5000 attributes", [](benchmark::State& state) {
        const std::string text = WideOf(5000);
        for (auto _ : state) {
            TiXmlDocument document;
            benchmark::DoNotOptimize(Common::ParseXmlText(document, text, Common::kCatalogueXml));
        }
        state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    })->Unit(benchmark::kMillisecond);
    return true;
}();

} // namespace

BENCHMARK_MAIN();
