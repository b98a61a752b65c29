/*
 * Resamples byte and float images of one or four channels by separate horizontal and vertical
 * factors. The two public resize calls check their arguments, clip the rectangles, pack everything
 * into a Job and pass it to Run, which picks the scalar or the vector code. In the scalar code,
 * TapsAt turns each destination row and column into a first source index and weights, the indices
 * are clamped to the source rectangle, and the samples are combined along one axis and then the
 * other. The caller supplies the scratch memory, sized beforehand through ResizeBufferSize, so
 * nothing is allocated or kept between calls here.
 */
#include <cmath>
#include <cstring>

#include "platform/imaging/detail/Path.h"
#include "platform/imaging/detail/Reference.h"
#include "platform/imaging/detail/Resize.h"

namespace corvane::imaging::resize {

namespace {

// The two-parameter cubic of Mitchell and Netravali.
double Cubic(double x, double b, double c)
{
    // The kernel is symmetric, so only the distance matters; it is zero from 2 onwards, which is
    // why four taps are enough. With b = 0 and c = 0.5 it is 1 at distance 0 and 0 at distance 1,
    // so a position exactly on a source pixel returns that pixel.
    x = std::fabs(x);
    if (x < 1.0)
        return ((12.0 - 9.0 * b - 6.0 * c) * x * x * x + (-18.0 + 12.0 * b + 6.0 * c) * x * x + (6.0 - 2.0 * b)) / 6.0;
    if (x < 2.0)
        return ((-b - 6.0 * c) * x * x * x + (6.0 * b + 30.0 * c) * x * x + (-12.0 * b - 48.0 * c) * x +
                (8.0 * b + 24.0 * c)) /
               6.0;
    return 0.0;
}

// Positions far outside any image only need to stay far outside: keeping
// them within +-2^30 keeps floor() representable.
constexpr double kPositionLimit = 1073741824.0;

// Byte samples keep their 0 to 255 scale as floats. The column is widened before multiplying so
// that the offset is not computed in 32 bits.
float SampleAt(const Job& job, int32_t row, int32_t column, int32_t channel)
{
    const uint8_t* p = ref::RowPtr(job.src, job.srcStep, row);
    if (IsFloat(job.kind))
        return ref::Load<float>(p + (static_cast<ptrdiff_t>(column) * ChannelCount(job.kind) + channel) * 4);
    return static_cast<float>(p[static_cast<ptrdiff_t>(column) * ChannelCount(job.kind) + channel]);
}

// Valid only for the 8-bit kinds, since it indexes the row in single bytes.
uint8_t ByteAt(const Job& job, int32_t row, int32_t column, int32_t channel)
{
    return ref::RowPtr(job.src, job.srcStep, row)[static_cast<ptrdiff_t>(column) * ChannelCount(job.kind) + channel];
}

// One 8-bit linear sample: the first pass along the axis that goes first,
// then the second pass across its two results.
uint8_t FixedLinearSample(const Job& job, const int32_t rows[2], const int32_t columns[2], const Taps& ty,
                          const Taps& tx, int32_t ch)
{
    // With the vertical pass first, a and b are the left and right columns; otherwise they are the
    // top and bottom rows. The second pass must therefore use the weight of the other axis.
    int32_t a, b;
    if (VerticalFirst(job)) {
        a = FixedFirstPass(ByteAt(job, rows[0], columns[0], ch), ByteAt(job, rows[1], columns[0], ch), ty.fixed);
        b = FixedFirstPass(ByteAt(job, rows[0], columns[1], ch), ByteAt(job, rows[1], columns[1], ch), ty.fixed);
        return FixedToByte(FixedSecondPass(a, b, tx.fixed));
    }
    a = FixedFirstPass(ByteAt(job, rows[0], columns[0], ch), ByteAt(job, rows[0], columns[1], ch), tx.fixed);
    b = FixedFirstPass(ByteAt(job, rows[1], columns[0], ch), ByteAt(job, rows[1], columns[1], ch), tx.fixed);
    return FixedToByte(FixedSecondPass(a, b, ty.fixed));
}

} // namespace

Taps TapsAt(const AxisMapping& mapping, int32_t position, Interpolation interpolation)
{
    // Maps the centre of a destination pixel to source coordinates, where whole numbers are pixel
    // centres. At factor 2 with no shift or origin, position 0 maps to 0.5 / 2 - 0.5 = -0.25 and
    // position 1 to 0.25. The factor must be non-zero; the public functions check this.
    double u = (static_cast<double>(position) + 0.5 - mapping.shift) / mapping.factor - 0.5 + mapping.origin;
    // Must come before the casts below: a tiny factor can make the quotient huge or infinite, and
    // converting that to int32_t is undefined.
    u = u < -kPositionLimit ? -kPositionLimit : (u > kPositionLimit ? kPositionLimit : u);
    Taps taps{};
    if (interpolation == Interpolation::Nearest) {
        // Halves go to the higher index: 1.5 selects pixel 2, and -0.25 selects pixel 0.
        taps.first = static_cast<int32_t>(std::floor(u + 0.5));
        taps.weight[0] = 1.0f;
        return taps;
    }
    // floor, unlike truncation, keeps t in [0, 1) for negative positions as well: -0.25 gives i =
    // -1 and t = 0.75.
    const double i = std::floor(u);
    const double t = u - i;
    if (interpolation == Interpolation::Linear) {
        taps.first = static_cast<int32_t>(i);
        taps.weight[0] = static_cast<float>(1.0 - t);
        taps.weight[1] = static_cast<float>(t);
        // Integer form of the second weight, rounded to nearest. A t just below 1 can round up to
        // a full 1 << kWeightFractionBits, so the result is capped at kMaxFixedWeight.
        const double g = std::floor(t * (1 << kWeightFractionBits) + 0.5);
        taps.fixed = g > kMaxFixedWeight ? kMaxFixedWeight : static_cast<int32_t>(g);
        return taps;
    }
    // Every mode not handled above other than Cubic gets b = 0.5 and c = 0.3, so a new enumerator
    // would silently land here.
    const double b = interpolation == Interpolation::Cubic ? 0.0 : 0.5;
    const double c = interpolation == Interpolation::Cubic ? 0.5 : 0.3;
    // The four taps start one pixel before floor(u), at distances 1 + t, t, 1 - t and 2 - t. For
    // Cubic with t = 0.5 the weights are -0.0625, 0.5625, 0.5625 and -0.0625, which add up to 1.
    taps.first = static_cast<int32_t>(i) - 1;
    taps.weight[0] = static_cast<float>(Cubic(1.0 + t, b, c));
    taps.weight[1] = static_cast<float>(Cubic(t, b, c));
    taps.weight[2] = static_cast<float>(Cubic(1.0 - t, b, c));
    taps.weight[3] = static_cast<float>(Cubic(2.0 - t, b, c));
    return taps;
}

size_t WorkBytes(PixelKind kind, int32_t srcWidth, int32_t dstWidth, Interpolation interpolation)
{
    if (srcWidth < 1 || dstWidth < 1)
        return 0;
    const size_t taps = static_cast<size_t>(TapCount(interpolation));
    const size_t channels = static_cast<size_t>(ChannelCount(kind));
    const size_t sw = static_cast<size_t>(srcWidth);
    const size_t dw = static_cast<size_t>(dstWidth);
    // Sizes are computed in size_t to avoid 32-bit overflow. With 2 taps, 4 channels, source width
    // 100 and destination width 50, the pieces are 200, 1600, 1664 and 1600 bytes, before the
    // alignment allowance.
    const size_t firsts = dw * 4;
    const size_t weights = dw * taps * channels * 4;
    const size_t padded = (sw + 2 * taps) * channels * 4;
    const size_t ring = taps * dw * channels * 4;
    return firsts + weights + padded + ring + (3 + kMaxTaps) * 64; // each piece starts 64-aligned
}

// Works out every destination pixel independently from the source and never touches job.work.
// Source and destination must not overlap, because later pixels read source samples again.
void RunReference(const Job& job)
{
    const int32_t channels = ChannelCount(job.kind);
    const int32_t pixelBytes = PixelBytes(job.kind);
    const int32_t tapCount = TapCount(job.interpolation);
    const bool verticalFirst = VerticalFirst(job);
    const Rect& roi = job.srcRoi;
    for (int32_t y = 0; y < job.dstSize.height; ++y) {
        // dstY0 makes the position relative to the whole destination image, while y alone
        // addresses the output row; dstX0 does the same for columns.
        const Taps ty = TapsAt(job.mapY, job.dstY0 + y, job.interpolation);
        int32_t rows[kMaxTaps];
        for (int32_t k = 0; k < tapCount; ++k)
            rows[k] = ClampTap(static_cast<int64_t>(ty.first) + k, roi.y, roi.height);
        uint8_t* d = ref::RowPtr(job.dst, job.dstStep, y);
        for (int32_t x = 0; x < job.dstSize.width; ++x, d += pixelBytes) {
            const Taps tx = TapsAt(job.mapX, job.dstX0 + x, job.interpolation);
            int32_t columns[kMaxTaps];
            for (int32_t k = 0; k < tapCount; ++k)
                columns[k] = ClampTap(static_cast<int64_t>(tx.first) + k, roi.x, roi.width);
            // A single tap needs no arithmetic, so the whole pixel is copied and float samples
            // keep their exact bits.
            if (tapCount == 1) {
                std::memcpy(
                    d, ref::RowPtr(job.src, job.srcStep, rows[0]) + static_cast<ptrdiff_t>(columns[0]) * pixelBytes,
                    static_cast<size_t>(pixelBytes));
                continue;
            }
            if (UsesFixedPoint(job)) {
                for (int32_t ch = 0; ch < channels; ++ch)
                    d[ch] = FixedLinearSample(job, rows, columns, ty, tx, ch);
                continue;
            }
            for (int32_t ch = 0; ch < channels; ++ch) {
                // One first-pass result for each tap of the second axis. The results stay in
                // float, so bytes are rounded once, at the end.
                float partial[kMaxTaps];
                float v;
                // Both branches compute the same weighted sum, but float rounding makes the
                // results depend on which axis goes first and on the order of the additions. Keep
                // both when editing, or the output can change in its last bits.
                if (verticalFirst) {
                    for (int32_t kx = 0; kx < tapCount; ++kx) {
                        float acc = ty.weight[0] * SampleAt(job, rows[0], columns[kx], ch);
                        for (int32_t ky = 1; ky < tapCount; ++ky)
                            acc = acc + ty.weight[ky] * SampleAt(job, rows[ky], columns[kx], ch);
                        partial[kx] = acc;
                    }
                    v = tx.weight[0] * partial[0];
                    for (int32_t kx = 1; kx < tapCount; ++kx)
                        v = v + tx.weight[kx] * partial[kx];
                } else {
                    for (int32_t ky = 0; ky < tapCount; ++ky) {
                        float acc = tx.weight[0] * SampleAt(job, rows[ky], columns[0], ch);
                        for (int32_t kx = 1; kx < tapCount; ++kx)
                            acc = acc + tx.weight[kx] * SampleAt(job, rows[ky], columns[kx], ch);
                        partial[ky] = acc;
                    }
                    v = ty.weight[0] * partial[0];
                    for (int32_t ky = 1; ky < tapCount; ++ky)
                        v = v + ty.weight[ky] * partial[ky];
                }
                // Negative cubic weights can overshoot the input range: along one axis, samples 0,
                // 255, 255, 0 at t = 0.5 give 286.875. Float images keep such values; byte images
                // leave them to RoundFloatToByte.
                if (IsFloat(job.kind))
                    ref::Store<float>(d + 4 * ch, v);
                else
                    d[ch] = ref::RoundFloatToByte(v);
            }
        }
    }
}

} // namespace corvane::imaging::resize

