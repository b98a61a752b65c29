#include "platform/ofx/ImageEffect.h"

#include "platform/ofx/src/Guard.h"
#include "platform/ofx/src/Handles.h"
#include "platform/ofx/PluginCache.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

namespace OFX::Host::ImageEffect {

namespace {

// Deep enough for any sane plug-in, shallow enough for any stack.
constexpr int kMaxPluginChangeDepth = 8;

void WriteInstanceMessage(const char* type, const char* id, const char* format, va_list args)
{
    std::printf("%s %s: ", type != nullptr ? type : "", id != nullptr ? id : "");
    if (format != nullptr) {
        std::vprintf(format, args);
    }
    std::printf("\n");
    std::fflush(stdout);
}

// Numbers as the cache file holds them, in no locale's form: doubles with up
// to 6 significant digits.
void AppendDouble(std::string& out, double value)
{
    char text[64];
    auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 6);
    out.append(text, result.ptr);
}

void AppendInt(std::string& out, int value)
{
    char text[16];
    auto result = std::to_chars(text, text + sizeof text, value);
    out.append(text, result.ptr);
}

std::string Attr(const XmlAttributes& attributes, std::string_view name) { return std::string(attributes.get(name)); }

int ParseInt(std::string_view text)
{
    int value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

int AttrInt(const XmlAttributes& attributes, std::string_view name) { return ParseInt(attributes.get(name)); }

} // namespace

// ---- Base classes -----------------------------------------------------------------

Base::Base() { Detail::Live<Base>().add(this); }

Base::~Base() { Detail::Live<Base>().remove(this); }

Base* Base::FromHandle(const void* handle)
{
    return Detail::Live<Base>().contains(handle) ? static_cast<Base*>(const_cast<void*>(handle)) : nullptr;
}

ClipBase::ClipBase() { Detail::Live<ClipBase>().add(this); }

ClipBase::~ClipBase() { Detail::Live<ClipBase>().remove(this); }

ClipBase* ClipBase::FromHandle(OfxImageClipHandle handle)
{
    return Detail::Live<ClipBase>().contains(handle) ? reinterpret_cast<ClipBase*>(handle) : nullptr;
}

ClipDescriptor::ClipDescriptor(const std::string& name)
{
    Property::Set& p = properties_;
    p.addString(kOfxPropType, 1, {kOfxTypeClip}, true);
    p.addString(kOfxPropName, 1, {name.c_str()}, true);
    p.addString(kOfxPropLabel, 1, {name.c_str()});
    p.addString(kOfxPropShortLabel, 1, {name.c_str()});
    p.addString(kOfxPropLongLabel, 1, {name.c_str()});
    p.addString(kOfxImageEffectPropSupportedComponents, 0, {});
    p.addInt(kOfxImageEffectPropTemporalClipAccess, 1, {0});
    p.addInt(kOfxImageClipPropOptional, 1, {0});
    p.addString(kOfxImageClipPropFieldExtraction, 1, {kOfxImageFieldDoubled});
    p.addInt(kOfxImageClipPropIsMask, 1, {0});
    p.addInt(kOfxImageEffectPropSupportsTiles, 1, {1});
}

// ---- Descriptor -----------------------------------------------------------------------

Descriptor::Descriptor(ImageEffectPlugin* plugin) : plugin_(plugin)
{
    addDefaultProperties(plugin != nullptr ? plugin->getBinary().getBundlePath() : std::string());
}

Descriptor::Descriptor(const std::string& bundlePath, ImageEffectPlugin* plugin) : plugin_(plugin)
{
    addDefaultProperties(bundlePath);
}

Descriptor::Descriptor(const Descriptor& root, ImageEffectPlugin* plugin) : plugin_(plugin)
{
    properties_.copyFrom(root.getProps());
}

Descriptor::~Descriptor() = default;

void Descriptor::addDefaultProperties(const std::string& bundlePath)
{
    Property::Set& p = properties_;
    // The defaults below and the few a plug-in's describe adds.
    p.reserve(32);
    p.addString(kOfxPropType, 1, {kOfxTypeImageEffect}, true);
    p.addString(kOfxPropLabel, 1, {""});
    p.addString(kOfxPropShortLabel, 1, {""});
    p.addString(kOfxPropLongLabel, 1, {""});
    p.addInt(kOfxPropVersion, 0, {});
    p.addString(kOfxPropVersionLabel, 1, {""});
    p.addString(kOfxPropPluginDescription, 1, {""});
    p.addString(kOfxImageEffectPropSupportedContexts, 0, {});
    p.addString(kOfxImageEffectPluginPropGrouping, 1, {""});
    p.addInt(kOfxImageEffectPluginPropSingleInstance, 1, {0});
    p.addString(kOfxImageEffectPluginRenderThreadSafety, 1, {kOfxImageEffectRenderInstanceSafe});
    p.addInt(kOfxImageEffectPluginPropHostFrameThreading, 1, {1});
    p.addPointer(kOfxImageEffectPluginPropOverlayInteractV1, 1);
    p.addInt(kOfxImageEffectPropSupportsMultiResolution, 1, {1});
    p.addInt(kOfxImageEffectPropSupportsTiles, 1, {1});
    p.addInt(kOfxImageEffectPropTemporalClipAccess, 1, {0});
    p.addString(kOfxImageEffectPropSupportedPixelDepths, 0, {});
    p.addInt(kOfxImageEffectPluginPropFieldRenderTwiceAlways, 1, {1});
    p.addInt(kOfxImageEffectPropSupportsMultipleClipDepths, 1, {0});
    p.addInt(kOfxImageEffectPropSupportsMultipleClipPARs, 1, {0});
    p.addString(kOfxImageEffectPropClipPreferencesSlaveParam, 0, {});
    p.addString(kOfxImageEffectPropOpenGLRenderSupported, 1, {"false"});
    p.addString(kOfxPluginPropFilePath, 1, {bundlePath.c_str()}, true);
}

ClipDescriptor& Descriptor::defineClip(const std::string& name)
{
    auto& slot = clips_[name];
    if (slot == nullptr) {
        slot = std::make_unique<ClipDescriptor>(name);
        clipOrder_.push_back(slot.get());
    }
    return *slot;
}

ClipDescriptor* Descriptor::getClip(const std::string& name) const
{
    auto it = clips_.find(name);
    return it != clips_.end() ? it->second.get() : nullptr;
}

// ---- Image --------------------------------------------------------------------------------

Image::Image(ClipInstance& clip) { addDefaultProperties(clip); }

Image::Image(ClipInstance& clip, void* data, const OfxRectI& bounds, int rowBytes)
{
    addDefaultProperties(clip);
    setPointer(kOfxImagePropData, 0, data);
    for (const char* name : {kOfxImagePropBounds, kOfxImagePropRegionOfDefinition}) {
        setInt(name, 0, bounds.x1);
        setInt(name, 1, bounds.y1);
        setInt(name, 2, bounds.x2);
        setInt(name, 3, bounds.y2);
    }
    setInt(kOfxImagePropRowBytes, 0, rowBytes);
}

Image::~Image() = default;

void Image::addDefaultProperties(ClipInstance& clip)
{
    addString(kOfxPropType, 1, {kOfxTypeImage}, true);
    addString(kOfxImageEffectPropPixelDepth, 1, {clip.getPixelDepth().c_str()}, true);
    addString(kOfxImageEffectPropComponents, 1, {clip.getComponents().c_str()}, true);
    addString(kOfxImageEffectPropPreMultiplication, 1, {clip.getPremult().c_str()}, true);
    addDouble(kOfxImageEffectPropRenderScale, 2, {1.0, 1.0}, true);
    addDouble(kOfxImagePropPixelAspectRatio, 1, {clip.getAspectRatio()}, true);
    addPointer(kOfxImagePropData, 1, true);
    addInt(kOfxImagePropBounds, 4, {0, 0, 0, 0}, true);
    addInt(kOfxImagePropRegionOfDefinition, 4, {0, 0, 0, 0}, true);
    addInt(kOfxImagePropRowBytes, 1, {0}, true);
    addString(kOfxImagePropField, 1, {kOfxImageFieldNone}, true);
    addString(kOfxImagePropUniqueIdentifier, 1, {""}, true);
}

Image* Image::FromHandle(OfxPropertySetHandle handle)
{
    return dynamic_cast<Image*>(Property::Set::FromHandle(handle));
}

void Image::addReference() { ++references_; }

bool Image::releaseReference()
{
    if (--references_ <= 0) {
        delete this;
        return true;
    }
    return false;
}

OfxRectI Image::getBounds() const
{
    return {getInt(kOfxImagePropBounds, 0), getInt(kOfxImagePropBounds, 1), getInt(kOfxImagePropBounds, 2),
            getInt(kOfxImagePropBounds, 3)};
}

// ---- ClipInstance -----------------------------------------------------------------------------

ClipInstance::ClipInstance(Instance& effect, ClipDescriptor& descriptor) : effect_(&effect), descriptor_(&descriptor)
{
    properties_.copyFrom(descriptor.getProps());
    Property::Set& p = properties_;
    p.addString(kOfxImageEffectPropPixelDepth, 1, {kOfxBitDepthNone}, true);
    p.addString(kOfxImageEffectPropComponents, 1, {kOfxImageComponentNone}, true);
    p.addString(kOfxImageClipPropUnmappedPixelDepth, 1, {kOfxBitDepthNone}, true);
    p.addString(kOfxImageClipPropUnmappedComponents, 1, {kOfxImageComponentNone}, true);
    p.addString(kOfxImageEffectPropPreMultiplication, 1, {kOfxImageOpaque}, true);
    p.addDouble(kOfxImagePropPixelAspectRatio, 1, {1.0}, true);
    p.addDouble(kOfxImageEffectPropFrameRate, 1, {25.0}, true);
    p.addDouble(kOfxImageEffectPropFrameRange, 2, {0.0, 0.0}, true);
    p.addString(kOfxImageClipPropFieldOrder, 1, {kOfxImageFieldNone}, true);
    p.addInt(kOfxImageClipPropConnected, 1, {1}, true);
    p.addDouble(kOfxImageEffectPropUnmappedFrameRange, 2, {0.0, 0.0}, true);
    p.addDouble(kOfxImageEffectPropUnmappedFrameRate, 1, {25.0}, true);
    p.addInt(kOfxImageClipPropContinuousSamples, 1, {0}, true);
    for (const char* name :
         {kOfxImageEffectPropPixelDepth, kOfxImageEffectPropComponents, kOfxImageClipPropUnmappedPixelDepth,
          kOfxImageClipPropUnmappedComponents, kOfxImageEffectPropPreMultiplication, kOfxImagePropPixelAspectRatio,
          kOfxImageEffectPropFrameRate, kOfxImageEffectPropFrameRange, kOfxImageClipPropFieldOrder,
          kOfxImageClipPropConnected, kOfxImageEffectPropUnmappedFrameRange, kOfxImageEffectPropUnmappedFrameRate,
          kOfxImageClipPropContinuousSamples}) {
        p.setGetHook(name, this);
    }
}

ClipInstance::~ClipInstance() = default;

std::string ClipInstance::getPixelDepth() const { return pixelDepth_; }
std::string ClipInstance::getComponents() const { return components_; }
std::string ClipInstance::getUnmappedBitDepth() const { return kOfxBitDepthByte; }
std::string ClipInstance::getUnmappedComponents() const { return kOfxImageComponentRGBA; }
std::string ClipInstance::getPremult() const { return kOfxImageUnPreMultiplied; }
double ClipInstance::getAspectRatio() const { return 1.0; }
double ClipInstance::getFrameRate() const { return 25.0; }
void ClipInstance::getFrameRange(double& startFrame, double& endFrame) const
{
    startFrame = 0.0;
    endFrame = 0.0;
}
std::string ClipInstance::getFieldOrder() const { return kOfxImageFieldNone; }
bool ClipInstance::getConnected() const { return true; }
double ClipInstance::getUnmappedFrameRate() const { return getFrameRate(); }
void ClipInstance::getUnmappedFrameRange(double& startFrame, double& endFrame) const
{
    getFrameRange(startFrame, endFrame);
}
bool ClipInstance::getContinuousSamples() const { return false; }
Image* ClipInstance::getImage(OfxTime, const OfxRectD*) { return nullptr; }
OfxRectD ClipInstance::getRegionOfDefinition(OfxTime) const { return {0.0, 0.0, 0.0, 0.0}; }

void ClipInstance::refreshProperty(Property::Property& p)
{
    const std::string& name = p.name();
    if (name == kOfxImageEffectPropPixelDepth) {
        p.setString(0, getPixelDepth());
    } else if (name == kOfxImageEffectPropComponents) {
        p.setString(0, getComponents());
    } else if (name == kOfxImageClipPropUnmappedPixelDepth) {
        p.setString(0, getUnmappedBitDepth());
    } else if (name == kOfxImageClipPropUnmappedComponents) {
        p.setString(0, getUnmappedComponents());
    } else if (name == kOfxImageEffectPropPreMultiplication) {
        p.setString(0, getPremult());
    } else if (name == kOfxImagePropPixelAspectRatio) {
        p.setDouble(0, getAspectRatio());
    } else if (name == kOfxImageEffectPropFrameRate) {
        p.setDouble(0, getFrameRate());
    } else if (name == kOfxImageEffectPropFrameRange) {
        double a = 0, b = 0;
        getFrameRange(a, b);
        p.setDouble(0, a);
        p.setDouble(1, b);
    } else if (name == kOfxImageClipPropFieldOrder) {
        p.setString(0, getFieldOrder());
    } else if (name == kOfxImageClipPropConnected) {
        p.setInt(0, getConnected() ? 1 : 0);
    } else if (name == kOfxImageEffectPropUnmappedFrameRange) {
        double a = 0, b = 0;
        getUnmappedFrameRange(a, b);
        p.setDouble(0, a);
        p.setDouble(1, b);
    } else if (name == kOfxImageEffectPropUnmappedFrameRate) {
        p.setDouble(0, getUnmappedFrameRate());
    } else if (name == kOfxImageClipPropContinuousSamples) {
        p.setInt(0, getContinuousSamples() ? 1 : 0);
    }
}

// ---- Instance ---------------------------------------------------------------------------------

Instance::Instance(ImageEffectPlugin* plugin, Descriptor& descriptor, const std::string& context, bool interactive)
    : plugin_(plugin), descriptor_(&descriptor), context_(context)
{
    Property::Set& p = properties_;
    p.copyFrom(descriptor.getProps());
    p.addString(kOfxPropType, 1, {kOfxTypeImageEffectInstance}, true);
    p.addString(kOfxImageEffectPropContext, 1, {context.c_str()}, true);
    p.addPointer(kOfxPropInstanceData, 1);
    p.addInt(kOfxPropIsInteractive, 1, {interactive ? 1 : 0}, true);
    p.addDouble(kOfxImageEffectPropProjectSize, 2, {0.0, 0.0}, true);
    p.addDouble(kOfxImageEffectPropProjectOffset, 2, {0.0, 0.0}, true);
    p.addDouble(kOfxImageEffectPropProjectExtent, 2, {0.0, 0.0}, true);
    p.addDouble(kOfxImageEffectPropProjectPixelAspectRatio, 1, {1.0}, true);
    p.addDouble(kOfxImageEffectInstancePropEffectDuration, 1, {1.0}, true);
    p.addDouble(kOfxImageEffectPropFrameRate, 1, {25.0}, true);
    p.addInt(kOfxImageEffectInstancePropSequentialRender, 1, {0});
    for (const char* name : {kOfxImageEffectPropProjectSize, kOfxImageEffectPropProjectOffset,
                             kOfxImageEffectPropProjectExtent, kOfxImageEffectPropProjectPixelAspectRatio,
                             kOfxImageEffectInstancePropEffectDuration, kOfxImageEffectPropFrameRate}) {
        p.setGetHook(name, this);
    }
}

Instance::~Instance()
{
    if (created_) {
        destroyInstanceAction();
    }
}

OfxStatus Instance::populate()
{
    for (ClipDescriptor* descriptor : descriptor_->getClipsByOrder()) {
        std::unique_ptr<ClipInstance> clip = newClipInstance(*descriptor);
        if (clip == nullptr) {
            return kOfxStatFailed;
        }
        clipOrder_.push_back(clip.get());
        clips_[descriptor->getName()] = std::move(clip);
    }
    return populateParams(*descriptor_);
}

ClipInstance* Instance::getClip(const std::string& name) const
{
    auto it = clips_.find(name);
    return it != clips_.end() ? it->second.get() : nullptr;
}

OfxStatus Instance::mainEntry(const char* action, const void* handle, Property::Set* inArgs, Property::Set* outArgs)
{
    if (plugin_ == nullptr) {
        return kOfxStatFailed;
    }
    return plugin_->mainEntry(action, handle, inArgs != nullptr ? inArgs->handle() : nullptr,
                              outArgs != nullptr ? outArgs->handle() : nullptr);
}

OfxStatus Instance::createInstanceAction()
{
    std::unique_lock<std::recursive_mutex> lifecycle;
    if (plugin_ != nullptr) {
        lifecycle = std::unique_lock(plugin_->getBinary().lifecycleLock());
    }
    OfxStatus st = mainEntry(kOfxActionCreateInstance, getHandle(), nullptr, nullptr);
    created_ = st == kOfxStatOK || st == kOfxStatReplyDefault;
    return st;
}

OfxStatus Instance::destroyInstanceAction()
{
    if (!created_) {
        return kOfxStatOK;
    }
    created_ = false;
    std::unique_lock<std::recursive_mutex> lifecycle;
    if (plugin_ != nullptr) {
        lifecycle = std::unique_lock(plugin_->getBinary().lifecycleLock());
    }
    return mainEntry(kOfxActionDestroyInstance, getHandle(), nullptr, nullptr);
}

OfxStatus Instance::beginInstanceChangedAction(const std::string& why)
{
    Property::Set in;
    in.addString(kOfxPropChangeReason, 1, {why.c_str()}, true);
    return mainEntry(kOfxActionBeginInstanceChanged, getHandle(), &in, nullptr);
}

OfxStatus Instance::endInstanceChangedAction(const std::string& why)
{
    Property::Set in;
    in.addString(kOfxPropChangeReason, 1, {why.c_str()}, true);
    return mainEntry(kOfxActionEndInstanceChanged, getHandle(), &in, nullptr);
}

OfxStatus Instance::instanceChangedAction(const char* type, const std::string& name, const std::string& why,
                                          OfxTime time, OfxPointD renderScale)
{
    Property::Set in;
    in.addString(kOfxPropType, 1, {type}, true);
    in.addString(kOfxPropName, 1, {name.c_str()}, true);
    in.addString(kOfxPropChangeReason, 1, {why.c_str()}, true);
    in.addDouble(kOfxPropTime, 1, {time}, true);
    in.addDouble(kOfxImageEffectPropRenderScale, 2, {renderScale.x, renderScale.y}, true);
    return mainEntry(kOfxActionInstanceChanged, getHandle(), &in, nullptr);
}

OfxStatus Instance::paramInstanceChangedAction(const std::string& paramName, const std::string& why, OfxTime time,
                                               OfxPointD renderScale)
{
    return instanceChangedAction(kOfxTypeParameter, paramName, why, time, renderScale);
}

OfxStatus Instance::getClipPreferencesAction()
{
    const std::vector<std::string> effectDepths = descriptor_->getSupportedPixelDepths();
    auto supportsDepth = [&](const std::string& d) {
        return effectDepths.empty() || std::find(effectDepths.begin(), effectDepths.end(), d) != effectDepths.end();
    };
    Property::Set out;
    for (ClipInstance* clip : clipOrder_) {
        const std::string name = clip->getName();
        // The host's material where the plug-in takes it, else the first (or
        // deepest) form the plug-in names.
        std::string components = clip->getUnmappedComponents();
        const std::vector<std::string> supported = clip->getSupportedComponents();
        if (!supported.empty() && std::find(supported.begin(), supported.end(), components) == supported.end()) {
            components = supported.front();
        }
        std::string depth = clip->getUnmappedBitDepth();
        if (!supportsDepth(depth)) {
            depth = effectDepths.back();
            for (const char* deep : {kOfxBitDepthFloat, kOfxBitDepthHalf, kOfxBitDepthShort, kOfxBitDepthByte}) {
                if (supportsDepth(deep)) {
                    depth = deep;
                    break;
                }
            }
        }
        out.addString(kOfxImageClipPropComponentsPrefix + name, 1, {components.c_str()});
        out.addString(kOfxImageClipPropDepthPrefix + name, 1, {depth.c_str()});
        out.addDouble(kOfxImageClipPropPARPrefix + name, 1, {clip->getAspectRatio()});
    }
    out.addDouble(kOfxImageEffectPropFrameRate, 1, {getFrameRate()});
    out.addString(kOfxImageClipPropFieldOrder, 1, {getDefaultOutputFielding().c_str()});
    ClipInstance* output = getClip(kOfxImageEffectOutputClipName);
    out.addString(kOfxImageEffectPropPreMultiplication, 1,
                  {output != nullptr ? output->getPremult().c_str() : kOfxImageUnPreMultiplied});
    out.addInt(kOfxImageClipPropContinuousSamples, 1, {0});
    out.addInt(kOfxImageEffectFrameVarying, 1, {0});

    const OfxStatus st = mainEntry(kOfxImageEffectActionGetClipPreferences, getHandle(), nullptr, &out);
    if (st != kOfxStatOK && st != kOfxStatReplyDefault) {
        return st;
    }
    for (ClipInstance* clip : clipOrder_) {
        const std::string name = clip->getName();
        clip->setComponents(out.getString(kOfxImageClipPropComponentsPrefix + name));
        clip->setPixelDepth(out.getString(kOfxImageClipPropDepthPrefix + name));
        clip->setPreferredAspectRatio(out.getDouble(kOfxImageClipPropPARPrefix + name));
    }
    outputFrameRate_ = out.getDouble(kOfxImageEffectPropFrameRate);
    outputFielding_ = out.getString(kOfxImageClipPropFieldOrder);
    outputPremult_ = out.getString(kOfxImageEffectPropPreMultiplication);
    continuousSamples_ = out.getInt(kOfxImageClipPropContinuousSamples) != 0;
    frameVarying_ = out.getInt(kOfxImageEffectFrameVarying) != 0;
    return st;
}

namespace {

// What the render action and the identity question are both told.
void AddRenderArguments(Property::Set& in, OfxTime time, const std::string& field, const OfxRectI& renderWindow,
                        OfxPointD renderScale)
{
    in.addDouble(kOfxPropTime, 1, {time}, true);
    in.addString(kOfxImageEffectPropFieldToRender, 1, {field.c_str()}, true);
    in.addInt(kOfxImageEffectPropRenderWindow, 4, {renderWindow.x1, renderWindow.y1, renderWindow.x2, renderWindow.y2},
              true);
    in.addDouble(kOfxImageEffectPropRenderScale, 2, {renderScale.x, renderScale.y}, true);
}

} // namespace

OfxStatus Instance::renderAction(OfxTime time, const std::string& field, const OfxRectI& renderWindow,
                                 OfxPointD renderScale, bool sequential, bool interactive)
{
    Property::Set in;
    AddRenderArguments(in, time, field, renderWindow, renderScale);
    in.addInt(kOfxImageEffectPropSequentialRenderStatus, 1, {sequential ? 1 : 0}, true);
    in.addInt(kOfxImageEffectPropInteractiveRenderStatus, 1, {interactive ? 1 : 0}, true);
    in.addInt(kOfxImageEffectPropRenderQualityDraft, 1, {0}, true);
    return mainEntry(kOfxImageEffectActionRender, getHandle(), &in, nullptr);
}

OfxStatus Instance::isIdentityAction(OfxTime time, const std::string& field, const OfxRectI& renderWindow,
                                     OfxPointD renderScale, std::string& clip, OfxTime& clipTime)
{
    Property::Set in;
    AddRenderArguments(in, time, field, renderWindow, renderScale);
    Property::Set out;
    out.addString(kOfxPropName, 1, {""});
    out.addDouble(kOfxPropTime, 1, {time});
    const OfxStatus st = mainEntry(kOfxImageEffectActionIsIdentity, getHandle(), &in, &out);
    clip = st == kOfxStatOK ? out.getString(kOfxPropName) : std::string();
    clipTime = st == kOfxStatOK ? out.getDouble(kOfxPropTime) : time;
    return st;
}

std::string Instance::getDefaultOutputFielding() const { return kOfxImageFieldNone; }

std::unique_ptr<ClipInstance> Instance::newClipInstance(ClipDescriptor& descriptor)
{
    return std::make_unique<ClipInstance>(*this, descriptor);
}

OfxStatus Instance::vmessage(const char* type, const char* id, const char* format, va_list args)
{
    WriteInstanceMessage(type, id, format, args);
    return type != nullptr && std::strcmp(type, kOfxMessageQuestion) == 0 ? kOfxStatReplyYes : kOfxStatOK;
}

OfxStatus Instance::setPersistentMessage(const char* type, const char* id, const char* format, va_list args)
{
    WriteInstanceMessage(type, id, format, args);
    return kOfxStatOK;
}

OfxStatus Instance::clearPersistentMessage() { return kOfxStatOK; }

void Instance::getProjectSize(double& width, double& height) const
{
    width = 1920.0;
    height = 1080.0;
}

void Instance::getProjectOffset(double& x, double& y) const
{
    x = 0.0;
    y = 0.0;
}

void Instance::getProjectExtent(double& width, double& height) const { getProjectSize(width, height); }

double Instance::getProjectPixelAspectRatio() const { return 1.0; }
double Instance::getEffectDuration() const { return 1.0; }
double Instance::getFrameRate() const { return 25.0; }
double Instance::getFrameRecursive() const { return 0.0; }

void Instance::getRenderScaleRecursive(double& x, double& y) const
{
    x = 1.0;
    y = 1.0;
}

bool Instance::abort() { return false; }
void Instance::progressStart(const std::string&, const std::string&) {}
void Instance::progressEnd() {}
bool Instance::progressUpdate(double) { return true; }
double Instance::timeLineGetTime() { return 0.0; }
void Instance::timeLineGotoTime(double) {}

void Instance::timeLineGetBounds(double& firstTime, double& lastTime)
{
    firstTime = 0.0;
    lastTime = getEffectDuration() * getFrameRate();
}

void Instance::paramChangedByPlugin(Param::Instance& param)
{
    if (!created_ || pluginChangeDepth_ >= kMaxPluginChangeDepth) {
        return;
    }
    ++pluginChangeDepth_;
    OfxPointD scale{1.0, 1.0};
    getRenderScaleRecursive(scale.x, scale.y);
    const OfxTime time = getFrameRecursive();
    beginInstanceChangedAction(kOfxChangePluginEdited);
    paramInstanceChangedAction(param.getName(), kOfxChangePluginEdited, time, scale);
    endInstanceChangedAction(kOfxChangePluginEdited);
    --pluginChangeDepth_;
}

void Instance::refreshProperty(Property::Property& p)
{
    const std::string& name = p.name();
    double a = 0, b = 0;
    if (name == kOfxImageEffectPropProjectSize) {
        getProjectSize(a, b);
    } else if (name == kOfxImageEffectPropProjectOffset) {
        getProjectOffset(a, b);
    } else if (name == kOfxImageEffectPropProjectExtent) {
        getProjectExtent(a, b);
    } else if (name == kOfxImageEffectPropProjectPixelAspectRatio) {
        p.setDouble(0, getProjectPixelAspectRatio());
        return;
    } else if (name == kOfxImageEffectInstancePropEffectDuration) {
        p.setDouble(0, getEffectDuration());
        return;
    } else if (name == kOfxImageEffectPropFrameRate) {
        p.setDouble(0, getFrameRate());
        return;
    } else {
        return;
    }
    p.setDouble(0, a);
    p.setDouble(1, b);
}

// ---- ImageEffectPlugin ---------------------------------------------------------------------------

ImageEffectPlugin::ImageEffectPlugin(PluginCache& handler, PluginBinary& binary, int index, std::string api,
                                     int apiVersion, std::string rawIdentifier, int versionMajor, int versionMinor)
    : Plugin(binary, &handler, index, std::move(api), apiVersion, std::move(rawIdentifier), versionMajor, versionMinor)
{
}

ImageEffectPlugin::~ImageEffectPlugin()
{
    if (PluginCache* handler = getImageEffectHandler()) {
        unload();
        handler->forgetPlugin(this);
    }
}

PluginCache* ImageEffectPlugin::getImageEffectHandler() const { return static_cast<PluginCache*>(getApiHandler()); }

Host* ImageEffectPlugin::host() const
{
    PluginCache* handler = getImageEffectHandler();
    return handler != nullptr ? &handler->getHost() : nullptr;
}

void ImageEffectPlugin::setDescriptor(std::unique_ptr<Descriptor> descriptor) { descriptor_ = std::move(descriptor); }

const std::set<std::string>& ImageEffectPlugin::getContexts() const
{
    std::lock_guard lock(mutex_);
    if (contexts_.empty() && descriptor_ != nullptr) {
        for (const std::string& context : descriptor_->getSupportedContexts()) {
            contexts_.insert(context);
        }
    }
    return contexts_;
}

Descriptor* ImageEffectPlugin::addCachedContext(const std::string& context, std::unique_ptr<Descriptor> descriptor)
{
    std::lock_guard lock(mutex_);
    if (descriptor == nullptr) {
        return nullptr;
    }
    auto [slot, added] = cachedContexts_.try_emplace(context, std::move(descriptor));
    if (!added) {
        return nullptr;
    }
    contexts_.insert(context);
    return slot->second.get();
}

bool ImageEffectPlugin::describe()
{
    std::lock_guard lifecycle(getBinary().lifecycleLock());
    std::lock_guard lock(mutex_);
    Host* h = host();
    if (h == nullptr || descriptor_ == nullptr) {
        return false;
    }
    const bool wasLoaded = loaded_;
    std::unique_ptr<PluginHandle> local;
    const PluginHandle* handle = handle_.get();
    if (!wasLoaded) {
        local = std::make_unique<PluginHandle>(*this, h->getHandle());
        if (local->getOfxPlugin() == nullptr) {
            return false;
        }
        handle = local.get();
        const OfxStatus st = handle->mainEntry(kOfxActionLoad, nullptr, nullptr, nullptr);
        if (st != kOfxStatOK && st != kOfxStatReplyDefault) {
            corvane::diag::ReportfOrStandardError("ofx host", "load failed on plugin %s", getIdentifier().c_str());
            return false;
        }
    }
    const OfxStatus st = handle->mainEntry(kOfxActionDescribe, descriptor_->getHandle(), nullptr, nullptr);
    const bool ok = st == kOfxStatOK || st == kOfxStatReplyDefault;
    if (!ok) {
        corvane::diag::ReportfOrStandardError("ofx host", "describe failed on plugin %s", getIdentifier().c_str());
    } else {
        contexts_.clear();
        for (const std::string& context : descriptor_->getSupportedContexts()) {
            contexts_.insert(context);
        }
    }
    if (!wasLoaded) {
        // A plug-in that was loaded is unloaded again, whether it described or not.
        handle->mainEntry(kOfxActionUnload, nullptr, nullptr, nullptr);
    }
    return ok;
}

bool ImageEffectPlugin::loadAndDescribe()
{
    std::lock_guard lifecycle(getBinary().lifecycleLock());
    std::lock_guard lock(mutex_);
    if (loaded_) {
        return true;
    }
    if (loadFailed_) {
        return false;
    }
    Host* h = host();
    if (h == nullptr || descriptor_ == nullptr) {
        return false;
    }
    auto handle = std::make_unique<PluginHandle>(*this, h->getHandle());
    if (handle->getOfxPlugin() == nullptr) {
        return false;
    }
    OfxStatus st = handle->mainEntry(kOfxActionLoad, nullptr, nullptr, nullptr);
    if (st != kOfxStatOK && st != kOfxStatReplyDefault) {
        corvane::diag::ReportfOrStandardError("ofx host", "load failed on plugin %s", getIdentifier().c_str());
        loadFailed_ = true;
        return false;
    }
    st = handle->mainEntry(kOfxActionDescribe, descriptor_->getHandle(), nullptr, nullptr);
    if (st != kOfxStatOK && st != kOfxStatReplyDefault) {
        corvane::diag::ReportfOrStandardError("ofx host", "describe failed on plugin %s", getIdentifier().c_str());
        handle->mainEntry(kOfxActionUnload, nullptr, nullptr, nullptr);
        loadFailed_ = true;
        return false;
    }
    handle_ = std::move(handle);
    loaded_ = true;
    return true;
}

bool ImageEffectPlugin::isLoaded() const
{
    std::lock_guard lock(mutex_);
    return loaded_;
}

bool ImageEffectPlugin::hasPluginHandle() const
{
    std::lock_guard lock(mutex_);
    return handle_ != nullptr;
}

void ImageEffectPlugin::unload()
{
    std::lock_guard lifecycle(getBinary().lifecycleLock());
    std::lock_guard lock(mutex_);
    if (loaded_ && handle_ != nullptr) {
        handle_->mainEntry(kOfxActionUnload, nullptr, nullptr, nullptr);
    }
    loaded_ = false;
    handle_.reset();
    // Instances may still point at these descriptors; the next load describes
    // its contexts again.
    for (auto& [context, descriptor] : contextDescriptors_) {
        retired_.push_back(std::move(descriptor));
    }
    contextDescriptors_.clear();
}

OfxStatus ImageEffectPlugin::mainEntry(const char* action, const void* handle, OfxPropertySetHandle inArgs,
                                       OfxPropertySetHandle outArgs) const
{
    const PluginHandle* h = nullptr;
    {
        std::lock_guard lock(mutex_);
        h = handle_.get();
    }
    return h != nullptr ? h->mainEntry(action, handle, inArgs, outArgs) : kOfxStatFailed;
}

Descriptor* ImageEffectPlugin::getContext(const std::string& context)
{
    std::lock_guard lifecycle(getBinary().lifecycleLock());
    std::lock_guard lock(mutex_);
    if (failedContexts_.count(context) != 0 || !loadAndDescribe()) {
        return nullptr;
    }
    auto it = contextDescriptors_.find(context);
    if (it != contextDescriptors_.end()) {
        return it->second.get();
    }
    Host* h = host();
    if (h == nullptr || !supportsContext(context)) {
        return nullptr;
    }
    std::unique_ptr<Descriptor> descriptor = h->makeDescriptor(*descriptor_, this);
    if (descriptor == nullptr) {
        return nullptr;
    }
    Property::Set in;
    in.addString(kOfxImageEffectPropContext, 1, {context.c_str()}, true);
    const OfxStatus st =
        mainEntry(kOfxImageEffectActionDescribeInContext, descriptor->getHandle(), in.handle(), nullptr);
    if (st != kOfxStatOK && st != kOfxStatReplyDefault) {
        corvane::diag::ReportfOrStandardError("ofx host", "describe in context %s failed on plugin %s", context.c_str(),
                                              getIdentifier().c_str());
        failedContexts_.insert(context);
        return nullptr;
    }
    Descriptor* added = descriptor.get();
    contextDescriptors_[context] = std::move(descriptor);
    return added;
}

std::unique_ptr<Instance> ImageEffectPlugin::createInstance(const std::string& context, void* clientData)
{
    std::lock_guard lifecycle(getBinary().lifecycleLock());
    std::lock_guard lock(mutex_);
    Descriptor* descriptor = getContext(context);
    Host* h = host();
    if (descriptor == nullptr || h == nullptr) {
        return nullptr;
    }
    std::unique_ptr<Instance> instance = h->newInstance(clientData, this, *descriptor, context);
    if (instance == nullptr || instance->populate() != kOfxStatOK) {
        return nullptr;
    }
    return instance;
}

// ---- Host -------------------------------------------------------------------------------------------

Host::Host()
{
    Property::Set& p = getProperties();
    p.addString(kOfxPropType, 1, {"Host"});
    p.addString(kOfxPropName, 1, {"com.corvane.ofxhost"});
    p.addString(kOfxPropLabel, 1, {"Corvane OpenFX host"});
    p.addInt(kOfxPropAPIVersion, 2, {1, 4}, true);
    p.addInt(kOfxPropVersion, 3, {1, 0, 0}, true);
    p.addString(kOfxPropVersionLabel, 1, {"1.0"}, true);
    p.addPointer(kOfxPropHostOSHandle, 1, true);
    p.addInt(kOfxImageEffectHostPropIsBackground, 1, {0}, true);
    p.addInt(kOfxImageEffectPropSupportsOverlays, 1, {1}, true);
    p.addInt(kOfxImageEffectPropSupportsMultiResolution, 1, {1}, true);
    p.addInt(kOfxImageEffectPropSupportsTiles, 1, {1}, true);
    p.addInt(kOfxImageEffectPropTemporalClipAccess, 1, {1}, true);
    p.addString(kOfxImageEffectPropSupportedComponents, 0, {kOfxImageComponentRGBA, kOfxImageComponentAlpha}, true);
    p.addString(kOfxImageEffectPropSupportedPixelDepths, 0, {}, true);
    p.addString(kOfxImageEffectPropSupportedContexts, 0,
                {kOfxImageEffectContextFilter, kOfxImageEffectContextGeneral, kOfxImageEffectContextGenerator,
                 kOfxImageEffectContextTransition},
                true);
    p.addInt(kOfxImageEffectPropSupportsMultipleClipDepths, 1, {1}, true);
    p.addInt(kOfxImageEffectPropSupportsMultipleClipPARs, 1, {0}, true);
    p.addInt(kOfxImageEffectPropSetableFrameRate, 1, {0}, true);
    p.addInt(kOfxImageEffectPropSetableFielding, 1, {0}, true);
    p.addInt(kOfxImageEffectInstancePropSequentialRender, 1, {0}, true);
    p.addString(kOfxImageEffectPropOpenGLRenderSupported, 1, {"false"}, true);
    p.addInt(kOfxImageEffectPropRenderQualityDraft, 1, {0}, true);
    p.addString(kOfxImageEffectHostPropNativeOrigin, 1, {kOfxImageEffectHostPropNativeOriginBottomLeft}, true);
    p.addInt(kOfxParamHostPropSupportsCustomInteract, 1, {0}, true);
    p.addInt(kOfxParamHostPropSupportsStringAnimation, 1, {0}, true);
    p.addInt(kOfxParamHostPropSupportsChoiceAnimation, 1, {0}, true);
    p.addInt(kOfxParamHostPropSupportsBooleanAnimation, 1, {0}, true);
    p.addInt(kOfxParamHostPropSupportsCustomAnimation, 1, {0}, true);
    p.addInt(kOfxParamHostPropSupportsParametricAnimation, 1, {0}, true);
    p.addInt(kOfxParamHostPropMaxParameters, 1, {-1}, true);
    p.addInt(kOfxParamHostPropMaxPages, 1, {0}, true);
    p.addInt(kOfxParamHostPropPageRowColumnCount, 2, {0, 0}, true);
}

Host::~Host() = default;

std::unique_ptr<Instance> Host::newInstance(void*, ImageEffectPlugin* plugin, Descriptor& descriptor,
                                            const std::string& context)
{
    return std::make_unique<Instance>(plugin, descriptor, context, false);
}

std::unique_ptr<Descriptor> Host::makeDescriptor(const std::string& bundlePath, ImageEffectPlugin* plugin)
{
    return std::make_unique<Descriptor>(bundlePath, plugin);
}

std::unique_ptr<Descriptor> Host::makeDescriptor(const Descriptor& rootDescriptor, ImageEffectPlugin* plugin)
{
    return std::make_unique<Descriptor>(rootDescriptor, plugin);
}

std::unique_ptr<Descriptor> Host::makeDescriptor(ImageEffectPlugin* plugin)
{
    return std::make_unique<Descriptor>(plugin);
}

// ---- The image-effect handler ------------------------------------------------------------------------

PluginCache::PluginCache(Host& host) : host_(&host) {}

PluginCache::~PluginCache()
{
    for (ImageEffectPlugin* plugin : made_) {
        plugin->unload();
    }
}

void PluginCache::forgetPlugin(ImageEffectPlugin* plugin)
{
    made_.erase(plugin);
    offered_.erase(std::remove(offered_.begin(), offered_.end(), plugin), offered_.end());
    if (xmlPlugin_ == plugin) {
        endXmlParsing();
    }
}

ImageEffectPlugin* PluginCache::getPluginById(const std::string& identifier, int major, int minor) const
{
    ImageEffectPlugin* best = nullptr;
    for (ImageEffectPlugin* p : offered_) {
        if (p->getIdentifier() != identifier) {
            continue;
        }
        if (major >= 0) {
            if (p->getVersionMajor() == major && (minor < 0 || p->getVersionMinor() == minor)) {
                return p;
            }
            continue;
        }
        if (best == nullptr || p->getVersionMajor() > best->getVersionMajor() ||
            (p->getVersionMajor() == best->getVersionMajor() && p->getVersionMinor() > best->getVersionMinor())) {
            best = p;
        }
    }
    return best;
}

std::unique_ptr<Plugin> PluginCache::newPlugin(PluginBinary& binary, int index, const OfxPlugin& plugin)
{
    return newPlugin(binary, index, plugin.pluginApi, plugin.apiVersion, plugin.pluginIdentifier,
                     static_cast<int>(plugin.pluginVersionMajor), static_cast<int>(plugin.pluginVersionMinor));
}

std::unique_ptr<Plugin> PluginCache::newPlugin(PluginBinary& binary, int index, const std::string& api, int apiVersion,
                                               const std::string& rawIdentifier, int major, int minor)
{
    auto plugin =
        std::make_unique<ImageEffectPlugin>(*this, binary, index, api, apiVersion, rawIdentifier, major, minor);
    std::unique_ptr<Descriptor> root = host_->makeDescriptor(plugin.get());
    if (root == nullptr) {
        root = std::make_unique<Descriptor>(plugin.get());
    }
    plugin->setDescriptor(std::move(root));
    made_.insert(plugin.get());
    return plugin;
}

bool PluginCache::describePlugin(Plugin& plugin)
{
    auto& p = static_cast<ImageEffectPlugin&>(plugin);
    host_->loadingStatus("loading " + p.getRawIdentifier());
    std::string reason;
    if (!host_->pluginSupported(&p, reason)) {
        return false;
    }
    return p.describe();
}

bool PluginCache::pluginDescribed(const Plugin& plugin) const
{
    const auto& p = static_cast<const ImageEffectPlugin&>(plugin);
    return !p.getDescriptor().getSupportedContexts().empty();
}

bool PluginCache::pluginSupported(Plugin& plugin, std::string& reason) const
{
    return host_->pluginSupported(&plugin, reason);
}

void PluginCache::confirmPlugin(Plugin& plugin)
{
    auto* p = static_cast<ImageEffectPlugin*>(&plugin);
    if (std::find(offered_.begin(), offered_.end(), p) == offered_.end()) {
        offered_.push_back(p);
    }
}

void PluginCache::beginXmlParsing(Plugin& plugin)
{
    xmlOpen_.clear();
    xmlPlugin_ = static_cast<ImageEffectPlugin*>(&plugin);
    xmlContext_ = nullptr;
    xmlTarget_ = nullptr;
    xmlProperty_ = nullptr;
}

bool PluginCache::xmlElementBegin(std::string_view element, const XmlAttributes& attributes)
{
    if (xmlPlugin_ == nullptr) {
        return true;
    }
    // Each known element has one place: directly inside the <plugin>
    // (apiproperties, context), a context (param, clip), a property set
    // (property) or a property (value). Anywhere else the file is not one we
    // wrote, and what the reader points into may not be what it thinks.
    const XmlKind parent = xmlOpen_.empty() ? XmlKind::Plugin : xmlOpen_.back();
    auto in = [&](std::initializer_list<XmlKind> places) {
        return std::find(places.begin(), places.end(), parent) != places.end();
    };
    auto open = [&](XmlKind kind) {
        xmlOpen_.push_back(kind);
        return true;
    };
    // Values and properties first: nearly every element is one of them.
    if (element == "property") {
        if (!in({XmlKind::ApiProperties, XmlKind::Context, XmlKind::Param, XmlKind::Clip})) {
            return false;
        }
        xmlProperty_ = nullptr;
        Property::Type type;
        if (xmlTarget_ == nullptr || !Property::TypeFromName(attributes.get("type"), type) ||
            type == Property::Type::Pointer) {
            return open(XmlKind::Property);
        }
        const std::string_view name = attributes.get("name");
        Property::Property* p = xmlTarget_->find(name);
        if (p == nullptr) {
            // No property of the standard has more than a few fixed values.
            int dimension = AttrInt(attributes, "dimension");
            if (dimension < 0 || dimension > 16) {
                dimension = 0;
            }
            p = &xmlTarget_->createProperty(name, type, dimension);
        } else if (p->type() != type) {
            return open(XmlKind::Property);
        }
        // The file holds every value of a property of variable length.
        if (p->dimension() == 0) {
            p->resize(0);
        }
        xmlProperty_ = p;
        return open(XmlKind::Property);
    }
    if (element == "value") {
        if (!in({XmlKind::Property})) {
            return false;
        }
        if (xmlProperty_ == nullptr) {
            return open(XmlKind::Value);
        }
        const int index = AttrInt(attributes, "index");
        const std::string_view value = attributes.get("value");
        switch (xmlProperty_->type()) {
        case Property::Type::Int: xmlProperty_->setInt(index, ParseInt(value)); break;
        case Property::Type::Double: {
            double v = 0;
            std::from_chars(value.data(), value.data() + value.size(), v);
            xmlProperty_->setDouble(index, v);
            break;
        }
        case Property::Type::String: xmlProperty_->setString(index, value); break;
        case Property::Type::Pointer: break;
        }
        return open(XmlKind::Value);
    }
    if (element == "apiproperties") {
        if (parent != XmlKind::Plugin) {
            return false;
        }
        xmlTarget_ = &xmlPlugin_->getDescriptor().getProps();
        return open(XmlKind::ApiProperties);
    }
    if (element == "context") {
        if (parent != XmlKind::Plugin) {
            return false;
        }
        // A context named twice is damage too: the earlier one would have to
        // go while it may still be in use.
        xmlContext_ = xmlPlugin_->addCachedContext(
            Attr(attributes, "name"), host_->makeDescriptor(xmlPlugin_->getBinary().getBundlePath(), xmlPlugin_));
        if (xmlContext_ == nullptr) {
            return false;
        }
        xmlTarget_ = &xmlContext_->getProps();
        return open(XmlKind::Context);
    }
    if (element == "param" || element == "clip") {
        if (!in({XmlKind::Context})) {
            return false;
        }
        if (element == "param") {
            Param::Descriptor* param = nullptr;
            xmlContext_->paramDefine(Attr(attributes, "type"), Attr(attributes, "name"), &param);
            xmlTarget_ = param != nullptr ? &param->getProperties() : nullptr;
            return open(XmlKind::Param);
        }
        xmlTarget_ = &xmlContext_->defineClip(Attr(attributes, "name")).getProps();
        return open(XmlKind::Clip);
    }
    if (xmlTarget_ != nullptr) {
        std::cout << "got unrecognised key " << element << std::endl;
    } else {
        std::cout << "element " << element << std::endl;
    }
    return open(XmlKind::Unknown);
}

bool PluginCache::xmlElementEnd(std::string_view)
{
    // The XML reader matches every end with its start.
    if (xmlPlugin_ == nullptr || xmlOpen_.empty()) {
        return true;
    }
    const XmlKind closing = xmlOpen_.back();
    xmlOpen_.pop_back();
    switch (closing) {
    case XmlKind::Property: xmlProperty_ = nullptr; break;
    case XmlKind::Param:
    case XmlKind::Clip: xmlTarget_ = xmlContext_ != nullptr ? &xmlContext_->getProps() : nullptr; break;
    case XmlKind::Context:
        xmlContext_ = nullptr;
        xmlTarget_ = nullptr;
        break;
    case XmlKind::ApiProperties: xmlTarget_ = nullptr; break;
    case XmlKind::Plugin:
    case XmlKind::Value:
    case XmlKind::Unknown: break;
    }
    return true;
}

void PluginCache::endXmlParsing()
{
    xmlOpen_.clear();
    xmlPlugin_ = nullptr;
    xmlContext_ = nullptr;
    xmlTarget_ = nullptr;
    xmlProperty_ = nullptr;
}

void PluginCache::saveXML(const Plugin& plugin, std::string& out) const
{
    const auto& p = static_cast<const ImageEffectPlugin&>(plugin);
    out += "    <apiproperties>\n";
    p.getDescriptor().getProps().forEach([&](const Property::Property& prop) {
        if (prop.type() == Property::Type::Pointer) {
            return;
        }
        out += "      <property name=\"";
        AppendXmlEscaped(out, prop.name());
        out += "\" type=\"";
        out += Property::TypeName(prop.type());
        out += "\" dimension=\"";
        AppendInt(out, prop.dimension());
        out += "\" >\n";
        const int count = prop.count();
        for (int i = 0; i < count; ++i) {
            out += "        <value index=\"";
            AppendInt(out, i);
            out += "\" value=\"";
            switch (prop.type()) {
            case Property::Type::Int: AppendInt(out, prop.intValue(i)); break;
            case Property::Type::Double: AppendDouble(out, prop.doubleValue(i)); break;
            case Property::Type::String: AppendXmlEscaped(out, prop.stringValue(i)); break;
            case Property::Type::Pointer: break;
            }
            out += "\" />\n";
        }
        out += "      </property>\n";
    });
    out += "    </apiproperties>\n";
}

// ---- ImageMemory ------------------------------------------------------------------------------------

ImageMemory::ImageMemory(size_t bytes)
{
    const size_t rounded = ((bytes == 0 ? 1 : bytes) + 63) & ~size_t(63);
    data_ = std::aligned_alloc(64, rounded);
    Detail::Live<ImageMemory>().add(this);
}

ImageMemory::~ImageMemory()
{
    Detail::Live<ImageMemory>().remove(this);
    std::free(data_);
}

ImageMemory* ImageMemory::FromHandle(OfxImageMemoryHandle handle)
{
    return Detail::Live<ImageMemory>().contains(handle) ? reinterpret_cast<ImageMemory*>(handle) : nullptr;
}

void* ImageMemory::lock()
{
    ++locks_;
    return data_;
}

void ImageMemory::unlock()
{
    if (locks_ > 0) {
        --locks_;
    }
}

} // namespace OFX::Host::ImageEffect

namespace OFX::Host::Interact {

Base::Base() { Detail::Live<Base>().add(this); }

Base::~Base() { Detail::Live<Base>().remove(this); }

Base* Base::FromHandle(OfxInteractHandle handle)
{
    return Detail::Live<Base>().contains(handle) ? reinterpret_cast<Base*>(handle) : nullptr;
}

OfxStatus Base::swapBuffers() { return kOfxStatOK; }

OfxStatus Base::redraw() { return kOfxStatOK; }

} // namespace OFX::Host::Interact
