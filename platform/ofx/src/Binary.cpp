#include "platform/ofx/Binary.h"

#include "platform/ofx/src/Guard.h"
#include "platform/ofx/PluginCache.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>

namespace OFX::Host {

namespace {

std::atomic<uint64_t> g_openCount{0};

// Plug-in binaries report their plug-in count themselves; a wild answer must
// not make us loop for ever.
constexpr int kMaxPluginsPerBinary = 4096;

std::string AsciiLower(std::string text)
{
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

} // namespace

bool ExamineFile(const std::string& path, int64_t& mtime, int64_t& size)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return false;
    }
    mtime = static_cast<int64_t>(st.st_mtim.tv_sec);
    size = static_cast<int64_t>(st.st_size);
    return true;
}

namespace {

// Bytes written as they are: everything but the five XML specials and the
// control characters.
constexpr std::array<bool, 256> PlainTable()
{
    std::array<bool, 256> table{};
    for (int c = 0x20; c < 0x100; ++c) {
        table[c] = c != '&' && c != '<' && c != '>' && c != '"' && c != '\'';
    }
    return table;
}
constexpr std::array<bool, 256> kPlain = PlainTable();

} // namespace

void AppendXmlEscaped(std::string& out, std::string_view text)
{
    size_t run = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (kPlain[static_cast<unsigned char>(c)]) {
            continue;
        }
        std::string_view escaped;
        switch (c) {
        case '&': escaped = "&amp;"; break;
        case '<': escaped = "&lt;"; break;
        case '>': escaped = "&gt;"; break;
        case '"': escaped = "&quot;"; break;
        case '\'': escaped = "&apos;"; break;
        // Attribute values are normalised by XML readers: line ends and tabs
        // survive only as character references.
        case '\n': escaped = "&#10;"; break;
        case '\r': escaped = "&#13;"; break;
        case '\t': escaped = "&#9;"; break;
        // Other control characters cannot appear in XML 1.0 at all.
        default: escaped = "?"; break;
        }
        out.append(text.data() + run, i - run);
        out.append(escaped);
        run = i + 1;
    }
    out.append(text.data() + run, text.size() - run);
}

// ---- Binary -------------------------------------------------------------------

Binary::Binary(std::string path) : path_(std::move(path)) {}

Binary::~Binary() = default;

bool Binary::load()
{
    std::lock_guard lock(mutex_);
    if (library_.IsOpen()) {
        ++users_;
        return true;
    }
    library_ = corvane::dynlib::Library::Open(path_);
    if (!library_.IsOpen()) {
        corvane::diag::ReportfOrStandardError("ofx host", "couldn't open library %s because %s was returned",
                                              path_.c_str(), corvane::dynlib::LastError().c_str());
        invalid_ = true;
        return false;
    }
    ++g_openCount;
    users_ = 1;
    return true;
}

void Binary::unload()
{
    std::lock_guard lock(mutex_);
    if (!library_.IsOpen() || users_ <= 0) {
        return;
    }
    if (--users_ == 0) {
        library_.Close();
    }
}

bool Binary::isLoaded() const
{
    std::lock_guard lock(mutex_);
    return library_.IsOpen();
}

bool Binary::isInvalid() const
{
    std::lock_guard lock(mutex_);
    return invalid_;
}

void Binary::setInvalid(bool invalid)
{
    std::lock_guard lock(mutex_);
    invalid_ = invalid;
}

void* Binary::findSymbol(const char* name) const
{
    std::lock_guard lock(mutex_);
    return library_.IsOpen() ? library_.Find(name) : nullptr;
}

uint64_t Binary::OpenCount() { return g_openCount.load(); }

// ---- Plugin ---------------------------------------------------------------------

Plugin::Plugin(PluginBinary& binary, APICache* handler, int index, std::string api, int apiVersion,
               std::string rawIdentifier, int versionMajor, int versionMinor)
    : binary_(&binary), handler_(handler), index_(index), api_(std::move(api)), apiVersion_(apiVersion),
      identifier_(AsciiLower(rawIdentifier)), rawIdentifier_(std::move(rawIdentifier)), versionMajor_(versionMajor),
      versionMinor_(versionMinor)
{
}

Plugin::~Plugin() = default;

// ---- PluginBinary -----------------------------------------------------------------

PluginBinary::PluginBinary(std::string binaryPath, std::string bundlePath, int64_t mtime, int64_t size,
                           const FileExaminer& examine)
    : binary_(std::move(binaryPath)), bundlePath_(std::move(bundlePath)), mtime_(mtime), size_(size)
{
    int64_t nowTime = 0;
    int64_t nowSize = 0;
    // The cache keeps both numbers as signed 32-bit values.
    stale_ = !examine || !examine(binary_.path(), nowTime, nowSize) ||
             static_cast<int32_t>(nowTime) != static_cast<int32_t>(mtime_) ||
             static_cast<int32_t>(nowSize) != static_cast<int32_t>(size_);
}

PluginBinary::PluginBinary(std::string binaryPath, std::string bundlePath, PluginCache& cache)
    : binary_(std::move(binaryPath)), bundlePath_(std::move(bundlePath))
{
    loadPluginInfo(cache);
}

PluginBinary::~PluginBinary() = default;

