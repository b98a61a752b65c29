/*
 * Checks the imaging layer from plane allocation and argument handling through pixel operations to
 * the choice of code path. Small images with worked-out results pin down what an operation must
 * give, while random images demand that the vector code gives the same bytes as the reference. The
 * random runs go from Shapes through MakePlane into a callback that returns snapshots, which
 * ExpectSameOnAllPaths runs under ReferenceScope and then per vector path. That callback builds
 * its planes itself from fixed seeds, because in-place operations change them. The chosen path and
 * target persist between calls, so the test that switches them by hand ends by selecting the
 * defaults again.
 */
#include "platform/imaging/Imaging.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "hwy/highway.h"
#include "platform/imaging/KernelPath.h"
#include "platform/imaging/detail/Dispatch.h"
#include "platform/imaging/testing/GuardedPlane.h"
#include "platform/imaging/testing/KernelPaths.h"

using namespace corvane::imaging;
using corvane::imaging::testing::ForEachKernelPath;
using corvane::imaging::testing::ForEachVectorPath;
using corvane::imaging::testing::GuardedPlane;
using corvane::imaging::testing::ReferenceScope;

namespace {

float FloatFromBits(uint32_t bits) { return std::bit_cast<float>(bits); }
// Comparing bits is stricter than comparing floats: 0.0f == -0.0f holds although the bits differ,
// and a NaN never equals itself even when the bits do.
uint32_t BitsOf(float f) { return std::bit_cast<uint32_t>(f); }

// Index of the first differing byte, or -1.
ptrdiff_t FirstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    // A length mismatch counts as a difference at byte 0, which also keeps the loop from reading
    // past the shorter vector. Two empty vectors give -1.
    if (a.size() != b.size())
        return 0;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i])
            return static_cast<ptrdiff_t>(i);
    return -1;
}

// Runs `produce` on the reference code and on every vector path; every run
// must give the same bytes.
void ExpectSameOnAllPaths(const std::function<std::vector<uint8_t>()>& produce, const std::string& what)
{
    // Filled once and compared with every later run, so `produce` may depend on nothing but fixed
    // seeds. An input that varied between calls would look like a path difference.
    std::vector<uint8_t> expected;
    {
        // The braces end this object before the vector paths run, so the reference choice covers
        // the first call of `produce` and no other.
        ReferenceScope reference;
        expected = produce();
    }
    ForEachVectorPath([&](const std::string& path) {
        const std::vector<uint8_t> got = produce();
        const ptrdiff_t at = FirstDifference(got, expected);
        // The index counts within the vector `produce` returned. Where that joins a destination
        // and a source snapshot, in that order, an index at or beyond the destination's length
        // lies in the source.
        EXPECT_EQ(at, -1) << what << " differs from the reference on " << path << " at byte " << at;
    });
}

// Shapes that exercise vector bodies, row ends and the guard pages.
struct Shape {
    // In pixels, not bytes. MakePlane multiplies by the pixel size, so one shape serves planes of
    // different pixel sizes.
    int32_t width;
    int32_t height;
    int32_t padding; // extra bytes per row (odd values misalign float rows)
    bool negative;   // rows run downward in memory
    GuardedPlane::Guard guard;
};

std::vector<Shape> Shapes()
{
    std::vector<Shape> shapes;
    // The sizes sit on and around powers of two. With 16 lanes, for example, 15 never fills a
    // vector, 16 fills it exactly and 17 leaves one element over for the row-end code.
    const int32_t widths[] = {1, 2, 3, 5, 8, 15, 16, 17, 31, 33, 64, 67, 130};
    int32_t i = 0;
    for (int32_t w : widths) {
        // No padding, so a write past the end of a row lands in the next row, and past the last
        // row it leaves the plane.
        shapes.push_back({w, 3, 0, false, GuardedPlane::Guard::After});
        // The padding cycles through 1, 8 and 15 bytes as i grows: widths 1, 2 and 3 get them in
        // that order, and width 5 starts again at 1.
        shapes.push_back({w, 2, (i % 3) * 7 + 1, true, GuardedPlane::Guard::After});
        // The direction alternates with i, so the guard in front of the plane is met by both
        // bottom-up rows (even i) and top-down rows (odd i).
        shapes.push_back({w, 2, 5, i % 2 == 0, GuardedPlane::Guard::Before});
        ++i;
    }
    return shapes;
}

// Returns a plane of random bytes owned by the caller. The same shape, pixel size and seed give
// the same contents, which is what makes separate runs comparable.
std::unique_ptr<GuardedPlane> MakePlane(const Shape& s, int32_t pixelBytes, uint32_t seed)
{
    const size_t rowBytes = static_cast<size_t>(s.width) * pixelBytes;
    // Padding is added to the positive row size and the sign is applied afterwards. Three 4-byte
    // pixels with 5 bytes of padding give rows of 12 bytes and a step of 17 or -17; adding the
    // padding to -12 would give -7, less than a row.
    const ptrdiff_t step = static_cast<ptrdiff_t>(rowBytes) + s.padding;
    auto plane = std::make_unique<GuardedPlane>(rowBytes, s.height, s.negative ? -step : step, s.guard);
    plane->FillRandom(seed);
    return plane;
}

std::string Describe(const Shape& s)
{
    // Only the departures from the default are spelled out: a top-down shape with the guard behind
    // it gets no suffix.
    return "width " + std::to_string(s.width) + " height " + std::to_string(s.height) + " padding " +
           std::to_string(s.padding) + (s.negative ? " negative" : "") +
           (s.guard == GuardedPlane::Guard::Before ? " guard-before" : "");
}

// Fills a float plane with values spread over -0.5..1.5 plus a few specials.
void FillFloats(GuardedPlane& p, uint32_t seed)
{
    // Seeding inside the call makes every path see the same samples for a given seed and plane
    // size.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-0.5f, 1.5f);
    for (int32_t y = 0; y < p.Height(); ++y)
        for (size_t i = 0; i + 4 <= p.RowBytes(); i += 4) {
            // The range reaches half a unit beyond 0..1 on both sides, so conversions to 8 bits
            // have to clamp low and high, and square roots meet negative input.
            float v = dist(rng);
            // Each special value turns up about once in 64 samples. NaN and -0.0 matter most:
            // minimum, maximum and comparison instructions can treat them differently from plain
            // scalar code.
            const uint32_t pick = rng() % 64;
            if (pick == 0)
                v = std::numeric_limits<float>::quiet_NaN();
            else if (pick == 1)
                v = 0.0f;
            else if (pick == 2)
                v = 1.0f;
            else if (pick == 3)
                v = -0.0f;
            // Copied as bytes because odd padding puts rows at addresses that are not multiples of
            // 4, where storing through a float pointer would be undefined.
            std::memcpy(p.Row(y) + i, &v, 4);
        }
}

} // namespace

// The step is the row size rounded up to a multiple of 32: 400 becomes 416 (13 * 32), 1600 is
// already 50 * 32, and 1 becomes 32.
TEST(Allocation, RowsAreRoundedToThirtyTwoBytesAndAligned)
{
    struct Case {
        int32_t rowBytes;
        int32_t step;
    };
    for (const Case c : {Case{400, 416}, Case{1600, 1600}, Case{300, 320}, Case{1, 32}, Case{33, 64}}) {
        int32_t step = 0;
        uint8_t* plane = AllocatePlane(c.rowBytes, 10, &step);
        ASSERT_NE(plane, nullptr);
        EXPECT_EQ(step, c.step);
        // The 64-byte alignment is asked of the plane's start only. With a step of 416 the second
        // row begins 32 bytes off a 64-byte boundary.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(plane) % 64, 0u);
        std::memset(plane, 0xA5, static_cast<size_t>(step) * 10); // the whole plane is usable
        FreePlane(plane);
    }
}

