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
// kAdd) * 257) >> 16 and ((c * a + kAdd - 1) * 0x8081) >> 23 both give it
// (exact for every c * a <= 65025). The alpha channel is kept as it is.
template <class DU, uint16_t kAdd> class AlphaScale {
    static_assert(kAdd >= 1);

public:
    explicit AlphaScale(int32_t alphaChannel)
        : alphaPattern(hn::LoadDup128(D8(), Pattern(static_cast<uint8_t>(alphaChannel)).bytes)),
          alphaBytes(hn::Set(DU(), 0xFFu << (8 * alphaChannel))),
          ownLo(hn::Set(DU(), alphaChannel == 0 ? 0x000000FFu : 0u)), // channels 0 and 2
          ownHi(hn::Set(DU(), alphaChannel == 3 ? 0x00FF0000u : 0u))  // channels 1 and 3
    {
    }

    hn::Vec<DU> operator()(hn::Vec<DU> p) const
    {
        const DU du;
        const DW dw;
        const D8 d8;
        // Each pixel's alpha in both 16-bit halves of its lane.
        const auto alpha = hn::BitCast(dw, hn::TableLookupBytesOr0(hn::BitCast(d8, p), alphaPattern));
        if constexpr (kBlends) {
            // The 16-bit multiply-high by 0x8081 leaves the quotient times
            // 128 with seven bits of fraction: shifted down for the low
            // channels, doubled into the high byte for the high ones, where a
            // byte blend takes it, and the alpha channel blended back. Two
            // operations a vector fewer than the form below.
            const auto words = hn::BitCast(dw, p);
            auto lo = hn::Mul(hn::And(words, hn::Set(dw, 0x00FF)), alpha);
            auto hi = hn::Mul(hn::ShiftRight<8>(words), alpha);
            if constexpr (kAdd != 1) {
                const auto offset = hn::Set(dw, static_cast<uint16_t>(kAdd - 1));
                lo = hn::Add(lo, offset);
                hi = hn::Add(hi, offset);
            }
            const auto reciprocal = hn::Set(dw, 0x8081);
            const auto low = hn::ShiftRight<7>(hn::MulHigh(lo, reciprocal));
            const auto highHalf = hn::MulHigh(hi, reciprocal);
            const auto high = hn::Add(highHalf, highHalf); // the quotient in bits 8-15
            const auto highBytes = hn::MaskFromVec(hn::BitCast(d8, hn::Set(dw, 0xFF00)));
            const auto colour = hn::IfThenElse(highBytes, hn::BitCast(d8, high), hn::BitCast(d8, low));
            const auto alphaMask = hn::MaskFromVec(hn::BitCast(d8, alphaBytes));
            return hn::BitCast(du, hn::IfThenElse(alphaMask, hn::BitCast(d8, p), colour));
        } else {
            // Without byte blends (SSSE3) the alpha channel is multiplied by
            // 255, which the division gives back unchanged.
            const auto pairMask = hn::Set(du, 0x00FF00FFu);
            const auto k257 = hn::Set(dw, 257);
            const auto rounding = hn::Set(dw, kAdd);
            const auto lo = hn::Mul(hn::BitCast(dw, hn::And(p, pairMask)), hn::Or(alpha, hn::BitCast(dw, ownLo)));
            const auto hi = hn::Mul(hn::BitCast(dw, hn::And(hn::ShiftRight<8>(p), pairMask)),
                                    hn::Or(alpha, hn::BitCast(dw, ownHi)));
            const auto rlo = hn::BitCast(du, hn::MulHigh(hn::Add(lo, rounding), k257));
            const auto rhi = hn::BitCast(du, hn::MulHigh(hn::Add(hi, rounding), k257));
            return hn::Or(rlo, hn::ShiftLeft<8>(rhi));
        }
    }

    // Scales a row of pixels in place or into another row and answers how
    // many it did; fewer than a vector's worth are left to the caller. Four
    // vectors a step, every load before the stores: in place at 1080p on AVX2
    // that is 15 % faster than a vector at a time.
    size_t Row(const uint32_t* s, uint32_t* o, size_t width) const
    {
        const DU du;
        const size_t lanes = hn::Lanes(du);
        size_t x = 0;
        for (; x + 4 * lanes <= width; x += 4 * lanes) {
            const auto p0 = hn::LoadU(du, s + x);
            const auto p1 = hn::LoadU(du, s + x + lanes);
            const auto p2 = hn::LoadU(du, s + x + 2 * lanes);
            const auto p3 = hn::LoadU(du, s + x + 3 * lanes);
            hn::StoreU((*this)(p0), du, o + x);
            hn::StoreU((*this)(p1), du, o + x + lanes);
            hn::StoreU((*this)(p2), du, o + x + 2 * lanes);
            hn::StoreU((*this)(p3), du, o + x + 3 * lanes);
        }
        for (; x + lanes <= width; x += lanes)
            hn::StoreU((*this)(hn::LoadU(du, s + x)), du, o + x);
        return x;
    }

private:
    using DW = hn::Repartition<uint16_t, DU>;
    using D8 = hn::Repartition<uint8_t, DU>;
#if HWY_TARGET <= HWY_SSE4
    static constexpr bool kBlends = true;
#else
    static constexpr bool kBlends = false;
#endif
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
    hn::Vec<DU> alphaBytes, ownLo, ownHi;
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
