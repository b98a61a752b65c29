#include "tessway/PluginBlacklist.h"

#include "common/DesktopHelpers.h"
#include "common/RegistrySettings.h"

#include "platform/diag/Boundary.h"

namespace corvane::tessway {

namespace {

CVUnicodeString Wide(const char* text) { return CVUnicodeString(text); }

CVUnicodeString Join(const std::vector<CVUnicodeString>& pieces)
{
    CVUnicodeString joined;
    const CVUnicodeString separator = Wide(kBlacklistSeparator);
    for (size_t i = 0; i < pieces.size(); ++i) {
        if (i != 0)
            joined.Append(separator);
        joined.Append(pieces[i]);
    }
    return joined;
}

} // namespace

PluginBlacklist& PluginBlacklist::Get() noexcept
{
    // Never destroyed: effects may still mark and clear while the library's
    // static storage is being torn down at process exit.
    static PluginBlacklist* monitor = new PluginBlacklist();
    return *monitor;
}

PluginBlacklist::PluginBlacklist() noexcept
{
    try {
        Merge();
    } catch (...) {
        corvane::diag::ReportCurrentException("PluginBlacklist::PluginBlacklist");
        // Out of memory: whatever was merged so far stands.
    }
}

void PluginBlacklist::Merge()
{
    const CVUnicodeString subPath = Wide(kBridgeSubPath);
    const CVUnicodeString stored = ReadSettingStringW(subPath, Wide(kBlacklistValue));
    const CVUnicodeString leftOver = ReadSettingStringW(subPath, Wide(kMonitoredPluginValue));

    const CVUnicodeString separator = Wide(kBlacklistSeparator);
    uint64_t start = 0;
    while (start <= static_cast<uint64_t>(stored.Length())) {
        uint64_t end = stored.Find(separator, start);
        if (end == CVUnicodeString::npos)
            end = static_cast<uint64_t>(stored.Length());
        if (end > start)
            blacklist.push_back(stored.Substr(start, end - start));
        start = end + 1;
    }

    crashFound = !leftOver.IsEmpty();
    if (crashFound) {
        bool listed = false;
        for (const CVUnicodeString& entry : blacklist)
            listed = listed || entry == leftOver;
        if (!listed)
            blacklist.push_back(leftOver);
    }
    // Written back also when nothing changed, so a list found only in the
    // machine's hive reaches the user's.
    if (!blacklist.empty())
        WriteRegistryStringUser(subPath, Wide(kBlacklistValue), Join(blacklist));
    DeleteRegistryValue(CVString(kBridgeSubPath), CVString(kMonitoredPluginValue));
}

bool PluginBlacklist::IsBlacklisted(const std::string& bundlePath) noexcept
{
    const CVUnicodeString path = CVString(bundlePath.c_str(), bundlePath.size()).ToWide();
    CCritSectLock guard(&lock);
    for (const CVUnicodeString& entry : blacklist)
        if (entry == path)
            return true;
    return false;
}

void PluginBlacklist::MarkMonitored(const std::string& bundlePath) noexcept
{
    const CVUnicodeString path = CVString(bundlePath.c_str(), bundlePath.size()).ToWide();
    CCritSectLock guard(&lock);
    monitored = path;
    WriteRegistryStringUser(Wide(kBridgeSubPath), Wide(kMonitoredPluginValue), monitored);
}

void PluginBlacklist::ClearMonitored(const std::string& /*bundlePath*/) noexcept
{
    CCritSectLock guard(&lock);
    monitored.Clear();
    DeleteRegistryValue(CVString(kBridgeSubPath), CVString(kMonitoredPluginValue));
}

bool PluginBlacklist::CrashFound() noexcept
{
    CCritSectLock guard(&lock);
    return crashFound;
}

std::vector<CVUnicodeString> PluginBlacklist::Entries() noexcept
{
    CCritSectLock guard(&lock);
    try {
        return blacklist;
    } catch (...) {
        corvane::diag::ReportCurrentException("PluginBlacklist::Entries");
        return {};
    }
}

} // namespace corvane::tessway
