// The image-effect API on the host side: descriptors and clip descriptors,
// effect instances with their clips and images, the image-effect plug-in,
// the image-effect host and the handler of "OfxImageEffectPluginAPI".
//
// A host subclasses Host (suites, descriptor and instance factories, plug-in
// refusal, messages), Instance (project and time-line answers, clip and
// parameter factories), ClipInstance (clip properties, image fetch) and Image
// (the frame it presents), and the value classes of Param.
#pragma once

#include "platform/ofx/OfxAbi.h"
#include "platform/ofx/Binary.h"
#include "platform/ofx/Host.h"
#include "platform/ofx/Param.h"
#include "platform/ofx/Property.h"

#include <atomic>
#include <cstdarg>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace OFX::Host {
class PluginCache;
}

namespace OFX::Host::ImageEffect {

class ClipInstance;
class Descriptor;
class Host;
class ImageEffectPlugin;
class Instance;
class PluginCache;

// What descriptors and instances share: the object behind an
// OfxImageEffectHandle, with its property set.
class Base {
public:
    Base();
    Base(const Base&) = delete;
    Base& operator=(const Base&) = delete;
    virtual ~Base();

    OfxImageEffectHandle getHandle() const { return reinterpret_cast<OfxImageEffectHandle>(const_cast<Base*>(this)); }
    static Base* FromHandle(const void* handle);

    Property::Set& getProps() { return properties_; }
    const Property::Set& getProps() const { return properties_; }

    std::string getLabel() const { return properties_.getString(kOfxPropLabel); }
    std::string getPluginGrouping() const { return properties_.getString(kOfxImageEffectPluginPropGrouping); }
    std::vector<std::string> getSupportedContexts() const
    {
        return properties_.getStrings(kOfxImageEffectPropSupportedContexts);
    }
    std::vector<std::string> getSupportedPixelDepths() const
    {
        return properties_.getStrings(kOfxImageEffectPropSupportedPixelDepths);
    }

protected:
    Property::Set properties_;

private:
};

// What clip descriptors and clip instances share: the object behind an
// OfxImageClipHandle.
class ClipBase {
public:
    ClipBase();
    ClipBase(const ClipBase&) = delete;
    ClipBase& operator=(const ClipBase&) = delete;
    virtual ~ClipBase();

    OfxImageClipHandle getHandle() const { return reinterpret_cast<OfxImageClipHandle>(const_cast<ClipBase*>(this)); }
    static ClipBase* FromHandle(OfxImageClipHandle handle);

    Property::Set& getProps() { return properties_; }
    const Property::Set& getProps() const { return properties_; }
    std::string getName() const { return properties_.getString(kOfxPropName); }
    std::vector<std::string> getSupportedComponents() const
    {
        return properties_.getStrings(kOfxImageEffectPropSupportedComponents);
    }

protected:
    Property::Set properties_;

private:
};

class ClipDescriptor : public ClipBase {
public:
    explicit ClipDescriptor(const std::string& name);
};

// The description of an effect: the root one from the describe action, or
// one per context from describe-in-context, with its clips and parameters.
class Descriptor : public Base, public Param::SetDescriptor {
public:
    // The root descriptor of a plug-in.
    explicit Descriptor(ImageEffectPlugin* plugin);
    // A descriptor for a plug-in of the bundle at that path.
    Descriptor(const std::string& bundlePath, ImageEffectPlugin* plugin);
    // A context descriptor: a copy of the root descriptor's properties.
    Descriptor(const Descriptor& root, ImageEffectPlugin* plugin);
    ~Descriptor() override;

    ImageEffectPlugin* getPlugin() const { return plugin_; }

    // Defines a clip (an existing clip of that name is returned again).
    ClipDescriptor& defineClip(const std::string& name);
    ClipDescriptor* getClip(const std::string& name) const;
    // In the order the plug-in defined them.
    const std::vector<ClipDescriptor*>& getClipsByOrder() const { return clipOrder_; }

private:
    void addDefaultProperties(const std::string& bundlePath);

