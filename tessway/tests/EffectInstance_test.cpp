// The OpenFX instance, clips, images and parameters of a bridge effect, seen
// from inside the bridge (its library object made in a child process): what
// the instance and its clips answer, how host frames become images, a
// processor render of the invert plug-in straight through the clips, and the
// parameter objects that hold the values.
#include "tessway/tests/BridgeTestSupport.h"

#include "tessway/CTesswayB.h"
#include "tessway/CTesswayBEffect.h"
#include "tessway/CVOFXParams.h"

#include <cmath>
#include <cstdarg>
#include <cstring>

namespace corvane::testing::bridge {
namespace {

using corvane::tessway::CTesswayBEffect;

// An effect of the library object with its instance created.
struct Created {
    std::unique_ptr<corvane::tessway::CTesswayB> library = std::make_unique<corvane::tessway::CTesswayB>();
    CTesswayBEffect* effect = nullptr;
    CVOFX::EffectInstance* instance = nullptr;

    explicit Created(uint32_t index)
    {
        effect = static_cast<CTesswayBEffect*>(static_cast<IVideoEffectOFX*>(library->CreateEffect(index)));
        if (effect == nullptr || !effect->EnsureInstance()) {
            ADD_FAILURE() << "no instance for effect " << index;
            return;
        }
        instance = effect->GetEffectInstance();
    }
    ~Created()
    {
        if (effect != nullptr)
            effect->Release();
    }
};

FrameDescriptor Frame(void* data, int32_t width, int32_t height, int32_t bytesPerPixel, PixelFormat format)
{
    FrameDescriptor frame{};
    frame.data = data;
    frame.width = width;
    frame.height = height;
    frame.bytesPerPixel = bytesPerPixel;
    frame.stride = width * bytesPerPixel;
    frame.format = format;
    return frame;
}

TEST(EffectInstance, AnswersTheProjectFromTheLastRenderAndTheTimeFromItsClips)
{
    World world;
    world.Install("Invert");
    RunScenario([] {
        Created created(0);
        ASSERT_NE(created.instance, nullptr);
        CVOFX::EffectInstance& instance = *created.instance;
        const OFX::Host::Property::Set& p = instance.getProps();

        struct Case {
            double width, height;
            bool rendering;
            double seenWidth, seenHeight;
        };
        const Case cases[] = {
            {1920, 1080, false, 640, 360},
            {720, 576, false, 450, 360},
            {720, 576, true, 720, 576},
            {0, 0, false, 0, 360}, // never rendered to a size: no division by zero
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.width);
            instance.projectWidth = c.width;
            instance.projectHeight = c.height;
            instance.rendering = c.rendering;
            for (const char* name : {kOfxImageEffectPropProjectSize, kOfxImageEffectPropProjectExtent}) {
                EXPECT_EQ(p.getDouble(name, 0), c.seenWidth);
                EXPECT_EQ(p.getDouble(name, 1), c.seenHeight);
            }
        }
        instance.rendering = false;

        // Messages addressed to the instance are written as they come, and
        // answered OK whatever their kind.
        auto message = [&](const char* type, const char* format, ...) {
            va_list args;
            va_start(args, format);
            const OfxStatus status = instance.vmessage(type, "m1", format, args);
            va_end(args);
            return status;
        };
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(message(kOfxMessageQuestion, "really %d?", 3), kOfxStatOK);
        EXPECT_EQ(message(kOfxMessageError, "bad"), kOfxStatOK);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "OfxMessageQuestion m1 really 3?OfxMessageError m1 bad");

        instance.frameRate = 25;
        instance.duration = 2.0;
        double first = -1, last = -1;
        instance.timeLineGetBounds(first, last);
        EXPECT_EQ(first, 0.0);
        EXPECT_EQ(last, 50.0);
        EXPECT_EQ(p.getDouble(kOfxImageEffectPropFrameRate), 25.0);

        CVOFX::ClipInstance* source = instance.GetClip(kOfxImageEffectSimpleSourceClipName);
        ASSERT_NE(source, nullptr);
        EXPECT_EQ(source->Name(), "Source");
        RenderParams params{};
        params.flags = kRenderParamsFrameRate | kRenderParamsDuration;
        params.frameRate = 25;
        params.duration = 2.0;
        params.pixelAspectRatio = 2.0; // flag not set: 1
        uint8_t pixels[16] = {};
        FrameDescriptor frame = Frame(pixels, 2, 2, 4, PixelFormat::BGRA32F);
        source->SetClipFrame(&frame, &params);
        const OFX::Host::Property::Set& clip = source->getProps();
        EXPECT_EQ(clip.getDouble(kOfxImageEffectPropFrameRange, 1), 50.0);
        EXPECT_EQ(clip.getDouble(kOfxImageEffectPropUnmappedFrameRange, 1), 50.0);
        EXPECT_EQ(clip.getDouble(kOfxImagePropPixelAspectRatio), 1.0);
        EXPECT_EQ(clip.getString(kOfxImageEffectPropPixelDepth), kOfxBitDepthFloat);
        EXPECT_EQ(source->getRegionOfDefinition(0).x2, 2.0);

        frame.format = PixelFormat::ARGB8; // leaves the depth
        params.flags = kRenderParamsPixelAspect;
        source->SetClipFrame(&frame, &params);
        EXPECT_EQ(clip.getString(kOfxImageEffectPropPixelDepth), kOfxBitDepthFloat);
        EXPECT_EQ(clip.getDouble(kOfxImagePropPixelAspectRatio), 2.0);
        EXPECT_EQ(clip.getDouble(kOfxImageEffectPropFrameRate), 29.97);
        EXPECT_EQ(clip.getDouble(kOfxImageEffectPropFrameRange, 1), 29.97 * 2.0);
    });
}

