#include "modulon/frames/FrameKernels.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include "modulon/frames/FormatCodes.h"
#include "modulon/frames/tests/FrameTesting.h"

using namespace corvane::frames;
using corvane::imaging::testing::ForEachKernelPath;
using corvane::testing::framepaths::ExpectSameOnAllPaths;
using corvane::testing::framepaths::Join;
using corvane::testing::framepaths::Shape;
using corvane::testing::framepaths::TestFrame;

namespace {

constexpr int32_t kUnnamedFormat = 2;

uint32_t Bits(float f) { return std::bit_cast<uint32_t>(f); }

} // namespace

TEST(CopyImage, CopiesTheCommonRegionByFormat)
{
    struct Case {
        int32_t format, bytesPerPixel;
    };
    for (const Case c : {Case{kRGBA8, 4}, Case{kRGBA32F, 16}, Case{kBGRA8, 4}, Case{kARGB32F, 16}, Case{kMono32F, 4},
                         Case{kMono8, 1}}) {
        TestFrame src(10, 5, c.bytesPerPixel, c.format, 3);
        TestFrame dst(6, 8, c.bytesPerPixel, c.format, 0, true);
        src.FillRandom(5);
        ASSERT_TRUE(CopyImage(src.buffer, dst.buffer)) << c.format;
        for (int32_t y = 0; y < 8; ++y)
            for (int32_t x = 0; x < 6; ++x) {
                if (y < 5)
                    EXPECT_EQ(std::memcmp(dst.At(x, y), src.At(x, y), c.bytesPerPixel), 0) << c.format;
                else
                    EXPECT_EQ(dst.At(x, y)[0], 0xCD) << "row beyond the source touched";
            }
    }
}

TEST(CopyImage, FallsBackToBytesOrRefuses)
{
    TestFrame yuy2(8, 2, 2, kYUY2);
    yuy2.FillRandom(1);
    TestFrame mono(5, 2, 1, kMono8);
    EXPECT_TRUE(CopyImage(yuy2.buffer, mono.buffer)); // one byte per pixel of the common width
    EXPECT_EQ(std::memcmp(mono.At(0, 1), yuy2.At(0, 1), 5), 0);
    EXPECT_EQ(mono.At(0, 1)[1], yuy2.At(0, 1)[1]);

    TestFrame bgra16(4, 2, 8, kBGRA16), other16(4, 2, 8, kBGRA16);
    EXPECT_FALSE(CopyImage(bgra16.buffer, other16.buffer));
    TestFrame unnamed(4, 2, 4, kUnnamedFormat), dst4(4, 2, 4, kBGRA8);
    EXPECT_FALSE(CopyImage(unnamed.buffer, dst4.buffer));
    // A float layout on 4-byte pixels would read past its rows.
    TestFrame shortFloat(4, 2, 4, kBGRA32F), floatDst(4, 2, 16, kBGRA32F);
    EXPECT_FALSE(CopyImage(shortFloat.buffer, floatDst.buffer));
    ImageBuffer empty;
    EXPECT_FALSE(CopyImage(empty, dst4.buffer));
}

TEST(ConvertChannelOrderImage, ReordersByThePairOfFormats)
{
    struct Case {
        int32_t from, to;
        uint8_t expected[4];
    };
    const Case cases[] = {
        {kRGBA8, kBGRA8, {30, 20, 10, 40}}, {kRGBA8, kARGB8, {40, 10, 20, 30}}, {kBGRA8, kRGBA8, {30, 20, 10, 40}},
        {kARGB8, kRGBA8, {20, 30, 40, 10}}, {kBGRA8, kBGRA8, {40, 30, 20, 10}}, {kBGRA8, kARGB8, {40, 30, 20, 10}},
        {kARGB8, kBGRA8, {40, 30, 20, 10}},
    };
    for (const Case& c : cases)
        ForEachKernelPath([&](const std::string& path) {
            TestFrame src(9, 2, 4, c.from, 1);
            TestFrame dst(9, 2, 4, c.to, 0, true);
            const uint8_t px[4] = {10, 20, 30, 40};
            src.Fill(px);
            ASSERT_TRUE(ConvertChannelOrderImage(src.buffer, dst.buffer));
            EXPECT_EQ(dst.Get<uint8_t>(8, 1, 4), std::vector<uint8_t>(c.expected, c.expected + 4))
                << c.from << " to " << c.to << " on " << path;
            // Float layouts follow the same table.
            const int32_t floatOf[16] = {kBGRA32F, kARGB32F, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, kRGBA32F};
            TestFrame fsrc(9, 2, 16, floatOf[c.from]);
            TestFrame fdst(9, 2, 16, floatOf[c.to], 4);
            const float fpx[4] = {10, 20, 30, 40};
            fsrc.Fill(fpx);
            ASSERT_TRUE(ConvertChannelOrderImage(fsrc.buffer, fdst.buffer));
            EXPECT_EQ(fdst.Get<float>(8, 1, 4), (std::vector<float>{float(c.expected[0]), float(c.expected[1]),
                                                                    float(c.expected[2]), float(c.expected[3])}))
                << path;
        });
}

