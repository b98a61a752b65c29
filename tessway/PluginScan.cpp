#include "tessway/PluginScan.h"

#include "tessway/CTesswayB.h"
#include "tessway/PluginBlacklist.h"

#include "common/Paths.h"

#include "modulon/interfaces/ModulonInterfaces.h"

#include "platform/diag/Boundary.h"
#include "platform/diag/Diagnostics.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <utility>

namespace corvane::tessway {

namespace {

using Visited = std::set<std::pair<uint64_t, uint64_t>>;

std::string JoinFolder(const std::string& folder, const std::string& name)
{
    if (!folder.empty() && folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

void EnsureFolder(const CVUnicodeString& folder)
{
    const CVString path = folder.ToUtf8();
    struct stat st {};
    if (::stat(path.CStr(), &st) == 0)
        return;
    // The application-data folder itself may be missing on a fresh account.
    // Not checked: an unwritable cache is simply not written.
    if (folder.CharAt(0) == kPathSeparatorCharW)
        CreateDirectoryTree(folder);
    else
        ::mkdir(path.CStr(), 0777);
}

bool IsFolder(const std::string& path, struct stat& st)
{
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void ScanFolder(OFX::Host::PluginCache& cache, OFX::Host::FoundSet& found, const std::string& folder, bool recurse,
                Visited& visited)
{
    struct stat st {};
    if (!IsFolder(folder, st))
        return;
    if (!visited.insert({static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)}).second)
        return;
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (dirent* entry = ::readdir(dir))
            names.emplace_back(entry->d_name);
        ::closedir(dir);
    } else {
        return;
    }
    std::sort(names.begin(), names.end());

    PluginBlacklist& monitor = PluginBlacklist::Get();
    for (const std::string& name : names) {
        if (OFX::Host::PluginCache::IsBundleName(name)) {
            const std::string bundlePath = JoinFolder(folder, name);
            const std::string binaryPath = OFX::Host::PluginCache::BundleBinaryPath(folder, name);
            found.insert(binaryPath);
            if (cache.isKnownBinary(binaryPath) || monitor.IsBlacklisted(bundlePath))
                continue;
            // Both steps mark the bundle through the load observer. A plug-in
            // that fails its load or describe leaves the record; its siblings
            // stay, and the binary is cached so that it is not opened again
            // until it changes.
            OFX::Host::PluginBinary& binary = cache.addBinaryFromDisk(binaryPath, bundlePath);
            cache.describeBinary(binary);
            continue;
        }
        if (!recurse || name.empty() || name[0] == '@' || name == "." || name == "..")
            continue;
        const std::string child = JoinFolder(folder, name);
        struct stat childStat {};
        if (IsFolder(child, childStat))
            ScanFolder(cache, found, child, recurse, visited);
    }
}

} // namespace

CVUnicodeString GetPluginCachePath() noexcept
{
    const CVUnicodeString appData = GetAppDataFolder();
    if (appData.IsEmpty())
        return CVUnicodeString(kPluginCacheFileName);
    CVUnicodeString folder = JoinPath(appData, CVUnicodeString("CorvaneFX"), PathSeparatorW());
    EnsureFolder(folder);
    folder = JoinPath(folder, CVUnicodeString("Tessway"), PathSeparatorW());
    EnsureFolder(folder);
    return JoinPath(folder, CVUnicodeString(kPluginCacheFileName), PathSeparatorW());
}

std::string QueryHostName(IModulon3* manager) noexcept
{
    if (manager == nullptr)
        return {};
    std::string name;
    try {
        void* answer = nullptr;
        if (FAILED(manager->QueryInterface(IID_IGetHostInfo, &answer)) || answer == nullptr)
            return {};
        auto* hostInfo = static_cast<IGetHostInfo*>(answer);
        HostInfo info{};
        info.size = kHostInfoSize;
        info.hostValueC = -1;
        info.hostValueD = -1;
        info.hostValueE = -1;
        if (hostInfo->GetHostInfo(&info)) {
            const char* hostName = info.hostName;
            if (hostName != nullptr)
                name = hostName;
        }
        hostInfo->Release();
    } catch (...) {
        corvane::diag::ReportCurrentException("QueryHostName");
        return {};
    }
    return name;
}

void ScanBundleFolder(OFX::Host::PluginCache& cache, OFX::Host::FoundSet& found, const std::string& folder,
                      bool recurse)
{
    Visited visited;
    ScanFolder(cache, found, folder, recurse, visited);
}

void SyncPluginBinaries(OFX::Host::PluginCache& cache)
{
    OFX::Host::FoundSet found;
    for (const std::string& folder : cache.getPluginPath())
        ScanBundleFolder(cache, found, folder, cache.isRecursive(folder));

    std::vector<OFX::Host::PluginBinary*> records;
    for (const auto& binary : cache.getBinaries())
        records.push_back(binary.get());

    PluginBlacklist& monitor = PluginBlacklist::Get();
    for (OFX::Host::PluginBinary* binary : records) {
        if (found.count(binary->getFilePath()) == 0) {
            cache.removeBinary(*binary);
            continue;
        }
        if (monitor.IsBlacklisted(binary->getBundlePath())) {
            // Kept, so the cache file still lists it, but nothing of it is offered.
            corvane::diag::ReportfOrStandardError("ofx host", "ignoring plugin %s as blacklisted",
                                                  binary->getBundlePath().c_str());
            continue;
        }
        if (binary->isStale()) {
            cache.reloadBinary(*binary);
            // As for a new binary: a plug-in that no longer describes is
            // dropped from the record, the others stay.
            cache.describeBinary(*binary);
        }
        std::vector<OFX::Host::Plugin*> plugins;
        for (int i = 0; i < binary->getNPlugins(); ++i)
            plugins.push_back(&binary->getPlugin(i));
        for (OFX::Host::Plugin* each : plugins) {
            OFX::Host::Plugin& plugin = *each;
            OFX::Host::APICache* handler = plugin.getApiHandler();
            if (handler == nullptr)
                continue;
            std::string reason;
            if (handler->pluginSupported(plugin, reason)) {
                // Recorded while the host refused it: described now, under
                // the crash monitor's mark like every load.
                if (!handler->pluginDescribed(plugin) && !cache.describeRecorded(*binary, plugin))
                    continue;
                handler->confirmPlugin(plugin);
            } else
                corvane::diag::ReportfOrStandardError("ofx host", "ignoring plugin %s as unsupported (%s)",
                                                      plugin.getIdentifier().c_str(), reason.c_str());
        }
    }
}

// ---- The scan ---------------------------------------------------------------------------------

EffectLists SortByContext(const std::vector<OFX::Host::ImageEffect::ImageEffectPlugin*>& offered)
{
    EffectLists lists;
    for (OFX::Host::ImageEffect::ImageEffectPlugin* plugin : offered) {
        if (plugin == nullptr)
            continue;
        const std::set<std::string>& contexts = plugin->getContexts();
        const bool filter = contexts.count(kOfxImageEffectContextFilter) != 0;
        if (filter)
            lists.filter.push_back({plugin, kOfxImageEffectContextFilter});
        if (contexts.count(kOfxImageEffectContextTransition) != 0)
            lists.transition.push_back({plugin, kOfxImageEffectContextTransition});
        if (!filter && contexts.count(kOfxImageEffectContextGeneral) != 0)
            lists.general.push_back({plugin, kOfxImageEffectContextGeneral});
        if (contexts.count(kOfxImageEffectContextGenerator) != 0)
            lists.generator.push_back({plugin, kOfxImageEffectContextGenerator});
    }
    return lists;
}

std::vector<EffectEntry> OfferedEntries(const EffectLists& lists)
{
    std::vector<EffectEntry> entries;
    entries.reserve(lists.filter.size() + lists.transition.size() + lists.general.size());
    entries.insert(entries.end(), lists.filter.begin(), lists.filter.end());
    entries.insert(entries.end(), lists.transition.begin(), lists.transition.end());
    entries.insert(entries.end(), lists.general.begin(), lists.general.end());
    return entries;
}

bool CTesswayB::ScanPlugins()
{
    UnloadPlugins();
    try {
        const std::string hostName = QueryHostName(KeptManager());
        OFX::Host::PluginCache& cache = OFX::Host::PluginCache::Get();
        cache.setCacheVersion(kPluginCacheVersion);

        host = std::make_unique<CVOFX::Host>(hostName);
        imageEffectCache = std::make_unique<OFX::Host::ImageEffect::PluginCache>(*host);
        cache.registerAPICache(kOfxImageEffectPluginApi, 1, 1, imageEffectCache.get());
        // Every load of a plug-in binary by the layer is a risky step.
        cache.setLoadObserver([](const std::string& bundlePath, bool starting) {
            if (starting)
                PluginBlacklist::Get().MarkMonitored(bundlePath);
            else
                PluginBlacklist::Get().ClearMonitored(bundlePath);
        });

        const std::string cachePath = GetPluginCachePath().ToUtf8().CStr();
        cache.readCacheFile(cachePath);
        SyncPluginBinaries(cache);
        cache.writeCacheFile(cachePath);

        entries = OfferedEntries(SortByContext(imageEffectCache->getPlugins()));
        scanned = true;
        return true;
    } catch (...) {
        corvane::diag::ReportCurrentException("CTesswayB::ScanPlugins");
        // Nothing crashed: a mark left by the step that threw must not
        // blacklist the bundle at the next start.
        PluginBlacklist::Get().ClearMonitored(std::string());
        UnloadPlugins();
        return false;
    }
}

} // namespace corvane::tessway
