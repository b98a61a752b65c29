#include "modulon/frames/YCbCrKernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <random>

#include "modulon/frames/FormatCodes.h"
#include "modulon/frames/YUY2Tables.h"
#include "modulon/frames/tests/FrameTesting.h"

using namespace corvane::frames;
using corvane::imaging::testing::ForEachKernelPath;
using corvane::testing::framepaths::ExpectSameOnAllPaths;
using corvane::testing::framepaths::Join;
using corvane::testing::framepaths::Shape;
using corvane::testing::framepaths::TestFrame;

namespace {

struct Yuv {
    uint8_t y, cb, cr;
};

// Encodes a row of equal pixels and returns the first pair's bytes.
std::vector<uint8_t> EncodeOne(const uint8_t (&bgra)[4], ColourStandard standard)
{
    TestFrame src(4, 1, 4, kBGRA8), dst(4, 1, 2, kYUY2);
    src.Fill(bgra);
    EXPECT_TRUE(ConvertBGRAToYUY2(src.buffer, dst.buffer, nullptr, standard));
    return dst.Get<uint8_t>(0, 0, 4);
}

} // namespace

TEST(YUY2Encoding, KnownColours)
{
    struct Case {
        ColourStandard standard;
        uint8_t bgra[4];
        Yuv expected;
    };
    const Case cases[] = {
        {ColourStandard::BT601, {255, 255, 255, 255}, {235, 128, 128}},
        {ColourStandard::BT601, {0, 0, 0, 255}, {16, 128, 128}},
        {ColourStandard::BT601, {0, 0, 255, 255}, {82, 90, 240}},
        {ColourStandard::BT601, {128, 128, 128, 255}, {126, 128, 128}},
        {ColourStandard::BT709, {255, 255, 255, 255}, {255, 128, 128}},
        {ColourStandard::BT709, {0, 0, 0, 0}, {0, 128, 128}},
        {ColourStandard::BT709, {255, 0, 0, 255}, {18, 255, 116}},
        {ColourStandard::BT709, {0, 0, 255, 255}, {54, 98, 255}},
    };
    for (const Case& c : cases)
        ForEachKernelPath([&](const std::string& path) {
            EXPECT_EQ(EncodeOne(c.bgra, c.standard),
                      (std::vector<uint8_t>{c.expected.y, c.expected.cb, c.expected.y, c.expected.cr}))
                << "standard " << int(c.standard) << " pixel " << int(c.bgra[0]) << "," << int(c.bgra[1]) << ","
                << int(c.bgra[2]) << " on " << path;
        });
}

TEST(YUY2Encoding, PairsAlphaPlaneAndOddWidths)
{
    ForEachKernelPath([](const std::string& path) {
        // Width 5: two pairs per row; the fifth pixel's bytes stay as they were.
        TestFrame src(5, 2, 4, kBGRA8, 0, true), dst(5, 2, 2, kYUY2, 2), alpha(5, 2, 2, kAlpha12, 4);
        for (int32_t y = 0; y < 2; ++y) {
            src.SetBytes(0, y, {255, 255, 255, 255});
            src.SetBytes(1, y, {0, 0, 0, 128});
            src.SetBytes(2, y, {10, 20, 30, 0});
            src.SetBytes(3, y, {10, 20, 30, 1});
            src.SetBytes(4, y, {1, 2, 3, 4});
        }
        ASSERT_TRUE(ConvertBGRAToYUY2(src.buffer, dst.buffer, &alpha.buffer, ColourStandard::BT601));
        for (int32_t y = 0; y < 2; ++y) {
            EXPECT_EQ(dst.Get<uint8_t>(0, y, 4), (std::vector<uint8_t>{235, 128, 16, 128})) << path;
            EXPECT_EQ(dst.Get<uint8_t>(4, y, 2), (std::vector<uint8_t>{0xCD, 0xCD})) << path;
            EXPECT_EQ(alpha.Get<uint16_t>(0, y, 5), (std::vector<uint16_t>{4096, 2056, 0, 16, 0xCDCD})) << path;
        }
        // No plane: nothing but the YUY2 bytes is written.
        TestFrame again(5, 2, 2, kYUY2);
        ASSERT_TRUE(ConvertBGRAToYUY2(src.buffer, again.buffer, nullptr, ColourStandard::BT709));
    });
    TestFrame bgra(4, 1, 4, kBGRA8), yuy2(4, 1, 2, kYUY2);
    ImageBuffer empty;
    EXPECT_FALSE(ConvertBGRAToYUY2(empty, yuy2.buffer, nullptr, ColourStandard::BT601));
    EXPECT_FALSE(ConvertBGRAToYUY2(bgra.buffer, yuy2.buffer, &empty, ColourStandard::BT601));
    TestFrame narrow(4, 1, 2, kBGRA8);
    EXPECT_FALSE(ConvertBGRAToYUY2(narrow.buffer, yuy2.buffer, nullptr, ColourStandard::BT601));
}

