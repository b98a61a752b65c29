// The processor render path of the bridge effect: host frames into the
// effect's buffers, the plug-in's row and channel order, the clips, the
// render action and the copy back; the cross-fade when there is no plug-in
// instance and the previous output while a parameter change runs.
#include "tessway/BridgeImages.h"
#include "tessway/CTesswayBEffect.h"
#include "tessway/GLContextGuard.h"

#include "modulon/frames/FrameKernels.h"

#include "platform/diag/Boundary.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace corvane::tessway {

namespace {

class RenderingFlag {
public:
    explicit RenderingFlag(CVOFX::EffectInstance* instance) noexcept : instance(instance)
    {
        if (instance != nullptr)
            instance->rendering = true;
    }
    ~RenderingFlag()
    {
        if (instance != nullptr)
            instance->rendering = false;
    }
    RenderingFlag(const RenderingFlag&) = delete;
    RenderingFlag& operator=(const RenderingFlag&) = delete;

private:
    CVOFX::EffectInstance* instance;
};

bool IsFloatFormat(PixelFormat format) { return format == PixelFormat::BGRA32F || format == PixelFormat::ARGB32F; }

// Source into destination by the source's format; a destination that is the
// source itself is already what it should be.
bool CopySourceToDestination(const FrameDescriptor& source, const FrameDescriptor& destination)
{
    ImageBuffer s;
    ImageBuffer d;
    if (!AttachFrame(source, s) || !AttachFrame(destination, d))
        return false;
    if (s.data == d.data && s.stride == d.stride)
        return true;
    if (!corvane::frames::CopyImage(s, d))
        return false;
    // The copy goes by memory rows; frames stored the other way round get
    // their rows turned so that the picture stays upright.
    if (s.bottomUp != d.bottomUp)
        MirrorFrameRows(destination);
    return true;
}

} // namespace

double TransitionProgress(const RenderParams& params)
{
    double progress = 0.0;
    if ((params.flags & kRenderParamsProgress) != 0)
        progress = params.progress;
    else if ((params.flags & kRenderParamsTime) != 0 && (params.flags & kRenderParamsDuration) != 0)
        progress = params.time / params.duration;
    if (!(progress > 0.0))
        return 0.0; // also NaN, from a zero duration
    return progress > 1.0 ? 1.0 : progress;
}

bool CTesswayBEffect::CrossFadeFallback(IVideoHostObject* renderHost, const FrameDescriptor* source,
                                        const FrameDescriptor* secondSource, FrameDescriptor* destination,
                                        const RenderParams* params)
{
    if (renderHost == nullptr || source == nullptr || destination == nullptr || params == nullptr)
        return false;
    if (secondSource != nullptr) {
        const float c = static_cast<float>(TransitionProgress(*params));
        ImageBuffer s;
        ImageBuffer s2;
        ImageBuffer d;
        if (AttachFrame(*source, s) && AttachFrame(*secondSource, s2) && AttachFrame(*destination, d))
            BlendImages(s, s2, d, 1.0f - c, c);
    } else {
        CopySourceToDestination(*source, *destination);
    }
    return true;
}

bool CTesswayBEffect::HandBackPreviousOutput(const FrameDescriptor& source, FrameDescriptor& destination)
{
    if (!FrameIsSound(&destination))
        return false;
    const bool bottomUp = (destination.upsideDown != 0) != (destination.stride < 0);
    const bool matches =
        outputHeld && outputBuffer.data != nullptr && outputBuffer.width == destination.width &&
        outputBuffer.height == destination.height && outputBuffer.bytesPerPixel == destination.bytesPerPixel &&
        outputBuffer.format == static_cast<int32_t>(destination.format) && outputBuffer.bottomUp == bottomUp;
    if (matches && PresentableFrame(destination) && CopyBufferToFrame(outputBuffer, destination, true, fieldDoubling) &&
        FinishOutputFrame(destination))
        return true;
    return CopySourceToDestination(source, destination);
}

void CTesswayBEffect::SetTransitionProgress(const RenderParams& params)
{
    auto* param = dynamic_cast<OFX::Host::Param::DoubleInstance*>(effectInstance->getParam("Transition"));
    if (param != nullptr)
        param->set(0.0, TransitionProgress(params));
}

