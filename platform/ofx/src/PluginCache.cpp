#include "platform/ofx/PluginCache.h"

#include "platform/diag/Diagnostics.h"

#include <dirent.h>
#include <expat.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>

namespace OFX::Host {

namespace {

constexpr const char* kBundleMarker = ".ofx.bundle";
constexpr const char* kArchFolder = "Linux-x86-64";
constexpr size_t kReadPiece = 1000;

std::string JoinPath(const std::string& folder, const std::string& name)
{
    if (!folder.empty() && folder.back() == '/') {
        return folder + name;
    }
    return folder + "/" + name;
}

template <class T> T ParseInteger(const XmlAttributes& attributes, std::string_view name)
{
    T value = 0;
    const std::string_view text = attributes.get(name);
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

// Decimal text that no locale can change.
void AppendDec(std::string& out, int64_t value)
{
    char text[24];
    auto result = std::to_chars(text, text + sizeof text, value);
    out.append(text, result.ptr);
}

std::string Attribute(const XmlAttributes& attributes, std::string_view name)
{
    return std::string(attributes.get(name));
}

// The whole file with one read (more only when it grew meanwhile); false
// when it cannot be opened or read.
bool ReadWholeFile(const std::string& path, std::string& text)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct stat st {};
    size_t expected = ::fstat(fd, &st) == 0 && st.st_size > 0 ? static_cast<size_t>(st.st_size) : 0;
    text.resize(expected + 1);
    size_t got = 0;
    bool ok = true;
    for (;;) {
        if (got == text.size()) {
            text.resize(text.size() * 2);
        }
        const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            ok = false;
            break;
        }
        if (n == 0) {
            break;
        }
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    text.resize(got);
    return ok;
}

// True when the file exists and holds exactly 'text'; read in pieces, so
// the comparison stops at the first difference.
bool FileHolds(const std::string& path, std::string_view text)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct stat st {};
    bool same = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) == text.size();
    char piece[64 * 1024];
    size_t at = 0;
    while (same) {
        const ssize_t n = ::read(fd, piece, sizeof piece);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            same = n == 0 && at == text.size();
            break;
        }
        const auto got = static_cast<size_t>(n);
        same = got <= text.size() - at && std::memcmp(piece, text.data() + at, got) == 0;
        at += got;
    }
    ::close(fd);
    return same;
}

} // namespace

// ---- Reading the cache file ---------------------------------------------------------

// Streams the cache document into staged records; they join the cache only
// when the whole document was well-formed and every element was in its
// place. A damaged file is thus read as none: the scan finds everything
// again and writes it anew.
class CacheReader {
public:
    explicit CacheReader(PluginCache& cache) : cache_(cache) {}

    bool parse(std::string_view text)
    {
        const bool ok = parseWithExpat(text);
        if (handler_ != nullptr) {
            handler_->endXmlParsing();
            handler_ = nullptr;
        }
        if (!ok) {
            staged_.clear();
            return false;
        }
        for (auto& binary : staged_) {
            cache_.appendBinary(std::move(binary));
        }
        staged_.clear();
        return true;
    }

private:
    // The text in pieces of 1000 bytes; the first error ends the reading.
    bool parseWithExpat(std::string_view text)
    {
        XML_Parser parser = XML_ParserCreate("UTF-8");
        if (parser == nullptr) {
            return false;
        }
        parser_ = parser;
        XML_SetUserData(parser, this);
        XML_SetElementHandler(parser, &CacheReader::Start, &CacheReader::End);
        bool ok = true;
        size_t at = 0;
        do {
            const size_t n = std::min(kReadPiece, text.size() - at);
            const bool last = at + n == text.size();
            if (XML_Parse(parser, text.data() + at, static_cast<int>(n), last ? 1 : 0) == XML_STATUS_ERROR) {
                if (damaged_) {
                    corvane::diag::ReportfOrStandardError(
                        "ofx host", "plug-in cache damaged: element %s out of place at line %lu; it is rebuilt",
                        damagedElement_.c_str(), static_cast<unsigned long>(XML_GetCurrentLineNumber(parser)));
                } else {
                    std::cout << "xml error : " << static_cast<int>(XML_GetErrorCode(parser)) << std::endl;
                }
                ok = false;
                break;
            }
            at += n;
        } while (at < text.size());
        parser_ = nullptr;
        XML_ParserFree(parser);
        return ok;
    }

