// Pixel kernels side by side with memcpy, libyuv and OpenCV (one thread),
// on every vector target this processor supports: an AVX-512 machine also
// measures its AVX2 and SSE4 paths, so that every row below can be measured
// on any machine. Each ratio (our time / the peer's) comes from interleaved
// rounds, ours and the peer's taking turns to go first, on the very same
// buffers: the peer memcpy moves the larger side of the work between the
// kernel's own plane (the destination when it is the larger side, else the
// source) and a spare plane of that size. The ratio of a repetition is the
// median of its rounds' ratios; the tables at the end give the median of the
// repetitions, one table per target. On targets below the machine's best,
// libyuv is held to the same instruction sets (libyuv::MaskCpuFlags); memcpy
// and OpenCV keep their own choice.
//
// Speed goals live here, never in tests:
//   copy, channel swap, premultiply, 8-bit to float and back, YUY2 decoding:
//     within 1.1x of memcpy of the same bytes, at 1080p, 4K and 8K;
//   YUY2 decoding at least as fast as libyuv (720p, 1080p, 4K);
//   YUY2 encoding at 720p, 1080p and 4K 1.5 times as fast as libyuv (0.67);
//   linear resize at 2/3, 3/2, 4/3, 3/4 and 1/2, 2 (720p, 1080p, 1440p,
//     2160p) at least as fast as libyuv's bilinear scaling and OpenCV's
//     INTER_LINEAR; cubic 3840x2160 <-> 1920x1080 as OpenCV's INTER_CUBIC.
//
// Names are "<target>/<row>", so --benchmark_filter='^AVX2/' runs one
// target's table; BENCH_8K=0 leaves the 8K frames out (about 2 GB of planes).
#include <benchmark/benchmark.h>

#include "bench/MedianRuns.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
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

namespace frames = corvane::frames;
namespace imaging = corvane::imaging;

struct Dimensions {
    int32_t width, height;
    std::string Name() const { return std::to_string(width) + "x" + std::to_string(height); }
    // " 1920x1080", to follow a row's words.
    std::string Suffix() const
    {
        std::string s(1, ' ');
        s += Name();
        return s;
    }
    size_t Pixels() const { return static_cast<size_t>(width) * static_cast<size_t>(height); }
};

const Dimensions k720{1280, 720}, k1080{1920, 1080}, k1440{2560, 1440}, k2160{3840, 2160}, k8K{7680, 4320};

// Owned planes of one size, filled once with noise and shared by every
// contender. Planes are made on first use, so that a filtered run makes only
// what it needs.
struct Planes {
    explicit Planes(Dimensions d) : size(d)
    {
        std::mt19937 rng(1);
        auto noise = [&](ImageBuffer& b, int32_t bytesPerPixel, int32_t format) {
            b.Allocate(d.width, d.height, bytesPerPixel, nullptr, format, false);
            for (size_t i = 0; i < static_cast<size_t>(b.stride) * b.height; ++i)
                b.data[i] = static_cast<uint8_t>(rng());
        };
        noise(bgra, 4, frames::kBGRA8);
        noise(bgraOut, 4, frames::kBGRA8);
        noise(rgba, 4, frames::kRGBA8);
        noise(yuy2, 2, frames::kYUY2);
        noise(yuy2Out, 2, frames::kYUY2);
        floats.Allocate(d.width, d.height, 16, nullptr, frames::kBGRA32F, false);
        frames::ConvertFormatImage(bgra, floats);
        floatsOut.Allocate(d.width, d.height, 16, nullptr, frames::kBGRA32F, false);
        frames::CopyImage(floats, floatsOut);
    }
    // Premultiplying floats in place again and again would sink the colours
    // into denormals; with alpha 1 the values stay put and the work is the
    // same.
    ImageBuffer& PremultiplyFloats()
    {
        if (premultiplyFloats.data == nullptr) {
            premultiplyFloats.Allocate(size.width, size.height, 16, nullptr, frames::kBGRA32F, false);
            frames::CopyImage(floats, premultiplyFloats);
            const float one = 1.0f;
            for (int32_t y = 0; y < size.height; ++y)
                for (int32_t x = 0; x < size.width; ++x)
                    std::memcpy(premultiplyFloats.data + static_cast<ptrdiff_t>(premultiplyFloats.stride) * y + 16 * x +
                                    12,
                                &one, 4);
        }
        return premultiplyFloats;
    }
    Dimensions size;
    ImageBuffer bgra, bgraOut, rgba, yuy2, yuy2Out, floats, floatsOut, premultiplyFloats;
};

