// Plug-in binaries and the plug-ins they hold: the loaded shared object, the
// cached record of one binary, the plug-in objects, the loaded handle of one
// plug-in and the interface of an API handler.
#pragma once

#include "platform/ofx/OfxAbi.h"

#include "platform/dynlib/DynamicLibrary.h"

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace OFX::Host {

class APICache;
class PluginBinary;
class PluginCache;

// Stats a file: its modification time (seconds since 1970) and size. False
// when it cannot be examined.
using FileExaminer = std::function<bool(const std::string& path, int64_t& mtime, int64_t& size)>;
bool ExamineFile(const std::string& path, int64_t& mtime, int64_t& size);

// A shared object opened through the platform's loader, counted by its
// users: the first load opens it, the last unload closes it.
class Binary {
public:
    explicit Binary(std::string path);
    Binary(const Binary&) = delete;
    Binary& operator=(const Binary&) = delete;
    ~Binary();

    const std::string& path() const { return path_; }
    // True when the object is open afterwards. A failure is written to
    // standard error and marks the binary invalid.
    bool load();
    void unload();
    bool isLoaded() const;
    bool isInvalid() const;
    void setInvalid(bool invalid);
    void* findSymbol(const char* name) const;

    // Successful opens of shared objects made by this layer in this process.
    static uint64_t OpenCount();

private:
    std::string path_;
    mutable std::mutex mutex_;
    corvane::dynlib::Library library_;
    int users_ = 0;
    bool invalid_ = false;
};

// One plug-in of a binary, as its API handler knows it.
class Plugin {
public:
    Plugin(PluginBinary& binary, APICache* handler, int index, std::string api, int apiVersion,
           std::string rawIdentifier, int versionMajor, int versionMinor);
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;
    virtual ~Plugin();

    PluginBinary& getBinary() const { return *binary_; }
    APICache* getApiHandler() const { return handler_; }
    void clearApiHandler() { handler_ = nullptr; }
    int getIndex() const { return index_; }
    const std::string& getPluginApi() const { return api_; }
    int getApiVersion() const { return apiVersion_; }
    // The identifier in ASCII lower case, and as the plug-in declared it.
    const std::string& getIdentifier() const { return identifier_; }
    const std::string& getRawIdentifier() const { return rawIdentifier_; }
    int getVersionMajor() const { return versionMajor_; }
    int getVersionMinor() const { return versionMinor_; }

private:
    PluginBinary* binary_;
    APICache* handler_;
    int index_;
    std::string api_;
    int apiVersion_;
    std::string identifier_;
    std::string rawIdentifier_;
    int versionMajor_;
    int versionMinor_;
};

// The record of one plug-in binary: where it is, the file time and size it
// had when its plug-ins were read, and those plug-ins.
class PluginBinary {
public:
    // A record read from the cache file; stale when the file now differs from
    // the recorded time or size, or cannot be examined.
    PluginBinary(std::string binaryPath, std::string bundlePath, int64_t mtime, int64_t size,
                 const FileExaminer& examine);
    // A record made from disk: the binary is examined, loaded, its plug-ins
    // enumerated and the binary unloaded again.
    PluginBinary(std::string binaryPath, std::string bundlePath, PluginCache& cache);
    PluginBinary(const PluginBinary&) = delete;
    PluginBinary& operator=(const PluginBinary&) = delete;
    ~PluginBinary();

    const std::string& getFilePath() const { return binary_.path(); }
    const std::string& getBundlePath() const { return bundlePath_; }
    int64_t getFileModificationTime() const { return mtime_; }
    int64_t getFileSize() const { return size_; }
    bool isStale() const { return stale_; }
    // Held around every call that loads, describes, instantiates or unloads
    // a plug-in of this binary. Plug-ins of one binary often share state that
    // the first of them fills (a table of the binary's plug-ins), so those
    // calls never overlap; renders do not take it. Taken after an effect's
    // own locks and before a plug-in's.
    std::recursive_mutex& lifecycleLock() const { return lifecycle_; }
    bool isInvalid() const { return binary_.isInvalid(); }
    Binary& binary() { return binary_; }

    int getNPlugins() const { return static_cast<int>(plugins_.size()); }
    Plugin& getPlugin(int index) const { return *plugins_.at(index); }
    void addPlugin(std::unique_ptr<Plugin> plugin);
    // Drops one plug-in from the record (and so from the cache file); the
    // others keep their indices.
    void removePlugin(const Plugin& plugin);

    // (Re)reads the plug-in list from the binary itself, replacing the one
    // held; records the file's time and size and clears the stale flag.
    void loadPluginInfo(PluginCache& cache);

private:
    Binary binary_;
    std::string bundlePath_;
    int64_t mtime_ = 0;
    int64_t size_ = 0;
    bool stale_ = false;
    // Before the plug-ins: they take it while they go.
    mutable std::recursive_mutex lifecycle_;
    std::vector<std::unique_ptr<Plugin>> plugins_;
};

// A plug-in's entry while it is loaded: holds its binary open, gives the
// plug-in the host through setHost and guards every call of mainEntry.
class PluginHandle {
public:
    PluginHandle(Plugin& plugin, OfxHost* host);
    PluginHandle(const PluginHandle&) = delete;
    PluginHandle& operator=(const PluginHandle&) = delete;
    ~PluginHandle();

    // Null when the binary could not be loaded or no longer holds the plug-in.
    OfxPlugin* getOfxPlugin() const { return ofxPlugin_; }
    // The plug-in's main entry; an exception it throws becomes kOfxStatFailed,
    // a missing plug-in kOfxStatFailed too.
    OfxStatus mainEntry(const char* action, const void* handle, OfxPropertySetHandle inArgs,
                        OfxPropertySetHandle outArgs) const;

private:
    Plugin& plugin_;
    bool loaded_ = false;
    OfxPlugin* ofxPlugin_ = nullptr;
};

// One attribute of an element of the cache file.
struct XmlAttribute {
    std::string_view name;
    std::string_view value;
};

// The attributes of one element of the cache file as the XML reader hands
// them over; valid during the call only.
class XmlAttributes {
public:
    XmlAttributes(const XmlAttribute* attributes, size_t count) : attributes_(attributes), count_(count) {}
    // The value, or empty text when the element has no such attribute.
    std::string_view get(std::string_view name) const
    {
        for (size_t i = 0; i < count_; ++i) {
            if (attributes_[i].name == name) {
                return attributes_[i].value;
            }
        }
        return {};
    }
    size_t size() const { return count_; }
    const XmlAttribute& operator[](size_t i) const { return attributes_[i]; }

private:
    const XmlAttribute* attributes_;
    size_t count_;
};

// What the plug-in cache needs of the handler of one plug-in API.
class APICache {
public:
    APICache() = default;
    APICache(const APICache&) = delete;
    APICache& operator=(const APICache&) = delete;
    // Unregisters from every cache it was registered with.
    virtual ~APICache();

    // A plug-in found in a binary, and one read from the cache file.
    virtual std::unique_ptr<Plugin> newPlugin(PluginBinary& binary, int index, const OfxPlugin& plugin) = 0;
    virtual std::unique_ptr<Plugin> newPlugin(PluginBinary& binary, int index, const std::string& api, int apiVersion,
                                              const std::string& rawIdentifier, int major, int minor) = 0;

    // The describe step of a plug-in not seen before; true on success.
    virtual bool describePlugin(Plugin& plugin) = 0;
    // False for a plug-in recorded without its description (one the host
    // refused when its binary was scanned): it is described when the host
    // first takes it.
    virtual bool pluginDescribed(const Plugin& /*plugin*/) const { return true; }
    virtual bool pluginSupported(Plugin& plugin, std::string& reason) const = 0;
    // Offers the plug-in to the host.
    virtual void confirmPlugin(Plugin& plugin) = 0;

    // The API-specific content of a <plugin> element of the cache file.
    // False for an element that cannot be where it is: the file is damaged
    // and is read no further.
    virtual void beginXmlParsing(Plugin& plugin) = 0;
    virtual bool xmlElementBegin(std::string_view element, const XmlAttributes& attributes) = 0;
    virtual bool xmlElementEnd(std::string_view element) = 0;
    virtual void endXmlParsing() = 0;
    // Appends the API-specific content of the plug-in's <plugin> element.
    virtual void saveXML(const Plugin& plugin, std::string& out) const = 0;

    // The host structure for the optional OfxSetHost entry point of binaries.
    virtual OfxHost* getHostStruct() { return nullptr; }

private:
    friend class PluginCache;
    std::vector<PluginCache*> caches_;
};

// Appends the escaped text to 'out'.
void AppendXmlEscaped(std::string& out, std::string_view text);

} // namespace OFX::Host