    // Stops the parse at an element the handler cannot take where it is.
    void damage(std::string_view element)
    {
        damaged_ = true;
        damagedElement_ = std::string(element);
        XML_StopParser(parser_, XML_FALSE);
    }

    static void Start(void* self, const XML_Char* name, const XML_Char** attributes)
    {
        auto* reader = static_cast<CacheReader*>(self);
        std::vector<XmlAttribute>& list = reader->expatAttributes_;
        list.clear();
        for (const XML_Char** a = attributes; a != nullptr && a[0] != nullptr && a[1] != nullptr; a += 2) {
            list.push_back({a[0], a[1]});
        }
        reader->start(name, XmlAttributes(list.data(), list.size()));
    }

    static void End(void* self, const XML_Char* name) { static_cast<CacheReader*>(self)->end(name); }

    void start(std::string_view name, const XmlAttributes& attributes)
    {
        if (ignoreRest_ || damaged_) {
            return;
        }
        if (skipDepth_ > 0) {
            ++skipDepth_;
            return;
        }
        if (handler_ != nullptr) {
            ++innerDepth_;
            if (!handler_->xmlElementBegin(name, attributes)) {
                damage(name);
            }
            return;
        }
        if (name == "cache") {
            // A cache of another version is ignored: every binary is then new.
            if (attributes.get("version") != cache_.getCacheVersion()) {
                ignoreRest_ = true;
            }
        } else if (name == "bundle") {
            current_ = nullptr;
        } else if (name == "binary") {
            startBinary(attributes);
        } else if (name == "plugin") {
            startPlugin(attributes);
        } else {
            std::cout << "element " << name << std::endl;
        }
    }

    void end(std::string_view name)
    {
        if (ignoreRest_ || damaged_) {
            return;
        }
        if (skipDepth_ > 0) {
            --skipDepth_;
            return;
        }
        if (handler_ != nullptr) {
            if (innerDepth_ == 0) {
                handler_->endXmlParsing();
                handler_ = nullptr;
            } else {
                --innerDepth_;
                if (!handler_->xmlElementEnd(name)) {
                    damage(name);
                }
            }
            return;
        }
        if (name == "bundle") {
            current_ = nullptr;
        }
    }

    void startBinary(const XmlAttributes& attributes)
    {
        current_ = nullptr;
        const std::string path = Attribute(attributes, "path");
        // A binary listed twice (or already known) keeps its first record.
        if (cache_.isKnownBinary(path) || !stagedPaths_.insert(path).second) {
            return;
        }
        staged_.push_back(std::make_unique<PluginBinary>(
            path, Attribute(attributes, "bundle_path"), ParseInteger<int64_t>(attributes, "mtime"),
            ParseInteger<int64_t>(attributes, "size"), cache_.fileExaminer()));
        current_ = staged_.back().get();
    }

    void startPlugin(const XmlAttributes& attributes)
    {
        // The plug-ins of a stale record are read again from the binary.
        if (current_ == nullptr || current_->isStale()) {
            skipDepth_ = 1;
            return;
        }
        const std::string api = Attribute(attributes, "api");
        const int apiVersion = ParseInteger<int>(attributes, "api_version");
        APICache* handler = cache_.findApiHandler(api, apiVersion);
        std::unique_ptr<Plugin> plugin;
        if (handler != nullptr) {
            plugin = handler->newPlugin(*current_, ParseInteger<int>(attributes, "index"), api, apiVersion,
                                        Attribute(attributes, "name"), ParseInteger<int>(attributes, "major_version"),
                                        ParseInteger<int>(attributes, "minor_version"));
        }
        if (plugin == nullptr) {
            skipDepth_ = 1;
            return;
        }
        Plugin& added = *plugin;
        current_->addPlugin(std::move(plugin));
        handler_ = handler;
        innerDepth_ = 0;
        handler_->beginXmlParsing(added);
    }

    PluginCache& cache_;
    XML_Parser parser_ = nullptr;
    bool damaged_ = false;
    std::string damagedElement_;
    std::vector<XmlAttribute> expatAttributes_;
    std::vector<std::unique_ptr<PluginBinary>> staged_;
    std::set<std::string> stagedPaths_;
    PluginBinary* current_ = nullptr;
    APICache* handler_ = nullptr;
    int innerDepth_ = 0;
    int skipDepth_ = 0;
    bool ignoreRest_ = false;
};

