// Entry points of the vector implementations (dispatched to the best
// instruction set). Same contracts as the reference functions.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/imaging/Imaging.h"

namespace corvane::imaging::vec {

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
bool Sqrt32fC4InPlace(void* data, ptrdiff_t step, Size roi);
void ThresholdBelow32fC4InPlace(void* data, ptrdiff_t step, Size roi, const float limits[4]);
void YCbCr422ToBGRA(const void* src, ptrdiff_t srcStep, void* dst, ptrdiff_t dstStep, Size roi, uint8_t alpha);
void BGRAToYCbCr422(const void* src, ptrdiff_t srcStep, void* dst, ptrdiff_t dstStep, Size roi);
void AlphaPremultiply8uC4(const void* src, ptrdiff_t srcStep, void* dst, ptrdiff_t dstStep, Size roi,
                          int32_t alphaChannel);
void AlphaComposite8uC4(const void* top, ptrdiff_t topStep, const void* bottom, ptrdiff_t bottomStep, void* dst,
                        ptrdiff_t dstStep, Size roi, AlphaOp op, int32_t alphaChannel);

} // namespace corvane::imaging::vec
