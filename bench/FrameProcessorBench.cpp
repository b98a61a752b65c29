// The per-frame operations of the frame processor at 1920 x 1080, called as a
// host calls them (through the IFrameProcessor4 table: frame checks, wrapping,
// dispatch) against the same kernel called directly on the same frames. Each
// interface runs twice: "static", the processor linked into this program,
// and "library", the processor of Modulon64.so loaded with dlopen and asked
// for through IModulon3 as a host does (FRAME_BENCH_LIBRARY=path loads another
// build's library instead, e.g. the default preset's). The groups share a
// name up to "_Interface" and "_Kernel"; the interface may cost at most 5%
// more than its kernel. The 8 x 8 groups at the end measure the fixed cost of
// one call, which the full-frame groups hide in their spread. The run ends
// with the table of ratios (medians of the repetitions).
#include <benchmark/benchmark.h>

#include "bench/MedianRuns.h"

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "modulon/interfaces/AllInterfaces.h"
#include "common/ImageBuffer.h"
#include "modulon/frames/FrameKernels.h"
#include "modulon/frames/FrameProcessor.h"
#include "modulon/frames/YCbCrKernels.h"
#include "platform/imaging/Imaging.h"

namespace {

// Times each frame operation through the processor's interface and through its bare kernel, then
// reduces the pair to a ratio. Frame() hands out shared HostFrames, each holding one block of
// pixels described twice: as a FrameDescriptor for the interface and as an ImageBuffer for the
// kernels. Processor supplies the interface, either linked in or from the library that
// ManagerLibrary loads once. RatioReporter collects the times by benchmark name into gTimes, and
// main pairs them up by suffix, so the names given at registration are part of the logic.
// InterleavedTable then measures again without the benchmark library, on frames of its own.
constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;

// One host frame in 64-byte aligned memory, filled with a repeatable pattern.
class HostFrame {
public:
    // Allocates and fills the pixels first, then describes them in the record, and attaches the
    // buffer last, so that both views stand for the same memory. The frame owns that memory;
    // pointers taken from either view are good only as long as the frame lives.
    HostFrame(PixelFormat format, int32_t bytesPerPixel, int32_t width = kWidth, int32_t height = kHeight)
    {
        // Rounds the row up to a multiple of 64 bytes. A 1920-pixel BGRA8 row is 7680 bytes,
        // already 120 x 64, so it has no padding; an 8-pixel row of 32 bytes grows to 64, half of
        // it padding.
        const int32_t stride = (width * bytesPerPixel + 63) / 64 * 64;
        // As the stride is a multiple of 64, so is the total, which aligned_alloc expects of a
        // size asked for with 64-byte alignment.
        size_t bytes = static_cast<size_t>(stride) * static_cast<size_t>(height);
        memory_.reset(static_cast<uint8_t*>(std::aligned_alloc(64, bytes)));
        // The product alone repeats every 256 bytes; the shifted term adds one more every 4096
        // bytes, so that neighbouring pages differ. Byte 0 is 0, byte 1 is 131, byte 2 is 262 -
        // 256 = 6, and byte 4096 is 1 instead of 0. Padding is filled too.
        for (size_t i = 0; i < bytes; ++i)
            memory_[i] = static_cast<uint8_t>(i * 131 + (i >> 12));
        if (bytesPerPixel == 16) {
            // Floats in 0..1, so no path meets denormals or NaN.
            auto* floats = reinterpret_cast<float*>(memory_.get());
            // Runs from 0 to 250/251 and starts over at index 251, so 1.0 itself is not reached.
            // This replaces the byte pattern, which read as floats would hold arbitrary bit
            // patterns.
            for (size_t i = 0; i < bytes / 4; ++i)
                floats[i] = static_cast<float>(i % 251) / 251.0f;
        }
        // Clears the fields not set below, among them the premultiplied flag, so a new frame
        // starts as not premultiplied.
        record = {};
        record.data = memory_.get();
        record.width = width;
        record.height = height;
        record.stride = stride;
        record.bytesPerPixel = bytesPerPixel;
        record.format = format;
        buffer.Attach(&record);
    }

    // Alpha (channel 3) 0 or opaque, so that premultiplying or
    // unpremultiplying in place again and again leaves the pixels as they
    // are after the first pass: the timings do not drift with the data.
    void StableAlpha()
    {
        // Expects four channels with alpha last, as bytes or floats, so it suits the 4-byte and
        // 16-byte formats and not YUY2 or the alpha plane. One pixel in three becomes transparent:
        // where x + y is 0, 3 or 6 alpha is 0, where it is 1, 2, 4 or 5 it is opaque. Colours are
        // left alone, and calling it again gives the same alpha.
        for (int32_t y = 0; y < record.height; ++y) {
            uint8_t* row = memory_.get() + static_cast<ptrdiff_t>(y) * record.stride;
            for (int32_t x = 0; x < record.width; ++x) {
                const bool opaque = (x + y) % 3 != 0;
                if (record.bytesPerPixel == 16)
                    reinterpret_cast<float*>(row)[x * 4 + 3] = opaque ? 1.0f : 0.0f;
                else
                    row[x * 4 + 3] = opaque ? 255 : 0;
            }
        }
    }

