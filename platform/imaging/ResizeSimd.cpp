// Vector resize: separable passes over a padded row and a small ring of
// intermediate rows, with the taps and weights of detail/Resize.h: float
// rows summed in the reference's order, or, for 8-bit linear, 16-bit rows
// with the reference's integer formulas.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "platform/imaging/ResizeSimd.cpp"
#include "hwy/foreach_target.h" // IWYU pragma: keep
#include "hwy/highway.h"

#include <algorithm>

#include "platform/imaging/detail/Dispatch.h"
#include "platform/imaging/detail/Reference.h"
#include "platform/imaging/detail/Resize.h"
#include "platform/imaging/detail/VectorHelpers-inl.h"

HWY_BEFORE_NAMESPACE();
namespace corvane::imaging::resize {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

#if HWY_TARGET == HWY_SCALAR
// One-lane vectors gain nothing over the reference code.
void RunResize(const Job& job) { RunReference(job); }
#else

namespace {

template <class T> T* AlignUp(uint8_t*& cursor, size_t count)
{
    auto address = reinterpret_cast<uintptr_t>(cursor);
    address = (address + 63) & ~static_cast<uintptr_t>(63);
    T* p = reinterpret_cast<T*>(address);
    cursor = reinterpret_cast<uint8_t*>(address + count * sizeof(T));
    return p;
}

struct Work {
    int32_t* firsts; // float offset of each column's first tap in the padded row
    float* weights;  // per column: taps x (4 copies for four channels, else 1)
    float* padded;   // one source-width row with `taps` replicated pixels each side
    float* ring[kMaxTaps];
    int32_t ringRow[kMaxTaps];
};

// Destination: one float row of the ring or padded buffer, or the output.
struct FloatOut {
    float* p;
};
struct ByteOut {
    uint8_t* p;
};

template <class D> HWY_INLINE hn::Vec<hn::Rebind<int32_t, D>> RoundToInt(D df, hn::Vec<D> v)
{
    const hn::Rebind<int32_t, D> di;
    (void)di;
    v = hn::Add(v, hn::Set(df, 0.5f));
    v = hn::Max(v, hn::Zero(df));
    v = hn::Min(v, hn::Set(df, 255.0f));
    return helpers::HWY_NAMESPACE::TruncateInRange(v);
}

// Load n floats from a source row of bytes or floats.
template <class D> HWY_INLINE hn::Vec<D> LoadSamples(D df, const uint8_t* p, size_t i, bool isFloat)
{
    if (isFloat)
        return hn::LoadU(df, reinterpret_cast<const float*>(p) + i);
    const hn::Rebind<uint8_t, D> du8;
    const hn::Rebind<int32_t, D> di;
    return hn::ConvertTo(df, hn::PromoteTo(di, hn::LoadU(du8, p + i)));
}

HWY_INLINE float LoadSample(const uint8_t* p, size_t i, bool isFloat)
{
    return isFloat ? ref::Load<float>(p + 4 * i) : static_cast<float>(p[i]);
}

// out[i] = sum over k of w[k] * rows[k][i], for i < n; rows hold bytes or
// floats. The tap count and sample type are fixed at compile time so that the
// loop carries no test of either.
template <int32_t kTaps, bool kFloat>
void VerticalToFloatT(const uint8_t* const* rows, const float* w, size_t n, float* out)
{
    const hn::ScalableTag<float> df;
    const size_t lanes = hn::Lanes(df);
    size_t i = 0;
    for (; i + lanes <= n; i += lanes) {
        auto acc = hn::Mul(hn::Set(df, w[0]), LoadSamples(df, rows[0], i, kFloat));
        for (int32_t k = 1; k < kTaps; ++k)
            acc = hn::Add(acc, hn::Mul(hn::Set(df, w[k]), LoadSamples(df, rows[k], i, kFloat)));
        hn::StoreU(acc, df, out + i);
    }
    for (; i < n; ++i) {
        float acc = w[0] * LoadSample(rows[0], i, kFloat);
        for (int32_t k = 1; k < kTaps; ++k)
            acc = acc + w[k] * LoadSample(rows[k], i, kFloat);
        out[i] = acc;
    }
}

void VerticalToFloat(const uint8_t* const* rows, const float* w, int32_t taps, size_t n, bool isFloat, float* out)
{
    if (isFloat) {
        if (taps == 1)
            VerticalToFloatT<1, true>(rows, w, n, out);
        else if (taps == 2)
            VerticalToFloatT<2, true>(rows, w, n, out);
        else
            VerticalToFloatT<kMaxTaps, true>(rows, w, n, out);
    } else {
        if (taps == 1)
            VerticalToFloatT<1, false>(rows, w, n, out);
        else if (taps == 2)
            VerticalToFloatT<2, false>(rows, w, n, out);
        else
            VerticalToFloatT<kMaxTaps, false>(rows, w, n, out);
    }
}

// The same from float rows into the destination row (bytes rounded, or floats).
template <int32_t kTaps, bool kFloat>
void VerticalToOutputT(const float* const* rows, const float* w, size_t n, uint8_t* out)
{
    const hn::ScalableTag<float> df;
    const hn::Rebind<uint8_t, decltype(df)> du8;
    const size_t lanes = hn::Lanes(df);
    size_t i = 0;
    for (; i + lanes <= n; i += lanes) {
        auto acc = hn::Mul(hn::Set(df, w[0]), hn::Load(df, rows[0] + i));
        for (int32_t k = 1; k < kTaps; ++k)
            acc = hn::Add(acc, hn::Mul(hn::Set(df, w[k]), hn::Load(df, rows[k] + i)));
        if (kFloat)
            hn::StoreU(acc, df, reinterpret_cast<float*>(out) + i);
        else
            hn::StoreU(hn::DemoteTo(du8, RoundToInt(df, acc)), du8, out + i);
    }
    for (; i < n; ++i) {
        float acc = w[0] * rows[0][i];
        for (int32_t k = 1; k < kTaps; ++k)
            acc = acc + w[k] * rows[k][i];
        if (kFloat)
            ref::Store<float>(out + 4 * i, acc);
        else
            out[i] = ref::RoundFloatToByte(acc);
    }
}

void VerticalToOutput(const float* const* rows, const float* w, int32_t taps, size_t n, bool isFloat, uint8_t* out)
{
    if (isFloat) {
        if (taps == 1)
            VerticalToOutputT<1, true>(rows, w, n, out);
        else if (taps == 2)
            VerticalToOutputT<2, true>(rows, w, n, out);
        else
            VerticalToOutputT<kMaxTaps, true>(rows, w, n, out);
    } else {
        if (taps == 1)
            VerticalToOutputT<1, false>(rows, w, n, out);
        else if (taps == 2)
            VerticalToOutputT<2, false>(rows, w, n, out);
        else
            VerticalToOutputT<kMaxTaps, false>(rows, w, n, out);
    }
}

// Four-channel pixels handled together by one float vector (1, 2 or 4).
template <class D> constexpr size_t PixelsPerVector(D) { return hn::MaxLanes(D()) / 4; }

// Position of the weight of tap k of destination column x among the
// four-channel weights: columns go in groups of one vector's pixels, each
// group tap after tap, so a group's weights for one tap are one aligned
// vector. A last, shorter group is laid out the same way with its own count.
inline size_t QuadWeightIndex(int32_t x, int32_t k, int32_t taps, int32_t width, size_t group)
{
    const size_t g = static_cast<size_t>(x) / group;
    const size_t first = g * group;
    const size_t count = std::min(group, static_cast<size_t>(width) - first);
    return (first * taps + static_cast<size_t>(k) * count + (static_cast<size_t>(x) - first)) * 4;
}

// The four samples at firsts[0..] (one pixel each) of the padded row side by
// side in one vector.
template <class D> HWY_INLINE hn::Vec<D> LoadPixels(D df, const float* row, const int32_t* firsts)
{
    constexpr size_t kPixels = PixelsPerVector(D());
    if constexpr (kPixels == 1) {
        return hn::LoadU(df, row + firsts[0]);
    } else if constexpr (kPixels == 2) {
        const hn::Half<D> d4;
        return hn::Combine(df, hn::LoadU(d4, row + firsts[1]), hn::LoadU(d4, row + firsts[0]));
    } else {
        static_assert(kPixels == 4, "one to four pixels per vector");
        const hn::Half<D> d8;
        const hn::Half<decltype(d8)> d4;
        return hn::Combine(df, hn::Combine(d8, hn::LoadU(d4, row + firsts[3]), hn::LoadU(d4, row + firsts[2])),
                           hn::Combine(d8, hn::LoadU(d4, row + firsts[1]), hn::LoadU(d4, row + firsts[0])));
    }
}

// One row of the horizontal pass over four-channel pixels with kTaps taps,
// a vector's worth of destination pixels at a time; each lane sums its taps
// in the reference's order.
template <int32_t kTaps> void HorizontalQuad(const Work& work, int32_t width, bool floatOut, uint8_t* out)
{
    const hn::ScalableTag<float> df;
    const hn::Rebind<uint8_t, decltype(df)> du8;
    constexpr size_t kGroup = PixelsPerVector(decltype(df)());
    const float* padded = work.padded;
    int32_t x = 0;
    for (; x + static_cast<int32_t>(kGroup) <= width; x += static_cast<int32_t>(kGroup)) {
        const float* w = work.weights + static_cast<size_t>(x) * kTaps * 4;
        const int32_t* firsts = work.firsts + x;
        auto acc = hn::Mul(hn::Load(df, w), LoadPixels(df, padded, firsts));
        for (int32_t k = 1; k < kTaps; ++k)
            acc = hn::Add(acc, hn::Mul(hn::Load(df, w + k * kGroup * 4), LoadPixels(df, padded + 4 * k, firsts)));
        if (floatOut)
            hn::StoreU(acc, df, reinterpret_cast<float*>(out) + 4 * static_cast<size_t>(x));
        else
            hn::StoreU(hn::DemoteTo(du8, RoundToInt(df, acc)), du8, out + 4 * static_cast<size_t>(x));
    }
    const hn::FixedTag<float, 4> d4;
    const hn::FixedTag<uint8_t, 4> d4u8;
    for (; x < width; ++x) {
        const float* p = padded + work.firsts[x];
        auto acc = hn::Mul(hn::LoadU(d4, work.weights + QuadWeightIndex(x, 0, kTaps, width, kGroup)), hn::LoadU(d4, p));
        for (int32_t k = 1; k < kTaps; ++k)
            acc = hn::Add(acc, hn::Mul(hn::LoadU(d4, work.weights + QuadWeightIndex(x, k, kTaps, width, kGroup)),
                                       hn::LoadU(d4, p + 4 * k)));
        if (floatOut)
            hn::StoreU(acc, d4, reinterpret_cast<float*>(out) + 4 * x);
        else
            hn::StoreU(hn::DemoteTo(d4u8, RoundToInt(d4, acc)), d4u8, out + 4 * x);
    }
}

// One row of the horizontal pass from the padded row; output floats (isFloat
// or toFloatRow) or rounded bytes.
void Horizontal(const Work& work, int32_t channels, int32_t taps, int32_t width, bool floatOut, uint8_t* out)
{
    const float* padded = work.padded;
    if (channels == 4) {
        if (taps == 1)
            HorizontalQuad<1>(work, width, floatOut, out);
        else if (taps == 2)
            HorizontalQuad<2>(work, width, floatOut, out);
        else
            HorizontalQuad<kMaxTaps>(work, width, floatOut, out);
        return;
    }
    for (int32_t x = 0; x < width; ++x) {
        const float* w = work.weights + static_cast<size_t>(x) * taps;
        const float* p = padded + work.firsts[x];
        float acc = w[0] * p[0];
        for (int32_t k = 1; k < taps; ++k)
            acc = acc + w[k] * p[k];
        if (floatOut)
            ref::Store<float>(out + 4 * x, acc);
        else
            out[x] = ref::RoundFloatToByte(acc);
    }
}

void FillPads(float* padded, int32_t channels, int32_t pads, int32_t width)
{
    float* centre = padded + pads * channels;
    for (int32_t i = 0; i < pads; ++i)
        for (int32_t c = 0; c < channels; ++c) {
            padded[i * channels + c] = centre[c];
            centre[(width + i) * channels + c] = centre[(width - 1) * channels + c];
        }
}

// Linear 8-bit four-channel resizing by exactly one half or two on both
// axes. Its weights are 1/2 or 1/4 and 3/4, so every float sum of the
// general path is exact and equals the integer formulas used here:
//   half:   (a + b + c + d + 2) >> 2 over the 2 x 2 source pixels;
//   double: (w00 a + w01 b + w10 c + w11 d + 8) >> 4 with weights 1, 3, 3, 9.
enum class Pattern { None, Half, Double };

Pattern AxisPattern(const AxisMapping& mapping, int32_t firstPosition, int32_t count, int32_t roiStart,
                    int32_t roiCount)
{
    bool half = true, twice = count <= 2 * static_cast<int64_t>(roiCount);
    for (int32_t i = 0; i < count && (half || twice); ++i) {
        const Taps t = TapsAt(mapping, firstPosition + i, Interpolation::Linear);
        const int64_t rel = static_cast<int64_t>(t.first) - roiStart;
        half = half && rel == 2 * static_cast<int64_t>(i) && t.weight[0] == 0.5f && t.weight[1] == 0.5f;
        const bool even = i % 2 == 0;
        twice = twice && rel == (even ? i / 2 - 1 : (i - 1) / 2) && t.weight[0] == (even ? 0.25f : 0.75f) &&
                t.weight[1] == (even ? 0.75f : 0.25f);
    }
    return half ? Pattern::Half : (twice ? Pattern::Double : Pattern::None);
}

// w0 * byte 2i + w1 * byte 2i + 1 of v in 16-bit lane i, for small signed
// weights whose sums stay within 16 bits. x86 multiplies and adds the pairs
// in one instruction.
template <int kW0, int kW1, class D16>
HWY_INLINE hn::Vec<D16> WeighBytePairs(D16 d16, hn::Vec<hn::Repartition<uint8_t, D16>> v)
{
    static_assert(kW0 >= -128 && kW0 <= 127 && kW1 >= -128 && kW1 <= 127, "byte weights");
    // Weight w1 in the high byte of each 16-bit lane, w0 in the low one.
    constexpr short kPair =
        static_cast<short>(static_cast<uint16_t>((static_cast<uint8_t>(kW1) << 8) | static_cast<uint8_t>(kW0)));
#if HWY_ARCH_X86 && (HWY_TARGET == HWY_AVX3 || HWY_TARGET == HWY_AVX3_DL)
    if constexpr (hn::MaxLanes(D16()) * 2 == 64)
        return hn::Vec<D16>{_mm512_maddubs_epi16(v.raw, _mm512_set1_epi16(kPair))};
#endif
#if HWY_ARCH_X86 && (HWY_TARGET == HWY_AVX3 || HWY_TARGET == HWY_AVX3_DL || HWY_TARGET == HWY_AVX2)
    if constexpr (hn::MaxLanes(D16()) * 2 == 32)
        return hn::Vec<D16>{_mm256_maddubs_epi16(v.raw, _mm256_set1_epi16(kPair))};
#endif
#if HWY_ARCH_X86 && (HWY_TARGET == HWY_AVX3 || HWY_TARGET == HWY_AVX3_DL || HWY_TARGET == HWY_AVX2 ||                  \
                     HWY_TARGET == HWY_SSE4 || HWY_TARGET == HWY_SSSE3)
    if constexpr (hn::MaxLanes(D16()) * 2 == 16)
        return hn::Vec<D16>{_mm_maddubs_epi16(v.raw, _mm_set1_epi16(kPair))};
#endif
    (void)kPair;
    const hn::RebindToUnsigned<D16> du16;
    const auto w = hn::BitCast(du16, v);
    const auto lo = hn::BitCast(d16, hn::And(w, hn::Set(du16, 0xFF)));
    const auto hi = hn::BitCast(d16, hn::ShiftRight<8>(w));
    if constexpr (kW0 == 1 && kW1 == 1)
        return hn::Add(lo, hi);
    return hn::Add(hn::Mul(lo, hn::Set(d16, static_cast<int16_t>(kW0))),
                   hn::Mul(hi, hn::Set(d16, static_cast<int16_t>(kW1))));
}

// Sums of neighbouring byte pairs (bytes 2i and 2i + 1) in 16-bit lanes.
template <class D16> HWY_INLINE hn::Vec<D16> SumBytePairs(D16 d16, hn::Vec<hn::Repartition<uint8_t, D16>> v)
{
    return WeighBytePairs<1, 1>(d16, v);
}

// The bytes of 16-bit lanes holding 0..255, lo's then hi's, in order.
template <class D16>
HWY_INLINE hn::Vec<hn::Repartition<uint8_t, D16>> PackBytes(D16 d16, hn::Vec<D16> hi, hn::Vec<D16> lo)
{
    const hn::Repartition<uint8_t, D16> d8;
#if HWY_ARCH_X86 && HWY_TARGET == HWY_AVX2
    // The values need no masking, and the pack works per 128-bit block:
    // one lane permutation puts the blocks in order.
    (void)d16;
    return hn::Vec<decltype(d8)>{_mm256_permute4x64_epi64(_mm256_packus_epi16(lo.raw, hi.raw), 0xD8)};
#else
    return hn::ConcatEven(d8, hn::BitCast(d8, hi), hn::BitCast(d8, lo));
#endif
}

// Within each 16 bytes, the same channel of pixels 0 and 1 side by side,
// then of pixels 2 and 3: four-channel pixel pairs as 16-bit lanes of byte
// pairs.
HWY_ALIGN constexpr uint8_t kChannelPairs[16] = {0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15};

// How far ahead of its loads a pass over two source rows at once asks for
// source bytes, and the unit it asks for them in.
constexpr size_t kPairPrefetchBytes = 2048;
constexpr size_t kLineBytes = 64;

void HalveBytes(const Job& job)
{
    const hn::ScalableTag<uint8_t> d8;
    const hn::Repartition<int16_t, decltype(d8)> d16;
    const hn::Rebind<uint8_t, decltype(d16)> dout;
    const size_t sourcePixels = hn::Lanes(d8) / 4; // per vector; gives half as many
    const Rect& roi = job.srcRoi;
    // (s * 2^13 + 2^14) >> 15 is (s + 2) >> 2: the rounded quarter of a
    // sum of four bytes in one rounding multiplication.
    constexpr int16_t kQuarter = 1 << 13;
    const auto quarter = hn::Set(d16, kQuarter);
    const auto pairPattern = hn::LoadDup128(d8, kChannelPairs);
    for (int32_t y = 0; y < job.dstSize.height; ++y) {
        const ptrdiff_t left = 4 * static_cast<ptrdiff_t>(roi.x);
        const int64_t top = static_cast<int64_t>(roi.y) + 2 * y;
        const uint8_t* r0 = ref::RowPtr(job.src, job.srcStep, ClampTap(top, roi.y, roi.height)) + left;
        const uint8_t* r1 = ref::RowPtr(job.src, job.srcStep, ClampTap(top + 1, roi.y, roi.height)) + left;
        uint8_t* out = ref::RowPtr(job.dst, job.dstStep, y);
        // Vector body while both columns of every pair lie inside the ROI.
        const int32_t inside = std::min(job.dstSize.width, roi.width / 2);
        int32_t x = 0;
        // Neighbouring pixels' samples of one channel side by side, then
        // both bytes of each 16-bit lane added: horizontal pair sums.
        auto pairSums = [&](const uint8_t* row) {
            return SumBytePairs(d16, hn::TableLookupBytes(hn::LoadU(d8, row), pairPattern));
        };
        auto quarterSums = [&](const uint8_t* a, const uint8_t* b) {
            return hn::MulFixedPoint15(hn::Add(pairSums(a), pairSums(b)), quarter);
        };
        const int32_t step = static_cast<int32_t>(sourcePixels / 2); // destination pixels per vector
        const ptrdiff_t lastByte = 4 * static_cast<ptrdiff_t>(roi.width) - 1;
        // Two vectors at a time: their 16-bit results pack into one byte vector.
        for (; x + 2 * step <= inside; x += 2 * step) {
            // Two source rows are read at once, which the processor's own
            // prefetching does not follow far enough ahead of the loads.
            const ptrdiff_t ahead = std::min<ptrdiff_t>(
                8 * static_cast<ptrdiff_t>(x) + static_cast<ptrdiff_t>(kPairPrefetchBytes), lastByte);
            hwy::Prefetch(r0 + ahead);
            hwy::Prefetch(r1 + ahead);
            const auto lo = quarterSums(r0 + 8 * x, r1 + 8 * x);
            const auto hi = quarterSums(r0 + 8 * x + 4 * sourcePixels, r1 + 8 * x + 4 * sourcePixels);
            hn::StoreU(PackBytes(d16, hi, lo), d8, out + 4 * x);
        }
        for (; x + step <= inside; x += step) {
            // 16-bit lanes hold 8-bit results: keep every low byte.
            hn::StoreU(hn::DemoteTo(dout, quarterSums(r0 + 8 * x, r1 + 8 * x)), dout, out + 4 * x);
        }
        for (; x < job.dstSize.width; ++x) {
            const int32_t c0 = ClampTap(static_cast<int64_t>(2) * x, 0, roi.width);
            const int32_t c1 = ClampTap(static_cast<int64_t>(2) * x + 1, 0, roi.width);
            for (int32_t c = 0; c < 4; ++c)
                out[4 * x + c] =
                    static_cast<uint8_t>((r0[4 * c0 + c] + r0[4 * c1 + c] + r1[4 * c0 + c] + r1[4 * c1 + c] + 2) >> 2);
        }
    }
}

void DoubleBytes(const Job& job, uint16_t* columns)
{
    const hn::ScalableTag<uint16_t> d16;
    const hn::Rebind<uint8_t, decltype(d16)> d8;
    const hn::Repartition<uint32_t, decltype(d8)> d32;
    const hn::RebindToSigned<decltype(d16)> di16;
    const size_t lanes = hn::Lanes(d16);
    const Rect& roi = job.srcRoi;
    const size_t samples = static_cast<size_t>(roi.width) * 4;
    uint16_t* centre = columns + 4; // one replicated pixel on each side
    const auto eight = hn::Set(d16, 8);
    for (int32_t y = 0; y < job.dstSize.height; ++y) {
        const Taps ty = TapsAt(job.mapY, job.dstY0 + y, Interpolation::Linear);
        const ptrdiff_t left = 4 * static_cast<ptrdiff_t>(roi.x);
        const uint8_t* r0 = ref::RowPtr(job.src, job.srcStep, ClampTap(ty.first, roi.y, roi.height)) + left;
        const uint8_t* r1 =
            ref::RowPtr(job.src, job.srcStep, ClampTap(static_cast<int64_t>(ty.first) + 1, roi.y, roi.height)) + left;
        const uint16_t w0 = ty.weight[0] == 0.25f ? 1 : 3;
        const uint16_t w1 = static_cast<uint16_t>(4 - w0);
        // Vertical pass: four times the row, exact in 16 bits.
        const auto v0 = hn::Set(d16, w0), v1 = hn::Set(d16, w1);
        size_t i = 0;
        for (; i + lanes <= samples; i += lanes)
            hn::StoreU(hn::Add(hn::Mul(hn::PromoteTo(d16, hn::LoadU(d8, r0 + i)), v0),
                               hn::Mul(hn::PromoteTo(d16, hn::LoadU(d8, r1 + i)), v1)),
                       d16, centre + i);
        for (; i < samples; ++i)
            centre[i] = static_cast<uint16_t>(w0 * r0[i] + w1 * r1[i]);
        for (int c = 0; c < 4; ++c) {
            columns[c] = centre[c];
            centre[samples + c] = centre[samples - 4 + c];
        }
        // Horizontal pass: destination 2m takes (m - 1, m) with 1 and 3,
        // 2m + 1 takes (m, m + 1) with 3 and 1.
        uint8_t* out = ref::RowPtr(job.dst, job.dstStep, y);
        const int32_t pairs = job.dstSize.width / 2;
        const int32_t perVector = static_cast<int32_t>(lanes / 4);
        int32_t m = 0;
        for (; m + perVector <= pairs; m += perVector) {
            const auto left = hn::LoadU(d16, columns + 4 * m);
            const auto mid = hn::LoadU(d16, centre + 4 * m);
            const auto right = hn::LoadU(d16, centre + 4 * m + 4);
            const auto mid3 = hn::Add(hn::Add(mid, mid), mid);
            const auto even = hn::ShiftRight<4>(hn::Add(hn::Add(left, mid3), eight));
            const auto odd = hn::ShiftRight<4>(hn::Add(hn::Add(mid3, right), eight));
            hn::StoreInterleaved2(hn::BitCast(d32, hn::DemoteTo(d8, hn::BitCast(di16, even))),
                                  hn::BitCast(d32, hn::DemoteTo(d8, hn::BitCast(di16, odd))), d32,
                                  reinterpret_cast<uint32_t*>(out + 8 * m));
        }
        for (int32_t x = 2 * m; x < job.dstSize.width; ++x) {
            const int32_t mm = x / 2;
            for (int32_t c = 0; c < 4; ++c) {
                const uint32_t mid = 3u * centre[4 * mm + c];
                const uint32_t v = x % 2 == 0 ? columns[4 * mm + c] + mid : mid + centre[4 * mm + 4 + c];
                out[4 * x + c] = static_cast<uint8_t>((v + 8) >> 4);
            }
        }
    }
}

// --- 8-bit linear: integer passes ---------------------------------------------
// The formulas of detail/Resize.h: MulFixedPoint15 is the rounded product by
// a 15-bit fraction they are written with. The first pass's 16-bit values
// live in the padded row (vertical pass first) or in a ring of two converted
// rows (horizontal pass first), so each source row is converted once.

struct FixedWork {
    int32_t* firsts;  // per destination column: first tap, in samples (see PrepareFixedColumns)
    int16_t* weights; // per destination sample: its column's fixed weight
    int16_t* padded;  // vertical pass result with one replicated pixel each side
    int16_t* ring[2];
    int32_t ringRow[2];
    int32_t inside0, inside1; // columns whose two taps lie inside the source ROI
    // Four-channel horizontal pass first: per column its two taps as pixel
    // indices into a window of source pixels starting at the first tap of
    // its vector's first column (vectors of columns counted from inside0);
    // -1 as a vector's first index: its taps do not fit one window.
    int32_t* pairs;
};

// (a << 7) + MulFixedPoint15((b - a) << 7, g) is FixedFirstPass lane by lane.
template <class D> HWY_INLINE hn::Vec<D> FirstPassLanes(D d, hn::Vec<D> a, hn::Vec<D> b, hn::Vec<D> g)
{
    (void)d;
    return hn::Add(hn::ShiftLeft<kRowFractionBits>(a),
                   hn::MulFixedPoint15(hn::ShiftLeft<kRowFractionBits>(hn::Sub(b, a)), g));
}

template <class D> HWY_INLINE hn::Vec<D> SecondPassLanes(D d, hn::Vec<D> a, hn::Vec<D> b, hn::Vec<D> g)
{
    (void)d;
    return hn::Add(a, hn::MulFixedPoint15(hn::Sub(b, a), g));
}

// A second-pass value rounded to a byte's value (FixedToByte): (v * 2^8 +
// 2^14) >> 15 is (v + 64) >> 7 in one rounding multiplication.
template <class D> HWY_INLINE hn::Vec<D> ToByteLanes(D d, hn::Vec<D> v)
{
    return hn::MulFixedPoint15(v, hn::Set(d, static_cast<hn::TFromD<D>>(1 << (15 - kRowFractionBits))));
}

// The taps of four-channel pixels x, x + 2, x + 4, ... (firsts read with a
// stride of 2), one piece of kPiece lanes per pixel, side by side.
template <size_t kPiece, class D>
HWY_INLINE hn::Vec<D> GatherPieces(D d, const hn::TFromD<D>* base, const int32_t* firsts)
{
    if constexpr (hn::MaxLanes(D()) <= kPiece) {
        return hn::LoadU(d, base + firsts[0]);
    } else {
        const hn::Half<D> dh;
        constexpr size_t kHalfPieces = hn::MaxLanes(decltype(dh)()) / kPiece;
        return hn::Combine(d, GatherPieces<kPiece>(dh, base, firsts + 2 * kHalfPieces),
                           GatherPieces<kPiece>(dh, base, firsts));
    }
}

// Blocks of 16-bit taps loaded as [x0 x1] (pixel x) and [y0 y1] (pixel
// x + 1) regrouped block by block into the first taps [x0 y0] and the
// second [x1 y1]: pixels in destination order.
template <class D> HWY_INLINE void SplitTaps(D d, hn::Vec<D> x, hn::Vec<D> y, hn::Vec<D>& t0, hn::Vec<D>& t1)
{
    const hn::Repartition<uint64_t, D> d64;
    t0 = hn::BitCast(d, hn::InterleaveLower(d64, hn::BitCast(d64, x), hn::BitCast(d64, y)));
    t1 = hn::BitCast(d, hn::InterleaveUpper(d64, hn::BitCast(d64, x), hn::BitCast(d64, y)));
}

// Column taps and weights. For the vertical pass first, firsts index the
// padded row (clamped into it); otherwise they index the ROI row, clamped
// into it.
void PrepareFixedColumns(const Job& job, FixedWork& work)
{
    const int32_t channels = ChannelCount(job.kind);
    const int32_t srcW = job.srcRoi.width;
    const bool verticalFirst = VerticalFirst(job);
    work.inside0 = job.dstSize.width;
    work.inside1 = 0;
    for (int32_t x = 0; x < job.dstSize.width; ++x) {
        const Taps tx = TapsAt(job.mapX, job.dstX0 + x, Interpolation::Linear);
        const int64_t first = static_cast<int64_t>(tx.first) - job.srcRoi.x;
        if (verticalFirst) {
            const int64_t clamped = first < -1 ? -1 : (first > srcW - 1 ? srcW - 1 : first);
            work.firsts[x] = static_cast<int32_t>((clamped + 1) * channels);
        } else {
            const int64_t clamped = first < 0 ? 0 : (first > srcW - 1 ? srcW - 1 : first);
            work.firsts[x] = static_cast<int32_t>(clamped * channels);
            if (first >= 0 && first + 1 < srcW) {
                work.inside0 = std::min(work.inside0, x);
                work.inside1 = x + 1;
            }
        }
        for (int32_t c = 0; c < channels; ++c)
            work.weights[static_cast<size_t>(x) * channels + c] = static_cast<int16_t>(tx.fixed);
    }
    if (work.inside1 <= work.inside0)
        work.inside0 = work.inside1 = 0;
    if (work.pairs == nullptr)
        return;
    const int32_t perVector = static_cast<int32_t>(hn::Lanes(hn::ScalableTag<int16_t>()) / 4);
    const int32_t window = 2 * perVector; // pixels of one vector of bytes
    for (int32_t x = work.inside0; x + perVector <= work.inside1; x += perVector) {
        const int32_t base = work.firsts[x] / channels;
        for (int32_t j = 0; j < perVector; ++j) {
            const int32_t rel = work.firsts[x + j] / channels - base;
            work.pairs[2 * (x + j)] = rel;
            work.pairs[2 * (x + j) + 1] = rel + 1;
        }
        if (base + window > srcW || work.pairs[2 * (x + perVector) - 1] >= window)
            work.pairs[2 * x] = -1;
    }
}

// First pass down two byte rows: out[i] = FixedFirstPass(r0[i], r1[i], g).
void FixedVertical(const uint8_t* r0, const uint8_t* r1, int32_t g, size_t n, int16_t* out)
{
    const hn::ScalableTag<int16_t> d;
    const hn::Rebind<uint8_t, decltype(d)> d8;
    const auto weight = hn::Set(d, static_cast<int16_t>(g));
    const size_t lanes = hn::Lanes(d);
    auto step = [&](size_t i) {
        const auto a = hn::BitCast(d, hn::PromoteTo(hn::RebindToUnsigned<decltype(d)>(), hn::LoadU(d8, r0 + i)));
        const auto b = hn::BitCast(d, hn::PromoteTo(hn::RebindToUnsigned<decltype(d)>(), hn::LoadU(d8, r1 + i)));
        hn::StoreU(FirstPassLanes(d, a, b, weight), d, out + i);
    };
    // Two source rows are read at once, which the processor's own
    // prefetching does not follow far enough ahead of the loads. They are
    // asked for once per cache line of each row: asking once per vector took
    // as many instructions as the arithmetic. The addresses are integers, as
    // they may lie past the rows.
    const uintptr_t ahead0 = reinterpret_cast<uintptr_t>(r0) + kPairPrefetchBytes;
    const uintptr_t ahead1 = reinterpret_cast<uintptr_t>(r1) + kPairPrefetchBytes;
    size_t i = 0;
    if (lanes <= kLineBytes) {
        for (; i + kLineBytes <= n; i += kLineBytes) {
            hwy::Prefetch(reinterpret_cast<const uint8_t*>(ahead0 + i));
            hwy::Prefetch(reinterpret_cast<const uint8_t*>(ahead1 + i));
            for (size_t k = 0; k < kLineBytes; k += lanes)
                step(i + k);
        }
    }
    for (; i + lanes <= n; i += lanes)
        step(i);
    for (; i < n; ++i)
        out[i] = static_cast<int16_t>(FixedFirstPass(r0[i], r1[i], g));
}

// Second pass across the padded row into destination bytes.
// Meanwhile the first `aheadBytes` bytes of the two source rows at ahead0
// and ahead1 (those of the next destination row) are asked for a cache line
// at a time: the first pass's own prefetching starts only some way into them.
void FixedHorizontalToBytes(const FixedWork& work, int32_t channels, int32_t width, uint8_t* out, const uint8_t* ahead0,
                            const uint8_t* ahead1, size_t aheadBytes)
{
    const size_t aheadLines = (aheadBytes + kLineBytes - 1) / kLineBytes;
    size_t line = 0;
    const int16_t* p = work.padded;
    int32_t x = 0;
    if (channels == 4) {
        const hn::ScalableTag<int16_t> d;
        const hn::Rebind<uint8_t, decltype(d)> d8;
        const hn::Repartition<uint8_t, decltype(d)> dfull8;
        const int32_t perVector = static_cast<int32_t>(hn::Lanes(d) / 4);
        auto rounded = [&](int32_t at) {
            hn::Vec<decltype(d)> t0, t1;
            SplitTaps(d, GatherPieces<8>(d, p, work.firsts + at), GatherPieces<8>(d, p, work.firsts + at + 1), t0, t1);
            const auto v = SecondPassLanes(d, t0, t1, hn::LoadU(d, work.weights + 4 * static_cast<size_t>(at)));
            return ToByteLanes(d, v);
        };
        // Two vectors a step, whose 16-bit results pack into one vector of
        // bytes.
        for (; x + 2 * perVector <= width; x += 2 * perVector) {
            if (line < aheadLines) {
                hwy::Prefetch(ahead0 + kLineBytes * line);
                hwy::Prefetch(ahead1 + kLineBytes * line++);
            }
            hn::StoreU(PackBytes(d, rounded(x + perVector), rounded(x)), dfull8, out + 4 * static_cast<size_t>(x));
        }
        for (; x + perVector <= width; x += perVector)
            hn::StoreU(hn::DemoteTo(d8, rounded(x)), d8, out + 4 * static_cast<size_t>(x));
    }
    for (; x < width; ++x)
        for (int32_t c = 0; c < channels; ++c) {
            const int16_t* t = p + work.firsts[x] + c;
            out[x * channels + c] =
                FixedToByte(FixedSecondPass(t[0], t[channels], work.weights[static_cast<size_t>(x) * channels + c]));
        }
}

// The first pass of four-channel columns x.. a vector's worth at a time,
// as long as both taps lie inside the ROI; returns the next column. When a
// vector's columns take their taps from a window of one vector of source
// pixels (enlarging, mostly), both taps of each column are picked out of
// that window by one lane permutation, and the channels of the two taps
// paired bytewise, so that byte pair multiply-adds give the first tap
// times 128 and the difference of the taps straight from the bytes;
// otherwise each column's two pixels are loaded alone.
int32_t QuadHorizontalToRow(const FixedWork& work, const uint8_t* row, int32_t x, int16_t* out)
{
    const hn::ScalableTag<int16_t> d;
    const hn::Rebind<uint8_t, decltype(d)> d8;
    const hn::RebindToUnsigned<decltype(d)> du;
    const hn::ScalableTag<uint32_t> d32; // one pixel a lane, twice the columns of d
    const hn::ScalableTag<int32_t> di32;
    const hn::Repartition<uint8_t, decltype(d32)> dw8;
    const int32_t perVector = static_cast<int32_t>(hn::Lanes(d) / 4);
    const auto pairPattern = hn::LoadDup128(dw8, kChannelPairs);
    constexpr int kFirstTapWeight = -(1 << kRowFractionBits); // -128: the negated first term
    // Kept in locals: the stores to `out` would otherwise make the compiler
    // load them from `work` again in every step.
    const int32_t* const allFirsts = work.firsts;
    const int16_t* const allWeights = work.weights;
    const int32_t* const allPairs = work.pairs;
    const int32_t inside1 = work.inside1;
    for (; x + perVector <= inside1; x += perVector) {
        const int32_t* firsts = allFirsts + x;
        const auto weights = hn::LoadU(d, allWeights + 4 * static_cast<size_t>(x));
        hn::Vec<decltype(d)> result;
        if (allPairs[2 * x] == 0) {
            const auto pixels = hn::BitCast(d32, hn::LoadU(dw8, row + firsts[0]));
            const auto indices = hn::BitCast(d32, hn::LoadU(di32, allPairs + 2 * static_cast<size_t>(x)));
            const auto taps = hn::TableLookupLanes(pixels, hn::IndicesFromVec(d32, indices));
            const auto pairs = hn::TableLookupBytes(hn::BitCast(dw8, taps), pairPattern);
            const auto difference = WeighBytePairs<-1, 1>(d, pairs);
            const auto negatedFirst = WeighBytePairs<kFirstTapWeight, 0>(d, pairs);
            result = hn::Sub(hn::MulFixedPoint15(hn::ShiftLeft<kRowFractionBits>(difference), weights), negatedFirst);
        } else {
            hn::Vec<decltype(d)> t0, t1;
            SplitTaps(d, hn::BitCast(d, hn::PromoteTo(du, GatherPieces<8>(d8, row, firsts))),
                      hn::BitCast(d, hn::PromoteTo(du, GatherPieces<8>(d8, row, firsts + 1))), t0, t1);
            result = FirstPassLanes(d, t0, t1, weights);
        }
        hn::StoreU(result, d, out + 4 * static_cast<size_t>(x));
    }
    return x;
}

// First pass along one source row (ROI-relative bytes) into 16-bit values.
void FixedHorizontalToRow(const FixedWork& work, const uint8_t* row, int32_t channels, int32_t width, int16_t* out)
{
    // Outside inside0..inside1 both taps clamp to the same edge pixel, so
    // the first pass gives that pixel exactly.
    auto edgeColumn = [&](int32_t x) {
        for (int32_t c = 0; c < channels; ++c)
            out[x * channels + c] = static_cast<int16_t>(row[work.firsts[x] + c] << kRowFractionBits);
    };
    for (int32_t x = 0; x < work.inside0; ++x)
        edgeColumn(x);
    int32_t x = work.inside0;
    if (channels == 4)
        x = QuadHorizontalToRow(work, row, x, out);
    for (; x < work.inside1; ++x)
        for (int32_t c = 0; c < channels; ++c) {
            const uint8_t* t = row + work.firsts[x] + c;
            out[x * channels + c] = static_cast<int16_t>(
                FixedFirstPass(t[0], t[channels], work.weights[static_cast<size_t>(x) * channels + c]));
        }
    for (x = std::max(x, work.inside1); x < width; ++x)
        edgeColumn(x);
}

// Second pass down two converted rows into destination bytes. Meanwhile
// the `aheadBytes` bytes at `ahead` (the source row converted next) are
// asked for a cache line at a time, so that its conversion does not wait
// on memory.
void FixedVerticalToBytes(const int16_t* r0, const int16_t* r1, int32_t g, size_t n, uint8_t* out, const uint8_t* ahead,
                          size_t aheadBytes)
{
    const size_t aheadLines = (aheadBytes + kLineBytes - 1) / kLineBytes;
    size_t line = 0;
    const hn::ScalableTag<int16_t> d;
    const hn::Rebind<uint8_t, decltype(d)> d8;
    const hn::Repartition<uint8_t, decltype(d)> dfull8;
    const auto weight = hn::Set(d, static_cast<int16_t>(g));
    const size_t lanes = hn::Lanes(d);
    auto bytes = [&](size_t i) {
        return ToByteLanes(d, SecondPassLanes(d, hn::LoadU(d, r0 + i), hn::LoadU(d, r1 + i), weight));
    };
    size_t i = 0;
    // Two vectors at a time: their 16-bit results pack into one byte vector.
    for (; i + 2 * lanes <= n; i += 2 * lanes) {
        if (line < aheadLines)
            hwy::Prefetch(ahead + kLineBytes * line++);
        hn::StoreU(PackBytes(d, bytes(i + lanes), bytes(i)), dfull8, out + i);
    }
    for (; i + lanes <= n; i += lanes)
        hn::StoreU(hn::DemoteTo(d8, bytes(i)), d8, out + i);
    for (; i < n; ++i)
        out[i] = FixedToByte(FixedSecondPass(r0[i], r1[i], g));
}

void FixedLinearVerticalFirst(const Job& job, FixedWork& work)
{
    const int32_t channels = ChannelCount(job.kind);
    const int32_t srcW = job.srcRoi.width;
    const size_t samples = static_cast<size_t>(srcW) * channels;
    const ptrdiff_t left = static_cast<ptrdiff_t>(job.srcRoi.x) * channels;
    int16_t* centre = work.padded + channels;
    const size_t aheadBytes = std::min(samples, kPairPrefetchBytes);
    Taps ty = TapsAt(job.mapY, job.dstY0, Interpolation::Linear);
    for (int32_t y = 0; y < job.dstSize.height; ++y) {
        const int32_t r0 = ClampTap(ty.first, job.srcRoi.y, job.srcRoi.height);
        const int32_t r1 = ClampTap(static_cast<int64_t>(ty.first) + 1, job.srcRoi.y, job.srcRoi.height);
        FixedVertical(ref::RowPtr(job.src, job.srcStep, r0) + left, ref::RowPtr(job.src, job.srcStep, r1) + left,
                      ty.fixed, samples, centre);
        for (int32_t c = 0; c < channels; ++c) {
            work.padded[c] = centre[c];
            centre[samples + c] = centre[samples - channels + c];
        }
        const bool last = y + 1 == job.dstSize.height;
        if (!last)
            ty = TapsAt(job.mapY, job.dstY0 + y + 1, Interpolation::Linear);
        const int32_t next0 = ClampTap(ty.first, job.srcRoi.y, job.srcRoi.height);
        const int32_t next1 = ClampTap(static_cast<int64_t>(ty.first) + 1, job.srcRoi.y, job.srcRoi.height);
        FixedHorizontalToBytes(work, channels, job.dstSize.width, ref::RowPtr(job.dst, job.dstStep, y),
                               ref::RowPtr(job.src, job.srcStep, next0) + left,
                               ref::RowPtr(job.src, job.srcStep, next1) + left, last ? 0 : aheadBytes);
    }
}

// The ring slot holding source row `row`, converting it into a slot the
// current destination row does not need when it is not there yet.
const int16_t* ConvertedRow(const Job& job, FixedWork& work, int32_t row, int32_t otherRow)
{
    for (int32_t s = 0; s < 2; ++s)
        if (work.ringRow[s] == row)
            return work.ring[s];
    const int32_t slot = work.ringRow[0] == otherRow ? 1 : 0;
    const int32_t channels = ChannelCount(job.kind);
    const uint8_t* source = ref::RowPtr(job.src, job.srcStep, row) + static_cast<ptrdiff_t>(job.srcRoi.x) * channels;
    FixedHorizontalToRow(work, source, channels, job.dstSize.width, work.ring[slot]);
    work.ringRow[slot] = row;
    return work.ring[slot];
}

void FixedLinearHorizontalFirst(const Job& job, FixedWork& work)
{
    const int32_t channels = ChannelCount(job.kind);
    const size_t samples = static_cast<size_t>(job.dstSize.width) * channels;
    const ptrdiff_t left = static_cast<ptrdiff_t>(job.srcRoi.x) * channels;
    const size_t rowBytes = static_cast<size_t>(job.srcRoi.width) * channels;
    const int32_t end = job.srcRoi.y + job.srcRoi.height;
    for (int32_t y = 0; y < job.dstSize.height; ++y) {
        const Taps ty = TapsAt(job.mapY, job.dstY0 + y, Interpolation::Linear);
        const int32_t r0 = ClampTap(ty.first, job.srcRoi.y, job.srcRoi.height);
        const int32_t r1 = ClampTap(static_cast<int64_t>(ty.first) + 1, job.srcRoi.y, job.srcRoi.height);
        const int16_t* a = ConvertedRow(job, work, r0, r1);
        const int16_t* b = ConvertedRow(job, work, r1, r0);
        // Enlarging, the next row to convert follows r1.
        const bool next = r1 + 1 < end;
        FixedVerticalToBytes(a, b, ty.fixed, samples, ref::RowPtr(job.dst, job.dstStep, y),
                             next ? ref::RowPtr(job.src, job.srcStep, r1 + 1) + left : nullptr, next ? rowBytes : 0);
    }
}

// A piece placed `offset` bytes from `weights` modulo 4 KiB. The horizontal
// pass stores ring rows at the pace it loads weights and pair indices; were
// a row a little above either modulo 4 KiB, every such load would wait on
// the store just before it (the processor matches loads to pending stores
// by the low 12 address bits first). Ring rows go 1 KiB below the weights,
// the pair indices level with them.
template <class T> T* PlaceFrom(uint8_t*& cursor, const int16_t* weights, ptrdiff_t offset, size_t count)
{
    auto address = reinterpret_cast<uintptr_t>(AlignUp<uint8_t>(cursor, 0));
    const auto target = reinterpret_cast<uintptr_t>(weights) + offset;
    address += (target - address) & 4095;
    cursor = reinterpret_cast<uint8_t*>(address);
    return AlignUp<T>(cursor, count);
}
constexpr ptrdiff_t kRingOffset = -1024;

// Fits in WorkBytes' layout for two taps: every piece is at most half the
// float piece it replaces (weights and pair indices together that of the
// float weights), and rows of 4 KiB or more leave room for placing the pair
// indices and the ring rows.
void RunFixedLinear(const Job& job)
{
    const int32_t channels = ChannelCount(job.kind);
    const size_t dstSamples = static_cast<size_t>(job.dstSize.width) * channels;
    FixedWork work{};
    uint8_t* cursor = static_cast<uint8_t*>(job.work);
    work.firsts = AlignUp<int32_t>(cursor, static_cast<size_t>(job.dstSize.width));
    work.weights = AlignUp<int16_t>(cursor, dstSamples);
    work.padded = AlignUp<int16_t>(cursor, (static_cast<size_t>(job.srcRoi.width) + 2) * channels);
    const bool placeRing = dstSamples * sizeof(int16_t) >= 4096;
    if (channels == 4 && !VerticalFirst(job)) {
        const size_t pairs = 2 * static_cast<size_t>(job.dstSize.width);
        work.pairs = placeRing ? PlaceFrom<int32_t>(cursor, work.weights, 0, pairs) : AlignUp<int32_t>(cursor, pairs);
    }
    for (int32_t s = 0; s < 2; ++s) {
        work.ring[s] = placeRing ? PlaceFrom<int16_t>(cursor, work.weights, kRingOffset, dstSamples)
                                 : AlignUp<int16_t>(cursor, dstSamples);
        work.ringRow[s] = -1;
    }
    PrepareFixedColumns(job, work);
    if (VerticalFirst(job))
        FixedLinearVerticalFirst(job, work);
    else
        FixedLinearHorizontalFirst(job, work);
}

// The halving and doubling shortcuts; false when neither applies.
bool RunShortcut(const Job& job)
{
    if (job.kind != PixelKind::U8C4 || job.interpolation != Interpolation::Linear)
        return false;
    const Pattern px = AxisPattern(job.mapX, job.dstX0, job.dstSize.width, job.srcRoi.x, job.srcRoi.width);
    const Pattern py = AxisPattern(job.mapY, job.dstY0, job.dstSize.height, job.srcRoi.y, job.srcRoi.height);
    if (px == Pattern::Half && py == Pattern::Half) {
        HalveBytes(job);
        return true;
    }
    if (px == Pattern::Double && py == Pattern::Double) {
        uint8_t* cursor = static_cast<uint8_t*>(job.work);
        DoubleBytes(job, AlignUp<uint16_t>(cursor, (static_cast<size_t>(job.srcRoi.width) + 2) * 4));
        return true;
    }
    return false;
}

// Float passes: the row pointers of the source ROI.
struct FloatSource {
    const Job& job;
    ptrdiff_t roiOffset;
    const uint8_t* Row(int32_t row) const { return ref::RowPtr(job.src, job.srcStep, row) + roiOffset; }
};

Work LayOutFloatWork(const Job& job)
{
    const int32_t channels = ChannelCount(job.kind);
    const int32_t taps = TapCount(job.interpolation);
    const size_t dstW = static_cast<size_t>(job.dstSize.width);
    Work work{};
    uint8_t* cursor = static_cast<uint8_t*>(job.work);
    work.firsts = AlignUp<int32_t>(cursor, dstW);
    work.weights = AlignUp<float>(cursor, dstW * taps * (channels == 4 ? 4 : 1));
    work.padded = AlignUp<float>(cursor, (static_cast<size_t>(job.srcRoi.width) + 2 * taps) * channels);
    for (int32_t k = 0; k < taps; ++k) {
        work.ring[k] = AlignUp<float>(cursor, dstW * channels);
        work.ringRow[k] = -1;
    }
    return work;
}

// Column taps (clamped into the padded row, which has `taps` pads) and weights.
void PrepareFloatColumns(const Job& job, Work& work)
{
    const int32_t channels = ChannelCount(job.kind);
    const int32_t taps = TapCount(job.interpolation);
    const int32_t pads = taps;
    const int32_t srcW = job.srcRoi.width;
    const int32_t dstW = job.dstSize.width;
    const size_t quadGroup = PixelsPerVector(hn::ScalableTag<float>());
    for (int32_t x = 0; x < dstW; ++x) {
        const Taps tx = TapsAt(job.mapX, job.dstX0 + x, job.interpolation);
        int64_t first = static_cast<int64_t>(tx.first) - job.srcRoi.x;
        const int64_t lo = -pads;
        const int64_t hi = static_cast<int64_t>(srcW) - 1 + pads - (taps - 1);
        first = first < lo ? lo : (first > hi ? hi : first);
        work.firsts[x] = static_cast<int32_t>((first + pads) * channels);
        for (int32_t k = 0; k < taps; ++k) {
            if (channels == 4)
                for (int32_t c = 0; c < 4; ++c)
                    work.weights[QuadWeightIndex(x, k, taps, dstW, quadGroup) + c] = tx.weight[k];
            else
                work.weights[static_cast<size_t>(x) * taps + k] = tx.weight[k];
        }
    }
}

void FloatVerticalFirst(const Job& job, const FloatSource& source, Work& work)
{
    const int32_t channels = ChannelCount(job.kind);
    const bool isFloat = IsFloat(job.kind);
    const int32_t taps = TapCount(job.interpolation);
    const int32_t srcW = job.srcRoi.width;
    float* centre = work.padded + taps * channels;
    for (int32_t y = 0; y < job.dstSize.height; ++y) {
        const Taps ty = TapsAt(job.mapY, job.dstY0 + y, job.interpolation);
        const uint8_t* rows[kMaxTaps];
        for (int32_t k = 0; k < taps; ++k)
            rows[k] = source.Row(ClampTap(static_cast<int64_t>(ty.first) + k, job.srcRoi.y, job.srcRoi.height));
        VerticalToFloat(rows, ty.weight, taps, static_cast<size_t>(srcW) * channels, isFloat, centre);
        FillPads(work.padded, channels, taps, srcW);
        Horizontal(work, channels, taps, job.dstSize.width, isFloat, ref::RowPtr(job.dst, job.dstStep, y));
    }
}

// The ring slot holding the horizontal pass of source row needed[k],
// computed into a slot whose row this destination row does not use when it
// is not there yet.
const float* FloatRingRow(const Job& job, const FloatSource& source, Work& work, const int32_t* needed, int32_t k)
{
    const int32_t channels = ChannelCount(job.kind);
    const int32_t taps = TapCount(job.interpolation);
    const int32_t srcW = job.srcRoi.width;
    for (int32_t s = 0; s < taps; ++s)
        if (work.ringRow[s] == needed[k])
            return work.ring[s];
    int32_t slot = -1;
    for (int32_t s = 0; s < taps && slot < 0; ++s) {
        bool used = false;
        for (int32_t j = 0; j < taps; ++j)
            used |= work.ringRow[s] == needed[j];
        if (!used)
            slot = s;
    }
    const uint8_t* one[1] = {source.Row(needed[k])};
    const float unit[1] = {1.0f};
    // Widening with weight 1 is exact, so this is a plain conversion.
    VerticalToFloat(one, unit, 1, static_cast<size_t>(srcW) * channels, IsFloat(job.kind),
                    work.padded + taps * channels);
    FillPads(work.padded, channels, taps, srcW);
    Horizontal(work, channels, taps, job.dstSize.width, true, reinterpret_cast<uint8_t*>(work.ring[slot]));
    work.ringRow[slot] = needed[k];
    return work.ring[slot];
}

void FloatHorizontalFirst(const Job& job, const FloatSource& source, Work& work)
{
    const int32_t taps = TapCount(job.interpolation);
    const size_t dstSamples = static_cast<size_t>(job.dstSize.width) * ChannelCount(job.kind);
    for (int32_t y = 0; y < job.dstSize.height; ++y) {
        const Taps ty = TapsAt(job.mapY, job.dstY0 + y, job.interpolation);
        int32_t needed[kMaxTaps];
        for (int32_t k = 0; k < taps; ++k)
            needed[k] = ClampTap(static_cast<int64_t>(ty.first) + k, job.srcRoi.y, job.srcRoi.height);
        const float* rows[kMaxTaps];
        for (int32_t k = 0; k < taps; ++k)
            rows[k] = FloatRingRow(job, source, work, needed, k);
        VerticalToOutput(rows, ty.weight, taps, dstSamples, IsFloat(job.kind), ref::RowPtr(job.dst, job.dstStep, y));
    }
}

} // namespace

void RunResize(const Job& job)
{
    if (RunShortcut(job))
        return;
    if (UsesFixedPoint(job)) {
        RunFixedLinear(job);
        return;
    }
    Work work = LayOutFloatWork(job);
    PrepareFloatColumns(job, work);
    const FloatSource source{job, static_cast<ptrdiff_t>(job.srcRoi.x) * PixelBytes(job.kind)};
    if (VerticalFirst(job))
        FloatVerticalFirst(job, source, work);
    else
        FloatHorizontalFirst(job, source, work);
}

#endif // HWY_TARGET == HWY_SCALAR

} // namespace HWY_NAMESPACE
} // namespace corvane::imaging::resize
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace corvane::imaging::resize {

IMAGING_EXPORT(RunResize);

void RunVector(const Job& job) { IMAGING_DISPATCH(RunResize)(job); }

} // namespace corvane::imaging::resize
#endif