TEST(YUY2Decoding, AlphaPlaneRules)
{
    ForEachKernelPath([](const std::string& path) {
        TestFrame src(6, 1, 2, kYUY2), alpha(6, 1, 2, kAlpha12), dst(6, 1, 4, kBGRA8);
        const uint8_t white[4] = {235, 128, 235, 128};
        for (int32_t x = 0; x < 6; x += 2)
            src.Set(x, 0, white);
        alpha.Set(0, 0, {uint16_t(5000), uint16_t(4097), uint16_t(4096), uint16_t(2048), uint16_t(0), uint16_t(2056)});
        ASSERT_TRUE(ConvertYUY2ToBGRA(src.buffer, &alpha.buffer, dst.buffer, ColourStandard::BT601));
        EXPECT_EQ(dst.Get<uint8_t>(0, 0, 24),
                  (std::vector<uint8_t>{0,   0,   0,   255, 255, 255, 255, 255, 255, 255, 255, 255,
                                        255, 255, 255, 128, 255, 255, 255, 0,   255, 255, 255, 128}))
            << path;
        TestFrame plain(6, 1, 4, kBGRA8);
        ASSERT_TRUE(ConvertYUY2ToBGRA(src.buffer, nullptr, plain.buffer, ColourStandard::BT601));
        EXPECT_EQ(plain.Get<uint8_t>(5, 0, 4), (std::vector<uint8_t>{255, 255, 255, 255})) << path;
    });
    TestFrame src(2, 0, 2, kYUY2), dst(2, 1, 4, kBGRA8);
    EXPECT_TRUE(ConvertYUY2ToBGRA(src.buffer, nullptr, dst.buffer, ColourStandard::BT709)); // height 0
    ImageBuffer empty;
    EXPECT_FALSE(ConvertYUY2ToBGRA(empty, nullptr, dst.buffer, ColourStandard::BT601));
}

TEST(YUY2, RoundTripKeepsColoursForBothStandards)
{
    std::mt19937 rng(9);
    for (ColourStandard standard : {ColourStandard::BT601, ColourStandard::BT709})
        ForEachKernelPath([&](const std::string& path) {
            // Pairs of equal pixels, so chroma sharing loses nothing.
            TestFrame src(64, 4, 4, kBGRA8), yuy2(64, 4, 2, kYUY2), back(64, 4, 4, kBGRA8);
            for (int32_t y = 0; y < 4; ++y)
                for (int32_t x = 0; x < 64; x += 2) {
                    const uint8_t px[4] = {uint8_t(rng() % 200 + 28), uint8_t(rng() % 200 + 28),
                                           uint8_t(rng() % 200 + 28), 255};
                    src.Set(x, y, px);
                    src.Set(x + 1, y, px);
                }
            ASSERT_TRUE(ConvertBGRAToYUY2(src.buffer, yuy2.buffer, nullptr, standard));
            ASSERT_TRUE(ConvertYUY2ToBGRA(yuy2.buffer, nullptr, back.buffer, standard));
            int worst = 0;
            for (int32_t y = 0; y < 4; ++y)
                for (int32_t x = 0; x < 64; ++x)
                    for (int c = 0; c < 3; ++c)
                        worst = std::max(worst, std::abs(int(src.At(x, y)[c]) - int(back.At(x, y)[c])));
            EXPECT_LE(worst, 3) << "standard " << int(standard) << " on " << path;
        });
}