TEST(Allocation, RefusesEmptyAndOversizedPlanes)
{
    // A sentinel: the refused calls must leave it alone, which the check for -1 after them proves.
    int32_t step = -1;
    EXPECT_EQ(AllocatePlane(0, 10, &step), nullptr);
    EXPECT_EQ(AllocatePlane(10, 0, &step), nullptr);
    EXPECT_EQ(AllocatePlane(-4, 10, &step), nullptr);
    EXPECT_EQ(AllocatePlane(10, 10, nullptr), nullptr);
    // The rounded step no longer fits 32 bits.
    EXPECT_EQ(AllocatePlane(std::numeric_limits<int32_t>::max(), 1, &step), nullptr);
    EXPECT_EQ(step, -1);
    // Releasing null must be harmless, so callers can free a plane whose allocation was refused.
    FreePlane(nullptr);
}

TEST(Arguments, AreCheckedBeforeAnyPixelIsTouched)
{
    uint8_t pixels[64] = {};
    const int32_t order[4] = {0, 1, 2, 3};
    // Entry 4 is the first value past the valid channel indices 0 to 3.
    const int32_t badOrder[4] = {0, 1, 4, 3};
    const float k[3] = {0, 0, 0};
    struct Case {
        const char* what;
        // Each call is wrapped so that it runs inside the loop below, between the snapshot of the
        // pixels and the comparison, and not while the table is being built.
        std::function<Status()> call;
        Status expected;
    };
    // One pixel is the smallest valid size, so the cases that use it are refused for some other
    // argument.
    const Size one{1, 1};
    const Case cases[] = {
        {"null source", [&] { return CopyPixels(nullptr, 4, pixels, 4, one, 4); }, kStatusNullPointer},
        {"null destination", [&] { return Scale8uTo32f(pixels, 4, nullptr, 16, one, 4, 0, 1); }, kStatusNullPointer},
        {"zero width",
         [&] {
             // Every other argument is valid here, so the zero width alone has to cause the
             // refusal. An empty image is an error, not a copy of nothing.
             return CopyPixels(pixels, 4, pixels + 32, 4, Size{0, 1}, 4);
         },
         kStatusBadSize},
        {"negative height",
         [&] {
             return Set8uC1(1, pixels, 4, Size{1, -1});
         },
         kStatusBadSize},
        {"step shorter than a row",
         [&] {
             // A row takes 4 bytes but the destination step is 2, so the second row would start
             // inside the first.
             return CopyPixels(pixels, 4, pixels + 32, 2, Size{1, 2}, 4);
         },
         kStatusBadStep},
        {"pixel size 0", [&] { return CopyPixels(pixels, 4, pixels + 32, 4, one, 0); }, kStatusBadPixelSize},
        {"pixel size 17", [&] { return Mirror(pixels, 32, pixels + 32, 32, one, 17, MirrorAxis::Both); },
         kStatusBadPixelSize},
        {"channel 4", [&] { return ExtractChannel8uC4(pixels, 4, 4, pixels + 32, 1, one); }, kStatusBadChannel},
        {"channel -1", [&] { return SetChannel32fC4(0, pixels, 16, -1, one); }, kStatusBadChannel},
        {"order entry 4", [&] { return SwapChannels8uC4InPlace(pixels, 4, one, badOrder); }, kStatusBadChannel},
        {"null order", [&] { return SwapChannels32fC4InPlace(pixels, 16, one, nullptr); }, kStatusNullPointer},
        {"alpha channel 1", [&] { return AddConstants32fAC4(pixels, 16, pixels, 16, one, k, 1); }, kStatusBadChannel},
        {"empty range", [&] { return Scale32fTo8u(pixels, 16, pixels + 32, 4, one, 4, 1, 1); }, kStatusBadRange},
        {"three channels", [&] { return Scale8uTo32f(pixels, 3, pixels + 16, 12, one, 3, 0, 1); }, kStatusBadChannel},
        {"border does not fit",
         [&] {
             // The source is 2 rows high and starts 1 row down, so it needs 3 rows while the
             // destination has only 2.
             return CopyReplicateBorder(pixels, 4, Size{2, 2}, pixels + 16, 4, Size{2, 2}, 1, 0, 1);
         },
         kStatusBadSize},
        {"valid swap", [&] { return SwapChannels8uC4InPlace(pixels, 4, one, order); }, kStatusOk},
    };
    for (const Case& c : cases) {
        uint8_t before[64];
        std::memcpy(before, pixels, sizeof before);
        EXPECT_EQ(c.call(), c.expected) << c.what;
        // The valid swap at the end of the table is left out, since a successful call may write.
        // It shows that the same buffer is accepted once the arguments are right.
        if (c.expected != kStatusOk) {
            EXPECT_EQ(std::memcmp(before, pixels, sizeof before), 0) << c.what << " wrote pixels";
        }
    }
}