// ---- PluginCache ------------------------------------------------------------------------

PluginCache::PluginCache() = default;

PluginCache::~PluginCache()
{
    for (Handler& h : handlers_) {
        auto& caches = h.handler->caches_;
        caches.erase(std::remove(caches.begin(), caches.end(), this), caches.end());
    }
}

PluginCache& PluginCache::Get()
{
    // Never destroyed: plug-in objects must outlive every library that still
    // holds them while the process exits.
    static PluginCache* cache = [] {
        auto* c = new PluginCache();
        for (const std::string& folder : DefaultSearchPath()) {
            c->addFileToPath(folder);
        }
        return c;
    }();
    return *cache;
}

std::vector<std::string> PluginCache::DefaultSearchPath()
{
    std::vector<std::string> folders;
    if (const char* env = std::getenv("OFX_PLUGIN_PATH")) {
        std::string piece;
        for (const char* p = env;; ++p) {
            if (*p == ':' || *p == ';' || *p == '\0') {
                if (!piece.empty()) {
                    folders.push_back(piece);
                }
                piece.clear();
                if (*p == '\0') {
                    break;
                }
            } else {
                piece += *p;
            }
        }
    }
    folders.emplace_back("/usr/OFX/Plugins");
    return folders;
}

void PluginCache::addFileToPath(const std::string& folder, bool recurse)
{
    searchPath_.push_back(folder);
    if (!recurse) {
        nonRecursive_.insert(folder);
    }
}

void PluginCache::registerAPICache(const std::string& api, int minVersion, int maxVersion, APICache* handler)
{
    if (handler == nullptr) {
        return;
    }
    handlers_.push_back({api, minVersion, maxVersion, handler});
    if (std::find(handler->caches_.begin(), handler->caches_.end(), this) == handler->caches_.end()) {
        handler->caches_.push_back(this);
    }
}

void PluginCache::unregisterAPICache(APICache* handler)
{
    handlers_.erase(
        std::remove_if(handlers_.begin(), handlers_.end(), [&](const Handler& h) { return h.handler == handler; }),
        handlers_.end());
    auto& caches = handler->caches_;
    caches.erase(std::remove(caches.begin(), caches.end(), this), caches.end());
    // Its plug-ins stay recorded (the cache file keeps them) but nobody can
    // describe or load them any more.
    for (auto& binary : binaries_) {
        for (int i = 0; i < binary->getNPlugins(); ++i) {
            Plugin& plugin = binary->getPlugin(i);
            if (plugin.getApiHandler() == handler) {
                plugin.clearApiHandler();
            }
        }
    }
}

APICache* PluginCache::findApiHandler(const std::string& api, int version) const
{
    for (const Handler& h : handlers_) {
        if (h.api == api && version >= h.minVersion && version <= h.maxVersion) {
            return h.handler;
        }
    }
    return nullptr;
}

OfxHost* PluginCache::hostForBinaries() const
{
    for (const Handler& h : handlers_) {
        if (OfxHost* host = h.handler->getHostStruct()) {
            return host;
        }
    }
    return nullptr;
}

void PluginCache::notifyLoad(const std::string& bundlePath, bool starting) const
{
    if (loadObserver_) {
        loadObserver_(bundlePath, starting);
    }
}

void PluginCache::appendBinary(std::unique_ptr<PluginBinary> binary)
{
    known_.insert(binary->getFilePath());
    binaries_.push_back(std::move(binary));
}

PluginBinary& PluginCache::addBinaryFromDisk(const std::string& binaryPath, const std::string& bundlePath)
{
    notifyLoad(bundlePath, true);
    auto binary = std::make_unique<PluginBinary>(binaryPath, bundlePath, *this);
    notifyLoad(bundlePath, false);
    PluginBinary& added = *binary;
    appendBinary(std::move(binary));
    return added;
}

void PluginCache::removeBinary(const PluginBinary& binary)
{
    auto it = std::find_if(binaries_.begin(), binaries_.end(), [&](const auto& b) { return b.get() == &binary; });
    if (it == binaries_.end()) {
        return;
    }
    known_.erase((*it)->getFilePath());
    binaries_.erase(it);
}