Planes& PlanesFor(Dimensions d)
{
    static std::map<int32_t, std::unique_ptr<Planes>> planes;
    auto& p = planes[d.width];
    if (!p)
        p = std::make_unique<Planes>(d);
    return *p;
}

size_t PlaneBytes(const ImageBuffer& b) { return static_cast<size_t>(b.stride) * static_cast<size_t>(b.height); }

// One line of a table: our work and the peer's, on the same buffers.
struct Row {
    std::string label;
    double goal; // ours / peer at most this; 0: shown for information
    std::function<void()> ours, peer;
};

std::vector<Row>& Rows()
{
    static std::vector<Row> rows;
    return rows;
}

void Add(const std::string& label, double goal, std::function<void()> ours, std::function<void()> peer)
{
    Rows().push_back({label, goal, std::move(ours), std::move(peer)});
}

// libyuv's instruction sets for a vector target of ours: none beyond it.
int LibyuvFlagsFor(int64_t target)
{
    const int avx512 = libyuv::kCpuHasAVX512BW | libyuv::kCpuHasAVX512VL | libyuv::kCpuHasAVX512VNNI |
                       libyuv::kCpuHasAVX512VBMI | libyuv::kCpuHasAVX512VBMI2 | libyuv::kCpuHasAVX512VBITALG |
                       libyuv::kCpuHasAVX512VPOPCNTDQ | libyuv::kCpuHasGFNI;
    const int avx = libyuv::kCpuHasAVX | libyuv::kCpuHasAVX2 | libyuv::kCpuHasFMA3 | libyuv::kCpuHasF16C;
    const int sse4 = libyuv::kCpuHasSSE41 | libyuv::kCpuHasSSE42;
    const std::string name = imaging::VectorTargetName(target);
    if (name == "AVX3" || name == "AVX3_DL")
        return -1;
    if (name == "AVX2")
        return ~avx512;
    if (name == "SSE4")
        return ~(avx512 | avx);
    return ~(avx512 | avx | sse4);
}

void SelectTarget(int64_t target)
{
    imaging::SetVectorTargetForTest(target);
    libyuv::MaskCpuFlags(0); // detect afresh, then mask
    libyuv::MaskCpuFlags(LibyuvFlagsFor(target));
}