void PluginBinary::addPlugin(std::unique_ptr<Plugin> plugin)
{
    if (plugin != nullptr) {
        plugins_.push_back(std::move(plugin));
    }
}

void PluginBinary::removePlugin(const Plugin& plugin)
{
    plugins_.erase(std::remove_if(plugins_.begin(), plugins_.end(),
                                  [&](const std::unique_ptr<Plugin>& p) { return p.get() == &plugin; }),
                   plugins_.end());
}

void PluginBinary::loadPluginInfo(PluginCache& cache)
{
    std::lock_guard lifecycle(lifecycle_);
    plugins_.clear();
    stale_ = false;
    binary_.setInvalid(false);
    if (!cache.fileExaminer() || !cache.fileExaminer()(binary_.path(), mtime_, size_)) {
        mtime_ = 0;
        size_ = 0;
    }
    if (!binary_.load()) {
        return;
    }
    auto getCount = reinterpret_cast<OfxGetNumberOfPluginsFunc>(binary_.findSymbol(kOfxGetNumberOfPluginsName));
    auto getPlugin = reinterpret_cast<OfxGetPluginFunc>(binary_.findSymbol(kOfxGetPluginName));
    if (getCount == nullptr || getPlugin == nullptr) {
        binary_.setInvalid(true);
        binary_.unload();
        return;
    }
    const std::string& who = binary_.path();
    if (auto setHost = reinterpret_cast<OfxSetHostFunc>(binary_.findSymbol(kOfxSetHostName))) {
        if (OfxHost* host = cache.hostForBinaries()) {
            Detail::PluginGuard(kOfxSetHostName, who.c_str(), kOfxStatFailed, [&] { return setHost(host); });
        }
    }
    int count = Detail::PluginGuard(kOfxGetNumberOfPluginsName, who.c_str(), 0, [&] { return getCount(); });
    count = std::clamp(count, 0, kMaxPluginsPerBinary);
    for (int i = 0; i < count; ++i) {
        OfxPlugin* p = Detail::PluginGuard(kOfxGetPluginName, who.c_str(), static_cast<OfxPlugin*>(nullptr),
                                           [&] { return getPlugin(i); });
        if (p == nullptr || p->pluginApi == nullptr || p->pluginIdentifier == nullptr) {
            continue;
        }
        // A plug-in of an API or version nobody handles is skipped; the other
        // plug-ins of the binary stay.
        APICache* handler = cache.findApiHandler(p->pluginApi, p->apiVersion);
        if (handler == nullptr) {
            continue;
        }
        addPlugin(handler->newPlugin(*this, i, *p));
    }
    binary_.unload();
}

// ---- PluginHandle --------------------------------------------------------------------

PluginHandle::PluginHandle(Plugin& plugin, OfxHost* host) : plugin_(plugin)
{
    Binary& binary = plugin.getBinary().binary();
    if (!binary.load()) {
        return;
    }
    loaded_ = true;
    const char* who = plugin.getRawIdentifier().c_str();
    if (auto setHost = reinterpret_cast<OfxSetHostFunc>(binary.findSymbol(kOfxSetHostName))) {
        Detail::PluginGuard(kOfxSetHostName, who, kOfxStatFailed, [&] { return setHost(host); });
    }
    auto getPlugin = reinterpret_cast<OfxGetPluginFunc>(binary.findSymbol(kOfxGetPluginName));
    if (getPlugin == nullptr) {
        return;
    }
    OfxPlugin* p = Detail::PluginGuard(kOfxGetPluginName, who, static_cast<OfxPlugin*>(nullptr),
                                       [&] { return getPlugin(plugin.getIndex()); });
    // The binary may have been replaced since its plug-ins were recorded.
    if (p == nullptr || p->pluginIdentifier == nullptr || p->pluginApi == nullptr ||
        plugin.getRawIdentifier() != p->pluginIdentifier || plugin.getPluginApi() != p->pluginApi) {
        corvane::diag::ReportfOrStandardError("ofx host", "%s no longer holds plugin %s",
                                              plugin.getBinary().getFilePath().c_str(),
                                              plugin.getRawIdentifier().c_str());
        return;
    }
    if (p->setHost != nullptr) {
        bool ok = Detail::PluginGuard("setHost", who, false, [&] {
            p->setHost(host);
            return true;
        });
        if (!ok) {
            return;
        }
    }
    ofxPlugin_ = p;
}

PluginHandle::~PluginHandle()
{
    if (loaded_) {
        plugin_.getBinary().binary().unload();
    }
}

OfxStatus PluginHandle::mainEntry(const char* action, const void* handle, OfxPropertySetHandle inArgs,
                                  OfxPropertySetHandle outArgs) const
{
    if (ofxPlugin_ == nullptr || ofxPlugin_->mainEntry == nullptr) {
        return kOfxStatFailed;
    }
    return Detail::PluginGuard(action, plugin_.getRawIdentifier().c_str(), kOfxStatFailed,
                               [&] { return ofxPlugin_->mainEntry(action, handle, inArgs, outArgs); });
}

// ---- APICache ---------------------------------------------------------------------------

APICache::~APICache()
{
    auto caches = caches_;
    for (PluginCache* cache : caches) {
        cache->unregisterAPICache(this);
    }
}

} // namespace OFX::Host
