// Renders through IVideoEffect::RenderFrame of the bridge loaded with dlopen,
// with host frames in guard-paged planes (any access outside their rows
// faults): the Invert test plug-in in 8-bit and float; a row-marking filter
// that shows the row and channel order the plug-in sees and that the host
// gets its frame back in its own orientation, for every stride direction and
// vendor list; fields; a mixing transition and its "Transition" value; the
// cross-fade of a transition that cannot be instantiated; the previous
// output handed back during a parameter change; frames that are refused; a
// marker at the output's bottom-left; actions that fail; the identity
// question before each render.
#include "tessway/tests/BridgeTestSupport.h"

#include "platform/imaging/testing/GuardedPlane.h"

#include <cstring>
#include <memory>
#include <thread>

namespace corvane::testing::bridge {
namespace {

using corvane::imaging::testing::GuardedPlane;

// A host frame in a guarded plane: rows of width x bytesPerPixel with some
// padding, row 0 at the top or (negative stride) at the highest address.
class HostFrame {
public:
    HostFrame(int32_t width, int32_t height, int32_t bytesPerPixel, PixelFormat format, bool upsideDown = false,
              bool negativeStride = false, int32_t padding = 8, GuardedPlane::Guard guard = GuardedPlane::Guard::After)
        : plane(static_cast<size_t>(width) * bytesPerPixel, height,
                (negativeStride ? -1 : 1) * static_cast<ptrdiff_t>(width * bytesPerPixel + padding), guard)
    {
        plane.Fill(0xEE);
        frame.data = plane.Row0();
        frame.width = width;
        frame.height = height;
        frame.stride = static_cast<int32_t>(plane.Step());
        frame.bytesPerPixel = bytesPerPixel;
        frame.format = format;
        frame.upsideDown = upsideDown ? 1 : 0;
    }

    uint8_t* Pixel(int32_t x, int32_t row) const { return plane.Row(row) + x * frame.bytesPerPixel; }
    float* FloatPixel(int32_t x, int32_t row) const { return reinterpret_cast<float*>(Pixel(x, row)); }
    std::vector<uint8_t> Snapshot() const { return plane.Snapshot(); }
    bool PaddingUntouched() const { return plane.PaddingHolds(0xEE); }

    // Byte c of pixel (x, row) = x * 40 + row * 4 + c + 1: every byte differs.
    void FillPattern()
    {
        for (int32_t r = 0; r < frame.height; ++r)
            for (int32_t x = 0; x < frame.width; ++x)
                for (int32_t c = 0; c < frame.bytesPerPixel; ++c)
                    Pixel(x, r)[c] = static_cast<uint8_t>(x * 40 + r * 4 + c + 1);
    }
    void Fill8(const uint8_t bgra[4])
    {
        for (int32_t r = 0; r < frame.height; ++r)
            for (int32_t x = 0; x < frame.width; ++x)
                std::memcpy(Pixel(x, r), bgra, 4);
    }