void PluginCache::reloadBinary(PluginBinary& binary)
{
    notifyLoad(binary.getBundlePath(), true);
    binary.loadPluginInfo(*this);
    notifyLoad(binary.getBundlePath(), false);
}

bool PluginCache::describeBinary(PluginBinary& binary)
{
    std::vector<Plugin*> plugins;
    for (int i = 0; i < binary.getNPlugins(); ++i) {
        plugins.push_back(&binary.getPlugin(i));
    }
    bool all = true;
    for (Plugin* plugin : plugins) {
        APICache* handler = plugin->getApiHandler();
        if (handler == nullptr) {
            continue;
        }
        // The host's refusal is its own rule and may change (a setting): the
        // plug-in stays recorded, undescribed, and is asked about next time.
        std::string reason;
        if (!handler->pluginSupported(*plugin, reason)) {
            continue;
        }
        all = describeRecorded(binary, *plugin) && all;
    }
    return all;
}

bool PluginCache::describeRecorded(PluginBinary& binary, Plugin& plugin)
{
    APICache* handler = plugin.getApiHandler();
    if (handler == nullptr) {
        return false;
    }
    notifyLoad(binary.getBundlePath(), true);
    const bool ok = handler->describePlugin(plugin);
    notifyLoad(binary.getBundlePath(), false);
    if (!ok) {
        // A plug-in that answers failure to its load ("I can't run in this
        // host") or its describe is left out; its siblings are offered and
        // the binary is cached, so a warm scan does not open it again until
        // it changes.
        binary.removePlugin(plugin);
    }
    return ok;
}

bool PluginCache::IsBundleName(std::string_view name) { return name.find(kBundleMarker) != std::string_view::npos; }

std::string PluginCache::BundleBinaryPath(const std::string& folder, const std::string& entryName)
{
    const std::string bundle = JoinPath(folder, entryName);
    const std::string stem = entryName.size() > 7 ? entryName.substr(0, entryName.size() - 7) : entryName;
    return bundle + "/Contents/" + kArchFolder + "/" + stem;
}

void PluginCache::scanPluginFiles()
{
    FoundSet found;
    std::set<std::pair<uint64_t, uint64_t>> seen;
    for (const std::string& folder : searchPath_) {
        if (folderScanner_) {
            folderScanner_(*this, found, folder, isRecursive(folder));
        } else {
            scanFolder(found, folder, isRecursive(folder), seen);
        }
    }
    reconcile(found);
}

void PluginCache::scanDirectory(FoundSet& found, const std::string& folder, bool recurse)
{
    std::set<std::pair<uint64_t, uint64_t>> seen;
    scanFolder(found, folder, recurse, seen);
}

void PluginCache::scanFolder(FoundSet& found, const std::string& folder, bool recurse,
                             std::set<std::pair<uint64_t, uint64_t>>& seen)
{
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        return;
    }
    // Links can make a folder its own descendant: search each folder once.
    if (!seen.insert({static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)}).second) {
        return;
    }
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        return;
    }
    std::vector<std::pair<std::string, unsigned char>> entries;
    while (dirent* entry = ::readdir(dir)) {
        entries.emplace_back(entry->d_name, entry->d_type);
    }
    ::closedir(dir);

    for (const auto& [name, type] : entries) {
        if (IsBundleName(name)) {
            const std::string bundlePath = JoinPath(folder, name);
            const std::string binaryPath = BundleBinaryPath(folder, name);
            found.insert(binaryPath);
            if (isKnownBinary(binaryPath)) {
                continue;
            }
            PluginBinary& binary = addBinaryFromDisk(binaryPath, bundlePath);
            describeBinary(binary);
            continue;
        }
        if (!recurse || name.empty() || name[0] == '@' || name == "." || name == "..") {
            continue;
        }
        const std::string child = JoinPath(folder, name);
        bool isFolder = type == DT_DIR;
        if (type == DT_UNKNOWN || type == DT_LNK) {
            struct stat cst {};
            isFolder = ::stat(child.c_str(), &cst) == 0 && S_ISDIR(cst.st_mode);
        }
        if (isFolder) {
            scanFolder(found, child, recurse, seen);
        }
    }
}