    ImageEffectPlugin* plugin_;
    std::map<std::string, std::unique_ptr<ClipDescriptor>> clips_;
    std::vector<ClipDescriptor*> clipOrder_;
};

// An image handed to a plug-in: a property set with a reference count that
// starts at 1; the last release destroys it.
class Image : public Property::Set {
public:
    // Copies the clip's current pixel depth, components, premultiplication
    // and pixel aspect ratio; bounds, data and row bytes start empty.
    explicit Image(ClipInstance& clip);
    // An image over caller-owned pixels.
    Image(ClipInstance& clip, void* data, const OfxRectI& bounds, int rowBytes);
    ~Image() override;

    static Image* FromHandle(OfxPropertySetHandle handle);

    void addReference();
    // Drops one reference; true when that destroyed the image.
    bool releaseReference();
    int getReferenceCount() const { return references_.load(); }

    void* getPointerToData() const { return getPointer(kOfxImagePropData); }
    int getRowBytes() const { return getInt(kOfxImagePropRowBytes); }
    OfxRectI getBounds() const;

private:
    void addDefaultProperties(ClipInstance& clip);

    std::atomic<int> references_{1};
};

// A clip of an effect instance. Its properties are answered by the virtual
// operations below whenever a plug-in reads them.
class ClipInstance : public ClipBase, private Property::GetHook {
public:
    ClipInstance(Instance& effect, ClipDescriptor& descriptor);
    ~ClipInstance() override;

    ClipDescriptor& getDescriptor() const { return *descriptor_; }

    // The depth and components the clip-preferences action chose.
    virtual std::string getPixelDepth() const;
    virtual std::string getComponents() const;
    void setPixelDepth(const std::string& depth) { pixelDepth_ = depth; }
    void setComponents(const std::string& components) { components_ = components; }
    void setPreferredAspectRatio(double ratio) { preferredAspectRatio_ = ratio; }

    // What the host's material is like. The base answers an 8-bit RGBA,
    // unpremultiplied, connected clip at 25 frames per second over (0, 0).
    virtual std::string getUnmappedBitDepth() const;
    virtual std::string getUnmappedComponents() const;
    virtual std::string getPremult() const;
    virtual double getAspectRatio() const;
    virtual double getFrameRate() const;
    virtual void getFrameRange(double& startFrame, double& endFrame) const;
    virtual std::string getFieldOrder() const;
    virtual bool getConnected() const;
    virtual double getUnmappedFrameRate() const;
    virtual void getUnmappedFrameRange(double& startFrame, double& endFrame) const;
    virtual bool getContinuousSamples() const;
    // The image at a time with one reference for the caller, or null (the
    // base has none).
    virtual Image* getImage(OfxTime time, const OfxRectD* optionalBounds);
    // The clip's region of definition; the base answers an empty rectangle.
    virtual OfxRectD getRegionOfDefinition(OfxTime time) const;

private:
    void refreshProperty(Property::Property& property) override;

    Instance* effect_;
    ClipDescriptor* descriptor_;
    std::string pixelDepth_ = kOfxBitDepthNone;
    std::string components_ = kOfxImageComponentNone;
    double preferredAspectRatio_ = 1.0;
};

// An instance of an image effect in one context.
class Instance : public Base, public Param::SetInstance, private Property::GetHook {
public:
    Instance(ImageEffectPlugin* plugin, Descriptor& descriptor, const std::string& context, bool interactive);
    // Sends the destroy action when the instance was created and it has not
    // been sent yet. By then a subclass is gone: a host whose hooks the plug-in
    // may still need calls destroyInstanceAction() itself before deleting.
    ~Instance() override;

    ImageEffectPlugin* getPlugin() const { return plugin_; }
    Descriptor& getDescriptor() const { return *descriptor_; }
    const std::string& getContext() const { return context_; }

    // Builds the clips and parameters from the descriptor through the
    // factories; kOfxStatFailed when a factory answers none.
    OfxStatus populate();
    ClipInstance* getClip(const std::string& name) const;
    const std::vector<ClipInstance*>& getClipsByOrder() const { return clipOrder_; }