    FrameDescriptor frame{};

private:
    GuardedPlane plane;
};

RenderParams Params(uint32_t flags = 0)
{
    RenderParams params{};
    params.size = sizeof(RenderParams);
    params.flags = flags;
    return params;
}

// The one effect of a world with one bundle installed.
struct OneEffect {
    Bridge bridge;
    IVideoEffect* effect = nullptr;
    OneEffect() : effect(bridge.Bind(nullptr)->CreateEffect(0)) { EXPECT_NE(effect, nullptr); }
    ~OneEffect()
    {
        if (effect != nullptr) {
            EXPECT_EQ(effect->Release(), 0u);
        }
    }
};

std::vector<std::string> LinesWith(const std::string& log, const std::string& start)
{
    std::vector<std::string> lines;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(start, 0) == 0)
            lines.push_back(line);
    return lines;
}

TEST(RenderPath, TheInvertPluginRendersEightBitAndFloatFrames)
{
    World world;
    world.Install("Invert");
    RunScenario([] {
        OneEffect one;
        FixtureHostObject host;
        RenderParams params = Params();

        HostFrame source(5, 3, 4, PixelFormat::BGRA8);
        HostFrame destination(5, 3, 4, PixelFormat::BGRA8, false, false, 4, GuardedPlane::Guard::Before);
        source.FillPattern();
        ASSERT_TRUE(one.effect->RenderFrame(&host, &source.frame, nullptr, &destination.frame, &params));
        for (int32_t r = 0; r < 3; ++r)
            for (int32_t x = 0; x < 5; ++x) {
                const uint8_t* s = source.Pixel(x, r);
                const uint8_t* d = destination.Pixel(x, r);
                EXPECT_EQ(d[0], 255 - s[0]);
                EXPECT_EQ(d[1], 255 - s[1]);
                EXPECT_EQ(d[2], 255 - s[2]);
                EXPECT_EQ(d[3], s[3]);
            }
        EXPECT_TRUE(destination.PaddingUntouched());

        // Float frames (upside down, so the rows go through the mirror twice).
        HostFrame fsource(3, 4, 16, PixelFormat::BGRA32F, true);
        HostFrame fdestination(3, 4, 16, PixelFormat::BGRA32F, true);
        for (int32_t r = 0; r < 4; ++r)
            for (int32_t x = 0; x < 3; ++x)
                for (int32_t c = 0; c < 4; ++c)
                    fsource.FloatPixel(x, r)[c] = 0.125f * static_cast<float>(c + 1) + 0.0625f * static_cast<float>(r);
        ASSERT_TRUE(one.effect->RenderFrame(&host, &fsource.frame, nullptr, &fdestination.frame, &params));
        for (int32_t r = 0; r < 4; ++r)
            for (int32_t x = 0; x < 3; ++x) {
                const float* s = fsource.FloatPixel(x, r);
                const float* d = fdestination.FloatPixel(x, r);
                EXPECT_EQ(d[0], 1.0f - s[0]);
                EXPECT_EQ(d[1], 1.0f - s[1]);
                EXPECT_EQ(d[2], 1.0f - s[2]);
                EXPECT_EQ(d[3], s[3]);
            }
    });
}

// The row marker writes the number of each row it renders into its first
// channel. OpenFX counts rows from the bottom, so the row shown at the
// bottom gets 0 whatever the frame's memory order; the vendor lists that
// used to change the rows change nothing. The host's frame comes back in its
// own orientation, the colour and alpha channels the source's own.
TEST(RenderPath, RowsAndChannelsReachThePluginBottomFirstAsRGBAAndComeBackInTheHostsOrder)
{
    struct Case {
        const char* bundle;
        bool upsideDown;
        bool negativeStride;
    };
    const Case cases[] = {
        {"RowMark", false, false}, {"RowMark", true, false},           {"RowMark", false, true},
        {"RowMark", true, true},   {"RowMarkUnmirrored", true, false}, {"RowMarkUnmirrored", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.bundle) + (c.upsideDown ? " upside down" : "") +
                     (c.negativeStride ? " negative stride" : ""));
        World world;
        world.Install(c.bundle);
        RunScenario([&] {
            OneEffect one;
            FixtureHostObject host;
            RenderParams params = Params();
            constexpr int32_t kHeight = 5;
            HostFrame source(3, kHeight, 4, PixelFormat::BGRA8, c.upsideDown, c.negativeStride);
            HostFrame destination(3, kHeight, 4, PixelFormat::BGRA8, c.upsideDown, c.negativeStride);
            source.FillPattern();
            const std::vector<uint8_t> before = source.Snapshot();
            ASSERT_TRUE(one.effect->RenderFrame(&host, &source.frame, nullptr, &destination.frame, &params));
            // Frame row 0 is the top row shown unless the frame is upside down.
            auto fromBottom = [&](int32_t row) { return c.upsideDown ? row : kHeight - 1 - row; };
            for (int32_t r = 0; r < kHeight; ++r)
                for (int32_t x = 0; x < 3; ++x) {
                    const uint8_t* s = source.Pixel(x, r);
                    const uint8_t* d = destination.Pixel(x, r);
                    EXPECT_EQ(d[0], s[0]) << x << "," << r;
                    EXPECT_EQ(d[1], s[1]) << x << "," << r;
                    EXPECT_EQ(d[2], fromBottom(r)) << x << "," << r;
                    EXPECT_EQ(d[3], s[3]) << x << "," << r;
                }
            EXPECT_EQ(source.Snapshot(), before) << "the source is left alone";
            EXPECT_TRUE(destination.PaddingUntouched());
        });
        // The first pixel of the plug-in's row 0: the bottom-left one shown, red first.
        const std::vector<std::string> first = LinesWith(world.Log(), "first ");
        ASSERT_EQ(first.size(), 1u);
        const int32_t bottom = c.upsideDown ? 0 : 4;
        const int b = bottom * 4 + 1;
        EXPECT_EQ(first[0], "first " + std::to_string(b + 2) + " " + std::to_string(b + 1) + " " + std::to_string(b) +
                                " " + std::to_string(b + 3));
    }
}