void PluginCache::reconcile(const FoundSet& found)
{
    std::vector<PluginBinary*> records;
    records.reserve(binaries_.size());
    for (auto& binary : binaries_) {
        records.push_back(binary.get());
    }
    for (PluginBinary* binary : records) {
        if (found.count(binary->getFilePath()) == 0) {
            removeBinary(*binary);
            continue;
        }
        if (binary->isStale()) {
            reloadBinary(*binary);
            describeBinary(*binary);
        }
        std::vector<Plugin*> plugins;
        for (int i = 0; i < binary->getNPlugins(); ++i) {
            plugins.push_back(&binary->getPlugin(i));
        }
        for (Plugin* each : plugins) {
            Plugin& plugin = *each;
            APICache* handler = plugin.getApiHandler();
            if (handler == nullptr) {
                continue;
            }
            std::string reason;
            if (handler->pluginSupported(plugin, reason)) {
                if (!handler->pluginDescribed(plugin) && !describeRecorded(*binary, plugin)) {
                    continue;
                }
                handler->confirmPlugin(plugin);
            } else {
                corvane::diag::ReportfOrStandardError("ofx host", "ignoring plugin %s as unsupported (%s)",
                                                      plugin.getIdentifier().c_str(), reason.c_str());
            }
        }
    }
}

bool PluginCache::readCache(std::istream& in)
{
    std::string text;
    char piece[64 * 1024];
    while (in.read(piece, sizeof piece) || in.gcount() > 0) {
        text.append(piece, static_cast<size_t>(in.gcount()));
    }
    return readCacheText(text);
}

bool PluginCache::readCacheText(std::string_view text)
{
    textSizeHint_ = text.size();
    CacheReader reader(*this);
    return reader.parse(text);
}

std::string PluginCache::cacheText() const
{
    std::string out;
    // About as long as the last text read or written.
    out.reserve(std::max<size_t>(textSizeHint_ + textSizeHint_ / 8, 4096));
    out += "<cache version=\"";
    AppendXmlEscaped(out, cacheVersion_);
    out += "\">\n";
    for (const auto& binary : binaries_) {
        out += "<bundle>\n  <binary bundle_path=\"";
        AppendXmlEscaped(out, binary->getBundlePath());
        out += "\" path=\"";
        AppendXmlEscaped(out, binary->getFilePath());
        out += "\" mtime=\"";
        AppendDec(out, static_cast<int32_t>(binary->getFileModificationTime()));
        out += "\" size=\"";
        AppendDec(out, static_cast<int32_t>(binary->getFileSize()));
        out += "\" />\n";
        for (int i = 0; i < binary->getNPlugins(); ++i) {
            const Plugin& plugin = binary->getPlugin(i);
            out += "  <plugin name=\"";
            AppendXmlEscaped(out, plugin.getRawIdentifier());
            out += "\" index=\"";
            AppendDec(out, plugin.getIndex());
            out += "\" api=\"";
            AppendXmlEscaped(out, plugin.getPluginApi());
            out += "\" api_version=\"";
            AppendDec(out, plugin.getApiVersion());
            out += "\" major_version=\"";
            AppendDec(out, plugin.getVersionMajor());
            out += "\" minor_version=\"";
            AppendDec(out, plugin.getVersionMinor());
            out += "\" >\n";
            if (const APICache* handler = plugin.getApiHandler()) {
                handler->saveXML(plugin, out);
            }
            out += "  </plugin>\n";
        }
        out += "</bundle>\n";
    }
    out += "</cache>\n";
    textSizeHint_ = out.size();
    return out;
}

void PluginCache::writePluginCache(std::ostream& out) const
{
    const std::string text = cacheText();
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

bool PluginCache::readCacheFile(const std::string& path)
{
    std::string text;
    if (!ReadWholeFile(path, text)) {
        return true;
    }
    return readCacheText(text);
}

bool PluginCache::writeCacheFile(const std::string& path) const
{
    const std::string text = cacheText();
    // A scan that changed nothing leaves the file alone: no write, no new
    // modification time, nothing a crash could cut short.
    if (FileHolds(path, text)) {
        return true;
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) {
        return false;
    }
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.flush();
    return static_cast<bool>(out);
}

} // namespace OFX::Host