double Seconds(const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    benchmark::ClobberMemory();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double Median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 != 0 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

// Interleaved rounds: ours and the peer's in turn, each going first every
// other round, so that neither always finds the caches as the other left them.
void RunRow(benchmark::State& state, int64_t target, const Row* row)
{
    SelectTarget(target);
    // Once each untimed: planes made, pages touched, both in the caches' state
    // the rounds leave.
    row->ours();
    row->peer();
    std::vector<double> ratios, ours, peer;
    bool oursFirst = true;
    for (auto _ : state) {
        double o, p;
        if (oursFirst) {
            o = Seconds(row->ours);
            p = Seconds(row->peer);
        } else {
            p = Seconds(row->peer);
            o = Seconds(row->ours);
        }
        oursFirst = !oursFirst;
        state.SetIterationTime(o);
        ratios.push_back(o / p);
        ours.push_back(o);
        peer.push_back(p);
    }
    state.counters["ratio"] = Median(ratios);
    state.counters["ours_ms"] = 1e3 * Median(ours);
    state.counters["peer_ms"] = 1e3 * Median(peer);
    imaging::SetVectorTargetForTest(0);
    libyuv::MaskCpuFlags(-1);
}

struct Result {
    double ratio = 0, ours = 0, peer = 0;
};
std::map<std::string, Result> gResults; // by benchmark name

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        // With repetitions only the medians count; a single run counts as it is.
        for (const Run& run : runs) {
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            const std::string name = run.run_name.function_name;
            if (!median && (run.run_type == Run::RT_Aggregate || gResults.count(name) != 0))
                continue;
            auto get = [&](const char* counter) {
                const auto it = run.counters.find(counter);
                return it != run.counters.end() ? static_cast<double>(it->second) : 0.0;
            };
            gResults[name] = {get("ratio"), get("ours_ms"), get("peer_ms")};
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

cv::Mat Wrap(const ImageBuffer& b, int type) { return cv::Mat(b.height, b.width, type, b.data, b.stride); }

// --- The rows --------------------------------------------------------------------

// The memory-bound kernels against memcpy of the larger side of their work.
void AddMemoryBound(Dimensions d)
{
    const std::string n = d.Suffix();
    auto P = [d]() -> Planes& { return PlanesFor(d); };
    auto copy = [](ImageBuffer& to, const ImageBuffer& from) { std::memcpy(to.data, from.data, PlaneBytes(from)); };
    const double goal = 1.1;

    Add(
        "copy BGRA8 vs memcpy" + n, goal, [P] { frames::CopyImage(P().bgra, P().bgraOut); },
        [P, copy] { copy(P().bgraOut, P().bgra); });
    Add(
        "channel swap BGRA8 to RGBA8 vs memcpy" + n, goal,
        [P] { frames::ConvertChannelOrderImage(P().bgra, P().rgba); }, [P, copy] { copy(P().rgba, P().bgra); });
    // In place, as the frame processor does; the memcpy reads the same plane.
    Add(
        "premultiply BGRA8 vs memcpy" + n, goal,
        [P, d] {
            ImageBuffer& b = P().bgraOut;
            imaging::AlphaPremultiply8uC4(b.data, b.stride, b.data, b.stride, imaging::Size{d.width, d.height}, 3);
        },
        [P, copy] { copy(P().rgba, P().bgraOut); });
    if (d.width != k8K.width)
        Add(
            "premultiply BGRA32F vs memcpy" + n, goal,
            [P, d] {
                ImageBuffer& f = P().PremultiplyFloats();
                frames::PremultiplyBGRA32F(f.data, f.data, d.width, d.height, f.stride, f.stride);
            },
            [P, copy] { copy(P().floatsOut, P().PremultiplyFloats()); });
    Add(
        "8-bit to float vs memcpy" + n, goal, [P] { frames::ConvertFormatImage(P().bgra, P().floatsOut); },
        [P, copy] { copy(P().floatsOut, P().floats); });
    Add(
        "float to 8-bit vs memcpy" + n, goal, [P] { frames::ConvertFormatImage(P().floats, P().bgraOut); },
        [P, copy] { copy(P().floatsOut, P().floats); });
    Add(
        "YUY2 decoding vs memcpy" + n, goal,
        [P] { frames::ConvertYUY2ToBGRA(P().yuy2, nullptr, P().bgraOut, frames::ColourStandard::BT601); },
        [P, copy] { copy(P().bgraOut, P().bgra); });
}

// The same kernels against libyuv and OpenCV on the same planes.
void AddPeers(Dimensions d)
{
    const std::string n = d.Suffix();
    auto P = [d]() -> Planes& { return PlanesFor(d); };
    Add(
        "channel swap vs libyuv ARGBToABGR" + n, 0, [P] { frames::ConvertChannelOrderImage(P().bgra, P().rgba); },
        [P, d] {
            libyuv::ARGBToABGR(P().bgra.data, P().bgra.stride, P().rgba.data, P().rgba.stride, d.width, d.height);
        });
    Add(
        "premultiply BGRA8 vs libyuv ARGBAttenuate" + n, 0,
        [P, d] {
            ImageBuffer& b = P().bgraOut;
            imaging::AlphaPremultiply8uC4(b.data, b.stride, b.data, b.stride, imaging::Size{d.width, d.height}, 3);
        },
        [P, d] {
            ImageBuffer& b = P().bgraOut;
            libyuv::ARGBAttenuate(b.data, b.stride, b.data, b.stride, d.width, d.height);
        });
    Add(
        "8-bit to float vs OpenCV convertTo" + n, 0, [P] { frames::ConvertFormatImage(P().bgra, P().floatsOut); },
        [P] {
            cv::Mat out = Wrap(P().floatsOut, CV_32FC4);
            Wrap(P().bgra, CV_8UC4).convertTo(out, CV_32F, 1.0 / 255.0);
        });
    Add(
        "float to 8-bit vs OpenCV convertTo" + n, 0, [P] { frames::ConvertFormatImage(P().floats, P().bgraOut); },
        [P] {
            cv::Mat out = Wrap(P().bgraOut, CV_8UC4);
            Wrap(P().floats, CV_32FC4).convertTo(out, CV_8U, 255.0);
        });
}

void AddYuy2(Dimensions d)
{
    const std::string n = d.Suffix();
    auto P = [d]() -> Planes& { return PlanesFor(d); };
    Add(
        "YUY2 decoding vs libyuv YUY2ToARGB" + n, 1.0,
        [P] { frames::ConvertYUY2ToBGRA(P().yuy2, nullptr, P().bgraOut, frames::ColourStandard::BT601); },
        [P, d] {
            libyuv::YUY2ToARGB(P().yuy2.data, P().yuy2.stride, P().bgraOut.data, P().bgraOut.stride, d.width, d.height);
        });
    Add(
        "YUY2 encoding vs libyuv ARGBToYUY2" + n, 0.67,
        [P] { frames::ConvertBGRAToYUY2(P().bgra, P().yuy2Out, nullptr, frames::ColourStandard::BT601); },
        [P, d] {
            libyuv::ARGBToYUY2(P().bgra.data, P().bgra.stride, P().yuy2Out.data, P().yuy2Out.stride, d.width, d.height);
        });
}

// Arithmetic-bound kernels' own speed, for information: 1280x64 frames stay
// in the second-level cache, where the loop's arithmetic is all that counts.
void AddInL2()
{
    struct Small {
        ImageBuffer bgra, yuy2, copy;
        Small()
        {
            bgra.Allocate(1280, 64, 4, nullptr, frames::kBGRA8, false);
            copy.Allocate(1280, 64, 4, nullptr, frames::kBGRA8, false);
            yuy2.Allocate(1280, 64, 2, nullptr, frames::kYUY2, false);
            std::mt19937 rng(2);
            for (size_t i = 0; i < PlaneBytes(bgra); ++i)
                bgra.data[i] = static_cast<uint8_t>(rng());
            for (size_t i = 0; i < PlaneBytes(yuy2); ++i)
                yuy2.data[i] = static_cast<uint8_t>(rng());
        }
    };
    auto S = []() -> Small& {
        static Small small;
        return small;
    };
    auto ours = [S] { frames::ConvertBGRAToYUY2(S().bgra, S().yuy2, nullptr, frames::ColourStandard::BT601); };
    Add("YUY2 encoding in L2 vs libyuv 1280x64", 0, ours,
        [S] { libyuv::ARGBToYUY2(S().bgra.data, S().bgra.stride, S().yuy2.data, S().yuy2.stride, 1280, 64); });
    Add("YUY2 encoding in L2 vs memcpy of its source 1280x64", 0, ours,
        [S] { std::memcpy(S().copy.data, S().bgra.data, PlaneBytes(S().bgra)); });
    Add(
        "YUY2 decoding in L2 vs libyuv 1280x64", 0,
        [S] { frames::ConvertYUY2ToBGRA(S().yuy2, nullptr, S().copy, frames::ColourStandard::BT601); },
        [S] { libyuv::YUY2ToARGB(S().yuy2.data, S().yuy2.stride, S().copy.data, S().copy.stride, 1280, 64); });
    // In place, as the frame processor does.
    Add(
        "premultiply BGRA8 in L2 vs libyuv ARGBAttenuate 1280x64", 0,
        [S] {
            ImageBuffer& b = S().copy;
            imaging::AlphaPremultiply8uC4(b.data, b.stride, b.data, b.stride, imaging::Size{1280, 64}, 3);
        },
        [S] {
            ImageBuffer& b = S().copy;
            libyuv::ARGBAttenuate(b.data, b.stride, b.data, b.stride, 1280, 64);
        });
}

void Resize(imaging::PixelKind kind, imaging::Interpolation mode, const ImageBuffer& s, ImageBuffer& d)
{
    static std::vector<uint8_t> work;
    const size_t bytes = imaging::ResizeBufferSize(kind, s.width, d.width, mode);
    if (work.size() < bytes)
        work.resize(bytes);
    imaging::Resize(kind, s.data, imaging::Size{s.width, s.height}, s.stride, imaging::Rect{0, 0, s.width, s.height},
                    d.data, d.stride, imaging::Size{d.width, d.height}, static_cast<double>(d.width) / s.width,
                    static_cast<double>(d.height) / s.height, mode, work.data());
}

void AddResize(Dimensions from, Dimensions to, bool cubic)
{
    const std::string n = from.Suffix() + " to " + to.Name();
    auto F = [from]() -> Planes& { return PlanesFor(from); };
    auto T = [to]() -> Planes& { return PlanesFor(to); };
    const auto linear = imaging::Interpolation::Linear;
    auto ours = [F, T, linear] { Resize(imaging::PixelKind::U8C4, linear, F().bgra, T().bgraOut); };
    Add("resize linear vs libyuv bilinear" + n, 1.0, ours, [F, T] {
        const ImageBuffer& s = F().bgra;
        ImageBuffer& d = T().bgraOut;
        libyuv::ARGBScale(s.data, s.stride, s.width, s.height, d.data, d.stride, d.width, d.height,
                          libyuv::kFilterBilinear);
    });
    Add("resize linear vs OpenCV INTER_LINEAR" + n, 1.0, ours, [F, T] {
        cv::Mat out = Wrap(T().bgraOut, CV_8UC4);
        cv::resize(Wrap(F().bgra, CV_8UC4), out, out.size(), 0, 0, cv::INTER_LINEAR);
    });
    if (!cubic)
        return;
    const auto cubicMode = imaging::Interpolation::Cubic;
    Add(
        "resize cubic vs OpenCV INTER_CUBIC" + n, 1.0,
        [F, T, cubicMode] { Resize(imaging::PixelKind::U8C4, cubicMode, F().bgra, T().bgraOut); },
        [F, T] {
            cv::Mat out = Wrap(T().bgraOut, CV_8UC4);
            cv::resize(Wrap(F().bgra, CV_8UC4), out, out.size(), 0, 0, cv::INTER_CUBIC);
        });
    for (const auto mode : {linear, cubicMode}) {
        const int cvMode = mode == linear ? cv::INTER_LINEAR : cv::INTER_CUBIC;
        Add(
            std::string("resize ") + (mode == linear ? "linear" : "cubic") + " BGRA32F vs OpenCV" + n, 0,
            [F, T, mode] { Resize(imaging::PixelKind::F32C4, mode, F().floats, T().floatsOut); },
            [F, T, cvMode] {
                cv::Mat out = Wrap(T().floatsOut, CV_32FC4);
                cv::resize(Wrap(F().floats, CV_32FC4), out, out.size(), 0, 0, cvMode);
            });
    }
}

void AddRows(bool with8K)
{
    for (const Dimensions d : {k1080, k2160}) {
        AddMemoryBound(d);
        AddPeers(d);
    }
    if (with8K)
        AddMemoryBound(k8K);
    for (const Dimensions d : {k720, k1080, k2160})
        AddYuy2(d);
    AddInL2();
    AddResize(k2160, k1080, true);
    AddResize(k1080, k2160, true);
    AddResize(k1080, k720, false);
    AddResize(k720, k1080, false);
    AddResize(k1080, k1440, false);
    AddResize(k1440, k1080, false);
    AddResize(k2160, k1440, false);
}

} // namespace

int main(int argc, char** argv)
{
    cv::setNumThreads(1);
    const char* eightK = std::getenv("BENCH_8K");
    AddRows(eightK == nullptr || std::strcmp(eightK, "0") != 0);
    const std::vector<int64_t> targets = imaging::AvailableVectorTargets();
    for (const int64_t target : targets)
        for (const Row& row : Rows())
            benchmark::RegisterBenchmark((std::string(imaging::VectorTargetName(target)) + "/" + row.label).c_str(),
                                         RunRow, target, &row)
                ->Unit(benchmark::kMillisecond)
                ->UseManualTime();
    if (!corvane::bench::InitializeWithMedians(argc, argv))
        return 1;
    std::printf("best vector target: %s\n", imaging::VectorTargetName(imaging::CurrentVectorTarget()));
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    for (const int64_t target : targets) {
        const std::string prefix = std::string(imaging::VectorTargetName(target)) + "/";
        bool header = false;
        for (const Row& row : Rows()) {
            const auto it = gResults.find(prefix + row.label);
            if (it == gResults.end())
                continue;
            if (!header) {
                std::printf("\n%s: ratio (our time / peer time, median)\n%-62s %7s %9s %9s %6s\n",
                            imaging::VectorTargetName(target), "row", "ratio", "ours ms", "peer ms", "goal");
                header = true;
            }
            const Result& r = it->second;
            if (row.goal > 0)
                std::printf("%-62s %7.2f %9.3f %9.3f %6.2f %s\n", row.label.c_str(), r.ratio, r.ours, r.peer, row.goal,
                            r.ratio <= row.goal ? "met" : "MISSED");
            else
                std::printf("%-62s %7.2f %9.3f %9.3f %6s\n", row.label.c_str(), r.ratio, r.ours, r.peer, "-");
        }
    }
    return 0;
}
