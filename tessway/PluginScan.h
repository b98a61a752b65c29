// The plug-in scan's parts: where the cache file lies, the folder scan that
// replaces the host-support layer's own (it skips blacklisted bundles), and
// the reconciliation of the cached binaries with what the scan found.
#pragma once

#include "common/CVString.h"

#include "platform/ofx/PluginCache.h"

#include <string>

struct IModulon3;

namespace corvane::tessway {

inline constexpr char kPluginCacheVersion[] = "Tessway";
inline constexpr char kPluginCacheFileName[] = "TesswayPluginCache.xml";

// "<application data>/CorvaneFX/Tessway/TesswayPluginCache.xml", the two
// folders created when missing; the bare file name when there is no
// application-data folder.
CVUnicodeString GetPluginCachePath() noexcept;

// The host's name as the manager knows it (IGetHostInfo); empty when the
// manager is null, does not answer, or knows none.
std::string QueryHostName(IModulon3* manager) noexcept;

// Scans every search folder of the cache, then drops the records whose binary
// is gone, rereads and describes the changed ones and confirms the supported
// plug-ins of every binary that is not blacklisted.
void SyncPluginBinaries(OFX::Host::PluginCache& cache);

// Scans one folder: a ".ofx.bundle" entry is a bundle, loaded, recorded and
// described when it is new and not blacklisted (a failed describe drops it
// again); other folders are searched depth first when recurse is set, except
// those whose name begins with "@". Entries are taken in name order, so the
// effect list does not depend on the file system's order; a folder reached
// twice through links is searched once.
void ScanBundleFolder(OFX::Host::PluginCache& cache, OFX::Host::FoundSet& found, const std::string& folder,
                      bool recurse);

} // namespace corvane::tessway
