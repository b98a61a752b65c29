// The pieces of the product queries that stand on their own: reading a
// product's build text as a version, the plug-ins mask test, and the buffer
// protocol of the name and identifier queries.
#pragma once

#include "ServiceInterfaces.h"
#include "common/CVString.h"

#include <array>
#include <cstdint>

// The four numbers of a version text read as "%d.%d.%d.%d" (missing parts
// 0, leading blanks and a sign allowed, reading stops at the first part that
// is not a number), then normalised: when the third number is above 100000
// and the fourth is 0, the third becomes the fourth and the third 0. So
// "3.1.100123.0" reads as 3, 1, 0, 100123.
using VersionNumbers = std::array<int32_t, 4>;
VersionNumbers ReadVersionNumbers(const CVString& text) noexcept;
VersionNumbers ReadVersionNumbers(const CVUnicodeString& text) noexcept;

// Major, minor and build: the first, second and fourth numbers.
ProductVersion ToProductVersion(const VersionNumbers& numbers) noexcept;

// Whether bit `bit` of a hexadecimal mask text is set (false beyond the
// mask's length or for text that is no mask).
bool IsMaskBitSet(const CVString& maskText, uint32_t bit) noexcept;

// The name and identifier queries' buffer protocol: an empty text answers
// false and leaves *size alone; a text shorter than *size is copied with its
// NUL, the rest of the *size bytes filled with NULs, and answers true;
// otherwise *size becomes the length plus one and the answer is false with
// the buffer untouched. A null buffer is only measured.
bool CopyProductText(const CVString& text, char* buffer, uint32_t* size) noexcept;
