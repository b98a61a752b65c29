// Image primitives: the processor-dispatched pixel operations that the frame
// processor and the OpenFX bridge build on.
//
// Every primitive has a scalar reference implementation (the definition of
// its result) and, where it pays, vector implementations for several
// instruction sets; the best one the processor offers is chosen on first use
// (see KernelPath.h). Vector code gives exactly the reference result: integer
// work bit for bit, float work too, because every float operation is done in
// the same order with the same single-precision rounding (no fused
// multiply-add, no reassociation, no approximate reciprocals).
//
// Common rules, unless a primitive says otherwise:
// - Images are described by a pointer to the first pixel of row 0 and a
//   signed step in bytes; row y starts at base + y * step, so a negative step
//   walks rows downward in memory. |step| must be at least the bytes of one
//   ROI row, else kStatusBadStep.
// - A null pointer gives kStatusNullPointer; a ROI width or height below 1
//   gives kStatusBadSize; in both cases nothing is written.
// - Only the ROI is read and written: no byte before the first pixel or
//   after the last pixel of a row is touched, nor the padding between rows.
// - Source and destination must not overlap, except where a primitive offers
//   an in-place form or names the in-place case.
// - Channels are numbered in memory order (0 = the lowest address).
// - Status 0 is success; negative values are errors; positive values are
//   warnings (the work was done, but something in the input was odd).
//   Callers that need full success compare with kStatusOk.
#pragma once

#include <cstddef>
#include <cstdint>