TEST(RenderPath, ARGBAndFloatFramesKeepTheirChannelLayout)
{
    World world;
    world.Install("RowMark");
    RunScenario([] {
        OneEffect one;
        FixtureHostObject host;
        RenderParams params = Params();
        // ARGB8 goes without any reorder: the marker's first channel is alpha.
        HostFrame source(2, 3, 4, PixelFormat::ARGB8);
        HostFrame destination(2, 3, 4, PixelFormat::ARGB8);
        source.FillPattern();
        ASSERT_TRUE(one.effect->RenderFrame(&host, &source.frame, nullptr, &destination.frame, &params));
        for (int32_t r = 0; r < 3; ++r)
            for (int32_t x = 0; x < 2; ++x) {
                EXPECT_EQ(destination.Pixel(x, r)[0], 2 - r);
                EXPECT_EQ(0, std::memcmp(destination.Pixel(x, r) + 1, source.Pixel(x, r) + 1, 3));
            }

        // BGRA32F: red (channel 2) carries row / 256.
        HostFrame fsource(2, 3, 16, PixelFormat::BGRA32F, true);
        HostFrame fdestination(2, 3, 16, PixelFormat::BGRA32F, true);
        for (int32_t r = 0; r < 3; ++r)
            for (int32_t x = 0; x < 2; ++x)
                for (int32_t ch = 0; ch < 4; ++ch)
                    fsource.FloatPixel(x, r)[ch] = 0.25f * static_cast<float>(ch) + 0.03125f * static_cast<float>(r);
        ASSERT_TRUE(one.effect->RenderFrame(&host, &fsource.frame, nullptr, &fdestination.frame, &params));
        for (int32_t r = 0; r < 3; ++r)
            for (int32_t x = 0; x < 2; ++x) {
                const float* s = fsource.FloatPixel(x, r);
                const float* d = fdestination.FloatPixel(x, r);
                EXPECT_EQ(d[0], s[0]);
                EXPECT_EQ(d[1], s[1]);
                EXPECT_EQ(d[2], static_cast<float>(r) / 256.0f);
                EXPECT_EQ(d[3], s[3]);
            }
    });
    const std::vector<std::string> first = LinesWith(world.Log(), "first ");
    ASSERT_EQ(first.size(), 2u);
    // The bottom-left pixel: frame row 2 of the top-down ARGB frame.
    EXPECT_EQ(first[0], "first 9 10 11 12");
    // Float, upside down: the bottom row shown is frame row 0; red, green, blue, alpha.
    EXPECT_EQ(first[1], "first 0.5 0.25 0 0.75");
}

// The field vendor gets each field line-doubled to a whole frame and is
// asked for that field; the host gets back the rows of that field. OpenFX
// counts them from the bottom: the lower field is rows 0, 2, 4 ..., the
// upper rows 1, 3, 5 ..., for frames stored either way round.
TEST(RenderPath, FieldsAreLineDoubledForTheFieldVendorOnly)
{
    struct Case {
        int16_t fieldOrder;
        bool upsideDown;
        const char* field;
        int rows[4]; // the doubled frame's row (from the bottom) each destination row gets
    };
    const Case cases[] = {
        {1, false, "OfxFieldUpper", {7, 5, 3, 1}},
        {2, false, "OfxFieldLower", {6, 4, 2, 0}},
        {1, true, "OfxFieldUpper", {1, 3, 5, 7}},
        {2, true, "OfxFieldLower", {0, 2, 4, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.field) + (c.upsideDown ? " upside down" : ""));
        World world;
        world.Install("RowMarkFields");
        RunScenario([&] {
            OneEffect one;
            FixtureHostObject host;
            RenderParams params = Params();
            params.fieldOrder = c.fieldOrder;
            HostFrame source(2, 4, 4, PixelFormat::BGRA8, c.upsideDown);
            HostFrame destination(2, 4, 4, PixelFormat::BGRA8, c.upsideDown);
            source.FillPattern();
            ASSERT_TRUE(one.effect->RenderFrame(&host, &source.frame, nullptr, &destination.frame, &params));
            for (int32_t r = 0; r < 4; ++r)
                for (int32_t x = 0; x < 2; ++x) {
                    EXPECT_EQ(destination.Pixel(x, r)[2], c.rows[r]) << "row " << r;
                    EXPECT_EQ(destination.Pixel(x, r)[0], source.Pixel(x, r)[0]);
                    EXPECT_EQ(destination.Pixel(x, r)[3], source.Pixel(x, r)[3]);
                }
        });
        const std::vector<std::string> renders = LinesWith(world.Log(), "render ");
        ASSERT_EQ(renders.size(), 1u);
        EXPECT_NE(renders[0].find(std::string("field=") + c.field + " window=0,0,2,8 project=2x8 "), std::string::npos)
            << renders[0];
    }
    {
        World world;
        world.Install("RowMark");
        RunScenario([] {
            OneEffect one;
            FixtureHostObject host;
            RenderParams params = Params();
            params.fieldOrder = 2;
            HostFrame source(2, 4, 4, PixelFormat::BGRA8);
            HostFrame destination(2, 4, 4, PixelFormat::BGRA8);
            source.FillPattern();
            ASSERT_TRUE(one.effect->RenderFrame(&host, &source.frame, nullptr, &destination.frame, &params));
            for (int32_t r = 0; r < 4; ++r)
                EXPECT_EQ(destination.Pixel(0, r)[2], 3 - r);
        });
        const std::vector<std::string> renders = LinesWith(world.Log(), "render ");
        ASSERT_EQ(renders.size(), 1u);
        EXPECT_NE(renders[0].find("field=OfxFieldNone window=0,0,2,4 project=2x8 "), std::string::npos) << renders[0];
    }
}