TEST(EffectInstance, ClipsPresentHostFramesAsImagesWithoutCopying)
{
    World world;
    world.Install("Invert");
    RunScenario([] {
        Created created(0);
        ASSERT_NE(created.instance, nullptr);
        CVOFX::ClipInstance* clip = created.instance->GetClip(kOfxImageEffectSimpleSourceClipName);
        ASSERT_NE(clip, nullptr);
        EXPECT_EQ(clip->getImage(0, nullptr), nullptr) << "no frame attached";

        // OpenFX's data is the bottom display row and the row bytes step up:
        // a frame stored top row first is walked from its last row back.
        uint8_t pixels[16 * 4] = {};
        struct Case {
            uint8_t upsideDown;
            bool negativeStride;
            ptrdiff_t dataOffset;
            int rowBytes;
        };
        for (const Case& c :
             {Case{0, false, 48, -16}, Case{1, false, 0, 16}, Case{0, true, 0, 16}, Case{1, true, 48, -16}}) {
            SCOPED_TRACE(::testing::Message()
                         << "upside down " << int{c.upsideDown} << ", negative stride " << c.negativeStride);
            FrameDescriptor frame = Frame(pixels, 4, 4, 4, PixelFormat::BGRA8);
            if (c.negativeStride) {
                // Frame row 0 is the highest row in memory.
                frame.data = pixels + 48;
                frame.stride = -16;
            }
            frame.upsideDown = c.upsideDown;
            clip->SetRenderImage(frame);
            CVOFX::Image* image = clip->GetRenderImage();
            ASSERT_NE(image, nullptr);
            EXPECT_EQ(image->getPointerToData(), pixels + c.dataOffset);
            EXPECT_EQ(image->getRowBytes(), c.rowBytes);
            const OfxRectI bounds = image->getBounds();
            EXPECT_EQ(bounds.x2, 4);
            EXPECT_EQ(bounds.y2, 4);
            EXPECT_EQ(image->getInt(kOfxImagePropRegionOfDefinition, 3), 4);
            EXPECT_EQ(image->getDouble(kOfxImageEffectPropRenderScale, 1), 1.0);
            EXPECT_EQ(image->getString(kOfxImageEffectPropPreMultiplication), kOfxImageUnPreMultiplied);
        }

        // Each fetch hands out the same image with a reference of its own.
        OFX::Host::ImageEffect::Image* a = clip->getImage(0, nullptr);
        OFX::Host::ImageEffect::Image* b = clip->getImage(0, nullptr);
        EXPECT_EQ(a, clip->GetRenderImage());
        EXPECT_EQ(a, b);
        EXPECT_EQ(a->getReferenceCount(), 3);
        a->releaseReference();
        b->releaseReference();
        EXPECT_EQ(clip->GetRenderImage()->getReferenceCount(), 1);

        // Outside a render the idle image wins, and gives the region its size;
        // during a render the render image is handed out.
        uint8_t small[4 * 2 * 3] = {};
        clip->SetIdleImage(Frame(small, 3, 2, 4, PixelFormat::BGRA8));
        OFX::Host::ImageEffect::Image* idle = clip->getImage(0, nullptr);
        EXPECT_EQ(idle, clip->GetIdleImage());
        idle->releaseReference();
        EXPECT_EQ(clip->getRegionOfDefinition(0).x2, 3.0);
        EXPECT_EQ(clip->getRegionOfDefinition(0).y2, 2.0);
        created.instance->rendering = true;
        OFX::Host::ImageEffect::Image* rendered = clip->getImage(0, nullptr);
        EXPECT_EQ(rendered, clip->GetRenderImage());
        rendered->releaseReference();
        EXPECT_EQ(clip->getRegionOfDefinition(0).x2, 1920.0) << "the clip's own size during a render";
        created.instance->rendering = false;

        // An image the plug-in still holds outlives its replacement.
        OFX::Host::ImageEffect::Image* held = clip->getImage(0, nullptr);
        clip->SetIdleImage(Frame(small, 1, 1, 4, PixelFormat::BGRA8));
        EXPECT_EQ(held->getReferenceCount(), 1);
        EXPECT_EQ(held->getPointerToData(), small + 12) << "its bottom row";
        held->releaseReference();
    });
}