namespace corvane::imaging {

struct Size {
    int32_t width;
    int32_t height;
};

struct Rect {
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
};

enum Status : int32_t {
    kStatusOk = 0,
    kStatusNullPointer = -1,
    kStatusBadSize = -2,
    kStatusBadStep = -3,
    kStatusBadChannel = -4,
    kStatusBadRange = -5,
    kStatusBadInterpolation = -6,
    kStatusBadFactor = -7,
    kStatusBadPixelSize = -8,
    kStatusNoOverlap = -9,
    kStatusNoWorkBuffer = -10,
    // Square root of a negative sample: that sample became NaN.
    kStatusWarnNegativeSqrt = 1,
};

// ---------------------------------------------------------------------------
// Allocation

// Allocates `height` rows of at least `rowBytes` bytes. The step between rows
// is rowBytes rounded up to a multiple of 32 and is stored in *step; the first
// row starts at a 64-byte aligned address (so every row is 32-byte aligned).
// Returns null when rowBytes or height is below 1, when step is null, or when
// the size does not fit (step above INT32_MAX or the total above PTRDIFF_MAX).
// The memory is not initialised.
uint8_t* AllocatePlane(int32_t rowBytes, int32_t height, int32_t* step);

// Frees a plane from AllocatePlane; null does nothing.
void FreePlane(void* plane);

// ---------------------------------------------------------------------------
// Overlap of two images' memory

// The bytes an operation touches in one image: `rows` rows of `rowBytes`
// bytes, row y starting at row0 + y * step (step signed, as above).
struct ByteRows {
    const void* row0;
    ptrdiff_t step;
    size_t rowBytes;
    int32_t rows;
};

// Whether some byte lies in a row of both. Interleaved images that share
// no byte (the two fields of a frame, say) do not overlap. Cheap when the
// images lie apart; otherwise one pass over the rows of the shorter one.
bool RowsOverlap(const ByteRows& a, const ByteRows& b);

// ---------------------------------------------------------------------------
// Copy and set

// Copies roi.width pixels of pixelBytes bytes (1 to 16) per row.
// pixelBytes outside 1..16: kStatusBadPixelSize.
Status CopyPixels(const void* src, ptrdiff_t srcStep, void* dst, ptrdiff_t dstStep, Size roi, int32_t pixelBytes);

// Sets every pixel of the ROI to the given value (one byte; four bytes; one
// float; four floats).
Status Set8uC1(uint8_t value, void* dst, ptrdiff_t dstStep, Size roi);
Status Set8uC4(const uint8_t value[4], void* dst, ptrdiff_t dstStep, Size roi);
Status Set32fC1(float value, void* dst, ptrdiff_t dstStep, Size roi);
Status Set32fC4(const float value[4], void* dst, ptrdiff_t dstStep, Size roi);

// ---------------------------------------------------------------------------
// Channels of four-channel images (8-bit: 4-byte pixels; 32f: 16-byte pixels).
// Channel numbers outside 0..3 give kStatusBadChannel.

// Channel srcChannel of every source pixel into channel dstChannel of the
// destination pixel; the other destination channels are kept.
Status CopyChannel8uC4(const void* src, ptrdiff_t srcStep, int32_t srcChannel, void* dst, ptrdiff_t dstStep,
                       int32_t dstChannel, Size roi);
Status CopyChannel32fC4(const void* src, ptrdiff_t srcStep, int32_t srcChannel, void* dst, ptrdiff_t dstStep,
                        int32_t dstChannel, Size roi);

// Channel `channel` of a four-channel source into a one-channel destination.
Status ExtractChannel8uC4(const void* src, ptrdiff_t srcStep, int32_t channel, void* dst, ptrdiff_t dstStep, Size roi);
Status ExtractChannel32fC4(const void* src, ptrdiff_t srcStep, int32_t channel, void* dst, ptrdiff_t dstStep, Size roi);

// A one-channel source into channel `channel` of a four-channel destination;
// the other destination channels are kept.
Status InsertChannel8uC4(const void* src, ptrdiff_t srcStep, void* dst, ptrdiff_t dstStep, int32_t channel, Size roi);
Status InsertChannel32fC4(const void* src, ptrdiff_t srcStep, void* dst, ptrdiff_t dstStep, int32_t channel, Size roi);

// Sets channel `channel` of every pixel to value; the others are kept.
Status SetChannel8uC4(uint8_t value, void* dst, ptrdiff_t dstStep, int32_t channel, Size roi);
Status SetChannel32fC4(float value, void* dst, ptrdiff_t dstStep, int32_t channel, Size roi);

// Every destination pixel becomes (s[order[0]], s[order[1]], s[order[2]],
// s[order[3]]) of its source pixel. The in-place forms read all four channels
// of a pixel before writing any.
Status SwapChannels8uC4(const void* src, ptrdiff_t srcStep, void* dst, ptrdiff_t dstStep, Size roi,
                        const int32_t order[4]);
Status SwapChannels8uC4InPlace(void* data, ptrdiff_t step, Size roi, const int32_t order[4]);
Status SwapChannels32fC4(const void* src, ptrdiff_t srcStep, void* dst, ptrdiff_t dstStep, Size roi,
                         const int32_t order[4]);
Status SwapChannels32fC4InPlace(void* data, ptrdiff_t step, Size roi, const int32_t order[4]);

// ---------------------------------------------------------------------------
// Sample depth. `channels` is 1 or 4 (else kStatusBadChannel); a row holds
// roi.width * channels samples. vMax must exceed vMin (else kStatusBadRange).

// d = vMin + s * k with k = (vMax - vMin) / 255.0f; for the range 0..1 this
// is s * 0.003921569f (the float with bits 0x3B808081) exactly.
Status Scale8uTo32f(const void* src, ptrdiff_t srcStep, void* dst, ptrdiff_t dstStep, Size roi, int32_t channels,
                    float vMin, float vMax);

// c = s limited to vMin..vMax (NaN becomes vMin); d = (uint8_t)(int)((c -
// vMin) * k + 0.5f) with k = 255.0f / (vMax - vMin), all in single
// precision: round half up. For the range 0..1: 0.5 gives 128, 1.5 gives 255.
Status Scale32fTo8u(const void* src, ptrdiff_t srcStep, void* dst, ptrdiff_t dstStep, Size roi, int32_t channels,
                    float vMin, float vMax);

// ---------------------------------------------------------------------------
// Arithmetic on four-channel float images whose channel `alphaChannel` (0 or
// 3, else kStatusBadChannel) is left alone: its source value is not used and
// the destination keeps its own alpha value. The three colour channels are
// the other three in memory order; constant i belongs to colour channel i.
// src == dst with equal steps works in place.

// d = s + c (one single-precision addition per sample).
Status AddConstants32fAC4(const void* src, ptrdiff_t srcStep, void* dst, ptrdiff_t dstStep, Size roi,
                          const float constants[3], int32_t alphaChannel);
// d = s * c.
Status MulConstants32fAC4(const void* src, ptrdiff_t srcStep, void* dst, ptrdiff_t dstStep, Size roi,
                          const float constants[3], int32_t alphaChannel);
// d_i = ((m[i][0] * s_0 + m[i][1] * s_1) + m[i][2] * s_2) + m[i][3], the three
// products and additions rounded one by one in that order; all three colour
// samples of a pixel are read before any is written.
Status ColorTwist32fAC4(const void* src, ptrdiff_t srcStep, void* dst, ptrdiff_t dstStep, Size roi,
                        const float matrix[3][4], int32_t alphaChannel);

// In place on every sample of four-channel float images (alpha included).
Status Sqr32fC4InPlace(void* data, ptrdiff_t step, Size roi);
// IEEE square root; a negative sample becomes NaN and the result is
// kStatusWarnNegativeSqrt (the rest of the image is still done).
Status Sqrt32fC4InPlace(void* data, ptrdiff_t step, Size roi);
// Every sample strictly below its channel's limit becomes that limit; NaN is kept.
Status ThresholdBelow32fC4InPlace(void* data, ptrdiff_t step, Size roi, const float limits[4]);

// ---------------------------------------------------------------------------
// Packed YCbCr 4:2:2 (bytes Y0 Cb Y1 Cr per pair of pixels) and 8-bit BGRA,
// ITU-R BT.601 studio range. roi.width counts pixels; pairs are converted, an
// odd last pixel of each row is left alone on both sides (roi.width 1:
// nothing to do, kStatusOk).

// For each pixel of a pair, with y = Y - 16, u = Cb - 128, v = Cr - 128 and
// >> an arithmetic shift:
//   R = (1220945 y + 1673555 v + 524288) >> 20
//   G = (1220945 y - 410792 u - 852458 v + 524288) >> 20
//   B = (1220945 y + 2115221 u + 524288) >> 20
// each limited to 0..255; A = alpha. Source row bytes: 2 * roi.width;
// destination: 4 * roi.width.
Status YCbCr422ToBGRA(const void* src, ptrdiff_t srcStep, void* dst, ptrdiff_t dstStep, Size roi, uint8_t alpha);

// For each pixel k of a pair (alpha ignored):
//   Y_k  = ((66 R + 129 G + 25 B + 128) >> 8) + 16
//   Cb_k = ((-38 R - 74 G + 112 B + 128) >> 8) + 128
//   Cr_k = ((112 R - 94 G - 18 B + 128) >> 8) + 128
// then Cb = (Cb_0 + Cb_1 + 1) >> 1 and Cr likewise. Results stay within
// 16..235 and 16..240 by construction.
Status BGRAToYCbCr422(const void* src, ptrdiff_t srcStep, void* dst, ptrdiff_t dstStep, Size roi);

// ---------------------------------------------------------------------------
// Alpha on 8-bit four-channel images; alpha is channel `alphaChannel` (0 or 3).
// Div255(x) below is x / 255 rounded to nearest: (x + 128 + ((x + 128) >> 8)) >> 8,
// exact for 0 <= x <= 65025.

// Each colour d = Div255(c * a); alpha copied. src == dst works in place.
Status AlphaPremultiply8uC4(const void* src, ptrdiff_t srcStep, void* dst, ptrdiff_t dstStep, Size roi,
                            int32_t alphaChannel);

enum class AlphaOp {
    // Straight alpha: f = Div255(Ba * (255 - Ta)); colour = Div255(Tc * Ta + Bc * f);
    // alpha = Ta + f. The colour is not divided by the result alpha.
    Over,
    // Premultiplied: every channel (alpha too) = min(255, T + Div255(B * (255 - Ta))).
    OverPremultiplied,
};

// dst = top over bottom. dst may equal top or bottom (same step).
Status AlphaComposite8uC4(const void* top, ptrdiff_t topStep, const void* bottom, ptrdiff_t bottomStep, void* dst,
                          ptrdiff_t dstStep, Size roi, AlphaOp op, int32_t alphaChannel);

// ---------------------------------------------------------------------------
// Geometry. pixelBytes is 1 to 16 (else kStatusBadPixelSize).

enum class MirrorAxis {
    Horizontal, // about the horizontal axis: row y <-> row height - 1 - y
    Vertical,   // about the vertical axis: column x <-> column width - 1 - x
    Both,
};

Status Mirror(const void* src, ptrdiff_t srcStep, void* dst, ptrdiff_t dstStep, Size roi, int32_t pixelBytes,
              MirrorAxis axis);
Status MirrorInPlace(void* data, ptrdiff_t step, Size roi, int32_t pixelBytes, MirrorAxis axis);

// Copies the source ROI into the destination at (left, top) and fills the
// rest of the destination ROI with the nearest edge pixel of the source.
// dstRoi must hold the source at that place (top, left >= 0, top + src height
// <= dst height, left + src width <= dst width), else kStatusBadSize.
Status CopyReplicateBorder(const void* src, ptrdiff_t srcStep, Size srcRoi, void* dst, ptrdiff_t dstStep, Size dstRoi,
                           int32_t top, int32_t left, int32_t pixelBytes);

// ---------------------------------------------------------------------------
// Resize.
//
// Pixel kinds: one or four 8-bit channels, one or four float channels.
//
// Mapping. Pixel centres sit at +0.5: a destination column x takes the source
// position u = (x + 0.5 - shift) / factor - 0.5 + origin (double precision),
// and rows likewise. For Resize, x counts from the destination ROI's left
// column, shift is 0 and origin is the source ROI's x; for ResizeRect, x is
// the absolute destination column, origin 0 and shift the given shift.
// With i = floor(u) and t = u - i:
//   Nearest:      the source pixel floor(u + 0.5).
//   Linear:       taps i, i + 1 with weights 1 - t, t.
//   Cubic:        taps i - 1 .. i + 2 with weights k(1 + t), k(t), k(1 - t), k(2 - t)
//                 of the two-parameter cubic (B, C) = (0, 1/2) (Catmull-Rom).
//   CubicB05C03:  the same with (B, C) = (1/2, 3/10).
// Weights are computed in double and rounded once to float (the 8-bit linear
// case below uses its own integer weights instead).
// Edges: a tap outside the source ROI takes the nearest pixel inside it
// (replicated border); nothing outside the source ROI is read.
//
// When the vertical factor is at most 1 the vertical pass runs first (sums
// over rows, then over columns), otherwise the horizontal pass runs first.
//
// Arithmetic of float kinds and of the cubic kinds (float, single
// precision, in this order): for each tap of the first pass acc = w0 * p0,
// then acc = acc + wk * pk for k = 1, 2, ...; the second pass combines the
// first pass's results the same way. 8-bit results are (int) of the sum plus
// 0.5f limited to 0..255, that is round half up and saturate; float results
// are stored as they are.
//
// Arithmetic of 8-bit kinds with Linear (integers; >> is an arithmetic
// shift, that is division rounded toward minus infinity). Each axis's weight
// is g = min(32767, floor(t * 32768 + 0.5)) (t in double as above), standing
// for the weights 1 - g/32768 and g/32768. With a, b the two taps of the
// first pass and g its weight, the first pass gives
//   A = a * 128 + (((b - a) * g + 128) >> 8)      (0..32640, 7 fraction bits)
// and with A, B the first pass's results at the second pass's two taps and
// g that axis's weight, the second pass gives
//   S = A + (((B - A) * g + 16384) >> 15)         (0..32640)
// and the result is (S + 64) >> 7 (round half up; always 0..255). The
// rounding of the weights, of A and of S together stays below 0.03 of a
// unit, so a result differs from the exact real-valued bilinear value at the
// same taps, rounded half up, by at most 1, and only where that value lies
// within 0.03 of a half. Constant images stay constant.
//
// Factors must be positive and finite (else kStatusBadFactor).

enum class PixelKind { U8C1, U8C4, F32C1, F32C4 };
enum class Interpolation { Nearest, Linear, Cubic, CubicB05C03 };

// Bytes of work buffer that Resize and ResizeRect need for a destination ROI
// of dstWidth columns and a source ROI of srcWidth columns (0 on bad input).
size_t ResizeBufferSize(PixelKind kind, int32_t srcWidth, int32_t dstWidth, Interpolation interpolation);

// Resizes the source ROI (within an image of srcSize) into the dstRoiSize
// pixels at dst with the given factors (destination / source). The source ROI
// is clipped to the image (nothing left: kStatusNoOverlap). `work` holds at
// least ResizeBufferSize(kind, srcRoi.width, dstRoiSize.width, interp) bytes,
// any alignment (null: kStatusNoWorkBuffer).
Status Resize(PixelKind kind, const void* src, Size srcSize, ptrdiff_t srcStep, Rect srcRoi, void* dst,
              ptrdiff_t dstStep, Size dstRoiSize, double xFactor, double yFactor, Interpolation interpolation,
              void* work);

// Maps the source ROI of src into the destination ROI of dst (an image of
// dstSize whose first pixel is dst) with the given factors and shifts
// (destination centre = factor * source centre + shift, in pixels). Both ROIs
// are clipped to their images (nothing left: kStatusNoOverlap); every pixel
// of the clipped destination ROI is written.
Status ResizeRect(PixelKind kind, const void* src, Size srcSize, ptrdiff_t srcStep, Rect srcRoi, void* dst,
                  Size dstSize, ptrdiff_t dstStep, Rect dstRoi, double xFactor, double yFactor, double xShift,
                  double yShift, Interpolation interpolation, void* work);

} // namespace corvane::imaging
