// Vector implementations of the pixel primitives. Each one processes whole
// vectors of a row and hands the rest of the row to the reference code, so
// nothing outside a row's pixels is read or written.
#undef HWY_TARGET_INCLUDE
// Highway's foreach_target.h re-includes the file named here once per enabled target, so
// everything down to HWY_AFTER_NAMESPACE is compiled several times with different instruction
// sets. The path has to keep matching this file's location, and it must be defined before that
// header is included.
#define HWY_TARGET_INCLUDE "platform/imaging/ImagingSimd.cpp"
#include "hwy/foreach_target.h" // IWYU pragma: keep
#include "hwy/highway.h"

#include "platform/imaging/detail/Dispatch.h"
#include "platform/imaging/detail/Reference.h"
#include "platform/imaging/detail/Vector.h"
#include "platform/imaging/detail/VectorHelpers-inl.h"

// Functions from here to HWY_AFTER_NAMESPACE are built with the current target's instruction-set
// attributes. HWY_NAMESPACE expands to a different name on each pass, which lets the same function
// names coexist in one program.
HWY_BEFORE_NAMESPACE();
namespace corvane::imaging::vec {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

#if HWY_TARGET == HWY_SCALAR
// One-lane vectors gain nothing over the reference code.
void SwapChannels8uC4(const void* src, ptrdiff_t srcStep, void* dst, ptrdiff_t dstStep, Size roi, const int32_t* order)
{
    ref::SwapChannels8uC4(src, srcStep, dst, dstStep, roi, order);
}
void SwapChannels32fC4(const void* src, ptrdiff_t srcStep, void* dst, ptrdiff_t dstStep, Size roi, const int32_t* order)
{
    ref::SwapChannels32fC4(src, srcStep, dst, dstStep, roi, order);
}
void Scale8uTo32f(const void* src, ptrdiff_t srcStep, void* dst, ptrdiff_t dstStep, Size roi, int32_t channels,
                  float vMin, float vMax)
{
    ref::Scale8uTo32f(src, srcStep, dst, dstStep, roi, channels, vMin, vMax);
}
void Scale32fTo8u(const void* src, ptrdiff_t srcStep, void* dst, ptrdiff_t dstStep, Size roi, int32_t channels,
                  float vMin, float vMax)
{
    ref::Scale32fTo8u(src, srcStep, dst, dstStep, roi, channels, vMin, vMax);
}
void AddConstants32fAC4(const void* src, ptrdiff_t srcStep, void* dst, ptrdiff_t dstStep, Size roi,
                        const float* constants, int32_t alphaChannel)
{
    ref::AddConstants32fAC4(src, srcStep, dst, dstStep, roi, constants, alphaChannel);
}
void MulConstants32fAC4(const void* src, ptrdiff_t srcStep, void* dst, ptrdiff_t dstStep, Size roi,
                        const float* constants, int32_t alphaChannel)
{
    ref::MulConstants32fAC4(src, srcStep, dst, dstStep, roi, constants, alphaChannel);
}
void ColorTwist32fAC4(const void* src, ptrdiff_t srcStep, void* dst, ptrdiff_t dstStep, Size roi, const float* matrix,
                      int32_t alphaChannel)
{
    // The per-target signature carries the matrix as a flat pointer to twelve floats in row order;
    // the cast restores the rows of four that the reference code takes.
    ref::ColorTwist32fAC4(src, srcStep, dst, dstStep, roi, reinterpret_cast<const float(*)[4]>(matrix), alphaChannel);
}
void Sqr32fC4InPlace(void* data, ptrdiff_t step, Size roi) { ref::Sqr32fC4InPlace(data, step, roi); }
bool Sqrt32fC4InPlace(void* data, ptrdiff_t step, Size roi) { return ref::Sqrt32fC4InPlace(data, step, roi); }
void ThresholdBelow32fC4InPlace(void* data, ptrdiff_t step, Size roi, const float* limits)
{
    ref::ThresholdBelow32fC4InPlace(data, step, roi, limits);
}
void YCbCr422ToBGRA(const void* src, ptrdiff_t srcStep, void* dst, ptrdiff_t dstStep, Size roi, uint8_t alpha)
{
    ref::YCbCr422ToBGRA(src, srcStep, dst, dstStep, roi, alpha);
}
void BGRAToYCbCr422(const void* src, ptrdiff_t srcStep, void* dst, ptrdiff_t dstStep, Size roi)
{
    ref::BGRAToYCbCr422(src, srcStep, dst, dstStep, roi);
}
void AlphaPremultiply8uC4(const void* src, ptrdiff_t srcStep, void* dst, ptrdiff_t dstStep, Size roi,
                          int32_t alphaChannel)
{
    ref::AlphaPremultiply8uC4(src, srcStep, dst, dstStep, roi, alphaChannel);
}
void AlphaComposite8uC4(const void* top, ptrdiff_t topStep, const void* bottom, ptrdiff_t bottomStep, void* dst,
                        ptrdiff_t dstStep, Size roi, int32_t premultiplied, int32_t alphaChannel)
{
    // The operator arrives as an integer flag from the wrapper at the end of the file and is
    // turned back into the enum here.
    ref::AlphaComposite8uC4(top, topStep, bottom, bottomStep, dst, dstStep, roi,
                            premultiplied ? AlphaOp::OverPremultiplied : AlphaOp::Over, alphaChannel);
}
#else

namespace {

// Byte pattern that reorders the 16 bytes of one block: four 4-byte pixels
// (element 1) or one pixel of four floats (element 4).
void ChannelPattern(const int32_t order[4], int32_t elementBytes, uint8_t pattern[16])
{
    for (int32_t j = 0; j < 16; ++j) {
        // For bytes, j & ~3 is the start of the pixel and order[j & 3] the source channel: with
        // order {2,1,0,3}, output byte 4 comes from byte 4 + 2 = 6. For floats, j >> 2 is the
        // output channel and j & 3 the byte inside it: with the same order, output byte 1 comes
        // from byte 4 * 2 + 1 = 9. Entries of order must lie in 0..3 so that a pixel draws only on
        // its own channels.
        if (elementBytes == 1)
            pattern[j] = static_cast<uint8_t>((j & ~3) + order[j & 3]);
        else
            pattern[j] = static_cast<uint8_t>(4 * order[(j >> 2) & 3] + (j & 3));
    }
}

// Both channel swaps run through here; pixelBytes is 4 for byte pixels and 16 for float pixels,
// and it selects both the pattern and the reference routine for leftovers. Each vector is loaded
// before the same offsets are stored, so a row can be shuffled onto itself.
void ShuffleRows(const void* src, ptrdiff_t srcStep, void* dst, ptrdiff_t dstStep, Size roi, const int32_t order[4],
                 int32_t pixelBytes)
{
    const hn::ScalableTag<uint8_t> d;
    HWY_ALIGN uint8_t pattern[16];
    ChannelPattern(order, pixelBytes == 4 ? 1 : 4, pattern);
    // TableLookupBytes looks up bytes within each 16-byte block separately, so repeating one
    // 16-byte pattern in every block serves any vector width. It works because a block holds a
    // whole number of pixels of either size.
    const auto indices = hn::LoadDup128(d, pattern);
    const size_t lanes = hn::Lanes(d);
    const size_t rowBytes = static_cast<size_t>(roi.width) * pixelBytes;
    // The decision rests on the output size of the whole image, not of one row. The factors are
    // widened to size_t first so that large images do not overflow 32-bit arithmetic.
    const bool streaming = rowBytes * static_cast<size_t>(roi.height) >= helpers::HWY_NAMESPACE::kStreamingBytes;
    // Pixels [from, to) of a row's byte range by the reference code.
    auto rest = [&](const uint8_t* s, uint8_t* o, size_t from, size_t to) {
        // The range is handed over as a one-row image, so from and to must both fall on pixel
        // boundaries.
        const Size pixels{static_cast<int32_t>((to - from) / pixelBytes), 1};
        if (pixelBytes == 4)
            ref::SwapChannels8uC4(s + from, srcStep, o + from, dstStep, pixels, order);
        else
            ref::SwapChannels32fC4(s + from, srcStep, o + from, dstStep, pixels, order);
    };
    for (int32_t y = 0; y < roi.height; ++y) {
        const uint8_t* s = ref::RowPtr(src, srcStep, y);
        uint8_t* o = ref::RowPtr(dst, dstStep, y);
        size_t i = 0;
        if (streaming) {
            // Whole pixels up to the first vector-aligned output address,
            // then the body streamed past the caches.
            const size_t misalign = reinterpret_cast<uintptr_t>(o) % lanes;
            // Stream needs a vector-aligned address, so the head is the number of bytes up to the
            // next one. With 32-byte vectors and an output address 20 bytes past a boundary, the
            // head is 12 bytes.
            const size_t head = misalign == 0 ? 0 : lanes - misalign;
            // The head must consist of whole pixels, as the reference code cannot write part of
            // one. A 12-byte head is three byte pixels but less than one float pixel, in which
            // case i stays 0 and the ordinary loop below takes the row. The second test makes sure
            // at least one full vector follows the head.
            if (head % pixelBytes == 0 && head + lanes <= rowBytes) {
                if (head != 0)
                    rest(s, o, 0, head);
                // Only the output is aligned by the head; the source may have any alignment, hence
                // the unaligned load.
                for (i = head; i + lanes <= rowBytes; i += lanes)
                    hn::Stream(hn::TableLookupBytes(hn::LoadU(d, s + i), indices), d, o + i);
            }
        }
        // After a streamed body less than one vector remains, so this loop does not run. Otherwise
        // it starts at 0 and covers all the whole vectors of the row.
        for (; i + lanes <= rowBytes; i += lanes)
            hn::StoreU(hn::TableLookupBytes(hn::LoadU(d, s + i), indices), d, o + i);
        if (i < rowBytes)
            rest(s, o, i, rowBytes);
    }
    // Non-temporal stores are weakly ordered. The fence makes them visible ahead of later stores,
    // for example a flag telling another thread that the image is ready; one fence after the last
    // row is enough.
    if (streaming)
        hwy::FlushStream();
}

} // namespace

void SwapChannels8uC4(const void* src, ptrdiff_t srcStep, void* dst, ptrdiff_t dstStep, Size roi, const int32_t* order)
{
    ShuffleRows(src, srcStep, dst, dstStep, roi, order, 4);
}

void SwapChannels32fC4(const void* src, ptrdiff_t srcStep, void* dst, ptrdiff_t dstStep, Size roi, const int32_t* order)
{
    ShuffleRows(src, srcStep, dst, dstStep, roi, order, 16);
}

// Maps 0..255 linearly onto vMin..vMax by computing vMin + value * (vMax - vMin) / 255. With a
// range of -1 to 1, byte 0 gives -1 and byte 255 gives 1. Every channel gets the same treatment,
// alpha included.
void Scale8uTo32f(const void* src, ptrdiff_t srcStep, void* dst, ptrdiff_t dstStep, Size roi, int32_t channels,
                  float vMin, float vMax)
{
    const hn::ScalableTag<float> df;
    const hn::Rebind<int32_t, decltype(df)> di;
    // Rebind keeps the lane count of df, so one load takes exactly one byte per float lane and
    // reads no further.
    const hn::Rebind<uint8_t, decltype(df)> du8;
    const auto k = hn::Set(df, (vMax - vMin) / 255.0f);
    const auto base = hn::Set(df, vMin);
    // Counts samples, not pixels: since all channels are scaled alike, a row can be treated as one
    // flat run of values.
    const size_t n = static_cast<size_t>(roi.width) * channels;
    const bool streaming = n * 4 * static_cast<size_t>(roi.height) >= helpers::HWY_NAMESPACE::kStreamingBytes;
    for (int32_t y = 0; y < roi.height; ++y) {
        const uint8_t* s = ref::RowPtr(src, srcStep, y);
        uint8_t* o = ref::RowPtr(dst, dstStep, y);
        // FloatRow is given two ways to produce output: the first lambda yields a vector for the
        // samples starting at i, the second fills samples [from, to) with the reference code.
        helpers::HWY_NAMESPACE::FloatRow(
            df, reinterpret_cast<float*>(o), n, 1, streaming,
            [&](size_t i) {
                return hn::Add(base, hn::Mul(hn::ConvertTo(df, hn::PromoteTo(di, hn::LoadU(du8, s + i))), k));
            },
            [&](size_t from, size_t to) {
                // The range is in samples, so it is passed as a one-channel row. The output is a
                // byte pointer here, which is why its offset is multiplied by the size of a float.
                ref::Scale8uTo32f(s + from, srcStep, o + 4 * from, dstStep, Size{static_cast<int32_t>(to - from), 1}, 1,
                                  vMin, vMax);
            });
    }
    if (streaming)
        hwy::FlushStream();
}

// Clamps to vMin..vMax, rescales to 0..255 and rounds by adding a half and truncating. For the
// range 0 to 1, an input of 0.5 becomes 127.5 + 0.5 = 128. vMax must be greater than vMin, because
// the scale divides by their difference.
void Scale32fTo8u(const void* src, ptrdiff_t srcStep, void* dst, ptrdiff_t dstStep, Size roi, int32_t channels,
                  float vMin, float vMax)
{
    const hn::ScalableTag<float> df;
    const hn::Rebind<uint32_t, decltype(df)> du32;
    const hn::Rebind<uint8_t, decltype(df)> du8;
    const auto k = hn::Set(df, 255.0f / (vMax - vMin));
    const auto lo = hn::Set(df, vMin);
    const auto hi = hn::Set(df, vMax);
    const auto half = hn::Set(df, 0.5f);
    const size_t lanes = hn::Lanes(df);
    const size_t n = static_cast<size_t>(roi.width) * channels;
    for (int32_t y = 0; y < roi.height; ++y) {
        const uint8_t* s = ref::RowPtr(src, srcStep, y);
        uint8_t* o = ref::RowPtr(dst, dstStep, y);
        size_t i = 0;
        for (; i + lanes <= n; i += lanes) {
            // Max keeps its second operand for NaN: NaN becomes vMin.
            const auto c = hn::Min(hn::Max(hn::LoadU(df, reinterpret_cast<const float*>(s + 4 * i)), lo), hi);
            const auto v = hn::Add(hn::Mul(hn::Sub(c, lo), k), half);
            // After the clamp the values lie between about 0.5 and 255.5, so the truncated
            // integers fit in a byte. TruncateTo keeps just the low byte of each lane, and without
            // the clamp larger values would wrap around.
            hn::StoreU(hn::TruncateTo(du8, hn::BitCast(du32, helpers::HWY_NAMESPACE::TruncateInRange(v))), du8, o + i);
        }
        // As the index counts samples, the remainder goes out as a single-channel row.
        if (i < n)
            ref::Scale32fTo8u(s + 4 * i, srcStep, o + i, dstStep, Size{static_cast<int32_t>(n - i), 1}, 1, vMin, vMax);
    }
}

namespace {

// Per-lane constants for four-channel float pixels; the alpha lane gets
// `alphaValue`, and alphaMask marks it.
template <class D>
HWY_INLINE hn::Vec<D> ChannelConstants(D df, const float constants[3], int32_t alphaChannel, float alphaValue)
{
    HWY_ALIGN float block[4];
    // next advances only on colour channels, so the three constants fill the non-alpha lanes in
    // order: with alphaChannel 0 the block is {alphaValue, c0, c1, c2}. alphaChannel must be
    // within 0..3, or a fourth constant would be read.
    for (int32_t c = 0, next = 0; c < 4; ++c)
        block[c] = c == alphaChannel ? alphaValue : constants[next++];
    // Lane j holds channel j % 4 in every block. This lines up with the pixels as long as each
    // vector load starts on a pixel boundary.
    return hn::LoadDup128(df, block);
}

template <class D> HWY_INLINE hn::Mask<D> AlphaLanes(D df, int32_t alphaChannel)
{
    const hn::RebindToSigned<D> di;
    HWY_ALIGN int32_t block[4] = {0, 0, 0, 0};
    block[alphaChannel] = -1;
    // The comparison turns the single -1 lane into a true mask lane. It is made on integers and
    // then rebound, so the mask can select between float vectors.
    return hn::RebindMask(df, hn::Lt(hn::LoadDup128(di, block), hn::Zero(di)));
}

// Shared body of the add and multiply forms. Colour lanes receive the result, while the
// destination's own alpha is kept, not the source's.
template <bool kMultiply>
void ArithmeticAC4(const void* src, ptrdiff_t srcStep, void* dst, ptrdiff_t dstStep, Size roi, const float constants[3],
                   int32_t alphaChannel)
{
    const hn::ScalableTag<float> df;
    // The alpha lane gets the neutral element of the operation, 1 for a product and 0 for a sum.
    // Its result is replaced by the destination value before storing.
    const auto c = ChannelConstants(df, constants, alphaChannel, kMultiply ? 1.0f : 0.0f);
    const auto alpha = AlphaLanes(df, alphaChannel);
    const size_t lanes = hn::Lanes(df);
    const size_t n = static_cast<size_t>(roi.width) * 4;
    for (int32_t y = 0; y < roi.height; ++y) {
        const float* s = reinterpret_cast<const float*>(ref::RowPtr(src, srcStep, y));
        float* o = reinterpret_cast<float*>(ref::RowPtr(dst, dstStep, y));
        size_t i = 0;
        for (; i + lanes <= n; i += lanes) {
            const auto v = hn::LoadU(df, s + i);
            const auto r = kMultiply ? hn::Mul(v, c) : hn::Add(v, c);
            // The old alpha is read from the destination and written back with the colours. It is
            // therefore rewritten with the same value, and another thread must not change it
            // meanwhile.
            hn::StoreU(hn::IfThenElse(alpha, hn::LoadU(df, o + i), r), df, o + i);
        }
        if (i < n) {
            // Both n and the vector step are multiples of four, so what is left is a whole number
            // of pixels.
            const Size rest{static_cast<int32_t>((n - i) / 4), 1};
            if (kMultiply)
                ref::MulConstants32fAC4(s + i, srcStep, o + i, dstStep, rest, constants, alphaChannel);
            else
                ref::AddConstants32fAC4(s + i, srcStep, o + i, dstStep, rest, constants, alphaChannel);
        }
    }
}

} // namespace

void AddConstants32fAC4(const void* src, ptrdiff_t srcStep, void* dst, ptrdiff_t dstStep, Size roi,
                        const float* constants, int32_t alphaChannel)
{
    ArithmeticAC4<false>(src, srcStep, dst, dstStep, roi, constants, alphaChannel);
}

void MulConstants32fAC4(const void* src, ptrdiff_t srcStep, void* dst, ptrdiff_t dstStep, Size roi,
                        const float* constants, int32_t alphaChannel)
{
    ArithmeticAC4<true>(src, srcStep, dst, dstStep, roi, constants, alphaChannel);
}

// Each output colour is a matrix row applied to the three input colours, plus the row's fourth
// entry as an offset. The pixels are split into one vector per channel, so each pass handles as
// many pixels as there are float lanes. The destination's alpha is preserved.
void ColorTwist32fAC4(const void* src, ptrdiff_t srcStep, void* dst, ptrdiff_t dstStep, Size roi, const float* matrix,
                      int32_t alphaChannel)
{
    const hn::ScalableTag<float> df;
    const size_t lanes = hn::Lanes(df);
    const float(*m)[4] = reinterpret_cast<const float(*)[4]>(matrix);
    // The twelve coefficients are broadcast once, before the row loop, so that the inner loop only
    // multiplies and adds.
    hn::Vec<decltype(df)> coefficient[3][4];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j)
            coefficient[i][j] = hn::Set(df, m[i][j]);
    const size_t width = static_cast<size_t>(roi.width);
    for (int32_t y = 0; y < roi.height; ++y) {
        const float* s = reinterpret_cast<const float*>(ref::RowPtr(src, srcStep, y));
        float* o = reinterpret_cast<float*>(ref::RowPtr(dst, dstStep, y));
        size_t x = 0;
        for (; x + lanes <= width; x += lanes) {
            hn::Vec<decltype(df)> p[4], q[4];
            hn::LoadInterleaved4(df, s + 4 * x, p[0], p[1], p[2], p[3]);
            // The interleaved store writes all four channels, so the destination's alpha has to be
            // in q beforehand. In place it is already in p; otherwise it is loaded from the
            // output, and the three colour vectors loaded with it are overwritten below.
            if (s == o) {
                q[alphaChannel] = p[alphaChannel];
            } else {
                hn::LoadInterleaved4(df, o + 4 * x, q[0], q[1], q[2], q[3]);
            }
            // The colours are taken as three consecutive channels, 1 to 3 when alpha comes first
            // and 0 to 2 otherwise. That holds for alphaChannel 0 or 3; with 1 or 2 the colour
            // results would land on the alpha vector.
            const int32_t c0 = alphaChannel == 0 ? 1 : 0;
            for (int i = 0; i < 3; ++i) {
                auto v = hn::Mul(coefficient[i][0], p[c0]);
                v = hn::Add(v, hn::Mul(coefficient[i][1], p[c0 + 1]));
                v = hn::Add(v, hn::Mul(coefficient[i][2], p[c0 + 2]));
                // Results go to q while p stays unchanged, so the second and third matrix rows
                // still see the original colours.
                q[c0 + i] = hn::Add(v, coefficient[i][3]);
            }
            hn::StoreInterleaved4(q[0], q[1], q[2], q[3], df, o + 4 * x);
        }
        if (x < width)
            ref::ColorTwist32fAC4(s + 4 * x, srcStep, o + 4 * x, dstStep, Size{static_cast<int32_t>(width - x), 1}, m,
                                  alphaChannel);
    }
}

