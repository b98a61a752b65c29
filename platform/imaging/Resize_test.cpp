/*
 * Tests image resizing in 8-bit and float pixels by comparing its output with hand-computed
 * values, with a reference implementation and with an exact mapping evaluated in double. Helpers
 * size the work buffer and run the resize, and the path iterators repeat each check on every code
 * path they offer and hand over a path name for the failure message. In the comparisons with the
 * reference, a lambda named produce builds both planes from fixed seeds, resizes and returns a
 * snapshot; it runs once under ReferenceScope and then once per vector path. Inputs must therefore
 * be reproducible, since a difference in the starting bytes would look like a difference between
 * paths.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/imaging/Imaging.h"
#include "platform/imaging/testing/GuardedPlane.h"
#include "platform/imaging/testing/KernelPaths.h"

using namespace corvane::imaging;
using corvane::imaging::testing::ForEachKernelPath;
using corvane::imaging::testing::ForEachVectorPath;
using corvane::imaging::testing::GuardedPlane;
using corvane::imaging::testing::ReferenceScope;

namespace {

// Label for failure messages. The default branch serves CubicB05C03, so an enumerator added later
// would also be printed as that cubic until it gets its own case.
const char* Name(Interpolation i)
{
    switch (i) {
    case Interpolation::Nearest: return "nearest";
    case Interpolation::Linear: return "linear";
    case Interpolation::Cubic: return "cubic";
    default: return "cubic B=1/2 C=3/10";
    }
}

// Used for row lengths and steps in bytes. F32C4 falls to the default: four floats of 4 bytes make
// 16. A new pixel kind would silently get 16 as well.
int32_t BytesPerPixel(PixelKind kind)
{
    switch (kind) {
    case PixelKind::U8C1: return 1;
    case PixelKind::U8C4:
    case PixelKind::F32C1: return 4;
    default: return 16;
    }
}

// Gives a work buffer for one call. The extra byte lets ResizeGrey pass data() + 1 without losing
// room at the end, and it keeps the vector non-empty, so data() is not null even where
// ResizeBufferSize returns 0; a null work pointer is refused with kStatusNoWorkBuffer.
std::vector<uint8_t> Work(PixelKind kind, int32_t srcWidth, int32_t dstWidth, Interpolation interpolation)
{
    return std::vector<uint8_t>(ResizeBufferSize(kind, srcWidth, dstWidth, interpolation) + 1);
}

// Resizes a one-row-per-entry 8-bit grey image and returns the result.
std::vector<uint8_t> ResizeGrey(const std::vector<uint8_t>& src, Size srcSize, Size dstSize, Interpolation interp)
{
    // Both images are packed, with a step equal to the width, so the returned vector can be
    // compared directly with a list of expected pixels.
    std::vector<uint8_t> dst(static_cast<size_t>(dstSize.width) * dstSize.height);
    auto work = Work(PixelKind::U8C1, srcSize.width, dstSize.width, interp);
    // The factor is destination over source, so 2 enlarges and 0.5 shrinks; it is passed
    // separately from the sizes and must agree with them for the whole source to fill the whole
    // destination.
    const double fx = static_cast<double>(dstSize.width) / srcSize.width;
    const double fy = static_cast<double>(dstSize.height) / srcSize.height;
    // An offset work pointer: any alignment must do.
    EXPECT_EQ(Resize(PixelKind::U8C1, src.data(), srcSize, srcSize.width, Rect{0, 0, srcSize.width, srcSize.height},
                     dst.data(), dstSize.width, dstSize, fx, fy, interp, work.data() + 1),
              kStatusOk);
    return dst;
}

} // namespace

TEST(Resize, KnownValuesOfEachInterpolation)
{
    // One hand-computed resize of a grey image; src holds width times height bytes, row after row,
    // and expected the same for dstSize.
    struct Case {
        const char* what;
        std::vector<uint8_t> src;
        Size srcSize, dstSize;
        Interpolation interp;
        std::vector<uint8_t> expected;
    };
    // The box case averages both ways: (0 + 1 + 2 + 4) / 4 = 1.75 becomes 2. In "cubic up", output
    // 3 sits at 3.5 / 2 - 0.5 = 1.25, where the two right taps weigh 0.2266 and -0.0234, so 255 *
    // 0.2031 = 51.8 becomes 52. Output 2 would be about -18 and output 5 about 273, which shows
    // that results saturate to 0 and 255 instead of wrapping.
    const Case cases[] = {
        // Upscale by 2: centres at -0.25, 0.25, 0.75, 1.25 of the source.
        {"linear up", {0, 100}, {2, 1}, {4, 1}, Interpolation::Linear, {0, 25, 75, 100}},
        // Downscale by 2: each output is the mean of two pixels, half rounded up.
        {"linear down", {0, 1, 10, 20, 7, 8}, {6, 1}, {3, 1}, Interpolation::Linear, {1, 15, 8}},
        {"linear box", {0, 1, 2, 4}, {2, 2}, {1, 1}, Interpolation::Linear, {2}},
        // Nearest: the source pixel under the destination centre; on a tie the right one.
        {"nearest down", {1, 2, 3, 4, 5, 6}, {6, 1}, {3, 1}, Interpolation::Nearest, {2, 4, 6}},
        {"nearest up", {1, 2, 3}, {3, 1}, {6, 1}, Interpolation::Nearest, {1, 1, 2, 2, 3, 3}},
        // Catmull-Rom at factor 1 is the identity; at 2 it overshoots next to an edge.
        {"cubic identity", {0, 50, 200, 255, 3}, {5, 1}, {5, 1}, Interpolation::Cubic, {0, 50, 200, 255, 3}},
        {"cubic up", {0, 0, 255, 255}, {4, 1}, {8, 1}, Interpolation::Cubic, {0, 0, 0, 52, 203, 255, 255, 255}},
        // The B = 1/2 cubic smooths even at factor 1: weights 1/12, 5/6, 1/12.
        {"cubic B05 factor 1", {0, 120, 0}, {3, 1}, {3, 1}, Interpolation::CubicB05C03, {10, 100, 10}},
    };
    for (const Case& c : cases)
        ForEachKernelPath([&](const std::string& path) {
            EXPECT_EQ(ResizeGrey(c.src, c.srcSize, c.dstSize, c.interp), c.expected) << c.what << " on " << path;
        });
}

// Interpolation weights must sum to one after any rounding, otherwise a flat image drifts. Each
// channel has its own constant, so mixing channels shows up too, and the one at 255 would expose a
// sum that goes above or below one.
TEST(Resize, ConstantImagesStayConstant)
{
    for (Interpolation interp :
         {Interpolation::Nearest, Interpolation::Linear, Interpolation::Cubic, Interpolation::CubicB05C03})
        for (double f : {0.5, 0.37, 1.0, 1.7, 2.0, 3.3})
            ForEachKernelPath([&](const std::string& path) {
                const Size src{23, 9};
                // The extra row reaches past the scaled source: at factor 1 there are 10 rows for
                // 9, and the last one has to repeat the source's bottom edge. It also keeps the
                // height above zero for small factors.
                const Size dst{static_cast<int32_t>(23 * f), static_cast<int32_t>(9 * f) + 1};
                std::vector<uint8_t> in(static_cast<size_t>(src.width) * src.height * 4);
                // The four channels hold 255, 37, 74 and 111 in every pixel, so the expected value
                // of any output byte is in[i % 4].
                for (size_t i = 0; i < in.size(); ++i)
                    in[i] = static_cast<uint8_t>(i % 4 == 0 ? 255 : 37 * (i % 4));
                std::vector<uint8_t> out(static_cast<size_t>(dst.width) * dst.height * 4);
                auto work = Work(PixelKind::U8C4, src.width, dst.width, interp);
                // A failed ASSERT returns from the lambda only, so the remaining paths still run
                // and report on their own.
                ASSERT_EQ(Resize(PixelKind::U8C4, in.data(), src, src.width * 4, Rect{0, 0, src.width, src.height},
                                 out.data(), dst.width * 4, dst, f, f, interp, work.data()),
                          kStatusOk);
                for (size_t i = 0; i < out.size(); ++i)
                    ASSERT_EQ(out[i], in[i % 4]) << Name(interp) << " factor " << f << " " << path;
            });
}

TEST(Resize, ReadsNothingOutsideTheSourceRoi)
{
    // A 10 x 8 image of 250 with a 4 x 3 ROI of 10 at (3, 2): the border
    // taps repeat the ROI's edge, never the 250 around it.
    for (Interpolation interp : {Interpolation::Linear, Interpolation::Cubic, Interpolation::CubicB05C03})
        ForEachKernelPath([&](const std::string& path) {
            // The image pointer passed to Resize is that of the whole image, and the ROI is picked
            // by the Rect. Steps are in bytes: 10 pixels of 16 bytes give 160, and 9 give 144. Any
            // tap outside the ROI would pull a result from 10 towards 250.
            std::vector<float> image(10 * 8 * 4, 250.0f);
            for (int y = 2; y < 5; ++y)
                for (int x = 3; x < 7; ++x)
                    for (int c = 0; c < 4; ++c)
                        image[(y * 10 + x) * 4 + c] = 10.0f;
            // The -1 fill makes an output pixel that was never written fail the check below.
            std::vector<float> out(9 * 7 * 4, -1.0f);
            auto work = Work(PixelKind::F32C4, 4, 9, interp);
            ASSERT_EQ(Resize(PixelKind::F32C4, image.data(), Size{10, 8}, 160, Rect{3, 2, 4, 3}, out.data(), 144,
                             Size{9, 7}, 2.25, 7.0 / 3.0, interp, work.data()),
                      kStatusOk);
            // The tolerance leaves room for float weights whose sum is not exactly one; a leak of
            // the surrounding 250 with a weight of one in a thousand would already add 0.24.
            for (float v : out)
                ASSERT_NEAR(v, 10.0f, 1e-4f) << Name(interp) << " " << path;
        });
}

TEST(ResizeRect, ShiftsAndClipsTheDestination)
{
    // Factor 1 and a shift of +1 column: destination x shows source x - 1,
    // past the right edge the last column repeats; rows below the source
    // repeat its last row. Only the clipped destination ROI is written.
    const std::vector<uint8_t> src = {10, 20, 30, 40, 50, 60, 70, 80}; // 4 x 2
    for (Interpolation interp : {Interpolation::Nearest, Interpolation::Linear, Interpolation::Cubic})
        ForEachKernelPath([&](const std::string& path) {
            std::vector<uint8_t> dst(6 * 3, 0);
            auto work = Work(PixelKind::U8C1, 4, 6, interp);
            // The destination ROI of 9 x 9 at (1, 1) is deliberately larger than the 6 x 3 image
            // and is clipped to 5 x 2. The work buffer is sized for the full width of 6, which
            // covers the clipped width.
            ASSERT_EQ(ResizeRect(PixelKind::U8C1, src.data(), Size{4, 2}, 4, Rect{0, 0, 4, 2}, dst.data(), Size{6, 3},
                                 6, Rect{1, 1, 9, 9}, 1.0, 1.0, 1.0, 0.0, interp, work.data()),
                      kStatusOk);
            // Positions count from the destination image's origin, not from the ROI's corner: row
            // 1 shows source row 1 (50 to 80) and not row 0. The zeros in the first row and column
            // are the untouched fill.
            const std::vector<uint8_t> expected = {0, 0,  0,  0,  0,  0,  //
                                                   0, 50, 60, 70, 80, 80, //
                                                   0, 50, 60, 70, 80, 80};
            EXPECT_EQ(dst, expected) << Name(interp) << " " << path;
        });
}

// Each call starts from a valid 4 x 4 request and spoils one argument, so the status returned can
// be tied to that argument.
TEST(Resize, RefusesBadArguments)
{
    // 64 bytes hold exactly 4 x 4 pixels of U8C4 with a step of 16.
    std::vector<uint8_t> img(64), out(64), work(4096);
    const Rect roi{0, 0, 4, 4};
    const Size size{4, 4};
    auto call = [&](PixelKind kind, Rect r, double fx, Interpolation interp, void* w) {
        return Resize(kind, img.data(), size, 16, r, out.data(), 16, size, fx, 1.0, interp, w);
    };
    EXPECT_EQ(call(PixelKind::U8C4, roi, 1.0, Interpolation::Linear, nullptr), kStatusNoWorkBuffer);
    EXPECT_EQ(call(PixelKind::U8C4, roi, 0.0, Interpolation::Linear, work.data()), kStatusBadFactor);
    EXPECT_EQ(call(PixelKind::U8C4, roi, -1.0, Interpolation::Linear, work.data()), kStatusBadFactor);
    EXPECT_EQ(call(PixelKind::U8C4, roi, INFINITY, Interpolation::Linear, work.data()), kStatusBadFactor);
    // Columns run from 0 to 3, so a ROI starting at column 4 only touches the image's right edge
    // and shares no pixel with it.
    EXPECT_EQ(call(PixelKind::U8C4, Rect{4, 0, 2, 2}, 1.0, Interpolation::Linear, work.data()), kStatusNoOverlap);
    EXPECT_EQ(call(PixelKind::U8C4, roi, 1.0, static_cast<Interpolation>(9), work.data()), kStatusBadInterpolation);
    EXPECT_EQ(call(static_cast<PixelKind>(9), roi, 1.0, Interpolation::Linear, work.data()), kStatusBadPixelSize);
    // A row of four F32C4 pixels needs 64 bytes, more than the step of 16 that the lambda passes.
    EXPECT_EQ(call(PixelKind::F32C4, roi, 1.0, Interpolation::Linear, work.data()), kStatusBadStep);
    EXPECT_EQ(ResizeBufferSize(PixelKind::U8C4, 0, 10, Interpolation::Linear), 0u);
    // The output started as zeros, so this count proves that none of the refused calls changed it.
    EXPECT_EQ(std::count(out.begin(), out.end(), 0), 64);
}

// The vector resize against the reference: every kind and interpolation,
// shrinking, enlarging and odd factors, odd sizes, negative and padded steps,
// guard pages on both planes.
TEST(Resize, VectorPathsMatchTheReference)
{
    // Sizes are in pixels, padding in bytes beyond the packed row. A negative flag flips the sign
    // of the step, so that following rows lie at lower addresses.
    struct Geometry {
        Size src, dst;
        int32_t srcPadding, dstPadding;
        bool srcNegative, dstNegative;
    };
    const Geometry geometries[] = {
        {{64, 36}, {32, 18}, 0, 0, false, false}, // exactly half
        {{33, 17}, {66, 34}, 3, 5, true, false},  // exactly double
        {{41, 23}, {17, 59}, 1, 0, false, true},  // shrink one way, enlarge the other
        {{7, 5}, {29, 3}, 9, 2, true, true},
        {{3, 2}, {1, 1}, 0, 0, false, false},
        {{50, 1}, {13, 4}, 0, 7, false, false},
        {{27, 9}, {40, 13}, 2, 1, false, false}, // enlarge both ways by about 3/2, odd sizes
        {{1, 3}, {5, 7}, 0, 0, false, false},    // one column enlarged
        // Shrink both ways by about 2/3, as 1080p to 720p: rows of whole
        // cache lines and a rest, and every kind of rest of a destination row.
        {{47, 13}, {31, 9}, 0, 3, false, false},
    };
    uint32_t seed = 7;
    for (PixelKind kind : {PixelKind::U8C1, PixelKind::U8C4, PixelKind::F32C1, PixelKind::F32C4})
        for (Interpolation interp : {Interpolation::Linear, Interpolation::Cubic, Interpolation::CubicB05C03})
            for (const Geometry& g : geometries) {
                // Every combination gets its own data, yet the seed stays fixed across the produce
                // calls of one combination, which the comparison relies on.
                ++seed;
                const int32_t pb = BytesPerPixel(kind);
                // Builds fresh planes on each call so that no run sees the output of another. The
                // status check is an EXPECT because a failed ASSERT needs a function returning
                // void, and this one returns the snapshot.
                auto produce = [&]() {
                    const size_t srcRow = static_cast<size_t>(g.src.width) * pb;
                    const size_t dstRow = static_cast<size_t>(g.dst.width) * pb;
                    const ptrdiff_t ss = static_cast<ptrdiff_t>(srcRow) + g.srcPadding;
                    const ptrdiff_t ds = static_cast<ptrdiff_t>(dstRow) + g.dstPadding;
                    GuardedPlane src(srcRow, g.src.height, g.srcNegative ? -ss : ss);
                    GuardedPlane dst(dstRow, g.dst.height, g.dstNegative ? -ds : ds, GuardedPlane::Guard::Before);
                    src.FillRandom(seed);
                    // The destination gets known bytes before the resize, so bytes left alone
                    // compare equal between runs.
                    dst.FillRandom(seed + 1);
                    // Random bytes read as floats can be NaN, infinite or huge, which would make
                    // the comparison meaningless. They are replaced by values from -0.25 to about
                    // 0.75; for y = 1 and i = 4 this is 159 / 997 - 0.25, about -0.09.
                    if (kind == PixelKind::F32C1 || kind == PixelKind::F32C4)
                        for (int32_t y = 0; y < g.src.height; ++y)
                            for (size_t i = 0; i < srcRow; i += 4) {
                                const float v = static_cast<float>((y * 131 + i * 7) % 1000) / 997.0f - 0.25f;
                                // Copied bytewise, since padding such as 3 or 9 leaves rows that
                                // are not aligned for float.
                                std::memcpy(src.Row(y) + i, &v, 4);
                            }
                    auto work = Work(kind, g.src.width, g.dst.width, interp);
                    const double fx = static_cast<double>(g.dst.width) / g.src.width;
                    const double fy = static_cast<double>(g.dst.height) / g.src.height;
                    EXPECT_EQ(Resize(kind, src.Row0(), g.src, src.Step(), Rect{0, 0, g.src.width, g.src.height},
                                     dst.Row0(), dst.Step(), g.dst, fx, fy, interp, work.data()),
                              kStatusOk);
                    return dst.Snapshot();
                };
                std::vector<uint8_t> expected;
                {
                    // The inner block ends the ReferenceScope as soon as expected is filled, so
                    // the vector paths below run outside it.
                    ReferenceScope reference;
                    expected = produce();
                }
                ForEachVectorPath([&](const std::string& path) {
                    // The match must be exact to the byte, floats included. Comparing inside
                    // EXPECT_TRUE makes a failure print the geometry and path instead of the
                    // contents of both vectors.
                    EXPECT_TRUE(produce() == expected)
                        << Name(interp) << " kind " << int(kind) << " " << g.src.width << "x" << g.src.height << " -> "
                        << g.dst.width << "x" << g.dst.height << " on " << path;
                });
            }
}

// Covers source and destination ROIs inside larger images with fractional shifts. By the mapping
// in ExactLinear, the first column, 4, falls at (4.5 + 2.3) / 1.37 - 0.5 = 4.46, left of the ROI's
// column 5, and the last, 33, at 25.63, right of its column 24, so both sides replicate the edge.
TEST(ResizeRect, VectorPathsMatchTheReferenceWithShifts)
{
    for (Interpolation interp : {Interpolation::Linear, Interpolation::CubicB05C03})
        for (PixelKind kind : {PixelKind::U8C4, PixelKind::F32C4}) {
            const int32_t pb = BytesPerPixel(kind);
            auto produce = [&]() {
                GuardedPlane src(static_cast<size_t>(30) * pb, 20, 30 * pb);
                GuardedPlane dst(static_cast<size_t>(40) * pb, 25, -40 * pb);
                src.FillRandom(3);
                if (kind == PixelKind::F32C4)
                    for (int32_t y = 0; y < 20; ++y)
                        for (int32_t i = 0; i < 30 * 4; ++i) {
                            // Float samples stay between 0 and 1, again replacing random bit
                            // patterns; here i counts floats, hence the byte offset 4 * i.
                            const float v = static_cast<float>((y * 17 + i * 29) % 256) / 255.0f;
                            std::memcpy(src.Row(y) + 4 * i, &v, 4);
                        }
                dst.FillRandom(4);
                // Sized by the widths of the two ROIs, 20 and 30, not by those of the images.
                auto work = Work(kind, 20, 30, interp);
                EXPECT_EQ(ResizeRect(kind, src.Row0(), Size{30, 20}, src.Step(), Rect{5, 3, 20, 12}, dst.Row0(),
                                     Size{40, 25}, dst.Step(), Rect{4, 2, 30, 21}, 1.37, 1.61, -2.3, 4.6, interp,
                                     work.data()),
                          kStatusOk);
                return dst.Snapshot();
            };
            std::vector<uint8_t> expected;
            {
                ReferenceScope reference;
                expected = produce();
            }
            ForEachVectorPath([&](const std::string& path) {
                EXPECT_TRUE(produce() == expected) << Name(interp) << " kind " << int(kind) << " on " << path;
            });
        }
}

// Exact halving and doubling take shortcuts in the vector code; these sizes
// make them clamp at the right and bottom edges.
TEST(Resize, HalvingAndDoublingShortcutsMatchTheReference)
{
    // The factor is stored because the sizes don't yield it: 17 / 33 is about 0.515, while the
    // shortcut needs exactly 0.5. With 33 columns halved, output 16 sits at 32.5, so its right tap
    // 33 is clamped to 32.
    struct Case {
        Size src, dst;
        double factor;
    };
    for (const Case c : {Case{{33, 9}, {17, 5}, 0.5}, Case{{7, 5}, {13, 9}, 2.0}, Case{{40, 6}, {80, 12}, 2.0},
                         Case{{129, 3}, {65, 2}, 0.5},
                         // 14 columns with both taps inside: one vector after
                         // the pairs of vectors on every target; one column.
                         Case{{29, 7}, {15, 4}, 0.5}, Case{{1, 4}, {1, 2}, 0.5}}) {
        auto produce = [&]() {
            // The odd extra bytes in both steps put successive rows at different alignments, and
            // the source runs bottom-up.
            GuardedPlane src(static_cast<size_t>(c.src.width) * 4, c.src.height, -(c.src.width * 4 + 3));
            GuardedPlane dst(static_cast<size_t>(c.dst.width) * 4, c.dst.height, c.dst.width * 4 + 1,
                             GuardedPlane::Guard::Before);
            src.FillRandom(static_cast<uint32_t>(c.src.width));
            dst.FillRandom(2);
            auto work = Work(PixelKind::U8C4, c.src.width, c.dst.width, Interpolation::Linear);
            EXPECT_EQ(Resize(PixelKind::U8C4, src.Row0(), c.src, src.Step(), Rect{0, 0, c.src.width, c.src.height},
                             dst.Row0(), dst.Step(), c.dst, c.factor, c.factor, Interpolation::Linear, work.data()),
                      kStatusOk);
            return dst.Snapshot();
        };
        std::vector<uint8_t> expected;
        {
            ReferenceScope reference;
            expected = produce();
        }
        ForEachVectorPath([&](const std::string& path) {
            EXPECT_TRUE(produce() == expected)
                << c.src.width << "x" << c.src.height << " factor " << c.factor << " on " << path;
        });
    }
}

namespace {

// The real-valued bilinear mapping at destination pixel (x, y) of the ROI,
// computed in double with the documented tap positions.
struct ExactLinear {
    // Held by reference, so the vector must outlive this object. The test fills the struct by
    // position, which makes the order of the fields matter.
    const std::vector<uint8_t>& src;
    int32_t srcWidth, channels;
    Rect roi;
    double fx, fy, shiftX, shiftY, originX, originY;
    int32_t x0, y0; // mapping positions of the destination ROI's first column and row

    // Finds the two neighbouring source pixels and the weight t of the second one. Pixel centres
    // lie at half positions: position 0 at factor 2 gives u = -0.25, so i = -1 and t = 0.75, and
    // both taps clamp to pixel 0. The weight comes from the unclamped position, which is harmless
    // because equal taps make it irrelevant. count must be at least 1, or std::clamp gets a
    // reversed range.
    static void Taps(double position, double factor, double shift, double origin, int32_t lo, int32_t count,
                     int32_t tap[2], double& t)
    {
        double u = (position + 0.5 - shift) / factor - 0.5 + origin;
        // Limits u to plus or minus 2^30, so the conversion to an integer stays defined for
        // extreme factors and shifts.
        u = std::clamp(u, -1073741824.0, 1073741824.0);
        const double i = std::floor(u);
        t = u - i;
        for (int k = 0; k < 2; ++k)
            tap[k] = static_cast<int32_t>(std::clamp(static_cast<int64_t>(i) + k, static_cast<int64_t>(lo),
                                                     static_cast<int64_t>(lo) + count - 1));
    }

    // Takes x and y relative to the destination ROI and returns the unrounded value, blending
    // along both rows first and then between them. The lookup assumes a packed source without
    // padding.
    double operator()(int32_t x, int32_t y, int32_t c) const
    {
        int32_t cols[2], rows[2];
        double tx, ty;
        Taps(x0 + x, fx, shiftX, originX, roi.x, roi.width, cols, tx);
        Taps(y0 + y, fy, shiftY, originY, roi.y, roi.height, rows, ty);
        auto p = [&](int32_t r, int32_t col) {
            return static_cast<double>(src[(static_cast<size_t>(r) * srcWidth + col) * channels + c]);
        };
        return (1 - ty) * ((1 - tx) * p(rows[0], cols[0]) + tx * p(rows[0], cols[1])) +
               ty * ((1 - tx) * p(rows[1], cols[0]) + tx * p(rows[1], cols[1]));
    }
};

} // namespace

// 8-bit linear resizing works in fixed point; every output must be the
// exact mapping rounded half up, or one off where that value lies within
// 0.03 of a half, on every path, for shrinking, enlarging,
// shifted rectangles, ROIs whose taps replicate the edge, and pixels that
// make the rounding of the weights count most (0 next to 255).
TEST(Resize, EightBitLinearStaysWithinOneUnitOfTheExactMapping)
{
    // One geometry, run through ResizeRect if rect is set and through Resize otherwise; dstRoi and
    // the shifts matter only in the first case.
    struct Case {
        const char* what;
        PixelKind kind;
        Size src;
        Rect srcRoi;
        Size dst;    // destination image
        Rect dstRoi; // for ResizeRect; Resize fills the whole destination
        double fx, fy, shiftX, shiftY;
        bool rect;
    };
    // In "weights near 1", factor 1.0000001 puts column 1 just below 1, so the tap is 0 with a
    // weight just under one, where rounding to fixed point could reach a full one. In the rect
    // cases dstRoi must lie inside dst, because the check below indexes by the unclipped ROI.
    const Case cases[] = {
        {"2/3", PixelKind::U8C4, {48, 30}, {0, 0, 48, 30}, {32, 20}, {}, 2.0 / 3, 2.0 / 3, 0, 0, false},
        {"3/2", PixelKind::U8C4, {32, 20}, {0, 0, 32, 20}, {48, 30}, {}, 1.5, 1.5, 0, 0, false},
        {"4/3", PixelKind::U8C4, {27, 18}, {0, 0, 27, 18}, {36, 24}, {}, 4.0 / 3, 4.0 / 3, 0, 0, false},
        {"3/4 odd", PixelKind::U8C4, {37, 21}, {0, 0, 37, 21}, {28, 16}, {}, 28.0 / 37, 16.0 / 21, 0, 0, false},
        {"half", PixelKind::U8C4, {34, 10}, {0, 0, 34, 10}, {17, 5}, {}, 0.5, 0.5, 0, 0, false},
        {"double", PixelKind::U8C4, {9, 7}, {0, 0, 9, 7}, {18, 14}, {}, 2.0, 2.0, 0, 0, false},
        {"down x, up y", PixelKind::U8C4, {41, 9}, {0, 0, 41, 9}, {13, 31}, {}, 13.0 / 41, 31.0 / 9, 0, 0, false},
        {"up x, down y", PixelKind::U8C4, {7, 40}, {0, 0, 7, 40}, {29, 11}, {}, 29.0 / 7, 11.0 / 40, 0, 0, false},
        {"roi inside", PixelKind::U8C4, {40, 30}, {5, 4, 23, 17}, {31, 9}, {}, 31.0 / 23, 9.0 / 17, 0, 0, false},
        {"one column", PixelKind::U8C4, {1, 6}, {0, 0, 1, 6}, {5, 9}, {}, 5.0, 1.5, 0, 0, false},
        {"weights near 1", PixelKind::U8C4, {40, 12}, {0, 0, 40, 12}, {41, 13}, {}, 1.0000001, 0.9999999, 0, 0, false},
        {"wide rows", PixelKind::U8C4, {300, 4}, {0, 0, 300, 4}, {601, 7}, {}, 601.0 / 300, 1.75, 0, 0, false},
        {"grey wide rows", PixelKind::U8C1, {1500, 3}, {0, 0, 1500, 3}, {2100, 5}, {}, 1.4, 5.0 / 3, 0, 0, false},
        {"grey 2/3", PixelKind::U8C1, {45, 33}, {0, 0, 45, 33}, {30, 22}, {}, 2.0 / 3, 2.0 / 3, 0, 0, false},
        {"grey 3/2", PixelKind::U8C1, {30, 22}, {0, 0, 30, 22}, {45, 33}, {}, 1.5, 1.5, 0, 0, false},
        {"rect shifted",
         PixelKind::U8C4,
         {30, 20},
         {5, 3, 20, 12},
         {40, 25},
         {4, 2, 30, 21},
         1.37,
         1.61,
         -2.3,
         4.6,
         true},
        {"rect shifted down",
         PixelKind::U8C4,
         {50, 40},
         {2, 1, 45, 37},
         {30, 30},
         {1, 0, 28, 29},
         0.61,
         0.73,
         3.7,
         -1.2,
         true},
        {"rect past the edges",
         PixelKind::U8C4,
         {12, 10},
         {0, 0, 12, 10},
         {40, 30},
         {0, 0, 40, 30},
         1.9,
         2.2,
         9.5,
         -6.25,
         true},
        {"grey rect", PixelKind::U8C1, {25, 20}, {3, 2, 19, 15}, {33, 27}, {2, 1, 30, 24}, 1.43, 0.87, 1.1, -0.4, true},
    };
    enum class Fill { Random, Extremes, Checker };
    for (const Case& c : cases)
        for (Fill fill : {Fill::Random, Fill::Extremes, Fill::Checker}) {
            const int32_t channels = c.kind == PixelKind::U8C4 ? 4 : 1;
            std::vector<uint8_t> src(static_cast<size_t>(c.src.width) * c.src.height * channels);
            // A linear congruential generator in wrapping unsigned arithmetic, so the data is the
            // same on each run. Only high bits are used, as the low bits of such a generator
            // repeat after short periods.
            uint32_t state = 12345u + static_cast<uint32_t>(src.size());
            for (size_t i = 0; i < src.size(); ++i) {
                state = state * 1664525u + 1013904223u;
                const size_t pixel = i / channels;
                const size_t x = pixel % c.src.width, y = pixel / c.src.width;
                // Extremes picks 0 or 255 for each channel on its own; Checker alternates whole
                // pixels, so horizontal and vertical neighbours always differ by 255.
                src[i] = static_cast<uint8_t>(fill == Fill::Random     ? state >> 24
                                              : fill == Fill::Extremes ? ((state >> 31) != 0 ? 255 : 0)
                                                                       : ((x + y) % 2 != 0 ? 255 : 0));
            }
            const Rect dstRoi = c.rect ? c.dstRoi : Rect{0, 0, c.dst.width, c.dst.height};
            // Resize maps the ROI's corner to the destination's origin, so the origin is the
            // source ROI's corner and counting starts at 0. ResizeRect maps in whole-image
            // coordinates: the origin is 0 and counting starts at the destination ROI's corner.
            const ExactLinear exact{src,
                                    c.src.width,
                                    channels,
                                    c.srcRoi,
                                    c.fx,
                                    c.fy,
                                    c.shiftX,
                                    c.shiftY,
                                    c.rect ? 0.0 : c.srcRoi.x,
                                    c.rect ? 0.0 : c.srcRoi.y,
                                    c.rect ? dstRoi.x : 0,
                                    c.rect ? dstRoi.y : 0};
            ForEachKernelPath([&](const std::string& path) {
                const ptrdiff_t dstStep = static_cast<ptrdiff_t>(c.dst.width) * channels;
                std::vector<uint8_t> dst(static_cast<size_t>(dstStep) * c.dst.height, 0);
                auto work = Work(c.kind, c.srcRoi.width, dstRoi.width, Interpolation::Linear);
                const ptrdiff_t srcStep = static_cast<ptrdiff_t>(c.src.width) * channels;
                const Status status =
                    c.rect ? ResizeRect(c.kind, src.data(), c.src, srcStep, c.srcRoi, dst.data(), c.dst, dstStep,
                                        c.dstRoi, c.fx, c.fy, c.shiftX, c.shiftY, Interpolation::Linear, work.data())
                           : Resize(c.kind, src.data(), c.src, srcStep, c.srcRoi, dst.data(), dstStep, c.dst, c.fx,
                                    c.fy, Interpolation::Linear, work.data());
                ASSERT_EQ(status, kStatusOk) << c.what << " on " << path;
                for (int32_t y = 0; y < dstRoi.height; ++y)
                    for (int32_t x = 0; x < dstRoi.width; ++x)
                        for (int32_t ch = 0; ch < channels; ++ch) {
                            const size_t at = static_cast<size_t>(dstRoi.y + y) * dstStep +
                                              static_cast<size_t>(dstRoi.x + x) * channels + ch;
                            const double v = exact(x, y, ch);
                            // For v = 128.49 the expected value is 128; an output of 129 passes
                            // because v is 0.01 from the half, whereas for v = 128.4 it would
                            // fail.
                            const int diff = std::abs(dst[at] - static_cast<int>(std::floor(v + 0.5)));
                            // Off by one only next to a half, where the
                            // integer rounding may fall either way.
                            const double nearHalf = std::fabs(v - std::floor(v) - 0.5);
                            ASSERT_TRUE(diff == 0 || (diff == 1 && nearHalf < 0.03))
                                << c.what << " fill " << int(fill) << " at " << x << "," << y << " channel " << ch
                                << " on " << path << ": " << int(dst[at]) << " for " << v;
                        }
            });
        }
}
