// Small vector helpers shared by the per-target code of this layer and of
// the frame kernels (included once per target after hwy/highway.h).
#if defined(IMAGING_DETAIL_VECTOR_HELPERS_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef IMAGING_DETAIL_VECTOR_HELPERS_INL_H_
#undef IMAGING_DETAIL_VECTOR_HELPERS_INL_H_
#else
#define IMAGING_DETAIL_VECTOR_HELPERS_INL_H_
#endif

#include "hwy/cache_control.h"
#include "hwy/highway.h"

HWY_BEFORE_NAMESPACE();
namespace corvane::imaging::helpers {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// float to int32 truncation for values known to be in range: skips the
// overflow fix-up of ConvertTo. Only the x86 vector targets hold a native
// register in .raw; EMU128 and SCALAR keep plain arrays and take ConvertTo.
#if HWY_ARCH_X86 && HWY_TARGET != HWY_SCALAR && HWY_TARGET != HWY_EMU128
#if HWY_TARGET == HWY_AVX3 || HWY_TARGET == HWY_AVX3_DL
HWY_INLINE hn::Vec512<int32_t> TruncateInRange(hn::Vec512<float> v)
{
    return hn::Vec512<int32_t>{_mm512_cvttps_epi32(v.raw)};
}
#endif
#if HWY_TARGET == HWY_AVX3 || HWY_TARGET == HWY_AVX3_DL || HWY_TARGET == HWY_AVX2
HWY_INLINE hn::Vec256<int32_t> TruncateInRange(hn::Vec256<float> v)
{
    return hn::Vec256<int32_t>{_mm256_cvttps_epi32(v.raw)};
}
#endif
template <size_t N> HWY_INLINE hn::Vec128<int32_t, N> TruncateInRange(hn::Vec128<float, N> v)
{
    return hn::Vec128<int32_t, N>{_mm_cvttps_epi32(v.raw)};
}
#else
template <class V> HWY_INLINE auto TruncateInRange(V v)
{
    const hn::DFromV<V> df;
    return hn::ConvertTo(hn::RebindToSigned<decltype(df)>(), v);
}
#endif

#if HWY_TARGET != HWY_SCALAR
// Each colour channel of four 8-bit channel pixels times its pixel's alpha
// over 255, rounded down (kAdd 1) or to nearest (kAdd 128), as ((c * a +
// kAdd) * 257) >> 16 gives it (exact for every c * a <= 65025). The alpha
// channel is kept as it is.
template <class DU, uint16_t kAdd> class AlphaScale {
    static_assert(kAdd >= 1);

public:
    explicit AlphaScale(int32_t alphaChannel)
        : alphaPattern(hn::LoadDup128(D8(), Pattern(static_cast<uint8_t>(alphaChannel)).bytes)),
          own(hn::Set(DU(), 0xFFu << (16 * (alphaChannel / 2)))), alphaHigh(alphaChannel % 2 != 0)
    {
    }

    // Scales a row of pixels in place or into another row and answers how
    // many it did; fewer than a vector's worth are left to the caller.
    size_t Row(const uint32_t* s, uint32_t* o, size_t width) const
    {
        return alphaHigh ? RowOf<true>(s, o, width) : RowOf<false>(s, o, width);
    }

private:
    using DW = hn::Repartition<uint16_t, DU>;
    using D8 = hn::Repartition<uint8_t, DU>;

    // Channels 0 and 2 in the low bytes of 16-bit words, 1 and 3 shifted
    // down into them, each times its pixel's alpha; the alpha channel's own
    // word is multiplied by 255 instead, which the division gives back
    // unchanged. The two quotients come out clean (high bytes zero), so one
    // shift and an OR put them together. Byte blends, the other way to
    // merge them, issue on the AMD processors measured to the same two
    // pipes as the multiplies: this form is one operation a vector fewer
    // and 8 % faster in the second-level cache on AVX2.
    template <bool kAlphaHigh> hn::Vec<DU> Scale(hn::Vec<DU> p) const
    {
        const DU du;
        const DW dw;
        const D8 d8;
        // Each pixel's alpha in both 16-bit halves of its lane.
        const auto alpha = hn::BitCast(dw, hn::TableLookupBytesOr0(hn::BitCast(d8, p), alphaPattern));
        const auto own = hn::BitCast(dw, this->own);
        const auto words = hn::BitCast(dw, p);
        const auto lo = hn::Mul(hn::And(words, hn::Set(dw, 0x00FF)), kAlphaHigh ? alpha : hn::Or(alpha, own));
        const auto hi = hn::Mul(hn::ShiftRight<8>(words), kAlphaHigh ? hn::Or(alpha, own) : alpha);
        const auto add = hn::Set(dw, kAdd);
        const auto k257 = hn::Set(dw, 257);
        const auto low = hn::MulHigh(hn::Add(lo, add), k257);
        const auto high = hn::MulHigh(hn::Add(hi, add), k257);
        return hn::BitCast(du, hn::Or(low, hn::ShiftLeft<8>(high)));
    }

    // Four vectors a step, every load before the stores: in place at 1080p
    // on AVX2 that is 15 % faster than a vector at a time.
    template <bool kAlphaHigh> size_t RowOf(const uint32_t* s, uint32_t* o, size_t width) const
    {
        const DU du;
        const size_t lanes = hn::Lanes(du);
        size_t x = 0;
        for (; x + 4 * lanes <= width; x += 4 * lanes) {
            const auto p0 = hn::LoadU(du, s + x);
            const auto p1 = hn::LoadU(du, s + x + lanes);
            const auto p2 = hn::LoadU(du, s + x + 2 * lanes);
            const auto p3 = hn::LoadU(du, s + x + 3 * lanes);
            hn::StoreU(Scale<kAlphaHigh>(p0), du, o + x);
            hn::StoreU(Scale<kAlphaHigh>(p1), du, o + x + lanes);
            hn::StoreU(Scale<kAlphaHigh>(p2), du, o + x + 2 * lanes);
            hn::StoreU(Scale<kAlphaHigh>(p3), du, o + x + 3 * lanes);
        }
        for (; x + lanes <= width; x += lanes)
            hn::StoreU(Scale<kAlphaHigh>(hn::LoadU(du, s + x)), du, o + x);
        return x;
    }

    struct Bytes {
        HWY_ALIGN uint8_t bytes[16];
    };
    // The alpha byte of each of a block's four pixels into both low bytes of
    // its 16-bit halves; 0x80 gives zero.
    static Bytes Pattern(uint8_t alphaChannel)
    {
        Bytes pattern;
        for (int i = 0; i < 16; ++i)
            pattern.bytes[i] = i % 2 != 0 ? 0x80 : static_cast<uint8_t>(alphaChannel + 4 * (i / 4));
        return pattern;
    }

    hn::Vec<D8> alphaPattern;
    hn::Vec<DU> own; // 255 in the alpha channel's 16-bit word of its half
    bool alphaHigh;  // the alpha channel is odd: its word is in the high half
};
#endif

// Outputs this large cannot stay in the caches: they are written with
// streaming stores, as memcpy does, instead of read for ownership first.
inline constexpr size_t kStreamingBytes = size_t{16} << 20;

// Writes one row of floats: `produce(i)` gives the vector for element i;
// `rest(i)` finishes the row from element i with the reference code. With
// `streaming`, elements up to the first vector-aligned address go through
// `rest` on their own (head whole pixels of `group` elements), the body is
// streamed. Callers end a streamed image with hwy::FlushStream().
template <class D, class Produce, class Rest>
HWY_INLINE void FloatRow(D df, float* out, size_t n, size_t group, bool streaming, Produce produce, Rest rest)
{
    const size_t lanes = hn::Lanes(df);
    size_t i = 0;
    if (streaming) {
        const size_t bytes = lanes * sizeof(float);
        const size_t misalign = reinterpret_cast<uintptr_t>(out) % bytes;
        const size_t head = misalign == 0 ? 0 : (bytes - misalign) / sizeof(float);
        if (misalign % sizeof(float) == 0 && head % group == 0 && head + lanes <= n) {
            if (head != 0)
                rest(0, head);
            for (i = head; i + lanes <= n; i += lanes)
                hn::Stream(produce(i), df, out + i);
            if (i < n)
                rest(i, n);
            return;
        }
    }
    for (; i + lanes <= n; i += lanes)
        hn::StoreU(produce(i), df, out + i);
    if (i < n)
        rest(i, n);
}

} // namespace HWY_NAMESPACE
} // namespace corvane::imaging::helpers
HWY_AFTER_NAMESPACE();

#endif // include guard