TEST(YUY2, RowsAdvanceByTheirExactStrides)
{
    // Width 3: a YUY2 row is 6 bytes and a BGRA8 row 12 bytes. Each row has
    // its own colour; a stride rounded down to 4 or 8 bytes would mix them.
    const uint8_t rows[3][4] = {{235, 128, 235, 128}, {16, 128, 16, 128}, {126, 128, 126, 128}};
    ForEachKernelPath([&](const std::string& path) {
        TestFrame yuy2(3, 3, 2, kYUY2), bgra(3, 3, 4, kBGRA8, 2), again(3, 3, 2, kYUY2);
        for (int32_t y = 0; y < 3; ++y)
            yuy2.Set(0, y, rows[y]);
        ASSERT_TRUE(ConvertYUY2ToBGRA(yuy2.buffer, nullptr, bgra.buffer, ColourStandard::BT601));
        const uint8_t expected[3] = {255, 0, 128};
        for (int32_t y = 0; y < 3; ++y)
            EXPECT_EQ(bgra.Get<uint8_t>(1, y, 4), (std::vector<uint8_t>{expected[y], expected[y], expected[y], 255}))
                << "row " << y << " on " << path;
        ASSERT_TRUE(ConvertBGRAToYUY2(bgra.buffer, again.buffer, nullptr, ColourStandard::BT601));
        for (int32_t y = 0; y < 3; ++y)
            EXPECT_EQ(again.Get<uint8_t>(0, y, 4), std::vector<uint8_t>(rows[y], rows[y] + 4)) << "row " << y;
    });
}

TEST(YUY2Tables, HoldTheirDefinitions)
{
    const YUY2EncodingTables& e = EncodingTables();
    EXPECT_TRUE(e.exactThousandths);
    EXPECT_EQ(e.alpha[0], 0);
    EXPECT_EQ(e.alpha[128], 2056);
    EXPECT_EQ(e.alpha[255], 4096);
    EXPECT_EQ(e.column[0][0][255][0], static_cast<int32_t>(255 * 0.257 * 1048576.0));
    EXPECT_EQ(e.column[1][1][77][2], static_cast<int32_t>(77 * 0.464 * 1048576.0));
    const YUY2DecodingTables& d = DecodingTables();
    EXPECT_EQ(d.alpha[0], 0);
    EXPECT_EQ(d.alpha[2056], 128);
    EXPECT_EQ(d.alpha[4096], 255);
    EXPECT_EQ(d.alpha[4097], 255);
    EXPECT_EQ(d.constantAlpha, 255);
    // Studio black and white decode to the ends of the range.
    EXPECT_EQ((d.luma[0][16] + 524288) >> 20, 0);
    EXPECT_EQ((d.luma[0][235] + 524288) >> 20, 255);
    EXPECT_EQ((d.luma[1][255] + 524288) >> 20, 255);
    // Every encoded alpha decodes back to itself.
    for (int a = 0; a < 256; ++a)
        ASSERT_EQ(d.alpha[e.alpha[a]], a) << a;
}