// Squares all four channels, alpha included, which lets a row be handled as a flat run of floats.
void Sqr32fC4InPlace(void* data, ptrdiff_t step, Size roi)
{
    const hn::ScalableTag<float> df;
    const size_t lanes = hn::Lanes(df);
    const size_t n = static_cast<size_t>(roi.width) * 4;
    for (int32_t y = 0; y < roi.height; ++y) {
        float* p = reinterpret_cast<float*>(ref::RowPtr(data, step, y));
        size_t i = 0;
        for (; i + lanes <= n; i += lanes) {
            const auto v = hn::LoadU(df, p + i);
            hn::StoreU(hn::Mul(v, v), df, p + i);
        }
        if (i < n)
            ref::Sqr32fC4InPlace(p + i, step, Size{static_cast<int32_t>((n - i) / 4), 1});
    }
}

// Takes the root of every channel and returns true if any input was below zero. Processing does
// not stop at such a value: its root is stored as NaN and the remaining samples are still
// converted. Negative zero and NaN inputs are not reported, as neither compares less than zero.
bool Sqrt32fC4InPlace(void* data, ptrdiff_t step, Size roi)
{
    const hn::ScalableTag<float> df;
    const size_t lanes = hn::Lanes(df);
    const size_t n = static_cast<size_t>(roi.width) * 4;
    // Zero is not less than zero, so this yields a mask with no lane set, the starting point for
    // collecting negatives.
    auto negative = hn::Lt(hn::Zero(df), hn::Zero(df));
    bool tailNegative = false;
    for (int32_t y = 0; y < roi.height; ++y) {
        float* p = reinterpret_cast<float*>(ref::RowPtr(data, step, y));
        size_t i = 0;
        for (; i + lanes <= n; i += lanes) {
            const auto v = hn::LoadU(df, p + i);
            // The test uses the loaded value, before the store replaces it. Once set, a lane stays
            // set for the rest of the image.
            negative = hn::Or(negative, hn::Lt(v, hn::Zero(df)));
            hn::StoreU(hn::Sqrt(v), df, p + i);
        }
        // The |= operator does not short-circuit, so the remainder of each row is converted even
        // after a negative has been found.
        if (i < n)
            tailNegative |= ref::Sqrt32fC4InPlace(p + i, step, Size{static_cast<int32_t>((n - i) / 4), 1});
    }
    // The mask is reduced to a bool once, after all rows, which keeps a branch out of the inner
    // loop.
    return tailNegative || !hn::AllFalse(df, negative);
}