// Two layouts overlap only if some row of one shares a byte with some row of the other. Comparing
// the outer address ranges is not enough, because rows of one layout may lie wholly in the padding
// of the other.
TEST(Overlap, OnlyRowsThatShareABytesOverlap)
{
    alignas(64) static uint8_t block[4096];
    // Starting inside the block leaves room for the negative offsets and for bottom-up layouts.
    uint8_t* base = block + 1024;
    struct Case {
        const char* name;
        ptrdiff_t aOffset, aStep;
        size_t aBytes;
        int32_t aRows;
        ptrdiff_t bOffset, bStep;
        size_t bBytes;
        int32_t bRows;
        bool overlap;
    };
    // With a step of 32, rows of 16 bytes at offsets 0 and 16 take bytes 0-15 and 16-31 and stay
    // apart. Making the first layout's rows 17 bytes long adds byte 16 and turns the answer to
    // true. A bottom-up layout at 48 with step -16 covers bytes 0-63 in four rows, so a row from
    // -32 to -1 misses it while one from -2 to 0 hits it.
    const Case cases[] = {
        {"apart", 0, 16, 16, 4, 64, 16, 16, 4, false},
        {"the second starts where the first ends", 0, 16, 16, 4, 64, 16, 16, 1, false},
        {"one byte shared", 0, 16, 16, 4, 63, 16, 16, 1, true},
        {"one byte on", 0, 16, 16, 4, 1, 16, 16, 4, true},
        {"the same rows", 0, 16, 16, 4, 0, 16, 16, 4, true},
        {"two fields of a frame", 0, 32, 16, 4, 16, 32, 16, 4, false},
        {"fields whose rows are too long", 0, 32, 17, 4, 16, 32, 16, 4, true},
        {"the padding of the other's rows", 0, 40, 16, 4, 20, 40, 16, 4, false},
        {"the last row reaches the other's padding only", 0, 40, 16, 4, 116, 40, 4, 3, false},
        {"rows of different steps cross", 0, 48, 16, 4, 100, 20, 4, 3, true},
        {"rows of different steps interleave", 0, 48, 16, 4, 16, 48, 32, 3, false},
        {"a bottom-up frame over the last row", 48, -16, 16, 4, 50, 100, 2, 1, true},
        {"a bottom-up frame ends below", 48, -16, 16, 4, -32, 16, 32, 1, false},
        {"a bottom-up frame over the first row", 48, -16, 16, 4, -2, 16, 3, 1, true},
        {"no rows", 0, 16, 16, 0, 0, 16, 16, 4, false},
        {"empty rows", 0, 16, 0, 4, 0, 16, 16, 4, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ByteRows a{base + c.aOffset, c.aStep, c.aBytes, c.aRows};
        const ByteRows b{base + c.bOffset, c.bStep, c.bBytes, c.bRows};
        EXPECT_EQ(RowsOverlap(a, b), c.overlap);
        // The answer must not depend on the order of the arguments, so an implementation that
        // treats its two sides differently is checked both ways.
        EXPECT_EQ(RowsOverlap(b, a), c.overlap);
    }
}

// Marks each layout's bytes in a map, one by one, and expects RowsOverlap to agree with what the
// map shows. This reaches combinations of steps and offsets that the fixed table leaves out.
TEST(Overlap, AgreesWithAByteMapOnRandomLayouts)
{
    alignas(64) static uint8_t block[4096];
    // A fixed start value makes the sequence repeatable, so a failing round number can be
    // reproduced.
    uint32_t state = 12345;
    auto next = [&](uint32_t n) {
        // The low bits of such a generator have short periods, so the lowest eight are dropped
        // before the remainder is taken.
        state = state * 1664525u + 1013904223u;
        return static_cast<int32_t>((state >> 8) % n);
    };
    for (int round = 0; round < 2000; ++round) {
        ByteRows r[2];
        std::vector<uint8_t> map(sizeof block, 0);
        bool shared = false;
        for (int k = 0; k < 2; ++k) {
            const size_t bytes = static_cast<size_t>(1 + next(24));
            // The step's size is at least the row's length, so rows of one layout never overlap
            // each other, whichever way they run.
            const ptrdiff_t step = (next(2) == 0 ? 1 : -1) * static_cast<ptrdiff_t>(bytes + next(40));
            const int32_t rows = 1 + next(8);
            // The largest step is 63 and there are at most 8 rows, so the marked bytes stay
            // between 1024 - 441 = 583 and 1535 + 441 + 24 = 2000, well inside the 4096-byte
            // block.
            const ptrdiff_t offset = 1024 + next(512);
            r[k] = ByteRows{block + offset, step, bytes, rows};
            for (int32_t y = 0; y < rows; ++y)
                for (size_t i = 0; i < bytes; ++i) {
                    uint8_t& m = map[static_cast<size_t>(offset + step * y) + i];
                    // Only a byte marked by the other layout counts. Layouts carry the marks 1 and
                    // 2, so 0 means untouched.
                    shared = shared || (m != 0 && m != k + 1);
                    m = static_cast<uint8_t>(k + 1);
                }
        }
        ASSERT_EQ(RowsOverlap(r[0], r[1]), shared) << "round " << round;
    }
}

TEST(CopyAndSet, CopyTheRoiOnly)
{
    // The source runs downward from a step of 20 and the destination upward from -16, both with
    // rows of 12 bytes, so a copy must follow each plane's own step and leave 8 and 4 bytes of
    // padding per row.
    GuardedPlane src(12, 2, 20), dst(12, 2, -16);
    src.FillRandom(1);
    dst.Fill(0xEE);
    ASSERT_EQ(CopyPixels(src.Row0(), src.Step(), dst.Row0(), dst.Step(), Size{3, 2}, 4), kStatusOk);
    for (int32_t y = 0; y < 2; ++y)
        EXPECT_EQ(std::memcmp(src.Row(y), dst.Row(y), 12), 0);
    // The row comparison cannot see a write beyond the 12 row bytes. This check does.
    EXPECT_TRUE(dst.PaddingHolds(0xEE));

    const float pixel[4] = {0.25f, -1.0f, 2.0f, 8.0f};
    GuardedPlane f(32, 3, 40);
    f.Fill(0x11);
    ASSERT_EQ(Set32fC4(pixel, f.Row0(), f.Step(), Size{2, 3}), kStatusOk);
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 2; ++x)
            EXPECT_EQ(std::memcmp(f.Row(y) + 16 * x, pixel, 16), 0);
    EXPECT_TRUE(f.PaddingHolds(0x11));
}

TEST(Channels, ExtractInsertCopyAndSet)
{
    const uint8_t src[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    uint8_t mono[2] = {};
    // Channel 2 of the pixels {1, 2, 3, 4} and {5, 6, 7, 8} gives 3 and 7. The following calls
    // build on one another's results, so a failure here also spoils the later expectations.
    ASSERT_EQ(ExtractChannel8uC4(src, 8, 2, mono, 2, Size{2, 1}), kStatusOk);
    EXPECT_EQ(mono[0], 3);
    EXPECT_EQ(mono[1], 7);

    uint8_t dst[8] = {10, 20, 30, 40, 50, 60, 70, 80};
    ASSERT_EQ(InsertChannel8uC4(mono, 2, dst, 8, 0, Size{2, 1}), kStatusOk);
    EXPECT_EQ((std::vector<uint8_t>(dst, dst + 8)), (std::vector<uint8_t>{3, 20, 30, 40, 7, 60, 70, 80}));
    // Source channel 3 holds 4 and 8. They go to destination channel 1 and replace 20 and 60,
    // while the other three channels stay.
    ASSERT_EQ(CopyChannel8uC4(src, 8, 3, dst, 8, 1, Size{2, 1}), kStatusOk);
    EXPECT_EQ((std::vector<uint8_t>(dst, dst + 8)), (std::vector<uint8_t>{3, 4, 30, 40, 7, 8, 70, 80}));
    ASSERT_EQ(SetChannel8uC4(99, dst, 8, 2, Size{2, 1}), kStatusOk);
    EXPECT_EQ((std::vector<uint8_t>(dst, dst + 8)), (std::vector<uint8_t>{3, 4, 99, 40, 7, 8, 99, 80}));

    float fsrc[8] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f};
    float fmono[2] = {};
    ASSERT_EQ(ExtractChannel32fC4(fsrc, 32, 1, fmono, 8, Size{2, 1}), kStatusOk);
    EXPECT_EQ(fmono[0], 0.2f);
    EXPECT_EQ(fmono[1], 0.6f);
    ASSERT_EQ(InsertChannel32fC4(fmono, 8, fsrc, 32, 3, Size{2, 1}), kStatusOk);
    EXPECT_EQ(fsrc[3], 0.2f);
    EXPECT_EQ(fsrc[7], 0.6f);
    // Source and destination are the same buffer here: channel 0 is copied over channel 2 of the
    // same pixels.
    ASSERT_EQ(CopyChannel32fC4(fsrc, 32, 0, fsrc, 32, 2, Size{2, 1}), kStatusOk);
    EXPECT_EQ(fsrc[2], 0.1f);
    EXPECT_EQ(fsrc[6], 0.5f);
    ASSERT_EQ(SetChannel32fC4(FloatFromBits(0x3B808081), fsrc, 32, 0, Size{2, 1}), kStatusOk);
    // Compared as bits, since the constant has to arrive unchanged and not merely close.
    EXPECT_EQ(BitsOf(fsrc[4]), 0x3B808081u);
}