TEST(FloatYCbCr, RoundTripAndInPlaceEquivalence)
{
    ForEachKernelPath([](const std::string& path) {
        TestFrame f(9, 2, 16, kARGB32F, 4);
        std::mt19937 rng(3);
        std::uniform_real_distribution<float> dist(0.0f, 1.0f);
        for (int32_t y = 0; y < 2; ++y)
            for (int32_t x = 0; x < 9; ++x)
                f.Set(x, y, {dist(rng), dist(rng), dist(rng), dist(rng)});
        TestFrame original(9, 2, 16, kARGB32F);
        for (int32_t y = 0; y < 2; ++y)
            std::memcpy(original.At(0, y), f.At(0, y), 9 * 16);
        ASSERT_TRUE(RGBToYCbCrImage(f.buffer, f.buffer));
        ASSERT_TRUE(YCbCrToRGBImage(f.buffer, f.buffer));
        for (int32_t y = 0; y < 2; ++y)
            for (int32_t x = 0; x < 9; ++x) {
                const auto a = f.Get<float>(x, y, 4);
                const auto b = original.Get<float>(x, y, 4);
                EXPECT_EQ(a[0], b[0]) << "alpha changed on " << path;
                for (int c = 1; c < 4; ++c)
                    EXPECT_NEAR(a[c], b[c], 2e-3) << path;
            }
        // Into another frame: the same pixels as a copy converted in place;
        // the destination keeps its alpha.
        TestFrame into(9, 2, 16, kARGB32F, 0, true), copy(9, 2, 16, kARGB32F);
        const float seven[4] = {7, 7, 7, 7};
        into.Fill(seven);
        for (int32_t y = 0; y < 2; ++y)
            std::memcpy(copy.At(0, y), original.At(0, y), 9 * 16);
        ASSERT_TRUE(YCbCrToRGBImage(original.buffer, into.buffer));
        ASSERT_TRUE(YCbCrToRGBImage(copy.buffer, copy.buffer));
        for (int32_t y = 0; y < 2; ++y)
            for (int32_t x = 0; x < 9; ++x) {
                const auto a = into.Get<float>(x, y, 4);
                const auto b = copy.Get<float>(x, y, 4);
                EXPECT_EQ(a[0], 7.0f);
                for (int c = 1; c < 4; ++c)
                    EXPECT_EQ(a[c], b[c]) << path;
            }
    });
    // Other layouts: true, and nothing is written.
    TestFrame bgra(3, 1, 16, kBGRA32F), other(3, 1, 16, kBGRA32F);
    const float px[4] = {1, 2, 3, 4};
    bgra.Fill(px);
    other.Fill(px);
    EXPECT_TRUE(YCbCrToRGBImage(bgra.buffer, other.buffer));
    EXPECT_TRUE(RGBToYCbCrImage(bgra.buffer, other.buffer));
    EXPECT_EQ(other.Get<float>(2, 0, 4), (std::vector<float>{1, 2, 3, 4}));
}

// The vector YUY2 code against the table-driven reference on random frames,
// with and without alpha planes (samples above 4097 included), both
// standards, odd widths, padded and negative strides, guard pages.
TEST(YUY2, VectorPathsMatchTheReference)
{
    uint32_t seed = 70;
    for (const Shape& s : corvane::testing::framepaths::Shapes()) {
        const std::string what = corvane::testing::framepaths::Describe(s);
        ++seed;
        auto frame = [&](int32_t bytes, int32_t format, bool flip, uint32_t salt) {
            auto f =
                std::make_unique<TestFrame>(s.width, s.height, bytes, format, s.padding, s.negative != flip, s.guard);
            f->FillRandom(seed + salt);
            return f;
        };
        for (ColourStandard standard : {ColourStandard::BT601, ColourStandard::BT709})
            for (bool withAlpha : {false, true}) {
                ExpectSameOnAllPaths(
                    [&]() {
                        auto src = frame(2, kYUY2, false, 1);
                        auto alpha = frame(2, kAlpha12, true, 2);
                        // Mostly valid samples, some above 4096 and 4097.
                        std::mt19937 rng(seed);
                        for (int32_t y = 0; y < s.height; ++y)
                            for (int32_t x = 0; x < s.width; ++x) {
                                const uint32_t r = rng();
                                const uint16_t v =
                                    static_cast<uint16_t>(r % 16 == 0 ? 4096 + (r >> 8) % 3000 : (r >> 8) % 4097);
                                std::memcpy(alpha->At(x, y), &v, 2);
                            }
                        auto dst = frame(4, kBGRA8, false, 3);
                        EXPECT_TRUE(ConvertYUY2ToBGRA(src->buffer, withAlpha ? &alpha->buffer : nullptr, dst->buffer,
                                                      standard));
                        return dst->Snapshot();
                    },
                    "decode " + what);
                ExpectSameOnAllPaths(
                    [&]() {
                        auto src = frame(4, kBGRA8, false, 4);
                        auto dst = frame(2, kYUY2, true, 5);
                        auto alpha = frame(2, kAlpha12, false, 6);
                        EXPECT_TRUE(ConvertBGRAToYUY2(src->buffer, dst->buffer, withAlpha ? &alpha->buffer : nullptr,
                                                      standard));
                        return Join(dst->Snapshot(), alpha->Snapshot());
                    },
                    "encode " + what);
            }
    }
}