TEST(ConvertChannelOrderImage, InPlaceRefusalsAndTheRestOfTheDestination)
{
    TestFrame frame(5, 2, 4, kBGRA8);
    const uint8_t px[4] = {1, 2, 3, 4};
    frame.Fill(px);
    ASSERT_TRUE(ConvertChannelOrderImage(frame.buffer, frame.buffer));
    EXPECT_EQ(frame.Get<uint8_t>(4, 1, 4), (std::vector<uint8_t>{4, 3, 2, 1}));

    TestFrame rgba(4, 2, 4, kRGBA8), rgbaf(4, 2, 16, kRGBA32F), mono(4, 2, 1, kMono8);
    EXPECT_FALSE(ConvertChannelOrderImage(rgba.buffer, rgbaf.buffer));
    EXPECT_FALSE(ConvertChannelOrderImage(rgba.buffer, rgba.buffer));
    EXPECT_FALSE(ConvertChannelOrderImage(mono.buffer, rgba.buffer));

    // Pixels of a larger destination outside the source keep their channels.
    TestFrame small(2, 1, 4, kBGRA8), large(4, 2, 4, kRGBA8);
    small.Fill(px);
    const uint8_t other[4] = {5, 6, 7, 8};
    large.Fill(other);
    ASSERT_TRUE(ConvertChannelOrderImage(small.buffer, large.buffer));
    EXPECT_EQ(large.Get<uint8_t>(0, 0, 4), (std::vector<uint8_t>{3, 2, 1, 4}));
    EXPECT_EQ(large.Get<uint8_t>(2, 0, 4), (std::vector<uint8_t>{5, 6, 7, 8}));
    EXPECT_EQ(large.Get<uint8_t>(0, 1, 4), (std::vector<uint8_t>{5, 6, 7, 8}));
}

TEST(ConvertFormatImage, EightBitAndFloatValues)
{
    ForEachKernelPath([](const std::string& path) {
        TestFrame bgra(7, 2, 4, kBGRA8, 2);
        const uint8_t px[4] = {255, 0, 128, 255};
        bgra.Fill(px);
        TestFrame f(7, 2, 16, kBGRA32F, 0, true);
        ASSERT_TRUE(ConvertFormatImage(bgra.buffer, f.buffer));
        const auto v = f.Get<float>(6, 1, 4);
        EXPECT_EQ(v[0], 1.0f) << path;
        EXPECT_EQ(v[1], 0.0f);
        EXPECT_EQ(Bits(v[2]), Bits(0.50196081f));
        EXPECT_EQ(v[3], 1.0f);
        TestFrame back(7, 2, 4, kBGRA8);
        ASSERT_TRUE(ConvertFormatImage(f.buffer, back.buffer));
        EXPECT_EQ(back.Get<uint8_t>(6, 1, 4), (std::vector<uint8_t>{255, 0, 128, 255})) << path;

        // Orders: reversed into ARGB32F, red and blue swapped into RGBA32F.
        TestFrame argbf(7, 2, 16, kARGB32F), rgbaf(7, 2, 16, kRGBA32F);
        ASSERT_TRUE(ConvertFormatImage(bgra.buffer, argbf.buffer));
        EXPECT_EQ(argbf.Get<float>(0, 0, 4), (std::vector<float>{1.0f, v[2], 0.0f, 1.0f})) << path;
        ASSERT_TRUE(ConvertFormatImage(bgra.buffer, rgbaf.buffer));
        EXPECT_EQ(rgbaf.Get<float>(0, 0, 4), (std::vector<float>{v[2], 0.0f, 1.0f, 1.0f})) << path;

        // Float to 8-bit limits and rounds half up; ARGB32F to BGRA8 reverses.
        TestFrame argb(7, 1, 16, kARGB32F);
        const float fpx[4] = {1.5f, -0.2f, 0.5f, std::numeric_limits<float>::quiet_NaN()};
        argb.Fill(fpx);
        TestFrame out8(7, 1, 4, kARGB8), outBgra(7, 1, 4, kBGRA8);
        ASSERT_TRUE(ConvertFormatImage(argb.buffer, out8.buffer));
        EXPECT_EQ(out8.Get<uint8_t>(3, 0, 4), (std::vector<uint8_t>{255, 0, 128, 0})) << path;
        ASSERT_TRUE(ConvertFormatImage(argb.buffer, outBgra.buffer));
        EXPECT_EQ(outBgra.Get<uint8_t>(3, 0, 4), (std::vector<uint8_t>{0, 128, 0, 255})) << path;
    });
}