// Entry n of the order names the source channel for output channel n: {3, 0, 1, 2} turns {10, 20,
// 30, 40} into {40, 10, 20, 30}. An entry may repeat, as in {0, 0, 3, 3}, so the order need not be
// a permutation.
TEST(SwapChannels, ReordersEveryPixel)
{
    struct Case {
        int32_t order[4];
        uint8_t expected[4];
    };
    const Case cases[] = {
        {{2, 1, 0, 3}, {30, 20, 10, 40}},
        {{3, 0, 1, 2}, {40, 10, 20, 30}},
        {{3, 2, 1, 0}, {40, 30, 20, 10}},
        {{0, 0, 3, 3}, {10, 10, 40, 40}},
    };
    for (const Case& c : cases)
        ForEachKernelPath([&](const std::string& path) {
            std::vector<uint8_t> px;
            std::vector<float> fx;
            // 37 pixels is an odd count, so any vector holding two or more pixels leaves a rest
            // that the row-end code must reorder the same way.
            for (int i = 0; i < 37; ++i) {
                px.insert(px.end(), {10, 20, 30, 40});
                fx.insert(fx.end(), {10, 20, 30, 40});
            }
            ASSERT_EQ(SwapChannels8uC4InPlace(px.data(), 37 * 4, Size{37, 1}, c.order), kStatusOk);
            ASSERT_EQ(SwapChannels32fC4InPlace(fx.data(), 37 * 16, Size{37, 1}, c.order), kStatusOk);
            for (int i = 0; i < 37; ++i)
                for (int ch = 0; ch < 4; ++ch) {
                    EXPECT_EQ(px[4 * i + ch], c.expected[ch]) << path;
                    EXPECT_EQ(fx[4 * i + ch], c.expected[ch]) << path;
                }
        });
}

TEST(Scale, EightBitToFloatAndBackExactValues)
{
    ForEachKernelPath([](const std::string& path) {
        std::vector<uint8_t> bytes(48);
        // Gives 15 to 250 in steps of 5. The first three are then replaced by both ends of the
        // range and a middle value.
        for (int i = 0; i < 48; ++i)
            bytes[i] = static_cast<uint8_t>(i * 5 + 15);
        bytes[0] = 0;
        bytes[1] = 128;
        bytes[2] = 255;
        std::vector<float> floats(48);
        ASSERT_EQ(Scale8uTo32f(bytes.data(), 48, floats.data(), 192, Size{12, 1}, 4, 0.0f, 1.0f), kStatusOk);
        // The factor for mapping 0..255 onto 0..1. The results must equal the single product byte
        // * k bit for bit, so dividing by 255 instead could round differently and fail.
        const float k = FloatFromBits(0x3B808081);
        for (int i = 0; i < 48; ++i)
            EXPECT_EQ(BitsOf(floats[i]), BitsOf(bytes[i] * k)) << path << " sample " << i;
        EXPECT_EQ(floats[2], 1.0f);
        EXPECT_EQ(floats[1], 0.50196081f);
        std::vector<uint8_t> back(48);
        // Converting back must restore all 48 bytes: the float error is far below the half step
        // that would change the rounding.
        ASSERT_EQ(Scale32fTo8u(floats.data(), 192, back.data(), 48, Size{12, 1}, 4, 0.0f, 1.0f), kStatusOk);
        EXPECT_EQ(back, bytes) << path;
    });
}

TEST(Scale, FloatToEightBitRoundsHalfUpAndSaturates)
{
    struct Case {
        float in;
        uint8_t out;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Scaled by 255, 0.5 gives 127.5 and rounds up to 128; 0.00196 gives 0.4998 and becomes 0,
    // while 0.00197 gives 0.5024 and becomes 1. Infinities saturate by sign and NaN becomes 0.
    const Case cases[] = {{1.5f, 255}, {-0.2f, 0}, {0.5f, 128}, {1.0f, 255},   {0.0f, 0},     {-0.0f, 0},
                          {nan, 0},    {inf, 255}, {-inf, 0},   {0.00196f, 0}, {0.00197f, 1}, {127.0f / 255.0f, 127},
                          {0.99f, 252}};
    ForEachKernelPath([&](const std::string& path) {
        std::vector<float> in;
        std::vector<uint8_t> expected;
        // There are 13 cases, an odd number, so each repetition puts a given case in a different
        // vector lane. The total of 65 samples also leaves a remainder at the end.
        for (int rep = 0; rep < 5; ++rep)
            for (const Case& c : cases) {
                in.push_back(c.in);
                expected.push_back(c.out);
            }
        std::vector<uint8_t> out(in.size());
        const Size roi{static_cast<int32_t>(in.size()), 1};
        ASSERT_EQ(Scale32fTo8u(in.data(), 4 * roi.width, out.data(), roi.width, roi, 1, 0.0f, 1.0f), kStatusOk);
        EXPECT_EQ(out, expected) << path;
    });
    // Another range: -1..1 maps -1 to 0, 0 to 128 (127.5 rounded up), 1 to 255.
    const float wide[3] = {-1.0f, 0.0f, 1.0f};
    uint8_t out[3];
    ASSERT_EQ(Scale32fTo8u(wide, 12, out, 3, Size{3, 1}, 1, -1.0f, 1.0f), kStatusOk);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 128);
    EXPECT_EQ(out[2], 255);
}

TEST(Premultiply, RoundsToNearestForEveryColourAndAlpha)
{
    ForEachKernelPath([](const std::string& path) {
        // 256 x 256 pixels: colour x, alpha y, every combination once, with
        // alpha last and first; the alpha channel must come out as it was.
        for (const int alphaChannel : {3, 0}) {
            std::vector<uint8_t> px(256 * 256 * 4);
            for (int a = 0; a < 256; ++a)
                for (int c = 0; c < 256; ++c) {
                    uint8_t* p = &px[(a * 256 + c) * 4];
                    // For a fixed alpha, each of the three formulas runs through all 256 values
                    // once as c does. They differ from one another, so channels mixed up by a
                    // shuffle would show.
                    const uint8_t colours[3] = {static_cast<uint8_t>(c), static_cast<uint8_t>(255 - c),
                                                static_cast<uint8_t>(c ^ 0x5A)};
                    // k advances only on colour channels, so the three colours fill whichever
                    // places alpha leaves free.
                    for (int ch = 0, k = 0; ch < 4; ++ch)
                        p[ch] = ch == alphaChannel ? static_cast<uint8_t>(a) : colours[k++];
                }
            std::vector<uint8_t> out(px.size());
            ASSERT_EQ(AlphaPremultiply8uC4(px.data(), 1024, out.data(), 1024, Size{256, 256}, alphaChannel), kStatusOk);
            // Counting the mismatches and checking once keeps a broken path from printing a
            // failure for each of the 262144 samples.
            int wrong = 0;
            for (size_t i = 0; i < px.size(); i += 4)
                for (int ch = 0; ch < 4; ++ch) {
                    const int alpha = px[i + alphaChannel];
                    // The product over 255 can never end in exactly one half, because 255 is odd,
                    // so how lround treats ties does not matter.
                    const int expected =
                        ch == alphaChannel ? alpha : static_cast<int>(std::lround(px[i + ch] * alpha / 255.0));
                    wrong += out[i + ch] != expected;
                }
            EXPECT_EQ(wrong, 0) << path << ", alpha channel " << alphaChannel;
        }
        // Alpha first, in place.
        std::vector<uint8_t> argb = {200, 100, 50, 255, 128, 255, 100, 1};
        ASSERT_EQ(AlphaPremultiply8uC4(argb.data(), 8, argb.data(), 8, Size{2, 1}, 0), kStatusOk);
        // With alpha 200 the first pixel gives 100 * 200 / 255 = 78.4, so 78, and 39.2, so 39. In
        // the second, 1 * 128 / 255 = 0.502 rounds up to 1. Alpha itself must be read before its
        // pixel is overwritten.
        EXPECT_EQ(argb, (std::vector<uint8_t>{200, 78, 39, 200, 128, 128, 50, 1})) << path;
    });
}