    // ---- Actions ----
    OfxStatus mainEntry(const char* action, const void* handle, Property::Set* inArgs, Property::Set* outArgs);
    OfxStatus createInstanceAction();
    OfxStatus destroyInstanceAction();
    OfxStatus beginInstanceChangedAction(const std::string& why);
    OfxStatus paramInstanceChangedAction(const std::string& paramName, const std::string& why, OfxTime time,
                                         OfxPointD renderScale);
    OfxStatus endInstanceChangedAction(const std::string& why);
    // Runs the clip-preferences action and applies what it chose to the clips.
    OfxStatus getClipPreferencesAction();
    OfxStatus renderAction(OfxTime time, const std::string& field, const OfxRectI& renderWindow, OfxPointD renderScale,
                           bool sequential = true, bool interactive = false);
    // Whether a render with these arguments would only hand on a clip:
    // kOfxStatOK with that clip's name and the time to take it at (the time
    // asked unless the plug-in names another), kOfxStatReplyDefault when
    // the render must run.
    OfxStatus isIdentityAction(OfxTime time, const std::string& field, const OfxRectI& renderWindow,
                               OfxPointD renderScale, std::string& clip, OfxTime& clipTime);

    // What the last clip-preferences action chose for the output.
    const std::string& getOutputPreMultiplication() const { return outputPremult_; }
    bool getContinuousSamples() const { return continuousSamples_; }

    // ---- Hooks ----
    virtual std::string getDefaultOutputFielding() const;
    virtual std::unique_ptr<ClipInstance> newClipInstance(ClipDescriptor& descriptor);
    // A message addressed to this instance; the base writes it to standard
    // output and answers kOfxStatOK (kOfxStatReplyYes for a question).
    virtual OfxStatus vmessage(const char* type, const char* id, const char* format, va_list args);
    virtual OfxStatus setPersistentMessage(const char* type, const char* id, const char* format, va_list args);
    virtual OfxStatus clearPersistentMessage();
    virtual void getProjectSize(double& width, double& height) const;
    virtual void getProjectOffset(double& x, double& y) const;
    virtual void getProjectExtent(double& width, double& height) const;
    virtual double getProjectPixelAspectRatio() const;
    virtual double getEffectDuration() const;
    virtual double getFrameRate() const;
    // Time and render scale of the instance-changed actions sent when the
    // plug-in sets one of its own parameters.
    virtual double getFrameRecursive() const;
    virtual void getRenderScaleRecursive(double& x, double& y) const;
    virtual bool abort();
    // Progress suite.
    virtual void progressStart(const std::string& message, const std::string& messageId);
    virtual void progressEnd();
    // False asks the plug-in to stop.
    virtual bool progressUpdate(double fraction);
    // Time-line suite.
    virtual double timeLineGetTime();
    virtual void timeLineGotoTime(double time);
    virtual void timeLineGetBounds(double& firstTime, double& lastTime);

    // A parameter the plug-in set itself: begin, instance changed and end
    // with "OfxChangePluginEdited". Nested changes stop at a fixed depth so a
    // plug-in that answers every change with another cannot recurse for ever.
    void paramChangedByPlugin(Param::Instance& param) override;

private:
    void refreshProperty(Property::Property& property) override;
    OfxStatus instanceChangedAction(const char* type, const std::string& name, const std::string& why, OfxTime time,
                                    OfxPointD renderScale);

    ImageEffectPlugin* plugin_;
    Descriptor* descriptor_;
    std::string context_;
    bool created_ = false;
    int pluginChangeDepth_ = 0;
    std::map<std::string, std::unique_ptr<ClipInstance>> clips_;
    std::vector<ClipInstance*> clipOrder_;
    std::string outputPremult_ = kOfxImageUnPreMultiplied;
    std::string outputFielding_ = kOfxImageFieldNone;
    double outputFrameRate_ = 25.0;
    bool continuousSamples_ = false;
    bool frameVarying_ = false;
};

// An image-effect plug-in: its root descriptor, its contexts, and while it is
// loaded its handle and its per-context descriptors.
class ImageEffectPlugin : public Plugin {
public:
    ImageEffectPlugin(PluginCache& handler, PluginBinary& binary, int index, std::string api, int apiVersion,
                      std::string rawIdentifier, int versionMajor, int versionMinor);
    ~ImageEffectPlugin() override;

