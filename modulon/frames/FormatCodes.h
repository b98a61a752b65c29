// Pixel layout codes of frame records as the kernels choose their work by
// them (the same numbers hosts put in a frame's format field).
#pragma once

#include <cstdint>

namespace corvane::frames {

inline constexpr int32_t kBGRA8 = 0;
inline constexpr int32_t kARGB8 = 1;
inline constexpr int32_t kBGRA32F = 3;
inline constexpr int32_t kARGB32F = 4;
inline constexpr int32_t kMono8 = 6;
inline constexpr int32_t kMono32F = 7;
inline constexpr int32_t kBGRA16 = 8;
inline constexpr int32_t kARGB16 = 9;
inline constexpr int32_t kYUY2 = 11;
inline constexpr int32_t kAlpha12 = 12;
inline constexpr int32_t kRGBA8 = 15;
inline constexpr int32_t kRGBA32F = 16;

} // namespace corvane::frames