TEST(AlphaComposite, OverAndOverPremultiplied)
{
    struct Case {
        AlphaOp op;
        uint8_t top[4], bottom[4], expected[4];
    };
    // The result is premultiplied even for straight input: under a transparent top, 200 with alpha
    // 128 comes out as 200 * 128 / 255 = 100. Half-covering red gives 128 and leaves 255 * 127 /
    // 255 = 127 of the blue below. In the last case 200 + 255 * 155 / 255 = 355 must saturate at
    // 255 and not wrap round.
    const Case cases[] = {
        // Opaque top wins, transparent top shows the bottom (straight: colour times alpha).
        {AlphaOp::Over, {10, 20, 30, 255}, {200, 100, 50, 255}, {10, 20, 30, 255}},
        {AlphaOp::Over, {10, 20, 30, 0}, {200, 100, 50, 255}, {200, 100, 50, 255}},
        {AlphaOp::Over, {10, 20, 30, 0}, {200, 100, 50, 128}, {100, 50, 25, 128}},
        {AlphaOp::Over, {0, 0, 255, 128}, {255, 0, 0, 255}, {127, 0, 128, 255}},
        {AlphaOp::OverPremultiplied, {0, 0, 128, 128}, {255, 0, 0, 255}, {127, 0, 128, 255}},
        {AlphaOp::OverPremultiplied, {200, 200, 200, 100}, {255, 255, 255, 255}, {255, 255, 255, 255}},
    };
    for (const Case& c : cases)
        ForEachKernelPath([&](const std::string& path) {
            std::vector<uint8_t> t, b;
            // 35 identical pixels fill whole vectors and leave a rest, so the row-end code must
            // give the same result as the vector body.
            for (int i = 0; i < 35; ++i) {
                t.insert(t.end(), c.top, c.top + 4);
                b.insert(b.end(), c.bottom, c.bottom + 4);
            }
            std::vector<uint8_t> d(t.size());
            ASSERT_EQ(AlphaComposite8uC4(t.data(), 140, b.data(), 140, d.data(), 140, Size{35, 1}, c.op, 3), kStatusOk);
            for (int i = 0; i < 35; ++i)
                EXPECT_EQ(std::memcmp(&d[4 * i], c.expected, 4), 0)
                    << path << " pixel " << i << ": " << int(d[4 * i]) << " " << int(d[4 * i + 1]) << " "
                    << int(d[4 * i + 2]) << " " << int(d[4 * i + 3]);
        });
}

// Two pixels share one chroma pair and are stored as four bytes: Y, Cb, Y, Cr. Luma runs from 16
// for black to 235 for white, and 128 is neutral chroma.
TEST(YCbCr422, KnownColoursBothWays)
{
    struct Case {
        uint8_t bgra[4];
        uint8_t y, cb, cr;
    };
    const Case cases[] = {
        {{255, 255, 255, 255}, 235, 128, 128},
        {{0, 0, 0, 255}, 16, 128, 128},
        {{0, 0, 255, 255}, 82, 90, 240},
        {{128, 128, 128, 255}, 126, 128, 128},
    };
    for (const Case& c : cases)
        ForEachKernelPath([&](const std::string& path) {
            const int32_t width = 41; // odd: the last pixel stays as it was
            std::vector<uint8_t> bgra;
            for (int i = 0; i < width; ++i)
                bgra.insert(bgra.end(), c.bgra, c.bgra + 4);
            // The filler shows that the bytes belonging to the unpaired last pixel are left alone.
            std::vector<uint8_t> yuv(2 * width, 0xEE);
            ASSERT_EQ(BGRAToYCbCr422(bgra.data(), 4 * width, yuv.data(), 2 * width, Size{width, 1}), kStatusOk);
            // Steps by pairs: 41 pixels make 20 pairs, and the condition keeps the last pixel out.
            for (int i = 0; i + 1 < width; i += 2) {
                EXPECT_EQ(yuv[2 * i], c.y) << path;
                EXPECT_EQ(yuv[2 * i + 1], c.cb) << path;
                EXPECT_EQ(yuv[2 * i + 2], c.y) << path;
                EXPECT_EQ(yuv[2 * i + 3], c.cr) << path;
            }
            EXPECT_EQ(yuv[2 * width - 2], 0xEE);
            EXPECT_EQ(yuv[2 * width - 1], 0xEE);
            std::vector<uint8_t> back(4 * width, 0xEE);
            // The final argument is the alpha to write, since the packed format carries none. The
            // odd value 77 cannot be mistaken for the source's 255.
            ASSERT_EQ(YCbCr422ToBGRA(yuv.data(), 2 * width, back.data(), 4 * width, Size{width, 1}, 77), kStatusOk);
            for (int i = 0; i + 1 < width; ++i) {
                for (int ch = 0; ch < 3; ++ch)
                    EXPECT_NEAR(back[4 * i + ch], c.bgra[ch], 2) << path << " channel " << ch;
                EXPECT_EQ(back[4 * i + 3], 77);
            }
            EXPECT_EQ(back[4 * width - 1], 0xEE);
        });
    // Studio white and black decode to the ends of the range exactly.
    const uint8_t studio[8] = {235, 128, 16, 128, 255, 128, 0, 128};
    uint8_t out[16];
    ASSERT_EQ(YCbCr422ToBGRA(studio, 8, out, 16, Size{4, 1}, 255), kStatusOk);
    EXPECT_EQ((std::vector<uint8_t>(out, out + 16)),
              (std::vector<uint8_t>{255, 255, 255, 255, 0, 0, 0, 255, 255, 255, 255, 255, 0, 0, 0, 255}));
}

TEST(FloatArithmetic, LeavesAlphaAloneAndRoundsLikeTheReference)
{
    // The three constants go to the colour channels in order and skip alpha. With alpha first,
    // add[0] belongs to channel 1 and add[2] to channel 3.
    const float add[3] = {0.0f, FloatFromBits(0xBD808081), FloatFromBits(0xBD808081)};
    std::vector<float> src(4 * 9), dst(4 * 9, 7.0f);
    for (size_t i = 0; i < src.size(); ++i)
        src[i] = 0.1f * static_cast<float>(i);
    ForEachKernelPath([&](const std::string& path) {
        // Needed on every path, because the in-place multiplication further down changes dst,
        // including the 7.0 that marks the untouched alpha.
        std::fill(dst.begin(), dst.end(), 7.0f);
        ASSERT_EQ(AddConstants32fAC4(src.data(), 144, dst.data(), 144, Size{9, 1}, add, 0), kStatusOk);
        for (int x = 0; x < 9; ++x) {
            EXPECT_EQ(dst[4 * x], 7.0f) << path; // alpha of the destination kept
            EXPECT_EQ(dst[4 * x + 1], src[4 * x + 1]) << path;
            EXPECT_EQ(dst[4 * x + 2], src[4 * x + 2] + add[1]) << path;
            EXPECT_EQ(dst[4 * x + 3], src[4 * x + 3] + add[2]) << path;
        }
        const float mul[3] = {2.0f, 3.0f, 0.5f};
        ASSERT_EQ(MulConstants32fAC4(dst.data(), 144, dst.data(), 144, Size{9, 1}, mul, 3), kStatusOk);
        EXPECT_EQ(dst[3], src[3] + add[2]) << path; // alpha of this call kept
        // Channel 0 was alpha for the addition and kept its 7.0, but it is a colour for the
        // multiplication, which has alpha last: 7 * 2 = 14.
        EXPECT_EQ(dst[0], 14.0f) << path;
    });
    // Colour matrix: a permutation with an offset, alpha first.
    const float m[3][4] = {{0, 0, 1, 0.5f}, {0, 1, 0, 0}, {1, 0, 0, -1}};
    ForEachKernelPath([&](const std::string& path) {
        std::vector<float> px = {0.9f, 1, 2, 3, 0.8f, 4, 5, 6, 0.7f, 7, 8, 9, 0.6f, 10, 11, 12, 0.5f, 13, 14, 15};
        ASSERT_EQ(ColorTwist32fAC4(px.data(), 80, px.data(), 80, Size{5, 1}, m, 0), kStatusOk);
        EXPECT_EQ(px, (std::vector<float>{0.9f, 3.5f, 2,    0,     0.8f, 6.5f, 5,    3,     0.7f, 9.5f,
                                          8,    6,    0.6f, 12.5f, 11,   9,    0.5f, 15.5f, 14,   12}))
            << path;
    });
}

