#include "tessway/CVOFXHost.h"

#include "tessway/CVOFXInstance.h"

#include "common/RegistrySettings.h"

#include <cstdio>
#include <cstring>

namespace CVOFX {

namespace {

bool BeginsWith(const std::string& text, const char* prefix)
{
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// A bridge setting as text; false when it cannot be read.
bool ReadBridgeText(const char* valueName, std::string& text)
{
    char buffer[kBridgeSettingCapacity] = {};
    if (!ReadBridgeSetting(valueName, buffer))
        return false;
    text.assign(buffer);
    return true;
}

} // namespace

const char* MessagePrefix(const char* type)
{
    if (type == nullptr)
        return "Message : ";
    if (std::strcmp(type, kOfxMessageLog) == 0)
        return "Log : ";
    if (std::strcmp(type, kOfxMessageFatal) == 0 || std::strcmp(type, kOfxMessageError) == 0)
        return "Error : ";
    if (std::strcmp(type, kOfxMessageQuestion) == 0)
        return "Question : ";
    return "Message : ";
}

Host::Host(const std::string& hostType) : hostType(hostType), hostName(kDefaultHostName), hostLabel(kDefaultHostLabel)
{
    ReadBridgeText("Host Name", hostName);
    ReadBridgeText("Host Label", hostLabel);
    std::string disable;
    if (ReadBridgeText("Disable BorisFX", disable))
        disableBorisFX = disable == "yes" || disable == "true";

    OFX::Host::Property::Set& p = getProperties();
    p.setString(kOfxPropName, 0, hostName);
    p.setString(kOfxPropLabel, 0, hostLabel);
    // What this host does not do, whatever the layer's defaults say.
    for (const char* name : {kOfxImageEffectHostPropIsBackground, kOfxImageEffectPropSupportsOverlays,
                             kOfxImageEffectPropSupportsMultiResolution, kOfxImageEffectPropSupportsTiles,
                             kOfxImageEffectPropTemporalClipAccess, kOfxImageEffectPropSupportsMultipleClipDepths,
                             kOfxImageEffectPropSupportsMultipleClipPARs, kOfxImageEffectPropSetableFrameRate,
                             kOfxImageEffectPropSetableFielding, kOfxParamHostPropSupportsCustomInteract,
                             kOfxParamHostPropSupportsStringAnimation, kOfxParamHostPropSupportsChoiceAnimation,
                             kOfxParamHostPropSupportsBooleanAnimation, kOfxParamHostPropSupportsCustomAnimation,
                             kOfxParamHostPropMaxPages})
        p.addInt(name, 1, {0}, true);
    p.addInt(kOfxParamHostPropMaxParameters, 1, {-1}, true);
    p.addInt(kOfxParamHostPropPageRowColumnCount, 2, {0, 0}, true);
    p.addString(kOfxImageEffectPropSupportedComponents, 0, {kOfxImageComponentRGBA, kOfxImageComponentAlpha}, true);
    // The depths the render path hands plug-ins: 8-bit frames and float
    // frames. Plug-ins that build their choices from this list need it full.
    p.addString(kOfxImageEffectPropSupportedPixelDepths, 0, {kOfxBitDepthByte, kOfxBitDepthFloat}, true);
    p.addString(kOfxImageEffectPropSupportedContexts, 0,
                {kOfxImageEffectContextFilter, kOfxImageEffectContextGeneral, kOfxImageEffectContextGenerator,
                 kOfxImageEffectContextTransition},
                true);
    p.addString(kOfxPropCorvaneHostType, 1, {this->hostType.c_str()}, false);
}

Host::~Host() = default;

void Host::SetHostType(const std::string& type)
{
    std::lock_guard guard(getProperties().mutex());
    hostType = type;
    getProperties().setString(kOfxPropCorvaneHostType, 0, hostType);
}

OfxStatus Host::vmessage(const char* type, const char* /*id*/, const char* format, va_list args)
{
    std::fputs(MessagePrefix(type), stdout);
    if (format != nullptr)
        std::vfprintf(stdout, format, args);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    return type != nullptr && std::strcmp(type, kOfxMessageQuestion) == 0 ? kOfxStatReplyYes : kOfxStatOK;
}

bool Host::pluginSupported(OFX::Host::Plugin* plugin, std::string& /*reason*/) const
{
    if (plugin == nullptr)
        return false;
    // The maker's own plug-ins reach hosts as native effects already.
    const std::string& identifier = plugin->getIdentifier();
    if (BeginsWith(identifier, "com.corvane."))
        return false;
    if (disableBorisFX && BeginsWith(identifier, "com.borisfx:"))
        return false;
    return true;
}

std::unique_ptr<OFX::Host::ImageEffect::Instance> Host::newInstance(void* /*clientData*/,
                                                                    OFX::Host::ImageEffect::ImageEffectPlugin* plugin,
                                                                    OFX::Host::ImageEffect::Descriptor& descriptor,
                                                                    const std::string& context)
{
    return std::make_unique<EffectInstance>(plugin, descriptor, context);
}

std::unique_ptr<OFX::Host::ImageEffect::Descriptor>
Host::makeDescriptor(const std::string& bundlePath, OFX::Host::ImageEffect::ImageEffectPlugin* plugin)
{
    return std::make_unique<OFX::Host::ImageEffect::Descriptor>(bundlePath, plugin);
}

std::unique_ptr<OFX::Host::ImageEffect::Descriptor>
Host::makeDescriptor(const OFX::Host::ImageEffect::Descriptor& rootDescriptor,
                     OFX::Host::ImageEffect::ImageEffectPlugin* plugin)
{
    return std::make_unique<OFX::Host::ImageEffect::Descriptor>(rootDescriptor, plugin);
}

std::unique_ptr<OFX::Host::ImageEffect::Descriptor>
Host::makeDescriptor(OFX::Host::ImageEffect::ImageEffectPlugin* plugin)
{
    return std::make_unique<OFX::Host::ImageEffect::Descriptor>(plugin);
}

} // namespace CVOFX
