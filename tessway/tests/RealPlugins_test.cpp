// The bridge with test plug-ins that behave like production ones: a plug-in
// on a C++ layer whose static state is gone when the host exits; a binary
// whose first plug-in refuses to load; an optional mask clip; plug-ins of one
// depth; clip preferences asking other components and another depth, or
// alpha alone; a generator that reads its region of definition; one whose
// defaults are in normalised coordinates. Each scenario runs in a
// process of its own, through the bridge loaded with dlopen.
#include "tessway/tests/BridgeTestSupport.h"

#include "platform/imaging/testing/GuardedPlane.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace corvane::testing::bridge {
namespace {

using corvane::imaging::testing::GuardedPlane;

// A host frame of tightly packed rows in a guarded plane.
struct Frame {
    Frame(int32_t width, int32_t height, PixelFormat format)
        : bytes(format == PixelFormat::BGRA32F ? 16 : 4),
          plane(static_cast<size_t>(width) * bytes, height, static_cast<ptrdiff_t>(width) * bytes)
    {
        plane.Fill(0xEE);
        frame.data = plane.Row0();
        frame.width = width;
        frame.height = height;
        frame.stride = static_cast<int32_t>(plane.Step());
        frame.bytesPerPixel = bytes;
        frame.format = format;
    }
    uint8_t* Pixel(int32_t x, int32_t row) const { return plane.Row(row) + x * bytes; }
    float* FloatPixel(int32_t x, int32_t row) const { return reinterpret_cast<float*>(Pixel(x, row)); }
    // Byte c of pixel (x, row): every byte differs.
    void Pattern()
    {
        for (int32_t r = 0; r < frame.height; ++r)
            for (int32_t x = 0; x < frame.width; ++x)
                for (int32_t c = 0; c < 4; ++c) {
                    if (bytes == 16)
                        FloatPixel(x, r)[c] = static_cast<float>(x * 40 + r * 4 + c + 1) / 255.0f;
                    else
                        Pixel(x, r)[c] = static_cast<uint8_t>(x * 40 + r * 4 + c + 1);
                }
    }

