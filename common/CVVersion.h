// Product and program versions: four numbers, written as dotted text in
// catalogue and status files, version resources, server replies and the
// update feed, and shown with three.
#pragma once

#include "common/CVString.h"

#include <cstdint>

struct CVVersion {
    int32_t major = 0;
    int32_t minor = 0;
    int32_t patch = 0;
    int32_t build = 0;

    // Reads up to four numbers separated by dots, from the left, as far as
    // they match ("3.1" gives 3.1.0.0, "3, 0, 1, 7" gives 3.0.0.0); a number
    // that does not fit in 32 bits ends the reading. When patch is above
    // 100000 and build is 0, patch moves to build ("4.0.170512" gives
    // 4.0.0.170512).
    static CVVersion Parse(const CVString& text) noexcept;

    // "major.minor.build": patch is not shown.
    CVString ToString() const noexcept;

    friend bool operator==(const CVVersion&, const CVVersion&) = default;
};

// Reads the version resource of a program or library file: product name,
// copyright and version (any output may be null). True when the file has a
// version resource, even if some entries are missing; otherwise false with
// empty texts and a zero version.
bool GetFileVersionString(const CVUnicodeString& path, CVUnicodeString* productName, CVUnicodeString* copyright,
                          CVVersion* version) noexcept;

// The "ProductVersion" of the program's own file; all zero when unreadable.
CVVersion GetProgramVersion() noexcept;