    FrameDescriptor record;
    ImageBuffer buffer;

private:
    // Memory from aligned_alloc must go back through free; the default deleter of unique_ptr would
    // use delete[].
    struct Free {
        void operator()(uint8_t* p) const { std::free(p); }
    };
    std::unique_ptr<uint8_t[], Free> memory_;
};

// Frames by slot and layout, made once and shared by every benchmark that asks
// for the same ones: an interface and its kernel then work on the very same
// memory, so that where the pages happen to lie does not show in the ratios.
HostFrame& Frame(int slot, PixelFormat format, int32_t bytesPerPixel, int32_t width = kWidth, int32_t height = kHeight)
{
    // The slot keeps frames of the same layout apart: a copy takes slots 0 and 1, as one frame
    // would otherwise be both source and destination. Pixels and record flags persist from one
    // benchmark to the next, so a benchmark that needs a certain flag or alpha has to set it
    // itself. The map has no lock, which suits benchmarks that ask for no threads.
    static std::map<std::tuple<int, int32_t, int32_t, int32_t, int32_t>, std::unique_ptr<HostFrame>> frames;
    // The lookup inserts an empty pointer for a new key, which the test below turns into a frame.
    // References handed out stay valid as the map grows, because each frame sits in its own heap
    // object.
    auto& frame = frames[{slot, static_cast<int32_t>(format), bytesPerPixel, width, height}];
    if (!frame)
        frame = std::make_unique<HostFrame>(format, bytesPerPixel, width, height);
    return *frame;
}

// Where a processor comes from: linked into this program, or from the built
// Modulon64.so, loaded with dlopen and asked through IModulon3 as a host does.
enum class Source { Static, Library };

// Loads the library once per process and keeps the manager that makes processors. A failed load or
// a missing export is not reported to the caller here; it shows as a null manager, then as null
// from Create(), and Processor ends the program on that.
class ManagerLibrary {
public:
    static ManagerLibrary& Get()
    {
        // Built on the first call, so the library is loaded when a library processor is first
        // wanted and not at program start. Later calls share the same manager.
        static ManagerLibrary library;
        return library;
    }

    IFrameProcessor4* Create() const { return manager_ != nullptr ? manager_->CreateFrameProcessor() : nullptr; }

private:
    ManagerLibrary()
    {
        // The manager opens its settings on loading: keep them out of the
        // user's real ones.
        char folder[] = "/tmp/frame_processor_bench.XXXXXX";
        // mkdtemp writes the folder's final name over the X's, hence the writable array above. The
        // variables must be set before dlopen below, since the manager reads its settings as it
        // loads; the last argument replaces values already in the environment.
        if (mkdtemp(folder) != nullptr) {
            setenv("CORVANE_SETTINGS_USER", (std::string(folder) + "/user.db").c_str(), 1);
            setenv("CORVANE_SETTINGS_MACHINE", (std::string(folder) + "/machine.db").c_str(), 1);
        }
        // FRAME_BENCH_LIBRARY names another build's library, to compare builds.
        const char* file = std::getenv("FRAME_BENCH_LIBRARY");
        // A variable that is set but empty counts as unset, and the path fixed at build time is
        // used.
        if (file == nullptr || *file == 0)
            file = MODULON_LIBRARY;
        // RTLD_NOW resolves the library's functions during loading, so that no lazy binding falls
        // into a timed call. RTLD_LOCAL keeps its symbols from serving libraries loaded later.
        void* handle = dlopen(file, RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            std::fprintf(stderr, "cannot load %s: %s\n", file, dlerror());
            return;
        }
        std::printf("library: %s\n", file);
        // Kept loaded for the whole run.
        auto get = reinterpret_cast<GetModulonFunc>(dlsym(handle, kGetModulonExport));
        // Without the export the manager stays null, as it does after a failed load.
        manager_ = get != nullptr ? get() : nullptr;
    }
    IModulon3* manager_ = nullptr;
};

// Holds one frame processor for the length of a benchmark. The destructor releases it, so an
// instance stays in its scope and is not copied: a second destructor would release the same object
// again. Benchmarks build it before their loop, which keeps creation and loading out of the times.
struct Processor {
    explicit Processor(Source source)
        : fp(source == Source::Static ? corvane::frames::CreateFrameProcessorObject() : ManagerLibrary::Get().Create())
    {
        // Stops the whole run instead of skipping the benchmark, so that the pointer needs no test
        // inside the timed loops.
        if (fp == nullptr) {
            std::fprintf(stderr, "no frame processor\n");
            std::abort();
        }
    }
    ~Processor() { fp->Release(); }
    IFrameProcessor4* fp;
};

// Counts the bytes of both frames, read and written, for each iteration. A BGRA8 copy counts (7680
// + 7680) x 1080 = 16,588,800 bytes; BGRA8 to BGRA32F counts (7680 + 30720) x 1080 = 41,472,000.
// In-place operations pass their frame twice, once for reading and once for writing. The figure
// feeds the throughput column and plays no part in the ratios.
void SetBytes(benchmark::State& state, const HostFrame& a, const HostFrame& b)
{
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            (static_cast<int64_t>(a.record.stride) + b.record.stride) * kHeight);
}

// --- Copy ---

