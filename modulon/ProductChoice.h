// The pieces of the product queries that stand on their own: versions, the
// plug-ins mask test, and the buffer protocol of the name and identifier
// queries.
#pragma once

#include "ServiceInterfaces.h"
#include "common/CVString.h"
#include "common/CVVersion.h"

#include <cstdint>

// Major, minor and build of a version: its first, second and fourth
// numbers.
ProductVersion ToProductVersion(const CVVersion& version) noexcept;

// Whether a is the greater version, comparing the four numbers in order.
bool IsGreaterVersion(const CVVersion& a, const CVVersion& b) noexcept;

// Whether bit `bit` of a hexadecimal mask text is set (false beyond the
// mask's length or for text that is no mask).
bool IsMaskBitSet(const CVString& maskText, uint32_t bit) noexcept;

// The name and identifier queries' buffer protocol: an empty text answers
// false and leaves *size alone; a text shorter than *size is copied with its
// NUL, the rest of the *size bytes filled with NULs, and answers true;
// otherwise *size becomes the length plus one and the answer is false with
// the buffer untouched. A null buffer is only measured.
bool CopyProductText(const CVString& text, char* buffer, uint32_t* size) noexcept;