// Raises each sample below its channel's limit to that limit: with a limit of 0.25, 0.1 becomes
// 0.25 and 0.25 stays. NaN fails the comparison and is left as it is. All four channels have a
// limit, alpha too.
void ThresholdBelow32fC4InPlace(void* data, ptrdiff_t step, Size roi, const float* limits)
{
    const hn::ScalableTag<float> df;
    HWY_ALIGN float block[4] = {limits[0], limits[1], limits[2], limits[3]};
    const auto limit = hn::LoadDup128(df, block);
    const size_t lanes = hn::Lanes(df);
    const size_t n = static_cast<size_t>(roi.width) * 4;
    for (int32_t y = 0; y < roi.height; ++y) {
        float* p = reinterpret_cast<float*>(ref::RowPtr(data, step, y));
        size_t i = 0;
        for (; i + lanes <= n; i += lanes) {
            const auto v = hn::LoadU(df, p + i);
            hn::StoreU(hn::IfThenElse(hn::Lt(v, limit), limit, v), df, p + i);
        }
        if (i < n)
            ref::ThresholdBelow32fC4InPlace(p + i, step, Size{static_cast<int32_t>((n - i) / 4), 1}, limits);
    }
}

// Every 4 source bytes hold two pixels as Y0, Cb, Y1, Cr and expand to 8 output bytes. One 32-bit
// lane carries one such pair, and the arithmetic is fixed point with 20 fraction bits.
void YCbCr422ToBGRA(const void* src, ptrdiff_t srcStep, void* dst, ptrdiff_t dstStep, Size roi, uint8_t alpha)
{
    const hn::ScalableTag<int32_t> di;
    const hn::ScalableTag<uint32_t> du;
    const hn::Repartition<uint8_t, decltype(du)> du8;
    const size_t lanes = hn::Lanes(di);
    // Work is counted in pixel pairs, so with an odd width the last column is not written.
    const size_t pairs = static_cast<size_t>(roi.width / 2);
    const auto mask = hn::Set(di, 0xFF);
    const auto zero = hn::Zero(di);
    const auto top = hn::Set(di, 255);
    const auto opaque = hn::Set(du, static_cast<uint32_t>(alpha) << 24);
    // Coefficients scaled by 2^20; for instance 1220945 / 1048576 is about 1.164. The largest sums
    // stay near 560 million, well inside a signed 32-bit lane.
    const auto kY = hn::Set(di, 1220945), kBU = hn::Set(di, 2115221), kGU = hn::Set(di, 410792),
               kGV = hn::Set(di, 852458), kRV = hn::Set(di, 1673555);
    // Half of 2^20, added before the shift so that the result is rounded to nearest.
    const auto round = hn::Set(di, 524288);
    auto pixel = [&](hn::Vec<decltype(di)> luma, hn::Vec<decltype(di)> bu, hn::Vec<decltype(di)> guv,
                     hn::Vec<decltype(di)> rv) {
        // Luma 235 with neutral chroma gives 219 * 1220945 + 524288 = 267911243, which shifted
        // right by 20 is 255. Luma 16 gives 0.
        const auto l = hn::Add(hn::Mul(hn::Sub(luma, hn::Set(di, 16)), kY), round);
        // The shift is arithmetic, so negative sums stay negative and the clamp brings them to 0
        // rather than letting them spill into neighbouring bytes.
        const auto b = hn::Min(hn::Max(hn::ShiftRight<20>(hn::Add(l, bu)), zero), top);
        const auto g = hn::Min(hn::Max(hn::ShiftRight<20>(hn::Sub(l, guv)), zero), top);
        const auto r = hn::Min(hn::Max(hn::ShiftRight<20>(hn::Add(l, rv)), zero), top);
        const auto bgr = hn::Or(hn::Or(b, hn::ShiftLeft<8>(g)), hn::ShiftLeft<16>(r));
        return hn::Or(hn::BitCast(du, bgr), opaque);
    };
    for (int32_t y = 0; y < roi.height; ++y) {
        const uint8_t* s = ref::RowPtr(src, srcStep, y);
        uint8_t* o = ref::RowPtr(dst, dstStep, y);
        size_t i = 0;
        for (; i + lanes <= pairs; i += lanes) {
            const auto v = hn::BitCast(di, hn::LoadU(du8, s + 4 * i));
            const auto y0 = hn::And(v, mask);
            const auto u = hn::Sub(hn::And(hn::ShiftRight<8>(v), mask), hn::Set(di, 128));
            const auto y1 = hn::And(hn::ShiftRight<16>(v), mask);
            // The lanes are signed, so shifting by 24 copies the sign bit downwards; the mask is
            // what restores a Cr of 128 or more to its unsigned value.
            const auto w = hn::Sub(hn::And(hn::ShiftRight<24>(v), mask), hn::Set(di, 128));
            // The chroma products are computed once per pair and used for both pixels, which share
            // the same Cb and Cr.
            const auto bu = hn::Mul(u, kBU);
            const auto guv = hn::Add(hn::Mul(u, kGU), hn::Mul(w, kGV));
            const auto rv = hn::Mul(w, kRV);
            // Interleaving puts the first and second pixel of each pair side by side, restoring
            // the order in the row.
            hn::StoreInterleaved2(pixel(y0, bu, guv, rv), pixel(y1, bu, guv, rv), du,
                                  reinterpret_cast<uint32_t*>(o + 8 * i));
        }
        if (i < pairs)
            ref::YCbCr422ToBGRA(s + 4 * i, srcStep, o + 8 * i, dstStep, Size{static_cast<int32_t>(2 * (pairs - i)), 1},
                                alpha);
    }
}