TEST(EffectInstance, TheInvertPluginRendersHostFramesThroughTheClips)
{
    World world;
    world.Install("Invert");
    RunScenario([] {
        Created created(0);
        ASSERT_NE(created.instance, nullptr);
        CVOFX::EffectInstance& instance = *created.instance;
        CVOFX::ClipInstance* source = instance.GetClip(kOfxImageEffectSimpleSourceClipName);
        CVOFX::ClipInstance* output = instance.GetClip(kOfxImageEffectOutputClipName);
        ASSERT_NE(source, nullptr);
        ASSERT_NE(output, nullptr);

        auto render = [&](FrameDescriptor& in, FrameDescriptor& out) {
            instance.rendering = true;
            instance.projectWidth = in.width;
            instance.projectHeight = in.height;
            EXPECT_EQ(instance.getClipPreferencesAction(), kOfxStatReplyDefault);
            source->SetClipFrame(&in, nullptr);
            output->SetClipFrame(&out, nullptr);
            source->SetRenderImage(in);
            output->SetRenderImage(out);
            const OfxStatus status =
                instance.renderAction(0.0, kOfxImageFieldNone, {0, 0, in.width, in.height}, {1.0, 1.0});
            instance.rendering = false;
            return status;
        };

        uint8_t in8[3 * 2 * 4];
        for (size_t i = 0; i < sizeof(in8); ++i)
            in8[i] = static_cast<uint8_t>(i * 10);
        uint8_t out8[sizeof(in8)] = {};
        FrameDescriptor in = Frame(in8, 3, 2, 4, PixelFormat::BGRA8);
        FrameDescriptor out = Frame(out8, 3, 2, 4, PixelFormat::BGRA8);
        ASSERT_EQ(render(in, out), kOfxStatOK);
        for (size_t i = 0; i < sizeof(in8); ++i)
            EXPECT_EQ(out8[i], i % 4 == 3 ? in8[i] : 255 - in8[i]) << i;

        float inF[2 * 2 * 4];
        for (size_t i = 0; i < std::size(inF); ++i)
            inF[i] = static_cast<float>(i) / 16.0f;
        float outF[std::size(inF)] = {};
        in = Frame(inF, 2, 2, 16, PixelFormat::BGRA32F);
        out = Frame(outF, 2, 2, 16, PixelFormat::BGRA32F);
        ASSERT_EQ(render(in, out), kOfxStatOK);
        for (size_t i = 0; i < std::size(inF); ++i)
            EXPECT_FLOAT_EQ(outF[i], i % 4 == 3 ? inF[i] : 1.0f - inF[i]) << i;
    });
    EXPECT_EQ(CountOf(world.Log(), "invert rows 2"), 2u) << world.Log();
}