void BM_CopyBGRA8_Interface(benchmark::State& state, Source source)
{
    // The pattern of every interface benchmark: processor and frames are made ready outside the
    // loop, and the loop passes the raw records, so the work of turning them into something a
    // kernel can use is in the time. DoNotOptimize keeps the result in use, so the call cannot be
    // dropped.
    Processor p(source);
    HostFrame& s = Frame(0, PixelFormat::BGRA8, 4);
    HostFrame& d = Frame(1, PixelFormat::BGRA8, 4);
    for (auto _ : state)
        benchmark::DoNotOptimize(p.fp->CopyFrame(&s.record, &d.record));
    SetBytes(state, s, d);
}
void BM_CopyBGRA8_Kernel(benchmark::State& state)
{
    HostFrame& s = Frame(0, PixelFormat::BGRA8, 4);
    HostFrame& d = Frame(1, PixelFormat::BGRA8, 4);
    // Uses the ImageBuffers attached when the frames were made, so nothing but the kernel is
    // timed. The difference from the interface's time is what the interface adds.
    for (auto _ : state)
        benchmark::DoNotOptimize(corvane::frames::CopyImage(s.buffer, d.buffer));
    SetBytes(state, s, d);
}

// --- Format conversion ---

void BM_ConvertBGRA8ToBGRA32F_Interface(benchmark::State& state, Source source)
{
    Processor p(source);
    HostFrame& s = Frame(0, PixelFormat::BGRA8, 4);
    // Slot 1 here is not the BGRA8 frame of slot 1 used by the copy: the format and pixel size are
    // part of the key. The destination is four times the size of the source.
    HostFrame& d = Frame(1, PixelFormat::BGRA32F, 16);
    for (auto _ : state)
        benchmark::DoNotOptimize(p.fp->ConvertFormat(&s.record, &d.record));
    SetBytes(state, s, d);
}
void BM_ConvertBGRA8ToBGRA32F_Kernel(benchmark::State& state)
{
    HostFrame& s = Frame(0, PixelFormat::BGRA8, 4);
    HostFrame& d = Frame(1, PixelFormat::BGRA32F, 16);
    for (auto _ : state)
        benchmark::DoNotOptimize(corvane::frames::ConvertFormatImage(s.buffer, d.buffer));
    SetBytes(state, s, d);
}

void BM_ConvertBGRA32FToBGRA8_Interface(benchmark::State& state, Source source)
{
    Processor p(source);
    // The float pattern lies within 0..1, the range that maps to 0..255. The source is not the
    // output of the benchmark above, which writes to slot 1.
    HostFrame& s = Frame(0, PixelFormat::BGRA32F, 16);
    HostFrame& d = Frame(1, PixelFormat::BGRA8, 4);
    for (auto _ : state)
        benchmark::DoNotOptimize(p.fp->ConvertFormat(&s.record, &d.record));
    SetBytes(state, s, d);
}
void BM_ConvertBGRA32FToBGRA8_Kernel(benchmark::State& state)
{
    HostFrame& s = Frame(0, PixelFormat::BGRA32F, 16);
    HostFrame& d = Frame(1, PixelFormat::BGRA8, 4);
    for (auto _ : state)
        benchmark::DoNotOptimize(corvane::frames::ConvertFormatImage(s.buffer, d.buffer));
    SetBytes(state, s, d);
}

void BM_ConvertRGBA8ToBGRA8_Interface(benchmark::State& state, Source source)
{
    Processor p(source);
    // Both sides have 4 bytes per pixel, so only the channel order differs; the same two entry
    // points serve as for the float conversions, told apart by the formats of the frames.
    HostFrame& s = Frame(0, PixelFormat::RGBA8, 4);
    HostFrame& d = Frame(1, PixelFormat::BGRA8, 4);
    for (auto _ : state)
        benchmark::DoNotOptimize(p.fp->ConvertFormat(&s.record, &d.record));
    SetBytes(state, s, d);
}
void BM_ConvertRGBA8ToBGRA8_Kernel(benchmark::State& state)
{
    HostFrame& s = Frame(0, PixelFormat::RGBA8, 4);
    HostFrame& d = Frame(1, PixelFormat::BGRA8, 4);
    for (auto _ : state)
        benchmark::DoNotOptimize(corvane::frames::ConvertFormatImage(s.buffer, d.buffer));
    SetBytes(state, s, d);
}

// --- Flips ---

void BM_FlipVerticalBGRA8_Interface(benchmark::State& state, Source source)
{
    Processor p(source);
    // Flips the one frame in place, so each call undoes the one before. The amount of work is the
    // same either way up.
    HostFrame& f = Frame(0, PixelFormat::BGRA8, 4);
    for (auto _ : state)
        benchmark::DoNotOptimize(p.fp->FlipVertical(&f.record));
    SetBytes(state, f, f);
}
void BM_FlipVerticalBGRA8_Kernel(benchmark::State& state)
{
    HostFrame& f = Frame(0, PixelFormat::BGRA8, 4);
    // Whole rows change places, so pixels need not be known: the image is passed as 1920 x 4 =
    // 7680 single-byte columns by 1080 rows. Mirroring about the horizontal axis is what the
    // interface calls a vertical flip.
    for (auto _ : state)
        benchmark::DoNotOptimize(corvane::imaging::MirrorInPlace(f.buffer.data, f.buffer.stride, {kWidth * 4, kHeight},
                                                                 1, corvane::imaging::MirrorAxis::Horizontal));
    SetBytes(state, f, f);
}