TEST(FloatArithmetic, SquareRootWarnsOnNegativeSamples)
{
    ForEachKernelPath([](const std::string& path) {
        std::vector<float> px(4 * 20, 4.0f);
        EXPECT_EQ(Sqrt32fC4InPlace(px.data(), 320, Size{20, 1}), kStatusOk) << path;
        EXPECT_EQ(px[5], 2.0f);
        EXPECT_EQ(Sqr32fC4InPlace(px.data(), 320, Size{20, 1}), kStatusOk) << path;
        EXPECT_EQ(px[5], 4.0f);
        // Sample 1 is in the first pixel and sample 77 in the last of the 20, so the warning must
        // be collected over the whole row, row end included.
        for (size_t at : {size_t{1}, size_t{77}}) {
            std::vector<float> neg(4 * 20, 1.0f);
            neg[at] = -1.0f;
            EXPECT_EQ(Sqrt32fC4InPlace(neg.data(), 320, Size{20, 1}), kStatusWarnNegativeSqrt) << path << at;
            // The warning does not stop the work: the negative sample becomes NaN and the others
            // still get their roots.
            EXPECT_TRUE(std::isnan(neg[at]));
            EXPECT_EQ(neg[0], 1.0f);
        }
        // Negative zero has its sign bit set but is not below zero, so a test of the sign bit
        // alone would warn here by mistake.
        std::vector<float> zero = {-0.0f, 0, 0, 0};
        EXPECT_EQ(Sqrt32fC4InPlace(zero.data(), 16, Size{1, 1}), kStatusOk) << path;
    });
}

TEST(FloatArithmetic, ThresholdIsStrictlyBelowAndKeepsNaN)
{
    const float limits[4] = {0.0f, 0.5f, -1.0f, 1.0f};
    ForEachKernelPath([&](const std::string& path) {
        const float nan = std::numeric_limits<float>::quiet_NaN();
        std::vector<float> px;
        for (int i = 0; i < 9; ++i)
            px.insert(px.end(), {-0.5f, 0.5f, -2.0f, nan});
        ASSERT_EQ(ThresholdBelow32fC4InPlace(px.data(), 144, Size{9, 1}, limits), kStatusOk);
        for (int i = 0; i < 9; ++i) {
            EXPECT_EQ(px[4 * i], 0.0f) << path;
            EXPECT_EQ(px[4 * i + 1], 0.5f) << path;
            EXPECT_EQ(px[4 * i + 2], -1.0f) << path;
            EXPECT_TRUE(std::isnan(px[4 * i + 3])) << path;
        }
    });
}

TEST(Mirror, InPlaceMatchesOutOfPlaceForEveryAxis)
{
    for (MirrorAxis axis : {MirrorAxis::Horizontal, MirrorAxis::Vertical, MirrorAxis::Both})
        for (Size roi : {Size{1, 1}, Size{4, 3}, Size{5, 4}, Size{3, 2}})
            for (int32_t pixelBytes : {1, 4, 16, 3}) {
                const size_t rowBytes = static_cast<size_t>(roi.width) * pixelBytes;
                GuardedPlane src(rowBytes, roi.height, static_cast<ptrdiff_t>(rowBytes) + 3);
                // The destination runs bottom-up and the source top-down with padding, so
                // mirroring must go by logical rows and not by memory order.
                GuardedPlane dst(rowBytes, roi.height, -static_cast<ptrdiff_t>(rowBytes));
                src.FillRandom(static_cast<uint32_t>(roi.width * 10 + pixelBytes));
                ASSERT_EQ(Mirror(src.Row0(), src.Step(), dst.Row0(), dst.Step(), roi, pixelBytes, axis), kStatusOk);
                for (int32_t y = 0; y < roi.height; ++y)
                    for (int32_t x = 0; x < roi.width; ++x) {
                        // Horizontal reverses the order of the rows and keeps the columns,
                        // Vertical reverses the columns and keeps the rows, and Both does the two
                        // together.
                        const int32_t sy = axis == MirrorAxis::Vertical ? y : roi.height - 1 - y;
                        const int32_t sx = axis == MirrorAxis::Horizontal ? x : roi.width - 1 - x;
                        ASSERT_EQ(std::memcmp(dst.Row(y) + x * pixelBytes, src.Row(sy) + sx * pixelBytes,
                                              static_cast<size_t>(pixelBytes)),
                                  0);
                    }
                // Runs last because it overwrites src. By now dst has been checked pixel by pixel,
                // so it can serve as the expected result.
                ASSERT_EQ(MirrorInPlace(src.Row0(), src.Step(), roi, pixelBytes, axis), kStatusOk);
                for (int32_t y = 0; y < roi.height; ++y)
                    EXPECT_EQ(std::memcmp(src.Row(y), dst.Row(y), rowBytes), 0)
                        << "axis " << int(axis) << " " << roi.width << "x" << roi.height << " pixel " << pixelBytes;
            }
}

TEST(CopyReplicateBorder, FillsTheFrameWithEdgePixels)
{
    const uint8_t src[4] = {1, 2, 3, 4}; // 2 x 2
    uint8_t dst[5 * 4];
    std::memset(dst, 0, sizeof dst);
    // One border row on top and two columns on the left leave one row below and one column on the
    // right: 4 - 1 - 2 and 5 - 2 - 2. The first source row {1, 2} becomes {1, 1, 1, 2, 2} and also
    // fills the row above it.
    ASSERT_EQ(CopyReplicateBorder(src, 2, Size{2, 2}, dst, 5, Size{5, 4}, 1, 2, 1), kStatusOk);
    const uint8_t expected[20] = {1, 1, 1, 2, 2, 1, 1, 1, 2, 2, 3, 3, 3, 4, 4, 3, 3, 3, 4, 4};
    EXPECT_EQ(std::memcmp(dst, expected, sizeof dst), 0);
}