// Every colour, each in a pair with its neighbour: the vector encoders
// compute the table sums, so they must agree with the tables everywhere.
TEST(YUY2Encoding, EveryColourMatchesTheReference)
{
    TestFrame src(4096, 4096, 4, kBGRA8), dst(4096, 4096, 2, kYUY2);
    for (int32_t y = 0; y < 4096; ++y)
        for (int32_t x = 0; x < 4096; ++x) {
            const uint32_t c = static_cast<uint32_t>(y) << 12 | static_cast<uint32_t>(x);
            src.SetBytes(x, y,
                         {static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c >> 16), 255});
        }
    for (ColourStandard standard : {ColourStandard::BT601, ColourStandard::BT709})
        ExpectSameOnAllPaths(
            [&]() {
                EXPECT_TRUE(ConvertBGRAToYUY2(src.buffer, dst.buffer, nullptr, standard));
                return dst.Snapshot();
            },
            standard == ColourStandard::BT601 ? "BT.601" : "BT.709");
}

// Sums that fall exactly halfway between two values round down unless no
// table entry lost a fraction (channels of 0, 125, 250, and multiples of 25
// for BT.709 green). Colours of multiples of 5 hold all of those: each is
// paired with itself (its own chroma) and with black (chroma halved with 128).
TEST(YUY2Encoding, HalfwaySumsRoundAsTheTables)
{
    std::vector<std::array<uint8_t, 4>> pixels;
    for (int r = 0; r <= 255; r += 5)
        for (int g = 0; g <= 255; g += 5)
            for (int b = 0; b <= 255; b += 5) {
                const std::array<uint8_t, 4> c = {static_cast<uint8_t>(b), static_cast<uint8_t>(g),
                                                  static_cast<uint8_t>(r), 0};
                pixels.insert(pixels.end(), {c, c, c, {0, 0, 0, 0}});
            }
    constexpr int32_t kWidth = 1024;
    const int32_t height = static_cast<int32_t>((pixels.size() + kWidth - 1) / kWidth);
    TestFrame src(kWidth, height, 4, kBGRA8), dst(kWidth, height, 2, kYUY2);
    for (size_t i = 0; i < pixels.size(); ++i)
        std::memcpy(src.At(static_cast<int32_t>(i % kWidth), static_cast<int32_t>(i / kWidth)), pixels[i].data(), 4);
    for (ColourStandard standard : {ColourStandard::BT601, ColourStandard::BT709})
        ExpectSameOnAllPaths(
            [&]() {
                EXPECT_TRUE(ConvertBGRAToYUY2(src.buffer, dst.buffer, nullptr, standard));
                return dst.Snapshot();
            },
            standard == ColourStandard::BT601 ? "BT.601" : "BT.709");
    // Two of the exact ties: BT.601 blue 250 (luma 24.5 + 16) and BT.709
    // (0, 100, 0) (luma 71.5) round up.
    const uint8_t blue[4] = {250, 0, 0, 0}, green[4] = {0, 100, 0, 0};
    ForEachKernelPath([&](const std::string& path) {
        EXPECT_EQ(EncodeOne(blue, ColourStandard::BT601)[0], 41) << path;
        EXPECT_EQ(EncodeOne(green, ColourStandard::BT709)[0], 72) << path;
    });
}