namespace {

bool IsField(const RenderParams& params) { return params.fieldOrder == 1 || params.fieldOrder == 2; }

// The rows of a line-doubled buffer that hold the field the host asked for.
// OpenFX counts rows from the bottom: its lower field is rows 0, 2, 4 ...,
// its upper field rows 1, 3, 5 ... of the doubled frame; in memory that is
// the even rows of a buffer stored bottom-up for the lower field and of one
// stored top-down for the upper field.
bool FieldInEvenRows(const RenderParams& params, bool bottomUp) { return (params.fieldOrder == 1) != bottomUp; }

// What a plug-in's answer to an action the render depends on means: these
// say it went wrong; any other answer lets the render go on.
bool ActionFailed(OfxStatus status)
{
    return status == kOfxStatFailed || status == kOfxStatErrFatal || status == kOfxStatErrMemory;
}

// A clip of the render with the frame it is given and the buffers that take
// the frame when the plug-in asks for another depth or for alpha alone.
struct Fed {
    CVOFX::ClipInstance* clip;
    FrameDescriptor frame;
    ImageBuffer* converted;
    ImageBuffer* alpha;
    bool alphaOnly = false;
};

// Between renders the clips show the host's frames again (the idle images
// are made from the render buffers: four channels in the frames' depth).
struct ClipFormsBack {
    std::vector<std::pair<CVOFX::ClipInstance*, std::string>> clips;
    ~ClipFormsBack()
    {
        for (auto& [clip, depth] : clips) {
            clip->setPixelDepth(depth);
            clip->setComponents(kOfxImageComponentRGBA);
        }
    }
};

// Alpha is the last channel the plug-in sees of frames turned into red,
// green, blue, alpha, the first one of frames passed as they are.
int32_t AlphaChannel(PixelFormat format)
{
    return format == PixelFormat::BGRA8 || format == PixelFormat::BGRA32F ? 3 : 0;
}

// Honour what the plug-in asked within what this host offers. The frames
// are four-channel: alpha alone is made from their alpha channel; a request
// for other components (three channels, say, which the host does not list)
// keeps four. A depth other than the frame's is converted to and back; a
// depth the host does not offer refuses the render, the destination
// untouched.
bool ApplyClipPreferences(std::vector<Fed>& fed, ClipFormsBack& formsBack)
{
    for (Fed& f : fed) {
        const std::string frameDepth = IsFloatFormat(f.frame.format) ? kOfxBitDepthFloat : kOfxBitDepthByte;
        std::string depth = f.clip->getPixelDepth();
        if (depth.empty() || depth == kOfxBitDepthNone)
            depth = frameDepth;
        const bool alphaOnly = f.clip->getComponents() == kOfxImageComponentAlpha;
        formsBack.clips.emplace_back(f.clip, frameDepth);
        f.clip->setComponents(alphaOnly ? kOfxImageComponentAlpha : kOfxImageComponentRGBA);
        if (depth != kOfxBitDepthByte && depth != kOfxBitDepthFloat)
            return false;
        f.clip->setPixelDepth(depth);
        if (!alphaOnly && depth == frameDepth)
            continue;
        ImageBuffer attached;
        if (!AttachFrame(f.frame, attached))
            return false;
        ImageBuffer& target = alphaOnly ? *f.alpha : *f.converted;
        const bool made =
            alphaOnly ? ExtractChannel(attached, AlphaChannel(f.frame.format), depth == kOfxBitDepthFloat, target)
                      : ConvertDepth(attached, target);
        if (!made)
            return false;
        f.alphaOnly = alphaOnly;
        f.frame = DescribeBuffer(target);
    }
    return true;
}

const char* FieldToRender(bool fieldDoubling, const RenderParams& params)
{
    if (fieldDoubling && params.fieldOrder == 1)
        return kOfxImageFieldUpper;
    if (fieldDoubling && params.fieldOrder == 2)
        return kOfxImageFieldLower;
    return kOfxImageFieldNone;
}

// The rendered frame back in the output buffer: converted from the depth the
// plug-in asked for, alpha alone spread over the four channels (a grey
// matte that is also the frame's alpha), and with full alpha when the
// plug-in called the output opaque.
bool ReturnRenderedOutput(const Fed& out, const FrameDescriptor& output, bool opaqueOutput)
{
    if (out.frame.data != output.data) {
        ImageBuffer rendered;
        ImageBuffer back;
        if (!AttachFrame(out.frame, rendered) || !AttachFrame(output, back) ||
            !(out.alphaOnly ? SpreadChannel(rendered, back) : ConvertDepth(rendered, back)))
            return false;
    }
    if (opaqueOutput) {
        ImageBuffer back;
        if (!AttachFrame(output, back) || !FillChannel(back, AlphaChannel(output.format)))
            return false;
    }
    return true;
}

// The frame of the clip an identity answer names; null for a clip the
// render does not feed.
const FrameDescriptor* NamedSource(const std::string& clip, bool transition, const FrameDescriptor& source,
                                   const FrameDescriptor* secondSource)
{
    if (!transition)
        return clip == kOfxImageEffectSimpleSourceClipName ? &source : nullptr;
    if (clip == kOfxImageEffectTransitionSourceFromClipName)
        return &source;
    if (clip == kOfxImageEffectTransitionSourceToClipName)
        return secondSource;
    return nullptr;
}

} // namespace