// The inverse packing: two BGRA pixels become Y0, Cb, Y1, Cr. Each pixel is converted on its own,
// the two chroma values are then averaged, and source alpha is ignored.
void BGRAToYCbCr422(const void* src, ptrdiff_t srcStep, void* dst, ptrdiff_t dstStep, Size roi)
{
    const hn::ScalableTag<int32_t> di;
    const hn::ScalableTag<uint32_t> du;
    const size_t lanes = hn::Lanes(di);
    const size_t pairs = static_cast<size_t>(roi.width / 2);
    const auto mask = hn::Set(di, 0xFF);
    struct Parts {
        hn::Vec<decltype(di)> y, cb, cr;
    };
    auto convert = [&](hn::Vec<decltype(du)> p) {
        const auto v = hn::BitCast(di, p);
        const auto b = hn::And(v, mask);
        const auto g = hn::And(hn::ShiftRight<8>(v), mask);
        const auto r = hn::And(hn::ShiftRight<16>(v), mask);
        // The parameters are the weights of red, green and blue in 1/256 units, not chroma values.
        // Adding 128 before the shift rounds to nearest.
        auto sum3 = [&](int32_t cr, int32_t cg, int32_t cb) {
            return hn::ShiftRight<8>(hn::Add(
                hn::Add(hn::Add(hn::Mul(r, hn::Set(di, cr)), hn::Mul(g, hn::Set(di, cg))), hn::Mul(b, hn::Set(di, cb))),
                hn::Set(di, 128)));
        };
        // White gives (220 * 255 + 128) >> 8 = 219, plus 16 is a luma of 235. Each set of chroma
        // weights sums to zero, so greys land exactly on 128. Luma stays within 16..235 and chroma
        // within 16..240, so no clamp is needed before packing.
        return Parts{hn::Add(sum3(66, 129, 25), hn::Set(di, 16)), hn::Add(sum3(-38, -74, 112), hn::Set(di, 128)),
                     hn::Add(sum3(112, -94, -18), hn::Set(di, 128))};
    };
    const auto one = hn::Set(di, 1);
    for (int32_t y = 0; y < roi.height; ++y) {
        const uint8_t* s = ref::RowPtr(src, srcStep, y);
        uint8_t* o = ref::RowPtr(dst, dstStep, y);
        size_t i = 0;
        for (; i + lanes <= pairs; i += lanes) {
            hn::Vec<decltype(du)> p0, p1;
            hn::LoadInterleaved2(du, reinterpret_cast<const uint32_t*>(s + 8 * i), p0, p1);
            const Parts a = convert(p0), b = convert(p1);
            // The average rounds halves up: 100 and 101 give (100 + 101 + 1) >> 1 = 101.
            const auto cb = hn::ShiftRight<1>(hn::Add(hn::Add(a.cb, b.cb), one));
            const auto cr = hn::ShiftRight<1>(hn::Add(hn::Add(a.cr, b.cr), one));
            // Each component fits in 8 bits, so the shifted values can be joined with Or without
            // disturbing one another.
            const auto out =
                hn::Or(hn::Or(a.y, hn::ShiftLeft<8>(cb)), hn::Or(hn::ShiftLeft<16>(b.y), hn::ShiftLeft<24>(cr)));
            hn::StoreU(hn::BitCast(du, out), du, reinterpret_cast<uint32_t*>(o + 4 * i));
        }
        if (i < pairs)
            ref::BGRAToYCbCr422(s + 8 * i, srcStep, o + 4 * i, dstStep, Size{static_cast<int32_t>(2 * (pairs - i)), 1});
    }
}

