// The bridge's OpenFX host: its identity and capabilities as plug-ins read
// them, the plug-ins it refuses, where plug-in messages go, and the factories
// through which the host-support layer makes descriptors and instances. One
// exists per process from the scan until the plug-ins are unloaded.
#pragma once

#include "platform/ofx/ImageEffect.h"

#include <array>
#include <string>
#include <string_view>

namespace CVOFX {

// The host property that carries the host adapter's type text.
inline constexpr char kOfxPropCorvaneHostType[] = "OfxPropCorvaneHostType";

inline constexpr char kDefaultHostName[] = "com.corvane.tessway";
inline constexpr char kDefaultHostLabel[] = "Corvane Tessway";

// Vendor prefix lists: a plug-in belongs to a list when its (lower-case)
// identifier begins with one of the entries.
inline constexpr std::array<const char*, 3> NoInputMirrorVendors = {"com.frischluft.openfx.", "com.fxhome.hitfilm.",
                                                                    "com.genarts.sapphire."};
inline constexpr std::array<const char*, 4> NoOutputMirrorVendors = {"com.borisfx:borisred", "com.frischluft.openfx.",
                                                                     "com.fxhome.hitfilm.", "com.genarts.sapphire."};
inline constexpr std::array<const char*, 1> FieldDoublingVendors = {"com.genarts.sapphire."};
inline constexpr std::array<const char*, 3> NotCompatibleVendors = {"com.fxhome.hitfilm.", "com.genarts.sapphire.",
                                                                    "com.redgiantsoftware."};

template <size_t N> bool BelongsTo(const std::array<const char*, N>& vendors, std::string_view identifier)
{
    for (const char* prefix : vendors)
        if (identifier.substr(0, std::string_view(prefix).size()) == prefix)
            return true;
    return false;
}

class Host : public OFX::Host::ImageEffect::Host {
public:
    // hostType: the host adapter's name as the effect manager knows it
    // (possibly empty). Reads "Host Name", "Host Label" and "Disable BorisFX"
    // of the bridge's settings once.
    explicit Host(const std::string& hostType);
    ~Host() override;

    // Called by effects when a host object is linked (or unlinked, with
    // empty text). The property set's own lock serialises it against the
    // plug-ins' reads of the host properties.
    void SetHostType(const std::string& type);

    const std::string& GetHostType() const { return hostType; }
    const std::string& GetHostName() const { return hostName; }

    OfxStatus vmessage(const char* type, const char* id, const char* format, va_list args) override;
    bool pluginSupported(OFX::Host::Plugin* plugin, std::string& reason) const override;

    std::unique_ptr<OFX::Host::ImageEffect::Instance> newInstance(void* clientData,
                                                                  OFX::Host::ImageEffect::ImageEffectPlugin* plugin,
                                                                  OFX::Host::ImageEffect::Descriptor& descriptor,
                                                                  const std::string& context) override;
    std::unique_ptr<OFX::Host::ImageEffect::Descriptor>
    makeDescriptor(const std::string& bundlePath, OFX::Host::ImageEffect::ImageEffectPlugin* plugin) override;
    std::unique_ptr<OFX::Host::ImageEffect::Descriptor>
    makeDescriptor(const OFX::Host::ImageEffect::Descriptor& rootDescriptor,
                   OFX::Host::ImageEffect::ImageEffectPlugin* plugin) override;
    std::unique_ptr<OFX::Host::ImageEffect::Descriptor>
    makeDescriptor(OFX::Host::ImageEffect::ImageEffectPlugin* plugin) override;

private:
    std::string hostType;
    std::string hostName;
    std::string hostLabel;
    bool disableBorisFX = false;
};

// The line prefix of a plug-in message of that type.
const char* MessagePrefix(const char* type);

} // namespace CVOFX