TEST(RenderPath, ATransitionMixesByItsTransitionValue)
{
    struct Case {
        uint32_t flags;
        double progress;
        double time;
        double duration;
        double frameRate;
        uint8_t expected; // from 200, to 100
        const char* logged;
    };
    const Case cases[] = {
        {0x6, 0.0, 1.5, 3.0, 0.0, 150,
         "render time=44.955 field=OfxFieldNone window=0,0,3,2 project=3x2 aspect=1 "
         "duration=3 rate=29.97"},
        {0x1 | 0x8 | 0x40, 1.7, 2.0, 0.0, 25.0, 100,
         "render time=50 field=OfxFieldNone window=0,0,3,2 project=3x2 "
         "aspect=1.5 duration=2 rate=25"},
        {0x0, 0.9, 2.0, 4.0, 0.0, 200,
         "render time=59.94 field=OfxFieldNone window=0,0,3,2 project=3x2 aspect=1 "
         "duration=2 rate=29.97"},
    };
    const char* transitionValues[] = {"transition 0.5", "transition 1", "transition 0"};
    World world;
    world.Install("Mix");
    RunScenario([&] {
        OneEffect one;
        FixtureHostObject host;
        HostFrame from(3, 2, 4, PixelFormat::BGRA8);
        HostFrame to(3, 2, 4, PixelFormat::BGRA8, true, true);
        const uint8_t a[4] = {200, 200, 200, 200};
        const uint8_t b[4] = {100, 100, 100, 100};
        from.Fill8(a);
        to.Fill8(b);
        for (const Case& c : cases) {
            RenderParams params = Params(c.flags);
            params.progress = c.progress;
            params.time = c.time;
            params.duration = c.duration;
            params.frameRate = c.frameRate;
            params.pixelAspectRatio = 1.5;
            HostFrame destination(3, 2, 4, PixelFormat::BGRA8);
            EXPECT_FALSE(one.effect->RenderFrame(&host, &from.frame, nullptr, &destination.frame, &params))
                << "a transition needs its second source";
            ASSERT_TRUE(one.effect->RenderFrame(&host, &from.frame, &to.frame, &destination.frame, &params));
            for (int32_t r = 0; r < 2; ++r)
                for (int32_t x = 0; x < 3; ++x)
                    for (int32_t ch = 0; ch < 4; ++ch)
                        EXPECT_EQ(destination.Pixel(x, r)[ch], c.expected) << c.flags;
        }
    });
    const std::string log = world.Log();
    const std::vector<std::string> renders = LinesWith(log, "render ");
    const std::vector<std::string> values = LinesWith(log, "transition ");
    ASSERT_EQ(renders.size(), 3u);
    ASSERT_EQ(values.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(renders[i], cases[i].logged);
        EXPECT_EQ(values[i], transitionValues[i]);
    }
}

