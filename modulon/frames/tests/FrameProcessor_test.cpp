// The frame processor as a host adapter calls it: through IFrameProcessor4
// pointers, on guard-paged frames that the host owns.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "modulon/interfaces/FrameProcessorInterfaces.h"
#include "common/DLLDependentObject.h"
#include "modulon/frames/FrameProcessor.h"
#include "modulon/frames/tests/TestFrames.h"

using namespace corvane::testing::frames;

namespace {

const float kUnit = Bits(0x3B808081u); // 1 / 255 as the byte-to-float factor

PixelFormat Code(int32_t code) { return static_cast<PixelFormat>(code); }

class FrameProcessorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fp = corvane::frames::CreateFrameProcessorObject();
        ASSERT_NE(fp, nullptr);
    }
    void TearDown() override { EXPECT_EQ(fp->Release(), 0u); }

    IFrameProcessor4* fp = nullptr;
};

// --- Identity and lifetime ------------------------------------------------------------

TEST(FrameProcessorLifetime, EveryIdentifierGivesTheSameTableAndOneReference)
{
    IFrameProcessor4* fp = corvane::frames::CreateFrameProcessorObject();
    ASSERT_NE(fp, nullptr);
    for (const GUID& iid :
         {IID_IUnknown, IID_IFrameProcessor, IID_IFrameProcessor2, IID_IFrameProcessor3, IID_IFrameProcessor4}) {
        void* out = nullptr;
        EXPECT_EQ(fp->QueryInterface(iid, &out), S_OK);
        EXPECT_EQ(out, static_cast<void*>(fp));
    }
    // 1 at creation + 5 answers.
    EXPECT_EQ(fp->AddRef(), 7u);
    for (uint32_t expected = 6; expected >= 1; --expected)
        EXPECT_EQ(fp->Release(), expected);
    EXPECT_EQ(fp->Release(), 0u);
}

