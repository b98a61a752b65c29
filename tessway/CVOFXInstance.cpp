#include "tessway/CVOFXInstance.h"

#include "tessway/CVOFXParams.h"

#include "modulon/interfaces/EffectInterfaces.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace CVOFX {

namespace {

// Render parameter defaults when the host leaves a value out.
constexpr double kDefaultDuration = 2.0;
constexpr double kDefaultFrameRate = 29.97;
constexpr double kIdleProjectHeight = 360.0;

} // namespace

void IdleProjectSize(double width, double height, double& idleWidth, double& idleHeight)
{
    idleHeight = kIdleProjectHeight;
    const double scaled = kIdleProjectHeight / height * width + 0.5;
    // A render never left a usable size: keep the conversion defined.
    idleWidth = std::isfinite(scaled) && scaled >= 0.0 && scaled < 2147483647.0 ? std::trunc(scaled) : 0.0;
}

// ---- EffectInstance ------------------------------------------------------------------------

EffectInstance::EffectInstance(OFX::Host::ImageEffect::ImageEffectPlugin* plugin,
                               OFX::Host::ImageEffect::Descriptor& descriptor, const std::string& context)
    : OFX::Host::ImageEffect::Instance(plugin, descriptor, context, false)
{
}

EffectInstance::~EffectInstance()
{
    // The plug-in may still read our clips and parameters while it destroys
    // the instance: send the action while this object is whole.
    destroyInstanceAction();
}

ClipInstance* EffectInstance::GetClip(const std::string& name) const
{
    return dynamic_cast<ClipInstance*>(getClip(name));
}

std::string EffectInstance::getDefaultOutputFielding() const { return kOfxImageFieldNone; }

std::unique_ptr<OFX::Host::ImageEffect::ClipInstance>
EffectInstance::newClipInstance(OFX::Host::ImageEffect::ClipDescriptor& descriptor)
{
    return std::make_unique<ClipInstance>(*this, descriptor);
}

OfxStatus EffectInstance::vmessage(const char* type, const char* id, const char* format, va_list args)
{
    std::printf("%s %s ", type != nullptr ? type : "", id != nullptr ? id : "");
    if (format != nullptr)
        std::vprintf(format, args);
    std::fflush(stdout);
    return kOfxStatOK;
}

void EffectInstance::getProjectSize(double& width, double& height) const
{
    if (rendering.load()) {
        width = projectWidth;
        height = projectHeight;
        return;
    }
    IdleProjectSize(projectWidth, projectHeight, width, height);
}

void EffectInstance::getProjectOffset(double& x, double& y) const
{
    x = 0.0;
    y = 0.0;
}

void EffectInstance::getProjectExtent(double& width, double& height) const { getProjectSize(width, height); }

double EffectInstance::getProjectPixelAspectRatio() const { return pixelAspect; }
double EffectInstance::getEffectDuration() const { return duration; }
double EffectInstance::getFrameRate() const { return frameRate; }
double EffectInstance::getFrameRecursive() const { return 0.0; }

void EffectInstance::getRenderScaleRecursive(double& x, double& y) const
{
    x = 1.0;
    y = 1.0;
}

std::unique_ptr<OFX::Host::Param::Instance> EffectInstance::newParam(const std::string& /*name*/,
                                                                     OFX::Host::Param::Descriptor& descriptor)
{
    return NewParam(*this, descriptor);
}

// Plug-in edits are not bracketed by this host.
OfxStatus EffectInstance::editBegin(const std::string&) { return kOfxStatErrMissingHostFeature; }
OfxStatus EffectInstance::editEnd() { return kOfxStatErrMissingHostFeature; }

void EffectInstance::progressStart(const std::string&, const std::string&) {}
void EffectInstance::progressEnd() {}
bool EffectInstance::progressUpdate(double) { return true; }

double EffectInstance::timeLineGetTime() { return 0.0; }
void EffectInstance::timeLineGotoTime(double) {}

void EffectInstance::timeLineGetBounds(double& firstTime, double& lastTime)
{
    firstTime = 0.0;
    lastTime = frameRate * duration;
}

// ---- Image -----------------------------------------------------------------------------------

Image::Image(ClipInstance& clip, const FrameDescriptor& frame) : OFX::Host::ImageEffect::Image(clip), frame(frame)
{
    setDouble(kOfxImageEffectPropRenderScale, 0, 1.0);
    setDouble(kOfxImageEffectPropRenderScale, 1, 1.0);
    for (const char* name : {kOfxImagePropBounds, kOfxImagePropRegionOfDefinition}) {
        setInt(name, 0, 0);
        setInt(name, 1, 0);
        setInt(name, 2, frame.width);
        setInt(name, 3, frame.height);
    }
    // Frame row i lies at data + i * stride and row 0 is the top display row
    // unless the frame is upside down; y = 0 of the image is the bottom one.
    if (frame.upsideDown != 0 || frame.height < 1) {
        setPointer(kOfxImagePropData, 0, frame.data);
        setInt(kOfxImagePropRowBytes, 0, frame.stride);
    } else {
        auto* bottom = static_cast<uint8_t*>(frame.data) +
                       static_cast<std::ptrdiff_t>(frame.height - 1) * static_cast<std::ptrdiff_t>(frame.stride);
        setPointer(kOfxImagePropData, 0, bottom);
        setInt(kOfxImagePropRowBytes, 0, -frame.stride);
    }
}