TEST(RenderPath, ATransitionThatCannotBeInstantiatedCrossFadesItsSources)
{
    World world;
    world.Install("MixFailCreate");
    RunScenario([] {
        OneEffect one;
        FixtureHostObject host;
        RenderParams params = Params(0x1);
        params.progress = 0.25;
        HostFrame from(4, 3, 4, PixelFormat::BGRA8);
        HostFrame to(4, 3, 4, PixelFormat::BGRA8);
        HostFrame destination(4, 3, 4, PixelFormat::BGRA8);
        from.FillPattern();
        const uint8_t grey[4] = {255, 128, 7, 0};
        to.Fill8(grey);
        ASSERT_TRUE(one.effect->RenderFrame(&host, &from.frame, &to.frame, &destination.frame, &params));
        for (int32_t r = 0; r < 3; ++r)
            for (int32_t x = 0; x < 4; ++x)
                for (int32_t ch = 0; ch < 4; ++ch)
                    EXPECT_EQ(destination.Pixel(x, r)[ch], (from.Pixel(x, r)[ch] * 191 + grey[ch] * 64) / 255);
        EXPECT_TRUE(destination.PaddingUntouched());
    });
}

// While a parameter change runs, a render hands back the plug-in's last
// output when the destination has its shape, else a copy of the source.
TEST(RenderPath, ARenderDuringAParameterChangeHandsBackThePreviousOutput)
{
    World world;
    world.Install("RowMark");
    RunScenario([] {
        OneEffect one;
        auto* ofx = As<IVideoEffectOFX>(one.effect, IID_IVideoEffectOFX);
        auto* linker = As<IVideoHostLinker>(one.effect, IID_IVideoHostLinker);
        ASSERT_NE(ofx, nullptr);
        uint32_t gain = 0;
        EffectParameterInfo info{};
        while (one.effect->GetParameterInfo(gain, &info) && std::strncmp(info.label, "Gain", sizeof(info.label)) != 0)
            ++gain;
        ASSERT_EQ(std::strncmp(info.label, "Gain", sizeof(info.label)), 0) << gain << " " << info.label;

        FixtureHostObject renderHost, changeHost;
        RenderParams params = Params();
        HostFrame first(3, 4, 4, PixelFormat::BGRA8, true);
        HostFrame firstOutput(3, 4, 4, PixelFormat::BGRA8, true);
        first.FillPattern();
        ASSERT_TRUE(one.effect->RenderFrame(&renderHost, &first.frame, nullptr, &firstOutput.frame, &params));

        HostFrame second(3, 4, 4, PixelFormat::BGRA8, true);
        const uint8_t other[4] = {9, 8, 7, 6};
        second.Fill8(other);
        HostFrame sameShape(3, 4, 4, PixelFormat::BGRA8, true);
        HostFrame otherShape(2, 4, 4, PixelFormat::BGRA8, true);
        bool rendered = false;
        linker->SetHostObject(&changeHost);
        changeHost.duringQuery = [&] {
            if (rendered)
                return;
            rendered = true;
            std::thread render([&] {
                EXPECT_TRUE(one.effect->RenderFrame(&renderHost, &second.frame, nullptr, &sameShape.frame, &params));
                EXPECT_TRUE(one.effect->RenderFrame(&renderHost, &second.frame, nullptr, &otherShape.frame, &params));
            });
            render.join();
        };
        ASSERT_TRUE(ofx->SetParameterValue(gain, Ptr(Value(ParamType::Number, Number(0.5f))), 1));
        ASSERT_TRUE(rendered);
        for (int32_t r = 0; r < 4; ++r)
            for (int32_t x = 0; x < 3; ++x)
                EXPECT_EQ(0, std::memcmp(sameShape.Pixel(x, r), firstOutput.Pixel(x, r), 4)) << x << "," << r;
        for (int32_t r = 0; r < 4; ++r)
            for (int32_t x = 0; x < 2; ++x)
                EXPECT_EQ(0, std::memcmp(otherShape.Pixel(x, r), other, 4)) << x << "," << r;

        linker->SetHostObject(nullptr);
        linker->Release();
        ofx->Release();
    });
    EXPECT_EQ(LinesWith(world.Log(), "render ").size(), 1u) << "the plug-in rendered only once";
}