    // The handler that made it, or null once that handler is gone.
    PluginCache* getImageEffectHandler() const;

    Descriptor& getDescriptor() const { return *descriptor_; }
    void setDescriptor(std::unique_ptr<Descriptor> descriptor);
    // Filled from the root descriptor's supported contexts on first request
    // when the describe step has not filled it.
    const std::set<std::string>& getContexts() const;
    bool supportsContext(const std::string& context) const { return getContexts().count(context) != 0; }
    // A context descriptor read from the cache file; null for a context the
    // plug-in has already (the earlier descriptor stays: a reader may still
    // point into it).
    Descriptor* addCachedContext(const std::string& context, std::unique_ptr<Descriptor> descriptor);

    // The describe step of the scan: load, describe, note the contexts,
    // unload. False (with the reason on standard error) on failure.
    bool describe();

    // Loads the plug-in for use (load and describe actions) when it is not
    // loaded yet. A plug-in that answered failure to either is not asked
    // again in this process.
    bool loadAndDescribe();
    bool isLoaded() const;
    bool hasPluginHandle() const;
    // Sends the unload action when loaded and lets the binary go.
    void unload();
    OfxStatus mainEntry(const char* action, const void* handle, OfxPropertySetHandle inArgs,
                        OfxPropertySetHandle outArgs) const;

    // The descriptor of a context, described on first request; null when the
    // plug-in cannot be loaded, lacks the context or fails to describe it. A
    // failed description is not tried again in this process.
    Descriptor* getContext(const std::string& context);
    // A new instance from the host's factory with its clips and parameters,
    // before the create-instance action; null on failure.
    std::unique_ptr<Instance> createInstance(const std::string& context, void* clientData);

private:
    Host* host() const;

    std::unique_ptr<Descriptor> descriptor_;
    mutable std::set<std::string> contexts_;
    std::map<std::string, std::unique_ptr<Descriptor>> contextDescriptors_;
    std::map<std::string, std::unique_ptr<Descriptor>> cachedContexts_;
    std::vector<std::unique_ptr<Descriptor>> retired_;
    std::unique_ptr<PluginHandle> handle_;
    bool loaded_ = false;
    // What failed for good: such a plug-in is shown as unsupported at every
    // creation, and asking it again would only repeat its failure (and its
    // messages).
    bool loadFailed_ = false;
    std::set<std::string> failedContexts_;
    mutable std::recursive_mutex mutex_;
};

// The image-effect host.
class Host : public OFX::Host::Host {
public:
    // Publishes the image-effect host properties with this layer's defaults.
    Host();
    ~Host() override;

    // Adds "OfxImageEffectSuite" 1, "OfxParameterSuite" 1, "OfxMessageSuite"
    // 1 and 2, "OfxInteractSuite" 1, "OfxProgressSuite" 1 and 2 and
    // "OfxTimeLineSuite" 1 to the base's suites.
    const void* fetchSuite(const char* suiteName, int suiteVersion) override;

    // Factories. The base makes instances and descriptors of this layer.
    virtual std::unique_ptr<Instance> newInstance(void* clientData, ImageEffectPlugin* plugin, Descriptor& descriptor,
                                                  const std::string& context);
    virtual std::unique_ptr<Descriptor> makeDescriptor(const std::string& bundlePath, ImageEffectPlugin* plugin);
    virtual std::unique_ptr<Descriptor> makeDescriptor(const Descriptor& rootDescriptor, ImageEffectPlugin* plugin);
    virtual std::unique_ptr<Descriptor> makeDescriptor(ImageEffectPlugin* plugin);
};

// The handler of "OfxImageEffectPluginAPI" for one host: makes the plug-ins,
// describes new ones and keeps the offered (confirmed) ones.
class PluginCache : public APICache {
public:
    explicit PluginCache(Host& host);
    // Unloads the plug-ins it made; they stay in the plug-in cache.
    ~PluginCache() override;