namespace {

// Div255 on each 16-bit lane (inputs up to 65025).
template <class D> HWY_INLINE hn::Vec<D> Div255(D d, hn::Vec<D> x)
{
    // Replaces a division by two shifts and rounds to nearest: 32640 becomes 32768, then (32768 +
    // 128) >> 8 = 128. For the largest input, 65025, the intermediate sum is 65407, which still
    // fits in 16 bits.
    x = hn::Add(x, hn::Set(d, 128));
    return hn::ShiftRight<8>(hn::Add(x, hn::ShiftRight<8>(x)));
}

} // namespace

void AlphaPremultiply8uC4(const void* src, ptrdiff_t srcStep, void* dst, ptrdiff_t dstStep, Size roi,
                          int32_t alphaChannel)
{
    const hn::ScalableTag<uint32_t> du;
    // Div255, rounded to nearest.
    const helpers::HWY_NAMESPACE::AlphaScale<decltype(du), 128> scale(alphaChannel);
    const size_t width = static_cast<size_t>(roi.width);
    for (int32_t y = 0; y < roi.height; ++y) {
        const uint32_t* s = reinterpret_cast<const uint32_t*>(ref::RowPtr(src, srcStep, y));
        uint32_t* o = reinterpret_cast<uint32_t*>(ref::RowPtr(dst, dstStep, y));
        // Row returns how many pixels it has finished; the reference code continues from there.
        // The pointers are to 32-bit pixels, so adding x moves by whole pixels.
        const size_t x = scale.Row(s, o, width);
        if (x < width)
            ref::AlphaPremultiply8uC4(s + x, srcStep, o + x, dstStep, Size{static_cast<int32_t>(width - x), 1},
                                      alphaChannel);
    }
}