TEST(EffectInstance, ParametersHoldOneValueAtEveryTime)
{
    World world;
    world.Install("AllParams");
    RunScenario([] {
        Created created(0);
        ASSERT_NE(created.instance, nullptr);
        CVOFX::EffectInstance& instance = *created.instance;
        auto param = [&](const char* name) { return instance.getParam(name); };

        // The factory's classes, by type.
        EXPECT_NE(dynamic_cast<CVOFX::IntegerInstance*>(param("count")), nullptr);
        EXPECT_NE(dynamic_cast<CVOFX::DoubleInstance*>(param("amount")), nullptr);
        EXPECT_NE(dynamic_cast<CVOFX::BooleanInstance*>(param("enabled")), nullptr);
        EXPECT_NE(dynamic_cast<CVOFX::ChoiceInstance*>(param("mode")), nullptr);
        EXPECT_NE(dynamic_cast<CVOFX::RGBAInstance*>(param("tint")), nullptr);
        EXPECT_NE(dynamic_cast<CVOFX::RGBInstance*>(param("colour")), nullptr);
        EXPECT_NE(dynamic_cast<CVOFX::Double2DInstance*>(param("centre")), nullptr);
        EXPECT_NE(dynamic_cast<CVOFX::Integer2DInstance*>(param("offset")), nullptr);
        EXPECT_NE(dynamic_cast<CVOFX::PushButtonInstance*>(param("reset")), nullptr);
        EXPECT_NE(dynamic_cast<CVOFX::StringInstance*>(param("title")), nullptr);
        EXPECT_NE(dynamic_cast<CVOFX::CustomInstance*>(param("blob")), nullptr);
        EXPECT_NE(dynamic_cast<OFX::Host::Param::GroupInstance*>(param("grp")), nullptr);
        EXPECT_NE(dynamic_cast<OFX::Host::Param::PageInstance*>(param("main")), nullptr);
        auto* amount = dynamic_cast<CVOFX::DoubleInstance*>(param("amount"));
        ASSERT_NE(amount, nullptr);
        EXPECT_EQ(amount->value, 0.0) << "not mapped, so never given its default";
        EXPECT_EQ(amount->effectInstance, &instance);

        // Through the parameter suite, as plug-ins reach them.
        const OfxParameterSuiteV1* suite = OFX::Host::Param::GetSuite();
        OfxParamHandle mode = param("mode")->getHandle();
        ASSERT_EQ(suite->paramSetValueAtTime(mode, 10.0, 2), kOfxStatOK);
        for (double time : {0.0, 10.0, -3.5}) {
            int v = 0;
            EXPECT_EQ(suite->paramGetValueAtTime(mode, time, &v), kOfxStatOK);
            EXPECT_EQ(v, 2) << time;
        }
        OfxParamHandle enabled = param("enabled")->getHandle();
        ASSERT_EQ(suite->paramSetValue(enabled, 7), kOfxStatOK);
        EXPECT_TRUE(dynamic_cast<CVOFX::BooleanInstance*>(param("enabled"))->value);
        OfxParamHandle title = param("title")->getHandle();
        ASSERT_EQ(suite->paramSetValue(title, ""), kOfxStatOK);
        const char* text = nullptr;
        ASSERT_EQ(suite->paramGetValue(title, &text), kOfxStatOK);
        ASSERT_NE(text, nullptr);
        EXPECT_STREQ(text, "");
        unsigned int keys = 0;
        EXPECT_EQ(suite->paramGetNumKeys(mode, &keys), kOfxStatErrMissingHostFeature);
        double derivative = 5, integral = 0;
        OfxParamHandle amountHandle = amount->getHandle();
        suite->paramSetValue(amountHandle, 0.5);
        EXPECT_EQ(suite->paramGetDerivative(amountHandle, 1.0, &derivative), kOfxStatOK);
        EXPECT_EQ(derivative, 0.0);
        EXPECT_EQ(suite->paramGetIntegral(amountHandle, 1.0, 3.0, &integral), kOfxStatOK);
        EXPECT_EQ(integral, 1.0);
    });
}