// Every vector primitive against the reference on random data, odd widths,
// padded and negative steps and guard pages; a difference anywhere in a
// plane (padding included) fails.
TEST(VectorPaths, MatchTheReferenceOnRandomImages)
{
    int32_t seed = 100;
    for (const Shape& shape : Shapes()) {
        const std::string what = Describe(shape);
        const Size roi{shape.width, shape.height};
        // Each shape gets its own data, yet the seed stays fixed while all paths run on that
        // shape.
        ++seed;
        // One source and one destination plane per run, made afresh so in-place work starts equal.
        auto twoPlanes = [&](int32_t srcBytes, int32_t dstBytes, bool floatSource,
                             const std::function<void(GuardedPlane&, GuardedPlane&)>& op) {
            // The returned lambda holds copies of the sizes, the seed and the operation, so it
            // outlives this call. The shape is held by reference and must therefore be used within
            // the same loop pass.
            return [=, &shape]() {
                auto s = MakePlane(shape, srcBytes, static_cast<uint32_t>(seed));
                Shape other = shape;
                // The destination runs the other way from the source, so each operation has to
                // keep two steps of opposite sign apart.
                other.negative = !shape.negative;
                auto d = MakePlane(other, dstBytes, static_cast<uint32_t>(seed + 7));
                if (floatSource)
                    FillFloats(*s, static_cast<uint32_t>(seed));
                // The operations return nothing because the fatal ASSERT macros can only be used
                // in functions returning void. A failed one leaves just the operation, and the
                // snapshots are still taken.
                op(*s, *d);
                // Both planes go into the result, since several operations also work in place on
                // the source. That also catches a path that writes to a source it should only
                // read.
                std::vector<uint8_t> out = d->Snapshot();
                const std::vector<uint8_t> in = s->Snapshot();
                out.insert(out.end(), in.begin(), in.end());
                return out;
            };
        };
        const int32_t order[4] = {2, 3, 0, 1};
        const float constants[3] = {0.25f, -0.0627451f, 1.5f};
        const float matrix[3][4] = {
            {1.0f, 0.0f, 1.402f, 0.0f}, {1.0f, -0.344f, -0.714f, 0.0f}, {1.0f, 1.772f, 0.0f, 0.1f}};
        const float limits[4] = {0.1f, 0.2f, -0.3f, 0.4f};
        ExpectSameOnAllPaths(twoPlanes(4, 4, false,
                                       [&](GuardedPlane& s, GuardedPlane& d) {
                                           ASSERT_EQ(
                                               SwapChannels8uC4(s.Row0(), s.Step(), d.Row0(), d.Step(), roi, order), 0);
                                           ASSERT_EQ(SwapChannels8uC4InPlace(s.Row0(), s.Step(), roi, order), 0);
                                       }),
                             "swap 8-bit, " + what);
        ExpectSameOnAllPaths(
            twoPlanes(16, 16, true,
                      [&](GuardedPlane& s, GuardedPlane& d) {
                          ASSERT_EQ(SwapChannels32fC4(s.Row0(), s.Step(), d.Row0(), d.Step(), roi, order), 0);
                          ASSERT_EQ(SwapChannels32fC4InPlace(s.Row0(), s.Step(), roi, order), 0);
                      }),
            "swap float, " + what);
        for (int32_t channels : {1, 4}) {
            ExpectSameOnAllPaths(twoPlanes(channels, 4 * channels, false,
                                           [&](GuardedPlane& s, GuardedPlane& d) {
                                               // The range from -0.5 to 2.0 has a nonzero minimum,
                                               // so scale and offset both take part, unlike with
                                               // 0..1.
                                               ASSERT_EQ(Scale8uTo32f(s.Row0(), s.Step(), d.Row0(), d.Step(), roi,
                                                                      channels, -0.5f, 2.0f),
                                                         0);
                                           }),
                                 "8-bit to float, " + what);
            ExpectSameOnAllPaths(
                twoPlanes(4 * channels, channels, true,
                          [&](GuardedPlane& s, GuardedPlane& d) {
                              ASSERT_EQ(Scale32fTo8u(s.Row0(), s.Step(), d.Row0(), d.Step(), roi, channels, 0.0f, 1.0f),
                                        0);
                          }),
                "float to 8-bit, " + what);
        }
        for (int32_t alpha : {0, 3}) {
            ExpectSameOnAllPaths(
                twoPlanes(
                    16, 16, true,
                    [&](GuardedPlane& s, GuardedPlane& d) {
                        ASSERT_EQ(AddConstants32fAC4(s.Row0(), s.Step(), d.Row0(), d.Step(), roi, constants, alpha), 0);
                        // Changes s in place, and the twists that follow read the changed samples.
                        // A difference made here therefore carries on into both planes.
                        ASSERT_EQ(MulConstants32fAC4(s.Row0(), s.Step(), s.Row0(), s.Step(), roi, constants, alpha), 0);
                        ASSERT_EQ(ColorTwist32fAC4(s.Row0(), s.Step(), d.Row0(), d.Step(), roi, matrix, alpha), 0);
                        ASSERT_EQ(ColorTwist32fAC4(s.Row0(), s.Step(), s.Row0(), s.Step(), roi, matrix, alpha), 0);
                    }),
                "float arithmetic, " + what);
            ExpectSameOnAllPaths(
                twoPlanes(4, 4, false,
                          [&](GuardedPlane& s, GuardedPlane& d) {
                              ASSERT_EQ(AlphaPremultiply8uC4(s.Row0(), s.Step(), d.Row0(), d.Step(), roi, alpha), 0);
                              // 3 - alpha picks the other alpha position, so each pass covers one
                              // position out of place and the other in place.
                              ASSERT_EQ(AlphaPremultiply8uC4(s.Row0(), s.Step(), s.Row0(), s.Step(), roi, 3 - alpha),
                                        0);
                          }),
                "premultiply, " + what);
            for (AlphaOp op : {AlphaOp::Over, AlphaOp::OverPremultiplied})
                ExpectSameOnAllPaths(twoPlanes(4, 4, false,
                                               [&](GuardedPlane& s, GuardedPlane& d) {
                                                   // The destination is also the bottom image, so each
                                                   // bottom pixel must be read before the result is
                                                   // stored over it.
                                                   ASSERT_EQ(AlphaComposite8uC4(s.Row0(), s.Step(), d.Row0(), d.Step(),
                                                                                d.Row0(), d.Step(), roi, op, alpha),
                                                             0);
                                               }),
                                     "composite, " + what);
        }
        ExpectSameOnAllPaths(twoPlanes(16, 16, true,
                                       [&](GuardedPlane& s, GuardedPlane& d) {
                                           // Only s was filled with floats; d still holds random
                                           // bytes, so this squares arbitrary bit patterns, which
                                           // can include NaNs, infinities and very small numbers.
                                           Sqr32fC4InPlace(d.Row0(), d.Step(), roi);
                                           // The status depends on the data, as a negative sample
                                           // turns it into a warning, so here only the resulting
                                           // bytes are compared.
                                           Sqrt32fC4InPlace(s.Row0(), s.Step(), roi);
                                           ThresholdBelow32fC4InPlace(s.Row0(), s.Step(), roi, limits);
                                       }),
                             "square, root, threshold, " + what);
        ExpectSameOnAllPaths(twoPlanes(2, 4, false,
                                       [&](GuardedPlane& s, GuardedPlane& d) {
                                           // An unpaired last pixel keeps the destination's random
                                           // bytes, which are compared as well. Width 1 has no
                                           // pair at all and must still succeed.
                                           ASSERT_EQ(YCbCr422ToBGRA(s.Row0(), s.Step(), d.Row0(), d.Step(), roi, 9), 0);
                                       }),
                             "YCbCr to BGRA, " + what);
        ExpectSameOnAllPaths(twoPlanes(4, 2, false,
                                       [&](GuardedPlane& s, GuardedPlane& d) {
                                           ASSERT_EQ(BGRAToYCbCr422(s.Row0(), s.Step(), d.Row0(), d.Step(), roi), 0);
                                       }),
                             "BGRA to YCbCr, " + what);
    }
}

