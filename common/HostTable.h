// The built-in table of host applications: each row maps a host name to the
// application's display name and its family. The effect manager and the
// desktop program both go through it.
#pragma once

#include "common/CVString.h"

#include <cstddef>

struct HostEntry {
    const char* displayName;
    const char* family;
    // ";"-separated match keys; a host name matches when it contains one of
    // them, ignoring case.
    const char* keys;
};

inline constexpr size_t kHostTableSize = 30;

// The rows in their fixed order; rows 0-4 are the maker's standalone programs.
const HostEntry (&HostTable() noexcept)[kHostTableSize];

// The first row whose keys occur in the host name (ASCII case ignored), or
// null; an empty name matches no row.
const HostEntry* FindHostEntry(const CVString& hostName) noexcept;