TEST(EffectInstance, HostValuesAreAppliedToTheParametersWithinTheirRanges)
{
    World world;
    world.Install("AllParams");
    RunScenario([] {
        Created created(0);
        ASSERT_NE(created.instance, nullptr);
        CTesswayBEffect& effect = *created.effect;
        CVOFX::EffectInstance& instance = *created.instance;
        auto* count = dynamic_cast<CVOFX::IntegerInstance*>(instance.getParam("count"));
        auto* centre = dynamic_cast<CVOFX::Double2DInstance*>(instance.getParam("centre"));
        auto* offset = dynamic_cast<CVOFX::Integer2DInstance*>(instance.getParam("offset"));
        auto* tint = dynamic_cast<CVOFX::RGBAInstance*>(instance.getParam("tint"));
        auto* colour = dynamic_cast<CVOFX::RGBInstance*>(instance.getParam("colour"));
        auto* enabled = dynamic_cast<CVOFX::BooleanInstance*>(instance.getParam("enabled"));
        ASSERT_TRUE(count && centre && offset && tint && colour && enabled);

        // The mapping gave each mapped parameter its default.
        EXPECT_EQ(count->value, 50);
        EXPECT_EQ(offset->x, 3);
        EXPECT_DOUBLE_EQ(tint->green, 128 / 255.0);

        struct NumberCase {
            float value;
            int32_t applied;
        };
        for (const NumberCase& c : {NumberCase{0.5f, 0}, NumberCase{0.75f, 50}, NumberCase{1.2f, 100},
                                    NumberCase{-3.0f, -100}, NumberCase{0.999f, 99}}) {
            ASSERT_TRUE(effect.SetParameterValue(1, Ptr(Value(ParamType::Number, Number(c.value))), 0));
            EXPECT_EQ(count->value, c.applied) << c.value;
        }
        ParamValue point{};
        point.point.x = 2.7f;
        point.point.y = -1.5f;
        ASSERT_TRUE(effect.SetParameterValue(7, Ptr(Value(ParamType::Point, point)), 0));
        EXPECT_DOUBLE_EQ(centre->x, 2.7f);
        EXPECT_DOUBLE_EQ(centre->y, -1.5);
        ASSERT_TRUE(effect.SetParameterValue(8, Ptr(Value(ParamType::Point, point)), 0));
        EXPECT_EQ(offset->x, 2);
        EXPECT_EQ(offset->y, -1);
        point.point.x = std::nanf("");
        point.point.y = 1e20f;
        ASSERT_TRUE(effect.SetParameterValue(8, Ptr(Value(ParamType::Point, point)), 0));
        EXPECT_EQ(offset->x, 0);
        EXPECT_EQ(offset->y, INT32_MAX);

        ParamValue c{};
        const uint8_t bytes[4] = {255, 0, 51, 102};
        std::memcpy(&c.colour, bytes, 4);
        ASSERT_TRUE(effect.SetParameterValue(5, Ptr(Value(ParamType::Colour, c)), 0));
        EXPECT_DOUBLE_EQ(tint->red, 1.0);
        EXPECT_DOUBLE_EQ(tint->blue, 0.2);
        EXPECT_DOUBLE_EQ(tint->alpha, 0.4);
        ASSERT_TRUE(effect.SetParameterValue(6, Ptr(Value(ParamType::Colour, c)), 0));
        EXPECT_DOUBLE_EQ(colour->red, 1.0);
        ParamValue off{};
        ASSERT_TRUE(effect.SetParameterValue(2, Ptr(Value(ParamType::Boolean, off)), 0));
        EXPECT_FALSE(enabled->value);

        // A linked host's values are pulled in first, those of the wrong
        // type or out of range ignored.
        FixtureHostObject hostObject("Adapter X");
        hostObject.answers[2] = Value(ParamType::Boolean, Choice(1));
        hostObject.answers[4] = Value(ParamType::Choice, Choice(9));
        hostObject.answers[7] = Value(ParamType::Number, Number(0.1f));
        effect.SetHostObject(&hostObject);
        EXPECT_EQ(created.library->GetHost()->GetHostType(), "Adapter X");
        ASSERT_TRUE(effect.SetParameterValue(1, Ptr(Value(ParamType::Number, Number(0.5f))), 0));
        EXPECT_TRUE(enabled->value);
        EXPECT_EQ(dynamic_cast<CVOFX::ChoiceInstance*>(instance.getParam("mode"))->value, 1);
        EXPECT_DOUBLE_EQ(centre->x, 2.7f);
        effect.SetHostObject(nullptr);
        EXPECT_EQ(created.library->GetHost()->GetHostType(), "");
        EXPECT_EQ(hostObject.references, 1u);
    });
}

