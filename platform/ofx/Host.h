// The OpenFX host object: its property set, the OfxHost structure handed to
// every plug-in, the suite lookup and the host-wide hooks a host overrides.
#pragma once

#include "platform/ofx/OfxAbi.h"
#include "platform/ofx/Property.h"

#include <cstdarg>
#include <string>

namespace OFX::Host {

class Plugin;

class Host {
public:
    Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;
    virtual ~Host();

    // The structure plug-ins receive through setHost.
    OfxHost* getHandle() { return &ofxHost_; }
    Property::Set& getProperties() { return properties_; }
    const Property::Set& getProperties() const { return properties_; }

    // The host behind the property handle of an OfxHost, or null.
    static Host* FromHandle(OfxPropertySetHandle handle);
    // The most recently created host that still exists: it answers messages
    // that come without an instance handle.
    static Host* Current();

    // Suite lookup; null for a suite or version this host does not offer.
    // This base serves "OfxPropertySuite" 1, "OfxMemorySuite" 1 and
    // "OfxMultiThreadSuite" 1.
    virtual const void* fetchSuite(const char* suiteName, int suiteVersion);

    // A message from a plug-in that is not addressed to an instance. The base
    // writes it to standard output and answers kOfxStatOK (kOfxStatReplyYes
    // for a question).
    virtual OfxStatus vmessage(const char* type, const char* id, const char* format, va_list args);
    virtual OfxStatus setPersistentMessage(const char* type, const char* id, const char* format, va_list args);
    virtual OfxStatus clearPersistentMessage();

    // Progress text while plug-ins are examined; the base ignores it.
    virtual void loadingStatus(const std::string& text);

    // Whether the host accepts a plug-in at all; 'reason' may explain a no.
    virtual bool pluginSupported(Plugin* plugin, std::string& reason) const;

private:
    class HostProperties : public Property::Set {
    public:
        explicit HostProperties(Host* owner) : owner(owner) {}
        Host* owner;
    };

    static const void* FetchSuiteThunk(OfxPropertySetHandle host, const char* suiteName, int suiteVersion);

    HostProperties properties_;
    OfxHost ofxHost_;
};

namespace Memory {
const OfxMemorySuiteV1* GetSuite();
}
namespace MultiThread {
const OfxMultiThreadSuiteV1* GetSuite();
}

} // namespace OFX::Host
