// Pixel kernels side by side with memcpy, libyuv and OpenCV (one thread) on
// the same buffers in one run; prints each ratio (our time / peer time) at
// the end. Speed goals live here, never in tests:
//   copy, channel swap, premultiply, 8-bit to float and back, YUY2 decoding:
//     within 1.3x of memcpy of the same bytes (the larger side of the work);
//   YUY2 decoding and encoding: at least as fast as libyuv;
//   linear and cubic resize 3840x2160 <-> 1920x1080: at least as fast as
//     OpenCV's INTER_LINEAR / INTER_CUBIC and libyuv's bilinear scaling;
//   linear resize at 2/3, 3/2, 4/3, 3/4 (720p, 1080p, 1440p, 2160p): the same;
//   YUY2 encoding at 720p, 1080p and 4K: 1.5 times as fast as libyuv (0.67);
//   at 8K (past the last-level cache) copy, channel swap, premultiply, 8-bit
//     to float and back and YUY2 decoding: within 1.1x of memcpy.
// BENCH_8K=0 leaves the 8K frames out.
#include <benchmark/benchmark.h>

#include "bench/MedianRuns.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <libyuv.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "common/ImageBuffer.h"
#include "modulon/frames/FormatCodes.h"
#include "modulon/frames/FrameKernels.h"
#include "modulon/frames/YCbCrKernels.h"
#include "platform/imaging/Imaging.h"
#include "platform/imaging/KernelPath.h"