TEST(KernelPath, SwitchesAndReportsTargets)
{
    const auto targets = AvailableVectorTargets();
    // The back() and front() calls below need at least one entry.
    ASSERT_FALSE(targets.empty());
    SetVectorTargetForTest(targets.back());
    EXPECT_EQ(CurrentVectorTarget(), targets.back());
    // Zero clears the forced target, and the current one must again be the first in the list,
    // which is thus the default choice.
    SetVectorTargetForTest(0);
    EXPECT_EQ(CurrentVectorTarget(), targets.front());
    EXPECT_NE(std::string(VectorTargetName(targets.front())), "");
    SetKernelPath(KernelPath::Reference);
    EXPECT_EQ(CurrentKernelPath(), KernelPath::Reference);
    // Leaves the default path selected, so that later tests in the same process do not run on the
    // reference code.
    SetKernelPath(KernelPath::Best);
    EXPECT_EQ(CurrentKernelPath(), KernelPath::Best);
}

// Large float outputs go through streaming stores (see the vector code);
// their results must not change, whatever each row's alignment.
TEST(KernelPath, DetectsTheTargetsHighwayDetects)
{
    // The layer finds the processor's instruction sets itself, so that
    // loading it does not load Highway's library; for every target compiled
    // here it must find what Highway finds, or the dispatch would differ.
    EXPECT_EQ(detail::DetectedTargets() & HWY_TARGETS, hwy::SupportedTargets() & HWY_TARGETS);
    // x & -x keeps only the lowest set bit: for binary 10100 it gives 100. Highway gives better
    // targets lower bits, so this is the best target that is both compiled here and supported by
    // the processor.
    EXPECT_EQ(CurrentVectorTarget(),
              (hwy::SupportedTargets() & HWY_TARGETS) & -(hwy::SupportedTargets() & HWY_TARGETS));
}

TEST(Scale, LargeFloatOutputsMatchTheReference)
{
    for (int32_t padding : {20, 4}) {
        ExpectSameOnAllPaths(
            [&]() {
                // One channel of 4108 x 1100 samples makes 4108 * 4 * 1100 = 18075200 bytes of
                // float output, a little over 17 MiB.
                const Size roi{1027 * 4, 1100};
                GuardedPlane src(static_cast<size_t>(roi.width), roi.height, roi.width + 1);
                // A row is 16432 bytes, a multiple of 16, so either padding moves each row start 4
                // bytes further against a 16-byte boundary and all four float alignments occur.
                GuardedPlane dst(static_cast<size_t>(roi.width) * 4, roi.height, roi.width * 4 + padding,
                                 GuardedPlane::Guard::Before);
                src.FillRandom(5);
                // EXPECT rather than ASSERT, because this lambda returns a value and the fatal
                // macros would try to return nothing.
                EXPECT_EQ(Scale8uTo32f(src.Row0(), src.Step(), dst.Row0(), dst.Step(), roi, 1, 0.0f, 1.0f), kStatusOk);
                return dst.Snapshot();
            },
            "large 8-bit to float, padding " + std::to_string(padding));
    }
}

// Large channel swaps stream their rows; the result must be the reference's
// whatever the output alignment (a row offset of 4 bytes leaves every row
// misaligned; 12 bytes of padding move the alignment from row to row) and
// nothing outside the ROI may change.
TEST(Channels, LargeSwapsMatchTheReference)
{
    const int32_t order[4] = {2, 1, 0, 3};
    struct Case {
        int32_t pixelBytes;
        ptrdiff_t padding;
        ptrdiff_t sign;
    };
    for (const Case c : {Case{4, 12, 1}, Case{4, 4, -1}, Case{16, 48, -1}}) {
        const std::string what = "pixel " + std::to_string(c.pixelBytes) + " padding " + std::to_string(c.padding) +
                                 " sign " + std::to_string(c.sign);
        ExpectSameOnAllPaths(
            [&]() {
                // Just over 16 MiB of output, with an odd pixel count per row.
                const Size roi{c.pixelBytes == 4 ? 2053 : 515, 2060};
                const size_t rowBytes = static_cast<size_t>(roi.width) * c.pixelBytes;
                GuardedPlane src(rowBytes, roi.height, static_cast<ptrdiff_t>(rowBytes) + 8);
                // Plane rows are 4 bytes longer than the image rows, to hold the lead-in bytes
                // skipped below. The sign is applied after all lengths are added, as in MakePlane.
                GuardedPlane dst(rowBytes + 4, roi.height, c.sign * static_cast<ptrdiff_t>(rowBytes + 4 + c.padding),
                                 GuardedPlane::Guard::Before);
                src.FillRandom(9);
                dst.Fill(0x5A);
                // Past the first 4 bytes of each destination row: no row starts aligned.
                uint8_t* out = dst.Row0() + 4;
                const Status status = c.pixelBytes == 4
                                          ? SwapChannels8uC4(src.Row0(), src.Step(), out, dst.Step(), roi, order)
                                          : SwapChannels32fC4(src.Row0(), src.Step(), out, dst.Step(), roi, order);
                EXPECT_EQ(status, kStatusOk);
                // The lead-in bytes belong to the plane's rows and not to its padding, so they
                // need a check of their own. Every 409th row, from 0 to 2045, is sampled here; the
                // snapshot comparison covers the rest.
                for (int32_t y = 0; y < roi.height; y += 409)
                    for (int32_t b = 0; b < 4; ++b)
                        EXPECT_EQ(dst.Row(y)[b], 0x5A) << "row " << y;
                EXPECT_TRUE(dst.PaddingHolds(0x5A));
                return dst.Snapshot();
            },
            "large swap, " + what);
    }
}

// Copies of rows without gaps go as one block; rows in opposite orders, or
// with padding between them, still go row by row. Either way the ROI is
// copied and nothing else.
TEST(CopyAndSet, WholePlaneAndRowByRowCopies)
{
    struct Case {
        const char* what;
        ptrdiff_t srcStep, dstStep; // multiples of the row's 24 bytes, signed
    };
    // With both steps at -24 the planes are contiguous, but the block begins at the last row, 4 *
    // 24 = 96 bytes below row 0; a block copy started at row 0 would run past the plane. With
    // opposite signs a single block would turn the image upside down, so the rows must be copied
    // one at a time.
    const Case cases[] = {
        {"both contiguous", 24, 24}, {"both contiguous bottom-up", -24, -24}, {"opposite orders", 24, -24},
        {"padded source", 32, 24},   {"padded destination", -24, -40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Six pixels of 4 bytes fill the 24-byte row exactly, so a step of 24 or -24 leaves no
        // gap.
        const Size roi{6, 5};
        GuardedPlane src(24, roi.height, c.srcStep), dst(24, roi.height, c.dstStep, GuardedPlane::Guard::Before);
        src.FillRandom(3);
        dst.Fill(0xEE);
        ASSERT_EQ(CopyPixels(src.Row0(), src.Step(), dst.Row0(), dst.Step(), roi, 4), kStatusOk);
        // Row(y) counts image rows whatever the step's sign, so this also catches a copy that
        // moves the right bytes in reversed row order.
        for (int32_t y = 0; y < roi.height; ++y)
            EXPECT_EQ(std::memcmp(src.Row(y), dst.Row(y), 24), 0) << "row " << y;
        // Matters for the padded destination: its step of -40 leaves 16 bytes between rows that a
        // block copy would overwrite.
        EXPECT_TRUE(dst.PaddingHolds(0xEE));
    }
}