    Host& getHost() const { return *host_; }

    // The offered plug-ins in confirmation order.
    const std::vector<ImageEffectPlugin*>& getPlugins() const { return offered_; }
    // By lower-case identifier: the highest major, then minor version, or the
    // exact version asked for.
    ImageEffectPlugin* getPluginById(const std::string& identifier, int major = -1, int minor = -1) const;

    std::unique_ptr<Plugin> newPlugin(PluginBinary& binary, int index, const OfxPlugin& plugin) override;
    std::unique_ptr<Plugin> newPlugin(PluginBinary& binary, int index, const std::string& api, int apiVersion,
                                      const std::string& rawIdentifier, int major, int minor) override;
    bool describePlugin(Plugin& plugin) override;
    // A described plug-in names at least one context.
    bool pluginDescribed(const Plugin& plugin) const override;
    bool pluginSupported(Plugin& plugin, std::string& reason) const override;
    void confirmPlugin(Plugin& plugin) override;
    void beginXmlParsing(Plugin& plugin) override;
    bool xmlElementBegin(std::string_view element, const XmlAttributes& attributes) override;
    bool xmlElementEnd(std::string_view element) override;
    void endXmlParsing() override;
    void saveXML(const Plugin& plugin, std::string& out) const override;
    OfxHost* getHostStruct() override { return host_->getHandle(); }

private:
    friend class ImageEffectPlugin;
    void forgetPlugin(ImageEffectPlugin* plugin);

    Host* host_;
    std::set<ImageEffectPlugin*> made_;
    std::vector<ImageEffectPlugin*> offered_;

    // Cache-file reading state: the open elements inside the <plugin>, and
    // what the innermost known ones apply to.
    enum class XmlKind { Plugin, ApiProperties, Context, Param, Clip, Property, Value, Unknown };
    std::vector<XmlKind> xmlOpen_;
    ImageEffectPlugin* xmlPlugin_ = nullptr;
    Descriptor* xmlContext_ = nullptr;
    Property::Set* xmlTarget_ = nullptr;
    Property::Property* xmlProperty_ = nullptr;
};

// Memory handed out by imageMemoryAlloc.
class ImageMemory {
public:
    explicit ImageMemory(size_t bytes);
    ImageMemory(const ImageMemory&) = delete;
    ImageMemory& operator=(const ImageMemory&) = delete;
    ~ImageMemory();
    static ImageMemory* FromHandle(OfxImageMemoryHandle handle);
    OfxImageMemoryHandle getHandle() { return reinterpret_cast<OfxImageMemoryHandle>(this); }
    bool ok() const { return data_ != nullptr; }
    void* lock();
    void unlock();

private:
    void* data_ = nullptr;
    std::atomic<int> locks_{0};
};

const OfxImageEffectSuiteV1* GetSuite();

} // namespace OFX::Host::ImageEffect

namespace OFX::Host::Interact {

// The object behind an OfxInteractHandle. This host draws no interacts of
// its own; the class lets a host that does serve the interact suite.
class Base {
public:
    Base();
    Base(const Base&) = delete;
    Base& operator=(const Base&) = delete;
    virtual ~Base();
    OfxInteractHandle getHandle() const { return reinterpret_cast<OfxInteractHandle>(const_cast<Base*>(this)); }
    static Base* FromHandle(OfxInteractHandle handle);
    Property::Set& getProperties() { return properties_; }
    virtual OfxStatus swapBuffers();
    virtual OfxStatus redraw();

private:
    Property::Set properties_;
};

const OfxInteractSuiteV1* GetSuite();

} // namespace OFX::Host::Interact