// Every (Y, Cb, Cr): pair p holds Cb = p & 255, Cr = (p >> 8) & 255 and the
// lumas y and y + 128. Each path gives the reference's pixels, and those lie
// within 1 of the exactly rounded conversion.
TEST(YUY2Decoding, EveryTripleMatchesTheReferenceWithinOneOfExact)
{
    TestFrame src(4096, 4096, 2, kYUY2), dst(4096, 4096, 4, kBGRA8);
    for (int32_t y = 0; y < 4096; ++y)
        for (int32_t x = 0; x < 4096; x += 2) {
            const uint32_t p = static_cast<uint32_t>(y) << 11 | static_cast<uint32_t>(x / 2);
            const uint8_t pair[4] = {static_cast<uint8_t>(p >> 16), static_cast<uint8_t>(p),
                                     static_cast<uint8_t>((p >> 16) + 128), static_cast<uint8_t>(p >> 8)};
            src.Set(x, y, pair);
        }
    struct Exact {
        ColourStandard standard;
        double lumaGain, black, redCr, greenCr, greenCb, blueCb;
    };
    for (const Exact& e : {Exact{ColourStandard::BT601, 255.0 / 219.0, 16, 1.596027, 0.812968, 0.391762, 2.017232},
                           Exact{ColourStandard::BT709, 1.0, 0, 1.540294, 0.458752, 0.183095, 1.815951}}) {
        const std::string name = e.standard == ColourStandard::BT601 ? "BT.601" : "BT.709";
        ExpectSameOnAllPaths(
            [&]() {
                EXPECT_TRUE(ConvertYUY2ToBGRA(src.buffer, nullptr, dst.buffer, e.standard));
                return dst.Snapshot();
            },
            name);
        int worst = 0;
        for (int32_t y = 0; y < 4096; ++y)
            for (int32_t x = 0; x < 4096; ++x) {
                const uint8_t* in = src.At(x & ~1, y);
                const double l = e.lumaGain * (in[x & 1 ? 2 : 0] - e.black), cb = in[1] - 128.0, cr = in[3] - 128.0;
                const double exact[3] = {l + e.blueCb * cb, l - e.greenCr * cr - e.greenCb * cb, l + e.redCr * cr};
                for (int c = 0; c < 3; ++c) {
                    const int rounded = static_cast<int>(std::clamp(std::floor(exact[c] + 0.5), 0.0, 255.0));
                    worst = std::max(worst, std::abs(int(dst.At(x, y)[c]) - rounded));
                }
            }
        EXPECT_LE(worst, 1) << name;
    }
}

// Frames larger than the caches, with rows of an odd number of pairs that
// start at every alignment the paddings give.
TEST(YUY2, LargeFramesMatchTheReference)
{
    for (int32_t padding : {8, 4, 0}) {
        for (bool withAlpha : {false, true})
            ExpectSameOnAllPaths(
                [&]() {
                    TestFrame src(2050, 2100, 2, kYUY2, 6), alpha(2050, 2100, 2, kAlpha12, 2);
                    TestFrame dst(2050, 2100, 4, kBGRA8, padding);
                    src.FillRandom(11);
                    alpha.FillRandom(12);
                    EXPECT_TRUE(ConvertYUY2ToBGRA(src.buffer, withAlpha ? &alpha.buffer : nullptr, dst.buffer,
                                                  ColourStandard::BT709));
                    return dst.Snapshot();
                },
                "large decode, padding " + std::to_string(padding));
    }
}