void BM_CopyFlippedBGRA8_Interface(benchmark::State& state, Source source)
{
    Processor p(source);
    HostFrame& s = Frame(0, PixelFormat::BGRA8, 4);
    HostFrame& d = Frame(1, PixelFormat::BGRA8, 4);
    for (auto _ : state)
        benchmark::DoNotOptimize(p.fp->CopyFlipped(&s.record, &d.record));
    SetBytes(state, s, d);
}
void BM_CopyFlippedBGRA8_Kernel(benchmark::State& state)
{
    HostFrame& s = Frame(0, PixelFormat::BGRA8, 4);
    HostFrame& d = Frame(1, PixelFormat::BGRA8, 4);
    // The same byte-wide view of the image as in the in-place flip, from one frame to another, so
    // the source stays as it is and every pass does identical work.
    for (auto _ : state)
        benchmark::DoNotOptimize(corvane::imaging::Mirror(s.buffer.data, s.buffer.stride, d.buffer.data,
                                                          d.buffer.stride, {kWidth * 4, kHeight}, 1,
                                                          corvane::imaging::MirrorAxis::Horizontal));
    SetBytes(state, s, d);
}

// --- Premultiply and unpremultiply (the flag is reset so every call works) ---

void BM_PremultiplyBGRA8_Interface(benchmark::State& state, Source source)
{
    Processor p(source);
    HostFrame& f = Frame(0, PixelFormat::BGRA8, 4);
    f.StableAlpha();
    for (auto _ : state) {
        // Reset within the loop because the frame is worked on in place and carries its state with
        // it. The store is part of the interface's time but is tiny beside a full frame.
        f.record.premultiplied = 0;
        benchmark::DoNotOptimize(p.fp->Premultiply(&f.record));
    }
    SetBytes(state, f, f);
}
void BM_PremultiplyBGRA8_Kernel(benchmark::State& state)
{
    HostFrame& f = Frame(0, PixelFormat::BGRA8, 4);
    f.StableAlpha();
    // Source and destination are the same plane, as in the interface's call. The kernel is given
    // no flag, so there is nothing to reset; the final 3 is the position of alpha in a BGRA pixel.
    const ImageBuffer& b = f.buffer;
    for (auto _ : state)
        benchmark::DoNotOptimize(
            corvane::imaging::AlphaPremultiply8uC4(b.data, b.stride, b.data, b.stride, {b.width, b.height}, 3));
    SetBytes(state, f, f);
}

void BM_PremultiplyBGRA32F_Interface(benchmark::State& state, Source source)
{
    Processor p(source);
    HostFrame& f = Frame(0, PixelFormat::BGRA32F, 16);
    // For floats this also keeps the speed steady: with an alpha of 0.5 each pass would halve the
    // colours, and after some 126 passes they would reach denormals, which can be much slower.
    // With alpha 0 or 1 they become zero or stay put.
    f.StableAlpha();
    for (auto _ : state) {
        f.record.premultiplied = 0;
        benchmark::DoNotOptimize(p.fp->Premultiply(&f.record));
    }
    SetBytes(state, f, f);
}
void BM_PremultiplyBGRA32F_Kernel(benchmark::State& state)
{
    HostFrame& f = Frame(0, PixelFormat::BGRA32F, 16);
    f.StableAlpha();
    const ImageBuffer& b = f.buffer;
    for (auto _ : state)
        benchmark::DoNotOptimize(
            corvane::frames::PremultiplyBGRA32F(b.data, b.data, b.width, b.height, b.stride, b.stride));
    SetBytes(state, f, f);
}

void BM_UnpremultiplyBGRA8_Interface(benchmark::State& state, Source source)
{
    Processor p(source);
    HostFrame& f = Frame(0, PixelFormat::BGRA8, 4);
    f.StableAlpha();
    for (auto _ : state) {
        // The mirror image of the premultiply loop: the flag must say premultiplied before each
        // call, or there would be nothing to undo.
        f.record.premultiplied = 1;
        benchmark::DoNotOptimize(p.fp->Unpremultiply(&f.record));
    }
    SetBytes(state, f, f);
}
void BM_UnpremultiplyBGRA8_Kernel(benchmark::State& state)
{
    HostFrame& f = Frame(0, PixelFormat::BGRA8, 4);
    f.StableAlpha();
    const ImageBuffer& b = f.buffer;
    for (auto _ : state)
        benchmark::DoNotOptimize(
            corvane::frames::UnpremultiplyBGRA8(b.data, b.data, b.width, b.height, b.stride, b.stride));
    SetBytes(state, f, f);
}

void BM_UnpremultiplyCopyBGRA32F_Interface(benchmark::State& state, Source source)
{
    Processor p(source);
    HostFrame& s = Frame(0, PixelFormat::BGRA32F, 16);
    HostFrame& d = Frame(1, PixelFormat::BGRA32F, 16);
    // Set once, before the loop, because the result goes to another frame and the source's pixels
    // do not change from pass to pass. For the same reason no stable alpha is needed. The flag
    // stays set on the shared frame afterwards.
    s.record.premultiplied = 1;
    for (auto _ : state)
        benchmark::DoNotOptimize(p.fp->UnpremultiplyCopy(&s.record, &d.record));
    SetBytes(state, s, d);
}
void BM_UnpremultiplyCopyBGRA32F_Kernel(benchmark::State& state)
{
    HostFrame& s = Frame(0, PixelFormat::BGRA32F, 16);
    HostFrame& d = Frame(1, PixelFormat::BGRA32F, 16);
    // Reads and writes the same two frames as the interface. Their alpha depends on what ran
    // before: 0 or 1 after the float premultiply group, the fill pattern if this group runs alone.
    // Within the group it is the same for all callers.
    for (auto _ : state)
        benchmark::DoNotOptimize(corvane::frames::UnpremultiplyBGRA32F(s.buffer.data, d.buffer.data, kWidth, kHeight,
                                                                       s.buffer.stride, d.buffer.stride));
    SetBytes(state, s, d);
}