// The host's frames copied into the render buffers and described for the
// plug-in; input2 only for a transition.
bool CTesswayBEffect::PrepareInputFrames(const FrameDescriptor& source, const FrameDescriptor* secondSource,
                                         const FrameDescriptor& destination, int32_t factor, FrameDescriptor& input1,
                                         FrameDescriptor& input2)
{
    if (!IsTransition()) {
        if (!FitBufferToFrame(source, sourceBuffer, factor) || !FitBufferToFrame(destination, outputBuffer, factor) ||
            !CopyFrameToBuffer(source, sourceBuffer, fieldDoubling))
            return false;
        input1 = DescribeBuffer(sourceBuffer);
        return PrepareInputBuffer(input1);
    }
    if (secondSource == nullptr || !FitBufferToFrame(source, sourceFromBuffer, factor) ||
        !FitBufferToFrame(*secondSource, sourceToBuffer, factor) ||
        !FitBufferToFrame(destination, outputBuffer, factor) ||
        !CopyFrameToBuffer(source, sourceFromBuffer, fieldDoubling) ||
        !CopyFrameToBuffer(*secondSource, sourceToBuffer, fieldDoubling))
        return false;
    input1 = DescribeBuffer(sourceFromBuffer);
    input2 = DescribeBuffer(sourceToBuffer);
    return PrepareInputBuffer(input1) && PrepareInputBuffer(input2);
}

// The project is the source frame, at its full height when the host hands
// fields. Described before the parameters are applied: spatial values are
// handed to the plug-in for this project.
void CTesswayBEffect::DescribeProject(const FrameDescriptor& source, const RenderParams& params)
{
    effectInstance->projectWidth = source.width;
    effectInstance->projectHeight = source.height * (IsField(params) ? 2.0 : 1.0);
    effectInstance->pixelAspect = (params.flags & kRenderParamsPixelAspect) != 0 ? params.pixelAspectRatio : 1.0;
    effectInstance->duration = (params.flags & kRenderParamsDuration) != 0 ? params.duration : 2.0;
    effectInstance->frameRate = (params.flags & kRenderParamsFrameRate) != 0 ? params.frameRate : 29.97;
}

