// Frames whose memory overlaps: an operation between them would read what
// it has already written, so the kernels refuse them, except the very same
// frame on both sides where an operation works pixel by pixel in place.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/ImageBuffer.h"
#include "platform/imaging/Imaging.h"

namespace corvane::frames {

// The bytes of `width` pixels of `pixelBytes` in each of a buffer's first
// `height` rows.
inline corvane::imaging::ByteRows TouchedRows(const ImageBuffer& b, int32_t pixelBytes, int32_t width, int32_t height)
{
    const size_t rowBytes = width > 0 && pixelBytes > 0 ? static_cast<size_t>(width) * pixelBytes : 0;
    return {b.data, b.stride, rowBytes, height};
}

// Whether the pixels of the common region (width x height) of a and b share
// a byte.
inline bool RegionsOverlap(const ImageBuffer& a, int32_t aPixelBytes, const ImageBuffer& b, int32_t bPixelBytes,
                           int32_t width, int32_t height)
{
    return corvane::imaging::RowsOverlap(TouchedRows(a, aPixelBytes, width, height),
                                         TouchedRows(b, bPixelBytes, width, height));
}

inline bool SameFrame(const ImageBuffer& a, const ImageBuffer& b) { return a.data == b.data && a.stride == b.stride; }

// Overlap that an operation working pixel by pixel on pixels of one size
// cannot take: any but the very same frame on both sides.
inline bool PartlyOverlap(const ImageBuffer& a, const ImageBuffer& b, int32_t pixelBytes, int32_t width, int32_t height)
{
    return !SameFrame(a, b) && RegionsOverlap(a, pixelBytes, b, pixelBytes, width, height);
}

} // namespace corvane::frames