// Places the top image over the bottom one. Each 32-bit pixel is split into channels 0 and 2 and
// channels 1 and 3, held in 16-bit lanes so that products of two bytes fit, and joined again
// before storing.
void AlphaComposite8uC4(const void* top, ptrdiff_t topStep, const void* bottom, ptrdiff_t bottomStep, void* dst,
                        ptrdiff_t dstStep, Size roi, int32_t premultiplied, int32_t alphaChannel)
{
    const hn::ScalableTag<uint32_t> du;
    const hn::Repartition<uint16_t, decltype(du)> dw;
    const size_t lanes = hn::Lanes(du);
    const auto pairMask = hn::Set(du, 0x00FF00FFu);
    const auto byte = hn::Set(du, 0xFFu);
    const auto alphaMask = hn::Set(du, 0xFFu << (8 * alphaChannel));
    const int shift = 8 * alphaChannel;
    const auto full = hn::Set(dw, 255);
    const size_t width = static_cast<size_t>(roi.width);
    // Copies a value from the low half of each 32-bit lane into the upper half, so both 16-bit
    // channel lanes of a pixel see the same alpha.
    auto both = [&](hn::Vec<decltype(du)> v) { return hn::BitCast(dw, hn::Or(v, hn::ShiftLeft<16>(v))); };
    for (int32_t y = 0; y < roi.height; ++y) {
        const uint32_t* t = reinterpret_cast<const uint32_t*>(ref::RowPtr(top, topStep, y));
        const uint32_t* b = reinterpret_cast<const uint32_t*>(ref::RowPtr(bottom, bottomStep, y));
        uint32_t* o = reinterpret_cast<uint32_t*>(ref::RowPtr(dst, dstStep, y));
        size_t x = 0;
        for (; x + lanes <= width; x += lanes) {
            const auto tp = hn::LoadU(du, t + x);
            const auto bp = hn::LoadU(du, b + x);
            // The shift count depends on alphaChannel and is known only at run time, hence
            // ShiftRightSame instead of the templated shift.
            const auto ta = both(hn::And(hn::ShiftRightSame(tp, shift), byte));
            const auto inv = hn::Sub(full, ta);
            const auto tlo = hn::BitCast(dw, hn::And(tp, pairMask));
            const auto thi = hn::BitCast(dw, hn::And(hn::ShiftRight<8>(tp), pairMask));
            const auto blo = hn::BitCast(dw, hn::And(bp, pairMask));
            const auto bhi = hn::BitCast(dw, hn::And(hn::ShiftRight<8>(bp), pairMask));
            hn::Vec<decltype(du)> r;
            if (premultiplied) {
                // Computes top + bottom * (255 - top alpha) / 255 for all four channels, alpha
                // included. The cap matters when a top colour exceeds its own alpha: the sum can
                // then pass 255 and would spill into the next channel.
                const auto rlo = hn::Min(hn::Add(tlo, Div255(dw, hn::Mul(blo, inv))), full);
                const auto rhi = hn::Min(hn::Add(thi, Div255(dw, hn::Mul(bhi, inv))), full);
                r = hn::Or(hn::BitCast(du, rlo), hn::ShiftLeft<8>(hn::BitCast(du, rhi)));
            } else {
                const auto ba = both(hn::And(hn::ShiftRightSame(bp, shift), byte));
                // f is the share of the bottom pixel that shows through. It cannot exceed inv, so
                // ta + f is at most 255 and the weighted sums below stay within the 65025 that
                // Div255 accepts.
                const auto f = Div255(dw, hn::Mul(ba, inv));
                // With top alpha 128 over an opaque bottom, f is 127; colours 200 and 100 give
                // (25600 + 12700) / 255, rounded to 150. The sum is not divided by the resulting
                // alpha, so the output colours are in premultiplied form.
                const auto rlo = Div255(dw, hn::Add(hn::Mul(tlo, ta), hn::Mul(blo, f)));
                const auto rhi = Div255(dw, hn::Add(hn::Mul(thi, ta), hn::Mul(bhi, f)));
                const auto colour = hn::Or(hn::BitCast(du, rlo), hn::ShiftLeft<8>(hn::BitCast(du, rhi)));
                // Alpha is ta + f, not the weighted sum the colour formula produced in that
                // channel. The mask drops the duplicate in the upper half, and the next step puts
                // this value in place of the alpha byte.
                const auto a = hn::And(hn::BitCast(du, hn::Add(ta, f)), byte);
                r = hn::Or(hn::AndNot(alphaMask, colour), hn::ShiftLeftSame(a, shift));
            }
            hn::StoreU(r, du, o + x);
        }
        if (x < width)
            ref::AlphaComposite8uC4(t + x, topStep, b + x, bottomStep, o + x, dstStep,
                                    Size{static_cast<int32_t>(width - x), 1},
                                    premultiplied ? AlphaOp::OverPremultiplied : AlphaOp::Over, alphaChannel);
    }
}