TEST(ConvertFormatImage, RefusesPairsWithoutAConversion)
{
    struct Case {
        int32_t from, fromBytes, to, toBytes;
    };
    for (const Case c : {Case{kBGRA8, 4, kBGRA16, 8}, Case{kARGB8, 4, kBGRA32F, 16}, Case{kUnnamedFormat, 4, kBGRA8, 4},
                         Case{kBGRA8, 4, kUnnamedFormat, 4}, Case{kMono8, 1, kMono32F, 4},
                         Case{kRGBA8, 4, kRGBA32F, 16}, Case{kBGRA32F, 16, kARGB8, 4}}) {
        TestFrame src(3, 2, c.fromBytes, c.from), dst(3, 2, c.toBytes, c.to);
        EXPECT_FALSE(ConvertFormatImage(src.buffer, dst.buffer)) << c.from << " to " << c.to;
        EXPECT_EQ(dst.At(0, 0)[0], 0xCD);
    }
    TestFrame a(3, 2, 4, kYUY2), b(3, 2, 1, kYUY2);
    EXPECT_TRUE(ConvertFormatImage(a.buffer, b.buffer)); // same format: a copy
}

TEST(ConvertDepthImage, ScalesEveryPairOfDepths)
{
    TestFrame mono(5, 2, 1, kMono8);
    const uint8_t m[1] = {128};
    mono.Fill(m);
    TestFrame monoF(5, 2, 4, kMono32F);
    ASSERT_TRUE(ConvertDepthImage(mono.buffer, monoF.buffer));
    EXPECT_EQ(Bits(monoF.Get<float>(4, 1, 1)[0]), Bits(0.50196081f));
    TestFrame mono2(5, 2, 1, kMono8);
    ASSERT_TRUE(ConvertDepthImage(monoF.buffer, mono2.buffer));
    EXPECT_EQ(mono2.At(4, 1)[0], 128);

    TestFrame argb(3, 1, 4, kARGB8), argbF(3, 1, 16, kARGB32F);
    const uint8_t px[4] = {255, 1, 2, 3};
    argb.Fill(px);
    ASSERT_TRUE(ConvertDepthImage(argb.buffer, argbF.buffer));
    EXPECT_EQ(argbF.Get<float>(2, 0, 4)[0], 1.0f);
    TestFrame bgraF(3, 1, 16, kBGRA32F);
    EXPECT_FALSE(ConvertDepthImage(argb.buffer, bgraF.buffer));
    EXPECT_FALSE(ConvertDepthImage(mono.buffer, argbF.buffer));
    EXPECT_FALSE(ConvertDepthImage(bgraF.buffer, argb.buffer));
}

TEST(Convert16BitImage, ValuesOrdersAndSaturation)
{
    ForEachKernelPath([](const std::string& path) {
        TestFrame f(6, 2, 16, kBGRA32F);
        const float fpx[4] = {1.0f, 0.5f, 1.5f, -0.5f};
        f.Fill(fpx);
        f.Set(5, 1, {std::numeric_limits<float>::quiet_NaN(), 0.0f, 1.0f / 65535.0f, 0.99999f});
        TestFrame same(6, 2, 8, kBGRA16), reversed(6, 2, 8, kARGB16, 6);
        ASSERT_TRUE(Convert16BitImage(f.buffer, same.buffer));
        ASSERT_TRUE(Convert16BitImage(f.buffer, reversed.buffer));
        EXPECT_EQ(same.Get<uint16_t>(0, 0, 4), (std::vector<uint16_t>{65535, 32768, 65535, 0})) << path;
        EXPECT_EQ(reversed.Get<uint16_t>(0, 0, 4), (std::vector<uint16_t>{0, 65535, 32768, 65535})) << path;
        EXPECT_EQ(same.Get<uint16_t>(5, 1, 4), (std::vector<uint16_t>{0, 0, 1, 65534})) << path;

        TestFrame back(6, 2, 16, kARGB32F);
        ASSERT_TRUE(Convert16BitImage(same.buffer, back.buffer));
        EXPECT_EQ(back.Get<float>(0, 0, 4), (std::vector<float>{0.0f, 1.0f, 32768 / 65535.0f, 1.0f})) << path;
    });
    TestFrame a(2, 2, 8, kBGRA16), b(2, 2, 8, kARGB16), c(2, 2, 16, kRGBA32F), d(2, 2, 16, kBGRA32F);
    EXPECT_FALSE(Convert16BitImage(a.buffer, b.buffer));
    EXPECT_FALSE(Convert16BitImage(a.buffer, c.buffer));
    EXPECT_FALSE(Convert16BitImage(d.buffer, d.buffer));
}