TEST(FrameProcessorLifetime, UnknownIdentifiersAndNullOutPointers)
{
    IFrameProcessor4* fp = corvane::frames::CreateFrameProcessorObject();
    const GUID unknown = {0xB9D19C11, 0x28CC, 0x4C17, {0x80, 0xC6, 0x23, 0x5D, 0xAD, 0x31, 0x68, 0x4B}};
    void* out = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(fp->QueryInterface(unknown, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(fp->QueryInterface(IID_IFrameProcessor4, nullptr), E_FAIL);
    // Neither answer added a reference.
    EXPECT_EQ(fp->AddRef(), 2u);
    EXPECT_EQ(fp->Release(), 1u);
    EXPECT_EQ(fp->Release(), 0u);
}

TEST(FrameProcessorLifetime, SlotTwentyEightDestroysTheObject)
{
    // Called by position as Release does; the sanitizer build reports a leak
    // or a double free if the slot does not free exactly once.
    IFrameProcessor4* fp = corvane::frames::CreateFrameProcessorObject();
    ASSERT_NE(fp, nullptr);
    fp->DeletingDestructor(1);
}

TEST(FrameProcessorLifetime, KeepsItsLibraryLoadedWhileItLives)
{
    const int32_t before = Common::LiveObjectCount();
    IFrameProcessor4* fp = corvane::frames::CreateFrameProcessorObject();
    EXPECT_EQ(Common::LiveObjectCount(), before + 1);
    EXPECT_EQ(Common::CanUnloadNow(), 0);
    EXPECT_EQ(fp->Release(), 0u);
    EXPECT_EQ(Common::LiveObjectCount(), before);
}

TEST(FrameProcessorLifetime, ObjectsAreIndependent)
{
    IFrameProcessor4* a = corvane::frames::CreateFrameProcessorObject();
    IFrameProcessor4* b = corvane::frames::CreateFrameProcessorObject();
    EXPECT_NE(a, b);
    EXPECT_EQ(a->Release(), 0u);
    TestFrame frame(PixelFormat::Mono8, 1, 1, 2);
    EXPECT_TRUE(b->FlipVertical(frame.get()));
    EXPECT_EQ(b->Release(), 0u);
}

// --- Formats without a layout -------------------------------------------------------

TEST_F(FrameProcessorTest, CodesWithoutLayoutAreRefusedByEveryFormatChoice)
{
    for (int32_t code : {2, 5, 10, 13, 14}) {
        SCOPED_TRACE("format " + std::to_string(code));
        TestFrame a(Code(code), 4, 4, 2);
        TestFrame b(Code(code), 4, 4, 2);
        TestFrame c(Code(code), 4, 4, 2);
        a.Scramble(1);
        const std::vector<uint8_t> before = a.Snapshot();
        const int32_t order[4] = {3, 2, 1, 0};
        const float limits[4] = {0.5f, 0.5f, 0.5f, 0.5f};
        EXPECT_FALSE(fp->CopyFrame(a.get(), b.get()));
        EXPECT_FALSE(fp->ResizeFrame(a.get(), b.get(), 1));
        EXPECT_FALSE(fp->ConvertChannelOrder(a.get(), b.get()));
        EXPECT_FALSE(fp->SetChannel(a.get(), 0, 7));
        EXPECT_FALSE(fp->CompositeOver(b.get(), a.get(), c.get(), 0));
        EXPECT_FALSE(fp->SwapChannels(a.get(), order));
        EXPECT_FALSE(fp->Premultiply(a.get()));
        EXPECT_EQ(a->premultiplied, 0);
        EXPECT_FALSE(fp->CopyChannel(a.get(), b.get(), 0, 1));
        EXPECT_FALSE(fp->Square(a.get()));
        EXPECT_FALSE(fp->SquareRoot(a.get()));
        EXPECT_FALSE(fp->ClampBelow(a.get(), limits));
        EXPECT_FALSE(fp->ConvertDepth(a.get(), b.get()));
        EXPECT_FALSE(fp->Convert16Bit(a.get(), b.get()));
        EXPECT_FALSE(fp->UnpremultiplyCopy(a.get(), b.get()));
        EXPECT_FALSE(fp->ConvertFormat(a.get(), b.get()));
        EXPECT_FALSE(fp->ConvertYUY2ToBGRA(a.get(), nullptr, b.get(), 0));
        EXPECT_FALSE(fp->ConvertBGRAToYUY2(a.get(), b.get(), nullptr, 0));
        a->premultiplied = 1;
        EXPECT_FALSE(fp->UnpremultiplyCopy(a.get(), b.get()));
        EXPECT_FALSE(fp->Unpremultiply(a.get()));
        EXPECT_EQ(a->premultiplied, 1);
        // The float YCbCr pair does nothing outside ARGB32F and says so with true.
        EXPECT_TRUE(fp->YCbCrToRGB(a.get(), b.get()));
        EXPECT_TRUE(fp->RGBToYCbCr(a.get(), b.get()));
        EXPECT_EQ(a.Snapshot(), before);
        EXPECT_TRUE(b.Untouched());
        EXPECT_TRUE(c.Untouched());
    }
}

TEST_F(FrameProcessorTest, CodesWithoutLayoutGoByBytesPerPixelWhereTheOperationDoes)
{
    for (int32_t code : {2, 5, 10, 13, 14}) {
        SCOPED_TRACE("format " + std::to_string(code));
        TestFrame frame(Code(code), 4, 2, 2);
        frame.FillWith([](int x, int y) { return Px8{uint8_t(x), uint8_t(y), 10, 20}; });
        EXPECT_TRUE(fp->FlipVertical(frame.get()));
        EXPECT_EQ(frame.Get<Px8>(1, 0), (Px8{1, 1, 10, 20}));

        TestFrame bytes(PixelFormat::Mono8, 1, 3, 2);
        EXPECT_TRUE(fp->CopyFrame(frame.get(), bytes.get())); // one byte per pixel of the common width
        EXPECT_EQ(bytes.Get<Byte2>(0, 0), (Byte2{0, 1}));

        TestFrame flipped(Code(code), 4, 2, 2);
        EXPECT_TRUE(fp->CopyFlipped(frame.get(), flipped.get()));
        EXPECT_EQ(flipped.Get<Px8>(1, 1), (Px8{1, 1, 10, 20}));

        EXPECT_TRUE(fp->InvertChannel(frame.get(), 3));
        EXPECT_EQ(frame.Get<Px8>(0, 0), (Px8{0, 1, 10, 235}));
    }
}

// --- Copies ---------------------------------------------------------------------------

TEST_F(FrameProcessorTest, CopyFrameCopiesTheCommonRegionOnly)
{
    TestFrame source(PixelFormat::BGRA8, 4, 100, 50);
    TestFrame destination(PixelFormat::BGRA8, 4, 60, 80, 1, 8);
    source.FillWith([](int x, int y) { return Px8{uint8_t(x), uint8_t(y), uint8_t(x + y), 255}; });
    ASSERT_TRUE(fp->CopyFrame(source.get(), destination.get()));
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 60; ++x) {
            const Px8 expected =
                y < 50 ? Px8{uint8_t(x), uint8_t(y), uint8_t(x + y), 255} : Px8{kFill, kFill, kFill, kFill};
            ASSERT_EQ(destination.Get<Px8>(x, y), expected) << x << "," << y;
        }
    EXPECT_TRUE(destination.PaddingUntouched());
}

TEST_F(FrameProcessorTest, CopyFrameByFormat)
{
    struct Case {
        PixelFormat source;
        int32_t sourceBytes;
        PixelFormat destination;
        int32_t destinationBytes;
        bool copies;
        int32_t bytesCopied; // per pixel
    };
    const Case cases[] = {
        {PixelFormat::RGBA8, 4, PixelFormat::RGBA8, 4, true, 4},
        {PixelFormat::ARGB8, 4, PixelFormat::ARGB8, 4, true, 4},
        {PixelFormat::RGBA32F, 16, PixelFormat::RGBA32F, 16, true, 16},
        {PixelFormat::BGRA32F, 16, PixelFormat::BGRA32F, 16, true, 16},
        {PixelFormat::Mono32F, 4, PixelFormat::Mono32F, 4, true, 4},
        {PixelFormat::Mono8, 1, PixelFormat::Mono8, 1, true, 1},
        {PixelFormat::YUY2, 2, PixelFormat::Mono8, 1, true, 1},
        {PixelFormat::BGRA16, 8, PixelFormat::BGRA16, 8, false, 0},
        {PixelFormat::Mono8, 1, PixelFormat::BGRA8, 4, false, 0},
        {PixelFormat::Alpha12, 2, PixelFormat::Alpha12, 2, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(int(c.source)) + " -> " + std::to_string(int(c.destination)));
        TestFrame source(c.source, c.sourceBytes, 3, 2);
        TestFrame destination(c.destination, c.destinationBytes, 3, 2);
        source.Scramble(7);
        EXPECT_EQ(fp->CopyFrame(source.get(), destination.get()), c.copies);
        if (!c.copies) {
            EXPECT_TRUE(destination.Untouched());
            continue;
        }
        for (int y = 0; y < 2; ++y)
            EXPECT_EQ(std::memcmp(source.At(0, y), destination.At(0, y), size_t(3 * c.bytesCopied)), 0);
    }
    EXPECT_FALSE(fp->CopyFrame(nullptr, nullptr));
}

TEST_F(FrameProcessorTest, OppositeStrideSignsTurnThePictureUpsideDown)
{
    for (const auto& [sourceSign, destinationSign] : {std::pair{1, -1}, {-1, 1}, {-1, -1}, {1, 1}}) {
        SCOPED_TRACE(std::to_string(sourceSign) + " " + std::to_string(destinationSign));
        TestFrame source(PixelFormat::BGRA8, 4, 2, 3, sourceSign, 4);
        TestFrame destination(PixelFormat::BGRA8, 4, 2, 3, destinationSign);
        source.FillWith([](int x, int y) { return Px8{uint8_t(x), uint8_t(y), 0, 0}; });
        ASSERT_TRUE(fp->CopyFrame(source.get(), destination.get()));
        const bool flipped = sourceSign != destinationSign;
        for (int y = 0; y < 3; ++y)
            EXPECT_EQ(destination.Get<Px8>(1, y), (Px8{1, uint8_t(flipped ? 2 - y : y), 0, 0}));
    }
}

TEST_F(FrameProcessorTest, ConvertFormatBetweenOppositeStridesFlipsToo)
{
    TestFrame source(PixelFormat::BGRA8, 4, 1, 2, -1);
    TestFrame destination(PixelFormat::BGRA32F, 16, 1, 2);
    source.Put(0, 0, Px8{255, 0, 0, 255});
    source.Put(0, 1, Px8{0, 0, 0, 255});
    ASSERT_TRUE(fp->ConvertFormat(source.get(), destination.get()));
    EXPECT_EQ(destination.Get<PxF>(0, 0), (PxF{0, 0, 0, 1}));
    EXPECT_EQ(destination.Get<PxF>(0, 1), (PxF{1, 0, 0, 1}));
}

// --- Resize ---------------------------------------------------------------------------

TEST_F(FrameProcessorTest, ResizeInterpolationChoices)
{
    struct Case {
        int32_t interpolation;
        std::array<uint8_t, 4> row;
    };
    const Case cases[] = {
        {0, {0, 0, 200, 200}},  // nearest
        {2, {0, 41, 159, 214}}, // cubic (Catmull-Rom overshoots the step)
        {1, {0, 50, 150, 200}}, // every other value is linear
        {3, {0, 50, 150, 200}}, {-1, {0, 50, 150, 200}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.interpolation);
        TestFrame source(PixelFormat::BGRA8, 4, 2, 1);
        TestFrame destination(PixelFormat::BGRA8, 4, 4, 1);
        source.Put(0, 0, Px8{0, 0, 0, 0});
        source.Put(1, 0, Px8{200, 200, 200, 200});
        ASSERT_TRUE(fp->ResizeFrame(source.get(), destination.get(), c.interpolation));
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(destination.Get<Px8>(x, 0), (Px8{c.row[x], c.row[x], c.row[x], c.row[x]})) << x;
    }
}

TEST_F(FrameProcessorTest, ResizeKeepsDisplayOrderOfSignedStrides)
{
    // The whole source in display rows: value 0 on the first row, 1 on the
    // second, stored bottom-up.
    TestFrame source(PixelFormat::RGBA32F, 16, 1, 2, -1);
    TestFrame destination(PixelFormat::RGBA32F, 16, 1, 4);
    source.Put(0, 0, PxF{0, 0, 0, 0});
    source.Put(0, 1, PxF{1, 1, 1, 1});
    ASSERT_TRUE(fp->ResizeFrame(source.get(), destination.get(), 1));
    const float expected[4] = {0.0f, 0.25f, 0.75f, 1.0f};
    for (int y = 0; y < 4; ++y)
        EXPECT_EQ(destination.Get<PxF>(0, y)[2], expected[y]) << y;
}

TEST_F(FrameProcessorTest, ResizeRefusals)
{
    TestFrame mono(PixelFormat::Mono8, 1, 4, 4);
    TestFrame destination(PixelFormat::BGRA8, 4, 4, 4);
    TestFrame source(PixelFormat::BGRA8, 4, 4, 4);
    EXPECT_FALSE(fp->ResizeFrame(mono.get(), destination.get(), 1));
    EXPECT_FALSE(fp->ResizeFrame(source.get(), nullptr, 1));
    FrameDescriptor empty = *source.get();
    empty.data = nullptr;
    EXPECT_FALSE(fp->ResizeFrame(&empty, destination.get(), 1));
    EXPECT_FALSE(fp->ResizeFrame(source.get(), &empty, 1));
    EXPECT_TRUE(destination.Untouched());
}

// --- Packed 4:2:2 through the image primitives ------------------------------------------

TEST_F(FrameProcessorTest, Packed422BothWays)
{
    TestFrame packed(PixelFormat::YUY2, 2, 2, 1);
    const std::array<uint8_t, 4> whiteBlack = {235, 128, 16, 128};
    packed.Put(0, 0, whiteBlack);
    TestFrame bgra(PixelFormat::BGRA8, 4, 2, 1);
    ASSERT_TRUE(fp->ConvertYCbCr422ToBGRA(packed.get(), bgra.get(), 77));
    EXPECT_EQ(bgra.Get<Px8>(0, 0), (Px8{255, 255, 255, 77}));
    EXPECT_EQ(bgra.Get<Px8>(1, 0), (Px8{0, 0, 0, 77}));

    TestFrame back(PixelFormat::YUY2, 2, 2, 1);
    ASSERT_TRUE(fp->ConvertBGRAToYCbCr422(bgra.get(), back.get()));
    EXPECT_EQ(back.Get<decltype(whiteBlack)>(0, 0), whiteBlack);
}

TEST_F(FrameProcessorTest, Packed422RefusesWhatTheImagePrimitivesCannotTake)
{
    struct Case {
        const char* name;
        Layout source;
        Layout destination;
    };
    const Case cases[] = {
        {"negative source stride", {PixelFormat::YUY2, 2, 2, 2, -1}, {PixelFormat::BGRA8, 4, 2, 2}},
        {"negative destination stride", {PixelFormat::YUY2, 2, 2, 2}, {PixelFormat::BGRA8, 4, 2, 2, -1}},
        {"empty width", {PixelFormat::YUY2, 2, 0, 2}, {PixelFormat::BGRA8, 4, 2, 2}},
        {"empty height", {PixelFormat::YUY2, 2, 2, 2}, {PixelFormat::BGRA8, 4, 2, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestFrame source(c.source);
        TestFrame destination(c.destination);
        source.Scramble(3);
        EXPECT_FALSE(fp->ConvertYCbCr422ToBGRA(source.get(), destination.get(), 255));
        EXPECT_TRUE(destination.Untouched());
        TestFrame bgra(PixelFormat::BGRA8, 4, c.source.width, c.source.height, c.source.strideSign);
        TestFrame yuv(PixelFormat::YUY2, 2, c.destination.width, c.destination.height, c.destination.strideSign);
        EXPECT_FALSE(fp->ConvertBGRAToYCbCr422(bgra.get(), yuv.get()));
        EXPECT_TRUE(yuv.Untouched());
    }
}

// --- One channel, compositing, channel swaps ------------------------------------------------

TEST_F(FrameProcessorTest, SetChannel)
{
    TestFrame bytes(PixelFormat::ARGB8, 4, 3, 2, -1, 4);
    bytes.FillWith([](int x, int y) { return Px8{1, 2, 3, 4}; });
    ASSERT_TRUE(fp->SetChannel(bytes.get(), 2, 9));
    EXPECT_EQ(bytes.Get<Px8>(2, 1), (Px8{1, 2, 9, 4}));
    EXPECT_TRUE(bytes.PaddingUntouched());

    for (const auto& [value, expected] : {std::pair<uint8_t, float>{255, 1.0f}, {1, kUnit}, {128, 128 * kUnit}}) {
        TestFrame floats(PixelFormat::BGRA32F, 16, 2, 2);
        floats.FillWith([](int, int) { return PxF{0.5f, 0.5f, 0.5f, 0.5f}; });
        ASSERT_TRUE(fp->SetChannel(floats.get(), 3, value));
        EXPECT_EQ(floats.Get<PxF>(1, 1), (PxF{0.5f, 0.5f, 0.5f, expected}));
    }

    struct Refusal {
        PixelFormat format;
        int32_t bytesPerPixel;
        int32_t channel;
    };
    for (const Refusal& r : {Refusal{PixelFormat::BGRA32F, 4, 0}, Refusal{PixelFormat::BGRA8, 16, 0},
                             Refusal{PixelFormat::RGBA8, 4, 0}, Refusal{PixelFormat::Mono8, 1, 0},
                             Refusal{PixelFormat::BGRA8, 4, 4}, Refusal{PixelFormat::ARGB32F, 16, -1}}) {
        TestFrame frame(r.format, r.bytesPerPixel, 2, 2);
        EXPECT_FALSE(fp->SetChannel(frame.get(), r.channel, 1));
        EXPECT_TRUE(frame.Untouched());
    }
    EXPECT_FALSE(fp->SetChannel(nullptr, 0, 0));
}

TEST_F(FrameProcessorTest, CompositeOverTakesTheDestinationFirst)
{
    struct Case {
        const char* name;
        PixelFormat format;
        uint8_t premultiplied;
        PxF top, bottom, expected;
    };
    const Case floatCases[] = {
        {"straight BGRA32F", PixelFormat::BGRA32F, 0, {0, 0, 1, 0.5f}, {1, 0, 0, 1}, {0.5f, 0, 0.5f, 1}},
        {"premultiplied BGRA32F", PixelFormat::BGRA32F, 1, {0, 0, 0.5f, 0.5f}, {1, 0, 0, 1}, {0.5f, 0, 0.5f, 1}},
        {"straight ARGB32F", PixelFormat::ARGB32F, 0, {0.5f, 1, 0, 0}, {1, 0, 0, 1}, {1, 0.5f, 0, 0.5f}},
        {"straight RGBA32F", PixelFormat::RGBA32F, 0, {1, 0, 0, 0.5f}, {0, 0, 1, 1}, {0.5f, 0, 0.5f, 1}},
    };
    for (const Case& c : floatCases) {
        SCOPED_TRACE(c.name);
        TestFrame top(c.format, 16, 2, 2), bottom(c.format, 16, 2, 2), destination(c.format, 16, 3, 3);
        top.FillWith([&](int, int) { return c.top; });
        bottom.FillWith([&](int, int) { return c.bottom; });
        ASSERT_TRUE(fp->CompositeOver(destination.get(), top.get(), bottom.get(), c.premultiplied));
        EXPECT_EQ(destination.Get<PxF>(1, 1), c.expected);
        EXPECT_EQ(destination.Get<PxF>(2, 2)[0], Bits(0xA5A5A5A5u)); // outside the common region
        EXPECT_EQ(top.Get<PxF>(0, 0), c.top);
        EXPECT_EQ(bottom.Get<PxF>(0, 0), c.bottom);
    }

    TestFrame top(PixelFormat::ARGB8, 4, 1, 1), bottom(PixelFormat::ARGB8, 4, 1, 1), dst(PixelFormat::ARGB8, 4, 1, 1);
    top.Put(0, 0, Px8{128, 255, 0, 0});
    bottom.Put(0, 0, Px8{255, 0, 0, 255});
    ASSERT_TRUE(fp->CompositeOver(dst.get(), top.get(), bottom.get(), 0));
    EXPECT_EQ(dst.Get<Px8>(0, 0), (Px8{255, 128, 0, 127}));

    TestFrame rgba(PixelFormat::RGBA8, 4, 1, 1), out(PixelFormat::RGBA8, 4, 1, 1);
    EXPECT_FALSE(fp->CompositeOver(out.get(), rgba.get(), rgba.get(), 0));
    EXPECT_TRUE(out.Untouched());
    EXPECT_FALSE(fp->CompositeOver(nullptr, rgba.get(), rgba.get(), 0));
}

TEST_F(FrameProcessorTest, SwapChannels)
{
    const int32_t order[4] = {2, 1, 0, 3};
    TestFrame bytes(PixelFormat::BGRA8, 4, 3, 2, 1, 4);
    bytes.FillWith([](int x, int) { return Px8{1, 2, 3, uint8_t(x)}; });
    ASSERT_TRUE(fp->SwapChannels(bytes.get(), order));
    EXPECT_EQ(bytes.Get<Px8>(2, 1), (Px8{3, 2, 1, 2}));
    EXPECT_TRUE(bytes.PaddingUntouched());

    TestFrame floats(PixelFormat::ARGB32F, 16, 2, 2, -1);
    floats.FillWith([](int, int) { return PxF{0.1f, 0.2f, 0.3f, 0.4f}; });
    const int32_t rotate[4] = {3, 3, 0, 1};
    ASSERT_TRUE(fp->SwapChannels(floats.get(), rotate));
    EXPECT_EQ(floats.Get<PxF>(1, 0), (PxF{0.4f, 0.4f, 0.1f, 0.2f}));

    const int32_t outside[4] = {0, 1, 2, 4};
    const int32_t negative[4] = {-1, 1, 2, 3};
    for (PixelFormat format : {PixelFormat::BGRA8, PixelFormat::BGRA32F}) {
        TestFrame frame(format, format == PixelFormat::BGRA8 ? 4 : 16, 2, 2);
        frame.Scramble(5);
        const auto before = frame.Snapshot();
        EXPECT_FALSE(fp->SwapChannels(frame.get(), outside));
        EXPECT_FALSE(fp->SwapChannels(frame.get(), negative));
        EXPECT_FALSE(fp->SwapChannels(frame.get(), nullptr));
        EXPECT_EQ(frame.Snapshot(), before);
    }
    TestFrame rgba(PixelFormat::RGBA8, 4, 2, 2);
    EXPECT_FALSE(fp->SwapChannels(rgba.get(), order));
}

// --- Premultiplication ------------------------------------------------------------------

TEST_F(FrameProcessorTest, PremultiplySetsTheFlag)
{
    TestFrame argb(PixelFormat::ARGB8, 4, 2, 1);
    argb.FillWith([](int, int) { return Px8{128, 255, 100, 1}; });
    ASSERT_TRUE(fp->Premultiply(argb.get()));
    EXPECT_EQ(argb.Get<Px8>(1, 0), (Px8{128, 128, 50, 0}));
    EXPECT_EQ(argb->premultiplied, 1);

    TestFrame bgra(PixelFormat::BGRA8, 4, 2, 2, -1);
    bgra.FillWith([](int, int) { return Px8{200, 100, 50, 128}; });
    ASSERT_TRUE(fp->Premultiply(bgra.get()));
    EXPECT_EQ(bgra.Get<Px8>(1, 1), (Px8{100, 50, 25, 128}));
    EXPECT_EQ(bgra->premultiplied, 1);

    TestFrame floats(PixelFormat::BGRA32F, 16, 1, 1);
    floats.Put(0, 0, PxF{0.5f, 1.0f, 0.25f, 0.5f});
    ASSERT_TRUE(fp->Premultiply(floats.get()));
    EXPECT_EQ(floats.Get<PxF>(0, 0), (PxF{0.25f, 0.5f, 0.125f, 0.5f}));

    TestFrame argbFloats(PixelFormat::ARGB32F, 16, 1, 1);
    argbFloats.Put(0, 0, PxF{0.5f, 1.0f, 0.25f, 0.5f});
    ASSERT_TRUE(fp->Premultiply(argbFloats.get()));
    EXPECT_EQ(argbFloats.Get<PxF>(0, 0), (PxF{0.5f, 0.5f, 0.125f, 0.25f}));
}

TEST_F(FrameProcessorTest, PremultiplyRefusals)
{
    TestFrame marked(PixelFormat::BGRA8, 4, 2, 1);
    marked.Scramble(9);
    marked->premultiplied = 1;
    const auto before = marked.Snapshot();
    EXPECT_FALSE(fp->Premultiply(marked.get()));
    EXPECT_EQ(marked.Snapshot(), before);
    EXPECT_EQ(marked->premultiplied, 1);

    TestFrame rgba(PixelFormat::RGBA8, 4, 2, 1);
    EXPECT_FALSE(fp->Premultiply(rgba.get()));
    EXPECT_EQ(rgba->premultiplied, 0);
    EXPECT_TRUE(rgba.Untouched());
    EXPECT_FALSE(fp->Premultiply(nullptr));
}

TEST_F(FrameProcessorTest, UnpremultiplyInPlace)
{
    TestFrame plain(PixelFormat::BGRA8, 4, 2, 1);
    EXPECT_TRUE(fp->Unpremultiply(plain.get()));
    EXPECT_TRUE(plain.Untouched());

    TestFrame argb(PixelFormat::ARGB8, 4, 2, 1);
    argb.Put(0, 0, Px8{128, 64, 32, 0});
    argb.Put(1, 0, Px8{0, 10, 20, 30});
    argb->premultiplied = 1;
    ASSERT_TRUE(fp->Unpremultiply(argb.get()));
    EXPECT_EQ(argb.Get<Px8>(0, 0), (Px8{128, 127, 63, 0}));
    EXPECT_EQ(argb.Get<Px8>(1, 0), (Px8{0, 0, 0, 0}));
    EXPECT_EQ(argb->premultiplied, 0);

    TestFrame floats(PixelFormat::ARGB32F, 16, 1, 1, -1);
    floats.Put(0, 0, PxF{0.5f, 0.25f, 0.5f, 0.0f});
    floats->premultiplied = 1;
    ASSERT_TRUE(fp->Unpremultiply(floats.get()));
    EXPECT_EQ(floats.Get<PxF>(0, 0), (PxF{0.5f, 0.5f, 1.0f, 0.0f}));

    TestFrame rgba(PixelFormat::RGBA8, 4, 2, 1);
    rgba->premultiplied = 1;
    EXPECT_FALSE(fp->Unpremultiply(rgba.get()));
    EXPECT_EQ(rgba->premultiplied, 1);
    EXPECT_TRUE(rgba.Untouched());
    EXPECT_FALSE(fp->Unpremultiply(nullptr));
}

TEST_F(FrameProcessorTest, UnpremultiplyCopy)
{
    TestFrame source(PixelFormat::BGRA8, 4, 3, 2);
    source.FillWith([](int x, int) { return x == 0 ? Px8{64, 64, 64, 128} : Px8{9, 9, 9, 0}; });
    source->premultiplied = 1;
    TestFrame destination(PixelFormat::BGRA8, 4, 2, 3);
    destination->premultiplied = 1;
    ASSERT_TRUE(fp->UnpremultiplyCopy(source.get(), destination.get()));
    EXPECT_EQ(destination.Get<Px8>(0, 1), (Px8{127, 127, 127, 128}));
    EXPECT_EQ(destination.Get<Px8>(1, 1), (Px8{0, 0, 0, 0}));
    EXPECT_EQ(destination.Get<Px8>(0, 2), (Px8{kFill, kFill, kFill, kFill}));
    EXPECT_EQ(destination->premultiplied, 0);
    EXPECT_EQ(source->premultiplied, 1);
    EXPECT_EQ(source.Get<Px8>(0, 0), (Px8{64, 64, 64, 128}));

    // A straight source is copied as it is.
    source->premultiplied = 0;
    destination->premultiplied = 1;
    ASSERT_TRUE(fp->UnpremultiplyCopy(source.get(), destination.get()));
    EXPECT_EQ(destination.Get<Px8>(0, 0), (Px8{64, 64, 64, 128}));
    EXPECT_EQ(destination->premultiplied, 0);

    TestFrame rgba(PixelFormat::RGBA8, 4, 1, 1), out(PixelFormat::RGBA8, 4, 1, 1);
    rgba->premultiplied = 1;
    out->premultiplied = 1;
    EXPECT_FALSE(fp->UnpremultiplyCopy(rgba.get(), out.get()));
    EXPECT_EQ(out->premultiplied, 1);
    EXPECT_TRUE(out.Untouched());
    FrameDescriptor empty = *out.get();
    empty.data = nullptr;
    EXPECT_FALSE(fp->UnpremultiplyCopy(source.get(), &empty));
}

// Each of the three operations that write the premultiplied flag back
// writes it only when its pixels were converted.
TEST_F(FrameProcessorTest, PremultipliedFlagChangesOnlyOnSuccess)
{
    struct Case {
        PixelFormat format;
        int32_t bytesPerPixel;
    };
    for (const Case c : {Case{PixelFormat::BGRA8, 4}, Case{PixelFormat::ARGB8, 4}, Case{PixelFormat::BGRA32F, 16},
                         Case{PixelFormat::ARGB32F, 16}}) {
        TestFrame frame(c.format, c.bytesPerPixel, 2, 2);
        FrameDescriptor noPixels = *frame.get();
        noPixels.data = nullptr;
        EXPECT_FALSE(fp->Premultiply(&noPixels)) << int(c.format);
        EXPECT_EQ(noPixels.premultiplied, 0) << int(c.format);

        noPixels.premultiplied = 1;
        EXPECT_FALSE(fp->Unpremultiply(&noPixels)) << int(c.format);
        EXPECT_EQ(noPixels.premultiplied, 1) << int(c.format);

        // Rows shorter than the width in pixels are refused before any write.
        FrameDescriptor shortRows = *frame.get();
        shortRows.stride = c.bytesPerPixel;
        EXPECT_FALSE(fp->Premultiply(&shortRows)) << int(c.format);
        EXPECT_EQ(shortRows.premultiplied, 0) << int(c.format);
        shortRows.premultiplied = 1;
        EXPECT_FALSE(fp->Unpremultiply(&shortRows)) << int(c.format);
        EXPECT_EQ(shortRows.premultiplied, 1) << int(c.format);

        TestFrame source(c.format, c.bytesPerPixel, 2, 2);
        source->premultiplied = 1;
        FrameDescriptor destination = *frame.get();
        destination.stride = c.bytesPerPixel;
        destination.premultiplied = 1;
        EXPECT_FALSE(fp->UnpremultiplyCopy(source.get(), &destination)) << int(c.format);
        EXPECT_EQ(destination.premultiplied, 1) << int(c.format);
        EXPECT_TRUE(frame.Untouched()) << int(c.format);
    }

    // A straight source whose copy is refused leaves the destination marked.
    TestFrame sixteen(PixelFormat::BGRA16, 8, 2, 2), out(PixelFormat::BGRA16, 8, 2, 2);
    out->premultiplied = 1;
    EXPECT_FALSE(fp->UnpremultiplyCopy(sixteen.get(), out.get()));
    EXPECT_EQ(out->premultiplied, 1);
    EXPECT_TRUE(out.Untouched());
}

// --- Float YCbCr ------------------------------------------------------------------------

TEST_F(FrameProcessorTest, FloatYCbCrNeedsTwoArgbFloatFrames)
{
    TestFrame a(PixelFormat::BGRA32F, 16, 2, 2), b(PixelFormat::BGRA32F, 16, 2, 2);
    a.Scramble(2);
    const auto before = a.Snapshot();
    EXPECT_TRUE(fp->YCbCrToRGB(a.get(), b.get()));
    EXPECT_TRUE(fp->RGBToYCbCr(a.get(), a.get()));
    EXPECT_EQ(a.Snapshot(), before);
    EXPECT_TRUE(b.Untouched());
    EXPECT_FALSE(fp->YCbCrToRGB(a.get(), nullptr));
    EXPECT_FALSE(fp->RGBToYCbCr(nullptr, a.get()));
}

TEST_F(FrameProcessorTest, FloatYCbCrRoundTripInPlaceAndIntoAnotherFrame)
{
    TestFrame frame(PixelFormat::ARGB32F, 16, 3, 2);
    frame.FillWith([](int x, int y) { return PxF{0.75f, 0.1f * x, 0.2f + 0.3f * y, 0.9f}; });
    ASSERT_TRUE(fp->RGBToYCbCr(frame.get(), frame.get()));
    const PxF ycbcr = frame.Get<PxF>(2, 1);
    ASSERT_TRUE(fp->YCbCrToRGB(frame.get(), frame.get()));
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            const PxF p = frame.Get<PxF>(x, y);
            EXPECT_EQ(p[0], 0.75f); // alpha never touched
            // The inverse matrix's coefficients are rounded to three places.
            EXPECT_NEAR(p[1], 0.1f * x, 5e-4);
            EXPECT_NEAR(p[2], 0.2f + 0.3f * y, 5e-4);
            EXPECT_NEAR(p[3], 0.9f, 5e-4);
        }

    // Into another frame: the same pixels as copying and converting in place,
    // and the destination's alpha keeps its value.
    TestFrame source(PixelFormat::ARGB32F, 16, 3, 2);
    source.FillWith([&](int, int) { return ycbcr; });
    TestFrame copy(PixelFormat::ARGB32F, 16, 3, 2);
    ASSERT_TRUE(fp->CopyFrame(source.get(), copy.get()));
    ASSERT_TRUE(fp->YCbCrToRGB(copy.get(), copy.get()));
    TestFrame destination(PixelFormat::ARGB32F, 16, 3, 2);
    destination.FillWith([](int, int) { return PxF{0.125f, 0, 0, 0}; });
    ASSERT_TRUE(fp->YCbCrToRGB(source.get(), destination.get()));
    const PxF converted = destination.Get<PxF>(1, 1);
    const PxF expected = copy.Get<PxF>(1, 1);
    EXPECT_EQ(converted[0], 0.125f);
    for (int i = 1; i < 4; ++i)
        EXPECT_EQ(converted[i], expected[i]);
    EXPECT_EQ(source.Get<PxF>(0, 0), ycbcr);
}

// --- Flips --------------------------------------------------------------------------------

TEST_F(FrameProcessorTest, FlipVertical)
{
    TestFrame mono(PixelFormat::Mono8, 1, 3, 3, 1, 1); // odd width: every byte of each row moves
    mono.FillWith([](int x, int y) { return Byte1{uint8_t(10 * y + x)}; });
    ASSERT_TRUE(fp->FlipVertical(mono.get()));
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(mono.At(x, y)[0], 10 * (2 - y) + x);
    EXPECT_TRUE(mono.PaddingUntouched());

    TestFrame sixteen(PixelFormat::BGRA16, 8, 1, 4, -1);
    sixteen.FillWith([](int, int y) { return Px16{uint16_t(y), 0, 0, 0}; });
    ASSERT_TRUE(fp->FlipVertical(sixteen.get()));
    EXPECT_EQ(sixteen.Get<Px16>(0, 0)[0], 3);
    EXPECT_EQ(sixteen.Get<Px16>(0, 3)[0], 0);

    TestFrame row(PixelFormat::BGRA8, 4, 4, 1);
    row.Scramble(4);
    const auto before = row.Snapshot();
    EXPECT_TRUE(fp->FlipVertical(row.get()));
    EXPECT_EQ(row.Snapshot(), before);
    FrameDescriptor empty = *row.get();
    empty.data = nullptr;
    empty.height = 5;
    EXPECT_TRUE(fp->FlipVertical(&empty));
    EXPECT_FALSE(fp->FlipVertical(nullptr));
}

TEST_F(FrameProcessorTest, CopyFlipped)
{
    TestFrame source(PixelFormat::BGRA8, 4, 2, 3);
    source.FillWith([](int x, int y) { return Px8{uint8_t(x), uint8_t(y), 0, 0}; });
    TestFrame destination(PixelFormat::BGRA8, 4, 3, 2);
    ASSERT_TRUE(fp->CopyFlipped(source.get(), destination.get()));
    // Common height 2: storage rows 0 and 1 of the source, swapped.
    EXPECT_EQ(destination.Get<Px8>(1, 0), (Px8{1, 1, 0, 0}));
    EXPECT_EQ(destination.Get<Px8>(1, 1), (Px8{1, 0, 0, 0}));
    EXPECT_EQ(destination.Get<Px8>(2, 0), (Px8{kFill, kFill, kFill, kFill}));

    // The same frame on both sides flips it.
    ASSERT_TRUE(fp->CopyFlipped(source.get(), source.get()));
    for (int y = 0; y < 3; ++y)
        EXPECT_EQ(source.Get<Px8>(0, y), (Px8{0, uint8_t(2 - y), 0, 0}));

    FrameDescriptor empty = *source.get();
    empty.data = nullptr;
    EXPECT_TRUE(fp->CopyFlipped(&empty, destination.get()));
    EXPECT_FALSE(fp->CopyFlipped(source.get(), nullptr));
}

// --- Channels ------------------------------------------------------------------------------

TEST_F(FrameProcessorTest, CopyChannelExtractsInsertsAndMoves)
{
    TestFrame quad(PixelFormat::BGRA8, 4, 2, 2);
    quad.FillWith([](int x, int y) { return Px8{uint8_t(x), uint8_t(y), 7, 8}; });
    TestFrame mono(PixelFormat::Mono8, 1, 2, 2);
    ASSERT_TRUE(fp->CopyChannel(quad.get(), mono.get(), 1, 0));
    EXPECT_EQ(mono.At(0, 1)[0], 1);

    TestFrame target(PixelFormat::ARGB8, 4, 2, 2);
    target.FillWith([](int, int) { return Px8{0, 0, 0, 0}; });
    ASSERT_TRUE(fp->CopyChannel(mono.get(), target.get(), 0, 2));
    EXPECT_EQ(target.Get<Px8>(1, 1), (Px8{0, 0, 1, 0}));
    ASSERT_TRUE(fp->CopyChannel(quad.get(), target.get(), 3, 0));
    EXPECT_EQ(target.Get<Px8>(1, 1), (Px8{8, 0, 1, 0}));

    TestFrame floats(PixelFormat::BGRA32F, 16, 2, 1);
    floats.FillWith([](int x, int) { return PxF{0.1f, 0.2f, 0.3f, float(x)}; });
    TestFrame single(PixelFormat::Mono32F, 4, 2, 1);
    ASSERT_TRUE(fp->CopyChannel(floats.get(), single.get(), 3, 0));
    EXPECT_EQ(single.Get<Float1>(1, 0)[0], 1.0f);
    ASSERT_TRUE(fp->CopyChannel(single.get(), floats.get(), 0, 0));
    EXPECT_EQ(floats.Get<PxF>(1, 0), (PxF{1.0f, 0.2f, 0.3f, 1.0f}));
}

TEST_F(FrameProcessorTest, CopyChannelRefusals)
{
    struct Case {
        const char* name;
        Layout source;
        Layout destination;
        int32_t sourceChannel, destinationChannel;
    };
    const Case cases[] = {
        {"extract channel 4", {PixelFormat::BGRA8, 4, 2, 2}, {PixelFormat::Mono8, 1, 2, 2}, 4, 0},
        {"insert channel -1", {PixelFormat::Mono8, 1, 2, 2}, {PixelFormat::BGRA8, 4, 2, 2}, 0, -1},
        {"move to channel 5", {PixelFormat::BGRA32F, 16, 2, 2}, {PixelFormat::BGRA32F, 16, 2, 2}, 0, 5},
        {"move from channel 8", {PixelFormat::ARGB8, 4, 2, 2}, {PixelFormat::ARGB8, 4, 2, 2}, 8, 0},
        {"no such pixel sizes", {PixelFormat::BGRA8, 4, 2, 2}, {PixelFormat::YUY2, 2, 2, 2}, 0, 0},
        {"16-bit source", {PixelFormat::BGRA16, 8, 2, 2}, {PixelFormat::BGRA16, 8, 2, 2}, 0, 0},
        {"RGBA8 source", {PixelFormat::RGBA8, 4, 2, 2}, {PixelFormat::Mono8, 1, 2, 2}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestFrame source(c.source), destination(c.destination);
        source.Scramble(11);
        EXPECT_FALSE(fp->CopyChannel(source.get(), destination.get(), c.sourceChannel, c.destinationChannel));
        EXPECT_TRUE(destination.Untouched());
    }
}

TEST_F(FrameProcessorTest, InvertChannel)
{
    TestFrame floats(PixelFormat::BGRA32F, 16, 2, 1);
    floats.FillWith([](int, int) { return PxF{0.25f, 0.25f, 0.25f, 0.25f}; });
    ASSERT_TRUE(fp->InvertChannel(floats.get(), 1));
    EXPECT_EQ(floats.Get<PxF>(1, 0), (PxF{0.25f, 0.75f, 0.25f, 0.25f}));
    for (int32_t channel : {4, -1}) {
        const auto before = floats.Snapshot();
        EXPECT_FALSE(fp->InvertChannel(floats.get(), channel));
        EXPECT_EQ(floats.Snapshot(), before);
    }

    TestFrame single(PixelFormat::Mono32F, 4, 2, 1);
    single.FillWith([](int, int) { return Float1{0.25f}; });
    ASSERT_TRUE(fp->InvertChannel(single.get(), 0));
    EXPECT_EQ(single.Get<Float1>(1, 0)[0], 0.75f);

    TestFrame bytes(PixelFormat::ARGB8, 4, 2, 1);
    bytes.FillWith([](int, int) { return Px8{10, 20, 30, 40}; });
    ASSERT_TRUE(fp->InvertChannel(bytes.get(), 3));
    EXPECT_EQ(bytes.Get<Px8>(0, 0), (Px8{10, 20, 30, 215}));
    EXPECT_FALSE(fp->InvertChannel(bytes.get(), 4));

    TestFrame mono(PixelFormat::Mono8, 1, 3, 1);
    mono.FillWith([](int x, int) { return Byte1{uint8_t(x)}; });
    ASSERT_TRUE(fp->InvertChannel(mono.get(), 0));
    EXPECT_EQ(mono.At(2, 0)[0], 253);

    TestFrame yuv(PixelFormat::YUY2, 2, 2, 1);
    EXPECT_FALSE(fp->InvertChannel(yuv.get(), 0));
    EXPECT_TRUE(yuv.Untouched());
    EXPECT_FALSE(fp->InvertChannel(nullptr, 0));
}

// --- Per-sample float arithmetic ---------------------------------------------------------------

TEST_F(FrameProcessorTest, SquareSquareRootAndClampBelow)
{
    TestFrame frame(PixelFormat::ARGB32F, 16, 2, 2, -1, 16);
    frame.FillWith([](int, int) { return PxF{0.5f, 2.0f, 0.25f, 3.0f}; });
    ASSERT_TRUE(fp->Square(frame.get()));
    EXPECT_EQ(frame.Get<PxF>(1, 1), (PxF{0.25f, 4.0f, 0.0625f, 9.0f}));
    ASSERT_TRUE(fp->SquareRoot(frame.get()));
    EXPECT_EQ(frame.Get<PxF>(1, 1), (PxF{0.5f, 2.0f, 0.25f, 3.0f}));
    const float limits[4] = {0.5f, 2.5f, 0.1f, 3.0f};
    ASSERT_TRUE(fp->ClampBelow(frame.get(), limits));
    EXPECT_EQ(frame.Get<PxF>(0, 0), (PxF{0.5f, 2.5f, 0.25f, 3.0f}));
    EXPECT_TRUE(frame.PaddingUntouched());

    // A negative sample makes the square root warn, which counts as failure.
    TestFrame negative(PixelFormat::BGRA32F, 16, 1, 1);
    negative.Put(0, 0, PxF{-1.0f, 4.0f, 4.0f, 4.0f});
    EXPECT_FALSE(fp->SquareRoot(negative.get()));
}

TEST_F(FrameProcessorTest, FloatSampleRefusals)
{
    const float limits[4] = {0, 0, 0, 0};
    auto refuses = [&](FrameDescriptor* frame) {
        EXPECT_FALSE(fp->Square(frame));
        EXPECT_FALSE(fp->SquareRoot(frame));
        EXPECT_FALSE(fp->ClampBelow(frame, limits));
    };
    refuses(nullptr);
    TestFrame bytes(PixelFormat::BGRA8, 4, 2, 2);
    refuses(bytes.get());
    TestFrame rgba(PixelFormat::RGBA32F, 16, 2, 2);
    refuses(rgba.get());
    TestFrame frame(PixelFormat::BGRA32F, 16, 2, 2);
    frame.FillWith([](int, int) { return PxF{-1, -1, -1, -1}; });
    const auto before = frame.Snapshot();
    FrameDescriptor copy = *frame.get();
    copy.stride = 0;
    refuses(&copy);
    copy = *frame.get();
    copy.width = 0;
    refuses(&copy);
    copy = *frame.get();
    copy.data = nullptr;
    refuses(&copy);
    EXPECT_FALSE(fp->ClampBelow(frame.get(), nullptr));
    EXPECT_EQ(frame.Snapshot(), before);
}

// --- Depth, channel-order and format conversions -------------------------------------------------

TEST_F(FrameProcessorTest, ConvertChannelOrder)
{
    struct Case {
        PixelFormat source, destination;
        Px8 in, out;
    };
    const Case cases[] = {
        {PixelFormat::RGBA8, PixelFormat::BGRA8, {10, 20, 30, 40}, {30, 20, 10, 40}},
        {PixelFormat::RGBA8, PixelFormat::ARGB8, {10, 20, 30, 40}, {40, 10, 20, 30}},
        {PixelFormat::BGRA8, PixelFormat::RGBA8, {10, 20, 30, 40}, {30, 20, 10, 40}},
        {PixelFormat::ARGB8, PixelFormat::RGBA8, {10, 20, 30, 40}, {20, 30, 40, 10}},
        {PixelFormat::BGRA8, PixelFormat::BGRA8, {1, 2, 3, 4}, {4, 3, 2, 1}},
        {PixelFormat::ARGB8, PixelFormat::BGRA8, {1, 2, 3, 4}, {4, 3, 2, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(int(c.source)) + " -> " + std::to_string(int(c.destination)));
        TestFrame source(c.source, 4, 2, 2), destination(c.destination, 4, 2, 2);
        source.FillWith([&](int, int) { return c.in; });
        ASSERT_TRUE(fp->ConvertChannelOrder(source.get(), destination.get()));
        EXPECT_EQ(destination.Get<Px8>(1, 1), c.out);
    }

    TestFrame inPlace(PixelFormat::BGRA8, 4, 3, 2, 1, 4);
    inPlace.FillWith([](int, int) { return Px8{1, 2, 3, 4}; });
    ASSERT_TRUE(fp->ConvertChannelOrder(inPlace.get(), inPlace.get()));
    EXPECT_EQ(inPlace.Get<Px8>(2, 1), (Px8{4, 3, 2, 1}));
    EXPECT_TRUE(inPlace.PaddingUntouched());

    TestFrame floats(PixelFormat::BGRA32F, 16, 1, 1), rgbaFloats(PixelFormat::RGBA32F, 16, 1, 1);
    floats.Put(0, 0, PxF{0.1f, 0.2f, 0.3f, 0.4f});
    ASSERT_TRUE(fp->ConvertChannelOrder(floats.get(), rgbaFloats.get()));
    EXPECT_EQ(rgbaFloats.Get<PxF>(0, 0), (PxF{0.3f, 0.2f, 0.1f, 0.4f}));

    TestFrame rgba(PixelFormat::RGBA8, 4, 1, 1), mixed(PixelFormat::RGBA32F, 16, 1, 1);
    EXPECT_FALSE(fp->ConvertChannelOrder(rgba.get(), mixed.get()));
    EXPECT_TRUE(mixed.Untouched());
    EXPECT_FALSE(fp->ConvertChannelOrder(rgba.get(), nullptr));
}

TEST_F(FrameProcessorTest, ConvertFormat)
{
    const Px8 bytes = {255, 0, 128, 255};
    const float half = 128 * kUnit; // 0.50196081
    struct Case {
        PixelFormat destination;
        PxF expected;
    };
    for (const Case& c : {Case{PixelFormat::BGRA32F, {1, 0, half, 1}}, Case{PixelFormat::ARGB32F, {1, half, 0, 1}},
                          Case{PixelFormat::RGBA32F, {half, 0, 1, 1}}}) {
        SCOPED_TRACE(int(c.destination));
        TestFrame source(PixelFormat::BGRA8, 4, 2, 1), destination(c.destination, 16, 2, 1);
        source.FillWith([&](int, int) { return bytes; });
        ASSERT_TRUE(fp->ConvertFormat(source.get(), destination.get()));
        EXPECT_EQ(destination.Get<PxF>(1, 0), c.expected);
    }

    TestFrame floats(PixelFormat::BGRA32F, 16, 2, 1), back(PixelFormat::BGRA8, 4, 2, 1);
    floats.Put(0, 0, PxF{1, 0, half, 1});
    floats.Put(1, 0, PxF{1.5f, -0.2f, 0.5f, 0.0f});
    ASSERT_TRUE(fp->ConvertFormat(floats.get(), back.get()));
    EXPECT_EQ(back.Get<Px8>(0, 0), bytes);
    EXPECT_EQ(back.Get<Px8>(1, 0), (Px8{255, 0, 128, 0}));

    // The same format is a copy, not a reversal.
    TestFrame same(PixelFormat::BGRA8, 4, 1, 1), sameOut(PixelFormat::BGRA8, 4, 1, 1);
    same.Put(0, 0, Px8{1, 2, 3, 4});
    ASSERT_TRUE(fp->ConvertFormat(same.get(), sameOut.get()));
    EXPECT_EQ(sameOut.Get<Px8>(0, 0), (Px8{1, 2, 3, 4}));

    TestFrame rgba(PixelFormat::RGBA8, 4, 1, 1), argb(PixelFormat::ARGB8, 4, 1, 1);
    rgba.Put(0, 0, Px8{10, 20, 30, 40});
    ASSERT_TRUE(fp->ConvertFormat(rgba.get(), argb.get()));
    EXPECT_EQ(argb.Get<Px8>(0, 0), (Px8{40, 10, 20, 30}));

    TestFrame argbBytes(PixelFormat::ARGB8, 4, 1, 1), bgraFloats(PixelFormat::BGRA32F, 16, 1, 1);
    EXPECT_FALSE(fp->ConvertFormat(argbBytes.get(), bgraFloats.get()));
    EXPECT_TRUE(bgraFloats.Untouched());
}

TEST_F(FrameProcessorTest, ConvertDepth)
{
    TestFrame bytes(PixelFormat::BGRA8, 4, 1, 1), floats(PixelFormat::BGRA32F, 16, 1, 1);
    bytes.Put(0, 0, Px8{255, 0, 128, 255});
    ASSERT_TRUE(fp->ConvertDepth(bytes.get(), floats.get()));
    EXPECT_EQ(floats.Get<PxF>(0, 0), (PxF{1, 0, 128 * kUnit, 1}));
    floats.Put(0, 0, PxF{1.5f, -0.2f, 0.5f, 1.0f});
    ASSERT_TRUE(fp->ConvertDepth(floats.get(), bytes.get()));
    EXPECT_EQ(bytes.Get<Px8>(0, 0), (Px8{255, 0, 128, 255}));

    TestFrame mono(PixelFormat::Mono8, 1, 3, 1), monoFloats(PixelFormat::Mono32F, 4, 3, 1);
    mono.FillWith([](int x, int) { return Byte1{uint8_t(x * 255)}; });
    ASSERT_TRUE(fp->ConvertDepth(mono.get(), monoFloats.get()));
    EXPECT_EQ(monoFloats.Get<Float1>(1, 0)[0], 1.0f);

    TestFrame argbFloats(PixelFormat::ARGB32F, 16, 1, 1);
    EXPECT_FALSE(fp->ConvertDepth(bytes.get(), argbFloats.get())); // depth only, never the order
    EXPECT_TRUE(argbFloats.Untouched());
}

TEST_F(FrameProcessorTest, Convert16Bit)
{
    TestFrame sixteen(PixelFormat::BGRA16, 8, 1, 1), floats(PixelFormat::BGRA32F, 16, 1, 1);
    sixteen.Put(0, 0, Px16{65535, 0, 32768, 65535});
    ASSERT_TRUE(fp->Convert16Bit(sixteen.get(), floats.get()));
    EXPECT_EQ(floats.Get<PxF>(0, 0), (PxF{1, 0, 32768 / 65535.0f, 1}));

    floats.Put(0, 0, PxF{1.0f, 0.5f, 0.0f, 1.0f});
    TestFrame argb(PixelFormat::ARGB16, 8, 1, 1);
    ASSERT_TRUE(fp->Convert16Bit(floats.get(), argb.get()));
    EXPECT_EQ(argb.Get<Px16>(0, 0), (Px16{65535, 0, 32768, 65535}));

    TestFrame bytes(PixelFormat::BGRA8, 4, 1, 1);
    EXPECT_FALSE(fp->Convert16Bit(sixteen.get(), bytes.get()));
    EXPECT_TRUE(bytes.Untouched());
}

// --- YUY2 with an alpha plane --------------------------------------------------------------------

TEST_F(FrameProcessorTest, EncodeYUY2)
{
    struct Case {
        const char* name;
        uint8_t standard;
        Px8 first, second; // B, G, R, A
        std::array<uint8_t, 4> expected;
    };
    const Case cases[] = {
        {"601 white", 0, {255, 255, 255, 255}, {255, 255, 255, 255}, {235, 128, 235, 128}},
        {"601 white and black", 0, {255, 255, 255, 0}, {0, 0, 0, 0}, {235, 128, 16, 128}},
        {"601 red", 0, {0, 0, 255, 0}, {0, 0, 255, 0}, {82, 90, 82, 240}},
        {"601 grey", 0, {128, 128, 128, 0}, {128, 128, 128, 0}, {126, 128, 126, 128}},
        {"709 white", 1, {255, 255, 255, 0}, {255, 255, 255, 0}, {255, 128, 255, 128}},
        {"709 black", 7, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 128, 0, 128}},
        {"709 blue", 1, {255, 0, 0, 0}, {255, 0, 0, 0}, {18, 255, 18, 116}},
        {"709 red", 255, {0, 0, 255, 0}, {0, 0, 255, 0}, {54, 98, 54, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestFrame source(PixelFormat::BGRA8, 4, 2, 1), destination(PixelFormat::YUY2, 2, 2, 1);
        source.Put(0, 0, c.first);
        source.Put(1, 0, c.second);
        ASSERT_TRUE(fp->ConvertBGRAToYUY2(source.get(), destination.get(), nullptr, c.standard));
        EXPECT_EQ(destination.Get<decltype(c.expected)>(0, 0), c.expected);
    }
}

TEST_F(FrameProcessorTest, EncodeYUY2WithAlphaPlaneAndOddWidth)
{
    TestFrame source(PixelFormat::BGRA8, 4, 5, 2, -1);
    source.FillWith([](int x, int) { return Px8{0, 0, 0, uint8_t(x == 0 ? 255 : x == 1 ? 128 : 0)}; });
    TestFrame destination(PixelFormat::YUY2, 2, 5, 2, 1, 2);
    TestFrame alpha(PixelFormat::Alpha12, 2, 6, 2);
    ASSERT_TRUE(fp->ConvertBGRAToYUY2(source.get(), destination.get(), alpha.get(), 0));
    for (int y = 0; y < 2; ++y) {
        EXPECT_EQ(alpha.Get<Sixteen2>(0, y), (Sixteen2{4096, 2056}));
        EXPECT_EQ(alpha.Get<Sixteen2>(2, y), (Sixteen2{0, 0}));
        // Two pairs per row; the fifth pixel stays as it was, in both planes.
        EXPECT_EQ(destination.Get<Byte2>(4, y), (Byte2{kFill, kFill}));
        EXPECT_EQ(alpha.Get<Byte2>(4, y), (Byte2{kFill, kFill}));
    }
    EXPECT_TRUE(destination.PaddingUntouched());
}

TEST_F(FrameProcessorTest, DecodeYUY2)
{
    TestFrame source(PixelFormat::YUY2, 2, 4, 1);
    source.Put(0, 0, std::array<uint8_t, 8>{128, 128, 128, 128, 128, 128, 128, 128});
    TestFrame alpha(PixelFormat::Alpha12, 2, 4, 1);
    alpha.Put(0, 0, std::array<uint16_t, 4>{4096, 5000, 0, 4097});
    TestFrame destination(PixelFormat::BGRA8, 4, 4, 1);
    ASSERT_TRUE(fp->ConvertYUY2ToBGRA(source.get(), alpha.get(), destination.get(), 0));
    const Px8 grey = destination.Get<Px8>(0, 0);
    EXPECT_EQ(grey[3], 255);
    EXPECT_EQ(grey[0], grey[1]);
    EXPECT_EQ(grey[1], grey[2]);
    EXPECT_EQ(destination.Get<Px8>(1, 0), (Px8{0, 0, 0, 255})); // sample above 4097
    EXPECT_EQ(destination.Get<Px8>(2, 0)[3], 0);
    EXPECT_EQ(destination.Get<Px8>(3, 0)[3], 255);

    // Without a plane every pixel is opaque; encoding and decoding grey
    // comes back within rounding.
    TestFrame bgra(PixelFormat::BGRA8, 4, 2, 1), yuv(PixelFormat::YUY2, 2, 2, 1), again(PixelFormat::BGRA8, 4, 2, 1);
    bgra.FillWith([](int, int) { return Px8{90, 90, 90, 17}; });
    for (uint8_t standard : {0, 1}) {
        ASSERT_TRUE(fp->ConvertBGRAToYUY2(bgra.get(), yuv.get(), nullptr, standard));
        ASSERT_TRUE(fp->ConvertYUY2ToBGRA(yuv.get(), nullptr, again.get(), standard));
        const Px8 p = again.Get<Px8>(1, 0);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(p[i], 90, 1);
        EXPECT_EQ(p[3], 255);
    }
}

TEST_F(FrameProcessorTest, YUY2FormatsMustBeExact)
{
    TestFrame bgra(PixelFormat::BGRA8, 4, 2, 1), yuv(PixelFormat::YUY2, 2, 2, 1), alpha(PixelFormat::Alpha12, 2, 2, 1);
    TestFrame floats(PixelFormat::BGRA32F, 16, 2, 1), mono(PixelFormat::Mono8, 2, 2, 1);
    EXPECT_FALSE(fp->ConvertBGRAToYUY2(floats.get(), yuv.get(), nullptr, 0));
    EXPECT_FALSE(fp->ConvertBGRAToYUY2(bgra.get(), mono.get(), nullptr, 0));
    EXPECT_FALSE(fp->ConvertBGRAToYUY2(bgra.get(), yuv.get(), mono.get(), 0));
    EXPECT_FALSE(fp->ConvertBGRAToYUY2(nullptr, yuv.get(), alpha.get(), 0));
    EXPECT_TRUE(yuv.Untouched());
    EXPECT_TRUE(mono.Untouched());
    EXPECT_FALSE(fp->ConvertYUY2ToBGRA(mono.get(), nullptr, bgra.get(), 0));
    EXPECT_FALSE(fp->ConvertYUY2ToBGRA(yuv.get(), mono.get(), bgra.get(), 0));
    EXPECT_FALSE(fp->ConvertYUY2ToBGRA(yuv.get(), nullptr, floats.get(), 0));
    EXPECT_FALSE(fp->ConvertYUY2ToBGRA(yuv.get(), alpha.get(), nullptr, 0));
    EXPECT_TRUE(bgra.Untouched());
    EXPECT_TRUE(floats.Untouched());
}

// --- Arguments that would reach outside the caller's frames ----------------------------------------

// Each case names one frame that claims one pixel more than its rows hold
// (or none, when the format alone makes the kernel's pixels too wide for the
// rows). The planes end at a guard page, so a kernel that believed the width
// would fault on the last row instead of passing, or write over the start of
// the next row, which the snapshots show.
TEST_F(FrameProcessorTest, FramesWhoseRowsCannotHoldTheirWidthAreRefused)
{
    using Call = std::function<bool(IFrameProcessor4*, FrameDescriptor * a, FrameDescriptor * b, FrameDescriptor * c)>;
    struct Case {
        const char* name;
        Layout a, b, c;
        int widen; // 0, 1, 2: that frame is widened; -1: none
        Call call;
        bool honestSucceeds = true; // the call without the widening goes through
    };
    const Layout bgra8{PixelFormat::BGRA8, 4, 4, 3};
    const Layout argb8{PixelFormat::ARGB8, 4, 4, 3};
    const Layout bgraF{PixelFormat::BGRA32F, 16, 4, 3};
    const Layout argbF{PixelFormat::ARGB32F, 16, 4, 3};
    const Layout mono8{PixelFormat::Mono8, 1, 4, 3};
    const Layout yuy2{PixelFormat::YUY2, 2, 4, 3};
    const Layout alpha12{PixelFormat::Alpha12, 2, 4, 3};
    const Layout bgra16{PixelFormat::BGRA16, 8, 4, 3};
    // Float frames that claim 4 bytes per pixel: the kernels chosen by their
    // format move 16-byte pixels.
    const Layout floatsAsBytes{PixelFormat::BGRA32F, 4, 4, 3};
    const Layout argbFloatsAsBytes{PixelFormat::ARGB32F, 4, 4, 3};
    static const int32_t order[4] = {3, 2, 1, 0};
    static const float limits[4] = {0, 0, 0, 0};
    const Case cases[] = {
        {"CopyFrame source", bgra8, bgra8, bgra8, 0, [](auto fp, auto a, auto b, auto) { return fp->CopyFrame(a, b); }},
        {"CopyFrame destination", bgraF, bgraF, bgra8, 1, [](auto fp, auto a, auto b, auto) { return fp->CopyFrame(a, b); }},
        {"CopyFrame float by format", floatsAsBytes, bgraF, bgra8, -1,
         [](auto fp, auto a, auto b, auto) { return fp->CopyFrame(a, b); }},
        {"ResizeFrame", bgra8, bgra8, bgra8, 1, [](auto fp, auto a, auto b, auto) { return fp->ResizeFrame(a, b, 2); }},
        {"ConvertChannelOrder", bgra8, bgra8, bgra8, 1,
         [](auto fp, auto a, auto b, auto) { return fp->ConvertChannelOrder(a, b); }},
        {"ConvertYCbCr422ToBGRA", yuy2, bgra8, bgra8, 1,
         [](auto fp, auto a, auto b, auto) { return fp->ConvertYCbCr422ToBGRA(a, b, 255); }},
        {"ConvertBGRAToYCbCr422", bgra8, yuy2, bgra8, 0,
         [](auto fp, auto a, auto b, auto) { return fp->ConvertBGRAToYCbCr422(a, b); }},
        {"SetChannel", argbF, bgra8, bgra8, 0, [](auto fp, auto a, auto, auto) { return fp->SetChannel(a, 1, 3); }},
        {"CompositeOver destination", bgraF, bgraF, bgraF, 0,
         [](auto fp, auto a, auto b, auto c) { return fp->CompositeOver(a, b, c, 0); }},
        {"CompositeOver bottom", argb8, argb8, argb8, 2,
         [](auto fp, auto a, auto b, auto c) { return fp->CompositeOver(a, b, c, 1); }},
        {"SwapChannels", bgra8, bgra8, bgra8, 0, [](auto fp, auto a, auto, auto) { return fp->SwapChannels(a, order); }},
        {"Premultiply", argb8, bgra8, bgra8, 0, [](auto fp, auto a, auto, auto) { return fp->Premultiply(a); }},
        {"Premultiply float by format", floatsAsBytes, bgra8, bgra8, -1,
         [](auto fp, auto a, auto, auto) { return fp->Premultiply(a); }},
        {"YCbCrToRGB", argbF, argbF, bgra8, 1, [](auto fp, auto a, auto b, auto) { return fp->YCbCrToRGB(a, b); }},
        {"RGBToYCbCr", argbF, argbF, bgra8, 0, [](auto fp, auto a, auto b, auto) { return fp->RGBToYCbCr(a, b); }},
        {"FlipVertical", bgra16, bgra8, bgra8, 0, [](auto fp, auto a, auto, auto) { return fp->FlipVertical(a); }},
        {"CopyFlipped", mono8, mono8, bgra8, 1, [](auto fp, auto a, auto b, auto) { return fp->CopyFlipped(a, b); }},
        {"CopyChannel", bgra8, mono8, bgra8, 1,
         [](auto fp, auto a, auto b, auto) { return fp->CopyChannel(a, b, 0, 0); }},
        {"InvertChannel float by format", floatsAsBytes, bgra8, bgra8, -1,
         [](auto fp, auto a, auto, auto) { return fp->InvertChannel(a, 0); }},
        {"Square", bgraF, bgra8, bgra8, 0, [](auto fp, auto a, auto, auto) { return fp->Square(a); }},
        {"SquareRoot", argbF, bgra8, bgra8, 0, [](auto fp, auto a, auto, auto) { return fp->SquareRoot(a); },
         false},  // random samples include negative ones
        {"ClampBelow float by format", argbFloatsAsBytes, bgra8, bgra8, -1,
         [](auto fp, auto a, auto, auto) { return fp->ClampBelow(a, limits); }},
        {"ConvertDepth", bgra8, bgraF, bgra8, 1, [](auto fp, auto a, auto b, auto) { return fp->ConvertDepth(a, b); }},
        {"Convert16Bit", bgra16, bgraF, bgra8, 1, [](auto fp, auto a, auto b, auto) { return fp->Convert16Bit(a, b); }},
        {"UnpremultiplyCopy", bgra8, bgra8, bgra8, 1,
         [](auto fp, auto a, auto b, auto) {
             a->premultiplied = 1;
             return fp->UnpremultiplyCopy(a, b);
         }},
        {"Unpremultiply", argbF, bgra8, bgra8, 0,
         [](auto fp, auto a, auto, auto) {
             a->premultiplied = 1;
             return fp->Unpremultiply(a);
         }},
        {"ConvertFormat", bgra8, bgraF, bgra8, 1, [](auto fp, auto a, auto b, auto) { return fp->ConvertFormat(a, b); }},
        {"ConvertYUY2ToBGRA alpha", yuy2, alpha12, bgra8, 1,
         [](auto fp, auto a, auto b, auto c) { return fp->ConvertYUY2ToBGRA(a, b, c, 0); }},
        {"ConvertBGRAToYUY2 alpha", bgra8, yuy2, alpha12, 2,
         [](auto fp, auto a, auto b, auto c) { return fp->ConvertBGRAToYUY2(a, b, c, 1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The other frames are wider, so that the common region reaches the
        // widened frame's claimed last pixel.
        auto layout = [&](Layout l, int i) {
            if (c.widen >= 0 && i != c.widen)
                l.width += 2;
            return l;
        };
        TestFrame frames[3] = {TestFrame(layout(c.a, 0)), TestFrame(layout(c.b, 1)), TestFrame(layout(c.c, 2))};
        std::vector<uint8_t> before[3];
        for (int i = 0; i < 3; ++i) {
            frames[i].Scramble(uint32_t(i + 1));
            before[i] = frames[i].Snapshot();
        }
        if (c.widen >= 0)
            frames[c.widen]->width += 1;
        EXPECT_FALSE(c.call(fp, frames[0].get(), frames[1].get(), frames[2].get()));
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(frames[i].Snapshot(), before[i]) << "frame " << i;
        if (c.widen < 0 || !c.honestSucceeds)
            continue;
        // The same call on honest frames goes through: the refusal came from
        // the widened frame alone.
        frames[c.widen]->width -= 1;
        EXPECT_TRUE(c.call(fp, frames[0].get(), frames[1].get(), frames[2].get()));
    }
}

// --- Frames sharing memory -----------------------------------------------------------------

// Frames laid into one guard-paged block at chosen byte offsets, so that
// they can share bytes.
class SharedBlock {
public:
    SharedBlock() : plane_(kBytes, 1, kBytes) { plane_.FillRandom(7); }

    FrameDescriptor Frame(const Layout& l, size_t offset, int32_t stride = 0)
    {
        FrameDescriptor f = {};
        f.data = plane_.Row0() + offset;
        f.width = l.width;
        f.height = l.height;
        f.stride = stride != 0 ? stride : l.width * l.bytesPerPixel + l.padding;
        f.bytesPerPixel = l.bytesPerPixel;
        f.format = l.format;
        return f;
    }
    std::vector<uint8_t> Snapshot() const { return plane_.Snapshot(); }

    static constexpr size_t kBytes = 8192;

private:
    corvane::imaging::testing::GuardedPlane plane_;
};

TEST_F(FrameProcessorTest, FramesSharingBytesAreRefusedUnlessTheyAreTheSameFrame)
{
    using Call = std::function<bool(IFrameProcessor4*, FrameDescriptor*, FrameDescriptor*, FrameDescriptor*)>;
    struct Case {
        const char* name;
        Layout a, b, c;
        size_t b0, c0; // byte offsets from the first frame
        Call call;
    };
    const Layout bgra8{PixelFormat::BGRA8, 4, 4, 3};
    const Layout rgba8{PixelFormat::RGBA8, 4, 4, 3};
    const Layout small8{PixelFormat::BGRA8, 4, 3, 2};
    const Layout argbF{PixelFormat::ARGB32F, 16, 4, 3};
    const Layout bgraF{PixelFormat::BGRA32F, 16, 4, 3};
    const Layout mono8{PixelFormat::Mono8, 1, 4, 3};
    const Layout yuy2{PixelFormat::YUY2, 2, 4, 3};
    const Layout alpha12{PixelFormat::Alpha12, 2, 4, 3};
    const Layout bgra16{PixelFormat::BGRA16, 8, 4, 3};
    constexpr size_t kApart = 4096; // the third frame where it shares nothing
    const Case cases[] = {
        {"CopyFrame one byte on", bgra8, bgra8, bgra8, 1, kApart,
         [](auto fp, auto a, auto b, auto) { return fp->CopyFrame(a, b); }},
        {"CopyFrame one pixel back", bgra8, bgra8, bgra8, 4, kApart,
         [](auto fp, auto a, auto b, auto) { return fp->CopyFrame(b, a); }},
        {"ResizeFrame", bgra8, small8, bgra8, 8, kApart,
         [](auto fp, auto a, auto b, auto) { return fp->ResizeFrame(a, b, 1); }},
        {"ResizeFrame the same frame", bgra8, bgra8, bgra8, 0, kApart,
         [](auto fp, auto a, auto b, auto) { return fp->ResizeFrame(a, b, 0); }},
        {"ConvertChannelOrder", bgra8, rgba8, bgra8, 4, kApart,
         [](auto fp, auto a, auto b, auto) { return fp->ConvertChannelOrder(a, b); }},
        {"ConvertYCbCr422ToBGRA", yuy2, bgra8, bgra8, 2, kApart,
         [](auto fp, auto a, auto b, auto) { return fp->ConvertYCbCr422ToBGRA(a, b, 255); }},
        {"ConvertBGRAToYCbCr422", bgra8, yuy2, bgra8, 4, kApart,
         [](auto fp, auto a, auto b, auto) { return fp->ConvertBGRAToYCbCr422(a, b); }},
        {"CompositeOver into part of the top", bgra8, bgra8, bgra8, 4, kApart,
         [](auto fp, auto a, auto b, auto c) { return fp->CompositeOver(b, a, c, 0); }},
        {"CompositeOver into part of the bottom", bgraF, bgraF, bgraF, kApart, 16,
         [](auto fp, auto a, auto b, auto c) { return fp->CompositeOver(c, b, a, 1); }},
        {"YCbCrToRGB", argbF, argbF, bgra8, 16, kApart,
         [](auto fp, auto a, auto b, auto) { return fp->YCbCrToRGB(a, b); }},
        {"RGBToYCbCr", argbF, argbF, bgra8, 4, kApart,
         [](auto fp, auto a, auto b, auto) { return fp->RGBToYCbCr(a, b); }},
        {"CopyFlipped", bgra8, bgra8, bgra8, 4, kApart,
         [](auto fp, auto a, auto b, auto) { return fp->CopyFlipped(a, b); }},
        {"CopyChannel between pixels", bgra8, bgra8, bgra8, 1, kApart,
         [](auto fp, auto a, auto b, auto) { return fp->CopyChannel(a, b, 0, 1); }},
        {"CopyChannel extracted into its own frame", bgra8, mono8, bgra8, 0, kApart,
         [](auto fp, auto a, auto b, auto) { return fp->CopyChannel(a, b, 2, 0); }},
        {"ConvertDepth into its own frame", bgraF, bgra8, bgra8, 0, kApart,
         [](auto fp, auto a, auto b, auto) { return fp->ConvertDepth(a, b); }},
        {"ConvertDepth", bgra8, bgraF, bgra8, 12, kApart,
         [](auto fp, auto a, auto b, auto) { return fp->ConvertDepth(a, b); }},
        {"Convert16Bit", bgra16, bgraF, bgra8, 8, kApart,
         [](auto fp, auto a, auto b, auto) { return fp->Convert16Bit(a, b); }},
        {"UnpremultiplyCopy", bgra8, bgra8, bgra8, 4, kApart,
         [](auto fp, auto a, auto b, auto) {
             a->premultiplied = 1;
             return fp->UnpremultiplyCopy(a, b);
         }},
        {"UnpremultiplyCopy of a straight frame", bgraF, bgraF, bgra8, 16, kApart,
         [](auto fp, auto a, auto b, auto) { return fp->UnpremultiplyCopy(a, b); }},
        {"ConvertFormat to float in place", bgra8, bgraF, bgra8, 0, kApart,
         [](auto fp, auto a, auto b, auto) { return fp->ConvertFormat(a, b); }},
        {"ConvertFormat to bytes", bgraF, bgra8, bgra8, 20, kApart,
         [](auto fp, auto a, auto b, auto) { return fp->ConvertFormat(a, b); }},
        {"ConvertFormat same format", bgra8, bgra8, bgra8, 4, kApart,
         [](auto fp, auto a, auto b, auto) { return fp->ConvertFormat(a, b); }},
        {"ConvertYUY2ToBGRA", yuy2, bgra8, alpha12, 2, kApart,
         [](auto fp, auto a, auto b, auto c) { return fp->ConvertYUY2ToBGRA(a, c, b, 0); }},
        {"ConvertYUY2ToBGRA over its alpha plane", yuy2, alpha12, bgra8, kApart, kApart + 6,
         [](auto fp, auto a, auto b, auto c) { return fp->ConvertYUY2ToBGRA(a, b, c, 1); }},
        {"ConvertBGRAToYUY2", bgra8, yuy2, alpha12, 6, kApart,
         [](auto fp, auto a, auto b, auto c) { return fp->ConvertBGRAToYUY2(a, b, c, 0); }},
        {"ConvertBGRAToYUY2 alpha over the output", bgra8, yuy2, alpha12, kApart, kApart + 2,
         [](auto fp, auto a, auto b, auto c) { return fp->ConvertBGRAToYUY2(a, b, c, 1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SharedBlock block;
        FrameDescriptor a = block.Frame(c.a, 0);
        FrameDescriptor b = block.Frame(c.b, c.b0);
        FrameDescriptor third = block.Frame(c.c, c.c0);
        const std::vector<uint8_t> before = block.Snapshot();
        EXPECT_FALSE(c.call(fp, &a, &b, &third));
        EXPECT_TRUE(block.Snapshot() == before) << "bytes were written";

        // Apart, the same frames go through: the refusal came from the overlap.
        SharedBlock apart;
        FrameDescriptor a2 = apart.Frame(c.a, 0);
        FrameDescriptor b2 = apart.Frame(c.b, 1024);
        FrameDescriptor third2 = apart.Frame(c.c, 2048);
        EXPECT_TRUE(c.call(fp, &a2, &b2, &third2));
    }
}

TEST_F(FrameProcessorTest, TheSameFrameOnBothSidesWorksInPlace)
{
    const Layout bgra8{PixelFormat::BGRA8, 4, 4, 3};
    SharedBlock block;
    FrameDescriptor f = block.Frame(bgra8, 0);
    auto pixel = [&](int x, int y) {
        Px8 p;
        std::memcpy(p.data(), static_cast<uint8_t*>(f.data) + f.stride * y + 4 * x, 4);
        return p;
    };
    const Px8 first = pixel(0, 0);
    EXPECT_TRUE(fp->CopyFrame(&f, &f));
    EXPECT_EQ(pixel(0, 0), first);
    ASSERT_TRUE(fp->ConvertChannelOrder(&f, &f)); // BGRA8 to BGRA8 reverses the channels
    EXPECT_EQ(pixel(0, 0), (Px8{first[3], first[2], first[1], first[0]}));
    ASSERT_TRUE(fp->CopyChannel(&f, &f, 0, 1));
    EXPECT_EQ(pixel(0, 0)[1], first[3]);
    FrameDescriptor top = block.Frame(bgra8, 1024);
    std::memset(top.data, 0, 4 * 4 * 3); // transparent: the bottom shows through
    const std::vector<uint8_t> bottom = block.Snapshot();
    ASSERT_TRUE(fp->CompositeOver(&f, &top, &f, 1));
    EXPECT_TRUE(block.Snapshot() == bottom);
    f.premultiplied = 1;
    EXPECT_TRUE(fp->UnpremultiplyCopy(&f, &f));
}

TEST_F(FrameProcessorTest, FramesInterleavedWithoutSharingBytesAreNotRefused)
{
    // The two fields of one frame: even and odd rows, each with twice the
    // row's stride.
    const Layout field{PixelFormat::BGRA8, 4, 4, 3};
    SharedBlock block;
    FrameDescriptor even = block.Frame(field, 0, 32);
    FrameDescriptor odd = block.Frame(field, 16, 32);
    ASSERT_TRUE(fp->CopyFrame(&even, &odd));
    for (int y = 0; y < 3; ++y)
        EXPECT_EQ(std::memcmp(static_cast<uint8_t*>(even.data) + 32 * y, static_cast<uint8_t*>(odd.data) + 32 * y, 16),
                  0)
            << "row " << y;
    EXPECT_TRUE(fp->CopyFlipped(&odd, &even));
    EXPECT_TRUE(fp->ConvertFormat(&even, &odd));
}

} // namespace
