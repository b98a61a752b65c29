// RGB and YCbCr conversions of the frame processor: float ARGB32F frames
// whose colour channels carry Y, Cb and Cr, and packed YUY2 frames with an
// optional 12-bit alpha plane to and from BGRA8.
#pragma once

#include <cstdint>

#include "common/ImageBuffer.h"

namespace corvane::frames {

// Nothing is done unless both buffers are ARGB32F (16 bytes per pixel) and
// the common region is not empty; true in every case. Channels 1, 2, 3 hold
// Y, Cb, Cr; alpha is never read or written. With equal data pointers every
// step works in place; otherwise the first step reads src and writes dst and
// the later ones work on dst.
//   YCbCrToRGBImage: add (0, -16/255, -16/255); multiply by (255/219,
//     255/224, 255/224); add (0, -0.5, -0.5); then R = Y + 1.402 Cr,
//     G = Y - 0.344 Cb - 0.714 Cr, B = Y + 1.772 Cb.
//   RGBToYCbCrImage: Y = 0.299 R + 0.587 G + 0.114 B, Cb = -0.168736 R -
//     0.331264 G + 0.5 B + 0.5, Cr = 0.5 R - 0.418688 G - 0.081312 B + 0.5;
//     multiply by (219/255, 224/255, 224/255); add (0, 16/255, 16/255).
bool YCbCrToRGBImage(const ImageBuffer& src, ImageBuffer& dst);
bool RGBToYCbCrImage(const ImageBuffer& src, ImageBuffer& dst);

enum class ColourStandard : uint8_t { BT601 = 0, BT709 = 1 };

// Colour standard byte of the frame processor: 0 is ITU-R BT.601, any other
// value ITU-R BT.709.
inline ColourStandard StandardFromByte(uint8_t value)
{
    return value == 0 ? ColourStandard::BT601 : ColourStandard::BT709;
}

// YUY2 (bytes Y0 Cb Y1 Cr per pair) to BGRA8 over the common region of the
// source, the destination and (when given) the Alpha12 plane; an odd last
// pixel of a row is not converted. Without a plane every alpha is 255; with
// one, samples 0..4096 become (s * 255 + 2048) >> 12, 4097 becomes 255, and
// a sample above 4097 makes the pixel opaque black. False when a data
// pointer is null or a buffer has fewer bytes per pixel than its layout;
// true otherwise (also for an empty region).
bool ConvertYUY2ToBGRA(const ImageBuffer& src, const ImageBuffer* alpha, ImageBuffer& dst, ColourStandard standard);

// BGRA8 to YUY2 and, when given, the source's alpha into an Alpha12 plane
// (0 -> 0, 128 -> 2056, 255 -> 4096). Same region and results rules.
bool ConvertBGRAToYUY2(const ImageBuffer& src, ImageBuffer& dst, ImageBuffer* alpha, ColourStandard standard);

} // namespace corvane::frames