TEST(Premultiply, KernelValues)
{
    ForEachKernelPath([](const std::string& path) {
        TestFrame argb(9, 2, 4, kARGB8);
        const uint8_t px[4] = {128, 255, 100, 1};
        argb.Fill(px);
        ASSERT_TRUE(PremultiplyARGB8(argb.buffer.data, argb.buffer.data, 9, 2, argb.buffer.stride, argb.buffer.stride));
        EXPECT_EQ(argb.Get<uint8_t>(8, 1, 4), (std::vector<uint8_t>{128, 128, 50, 0})) << path;

        TestFrame bgraf(9, 2, 16, kBGRA32F);
        const float fpx[4] = {0.5f, 1.0f, 0.25f, 0.5f};
        bgraf.Fill(fpx);
        TestFrame outf(9, 2, 16, kBGRA32F, 4);
        ASSERT_TRUE(
            PremultiplyBGRA32F(bgraf.buffer.data, outf.buffer.data, 9, 2, bgraf.buffer.stride, outf.buffer.stride));
        EXPECT_EQ(outf.Get<float>(8, 1, 4), (std::vector<float>{0.25f, 0.5f, 0.125f, 0.5f})) << path;
        ASSERT_TRUE(
            PremultiplyARGB32F(bgraf.buffer.data, outf.buffer.data, 9, 2, bgraf.buffer.stride, outf.buffer.stride));
        EXPECT_EQ(outf.Get<float>(8, 1, 4), (std::vector<float>{0.5f, 0.5f, 0.125f, 0.25f})) << path;
    });
    EXPECT_FALSE(PremultiplyARGB8(nullptr, nullptr, 1, 1, 4, 4));
    uint8_t px[8] = {};
    EXPECT_FALSE(PremultiplyARGB8(px, px, 2, 1, 4, 4)); // rows would overlap
    EXPECT_TRUE(PremultiplyARGB8(px, px, 0, 0, 4, 4));
}

