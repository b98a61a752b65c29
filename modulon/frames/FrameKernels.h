// Pixel kernels behind the frame processor's copy, channel, premultiply,
// compositing, channel-order and sample-depth operations.
//
// Kernels work on ImageBuffers attached to frames (rows from the lowest
// address, positive stride) or on plain pointers and strides. Between two
// buffers they work on the common region: the smaller width by the smaller
// height. Each returns true on success and false, before writing any pixel,
// for unsupported formats or format pairs, missing pixel data, or a buffer
// whose bytes per pixel are fewer than its format's pixels need. Rows always
// advance by each buffer's own stride. None of them allocates, locks or
// keeps state.
//
// Sample conventions: float 0..1, 8-bit 0..255, 16-bit 0..65535. Alpha is
// channel 3 of BGRA8, RGBA8, BGRA32F, RGBA32F and BGRA16, and channel 0 of
// ARGB8, ARGB32F and ARGB16.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/ImageBuffer.h"

namespace corvane::frames {

// Copies pixels by the source's format: float four-channel formats as
// 16-byte pixels, 8-bit four-channel formats as 4-byte pixels, Mono32F as
// 4-byte pixels; any other format one byte per pixel when the destination
// has 1 byte per pixel, else false.
bool CopyImage(const ImageBuffer& src, ImageBuffer& dst);

// Moves one channel: with a four-channel source and a one-channel
// destination the source's channel srcChannel is extracted; with a
// one-channel source and a four-channel destination it is inserted into
// dstChannel; between two four-channel buffers srcChannel goes to
// dstChannel. Float formats (BGRA32F, ARGB32F, Mono32F) go by 16 and 4
// bytes per pixel, the 8-bit ones (BGRA8, ARGB8, Mono8, or any source of 1
// byte per pixel) by 4 and 1. Channels outside 0..3: false.
bool CopyChannelImage(const ImageBuffer& src, ImageBuffer& dst, int32_t srcChannel, int32_t dstChannel);

// In place over the buffer: BGRA32F/ARGB32F channel c becomes 1 - x (c
// outside 0..3: false); Mono32F every sample 1 - x; otherwise by bytes per
// pixel: 4, channel c becomes 255 - x (c outside 0..3: false); 1, every byte
// 255 - x; anything else false.
bool InvertChannelImage(ImageBuffer& buffer, int32_t channel);

// Premultiply kernels (row by row over width x height, source into
// destination, in place when both are the same): float colours are
// multiplied by alpha; ARGB8 colours become (c * a) / 255 truncated. Alpha is
// copied. Null pointers, negative sizes or strides shorter than a row: false.
bool PremultiplyBGRA32F(const void* src, void* dst, int32_t width, int32_t height, ptrdiff_t srcStride,
                        ptrdiff_t dstStride);
bool PremultiplyARGB32F(const void* src, void* dst, int32_t width, int32_t height, ptrdiff_t srcStride,
                        ptrdiff_t dstStride);
bool PremultiplyARGB8(const void* src, void* dst, int32_t width, int32_t height, ptrdiff_t srcStride,
                      ptrdiff_t dstStride);

// Unpremultiply kernels: float colours become c / a when a > 0, else 0;
// 8-bit colours become min(255, (c * 255) / a) truncated when a != 0, else 0
// (data whose colour exceeds its alpha saturates instead of wrapping). Alpha
// is copied.
bool UnpremultiplyBGRA32F(const void* src, void* dst, int32_t width, int32_t height, ptrdiff_t srcStride,
                          ptrdiff_t dstStride);
bool UnpremultiplyARGB32F(const void* src, void* dst, int32_t width, int32_t height, ptrdiff_t srcStride,
                          ptrdiff_t dstStride);
bool UnpremultiplyBGRA8(const void* src, void* dst, int32_t width, int32_t height, ptrdiff_t srcStride,
                        ptrdiff_t dstStride);
bool UnpremultiplyARGB8(const void* src, void* dst, int32_t width, int32_t height, ptrdiff_t srcStride,
                        ptrdiff_t dstStride);

// dst = top over bottom over the smallest width and height of the three, by
// the top's format. BGRA8: the image primitives' 8-bit composition (see
// corvane::imaging::AlphaComposite8uC4). ARGB8, BGRA32F, ARGB32F, RGBA32F, with a =
// the top's alpha:
//   premultiplied float: every channel D = T + (1 - a) * B;
//   straight float: g = (1 - a) * B's alpha, colour D = g * B + a * T,
//     alpha g + a (the colour is not divided by the result alpha);
//   premultiplied ARGB8: every byte min(255, B * (255 - a) / 255 + T);
//   straight ARGB8: f = min(255, Ba * (255 - a) / 255), colour
//     min(255, (T * a + B * f) / 255), alpha min(255, f + a);
// integer divisions truncated. Other formats (RGBA8 included): false.
bool CompositeImages(const ImageBuffer& top, const ImageBuffer& bottom, ImageBuffer& dst, bool premultiplied);

// Channel-order conversion by the pair of formats, over the common region
// (destination channel i takes source channel order[i]):
//   BGRA8 -> RGBA8, BGRA32F -> RGBA32F, RGBA8 -> BGRA8, RGBA32F -> BGRA32F: 2, 1, 0, 3
//   ARGB8 -> RGBA8, ARGB32F -> RGBA32F: 1, 2, 3, 0
//   RGBA8 -> ARGB8, RGBA32F -> ARGB32F: 3, 0, 1, 2
//   BGRA8 or ARGB8 to any other format, BGRA32F or ARGB32F to any other
//   format: 3, 2, 1, 0 (reversed, also from a format to itself; in place
//   when both buffers share their pixels).
// RGBA8 and RGBA32F to anything else, and every other source: false.
bool ConvertChannelOrderImage(const ImageBuffer& src, ImageBuffer& dst);

// Every pixel of the buffer becomes (p[order[0]], ..., p[order[3]]), in
// place, on float four-channel pixels. Order entries outside 0..3: false.
bool ReorderChannels32F(ImageBuffer& buffer, const int32_t order[4]);

// Converts between pixel formats: the same format copies; channel-order
// pairs go through ConvertChannelOrderImage; 8-bit to float multiplies by
// 0.003921569f (bits 0x3B808081); float to 8-bit limits to 0..1 and gives
// (int)(c * 255 + 0.5f).
bool ConvertFormatImage(const ImageBuffer& src, ImageBuffer& dst);

// Scales between 8-bit and float, channel order unchanged: BGRA32F to BGRA8,
// ARGB32F to ARGB8, Mono32F to Mono8 and the reverse directions.
bool ConvertDepthImage(const ImageBuffer& src, ImageBuffer& dst);

// 16-bit to float (sample / 65535.0f) and float to 16-bit ((int)(x * 65535.0
// + 0.5) in double for x limited to 0..1, NaN as 0: out-of-range values
// saturate), between BGRA16/ARGB16 and BGRA32F/ARGB32F, channels reversed
// between the BGRA and ARGB layouts.
bool Convert16BitImage(const ImageBuffer& src, ImageBuffer& dst);

} // namespace corvane::frames
