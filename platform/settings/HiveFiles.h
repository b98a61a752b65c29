#pragma once
// Where the hive files live and how a new one is created.

#include <sys/types.h>

#include <string>

#include "platform/settings/SettingsStore.h"

namespace corvane::settings::detail {

// Mode of a new hive file and of the folders made for it.
struct HiveModes {
    unsigned file;
    unsigned folder;
};
HiveModes ModesOf(Hive hive);

std::string ResolveHivePath(Hive hive);

// The folder part of path ("." for a bare name).
std::string FolderOf(const std::string& path);

// Creates the missing folders of path and then the file itself, empty, with
// the hive's modes whatever the umask (folders that exist are left as they are). An existing file is left alone.
// Returns 0 or an errno value.
int CreateHiveFile(const std::string& path, HiveModes modes);

// Whether this process may write the existing file at path and create its
// journal or write-ahead log beside it (effective ids).
bool MayWrite(const std::string& path);

// The reserve beside a hive file: room on the disk that a deletion takes when
// the disk is full, so that settings can still be deleted then. KeepReserve
// makes it when it is missing and there is room (else leaves nothing);
// ReleaseReserve removes it and tells whether there was one.
inline constexpr off_t kReserveBytes = 512 * 1024;
void KeepReserve(const std::string& path, HiveModes modes);
bool ReleaseReserve(const std::string& path);

} // namespace corvane::settings::detail