// --- YUY2 both ways, with an alpha plane ---

void BM_BGRAToYUY2_Interface(benchmark::State& state, Source source)
{
    Processor p(source);
    HostFrame& s = Frame(0, PixelFormat::BGRA8, 4);
    HostFrame& d = Frame(1, PixelFormat::YUY2, 2);
    // The alpha plane is an output here and an input of the decoding below, which uses the same
    // slot. It is not counted in the bytes processed.
    HostFrame& a = Frame(2, PixelFormat::Alpha12, 2);
    for (auto _ : state)
        benchmark::DoNotOptimize(p.fp->ConvertBGRAToYUY2(&s.record, &d.record, &a.record, 1));
    SetBytes(state, s, d);
}
void BM_BGRAToYUY2_Kernel(benchmark::State& state)
{
    HostFrame& s = Frame(0, PixelFormat::BGRA8, 4);
    HostFrame& d = Frame(1, PixelFormat::YUY2, 2);
    HostFrame& a = Frame(2, PixelFormat::Alpha12, 2);
    // BT709 stands opposite the 1 in the interface's call; the two must be changed together, or
    // the ratio compares different conversions.
    for (auto _ : state)
        benchmark::DoNotOptimize(
            corvane::frames::ConvertBGRAToYUY2(s.buffer, d.buffer, &a.buffer, corvane::frames::ColourStandard::BT709));
    SetBytes(state, s, d);
}

void BM_YUY2ToBGRA_Interface(benchmark::State& state, Source source)
{
    Processor p(source);
    HostFrame& s = Frame(0, PixelFormat::YUY2, 2);
    HostFrame& d = Frame(1, PixelFormat::BGRA8, 4);
    HostFrame& a = Frame(2, PixelFormat::Alpha12, 2);
    for (auto _ : state)
        benchmark::DoNotOptimize(p.fp->ConvertYUY2ToBGRA(&s.record, &a.record, &d.record, 1));
    SetBytes(state, s, d);
}
void BM_YUY2ToBGRA_Kernel(benchmark::State& state)
{
    HostFrame& s = Frame(0, PixelFormat::YUY2, 2);
    HostFrame& d = Frame(1, PixelFormat::BGRA8, 4);
    HostFrame& a = Frame(2, PixelFormat::Alpha12, 2);
    for (auto _ : state)
        benchmark::DoNotOptimize(
            corvane::frames::ConvertYUY2ToBGRA(s.buffer, &a.buffer, d.buffer, corvane::frames::ColourStandard::BT709));
    SetBytes(state, s, d);
}

// --- Resize 1920 x 1080 to 1280 x 720, linear ---

void BM_ResizeBGRA8_Interface(benchmark::State& state, Source source)
{
    Processor p(source);
    HostFrame& s = Frame(0, PixelFormat::BGRA8, 4);
    // The destination size is part of the frame's key, so this is a separate frame from the
    // full-size slot 1. The final 1 selects the filter and is paired with Linear in the kernel's
    // benchmark.
    HostFrame& d = Frame(1, PixelFormat::BGRA8, 4, 1280, 720);
    for (auto _ : state)
        benchmark::DoNotOptimize(p.fp->ResizeFrame(&s.record, &d.record, 1));
    SetBytes(state, s, d);
}
void BM_ResizeBGRA8_Kernel(benchmark::State& state)
{
    HostFrame& s = Frame(0, PixelFormat::BGRA8, 4);
    HostFrame& d = Frame(1, PixelFormat::BGRA8, 4, 1280, 720);
    const auto kind = corvane::imaging::PixelKind::U8C4;
    const auto mode = corvane::imaging::Interpolation::Linear;
    // Scratch memory for the kernel, sized from both widths, the pixel kind and the filter, so it
    // must follow any change to these. It is allocated once outside the loop, which leaves
    // allocation out of the kernel's time.
    std::unique_ptr<uint8_t[]> work(new uint8_t[corvane::imaging::ResizeBufferSize(kind, kWidth, 1280, mode)]);
    // The source rectangle covers the whole frame. Both scales are destination over source, 1280 /
    // 1920 and 720 / 1080, each about 0.667; the decimal point in 1280.0 keeps the division from
    // being done in integers, which would give 0.
    for (auto _ : state)
        benchmark::DoNotOptimize(corvane::imaging::Resize(
            kind, s.record.data, {kWidth, kHeight}, s.record.stride, {0, 0, kWidth, kHeight}, d.record.data,
            d.record.stride, {1280, 720}, 1280.0 / kWidth, 720.0 / kHeight, mode, work.get()));
    SetBytes(state, s, d);
}

// --- The fixed cost of a call through the table, on 8 x 8 frames in cache ---

