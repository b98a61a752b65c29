// Scalar reference implementations of the primitives: the definition of every
// result, and the code the vector paths use for the ends of rows. Arguments
// have been checked by the public entry points.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/imaging/Imaging.h"

namespace corvane::imaging::ref {

inline const uint8_t* RowPtr(const void* base, ptrdiff_t step, ptrdiff_t y)
{
    return static_cast<const uint8_t*>(base) + step * y;
}

inline uint8_t* RowPtr(void* base, ptrdiff_t step, ptrdiff_t y) { return static_cast<uint8_t*>(base) + step * y; }

// Samples may sit at any address (caller strides need not be multiples of
// the sample size), so they are moved with memcpy.
template <class T> inline T Load(const uint8_t* p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <class T> inline void Store(uint8_t* p, T v) { std::memcpy(p, &v, sizeof v); }

// x / 255 rounded to nearest, exact for 0 <= x <= 65025.
inline uint32_t Div255(uint32_t x)
{
    x += 128;
    return (x + (x >> 8)) >> 8;
}

inline uint8_t ClampToByte(int32_t v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// (int)(v + 0.5f) limited to 0..255: round half up and saturate.
inline uint8_t RoundFloatToByte(float v)
{
    float c = v + 0.5f;
    c = c > 0.0f ? c : 0.0f;
    c = c < 255.0f ? c : 255.0f;
    return static_cast<uint8_t>(static_cast<int32_t>(c));
}

void SwapChannels8uC4(const void* src, ptrdiff_t srcStep, void* dst, ptrdiff_t dstStep, Size roi,
                      const int32_t order[4]);
void SwapChannels32fC4(const void* src, ptrdiff_t srcStep, void* dst, ptrdiff_t dstStep, Size roi,
                       const int32_t order[4]);

void Scale8uTo32f(const void* src, ptrdiff_t srcStep, void* dst, ptrdiff_t dstStep, Size roi, int32_t channels,
                  float vMin, float vMax);
void Scale32fTo8u(const void* src, ptrdiff_t srcStep, void* dst, ptrdiff_t dstStep, Size roi, int32_t channels,
                  float vMin, float vMax);

void AddConstants32fAC4(const void* src, ptrdiff_t srcStep, void* dst, ptrdiff_t dstStep, Size roi,
                        const float constants[3], int32_t alphaChannel);
void MulConstants32fAC4(const void* src, ptrdiff_t srcStep, void* dst, ptrdiff_t dstStep, Size roi,
                        const float constants[3], int32_t alphaChannel);
void ColorTwist32fAC4(const void* src, ptrdiff_t srcStep, void* dst, ptrdiff_t dstStep, Size roi,
                      const float matrix[3][4], int32_t alphaChannel);

void Sqr32fC4InPlace(void* data, ptrdiff_t step, Size roi);
// Returns true when a sample was negative.
bool Sqrt32fC4InPlace(void* data, ptrdiff_t step, Size roi);
void ThresholdBelow32fC4InPlace(void* data, ptrdiff_t step, Size roi, const float limits[4]);

void YCbCr422ToBGRA(const void* src, ptrdiff_t srcStep, void* dst, ptrdiff_t dstStep, Size roi, uint8_t alpha);
void BGRAToYCbCr422(const void* src, ptrdiff_t srcStep, void* dst, ptrdiff_t dstStep, Size roi);

void AlphaPremultiply8uC4(const void* src, ptrdiff_t srcStep, void* dst, ptrdiff_t dstStep, Size roi,
                          int32_t alphaChannel);
void AlphaComposite8uC4(const void* top, ptrdiff_t topStep, const void* bottom, ptrdiff_t bottomStep, void* dst,
                        ptrdiff_t dstStep, Size roi, AlphaOp op, int32_t alphaChannel);

} // namespace corvane::imaging::ref