#endif // HWY_TARGET == HWY_SCALAR

} // namespace HWY_NAMESPACE
} // namespace corvane::imaging::vec
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace corvane::imaging::vec {

// This section is compiled once, after all target passes. Both branches of the HWY_SCALAR test
// define these fourteen names with matching signatures, so a primitive added to one branch must be
// added to the other and listed here too.
IMAGING_EXPORT(SwapChannels8uC4);
IMAGING_EXPORT(SwapChannels32fC4);
IMAGING_EXPORT(Scale8uTo32f);
IMAGING_EXPORT(Scale32fTo8u);
IMAGING_EXPORT(AddConstants32fAC4);
IMAGING_EXPORT(MulConstants32fAC4);
IMAGING_EXPORT(ColorTwist32fAC4);
IMAGING_EXPORT(Sqr32fC4InPlace);
IMAGING_EXPORT(Sqrt32fC4InPlace);
IMAGING_EXPORT(ThresholdBelow32fC4InPlace);
IMAGING_EXPORT(YCbCr422ToBGRA);
IMAGING_EXPORT(BGRAToYCbCr422);
IMAGING_EXPORT(AlphaPremultiply8uC4);
IMAGING_EXPORT(AlphaComposite8uC4);

// The wrappers from here on are the entry points for callers; each forwards its arguments to the
// implementation selected by IMAGING_DISPATCH.
void SwapChannels8uC4(const void* src, ptrdiff_t srcStep, void* dst, ptrdiff_t dstStep, Size roi,
                      const int32_t order[4])
{
    IMAGING_DISPATCH(SwapChannels8uC4)(src, srcStep, dst, dstStep, roi, order);
}
void SwapChannels32fC4(const void* src, ptrdiff_t srcStep, void* dst, ptrdiff_t dstStep, Size roi,
                       const int32_t order[4])
{
    IMAGING_DISPATCH(SwapChannels32fC4)(src, srcStep, dst, dstStep, roi, order);
}
void Scale8uTo32f(const void* src, ptrdiff_t srcStep, void* dst, ptrdiff_t dstStep, Size roi, int32_t channels,
                  float vMin, float vMax)
{
    IMAGING_DISPATCH(Scale8uTo32f)(src, srcStep, dst, dstStep, roi, channels, vMin, vMax);
}
void Scale32fTo8u(const void* src, ptrdiff_t srcStep, void* dst, ptrdiff_t dstStep, Size roi, int32_t channels,
                  float vMin, float vMax)
{
    IMAGING_DISPATCH(Scale32fTo8u)(src, srcStep, dst, dstStep, roi, channels, vMin, vMax);
}
void AddConstants32fAC4(const void* src, ptrdiff_t srcStep, void* dst, ptrdiff_t dstStep, Size roi,
                        const float constants[3], int32_t alphaChannel)
{
    IMAGING_DISPATCH(AddConstants32fAC4)(src, srcStep, dst, dstStep, roi, constants, alphaChannel);
}
void MulConstants32fAC4(const void* src, ptrdiff_t srcStep, void* dst, ptrdiff_t dstStep, Size roi,
                        const float constants[3], int32_t alphaChannel)
{
    IMAGING_DISPATCH(MulConstants32fAC4)(src, srcStep, dst, dstStep, roi, constants, alphaChannel);
}
void ColorTwist32fAC4(const void* src, ptrdiff_t srcStep, void* dst, ptrdiff_t dstStep, Size roi,
                      const float matrix[3][4], int32_t alphaChannel)
{
    // Passes the address of the first element, as the per-target functions take the matrix as a
    // flat pointer.
    IMAGING_DISPATCH(ColorTwist32fAC4)(src, srcStep, dst, dstStep, roi, &matrix[0][0], alphaChannel);
}
void Sqr32fC4InPlace(void* data, ptrdiff_t step, Size roi) { IMAGING_DISPATCH(Sqr32fC4InPlace)(data, step, roi); }
bool Sqrt32fC4InPlace(void* data, ptrdiff_t step, Size roi)
{
    return IMAGING_DISPATCH(Sqrt32fC4InPlace)(data, step, roi);
}
void ThresholdBelow32fC4InPlace(void* data, ptrdiff_t step, Size roi, const float limits[4])
{
    IMAGING_DISPATCH(ThresholdBelow32fC4InPlace)(data, step, roi, limits);
}
void YCbCr422ToBGRA(const void* src, ptrdiff_t srcStep, void* dst, ptrdiff_t dstStep, Size roi, uint8_t alpha)
{
    IMAGING_DISPATCH(YCbCr422ToBGRA)(src, srcStep, dst, dstStep, roi, alpha);
}
void BGRAToYCbCr422(const void* src, ptrdiff_t srcStep, void* dst, ptrdiff_t dstStep, Size roi)
{
    IMAGING_DISPATCH(BGRAToYCbCr422)(src, srcStep, dst, dstStep, roi);
}
void AlphaPremultiply8uC4(const void* src, ptrdiff_t srcStep, void* dst, ptrdiff_t dstStep, Size roi,
                          int32_t alphaChannel)
{
    IMAGING_DISPATCH(AlphaPremultiply8uC4)(src, srcStep, dst, dstStep, roi, alphaChannel);
}
void AlphaComposite8uC4(const void* top, ptrdiff_t topStep, const void* bottom, ptrdiff_t bottomStep, void* dst,
                        ptrdiff_t dstStep, Size roi, AlphaOp op, int32_t alphaChannel)
{
    // The enum is reduced to a flag: OverPremultiplied selects the premultiplied formula, and any
    // other value is handled as plain Over.
    IMAGING_DISPATCH(AlphaComposite8uC4)
    (top, topStep, bottom, bottomStep, dst, dstStep, roi, op == AlphaOp::OverPremultiplied ? 1 : 0, alphaChannel);
}

} // namespace corvane::imaging::vec
#endif
