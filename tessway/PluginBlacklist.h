// The crash monitor: the bundle path of the plug-in being loaded, described
// or instantiated is noted in the settings ("MonitoredPlugin") before the
// risky step and removed after it. A note found at the next start means the
// process died in between; that bundle then joins the "Blacklist" for good
// and is never loaded again. All keyed by bundle path.
#pragma once

#include "common/CCritSect.h"
#include "common/CVString.h"

#include <string>
#include <vector>

namespace corvane::tessway {

inline constexpr char kBridgeSubPath[] = "Tessway";
inline constexpr char kBlacklistValue[] = "Blacklist";
inline constexpr char kMonitoredPluginValue[] = "MonitoredPlugin";
inline constexpr char kBlacklistSeparator[] = "*";

class PluginBlacklist {
public:
    // The one monitor of the process; the first call creates it and merges
    // a mark left by the previous process into the blacklist.
    static PluginBlacklist& Get() noexcept;

    // Made and merged from the settings (also for tests of the merge).
    PluginBlacklist() noexcept;
    PluginBlacklist(const PluginBlacklist&) = delete;
    PluginBlacklist& operator=(const PluginBlacklist&) = delete;

    // Exact, case-sensitive comparison with every entry.
    bool IsBlacklisted(const std::string& bundlePath) noexcept;
    // Marks do not nest: a mark replaces the previous one, and the first clear
    // removes whichever mark is set.
    void MarkMonitored(const std::string& bundlePath) noexcept;
    void ClearMonitored(const std::string& bundlePath) noexcept;
    // A mark of the previous process was found at start-up.
    bool CrashFound() noexcept;

    std::vector<CVUnicodeString> Entries() noexcept;

private:
    void Merge();

    CCritSect lock;
    std::vector<CVUnicodeString> blacklist;
    CVUnicodeString monitored;
    bool crashFound = false;
};

// Marks a bundle for a scope.
class MonitoredScope {
public:
    explicit MonitoredScope(const std::string& bundlePath) noexcept : bundlePath(bundlePath)
    {
        PluginBlacklist::Get().MarkMonitored(bundlePath);
    }
    ~MonitoredScope() { PluginBlacklist::Get().ClearMonitored(bundlePath); }
    MonitoredScope(const MonitoredScope&) = delete;
    MonitoredScope& operator=(const MonitoredScope&) = delete;

private:
    const std::string& bundlePath;
};

} // namespace corvane::tessway
