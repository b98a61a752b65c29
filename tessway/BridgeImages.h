// The bridge's image operations on ImageBuffers and host frames: the frame
// checks, describing a buffer as a frame, fitting the render buffers to a
// frame, the copies in and out (with line doubling for fields), the row and
// channel order a plug-in expects, and clear, blend and resize.
//
// Host frames come with the host's word for their geometry; every operation
// that reads or writes one first checks that the geometry can describe
// memory at all (FrameIsSound) and refuses, writing nothing, when it cannot.
#pragma once

#include "common/ImageBuffer.h"

#include "modulon/interfaces/FrameRecords.h"

#include <cstdint>

namespace corvane::tessway {

// Destination channel i takes source channel order[i]: BGRA <-> RGBA.
inline constexpr int32_t kPluginChannelOrder[4] = {2, 1, 0, 3};

// Pixel data present, width and height at least 1, 1 to 16 bytes per pixel,
// a stride that holds a row, and a span that fits an address range.
bool FrameIsSound(const FrameDescriptor* frame);

// A frame record of a buffer's plane (positive stride, the buffer's own
// orientation and premultiplication).
FrameDescriptor DescribeBuffer(const ImageBuffer& buffer);

// A host frame as a buffer (nothing copied, nothing owned); false when the
// frame is not sound.
bool AttachFrame(const FrameDescriptor& frame, ImageBuffer& buffer);

// Makes the buffer the frame's width, height x factor (1 or 2), bytes per
// pixel and format, reallocating only when the geometry changes.
bool FitBufferToFrame(const FrameDescriptor& frame, ImageBuffer& buffer, int32_t factor);

// Frame into buffer of the same height, or, with fieldDoubling and a buffer
// twice the frame's height, every frame row onto two buffer rows.
bool CopyFrameToBuffer(const FrameDescriptor& frame, ImageBuffer& buffer, bool fieldDoubling);

// Buffer into frame of the same height, or, with fieldDoubling and a buffer
// twice the frame's height, the even or the odd rows of the buffer (counted
// in memory order).
bool CopyBufferToFrame(const ImageBuffer& buffer, const FrameDescriptor& frame, bool evenRows, bool fieldDoubling);

// In place on a render buffer described as a frame: BGRA formats reordered
// to RGBA. The rows stay in their memory order: the plug-in's images say
// which of them is the bottom one.
bool PrepareInputBuffer(const FrameDescriptor& frame);

// In place on the host's destination: RGBA back to BGRA.
bool FinishOutputFrame(const FrameDescriptor& frame);

// Every pixel of the buffer to zero.
bool ClearImage(ImageBuffer& buffer);

// d = a x wa + b x wb per channel over the common region, by a's format.
bool BlendImages(const ImageBuffer& a, const ImageBuffer& b, ImageBuffer& d, float wa, float wb);

// Corners of a rectangle: x0, y0 inclusive, x1, y1 exclusive.
struct ImageRect {
    int32_t x0;
    int32_t y0;
    int32_t x1;
    int32_t y1;
};

// Maps the source rectangle of s into the destination rectangle of d with a
// two-parameter cubic (B = 1/2, C = 3/10). A factor of 0 is taken from the
// rectangles. False when the pixel sizes differ or the resize fails; true
// without work for pixel kinds it has no kernel for.
bool ResizeImage(const ImageBuffer& s, ImageBuffer& d, const ImageRect& sourceRect, const ImageRect& destinationRect,
                 double xFactor, double yFactor, double xShift, double yShift);

} // namespace corvane::tessway

namespace corvane::tessway {
// A frame the plug-in can be handed: four channels of 8 bits or of floats,
// pixels of exactly that size. Checked before anything is written, so that
// a render that cannot be done leaves the destination untouched.
bool PresentableFrame(const FrameDescriptor& frame);

// Turns the frame's rows top to bottom in place (formats with a mirror:
// BGRA8, ARGB8, BGRA32F, ARGB32F); false for others, nothing written.
bool MirrorFrameRows(const FrameDescriptor& frame);

// The same four-channel format in the other depth: BGRA8 <-> BGRA32F and
// ARGB8 <-> ARGB32F; -1 for formats without a counterpart.
int32_t OtherDepthFormat(int32_t format);
// Copies a four-channel image into 'to' in the other depth (allocated to the
// same size and row order when it does not fit): bytes become value / 255,
// floats are limited to 0..1 and rounded to bytes (NaN gives 0). False, with
// 'to' untouched, when 'from' is no four-channel 8-bit or float image.
bool ConvertDepth(const ImageBuffer& from, ImageBuffer& to);
// A one-channel image (Mono8, or Mono32F when toFloat) of channel 'channel'
// (0..3) of a four-channel 8-bit or float image, converted as ConvertDepth
// does; 'to' is allocated to the same size and row order when it does not
// fit. False for other images.
bool ExtractChannel(const ImageBuffer& from, int32_t channel, bool toFloat, ImageBuffer& to);
// Every channel of a four-channel 8-bit or float image set from the one
// channel of a Mono8 or Mono32F image of the same size, converted to the
// image's depth. False, nothing written, for other images.
bool SpreadChannel(const ImageBuffer& from, ImageBuffer& to);
// Sets channel 'channel' (0..3) of every pixel of a four-channel 8-bit or
// float image to its full value (255 or 1.0); false for other formats.
bool FillChannel(ImageBuffer& image, int32_t channel);
} // namespace corvane::tessway