bool CTesswayBEffect::RenderThroughPlugin(IVideoHostObject* renderHost, const FrameDescriptor& source,
                                          const FrameDescriptor* secondSource, FrameDescriptor& destination,
                                          const RenderParams& params)
{
    // Plug-ins may make another OpenGL context current; the guard puts the
    // caller's back on every way out.
    GLContextGuard keepContext;
    RenderingFlag flag(effectInstance);
    // Whatever happens below, the output buffer holds no finished output
    // until the plug-in has rendered one.
    outputHeld = false;
    const bool transition = IsTransition();
    // The frames are checked before anything else so that a render that
    // cannot finish leaves the destination as it was.
    if (!PresentableFrame(source) || !PresentableFrame(destination) ||
        (transition && (secondSource == nullptr || !PresentableFrame(*secondSource))))
        return false;
    DescribeProject(source, params);
    SyncParametersFromHost(renderHost);
    if (transition)
        SetTransitionProgress(params);

    const int32_t factor = fieldDoubling && IsField(params) ? 2 : 1;
    FrameDescriptor input1{};
    FrameDescriptor input2{};
    if (!PrepareInputFrames(source, secondSource, destination, factor, input1, input2))
        return false;
    const FrameDescriptor output = DescribeBuffer(outputBuffer);

    CVOFX::ClipInstance* outputClip = effectInstance->GetClip(kOfxImageEffectOutputClipName);
    if (outputClip == nullptr)
        return false;
    std::vector<Fed> fed;
    if (!transition) {
        CVOFX::ClipInstance* sourceClip = effectInstance->GetClip(kOfxImageEffectSimpleSourceClipName);
        if (sourceClip == nullptr)
            return false;
        fed = {{sourceClip, input1, &convertedSource, &alphaSource},
               {outputClip, output, &convertedOutput, &alphaOutput}};
    } else {
        CVOFX::ClipInstance* fromClip = effectInstance->GetClip(kOfxImageEffectTransitionSourceFromClipName);
        CVOFX::ClipInstance* toClip = effectInstance->GetClip(kOfxImageEffectTransitionSourceToClipName);
        if (fromClip == nullptr || toClip == nullptr)
            return false;
        fed = {{fromClip, input1, &convertedSource, &alphaSource},
               {toClip, input2, &convertedSecond, &alphaSecond},
               {outputClip, output, &convertedOutput, &alphaOutput}};
    }
    // The clips know this render's frames (size, depth, timing) before the
    // plug-in states its preferences: a plug-in may read its region of
    // definition or the host's depth there.
    for (Fed& f : fed)
        f.clip->SetClipFrame(&f.frame, &params);

    if (ActionFailed(effectInstance->getClipPreferencesAction()))
        return false;

    ClipFormsBack formsBack;
    // An output the plug-in called opaque, or asked without alpha, gets full
    // alpha afterwards.
    const std::string outputComponents = outputClip->getComponents();
    const bool opaqueOutput =
        outputComponents == kOfxImageComponentRGB || effectInstance->getOutputPreMultiplication() == kOfxImageOpaque;
    if (!ApplyClipPreferences(fed, formsBack))
        return false;
    for (Fed& f : fed)
        f.clip->SetRenderImage(f.frame);

    const OfxRectI window{0, 0, input1.width, input1.height};
    const OfxPointD scale{1.0, 1.0};
    // The frame at the rate the plug-in was told (the default rate when the
    // host gave none).
    const OfxTime time = effectInstance->frameRate * params.time;
    const char* field = FieldToRender(fieldDoubling, params);

    // A plug-in that says this render would only hand on one of its clips
    // is not rendered: the host gets that clip's frame (the one frame the
    // host gave for it, whatever time the plug-in names).
    std::string identityClip;
    OfxTime identityTime = time;
    const OfxStatus identity = effectInstance->isIdentityAction(time, field, window, scale, identityClip, identityTime);
    if (ActionFailed(identity))
        return false;
    if (identity == kOfxStatOK) {
        if (const FrameDescriptor* named = NamedSource(identityClip, transition, source, secondSource))
            return CopySourceToDestination(*named, destination);
    }

    // A render the plug-in answers with failure leaves the destination as
    // it was: what it wrote into the output buffer is nobody's output.
    if (effectInstance->renderAction(time, field, window, scale) != kOfxStatOK)
        return false;

    if (!ReturnRenderedOutput(fed.back(), output, opaqueOutput))
        return false;
    if (!CopyBufferToFrame(outputBuffer, destination, FieldInEvenRows(params, outputBuffer.bottomUp), fieldDoubling) ||
        !FinishOutputFrame(destination))
        return false;
    outputHeld = true;
    return true;
}

bool CTesswayBEffect::RenderFrame(IVideoHostObject* renderHost, const FrameDescriptor* source,
                                  const FrameDescriptor* secondSource, FrameDescriptor* destination,
                                  const RenderParams* params)
{
    try {
        CCritSectLock lock(&renderLock);
        if (!IsUsable() || renderHost == nullptr || source == nullptr || destination == nullptr || params == nullptr)
            return false;
        const bool transition = IsTransition();
        if (transition && secondSource == nullptr)
            return false;
        // Frames whose geometry cannot describe memory are refused whole.
        if (!FrameIsSound(source) || !FrameIsSound(destination) || (transition && !FrameIsSound(secondSource)))
            return false;
        // Render lock first, then the instance lock inside.
        if (!instanceCreated && !EnsureInstance())
            return CrossFadeFallback(renderHost, source, transition ? secondSource : nullptr, destination, params);
        if (changeCounter > 0)
            return HandBackPreviousOutput(*source, *destination);
        return RenderThroughPlugin(renderHost, *source, secondSource, *destination, *params);
    } catch (...) {
        corvane::diag::ReportCurrentException("CTesswayBEffect::RenderFrame");
        return false;
    }
}

} // namespace corvane::tessway