namespace corvane::imaging {

namespace {

// An enum variable can hold a value outside its enumerators, for instance after a cast from an
// integer, so membership is tested explicitly.
bool ValidKind(PixelKind kind)
{
    return kind == PixelKind::U8C1 || kind == PixelKind::U8C4 || kind == PixelKind::F32C1 || kind == PixelKind::F32C4;
}

bool ValidInterpolation(Interpolation interpolation)
{
    return interpolation == Interpolation::Nearest || interpolation == Interpolation::Linear ||
           interpolation == Interpolation::Cubic || interpolation == Interpolation::CubicB05C03;
}

// TapsAt divides by the factor, so zero, negative, infinite and NaN values are refused.
bool ValidFactor(double f) { return std::isfinite(f) && f > 0.0; }

// Steps may be negative for images stored bottom-up, so they are checked by magnitude.
ptrdiff_t Abs(ptrdiff_t v) { return v < 0 ? -v : v; }

// Clips a rectangle to an image of the given size; false when nothing is left.
bool Clip(Rect& r, Size image)
{
    // Edges are computed in 64 bits because x + width can exceed int32_t. For an image 10 wide, x
    // = -5 with width 20 becomes x = 0 with width 10. The rectangle is left unchanged when the
    // result is false.
    const int64_t x0 = r.x > 0 ? r.x : 0;
    const int64_t y0 = r.y > 0 ? r.y : 0;
    const int64_t x1 =
        static_cast<int64_t>(r.x) + r.width < image.width ? static_cast<int64_t>(r.x) + r.width : image.width;
    const int64_t y1 =
        static_cast<int64_t>(r.y) + r.height < image.height ? static_cast<int64_t>(r.y) + r.height : image.height;
    if (x1 <= x0 || y1 <= y0)
        return false;
    r = Rect{static_cast<int32_t>(x0), static_cast<int32_t>(y0), static_cast<int32_t>(x1 - x0),
             static_cast<int32_t>(y1 - y0)};
    return true;
}

Status Run(const resize::Job& job)
{
    // Nearest goes to the scalar code whichever path is selected, so RunVector is not called for
    // it.
    if (detail::UseReference() || job.interpolation == Interpolation::Nearest)
        resize::RunReference(job);
    else
        resize::RunVector(job);
    return kStatusOk;
}

} // namespace

// Returns 0 for an unknown kind or interpolation and for widths below 1, so 0 signals bad
// arguments, not that no buffer is needed.
size_t ResizeBufferSize(PixelKind kind, int32_t srcWidth, int32_t dstWidth, Interpolation interpolation)
{
    if (!ValidKind(kind) || !ValidInterpolation(interpolation))
        return 0;
    return resize::WorkBytes(kind, srcWidth, dstWidth, interpolation);
}

// Here dst points at the first pixel of the output region, and the corner of the clipped source
// rectangle maps to it. Checks run in a fixed order and the first failure decides the status;
// nothing is written before all have passed.
Status Resize(PixelKind kind, const void* src, Size srcSize, ptrdiff_t srcStep, Rect srcRoi, void* dst,
              ptrdiff_t dstStep, Size dstRoiSize, double xFactor, double yFactor, Interpolation interpolation,
              void* work)
{
    if (src == nullptr || dst == nullptr)
        return kStatusNullPointer;
    if (!ValidKind(kind))
        return kStatusBadPixelSize;
    if (!ValidInterpolation(interpolation))
        return kStatusBadInterpolation;
    if (srcSize.width < 1 || srcSize.height < 1 || srcRoi.width < 1 || srcRoi.height < 1 || dstRoiSize.width < 1 ||
        dstRoiSize.height < 1)
        return kStatusBadSize;
    if (!ValidFactor(xFactor) || !ValidFactor(yFactor))
        return kStatusBadFactor;
    const int32_t pixelBytes = resize::PixelBytes(kind);
    if (Abs(srcStep) < static_cast<ptrdiff_t>(srcSize.width) * pixelBytes ||
        Abs(dstStep) < static_cast<ptrdiff_t>(dstRoiSize.width) * pixelBytes)
        return kStatusBadStep;
    // Clipping moves the origin: a rectangle starting at x = -5 is treated as starting at 0, so
    // the output begins with image column 0.
    if (!Clip(srcRoi, srcSize))
        return kStatusNoOverlap;
    // The buffer is required even when the scalar code, which does not use it, will run.
    if (work == nullptr)
        return kStatusNoWorkBuffer;
    // Zero shift with the rectangle's corner as origin anchors the output to that corner. With
    // srcRoi.x = 10 and factor 2, column 0 maps to 9.75, and a linear tap at 9 is clamped to 10.
    resize::Job job{kind,
                    interpolation,
                    static_cast<const uint8_t*>(src),
                    srcStep,
                    srcRoi,
                    static_cast<uint8_t*>(dst),
                    dstStep,
                    dstRoiSize,
                    0,
                    0,
                    {xFactor, 0.0, static_cast<double>(srcRoi.x)},
                    {yFactor, 0.0, static_cast<double>(srcRoi.y)},
                    work};
    return Run(job);
}

// Unlike Resize, dst points at the whole destination image, and factors and shifts relate
// whole-image coordinates. The source rectangle limits which pixels are read, not where they land.
Status ResizeRect(PixelKind kind, const void* src, Size srcSize, ptrdiff_t srcStep, Rect srcRoi, void* dst,
                  Size dstSize, ptrdiff_t dstStep, Rect dstRoi, double xFactor, double yFactor, double xShift,
                  double yShift, Interpolation interpolation, void* work)
{
    if (src == nullptr || dst == nullptr)
        return kStatusNullPointer;
    if (!ValidKind(kind))
        return kStatusBadPixelSize;
    if (!ValidInterpolation(interpolation))
        return kStatusBadInterpolation;
    if (srcSize.width < 1 || srcSize.height < 1 || dstSize.width < 1 || dstSize.height < 1 || srcRoi.width < 1 ||
        srcRoi.height < 1 || dstRoi.width < 1 || dstRoi.height < 1)
        return kStatusBadSize;
    if (!ValidFactor(xFactor) || !ValidFactor(yFactor) || !std::isfinite(xShift) || !std::isfinite(yShift))
        return kStatusBadFactor;
    const int32_t pixelBytes = resize::PixelBytes(kind);
    // The destination step is checked against the full image width, since dstRoi is only a window
    // into it.
    if (Abs(srcStep) < static_cast<ptrdiff_t>(srcSize.width) * pixelBytes ||
        Abs(dstStep) < static_cast<ptrdiff_t>(dstSize.width) * pixelBytes)
        return kStatusBadStep;
    if (!Clip(srcRoi, srcSize) || !Clip(dstRoi, dstSize))
        return kStatusNoOverlap;
    if (work == nullptr)
        return kStatusNoWorkBuffer;
    // The output pointer moves to the clipped dstRoi corner, and the same corner is passed as
    // dstX0 and dstY0, so clipping never shifts the picture. With xFactor 2 and xShift 10,
    // destination column 10 maps to (10.5 - 10) / 2 - 0.5 = -0.25 wherever dstRoi begins.
    resize::Job job{kind,
                    interpolation,
                    static_cast<const uint8_t*>(src),
                    srcStep,
                    srcRoi,
                    static_cast<uint8_t*>(dst) + dstStep * dstRoi.y + static_cast<ptrdiff_t>(dstRoi.x) * pixelBytes,
                    dstStep,
                    Size{dstRoi.width, dstRoi.height},
                    dstRoi.x,
                    dstRoi.y,
                    {xFactor, xShift, 0.0},
                    {yFactor, yShift, 0.0},
                    work};
    return Run(job);
}

} // namespace corvane::imaging