// ---- ClipInstance ----------------------------------------------------------------------------

void ClipInstance::ImageReference::Reset(Image* replacement)
{
    Image* old = image;
    image = replacement;
    if (old != nullptr)
        old->releaseReference();
}

ClipInstance::ClipInstance(EffectInstance& owner, OFX::Host::ImageEffect::ClipDescriptor& descriptor)
    : OFX::Host::ImageEffect::ClipInstance(owner, descriptor), effectInstance(&owner),
      name(descriptor.getProps().getString(kOfxPropName))
{
}

ClipInstance::~ClipInstance() = default;

void ClipInstance::SetClipFrame(const FrameDescriptor* frame, const RenderParams* params)
{
    if (frame != nullptr) {
        width = frame->width;
        height = frame->height;
        // The host's material: what the clip-preferences action starts from.
        if (frame->format == PixelFormat::BGRA8) {
            setPixelDepth(kOfxBitDepthByte);
            unmappedDepth = kOfxBitDepthByte;
        } else if (frame->format == PixelFormat::BGRA32F) {
            setPixelDepth(kOfxBitDepthFloat);
            unmappedDepth = kOfxBitDepthFloat;
        }
    }
    if (params != nullptr) {
        pixelAspect = (params->flags & kRenderParamsPixelAspect) != 0 ? params->pixelAspectRatio : 1.0;
        duration = (params->flags & kRenderParamsDuration) != 0 ? params->duration : kDefaultDuration;
        frameRate = (params->flags & kRenderParamsFrameRate) != 0 ? params->frameRate : kDefaultFrameRate;
    }
}

void ClipInstance::Replace(ImageReference& slot, const FrameDescriptor& frame)
{
    if (name.empty())
        return;
    slot.Reset(nullptr);
    slot.Reset(new Image(*this, frame));
}

void ClipInstance::SetRenderImage(const FrameDescriptor& frame) { Replace(renderImage, frame); }

void ClipInstance::SetIdleImage(const FrameDescriptor& frame) { Replace(idleImage, frame); }

Image* ClipInstance::GetRenderImage() const { return name.empty() ? nullptr : renderImage.image; }

Image* ClipInstance::GetIdleImage() const { return name.empty() ? nullptr : idleImage.image; }

std::string ClipInstance::getUnmappedBitDepth() const { return unmappedDepth; }
std::string ClipInstance::getUnmappedComponents() const { return kOfxImageComponentRGBA; }
std::string ClipInstance::getPremult() const { return kOfxImageUnPreMultiplied; }
double ClipInstance::getAspectRatio() const { return pixelAspect; }
double ClipInstance::getFrameRate() const { return frameRate; }

void ClipInstance::getFrameRange(double& startFrame, double& endFrame) const
{
    startFrame = 0.0;
    endFrame = frameRate * duration;
}

std::string ClipInstance::getFieldOrder() const { return kOfxImageFieldNone; }
bool ClipInstance::getConnected() const
{
    // Only the clips the render path hands frames to are connected. Plug-ins
    // take an unconnected optional clip (a mask, say) as absent; told it is
    // there, they fetch nothing and mask everything out.
    if (name == kOfxImageEffectOutputClipName)
        return true;
    if (effectInstance->getContext() == kOfxImageEffectContextTransition)
        return name == kOfxImageEffectTransitionSourceFromClipName || name == kOfxImageEffectTransitionSourceToClipName;
    if (effectInstance->getContext() == kOfxImageEffectContextGenerator)
        return false;
    return name == kOfxImageEffectSimpleSourceClipName;
}
double ClipInstance::getUnmappedFrameRate() const { return frameRate; }

void ClipInstance::getUnmappedFrameRange(double& startFrame, double& endFrame) const
{
    getFrameRange(startFrame, endFrame);
}

bool ClipInstance::getContinuousSamples() const { return false; }

OFX::Host::ImageEffect::Image* ClipInstance::getImage(OfxTime, const OfxRectD*)
{
    Image* image = renderImage.image;
    if (!effectInstance->rendering.load() && idleImage.image != nullptr)
        image = idleImage.image;
    if (image == nullptr)
        return nullptr;
    // The plug-in's reference, dropped by its image release.
    image->addReference();
    return image;
}

OfxRectD ClipInstance::getRegionOfDefinition(OfxTime) const
{
    double w = width;
    double h = height;
    if (!effectInstance->rendering.load() && idleImage.image != nullptr && idleImage.image->Frame().data != nullptr) {
        w = idleImage.image->Frame().width;
        h = idleImage.image->Frame().height;
    }
    return {0.0, 0.0, w, h};
}

} // namespace CVOFX