void BM_CallCopy8x8_Interface(benchmark::State& state, Source source)
{
    Processor p(source);
    // Each row has 32 bytes of pixels in a 64-byte stride, so the whole frame is 512 bytes and the
    // copy itself takes next to no time. What remains is the cost of the call. No byte count is
    // set, as throughput says little here.
    HostFrame& s = Frame(0, PixelFormat::BGRA8, 4, 8, 8);
    HostFrame& d = Frame(1, PixelFormat::BGRA8, 4, 8, 8);
    for (auto _ : state)
        benchmark::DoNotOptimize(p.fp->CopyFrame(&s.record, &d.record));
}
void BM_CallCopy8x8_Kernel(benchmark::State& state)
{
    HostFrame& s = Frame(0, PixelFormat::BGRA8, 4, 8, 8);
    HostFrame& d = Frame(1, PixelFormat::BGRA8, 4, 8, 8);
    for (auto _ : state)
        benchmark::DoNotOptimize(corvane::frames::CopyImage(s.buffer, d.buffer));
}

void BM_CallYUY2ToBGRA8x8_Interface(benchmark::State& state, Source source)
{
    Processor p(source);
    HostFrame& s = Frame(0, PixelFormat::YUY2, 2, 8, 8);
    HostFrame& d = Frame(1, PixelFormat::BGRA8, 4, 8, 8);
    // All three frames are 8 x 8, so the alpha plane matches the picture as it does at full size.
    HostFrame& a = Frame(2, PixelFormat::Alpha12, 2, 8, 8);
    for (auto _ : state)
        benchmark::DoNotOptimize(p.fp->ConvertYUY2ToBGRA(&s.record, &a.record, &d.record, 1));
}
void BM_CallYUY2ToBGRA8x8_Kernel(benchmark::State& state)
{
    HostFrame& s = Frame(0, PixelFormat::YUY2, 2, 8, 8);
    HostFrame& d = Frame(1, PixelFormat::BGRA8, 4, 8, 8);
    HostFrame& a = Frame(2, PixelFormat::Alpha12, 2, 8, 8);
    for (auto _ : state)
        benchmark::DoNotOptimize(
            corvane::frames::ConvertYUY2ToBGRA(s.buffer, &a.buffer, d.buffer, corvane::frames::ColourStandard::BT709));
}

void BM_CallResize8x8_Interface(benchmark::State& state, Source source)
{
    Processor p(source);
    HostFrame& s = Frame(0, PixelFormat::BGRA8, 4, 8, 8);
    // Goes from 8 x 8 to 6 x 6, so there is real scaling to do and a plain copy cannot stand in
    // for it.
    HostFrame& d = Frame(1, PixelFormat::BGRA8, 4, 6, 6);
    for (auto _ : state)
        benchmark::DoNotOptimize(p.fp->ResizeFrame(&s.record, &d.record, 1));
}
void BM_CallResize8x8_Kernel(benchmark::State& state)
{
    HostFrame& s = Frame(0, PixelFormat::BGRA8, 4, 8, 8);
    HostFrame& d = Frame(1, PixelFormat::BGRA8, 4, 6, 6);
    const auto kind = corvane::imaging::PixelKind::U8C4;
    const auto mode = corvane::imaging::Interpolation::Linear;
    // Sized for 8 source and 6 destination columns. The scale passed below is 6.0 / 8 = 0.75 in
    // both directions.
    std::unique_ptr<uint8_t[]> work(new uint8_t[corvane::imaging::ResizeBufferSize(kind, 8, 6, mode)]);
    for (auto _ : state)
        benchmark::DoNotOptimize(corvane::imaging::Resize(kind, s.record.data, {8, 8}, s.record.stride, {0, 0, 8, 8},
                                                          d.record.data, d.record.stride, {6, 6}, 6.0 / 8, 6.0 / 8,
                                                          mode, work.get()));
}

} // namespace

// Each group runs the interfaces first, then the kernel, on the same frames.
BENCHMARK_CAPTURE(BM_CopyBGRA8_Interface, static, Source::Static)->Unit(benchmark::kMicrosecond);
// The second argument becomes the end of the name, here BM_CopyBGRA8_Interface/library, which main
// looks up literally. A group needs its static, library and kernel entries, all in the same time
// unit: times are stored in the unit of their run, and a mixed pair would give a ratio off by a
// factor of 1000.
BENCHMARK_CAPTURE(BM_CopyBGRA8_Interface, library, Source::Library)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CopyBGRA8_Kernel)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ConvertBGRA8ToBGRA32F_Interface, static, Source::Static)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ConvertBGRA8ToBGRA32F_Interface, library, Source::Library)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ConvertBGRA8ToBGRA32F_Kernel)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ConvertBGRA32FToBGRA8_Interface, static, Source::Static)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ConvertBGRA32FToBGRA8_Interface, library, Source::Library)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ConvertBGRA32FToBGRA8_Kernel)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ConvertRGBA8ToBGRA8_Interface, static, Source::Static)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ConvertRGBA8ToBGRA8_Interface, library, Source::Library)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ConvertRGBA8ToBGRA8_Kernel)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FlipVerticalBGRA8_Interface, static, Source::Static)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FlipVerticalBGRA8_Interface, library, Source::Library)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FlipVerticalBGRA8_Kernel)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_CopyFlippedBGRA8_Interface, static, Source::Static)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_CopyFlippedBGRA8_Interface, library, Source::Library)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CopyFlippedBGRA8_Kernel)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_PremultiplyBGRA8_Interface, static, Source::Static)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_PremultiplyBGRA8_Interface, library, Source::Library)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PremultiplyBGRA8_Kernel)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_PremultiplyBGRA32F_Interface, static, Source::Static)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_PremultiplyBGRA32F_Interface, library, Source::Library)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PremultiplyBGRA32F_Kernel)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_UnpremultiplyBGRA8_Interface, static, Source::Static)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_UnpremultiplyBGRA8_Interface, library, Source::Library)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UnpremultiplyBGRA8_Kernel)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_UnpremultiplyCopyBGRA32F_Interface, static, Source::Static)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_UnpremultiplyCopyBGRA32F_Interface, library, Source::Library)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UnpremultiplyCopyBGRA32F_Kernel)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_BGRAToYUY2_Interface, static, Source::Static)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_BGRAToYUY2_Interface, library, Source::Library)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BGRAToYUY2_Kernel)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_YUY2ToBGRA_Interface, static, Source::Static)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_YUY2ToBGRA_Interface, library, Source::Library)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_YUY2ToBGRA_Kernel)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ResizeBGRA8_Interface, static, Source::Static)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ResizeBGRA8_Interface, library, Source::Library)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ResizeBGRA8_Kernel)->Unit(benchmark::kMicrosecond);