namespace {

struct Dimensions {
    int32_t width, height;
    std::string Name() const { return std::to_string(width) + "x" + std::to_string(height); }
};

const Dimensions kSizes[] = {{1920, 1080}, {3840, 2160}};
// Frames far past the last-level cache: the memory-bound kernels only.
const Dimensions k8K{7680, 4320};

// Owned planes of one size, filled once with noise (every frame the
// benchmarks read) and shared by every contender. At 8K only the planes its
// benchmarks use (half a gigabyte per float plane).
struct Planes {
    explicit Planes(Dimensions d) : size(d)
    {
        const bool all = d.width != k8K.width;
        bgra.Allocate(d.width, d.height, 4, nullptr, corvane::frames::kBGRA8, false);
        bgraOut.Allocate(d.width, d.height, 4, nullptr, corvane::frames::kBGRA8, false);
        rgba.Allocate(d.width, d.height, 4, nullptr, corvane::frames::kRGBA8, false);
        floats.Allocate(d.width, d.height, 16, nullptr, corvane::frames::kBGRA32F, false);
        if (all)
            floatsOut.Allocate(d.width, d.height, 16, nullptr, corvane::frames::kBGRA32F, false);
        yuy2.Allocate(d.width, d.height, 2, nullptr, corvane::frames::kYUY2, false);
        yuy2Out.Allocate(d.width, d.height, 2, nullptr, corvane::frames::kYUY2, false);
        std::mt19937 rng(1);
        for (ImageBuffer* b : {&bgra, &yuy2})
            for (size_t i = 0; i < static_cast<size_t>(b->stride) * b->height; ++i)
                b->data[i] = static_cast<uint8_t>(rng());
        corvane::frames::ConvertFormatImage(bgra, floats);
        corvane::frames::CopyImage(bgra, bgraOut);
        corvane::frames::CopyImage(bgra, rgba);
        corvane::frames::CopyImage(yuy2, yuy2Out);
        if (!all)
            return;
        corvane::frames::CopyImage(floats, floatsOut);
        // Premultiplying in place again and again would sink the colours
        // into denormals; with alpha 1 the values stay put and the work is the same.
        premultiplyFloats.Allocate(d.width, d.height, 16, nullptr, corvane::frames::kBGRA32F, false);
        corvane::frames::CopyImage(floats, premultiplyFloats);
        const float one = 1.0f;
        for (int32_t y = 0; y < d.height; ++y)
            for (int32_t x = 0; x < d.width; ++x)
                std::memcpy(premultiplyFloats.data + static_cast<ptrdiff_t>(premultiplyFloats.stride) * y + 16 * x + 12,
                            &one, 4);
    }
    Dimensions size;
    ImageBuffer bgra, bgraOut, rgba, floats, floatsOut, premultiplyFloats, yuy2, yuy2Out;
};

Planes& PlanesFor(Dimensions d)
{
    static std::map<int32_t, std::unique_ptr<Planes>> planes;
    auto& p = planes[d.width];
    if (!p)
        p = std::make_unique<Planes>(d);
    return *p;
}

std::vector<uint8_t>& Scratch(size_t bytes, int which)
{
    static std::map<int, std::vector<uint8_t>> buffers;
    auto& b = buffers[which];
    if (b.size() < bytes)
        b.assign(bytes, 1);
    return b;
}

void Memcpy(benchmark::State& state, size_t bytes)
{
    auto& a = Scratch(bytes, 0);
    auto& b = Scratch(bytes, 1);
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), bytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

template <class F> void Register(const std::string& name, F body)
{
    benchmark::RegisterBenchmark(name.c_str(),
                                 [body](benchmark::State& state) {
                                     for (auto _ : state) {
                                         body();
                                         benchmark::ClobberMemory();
                                     }
                                 })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
}

cv::Mat Wrap(const ImageBuffer& b, int type) { return cv::Mat(b.height, b.width, type, b.data, b.stride); }

struct Ratio {
    std::string label, ours, peer;
    double goal; // ours / peer at most this; 0: shown for information
};

std::vector<Ratio> gRatios;
std::map<std::string, double> gTimes;

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        // With repetitions only the medians count.
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median")
                continue;
            std::string name = run.run_name.function_name;
            gTimes[name] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

// The memory-bound kernels against memcpy of the larger side, with the goal
// given; with peers, also against libyuv and OpenCV, and the float
// premultiply (whose plane 8K frames do without).
void RegisterMemoryBound(Dimensions d, double goal, bool withPeers)
{
    const std::string n = d.Name();
    const size_t pixels = static_cast<size_t>(d.width) * d.height;
    auto P = [d]() -> Planes& { return PlanesFor(d); };
    auto ratio = [&](const std::string& what, const std::string& ours, const std::string& peer, double target) {
        gRatios.push_back({what + " " + n, ours + "/" + n, peer + "/" + n, target});
    };

    benchmark::RegisterBenchmark(("memcpy BGRA8/" + n).c_str(), Memcpy, pixels * 4)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark(("memcpy BGRA32F/" + n).c_str(), Memcpy, pixels * 16)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();

    Register("ours copy BGRA8/" + n, [P] { corvane::frames::CopyImage(P().bgra, P().bgraOut); });
    ratio("copy BGRA8 vs memcpy", "ours copy BGRA8", "memcpy BGRA8", goal);

    Register("ours channel swap BGRA8 to RGBA8/" + n,
             [P] { corvane::frames::ConvertChannelOrderImage(P().bgra, P().rgba); });
    ratio("channel swap vs memcpy", "ours channel swap BGRA8 to RGBA8", "memcpy BGRA8", goal);
    if (withPeers) {
        Register("libyuv ARGBToABGR/" + n, [P, d] {
            libyuv::ARGBToABGR(P().bgra.data, P().bgra.stride, P().rgba.data, P().rgba.stride, d.width, d.height);
        });
        ratio("channel swap vs libyuv", "ours channel swap BGRA8 to RGBA8", "libyuv ARGBToABGR", 0.0);
    }

    // Premultiplication works in place on the frame, as the frame processor does.
    Register("ours premultiply BGRA8/" + n, [P, d] {
        corvane::imaging::AlphaPremultiply8uC4(P().bgraOut.data, P().bgraOut.stride, P().bgraOut.data,
                                               P().bgraOut.stride, corvane::imaging::Size{d.width, d.height}, 3);
    });
    ratio("premultiply BGRA8 vs memcpy", "ours premultiply BGRA8", "memcpy BGRA8", goal);
    if (withPeers) {
        Register("libyuv ARGBAttenuate/" + n, [P, d] {
            libyuv::ARGBAttenuate(P().bgraOut.data, P().bgraOut.stride, P().bgraOut.data, P().bgraOut.stride, d.width,
                                  d.height);
        });
        ratio("premultiply BGRA8 vs libyuv", "ours premultiply BGRA8", "libyuv ARGBAttenuate", 0.0);

        Register("ours premultiply BGRA32F/" + n, [P, d] {
            ImageBuffer& f = P().premultiplyFloats;
            corvane::frames::PremultiplyBGRA32F(f.data, f.data, d.width, d.height, f.stride, f.stride);
        });
        ratio("premultiply BGRA32F vs memcpy", "ours premultiply BGRA32F", "memcpy BGRA32F", goal);
    }

    // 8K frames have no second float plane: the conversion writes the first.
    auto floatTarget = [P, withPeers]() -> ImageBuffer& { return withPeers ? P().floatsOut : P().floats; };
    Register("ours 8-bit to float/" + n,
             [P, floatTarget] { corvane::frames::ConvertFormatImage(P().bgra, floatTarget()); });
    ratio("8-bit to float vs memcpy", "ours 8-bit to float", "memcpy BGRA32F", goal);
    if (withPeers) {
        Register("opencv convertTo 32F/" + n, [P] {
            cv::Mat out = Wrap(P().floatsOut, CV_32FC4);
            Wrap(P().bgra, CV_8UC4).convertTo(out, CV_32F, 1.0 / 255.0);
        });
        ratio("8-bit to float vs OpenCV", "ours 8-bit to float", "opencv convertTo 32F", 0.0);
    }

    Register("ours float to 8-bit/" + n, [P] { corvane::frames::ConvertFormatImage(P().floats, P().bgraOut); });
    ratio("float to 8-bit vs memcpy", "ours float to 8-bit", "memcpy BGRA32F", goal);
    if (withPeers) {
        Register("opencv convertTo 8U/" + n, [P] {
            cv::Mat out = Wrap(P().bgraOut, CV_8UC4);
            Wrap(P().floats, CV_32FC4).convertTo(out, CV_8U, 255.0);
        });
        ratio("float to 8-bit vs OpenCV", "ours float to 8-bit", "opencv convertTo 8U", 0.0);
    }

    Register("ours YUY2 to BGRA8/" + n, [P] {
        corvane::frames::ConvertYUY2ToBGRA(P().yuy2, nullptr, P().bgraOut, corvane::frames::ColourStandard::BT601);
    });
    ratio("YUY2 decoding vs memcpy", "ours YUY2 to BGRA8", "memcpy BGRA8", goal);
    if (withPeers) {
        Register("libyuv YUY2ToARGB/" + n, [P, d] {
            libyuv::YUY2ToARGB(P().yuy2.data, P().yuy2.stride, P().bgraOut.data, P().bgraOut.stride, d.width, d.height);
        });
        ratio("YUY2 decoding vs libyuv", "ours YUY2 to BGRA8", "libyuv YUY2ToARGB", 1.0);
    }
}

void RegisterPerFrame(Dimensions d)
{
    RegisterMemoryBound(d, 1.3, true);

    const std::string n = d.Name();
    auto P = [d]() -> Planes& { return PlanesFor(d); };
    Register("ours BGRA8 to YUY2/" + n, [P] {
        corvane::frames::ConvertBGRAToYUY2(P().bgra, P().yuy2Out, nullptr, corvane::frames::ColourStandard::BT601);
    });
    Register("libyuv ARGBToYUY2/" + n, [P, d] {
        libyuv::ARGBToYUY2(P().bgra.data, P().bgra.stride, P().yuy2Out.data, P().yuy2Out.stride, d.width, d.height);
    });
    gRatios.push_back({"YUY2 encoding vs libyuv " + n, "ours BGRA8 to YUY2/" + n, "libyuv ARGBToYUY2/" + n, 1.0});
}

// The memory-bound kernels on 8K frames against memcpy of the larger side,
// goal 1.1; glibc streams copies this large past the caches.
void Register8K() { RegisterMemoryBound(k8K, 1.1, false); }

// The encoding's own speed, for information: a 1280x64 frame stays in the
// second-level cache, where the loop's arithmetic is all that counts; the
// copy of its source shows what moving the same bytes costs.
void RegisterYuy2EncodingInL2()
{
    static ImageBuffer bgra, yuy2, copy;
    const Dimensions d{1280, 64};
    bgra.Allocate(d.width, d.height, 4, nullptr, corvane::frames::kBGRA8, false);
    copy.Allocate(d.width, d.height, 4, nullptr, corvane::frames::kBGRA8, false);
    yuy2.Allocate(d.width, d.height, 2, nullptr, corvane::frames::kYUY2, false);
    std::mt19937 rng(2);
    for (size_t i = 0; i < static_cast<size_t>(bgra.stride) * bgra.height; ++i)
        bgra.data[i] = static_cast<uint8_t>(rng());
    const std::string n = d.Name();
    const std::string ours = "ours BGRA8 to YUY2 (in L2)/" + n;
    const std::string peer = "libyuv ARGBToYUY2 (in L2)/" + n;
    const std::string same = "memcpy of the BGRA8 source (in L2)/" + n;
    Register(ours,
             [] { corvane::frames::ConvertBGRAToYUY2(bgra, yuy2, nullptr, corvane::frames::ColourStandard::BT601); });
    Register(peer, [d] { libyuv::ARGBToYUY2(bgra.data, bgra.stride, yuy2.data, yuy2.stride, d.width, d.height); });
    Register(same, [] { std::memcpy(copy.data, bgra.data, static_cast<size_t>(bgra.stride) * bgra.height); });
    gRatios.push_back({"YUY2 encoding in L2 vs libyuv " + n, ours, peer, 0.0});
    gRatios.push_back({"YUY2 encoding in L2 vs memcpy of its source " + n, ours, same, 0.0});
}

// YUY2 encoding in cache and beyond: 1.5 times as fast as libyuv (0.67).
void RegisterYuy2Encoding()
{
    for (const Dimensions d : {Dimensions{1280, 720}, Dimensions{1920, 1080}, Dimensions{3840, 2160}}) {
        const std::string n = d.Name();
        auto P = [d]() -> Planes& { return PlanesFor(d); };
        const std::string ours = "ours BGRA8 to YUY2 (encoding goal)/" + n;
        const std::string peer = "libyuv ARGBToYUY2 (encoding goal)/" + n;
        Register(ours, [P] {
            corvane::frames::ConvertBGRAToYUY2(P().bgra, P().yuy2Out, nullptr, corvane::frames::ColourStandard::BT601);
        });
        Register(peer, [P, d] {
            libyuv::ARGBToYUY2(P().bgra.data, P().bgra.stride, P().yuy2Out.data, P().yuy2Out.stride, d.width, d.height);
        });
        gRatios.push_back({"YUY2 encoding (1.5x goal) vs libyuv " + n, ours, peer, 0.67});
    }
    RegisterYuy2EncodingInL2();
}

// Linear resize of 8-bit frames at ratios other than 1/2 and 2 against both
// peers, goal 1.0.
void RegisterResizeRatios()
{
    struct Direction {
        Dimensions from, to;
    };
    const Dimensions p720{1280, 720}, p1080{1920, 1080}, p1440{2560, 1440}, p2160{3840, 2160};
    for (const Direction dir : {Direction{p1080, p720}, Direction{p720, p1080}, Direction{p1080, p1440},
                                Direction{p1440, p1080}, Direction{p2160, p1440}}) {
        const std::string n = dir.from.Name() + " to " + dir.to.Name();
        auto from = [dir]() -> Planes& { return PlanesFor(dir.from); };
        auto to = [dir]() -> Planes& { return PlanesFor(dir.to); };
        const auto mode = corvane::imaging::Interpolation::Linear;
        const std::string ours = "ours resize linear BGRA8/" + n;
        const size_t workBytes =
            corvane::imaging::ResizeBufferSize(corvane::imaging::PixelKind::U8C4, dir.from.width, dir.to.width, mode);
        Register(ours, [from, to, workBytes, mode] {
            auto& work = Scratch(workBytes, 2);
            const ImageBuffer& s = from().bgra;
            ImageBuffer& d = to().bgraOut;
            corvane::imaging::Resize(corvane::imaging::PixelKind::U8C4, s.data,
                                     corvane::imaging::Size{s.width, s.height}, s.stride,
                                     corvane::imaging::Rect{0, 0, s.width, s.height}, d.data, d.stride,
                                     corvane::imaging::Size{d.width, d.height}, static_cast<double>(d.width) / s.width,
                                     static_cast<double>(d.height) / s.height, mode, work.data());
        });
        const std::string cvName = "opencv resize linear BGRA8/" + n;
        Register(cvName, [from, to] {
            cv::Mat out = Wrap(to().bgraOut, CV_8UC4);
            cv::resize(Wrap(from().bgra, CV_8UC4), out, out.size(), 0, 0, cv::INTER_LINEAR);
        });
        const std::string yuv = "libyuv ARGBScale bilinear/" + n;
        Register(yuv, [from, to] {
            const ImageBuffer& s = from().bgra;
            ImageBuffer& d = to().bgraOut;
            libyuv::ARGBScale(s.data, s.stride, s.width, s.height, d.data, d.stride, d.width, d.height,
                              libyuv::kFilterBilinear);
        });
        gRatios.push_back({"resize linear vs OpenCV " + n, ours, cvName, 1.0});
        gRatios.push_back({"resize linear vs libyuv " + n, ours, yuv, 1.0});
    }
}

void RegisterResize()
{
    const Dimensions big{3840, 2160}, small{1920, 1080};
    struct Direction {
        Dimensions from, to;
    };
    for (const Direction dir : {Direction{big, small}, Direction{small, big}}) {
        const std::string n = dir.from.Name() + " to " + dir.to.Name();
        auto from = [dir]() -> Planes& { return PlanesFor(dir.from); };
        auto to = [dir]() -> Planes& { return PlanesFor(dir.to); };
        struct Kind {
            const char* name;
            corvane::imaging::Interpolation ours;
            int opencv;
        };
        for (const Kind k : {Kind{"linear", corvane::imaging::Interpolation::Linear, cv::INTER_LINEAR},
                             Kind{"cubic", corvane::imaging::Interpolation::Cubic, cv::INTER_CUBIC}}) {
            const std::string ours = std::string("ours resize ") + k.name + " BGRA8/" + n;
            const size_t workBytes = corvane::imaging::ResizeBufferSize(corvane::imaging::PixelKind::U8C4,
                                                                        dir.from.width, dir.to.width, k.ours);
            Register(ours, [from, to, dir, k, workBytes] {
                auto& work = Scratch(workBytes, 2);
                const ImageBuffer& s = from().bgra;
                ImageBuffer& d = to().bgraOut;
                corvane::imaging::Resize(
                    corvane::imaging::PixelKind::U8C4, s.data, corvane::imaging::Size{s.width, s.height}, s.stride,
                    corvane::imaging::Rect{0, 0, s.width, s.height}, d.data, d.stride,
                    corvane::imaging::Size{d.width, d.height}, static_cast<double>(d.width) / s.width,
                    static_cast<double>(d.height) / s.height, k.ours, work.data());
            });
            const std::string peer = std::string("opencv resize ") + k.name + " BGRA8/" + n;
            Register(peer, [from, to, k] {
                cv::Mat out = Wrap(to().bgraOut, CV_8UC4);
                cv::resize(Wrap(from().bgra, CV_8UC4), out, out.size(), 0, 0, k.opencv);
            });
            gRatios.push_back({std::string("resize ") + k.name + " vs OpenCV " + n, ours, peer, 1.0});
            if (k.ours == corvane::imaging::Interpolation::Linear) {
                const std::string yuv = "libyuv ARGBScale bilinear/" + n;
                Register(yuv, [from, to] {
                    const ImageBuffer& s = from().bgra;
                    ImageBuffer& d = to().bgraOut;
                    libyuv::ARGBScale(s.data, s.stride, s.width, s.height, d.data, d.stride, d.width, d.height,
                                      libyuv::kFilterBilinear);
                });
                gRatios.push_back({"resize linear vs libyuv " + n, ours, yuv, 1.0});
            }

            // Float frames against OpenCV as well (no goal: for information).
            const std::string oursF = std::string("ours resize ") + k.name + " BGRA32F/" + n;
            const size_t workF = corvane::imaging::ResizeBufferSize(corvane::imaging::PixelKind::F32C4, dir.from.width,
                                                                    dir.to.width, k.ours);
            Register(oursF, [from, to, k, workF] {
                auto& work = Scratch(workF, 3);
                const ImageBuffer& s = from().floats;
                ImageBuffer& d = to().floatsOut;
                corvane::imaging::Resize(
                    corvane::imaging::PixelKind::F32C4, s.data, corvane::imaging::Size{s.width, s.height}, s.stride,
                    corvane::imaging::Rect{0, 0, s.width, s.height}, d.data, d.stride,
                    corvane::imaging::Size{d.width, d.height}, static_cast<double>(d.width) / s.width,
                    static_cast<double>(d.height) / s.height, k.ours, work.data());
            });
            const std::string peerF = std::string("opencv resize ") + k.name + " BGRA32F/" + n;
            Register(peerF, [from, to, k] {
                cv::Mat out = Wrap(to().floatsOut, CV_32FC4);
                cv::resize(Wrap(from().floats, CV_32FC4), out, out.size(), 0, 0, k.opencv);
            });
            gRatios.push_back({std::string("resize ") + k.name + " float vs OpenCV " + n, oursF, peerF, 0.0});
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    cv::setNumThreads(1);
    for (const Dimensions& d : kSizes) {
        PlanesFor(d); // allocate and fill outside the timed loops
        RegisterPerFrame(d);
    }
    RegisterResize();
    RegisterResizeRatios();
    RegisterYuy2Encoding();
    // BENCH_8K=0 leaves out the 8K frames (about 2 GB of planes).
    const char* eightK = std::getenv("BENCH_8K");
    if (eightK == nullptr || std::strcmp(eightK, "0") != 0) {
        PlanesFor(k8K);
        Register8K();
    }
    if (!corvane::bench::InitializeWithMedians(argc, argv))
        return 1;
    std::printf("vector target: %s\n", corvane::imaging::VectorTargetName(corvane::imaging::CurrentVectorTarget()));
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\n%-60s %8s %6s %s\n", "ratio (our time / peer time)", "ratio", "goal", "");
    for (const Ratio& r : gRatios) {
        const auto ours = gTimes.find(r.ours);
        const auto peer = gTimes.find(r.peer);
        if (ours == gTimes.end() || peer == gTimes.end() || peer->second <= 0)
            continue;
        const double ratio = ours->second / peer->second;
        if (r.goal > 0)
            std::printf("%-60s %8.2f %6.2f %s\n", r.label.c_str(), ratio, r.goal, ratio <= r.goal ? "met" : "MISSED");
        else
            std::printf("%-60s %8.2f %6s\n", r.label.c_str(), ratio, "-");
    }
    return 0;
}