TEST(EffectInstance, APushButtonLeavesEachRenderedClipItsFrameAtTheProjectSize)
{
    World world;
    world.Install("AllParams");
    RunScenario([] {
        Created created(0);
        ASSERT_NE(created.instance, nullptr);
        CTesswayBEffect& effect = *created.effect;
        CVOFX::EffectInstance& instance = *created.instance;
        constexpr uint32_t kButton = 9;
        ASSERT_EQ(effect.Parameters()[kButton].info.type, ParamType::Button);
        CVOFX::ClipInstance* source = instance.GetClip(kOfxImageEffectSimpleSourceClipName);
        CVOFX::ClipInstance* output = instance.GetClip(kOfxImageEffectOutputClipName);
        ASSERT_TRUE(source && output);
        FixtureHostObject hostObject;

        // Nothing rendered yet: no frame to scale.
        ASSERT_TRUE(effect.SetParameterValue(kButton, Ptr(Value(ParamType::Button, ParamValue{})), 1));
        EXPECT_EQ(source->GetIdleImage(), nullptr);

        RenderParams params{};
        params.size = sizeof(RenderParams);
        for (const int32_t width : {4, 2}) {
            std::vector<uint8_t> in(static_cast<size_t>(width) * 2 * 4, 77);
            std::vector<uint8_t> out(in.size());
            FrameDescriptor inFrame = Frame(in.data(), width, 2, 4, PixelFormat::BGRA8);
            FrameDescriptor outFrame = Frame(out.data(), width, 2, 4, PixelFormat::BGRA8);
            ASSERT_TRUE(effect.RenderFrame(&hostObject, &inFrame, nullptr, &outFrame, &params));
            ASSERT_TRUE(effect.SetParameterValue(kButton, Ptr(Value(ParamType::Button, ParamValue{})), 1));
            for (CVOFX::ClipInstance* clip : {source, output}) {
                const CVOFX::Image* idle = clip->GetIdleImage();
                ASSERT_NE(idle, nullptr) << clip->Name() << " " << width;
                EXPECT_EQ(idle->Frame().width, width) << clip->Name();
                EXPECT_EQ(idle->Frame().height, 2) << clip->Name();
                // A copy of its own, not the render buffer.
                EXPECT_NE(idle->Frame().data, clip->GetRenderImage()->Frame().data) << clip->Name();
            }
            EXPECT_EQ(static_cast<const uint8_t*>(source->GetIdleImage()->Frame().data)[0], 77);
        }
    });
}

} // namespace
} // namespace corvane::testing::bridge
