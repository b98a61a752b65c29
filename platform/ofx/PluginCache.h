// The plug-in cache: search folders, the ordered list of binary records, the
// registered API handlers, the folder scan and the cache file.
#pragma once

#include "platform/ofx/Binary.h"

#include <functional>
#include <iosfwd>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace OFX::Host {

// Binary paths seen by one folder scan.
using FoundSet = std::set<std::string>;

class PluginCache {
public:
    // An empty cache with no search folders (tests and tools make their own).
    PluginCache();
    PluginCache(const PluginCache&) = delete;
    PluginCache& operator=(const PluginCache&) = delete;
    ~PluginCache();

    // The process-wide cache, created on first use with DefaultSearchPath().
    static PluginCache& Get();
    // The folders of "OFX_PLUGIN_PATH" (split at ':' and ';', empty pieces
    // dropped), then "/usr/OFX/Plugins".
    static std::vector<std::string> DefaultSearchPath();

    // ---- Search folders and version ----
    void addFileToPath(const std::string& folder, bool recurse = true);
    const std::vector<std::string>& getPluginPath() const { return searchPath_; }
    bool isRecursive(const std::string& folder) const { return nonRecursive_.count(folder) == 0; }
    void setCacheVersion(std::string version) { cacheVersion_ = std::move(version); }
    const std::string& getCacheVersion() const { return cacheVersion_; }

    // ---- API handlers ----
    void registerAPICache(const std::string& api, int minVersion, int maxVersion, APICache* handler);
    void unregisterAPICache(APICache* handler);
    // The handler registered for that API whose version range holds 'version'.
    APICache* findApiHandler(const std::string& api, int version) const;
    // The host structure given to binaries that export OfxSetHost: the first
    // registered handler's.
    OfxHost* hostForBinaries() const;

    // ---- Binary records, in list order ----
    const std::vector<std::unique_ptr<PluginBinary>>& getBinaries() const { return binaries_; }
    bool isKnownBinary(const std::string& binaryPath) const { return known_.count(binaryPath) != 0; }
    // Makes the record of a binary not known yet from disk (under the load
    // observer), appends it and marks its path known.
    PluginBinary& addBinaryFromDisk(const std::string& binaryPath, const std::string& bundlePath);
    // Removes and destroys a record; its path is no longer known.
    void removeBinary(const PluginBinary& binary);
    // Rereads the plug-ins of a record from its binary (under the load observer).
    void reloadBinary(PluginBinary& binary);
    // The describe step of each plug-in of a record, in index order (under the
    // load observer). A plug-in whose load or describe fails is dropped from
    // the record, its siblings stay; one the host refuses is kept undescribed
    // (the host is asked again at every scan). False when a plug-in was
    // dropped. Plug-ins without a handler are skipped.
    bool describeBinary(PluginBinary& binary);
    // The describe step of one plug-in of a record that the host now takes
    // but that was recorded undescribed; a failure drops it from the record.
    bool describeRecorded(PluginBinary& binary, Plugin& plugin);

    // Told before (true) and after (false) every step that loads a plug-in
    // binary, with its bundle path: the place for a crash monitor's mark.
    using LoadObserver = std::function<void(const std::string& bundlePath, bool starting)>;
    void setLoadObserver(LoadObserver observer) { loadObserver_ = std::move(observer); }
    void notifyLoad(const std::string& bundlePath, bool starting) const;

    // Replaces how files are examined (time and size).
    void setFileExaminer(FileExaminer examiner) { examine_ = std::move(examiner); }
    const FileExaminer& fileExaminer() const { return examine_; }

    // ---- Scanning ----
    // Scan of one folder: a folder scanner replaces scanDirectory.
    using FolderScanner =
        std::function<void(PluginCache& cache, FoundSet& found, const std::string& folder, bool recurse)>;
    void setFolderScanner(FolderScanner scanner) { folderScanner_ = std::move(scanner); }

    // Every search folder in order (through the folder scanner when one is
    // set), then reconcile().
    void scanPluginFiles();
    // The standard scan of one folder: entries whose name holds ".ofx.bundle"
    // are bundles with the binary <bundle>/Contents/Linux-x86-64/<name less
    // ".bundle">; a bundle not known yet is loaded, recorded and described
    // (a plug-in that fails is dropped, its siblings stay); other folders are searched depth
    // first unless their name begins with "@". A folder reached twice
    // through links is searched once.
    void scanDirectory(FoundSet& found, const std::string& folder, bool recurse);
    // Drops records whose binary was not found, rereads and describes stale
    // ones, describes plug-ins recorded undescribed that the host now takes,
    // and confirms every supported plug-in with its handler.
    void reconcile(const FoundSet& found);

    static bool IsBundleName(std::string_view name);
    // The binary path of the bundle 'entryName' inside 'folder'.
    static std::string BundleBinaryPath(const std::string& folder, const std::string& entryName);

    // ---- Cache file ----
    // Reads a cache written by writePluginCache. Binaries that are already
    // known are skipped. A document that is not well-formed (a truncated or
    // corrupt file) is dropped as a whole and the answer is false: everything
    // is then found again by the scan.
    bool readCache(std::istream& in);
    bool readCacheText(std::string_view text);
    // The cache as the text of the cache file.
    std::string cacheText() const;
    void writePluginCache(std::ostream& out) const;
    // File forms: a file that cannot be opened reads as empty (true) and is
    // silently not written (false). A file that already holds exactly the
    // text is not written again (true): a scan that changed nothing leaves
    // it untouched.
    bool readCacheFile(const std::string& path);
    bool writeCacheFile(const std::string& path) const;

private:
    friend class CacheReader;

    void scanFolder(FoundSet& found, const std::string& folder, bool recurse,
                    std::set<std::pair<uint64_t, uint64_t>>& seen);
    void appendBinary(std::unique_ptr<PluginBinary> binary);

    struct Handler {
        std::string api;
        int minVersion;
        int maxVersion;
        APICache* handler;
    };

    std::vector<std::string> searchPath_;
    std::set<std::string> nonRecursive_;
    std::string cacheVersion_;
    std::vector<Handler> handlers_;
    std::vector<std::unique_ptr<PluginBinary>> binaries_;
    std::set<std::string> known_;
    LoadObserver loadObserver_;
    FolderScanner folderScanner_;
    FileExaminer examine_ = ExamineFile;
    mutable size_t textSizeHint_ = 0;
};

} // namespace OFX::Host
