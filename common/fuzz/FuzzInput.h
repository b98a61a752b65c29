// The bytes of one fuzz input as an open file, so the readers run the same
// file path as on disk.
#pragma once

#include "common/XmlFile.h"

#include <tinyxml.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace corvane::testing::fuzzing {

inline void ParseInput(TiXmlDocument& document, const uint8_t* data, size_t size, const Common::XmlKind& kind)
{
    std::FILE* file = size ? fmemopen(const_cast<uint8_t*>(data), size, "rb") : nullptr;
    Common::ParseXmlFile(document, file, kind);
    if (file)
        std::fclose(file);
}

// A broken invariant is a finding: crash so libFuzzer keeps the input.
inline void Require(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace corvane::testing::fuzzing