// Frames whose description cannot be right, or that the plug-in cannot be
// handed, fail the render before anything is written.
TEST(RenderPath, FramesThatCannotBeValidAreRefusedAndNothingIsWritten)
{
    World world;
    world.Install("RowMark");
    RunScenario([] {
        OneEffect one;
        FixtureHostObject host;
        RenderParams params = Params();
        HostFrame good(4, 3, 4, PixelFormat::BGRA8);
        good.FillPattern();
        struct Case {
            const char* what;
            bool onSource;
            void (*spoil)(FrameDescriptor&);
        };
        const Case cases[] = {
            {"stride shorter than a row", true, [](FrameDescriptor& f) { f.stride = 8; }},
            {"negative stride shorter than a row", false, [](FrameDescriptor& f) { f.stride = -12; }},
            {"no pixels", true, [](FrameDescriptor& f) { f.data = nullptr; }},
            {"no width", false, [](FrameDescriptor& f) { f.width = 0; }},
            {"negative height", true, [](FrameDescriptor& f) { f.height = -3; }},
            {"no bytes per pixel", true, [](FrameDescriptor& f) { f.bytesPerPixel = 0; }},
            {"more bytes per pixel than the stride holds", false, [](FrameDescriptor& f) { f.bytesPerPixel = 16; }},
            {"16-bit destination", false,
             [](FrameDescriptor& f) {
                 f.format = PixelFormat::BGRA16;
                 f.bytesPerPixel = 8;
                 f.width = 2;
                 f.upsideDown = 1;
             }},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            HostFrame destination(4, 3, 4, PixelFormat::BGRA8);
            FrameDescriptor source = good.frame;
            FrameDescriptor target = destination.frame;
            c.spoil(c.onSource ? source : target);
            const std::vector<uint8_t> before = destination.Snapshot();
            EXPECT_FALSE(one.effect->RenderFrame(&host, &source, nullptr, &target, &params));
            EXPECT_EQ(destination.Snapshot(), before);
        }
        HostFrame destination(4, 3, 4, PixelFormat::BGRA8);
        EXPECT_FALSE(one.effect->RenderFrame(nullptr, &good.frame, nullptr, &destination.frame, &params));
        EXPECT_FALSE(one.effect->RenderFrame(&host, &good.frame, nullptr, &destination.frame, nullptr));
        EXPECT_TRUE(one.effect->RenderFrame(&host, &good.frame, nullptr, &destination.frame, &params));
    });
}

// A filter that cannot be instantiated hands the source through unchanged.
TEST(RenderPath, AFilterThatCannotBeInstantiatedCopiesItsSource)
{
    World world;
    world.Install("InstanceProbe");
    RunScenario([] {
        Bridge bridge;
        IEffectLibrary* library = bridge.Bind(nullptr);
        const std::vector<Offered> list = EffectList(library);
        uint32_t index = 0;
        while (index < list.size() && list[index].name != "Fail Create")
            ++index;
        ASSERT_LT(index, list.size());
        IVideoEffect* effect = library->CreateEffect(index);
        ASSERT_NE(effect, nullptr);
        FixtureHostObject host;
        RenderParams params = Params();
        HostFrame source(3, 2, 16, PixelFormat::BGRA32F, false, true);
        HostFrame destination(3, 2, 16, PixelFormat::BGRA32F);
        source.FillPattern();
        ASSERT_TRUE(effect->RenderFrame(&host, &source.frame, nullptr, &destination.frame, &params));
        // Both frames walk their rows from the same display row: the
        // negative stride's frame row r is the destination's row r.
        for (int32_t r = 0; r < 2; ++r)
            EXPECT_EQ(0, std::memcmp(destination.Pixel(0, r), source.Pixel(0, r), 3 * 16)) << r;
        EXPECT_EQ(effect->Release(), 0u);
    });
}

// The plug-in marks its output's bottom-left pixel red and its top-left one
// green by the image's own bounds. Wherever the frame keeps its rows, the
// marks land at the corners a viewer sees; the rest is the source.
TEST(RenderPath, AMarkAtTheOutputsBottomLeftLandsAtTheBottomLeftOfTheHostsFrame)
{
    struct Case {
        PixelFormat format;
        int32_t bytesPerPixel;
        bool upsideDown;
        bool negativeStride;
    };
    const Case cases[] = {
        {PixelFormat::BGRA8, 4, false, false},    {PixelFormat::BGRA8, 4, true, false},
        {PixelFormat::BGRA8, 4, false, true},     {PixelFormat::BGRA8, 4, true, true},
        {PixelFormat::BGRA32F, 16, false, false}, {PixelFormat::BGRA32F, 16, true, false},
    };
    World world;
    world.Install("CornerMarker");
    RunScenario([&] {
        OneEffect one;
        FixtureHostObject host;
        RenderParams params = Params();
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message()
                         << "format " << static_cast<int>(c.format) << (c.upsideDown ? " upside down" : "")
                         << (c.negativeStride ? " negative stride" : ""));
            constexpr int32_t kWidth = 3;
            constexpr int32_t kHeight = 4;
            HostFrame source(kWidth, kHeight, c.bytesPerPixel, c.format, c.upsideDown, c.negativeStride);
            HostFrame destination(kWidth, kHeight, c.bytesPerPixel, c.format, c.upsideDown, c.negativeStride);
            source.FillPattern();
            ASSERT_TRUE(one.effect->RenderFrame(&host, &source.frame, nullptr, &destination.frame, &params));
            const int32_t bottomRow = c.upsideDown ? 0 : kHeight - 1;
            const int32_t topRow = kHeight - 1 - bottomRow;
            // Red and green in the host's blue, green, red, alpha order.
            auto expectMark = [&](int32_t row, int channel) {
                for (int ch = 0; ch < 4; ++ch) {
                    const bool full = ch == channel || ch == 3;
                    if (c.bytesPerPixel == 16)
                        EXPECT_EQ(destination.FloatPixel(0, row)[ch], full ? 1.0f : 0.0f) << "row " << row;
                    else
                        EXPECT_EQ(destination.Pixel(0, row)[ch], full ? 255 : 0) << "row " << row;
                }
            };
            expectMark(bottomRow, 2);
            expectMark(topRow, 1);
            for (int32_t r = 0; r < kHeight; ++r)
                for (int32_t x = 0; x < kWidth; ++x) {
                    if (x == 0 && (r == bottomRow || r == topRow))
                        continue;
                    EXPECT_EQ(0, std::memcmp(destination.Pixel(x, r), source.Pixel(x, r),
                                             static_cast<size_t>(c.bytesPerPixel)))
                        << x << "," << r;
                }
            EXPECT_TRUE(destination.PaddingUntouched());
        }
    });
}