TEST(AlphaKernels, RefuseRowsSharedWithAnotherFrameButWorkInPlace)
{
    using Kernel = bool (*)(const void*, void*, int32_t, int32_t, ptrdiff_t, ptrdiff_t);
    struct Case {
        const char* name;
        Kernel kernel;
        int32_t pixelBytes;
    };
    const Case cases[] = {
        {"PremultiplyBGRA32F", PremultiplyBGRA32F, 16},     {"PremultiplyARGB32F", PremultiplyARGB32F, 16},
        {"PremultiplyARGB8", PremultiplyARGB8, 4},          {"UnpremultiplyBGRA32F", UnpremultiplyBGRA32F, 16},
        {"UnpremultiplyARGB32F", UnpremultiplyARGB32F, 16}, {"UnpremultiplyBGRA8", UnpremultiplyBGRA8, 4},
        {"UnpremultiplyARGB8", UnpremultiplyARGB8, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestFrame frame(12, 3, c.pixelBytes, kBGRA8);
        frame.FillRandom(3);
        uint8_t* data = frame.buffer.data;
        const int32_t stride = frame.buffer.stride;
        const std::vector<uint8_t> before = frame.Snapshot();
        // One pixel on, one pixel back, and a destination with another stride.
        EXPECT_FALSE(c.kernel(data, data + c.pixelBytes, 8, 3, stride, stride));
        EXPECT_FALSE(c.kernel(data + c.pixelBytes, data, 8, 3, stride, stride));
        EXPECT_FALSE(c.kernel(data, data, 4, 2, stride, stride / 2));
        EXPECT_TRUE(frame.Snapshot() == before);
        EXPECT_TRUE(c.kernel(data, data, 12, 3, stride, stride));
    }
}

TEST(Unpremultiply, KernelValuesAndSaturation)
{
    struct Case {
        uint8_t in[4];
        uint8_t bgra[4]; // as BGRA8, alpha last
    };
    const Case cases[] = {
        {{64, 64, 64, 128}, {127, 127, 127, 128}},
        {{10, 20, 30, 0}, {0, 0, 0, 0}},
        {{200, 100, 255, 100}, {255, 255, 255, 100}}, // colour above alpha saturates
        {{255, 0, 1, 255}, {255, 0, 1, 255}},
    };
    for (const Case& c : cases)
        ForEachKernelPath([&](const std::string& path) {
            TestFrame f(9, 1, 4, kBGRA8);
            f.Fill(c.in);
            ASSERT_TRUE(UnpremultiplyBGRA8(f.buffer.data, f.buffer.data, 9, 1, f.buffer.stride, f.buffer.stride));
            EXPECT_EQ(f.Get<uint8_t>(8, 0, 4), std::vector<uint8_t>(c.bgra, c.bgra + 4)) << path;
            // The same pixel with alpha first.
            TestFrame g(9, 1, 4, kARGB8);
            const uint8_t argb[4] = {c.in[3], c.in[0], c.in[1], c.in[2]};
            g.Fill(argb);
            ASSERT_TRUE(UnpremultiplyARGB8(g.buffer.data, g.buffer.data, 9, 1, g.buffer.stride, g.buffer.stride));
            EXPECT_EQ(g.Get<uint8_t>(8, 0, 4), (std::vector<uint8_t>{c.bgra[3], c.bgra[0], c.bgra[1], c.bgra[2]}))
                << path;
        });
    ForEachKernelPath([](const std::string& path) {
        TestFrame f(9, 1, 16, kARGB32F);
        const float px[4] = {0.5f, 0.25f, 0.5f, 0.125f};
        f.Fill(px);
        f.Set(0, 0, {0.0f, 0.5f, 0.5f, 0.5f});
        f.Set(1, 0, {-1.0f, 0.5f, 0.5f, 0.5f});
        ASSERT_TRUE(UnpremultiplyARGB32F(f.buffer.data, f.buffer.data, 9, 1, f.buffer.stride, f.buffer.stride));
        EXPECT_EQ(f.Get<float>(8, 0, 4), (std::vector<float>{0.5f, 0.5f, 1.0f, 0.25f})) << path;
        EXPECT_EQ(f.Get<float>(0, 0, 4), (std::vector<float>{0.0f, 0.0f, 0.0f, 0.0f})) << path;
        EXPECT_EQ(f.Get<float>(1, 0, 4), (std::vector<float>{-1.0f, 0.0f, 0.0f, 0.0f})) << path;
    });
}

TEST(Premultiply, EightBitKernelsAgreeWithIntegerArithmeticEverywhere)
{
    // Every colour with every alpha, on every path.
    ForEachKernelPath([](const std::string& path) {
        TestFrame f(256, 256, 4, kBGRA8);
        for (int a = 0; a < 256; ++a)
            for (int c = 0; c < 256; ++c)
                f.Set(c, a, {uint8_t(c), uint8_t(255 - c), uint8_t(c ^ 0x33), uint8_t(a)});
        TestFrame un(256, 256, 4, kBGRA8), pre(256, 256, 4, kARGB8);
        ASSERT_TRUE(UnpremultiplyBGRA8(f.buffer.data, un.buffer.data, 256, 256, f.buffer.stride, un.buffer.stride));
        int wrong = 0;
        for (int a = 0; a < 256; ++a)
            for (int c = 0; c < 256; ++c) {
                const uint8_t* s = f.At(c, a);
                const uint8_t* u = un.At(c, a);
                for (int ch = 0; ch < 3; ++ch) {
                    const int expected = a == 0 ? 0 : std::min(255, s[ch] * 255 / a);
                    wrong += u[ch] != expected;
                }
                wrong += u[3] != a;
            }
        EXPECT_EQ(wrong, 0) << "unpremultiply on " << path;
        for (int a = 0; a < 256; ++a)
            for (int c = 0; c < 256; ++c)
                f.Set(c, a, {uint8_t(a), uint8_t(c), uint8_t(255 - c), uint8_t(c ^ 0x33)});
        ASSERT_TRUE(PremultiplyARGB8(f.buffer.data, pre.buffer.data, 256, 256, f.buffer.stride, pre.buffer.stride));
        wrong = 0;
        for (int a = 0; a < 256; ++a)
            for (int c = 0; c < 256; ++c) {
                const uint8_t* s = f.At(c, a);
                const uint8_t* p = pre.At(c, a);
                wrong += p[0] != a;
                for (int ch = 1; ch < 4; ++ch)
                    wrong += p[ch] != s[ch] * a / 255;
            }
        EXPECT_EQ(wrong, 0) << "premultiply on " << path;
    });
}

TEST(InvertChannelImage, ByFormatAndBytesPerPixel)
{
    TestFrame f(3, 2, 16, kBGRA32F);
    const float px[4] = {0.25f, 0.5f, 1.0f, 0.0f};
    f.Fill(px);
    EXPECT_FALSE(InvertChannelImage(f.buffer, 4));
    EXPECT_FALSE(InvertChannelImage(f.buffer, -1));
    ASSERT_TRUE(InvertChannelImage(f.buffer, 0));
    EXPECT_EQ(f.Get<float>(2, 1, 4), (std::vector<float>{0.75f, 0.5f, 1.0f, 0.0f}));

    TestFrame m(3, 2, 4, kMono32F);
    const float mv[1] = {0.25f};
    m.Fill(mv);
    ASSERT_TRUE(InvertChannelImage(m.buffer, 99));
    EXPECT_EQ(m.Get<float>(2, 1, 1)[0], 0.75f);

    TestFrame b(3, 2, 4, kARGB8);
    const uint8_t bv[4] = {0, 10, 200, 255};
    b.Fill(bv);
    ASSERT_TRUE(InvertChannelImage(b.buffer, 2));
    EXPECT_EQ(b.Get<uint8_t>(2, 1, 4), (std::vector<uint8_t>{0, 10, 55, 255}));
    EXPECT_FALSE(InvertChannelImage(b.buffer, 4));

    TestFrame one(5, 2, 1, kMono8); // every byte, whatever the channel
    const uint8_t ov[1] = {1};
    one.Fill(ov);
    ASSERT_TRUE(InvertChannelImage(one.buffer, 7));
    EXPECT_EQ(one.At(4, 1)[0], 254);

    TestFrame two(5, 2, 2, kYUY2);
    EXPECT_FALSE(InvertChannelImage(two.buffer, 0));
    ImageBuffer empty;
    EXPECT_FALSE(InvertChannelImage(empty, 0));
}

TEST(CopyChannelImage, ExtractInsertAndChannelToChannel)
{
    TestFrame f4(4, 2, 16, kBGRA32F), f1(4, 2, 4, kMono32F), g4(4, 2, 16, kARGB32F);
    const float px[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    f4.Fill(px);
    const float zero[4] = {0, 0, 0, 0};
    g4.Fill(zero);
    ASSERT_TRUE(CopyChannelImage(f4.buffer, f1.buffer, 2, 0));
    EXPECT_EQ(f1.Get<float>(3, 1, 1)[0], 0.3f);
    ASSERT_TRUE(CopyChannelImage(f1.buffer, g4.buffer, 0, 3));
    EXPECT_EQ(g4.Get<float>(3, 1, 4), (std::vector<float>{0, 0, 0, 0.3f}));
    ASSERT_TRUE(CopyChannelImage(f4.buffer, g4.buffer, 0, 1));
    EXPECT_EQ(g4.Get<float>(3, 1, 4), (std::vector<float>{0, 0.1f, 0, 0.3f}));

    TestFrame b4(4, 2, 4, kBGRA8), b1(4, 2, 1, kMono8);
    const uint8_t bv[4] = {1, 2, 3, 4};
    b4.Fill(bv);
    ASSERT_TRUE(CopyChannelImage(b4.buffer, b1.buffer, 3, 0));
    EXPECT_EQ(b1.At(3, 1)[0], 4);
    ASSERT_TRUE(CopyChannelImage(b1.buffer, b4.buffer, 0, 0));
    EXPECT_EQ(b4.Get<uint8_t>(3, 1, 4), (std::vector<uint8_t>{4, 2, 3, 4}));

    EXPECT_FALSE(CopyChannelImage(f4.buffer, b1.buffer, 0, 0)); // 16 to 1 byte
    EXPECT_FALSE(CopyChannelImage(b4.buffer, f4.buffer, 0, 0));
    EXPECT_FALSE(CopyChannelImage(b4.buffer, b1.buffer, 4, 0)); // no channel 4
    TestFrame yuy2(4, 2, 2, kYUY2);
    EXPECT_FALSE(CopyChannelImage(yuy2.buffer, b1.buffer, 0, 0));
}

TEST(CompositeImages, FloatAndEightBitFormulas)
{
    struct FloatCase {
        int32_t format;
        bool premultiplied;
        float top[4], bottom[4], expected[4];
    };
    const FloatCase floatCases[] = {
        {kBGRA32F, false, {0, 0, 1, 0.5f}, {1, 0, 0, 1}, {0.5f, 0, 0.5f, 1}},
        {kRGBA32F, false, {0, 0, 1, 0.5f}, {1, 0, 0, 0.5f}, {0.25f, 0, 0.5f, 0.75f}},
        {kARGB32F, false, {0.5f, 1, 0, 0}, {1, 0, 0, 1}, {1, 0.5f, 0, 0.5f}},
        {kBGRA32F, true, {0, 0, 0.5f, 0.5f}, {1, 0, 0, 1}, {0.5f, 0, 0.5f, 1}},
        {kARGB32F, true, {0.25f, 0.25f, 0, 0}, {1, 0, 1, 0}, {1, 0.25f, 0.75f, 0}},
    };
    for (const FloatCase& c : floatCases)
        ForEachKernelPath([&](const std::string& path) {
            TestFrame t(9, 2, 16, c.format), b(10, 3, 16, c.format, 4), d(9, 2, 16, c.format, 0, true);
            t.Fill(c.top);
            b.Fill(c.bottom);
            ASSERT_TRUE(CompositeImages(t.buffer, b.buffer, d.buffer, c.premultiplied));
            EXPECT_EQ(d.Get<float>(8, 1, 4), std::vector<float>(c.expected, c.expected + 4))
                << c.format << (c.premultiplied ? " premultiplied" : " straight") << " on " << path;
        });

    struct ByteCase {
        int32_t format;
        bool premultiplied;
        uint8_t top[4], bottom[4], expected[4];
    };
    const ByteCase byteCases[] = {
        // ARGB8, alpha first, truncating divisions.
        {kARGB8, false, {128, 255, 0, 0}, {255, 0, 0, 255}, {255, 128, 0, 127}},
        {kARGB8, true, {128, 128, 0, 0}, {255, 0, 0, 255}, {255, 128, 0, 127}},
        {kARGB8, true, {200, 200, 200, 200}, {255, 255, 255, 255}, {255, 255, 255, 255}},
        // BGRA8 through the image primitives (rounded divisions).
        {kBGRA8, false, {0, 0, 255, 128}, {255, 0, 0, 255}, {127, 0, 128, 255}},
    };
    for (const ByteCase& c : byteCases) {
        TestFrame t(5, 1, 4, c.format), b(5, 1, 4, c.format), d(5, 1, 4, c.format);
        t.Fill(c.top);
        b.Fill(c.bottom);
        ASSERT_TRUE(CompositeImages(t.buffer, b.buffer, d.buffer, c.premultiplied));
        EXPECT_EQ(d.Get<uint8_t>(4, 0, 4), std::vector<uint8_t>(c.expected, c.expected + 4)) << c.format;
    }

    TestFrame rgba(2, 2, 4, kRGBA8), other(2, 2, 4, kRGBA8);
    EXPECT_FALSE(CompositeImages(rgba.buffer, other.buffer, other.buffer, false));
    TestFrame zeroBytes(2, 2, 0, kBGRA8), dst(2, 2, 4, kBGRA8);
    EXPECT_FALSE(CompositeImages(zeroBytes.buffer, dst.buffer, dst.buffer, false));
    ImageBuffer empty;
    TestFrame argb(2, 2, 4, kARGB8);
    EXPECT_FALSE(CompositeImages(argb.buffer, argb.buffer, empty, false));
}

TEST(ReorderChannels32F, ReordersInPlaceAndChecksTheOrder)
{
    TestFrame f(5, 2, 16, kRGBA32F, 8);
    const float px[4] = {1, 2, 3, 4};
    f.Fill(px);
    const int32_t order[4] = {2, 1, 0, 3};
    ASSERT_TRUE(ReorderChannels32F(f.buffer, order));
    EXPECT_EQ(f.Get<float>(4, 1, 4), (std::vector<float>{3, 2, 1, 4}));
    const int32_t bad[4] = {0, 1, 2, 4};
    EXPECT_FALSE(ReorderChannels32F(f.buffer, bad));
    EXPECT_FALSE(ReorderChannels32F(f.buffer, nullptr));
    TestFrame narrow(5, 2, 4, kRGBA32F);
    EXPECT_FALSE(ReorderChannels32F(narrow.buffer, order));
}

// Every kernel with a vector form against the reference: random pixels,
// odd widths, padded and negative-stride frames, guard pages.
TEST(FrameKernels, VectorPathsMatchTheReference)
{
    uint32_t seed = 40;
    for (const Shape& s : corvane::testing::framepaths::Shapes()) {
        const std::string what = corvane::testing::framepaths::Describe(s);
        ++seed;
        auto frame = [&](int32_t bytes, int32_t format, bool flip, bool floats, uint32_t salt) {
            auto f =
                std::make_unique<TestFrame>(s.width, s.height, bytes, format, s.padding, s.negative != flip, s.guard);
            if (floats)
                f->FillRandomFloats(seed + salt);
            else
                f->FillRandom(seed + salt);
            return f;
        };
        auto pairRun = [&](int32_t sb, int32_t sf, bool sFloat, int32_t db, int32_t df,
                           const std::function<void(ImageBuffer&, ImageBuffer&)>& op) {
            return [=, &frame]() {
                auto a = frame(sb, sf, false, sFloat, 1);
                auto b = frame(db, df, true, false, 2);
                op(a->buffer, b->buffer);
                return Join(a->Snapshot(), b->Snapshot());
            };
        };
        const std::pair<int32_t, int32_t> toFloat[] = {
            {kBGRA8, kBGRA32F}, {kBGRA8, kARGB32F}, {kBGRA8, kRGBA32F}, {kARGB8, kARGB32F}};
        for (auto [from, to] : toFloat) {
            ExpectSameOnAllPaths(pairRun(4, from, false, 16, to,
                                         [](ImageBuffer& a, ImageBuffer& b) { ASSERT_TRUE(ConvertFormatImage(a, b)); }),
                                 "8-bit to float " + what);
            ExpectSameOnAllPaths(
                pairRun(16, to, true, 4, from, [](ImageBuffer& a, ImageBuffer& b) { ConvertFormatImage(a, b); }),
                "float to 8-bit " + what);
        }
        ExpectSameOnAllPaths(
            pairRun(4, kRGBA8, false, 4, kARGB8,
                    [](ImageBuffer& a, ImageBuffer& b) { ASSERT_TRUE(ConvertChannelOrderImage(a, b)); }),
            "channel order " + what);
        for (int32_t sixteen : {kBGRA16, kARGB16})
            for (int32_t fl : {kBGRA32F, kARGB32F}) {
                ExpectSameOnAllPaths(
                    pairRun(8, sixteen, false, 16, fl,
                            [](ImageBuffer& a, ImageBuffer& b) { ASSERT_TRUE(Convert16BitImage(a, b)); }),
                    "16-bit to float " + what);
                ExpectSameOnAllPaths(
                    pairRun(16, fl, true, 8, sixteen,
                            [](ImageBuffer& a, ImageBuffer& b) { ASSERT_TRUE(Convert16BitImage(a, b)); }),
                    "float to 16-bit " + what);
            }
        ExpectSameOnAllPaths(
            pairRun(4, kBGRA8, false, 4, kARGB8,
                    [](ImageBuffer& a, ImageBuffer& b) {
                        ASSERT_TRUE(PremultiplyARGB8(a.data, b.data, a.width, a.height, a.stride, b.stride));
                        ASSERT_TRUE(UnpremultiplyBGRA8(a.data, a.data, a.width, a.height, a.stride, a.stride));
                        ASSERT_TRUE(UnpremultiplyARGB8(b.data, b.data, b.width, b.height, b.stride, b.stride));
                    }),
            "8-bit premultiply " + what);
        ExpectSameOnAllPaths(
            pairRun(16, kBGRA32F, true, 16, kARGB32F,
                    [](ImageBuffer& a, ImageBuffer& b) {
                        ASSERT_TRUE(PremultiplyBGRA32F(a.data, b.data, a.width, a.height, a.stride, b.stride));
                        ASSERT_TRUE(PremultiplyARGB32F(a.data, a.data, a.width, a.height, a.stride, a.stride));
                        ASSERT_TRUE(UnpremultiplyBGRA32F(b.data, a.data, a.width, a.height, b.stride, a.stride));
                        ASSERT_TRUE(UnpremultiplyARGB32F(b.data, b.data, b.width, b.height, b.stride, b.stride));
                    }),
            "float premultiply " + what);
        for (int32_t format : {kBGRA32F, kARGB32F, kRGBA32F})
            for (bool premultiplied : {false, true})
                ExpectSameOnAllPaths(
                    [&, format, premultiplied]() {
                        auto t = frame(16, format, false, true, 3);
                        auto b = frame(16, format, true, true, 4);
                        auto d = frame(16, format, false, false, 5);
                        EXPECT_TRUE(CompositeImages(t->buffer, b->buffer, d->buffer, premultiplied));
                        EXPECT_TRUE(CompositeImages(t->buffer, b->buffer, b->buffer, premultiplied));
                        return Join(d->Snapshot(), b->Snapshot());
                    },
                    "float composite " + what);
    }
}

// Frames whose float output exceeds the caches are written with streaming
// stores from the first aligned pixel of each row; rows whose start is not
// on a pixel boundary of the vector fall back to plain stores.
TEST(ConvertFormatImage, LargeFloatOutputsMatchTheReference)
{
    for (int32_t padding : {16, 4}) {
        ExpectSameOnAllPaths(
            [&]() {
                TestFrame src(1031, 1100, 4, kBGRA8, 3);
                TestFrame dst(1031, 1100, 16, kBGRA32F, padding);
                src.FillRandom(8);
                EXPECT_TRUE(ConvertFormatImage(src.buffer, dst.buffer));
                return dst.Snapshot();
            },
            "large 8-bit to float, padding " + std::to_string(padding));
    }
}

TEST(ConvertFormatImage, LargeByteOutputsMatchTheReference)
{
    // Past the streaming size on the byte side, with rows that start on and
    // off a vector boundary, in both channel orders.
    struct Case {
        int32_t sourceFormat, padding;
    };
    for (const Case c : {Case{kBGRA32F, 0}, Case{kARGB32F, 12}}) {
        ExpectSameOnAllPaths(
            [&]() {
                TestFrame src(2053, 2100, 16, c.sourceFormat, 16);
                TestFrame dst(2053, 2100, 4, kBGRA8, c.padding);
                src.FillRandomFloats(9);
                EXPECT_TRUE(ConvertFormatImage(src.buffer, dst.buffer));
                return dst.Snapshot();
            },
            "large float to 8-bit, padding " + std::to_string(c.padding));
    }
}