// These keep the default unit of nanoseconds, as a call is far too short for microseconds. The 8x8
// in their names is what main uses to leave them without a goal.
BENCHMARK_CAPTURE(BM_CallCopy8x8_Interface, static, Source::Static);
BENCHMARK_CAPTURE(BM_CallCopy8x8_Interface, library, Source::Library);
BENCHMARK(BM_CallCopy8x8_Kernel);
BENCHMARK_CAPTURE(BM_CallYUY2ToBGRA8x8_Interface, static, Source::Static);
BENCHMARK_CAPTURE(BM_CallYUY2ToBGRA8x8_Interface, library, Source::Library);
BENCHMARK(BM_CallYUY2ToBGRA8x8_Kernel);
BENCHMARK_CAPTURE(BM_CallResize8x8_Interface, static, Source::Static);
BENCHMARK_CAPTURE(BM_CallResize8x8_Interface, library, Source::Library);
BENCHMARK(BM_CallResize8x8_Kernel);

namespace {

// Medians (or the single runs) by benchmark name.
std::map<std::string, double> gTimes;

// Prints as the console reporter does and also keeps one time per benchmark for the table in main.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            // Drops the mean, the deviation and other aggregates. Single runs pass, so a run
            // without repetitions still gives a time.
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median")
                continue;
            // The key is built without the aggregate's suffix, so a median is stored under the
            // same name as its single runs and replaces them when it comes after them.
            gTimes[run.run_name.function_name + (run.run_name.args.empty() ? "" : "/" + run.run_name.args)] =
                run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

namespace {

// The same comparison with the three callers taking turns call by call, so
// that other load on the machine falls on all three alike: the median of
// each caller's times over the rounds, as a ratio to the kernel's.
void InterleavedTable()
{
    using Call = std::function<void(IFrameProcessor4*)>; // null: the kernel directly
    // Slots 10 to 15 belong to this table, so the pixels and flags left by the benchmarks above do
    // not reach it.
    HostFrame& s8 = Frame(10, PixelFormat::BGRA8, 4);
    HostFrame& d8 = Frame(11, PixelFormat::BGRA8, 4);
    HostFrame& f32 = Frame(12, PixelFormat::BGRA32F, 16);
    HostFrame& yuy = Frame(13, PixelFormat::YUY2, 2);
    HostFrame& alpha = Frame(14, PixelFormat::Alpha12, 2);
    HostFrame& small = Frame(15, PixelFormat::BGRA8, 4, 1280, 720);
    d8.StableAlpha();
    std::vector<uint8_t> work(corvane::imaging::ResizeBufferSize(corvane::imaging::PixelKind::U8C4, kWidth, 1280,
                                                                 corvane::imaging::Interpolation::Linear));
    // Each entry does one operation either way: through the processor it is given, or by calling
    // the kernel when that is null. Entries run in this order and some feed later ones: "8-bit to
    // float" fills the floats that "float to 8-bit" reads, and "BGRA to YUY2" fills the YUY2 and
    // alpha planes that "YUY2 to BGRA" reads. Take care when reordering them. The source s8 is not
    // written by any entry.
    const std::pair<const char*, Call> calls[] = {
        {"copy",
         [&](IFrameProcessor4* p) {
             // Both branches are cast to void because the two calls need not return the same type,
             // which the conditional operator would otherwise have to reconcile.
             p ? (void)p->CopyFrame(&s8.record, &d8.record) : (void)corvane::frames::CopyImage(s8.buffer, d8.buffer);
         }},
        {"8-bit to float",
         [&](IFrameProcessor4* p) {
             p ? (void)p->ConvertFormat(&s8.record, &f32.record)
               : (void)corvane::frames::ConvertFormatImage(s8.buffer, f32.buffer);
         }},
        {"float to 8-bit",
         [&](IFrameProcessor4* p) {
             p ? (void)p->ConvertFormat(&f32.record, &d8.record)
               : (void)corvane::frames::ConvertFormatImage(f32.buffer, d8.buffer);
         }},
        {"BGRA to YUY2",
         [&](IFrameProcessor4* p) {
             p ? (void)p->ConvertBGRAToYUY2(&s8.record, &yuy.record, &alpha.record, 1)
               : (void)corvane::frames::ConvertBGRAToYUY2(s8.buffer, yuy.buffer, &alpha.buffer,
                                                          corvane::frames::ColourStandard::BT709);
         }},
        {"YUY2 to BGRA",
         [&](IFrameProcessor4* p) {
             p ? (void)p->ConvertYUY2ToBGRA(&yuy.record, &alpha.record, &d8.record, 1)
               : (void)corvane::frames::ConvertYUY2ToBGRA(yuy.buffer, &alpha.buffer, d8.buffer,
                                                          corvane::frames::ColourStandard::BT709);
         }},
        {"unpremultiply BGRA8",
         [&](IFrameProcessor4* p) {
             // Set ahead of the choice, so all three callers pay for the store, though only the
             // interface looks at the record.
             d8.record.premultiplied = 1;
             p ? (void)p->Unpremultiply(&d8.record)
               : (void)corvane::frames::UnpremultiplyBGRA8(d8.buffer.data, d8.buffer.data, kWidth, kHeight,
                                                           d8.buffer.stride, d8.buffer.stride);
         }},
        {"resize to 1280x720",
         [&](IFrameProcessor4* p) {
             p ? (void)p->ResizeFrame(&s8.record, &small.record, 1)
               : (void)corvane::imaging::Resize(corvane::imaging::PixelKind::U8C4, s8.record.data, {kWidth, kHeight},
                                                s8.record.stride, {0, 0, kWidth, kHeight}, small.record.data,
                                                small.record.stride, {1280, 720}, 1280.0 / kWidth, 720.0 / kHeight,
                                                corvane::imaging::Interpolation::Linear, work.data());
         }},
    };
    Processor linked(Source::Static), loaded(Source::Library);
    // The order matters: index 0 is the kernel, 1 the linked processor, 2 the loaded one, and the
    // medians below are read by these positions.
    IFrameProcessor4* const callers[3] = {nullptr, linked.fp, loaded.fp};
    std::printf("\n%-44s %10s %10s %6s\n", "interleaved, median time / kernel time", "static", "library", "goal");
    for (const auto& [name, call] : calls) {
        std::vector<double> times[3];
        // An odd number of rounds gives a true middle value. There is no separate warm-up: the
        // slow first rounds, when pages and caches are cold, end up at the far end of the sorted
        // times and do not move the median.
        for (int round = 0; round < 101; ++round)
            for (int c = 0; c < 3; ++c) {
                // The call goes through std::function for all three callers, so that overhead is
                // equal. The end time is taken before push_back runs, which keeps the vector's
                // growth out of the measurement.
                const auto start = std::chrono::steady_clock::now();
                call(callers[c]);
                times[c].push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            }
        double median[3];
        for (int c = 0; c < 3; ++c) {
            std::sort(times[c].begin(), times[c].end());
            // With 101 times this is index 50, with 50 values on either side.
            median[c] = times[c][times[c].size() / 2];
        }
        // With a kernel median of 2.00 ms, 2.08 ms through the library gives 1.040 and meets the
        // goal, while 2.12 ms gives 1.060 and misses it. Both the linked and the loaded processor
        // must meet it.
        const double a = median[1] / median[0], b = median[2] / median[0];
        // The comparison uses the unrounded ratio, so 1.0504 is printed as 1.050 and still counts
        // as missed.
        std::printf("%-44s %10.3f %10.3f %6.2f %s\n", name, a, b, 1.05, a <= 1.05 && b <= 1.05 ? "met" : "MISSED");
    }
}

} // namespace

// Runs the registered benchmarks with the collecting reporter, prints a ratio for each complete
// group, then runs the interleaved comparison. The order is fixed, since gTimes is filled only
// while the benchmarks run. Goals show up in the printed tables alone; the exit status tells
// whether the arguments were accepted.
int main(int argc, char** argv)
{
    if (!corvane::bench::InitializeWithMedians(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    // Full frames: at most 5% over the kernel called directly. The 8 x 8
    // pairs show the fixed cost of a call, for information.
    std::printf("\n%-44s %10s %10s %6s\n", "interface time / kernel time", "static", "library", "goal");
    // Walks the map in name order and starts from the kernels, so each group gives one row however
    // its benchmarks were ordered.
    for (const auto& [name, kernel] : gTimes) {
        const std::string suffix = "_Kernel";
        // The length test comes first because the subtraction after it is unsigned and would wrap
        // round for a shorter name. It also turns away a name that is nothing but the suffix.
        if (name.size() <= suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        const std::string stem = name.substr(0, name.size() - suffix.size());
        // "BM_CopyBGRA8_Kernel" gives the stem "BM_CopyBGRA8" and looks up
        // "BM_CopyBGRA8_Interface/static". find is used rather than operator[], which would add
        // empty entries to the map being walked.
        const auto linked = gTimes.find(stem + "_Interface/static");
        const auto loaded = gTimes.find(stem + "_Interface/library");
        // A filter on the command line may leave out part of a group; such a group gets no row.
        // The test on the kernel's time also rules out a division by zero.
        if (linked == gTimes.end() || loaded == gTimes.end() || kernel <= 0)
            continue;
        const bool fixedCost = stem.find("8x8") != std::string::npos;
        const double a = linked->second / kernel, b = loaded->second / kernel;
        if (fixedCost)
            std::printf("%-44s %10.3f %10.3f %6s\n", stem.c_str(), a, b, "-");
        else
            std::printf("%-44s %10.3f %10.3f %6.2f %s\n", stem.c_str(), a, b, 1.05,
                        a <= 1.05 && b <= 1.05 ? "met" : "MISSED");
    }
    // Runs whatever filter was given, and creates a library processor, so even a run limited to
    // kernels needs a library that loads.
    InterleavedTable();
    return 0;
}