// A plug-in that fails the render, or an action the render depends on
// (clip preferences, the identity question), fails the render: the answer is
// false and the destination is as it was, though the plug-in had scribbled
// over its output. Nor is that scribble handed back as the last output
// while a parameter change runs.
TEST(RenderPath, AFailingActionFailsTheRenderAndLeavesTheDestinationUntouched)
{
    World world;
    world.Install("FailingRender");
    RunScenario([] {
        OneEffect one;
        auto* ofx = As<IVideoEffectOFX>(one.effect, IID_IVideoEffectOFX);
        auto* linker = As<IVideoHostLinker>(one.effect, IID_IVideoHostLinker);
        ASSERT_TRUE(ofx != nullptr && linker != nullptr);
        FixtureHostObject host;
        RenderParams params = Params();
        HostFrame source(3, 2, 4, PixelFormat::BGRA8, true);
        source.FillPattern();
        auto failIn = [&](int32_t choice) { host.answers[0] = Value(ParamType::Choice, Choice(choice)); };

        HostFrame good(3, 2, 4, PixelFormat::BGRA8, true);
        failIn(0);
        ASSERT_TRUE(one.effect->RenderFrame(&host, &source.frame, nullptr, &good.frame, &params));
        EXPECT_EQ(good.Pixel(0, 0)[0], 255 - source.Pixel(0, 0)[0]) << "rendered when nothing fails";

        const struct {
            const char* action;
            int32_t choice;
        } cases[] = {{"clip preferences", 1}, {"is identity", 2}, {"render", 3}};
        for (const auto& c : cases) {
            SCOPED_TRACE(c.action);
            failIn(c.choice);
            HostFrame destination(3, 2, 4, PixelFormat::BGRA8, true);
            const std::vector<uint8_t> before = destination.Snapshot();
            EXPECT_FALSE(one.effect->RenderFrame(&host, &source.frame, nullptr, &destination.frame, &params));
            EXPECT_EQ(destination.Snapshot(), before);
        }

        // The failed render's output buffer holds the plug-in's scribble: a
        // render during a change hands back a copy of the source instead.
        HostFrame handedBack(3, 2, 4, PixelFormat::BGRA8, true);
        FixtureHostObject changeHost;
        bool rendered = false;
        changeHost.duringQuery = [&] {
            if (!rendered)
                rendered = one.effect->RenderFrame(&host, &source.frame, nullptr, &handedBack.frame, &params);
        };
        linker->SetHostObject(&changeHost);
        ASSERT_TRUE(ofx->SetParameterValue(0, Ptr(Value(ParamType::Choice, Choice(3))), 0));
        ASSERT_TRUE(rendered);
        for (int32_t r = 0; r < 2; ++r)
            EXPECT_EQ(0, std::memcmp(handedBack.Pixel(0, r), source.Pixel(0, r), 3 * 4)) << r;
        linker->SetHostObject(nullptr);
        linker->Release();
        ofx->Release();
    });
}