    int32_t bytes;
    GuardedPlane plane;
    FrameDescriptor frame{};
};

RenderParams Params()
{
    RenderParams params{};
    params.size = sizeof(RenderParams);
    return params;
}

// The first effect of the installed plug-ins.
struct FirstEffect {
    Bridge bridge;
    IVideoEffect* effect = bridge.Bind(nullptr)->CreateEffect(0);
    FirstEffect() { EXPECT_NE(effect, nullptr); }
    ~FirstEffect()
    {
        if (effect != nullptr)
            effect->Release();
    }
};

TEST(RealPlugins, AHostThatUsedAPluginOnACppLayerExitsNormally)
{
    World world;
    world.Install("SupportLayer");
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        Bridge bridge;
        IVideoEffect* effect = bridge.Bind(nullptr)->CreateEffect(0);
        FixtureHostObject host;
        Frame source(4, 2, PixelFormat::BGRA8);
        Frame destination(4, 2, PixelFormat::BGRA8);
        source.Pattern();
        RenderParams params = Params();
        const bool rendered =
            effect != nullptr && effect->RenderFrame(&host, &source.frame, nullptr, &destination.frame, &params);
        if (effect != nullptr)
            effect->Release();
        std::fflush(nullptr);
        // An ordinary exit: static objects go, then the libraries' teardown.
        std::exit(rendered && std::memcmp(source.Pixel(0, 0), destination.Pixel(0, 0), 16) == 0 ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the host died at its exit (signal " << WTERMSIG(status) << ")";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_NE(world.Log().find("com.test.SupportLayer OfxImageEffectActionRender"), std::string::npos) << world.Log();
}

TEST(RealPlugins, APluginRefusingItsLoadHidesNoSiblingAndAWarmScanOpensNoBinary)
{
    World world;
    world.Install("RefusingFirst");
    const std::vector<Offered> expected = {{"Refusing 1", kEffectFlagFilter}, {"Refusing 2", kEffectFlagFilter}};
    RunScenario([&] {
        Bridge bridge;
        EXPECT_EQ(EffectList(bridge.Bind(nullptr)), expected);
    });
    world.ClearLog();
    RunScenario([&] {
        Bridge bridge;
        EXPECT_EQ(EffectList(bridge.Bind(nullptr)), expected);
    });
    // The effects were only created, never instantiated: nothing loaded.
    EXPECT_EQ(CountOf(world.Log(), "com.test.Refusing"), 0u) << world.Log();
}

TEST(RealPlugins, AnUnconnectedOptionalMaskMasksNothingOut)
{
    World world;
    world.Install("MaskedInvert");
    RunScenario([&] {
        FirstEffect one;
        FixtureHostObject host;
        Frame source(3, 2, PixelFormat::BGRA8);
        Frame destination(3, 2, PixelFormat::BGRA8);
        source.Pattern();
        RenderParams params = Params();
        ASSERT_TRUE(one.effect->RenderFrame(&host, &source.frame, nullptr, &destination.frame, &params));
        for (int32_t r = 0; r < 2; ++r)
            for (int32_t x = 0; x < 3; ++x) {
                const uint8_t* s = source.Pixel(x, r);
                const uint8_t* d = destination.Pixel(x, r);
                for (int c = 0; c < 3; ++c)
                    EXPECT_EQ(d[c], 255 - s[c]) << x << "," << r << " channel " << c;
                EXPECT_EQ(d[3], s[3]);
            }
    });
    EXPECT_NE(world.Log().find("masked connected=0 image=0"), std::string::npos) << world.Log();
}

// A plug-in of one depth, handed frames of the other: converted to its depth
// and back, never read in a depth it does not know.
TEST(RealPlugins, APluginOfOneDepthRendersFramesOfTheOther)
{
    struct Case {
        const char* bundle;
        PixelFormat format;
    };
    for (const Case& c : {Case{"ByteOnly", PixelFormat::BGRA32F}, Case{"FloatOnly", PixelFormat::BGRA8}}) {
        SCOPED_TRACE(c.bundle);
        World world;
        world.Install(c.bundle);
        RunScenario([&] {
            FirstEffect one;
            FixtureHostObject host;
            Frame source(3, 2, c.format);
            Frame destination(3, 2, c.format);
            source.Pattern();
            RenderParams params = Params();
            ASSERT_TRUE(one.effect->RenderFrame(&host, &source.frame, nullptr, &destination.frame, &params));
            for (int32_t r = 0; r < 2; ++r)
                for (int32_t x = 0; x < 3; ++x)
                    for (int ch = 0; ch < 4; ++ch) {
                        if (c.format == PixelFormat::BGRA8) {
                            const int s = source.Pixel(x, r)[ch];
                            EXPECT_EQ(destination.Pixel(x, r)[ch], ch == 3 ? s : 255 - s);
                        } else {
                            const float s = source.FloatPixel(x, r)[ch];
                            EXPECT_NEAR(destination.FloatPixel(x, r)[ch], ch == 3 ? s : 1.0f - s, 0.5f / 255.0f);
                        }
                    }
        });
    }
}

// What the plug-in asks in its clip preferences, within what the host offers:
// three components (not offered: four are handed over) in float (offered:
// converted to and back), or an output it calls opaque. Either way the
// output's alpha is full.
TEST(RealPlugins, ClipPreferencesForOtherComponentsDepthOrPremultiplicationAreHonoured)
{
    struct Case {
        const char* bundle;
        const char* logged;
    };
    for (const Case& c : {Case{"Shuffle", "shuffle OfxBitDepthFloat OfxImageComponentRGBA"},
                          Case{"ShuffleOpaque", "shuffle OfxBitDepthByte OfxImageComponentRGBA"}}) {
        SCOPED_TRACE(c.bundle);
        World world;
        world.Install(c.bundle);
        RunScenario([&] {
            FirstEffect one;
            FixtureHostObject host;
            Frame source(3, 2, PixelFormat::BGRA8);
            Frame destination(3, 2, PixelFormat::BGRA8);
            source.Pattern();
            RenderParams params = Params();
            ASSERT_TRUE(one.effect->RenderFrame(&host, &source.frame, nullptr, &destination.frame, &params));
            for (int32_t r = 0; r < 2; ++r)
                for (int32_t x = 0; x < 3; ++x) {
                    const uint8_t* s = source.Pixel(x, r);
                    const uint8_t* d = destination.Pixel(x, r);
                    // Red and blue swapped.
                    EXPECT_EQ(d[0], s[2]) << x << "," << r;
                    EXPECT_EQ(d[1], s[1]) << x << "," << r;
                    EXPECT_EQ(d[2], s[0]) << x << "," << r;
                    EXPECT_EQ(d[3], 255) << x << "," << r;
                }
        });
        EXPECT_NE(world.Log().find(c.logged), std::string::npos) << world.Log();
    }
}

TEST(RealPlugins, ADepthTheHostDoesNotOfferRefusesTheRenderAndLeavesTheDestination)
{
    World world;
    world.Install("ShuffleShort");
    RunScenario([&] {
        FirstEffect one;
        FixtureHostObject host;
        Frame source(3, 2, PixelFormat::BGRA8);
        Frame destination(3, 2, PixelFormat::BGRA8);
        source.Pattern();
        const std::vector<uint8_t> before = destination.plane.Snapshot();
        RenderParams params = Params();
        EXPECT_FALSE(one.effect->RenderFrame(&host, &source.frame, nullptr, &destination.frame, &params));
        EXPECT_EQ(destination.plane.Snapshot(), before);
    });
    EXPECT_EQ(world.Log().find("shuffle "), std::string::npos) << "never rendered: " << world.Log();
}

TEST(RealPlugins, AGeneratorReadsTheRegionOfDefinitionOfTheFrameItRenders)
{
    World world;
    world.Install("DotGenerator");
    RunScenario([&] {
        FirstEffect one;
        FixtureHostObject host;
        Frame source(16, 8, PixelFormat::BGRA8);
        Frame destination(16, 8, PixelFormat::BGRA8);
        source.Pattern();
        RenderParams params = Params();
        ASSERT_TRUE(one.effect->RenderFrame(&host, &source.frame, nullptr, &destination.frame, &params));
        // The centre (8, 4) counted from the bottom: row 3 of the top-down frame.
        for (int32_t r = 0; r < 8; ++r)
            for (int32_t x = 0; x < 16; ++x) {
                const uint8_t* d = destination.Pixel(x, r);
                const int expected = x == 8 && r == 3 ? 255 : 0;
                EXPECT_EQ(d[0], expected) << x << "," << r;
                EXPECT_EQ(d[2], expected) << x << "," << r;
                EXPECT_EQ(d[3], 255) << x << "," << r;
            }
    });
    EXPECT_NE(world.Log().find("dot rod 0 0 16 8"), std::string::npos) << world.Log();
}

// A plug-in that asks for alpha alone on its source and its output gets
// one-channel images in the frames' depth: the source's alpha, whatever the
// frame's channel order. What it writes comes back in all four channels, a
// grey matte that is also the frame's alpha.
TEST(RealPlugins, APluginAskingForAlphaAloneGetsAndGivesOneChannelImages)
{
    struct Case {
        PixelFormat format;
        int alpha; // the frame's alpha channel
        const char* logged;
    };
    const Case cases[] = {{PixelFormat::BGRA8, 3, "matte OfxBitDepthByte OfxBitDepthByte"},
                          {PixelFormat::ARGB8, 0, "matte OfxBitDepthByte OfxBitDepthByte"},
                          {PixelFormat::BGRA32F, 3, "matte OfxBitDepthFloat OfxBitDepthFloat"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logged);
        World world;
        world.Install("AlphaMatte");
        RunScenario([&] {
            FirstEffect one;
            FixtureHostObject host;
            Frame source(3, 2, c.format);
            Frame destination(3, 2, c.format);
            source.Pattern();
            RenderParams params = Params();
            ASSERT_TRUE(one.effect->RenderFrame(&host, &source.frame, nullptr, &destination.frame, &params));
            for (int32_t r = 0; r < 2; ++r)
                for (int32_t x = 0; x < 3; ++x)
                    for (int ch = 0; ch < 4; ++ch) {
                        if (c.format == PixelFormat::BGRA32F)
                            EXPECT_NEAR(destination.FloatPixel(x, r)[ch], 1.0f - source.FloatPixel(x, r)[c.alpha],
                                        1e-6f);
                        else
                            EXPECT_EQ(destination.Pixel(x, r)[ch], 255 - source.Pixel(x, r)[c.alpha]);
                    }
        });
        EXPECT_NE(world.Log().find(c.logged), std::string::npos) << world.Log();
    }
}

// Defaults given in normalised coordinates are handed to the plug-in in
// canonical ones for the project of each render: the middle of the picture
// is the frame's centre at any size. A host's value for such a parameter is
// normalised too; a canonical default stays as it was given.
TEST(RealPlugins, NormalisedDefaultsLandAtTheFramesCentre)
{
    World world;
    world.Install("NormalisedDot");
    RunScenario([&] {
        FirstEffect one;
        FixtureHostObject host;
        RenderParams params = Params();
        EffectParameterInfo centre{};
        ASSERT_TRUE(one.effect->GetParameterInfo(0, &centre));
        EXPECT_EQ(centre.value.point.x, 0.5f);
        EXPECT_EQ(centre.value.point.y, 0.5f);

        for (const auto& [width, height] : {std::pair{8, 6}, std::pair{20, 10}}) {
            SCOPED_TRACE(::testing::Message() << width << "x" << height);
            Frame source(width, height, PixelFormat::BGRA8);
            Frame destination(width, height, PixelFormat::BGRA8);
            ASSERT_TRUE(one.effect->RenderFrame(&host, &source.frame, nullptr, &destination.frame, &params));
            // (width / 2, height / 2) counted from the bottom of the top-down frame.
            const int32_t row = height - 1 - height / 2;
            for (int32_t r = 0; r < height; ++r)
                for (int32_t x = 0; x < width; ++x)
                    EXPECT_EQ(destination.Pixel(x, r)[0], x == width / 2 && r == row ? 255 : 0) << x << "," << r;
        }

        ParamValue quarter{};
        quarter.point.x = 0.25f;
        quarter.point.y = 0.75f;
        host.answers[0] = Value(ParamType::Point, quarter);
        Frame source(8, 6, PixelFormat::BGRA8);
        Frame destination(8, 6, PixelFormat::BGRA8);
        ASSERT_TRUE(one.effect->RenderFrame(&host, &source.frame, nullptr, &destination.frame, &params));

        // A change outside a render reaches the plug-in for the project it
        // sees then and is read back in normalised coordinates again.
        auto* ofx = As<IVideoEffectOFX>(one.effect, IID_IVideoEffectOFX);
        ASSERT_NE(ofx, nullptr);
        ASSERT_TRUE(ofx->SetParameterValue(0, Ptr(Value(ParamType::Point, quarter)), 1));
        ASSERT_TRUE(one.effect->GetParameterInfo(0, &centre));
        EXPECT_EQ(centre.value.point.x, 0.25f);
        EXPECT_EQ(centre.value.point.y, 0.75f);
        ofx->Release();
    });
    // The older normalised types are scaled by the plug-in itself, so their
    // values reach it as they are, whatever the project.
    const std::string log = world.Log();
    EXPECT_NE(log.find("dot centre=4,3 column=2 corner=3,2 legacy=0.5,0.5\n"), std::string::npos) << log;
    EXPECT_NE(log.find("dot centre=10,5 column=5 corner=3,2 legacy=0.5,0.5\n"), std::string::npos) << log;
    EXPECT_NE(log.find("dot centre=2,4.5 column=2 corner=3,2 legacy=0.5,0.5\n"), std::string::npos) << log;
}

} // namespace
} // namespace corvane::testing::bridge