// Before each render the plug-in is asked whether it is an identity, with
// the time, field and window the render would get. Where it says so, the
// host gets the clip it names, unchanged, and the plug-in (which would abort
// there) is not rendered; elsewhere it renders.
TEST(RenderPath, APluginThatSaysItIsAnIdentityHandsOnTheClipItNamesAndIsNotRendered)
{
    {
        World world;
        world.Install("IdentityProbe");
        RunScenario([] {
            OneEffect one;
            FixtureHostObject host;
            RenderParams params = Params(kRenderParamsTime | kRenderParamsFrameRate);
            params.time = 2.0;
            params.frameRate = 25.0;
            HostFrame source(3, 2, 4, PixelFormat::BGRA8, false, true);
            source.FillPattern();
            for (const float amount : {0.0f, 0.5f}) {
                SCOPED_TRACE(amount);
                host.answers[0] = Value(ParamType::Number, Number(amount));
                HostFrame destination(3, 2, 4, PixelFormat::BGRA8, true);
                ASSERT_TRUE(one.effect->RenderFrame(&host, &source.frame, nullptr, &destination.frame, &params));
                // The upside-down destination's row r is the source's row 1 - r.
                for (int32_t r = 0; r < 2; ++r)
                    for (int32_t x = 0; x < 3; ++x)
                        for (int32_t ch = 0; ch < 4; ++ch) {
                            const uint8_t s = source.Pixel(x, 1 - r)[ch];
                            EXPECT_EQ(destination.Pixel(x, r)[ch], amount == 0.0f || ch == 3 ? s : 255 - s);
                        }
            }
        });
        const std::string log = world.Log();
        const std::vector<std::string> asked = LinesWith(log, "identity ");
        const std::vector<std::string> renders = LinesWith(log, "render ");
        ASSERT_EQ(asked.size(), 2u) << log;
        ASSERT_EQ(renders.size(), 1u) << "rendered only where it is not an identity: " << log;
        EXPECT_EQ(asked[0], "identity time=50 field=OfxFieldNone window=0,0,3,2");
        EXPECT_EQ(asked[1].substr(std::string("identity").size()), renders[0].substr(std::string("render").size()));
    }
    {
        // The field vendor: asked with the field and the doubled window.
        World world;
        world.Install("IdentityFields");
        RunScenario([] {
            OneEffect one;
            FixtureHostObject host;
            host.answers[0] = Value(ParamType::Number, Number(0.0f));
            HostFrame source(2, 3, 4, PixelFormat::BGRA8);
            source.FillPattern();
            for (const int16_t fieldOrder : {1, 2}) {
                RenderParams params = Params();
                params.fieldOrder = fieldOrder;
                HostFrame destination(2, 3, 4, PixelFormat::BGRA8);
                ASSERT_TRUE(one.effect->RenderFrame(&host, &source.frame, nullptr, &destination.frame, &params));
                for (int32_t r = 0; r < 3; ++r)
                    EXPECT_EQ(0, std::memcmp(destination.Pixel(0, r), source.Pixel(0, r), 2 * 4)) << r;
            }
        });
        const std::vector<std::string> asked = LinesWith(world.Log(), "identity ");
        ASSERT_EQ(asked.size(), 2u);
        EXPECT_EQ(asked[0], "identity time=0 field=OfxFieldUpper window=0,0,2,6");
        EXPECT_EQ(asked[1], "identity time=0 field=OfxFieldLower window=0,0,2,6");
        EXPECT_TRUE(LinesWith(world.Log(), "render ").empty());
    }
    {
        // A transition hands on whichever source it names.
        World world;
        world.Install("IdentityMix");
        RunScenario([] {
            OneEffect one;
            FixtureHostObject host;
            HostFrame from(2, 2, 4, PixelFormat::BGRA8);
            HostFrame to(2, 2, 4, PixelFormat::BGRA8);
            const uint8_t a[4] = {200, 200, 200, 200};
            const uint8_t b[4] = {100, 100, 100, 100};
            from.Fill8(a);
            to.Fill8(b);
            for (const auto& [progress, expected] : {std::pair{0.0, 200}, std::pair{1.0, 100}, std::pair{0.5, 150}}) {
                SCOPED_TRACE(progress);
                RenderParams params = Params(kRenderParamsProgress);
                params.progress = progress;
                HostFrame destination(2, 2, 4, PixelFormat::BGRA8);
                ASSERT_TRUE(one.effect->RenderFrame(&host, &from.frame, &to.frame, &destination.frame, &params));
                EXPECT_EQ(destination.Pixel(1, 1)[0], expected);
                EXPECT_EQ(destination.Pixel(0, 0)[3], expected);
            }
        });
        EXPECT_EQ(LinesWith(world.Log(), "render ").size(), 1u) << world.Log();
    }
}

} // namespace
} // namespace corvane::testing::bridge
