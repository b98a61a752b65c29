// Vector YUY2 conversions. The decoding tables hold values 16-bit vector
// arithmetic computes, and the encoding tables are exact truncations of
// whole thousandths, so the vector code computes the results instead of
// looking entries up: they are those of the table-driven reference.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "modulon/frames/Yuy2Simd.cpp"
#include "hwy/foreach_target.h" // IWYU pragma: keep
#include "hwy/highway.h"

#include <bit>
#include <numeric>
#include <type_traits>
#include <utility>

#include "modulon/frames/detail/Yuy2.h"
#include "platform/imaging/detail/Dispatch.h"
#include "platform/imaging/detail/VectorHelpers-inl.h"

HWY_BEFORE_NAMESPACE();
namespace corvane::frames::yuy2 {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

#if HWY_TARGET == HWY_SCALAR
// One-lane vectors gain nothing over the reference code.
void Decode(const DecodeJob& job) { DecodeReference(job, DecodingTables()); }
void Encode(const EncodeJob& job) { EncodeReference(job, EncodingTables()); }
#else

// The 16-byte pattern repeated in every block of a byte vector.
template <class D> HWY_INLINE hn::Vec<D> Pattern(D d, const uint8_t* pattern16)
{
    if constexpr (hn::MaxLanes(D()) >= 16)
        return hn::LoadDup128(d, pattern16);
    else
        return hn::LoadU(d, pattern16);
}

#if HWY_ARCH_X86 && HWY_TARGET != HWY_EMU128
// The pixels (B, G, R, A) of one vector of 16-bit lanes each of blue,
// green, red (limited to 0..255 by the saturating packs) and alpha, as two
// vectors of bytes in memory order. The packs and byte interleaves work
// block by block; where a vector has several blocks their halves are put in
// order at the end.
template <class V> struct PixelBytes {
    V first, second;
};
HWY_INLINE PixelBytes<hn::Vec128<uint8_t>> PackBGRA(hn::Vec128<int16_t> blue, hn::Vec128<int16_t> green,
                                                    hn::Vec128<int16_t> red, hn::Vec128<int16_t> alpha)
{
    const __m128i bg = _mm_packus_epi16(blue.raw, green.raw); // b0..b7 g0..g7
    const __m128i ra = _mm_packus_epi16(red.raw, alpha.raw);
    const __m128i br = _mm_unpacklo_epi8(bg, ra);
    const __m128i ga = _mm_unpackhi_epi8(bg, ra);
    return {hn::Vec128<uint8_t>{_mm_unpacklo_epi8(br, ga)}, hn::Vec128<uint8_t>{_mm_unpackhi_epi8(br, ga)}};
}
#if HWY_TARGET <= HWY_AVX2
HWY_INLINE PixelBytes<hn::Vec256<uint8_t>> PackBGRA(hn::Vec256<int16_t> blue, hn::Vec256<int16_t> green,
                                                    hn::Vec256<int16_t> red, hn::Vec256<int16_t> alpha)
{
    const __m256i bg = _mm256_packus_epi16(blue.raw, green.raw);
    const __m256i ra = _mm256_packus_epi16(red.raw, alpha.raw);
    const __m256i br = _mm256_unpacklo_epi8(bg, ra);
    const __m256i ga = _mm256_unpackhi_epi8(bg, ra);
    // Pixels 0-3 and 8-11, then 4-7 and 12-15.
    const __m256i low = _mm256_unpacklo_epi8(br, ga);
    const __m256i high = _mm256_unpackhi_epi8(br, ga);
    return {hn::Vec256<uint8_t>{_mm256_permute2x128_si256(low, high, 0x20)},
            hn::Vec256<uint8_t>{_mm256_permute2x128_si256(low, high, 0x31)}};
}
#endif
#if HWY_TARGET <= HWY_AVX3
HWY_INLINE PixelBytes<hn::Vec512<uint8_t>> PackBGRA(hn::Vec512<int16_t> blue, hn::Vec512<int16_t> green,
                                                    hn::Vec512<int16_t> red, hn::Vec512<int16_t> alpha)
{
    const __m512i bg = _mm512_packus_epi16(blue.raw, green.raw);
    const __m512i ra = _mm512_packus_epi16(red.raw, alpha.raw);
    const __m512i br = _mm512_unpacklo_epi8(bg, ra);
    const __m512i ga = _mm512_unpackhi_epi8(bg, ra);
    // Block k of low holds pixels 8k..8k+3, of high 8k+4..8k+7.
    const __m512i low = _mm512_unpacklo_epi8(br, ga);
    const __m512i high = _mm512_unpackhi_epi8(br, ga);
    const __m512i firstOrder = _mm512_setr_epi64(0, 1, 8, 9, 2, 3, 10, 11);
    const __m512i secondOrder = _mm512_setr_epi64(4, 5, 12, 13, 6, 7, 14, 15);
    return {hn::Vec512<uint8_t>{_mm512_permutex2var_epi64(low, firstOrder, high)},
            hn::Vec512<uint8_t>{_mm512_permutex2var_epi64(low, secondOrder, high)}};
}
#endif
// The unsigned bytes of a times the signed bytes of b, adjacent products
// summed into 16-bit lanes with signed saturation.
HWY_INLINE hn::Vec128<int16_t> MulAddBytes(hn::Vec128<uint8_t> a, hn::Vec128<int8_t> b)
{
    return hn::Vec128<int16_t>{_mm_maddubs_epi16(a.raw, b.raw)};
}
#if HWY_TARGET <= HWY_AVX2
HWY_INLINE hn::Vec256<int16_t> MulAddBytes(hn::Vec256<uint8_t> a, hn::Vec256<int8_t> b)
{
    return hn::Vec256<int16_t>{_mm256_maddubs_epi16(a.raw, b.raw)};
}
#endif
#if HWY_TARGET <= HWY_AVX3
HWY_INLINE hn::Vec512<int16_t> MulAddBytes(hn::Vec512<uint8_t> a, hn::Vec512<int8_t> b)
{
    return hn::Vec512<int16_t>{_mm512_maddubs_epi16(a.raw, b.raw)};
}
#endif
#define CORVANE_YUY2_PACKS_BGRA 1
#endif

// Works on 16-bit lanes, one per pixel, with the tables' fraction bits:
// luma from a multiply-high of 257 Y, chroma from whole-step factors (see
// YUY2DecodingTables). A sum past 16 bits saturates, which keeps it beyond
// 0..255 on the same side. One loop for each number of fraction bits, with
// and without an alpha plane, each a function of its own, so that each keeps
// its constants in registers and tests nothing per vector; the reference
// code finishes each row past its last whole vector.
//
// The stores are ordinary ones at every size: streaming stores, which save
// the reads for ownership of a large output, made 4K and 8K frames slower
// in the benchmark (4K by a third), the loop being bound by its arithmetic.
template <bool kAlpha, int kBits> HWY_NOINLINE void DecodeRows(const DecodeJob& job, const YUY2DecodingTables& t)
{
    const int s = job.standard;
    const hn::ScalableTag<uint8_t> d8;
    const hn::Repartition<uint16_t, decltype(d8)> du;
    const hn::Repartition<int16_t, decltype(d8)> di;
    const size_t pixelsPerVector = hn::Lanes(du);
    HWY_ALIGN static constexpr uint8_t kLuma[16] = {0, 0, 2, 2, 4, 4, 6, 6, 8, 8, 10, 10, 12, 12, 14, 14};
    const auto lumaPattern = Pattern(d8, kLuma);
    const auto lumaFactor = hn::Set(du, static_cast<uint16_t>(t.lumaFactor[s]));
    // The rounding term of the final shift folds into the luma offset.
    const auto lumaBase = hn::Set(di, static_cast<int16_t>((1 << (kBits - 1)) - t.lumaOffset[s]));
    const int32_t* f = t.chromaFactor[s];
#ifdef CORVANE_YUY2_PACKS_BGRA
    // Each pixel's (Cb, Cr) byte pair, and the factors of each colour for it.
    HWY_ALIGN static constexpr uint8_t kChroma[16] = {1, 3, 1, 3, 5, 7, 5, 7, 9, 11, 9, 11, 13, 15, 13, 15};
    const auto chromaPattern = Pattern(d8, kChroma);
    const auto centre = hn::Set(d8, 0x80);
    const auto redFactors = hn::BitCast(d8, hn::Set(du, static_cast<uint16_t>(f[0] << 8)));
    const auto greenFactors = hn::BitCast(d8, hn::Set(du, static_cast<uint16_t>(f[2] | f[1] << 8)));
    const auto blueFactors = hn::BitCast(d8, hn::Set(du, static_cast<uint16_t>(f[3])));
    const auto constantAlphaWord = hn::Set(du, t.constantAlpha);
#else
    constexpr uint8_t z = 0x80; // a zero byte
    HWY_ALIGN static constexpr uint8_t kCb[16] = {1, z, 1, z, 5, z, 5, z, 9, z, 9, z, 13, z, 13, z};
    HWY_ALIGN static constexpr uint8_t kCr[16] = {3, z, 3, z, 7, z, 7, z, 11, z, 11, z, 15, z, 15, z};
    const auto cbPattern = Pattern(d8, kCb);
    const auto crPattern = Pattern(d8, kCr);
    const auto centre = hn::Set(di, 128);
    const auto redFactor = hn::Set(di, static_cast<int16_t>(f[0]));
    const auto greenCrFactor = hn::Set(di, static_cast<int16_t>(f[1]));
    const auto greenCbFactor = hn::Set(di, static_cast<int16_t>(f[2]));
    const auto blueFactor = hn::Set(di, static_cast<int16_t>(f[3]));
    const auto zero = hn::Zero(di);
    const auto top = hn::Set(di, 255);
    const auto constantAlpha = hn::Set(du, static_cast<uint16_t>(t.constantAlpha << 8));
    const auto opaqueBlack = hn::Set(du, 0xFF00);
#endif
    const auto k510 = hn::Set(du, 510);
    const auto alphaLimit = hn::Set(du, 4096);
    const auto blackLimit = hn::Set(du, 4097);

    const uint8_t* a = nullptr; // the row's alpha samples
    // The 8-bit alpha of the samples at pixel x: (s * 255 + 2048) >> 12 as
    // (8 s * 510 + 32768) >> 16, and 255 above 4096.
    auto planeAlpha = [&](size_t x) {
        const auto sample = hn::LoadU(du, reinterpret_cast<const uint16_t*>(a + 2 * x));
        const auto eight = hn::ShiftLeft<3>(sample);
        const auto alpha = hn::Add(hn::MulHigh(eight, k510), hn::ShiftRight<15>(hn::Mul(eight, k510)));
        return std::pair{hn::IfThenElse(hn::Gt(sample, alphaLimit), hn::Set(du, 255), alpha),
                         hn::Gt(sample, blackLimit)};
    };
    const size_t pixels = 2 * static_cast<size_t>(job.pairs);
    const size_t end = pixels - pixels % pixelsPerVector;
    for (int32_t y = 0; y < job.height; ++y) {
        const uint8_t* in = job.src + job.srcStride * y;
        uint8_t* out = job.dst + job.dstStride * y;
        if constexpr (kAlpha)
            a = job.alpha + job.alphaStride * y;
        for (size_t x = 0; x < end; x += pixelsPerVector) {
            const auto bytes = hn::LoadU(d8, in + 2 * x);
            const auto luma = hn::BitCast(du, hn::TableLookupBytesOr0(bytes, lumaPattern)); // 257 Y
            const auto l = hn::Add(hn::BitCast(di, hn::MulHigh(luma, lumaFactor)), lumaBase);
#ifdef CORVANE_YUY2_PACKS_BGRA
            const auto chroma = hn::BitCast(hn::Repartition<int8_t, decltype(d8)>(),
                                            hn::Xor(hn::TableLookupBytesOr0(bytes, chromaPattern), centre)); // less 128
            auto r = hn::ShiftRight<kBits>(hn::SaturatedAdd(l, MulAddBytes(redFactors, chroma)));
            auto g = hn::ShiftRight<kBits>(hn::SaturatedSub(l, MulAddBytes(greenFactors, chroma)));
            auto b = hn::ShiftRight<kBits>(hn::SaturatedAdd(l, MulAddBytes(blueFactors, chroma)));
            auto alpha = hn::BitCast(di, constantAlphaWord);
            if constexpr (kAlpha) {
                const auto [fromPlane, aboveLimit] = planeAlpha(x);
                const auto black = hn::RebindMask(di, aboveLimit);
                b = hn::IfThenZeroElse(black, b);
                g = hn::IfThenZeroElse(black, g);
                r = hn::IfThenZeroElse(black, r);
                alpha = hn::IfThenElse(black, hn::Set(di, 255), hn::BitCast(di, fromPlane));
            }
            const auto pixels = PackBGRA(b, g, r, alpha);
            hn::StoreU(pixels.first, d8, out + 4 * x);
            hn::StoreU(pixels.second, d8, out + 4 * x + hn::Lanes(d8));
#else
            const auto cb = hn::Sub(hn::BitCast(di, hn::TableLookupBytesOr0(bytes, cbPattern)), centre);
            const auto cr = hn::Sub(hn::BitCast(di, hn::TableLookupBytesOr0(bytes, crPattern)), centre);
            const auto red = hn::ShiftRight<kBits>(hn::SaturatedAdd(l, hn::Mul(cr, redFactor)));
            const auto green = hn::ShiftRight<kBits>(
                hn::SaturatedSub(l, hn::Add(hn::Mul(cr, greenCrFactor), hn::Mul(cb, greenCbFactor))));
            const auto blue = hn::ShiftRight<kBits>(hn::SaturatedAdd(l, hn::Mul(cb, blueFactor)));
            auto clamp = [&](hn::Vec<decltype(di)> v) { return hn::BitCast(du, hn::Min(hn::Max(v, zero), top)); };
            auto blueGreen = hn::Or(clamp(blue), hn::ShiftLeft<8>(clamp(green)));
            auto redAlpha = clamp(red);
            if constexpr (kAlpha) {
                const auto [alpha, black] = planeAlpha(x);
                redAlpha = hn::Or(redAlpha, hn::ShiftLeft<8>(alpha));
                blueGreen = hn::IfThenZeroElse(black, blueGreen);
                redAlpha = hn::IfThenElse(black, opaqueBlack, redAlpha);
            } else {
                redAlpha = hn::Or(redAlpha, constantAlpha);
            }
            hn::StoreInterleaved2(blueGreen, redAlpha, du, reinterpret_cast<uint16_t*>(out + 4 * x));
#endif
        }
        if (end < pixels)
            DecodeReference(RowRest(job, y, static_cast<int32_t>(end / 2)), t);
    }
}

void Decode(const DecodeJob& job)
{
    const YUY2DecodingTables& t = DecodingTables();
    using Rows = void (*)(const DecodeJob&, const YUY2DecodingTables&);
    static constexpr Rows kRows[2][2] = {{DecodeRows<false, 7>, DecodeRows<true, 7>},
                                         {DecodeRows<false, 6>, DecodeRows<true, 6>}};
    kRows[t.fractionBits[job.standard] == 6][job.alpha != nullptr](job, t);
}

// Each sum of table entries is a whole number N of thousandths (times 2^20,
// less the truncated fractions), so (sum + 2^19) >> 20 is floor((N + 500) /
// 1000) except on a tie, where it rounds down whenever an entry lost a
// fraction. The chroma sums have a positive and two negative terms and never
// do on a tie; luma always does except for the exact colours, whose channels
// all give exact entries (multiples of 125; of 25 for BT.709 green). So luma
// is floor((N + 499 + exact) / 1000) and chroma floor((N + 500) / 1000), and
// this code computes both in integers:
//  - Each output is m (N + K) + d for a scale m, a constant K that brings the
//    rounding term, the luma offset and a base keeping chroma positive, and
//    some d below m, which the quarter below drops. It comes from two 16-bit
//    multiply-adds: the words (blue, red) and (green, c) of a pixel times the
//    coefficients (m blue, m red) and (m green, k), with c k = m K + d.
//  - floor(x / 1000) is floor(y / 250) for y = floor(x / 4), which fits 16
//    bits, and for every y below 2^16 floor(y / 250) = ((y + 1) * 33554) >> 23
//    (the +1 is part of K). The 16-bit multiply-high leaves the quotient
//    times 128 with seven bits of fraction below it.
//  - The exact colours take one more in y: their N is a multiple of 125, so
//    that only moves a tie up. BT.601 finds its few exact ties by blue and
//    red alone (see TiesUp).
// The all-colours test checks every colour on every target.

#if HWY_ARCH_X86 && HWY_TARGET != HWY_EMU128
// A 16-byte pattern repeated across the widest vector, so that it loads as
// it is instead of being broadcast inside the loop.
struct RepeatedPattern {
    alignas(64) uint8_t bytes[64];
};
constexpr RepeatedPattern Repeat(const uint8_t (&pattern)[16])
{
    RepeatedPattern r{};
    for (int i = 0; i < 64; ++i)
        r.bytes[i] = pattern[i % 16];
    return r;
}
// The 16-bit multiply-adds of adjacent lanes into 32 bits, and the packing of
// two 32-bit vectors into 16-bit lanes with unsigned saturation, block by
// block (a's four lanes, then b's, in each 16-byte block).
#if HWY_TARGET <= HWY_AVX3
HWY_INLINE hn::Vec512<int32_t> MulAddPairs(hn::Vec512<int16_t> a, hn::Vec512<int16_t> b)
{
    return hn::Vec512<int32_t>{_mm512_madd_epi16(a.raw, b.raw)};
}
HWY_INLINE hn::Vec512<uint16_t> PackBlocks(hn::Vec512<int32_t> a, hn::Vec512<int32_t> b)
{
    return hn::Vec512<uint16_t>{_mm512_packus_epi32(a.raw, b.raw)};
}
HWY_INLINE hn::Vec512<uint16_t> PackBytes(hn::Vec512<int16_t> a, hn::Vec512<int16_t> b)
{
    return hn::Vec512<uint16_t>{_mm512_packus_epi16(a.raw, b.raw)};
}
// Bytes 1 and 2 of each 32-bit lane, that is (x >> 8) & 0xFFFF, in the order
// PackBlocks gives: a byte shuffle of a, and one of b merged into the upper
// half of each block, where two shifts and a pack would take three operations.
HWY_INLINE hn::Vec512<uint16_t> MiddleWords(hn::Vec512<int32_t> a, hn::Vec512<int32_t> b)
{
    static constexpr RepeatedPattern kMiddle = Repeat({1, 2, 5, 6, 9, 10, 13, 14, 1, 2, 5, 6, 9, 10, 13, 14});
    const __m512i middle = _mm512_load_si512(kMiddle.bytes);
    const __m512i low = _mm512_shuffle_epi8(a.raw, middle);
    return hn::Vec512<uint16_t>{_mm512_mask_shuffle_epi8(low, 0xFF00FF00FF00FF00ull, b.raw, middle)};
}
// The words (green, c) of each pixel: one merge-masked shift, which keeps
// the high words, instead of a shift and a ternary logic op.
template <int32_t kWord> HWY_INLINE hn::Vec512<uint32_t> GreenWords(hn::Vec512<uint32_t> pixel)
{
    const __m512i constant = _mm512_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(kWord) << 16));
    return hn::Vec512<uint32_t>{_mm512_mask_srli_epi16(constant, 0x55555555u, pixel.raw, 8)};
}
// x less one in the lanes where h is neither a nor b: a compare, a masked
// compare and a masked subtract, where adding one where h is either would
// also take a mask OR.
constexpr bool kTakesOneBack = true;
HWY_INLINE hn::Vec512<uint16_t> TakeOneBackUnless(hn::Vec512<uint16_t> x, hn::Vec512<uint16_t> h, uint16_t a,
                                                  uint16_t b)
{
    const __mmask32 notA = _mm512_cmpneq_epu16_mask(h.raw, _mm512_set1_epi16(static_cast<int16_t>(a)));
    const __mmask32 neither = _mm512_mask_cmpneq_epu16_mask(notA, h.raw, _mm512_set1_epi16(static_cast<int16_t>(b)));
    return hn::Vec512<uint16_t>{_mm512_mask_sub_epi16(x.raw, neither, x.raw, _mm512_set1_epi16(1))};
}
#else
constexpr bool kTakesOneBack = false;
#endif
#if HWY_TARGET <= HWY_AVX2
HWY_INLINE hn::Vec256<int32_t> MulAddPairs(hn::Vec256<int16_t> a, hn::Vec256<int16_t> b)
{
    return hn::Vec256<int32_t>{_mm256_madd_epi16(a.raw, b.raw)};
}
HWY_INLINE hn::Vec256<uint16_t> PackBlocks(hn::Vec256<int32_t> a, hn::Vec256<int32_t> b)
{
    return hn::Vec256<uint16_t>{_mm256_packus_epi32(a.raw, b.raw)};
}
HWY_INLINE hn::Vec256<uint16_t> PackBytes(hn::Vec256<int16_t> a, hn::Vec256<int16_t> b)
{
    return hn::Vec256<uint16_t>{_mm256_packus_epi16(a.raw, b.raw)};
}
#endif
#if HWY_TARGET == HWY_AVX2
// Bytes 1 and 2 of each 32-bit lane in the order PackBlocks gives, as on
// AVX-512 but without its merge mask: the same byte shuffle of both and a
// 32-bit blend, which any vector pipe runs, where the two shifts and the pack
// would all queue for the shift and shuffle pipes this loop is short of.
HWY_INLINE hn::Vec256<uint16_t> MiddleWords(hn::Vec256<int32_t> a, hn::Vec256<int32_t> b)
{
    static constexpr RepeatedPattern kMiddle = Repeat({1, 2, 5, 6, 9, 10, 13, 14, 1, 2, 5, 6, 9, 10, 13, 14});
    const __m256i middle = _mm256_load_si256(reinterpret_cast<const __m256i*>(kMiddle.bytes));
    constexpr int kUpperHalves = 0xCC; // the 32-bit lanes 2, 3 of each block
    return hn::Vec256<uint16_t>{
        _mm256_blend_epi32(_mm256_shuffle_epi8(a.raw, middle), _mm256_shuffle_epi8(b.raw, middle), kUpperHalves)};
}
#endif
HWY_INLINE hn::Vec128<int32_t> MulAddPairs(hn::Vec128<int16_t> a, hn::Vec128<int16_t> b)
{
    return hn::Vec128<int32_t>{_mm_madd_epi16(a.raw, b.raw)};
}
HWY_INLINE hn::Vec128<uint16_t> PackBlocks(hn::Vec128<int32_t> a, hn::Vec128<int32_t> b)
{
#if HWY_TARGET <= HWY_SSE4
    return hn::Vec128<uint16_t>{_mm_packus_epi32(a.raw, b.raw)};
#else
    // Without the unsigned pack: the values (0..65535) are biased into the
    // signed range, packed, and the bias flipped back.
    const __m128i bias = _mm_set1_epi32(32768);
    const __m128i packed = _mm_packs_epi32(_mm_sub_epi32(a.raw, bias), _mm_sub_epi32(b.raw, bias));
    return hn::Vec128<uint16_t>{_mm_xor_si128(packed, _mm_set1_epi16(static_cast<int16_t>(0x8000)))};
#endif
}
// The 16-bit lanes of a and b to bytes with unsigned saturation, block by
// block, as 16-bit lanes.
HWY_INLINE hn::Vec128<uint16_t> PackBytes(hn::Vec128<int16_t> a, hn::Vec128<int16_t> b)
{
    return hn::Vec128<uint16_t>{_mm_packus_epi16(a.raw, b.raw)};
}
template <class V> HWY_INLINE hn::Vec<hn::Repartition<uint16_t, hn::DFromV<V>>> MiddleWords(V a, V b)
{
    return PackBlocks(hn::ShiftRight<8>(a), hn::ShiftRight<8>(b));
}
template <int32_t kWord, class V> HWY_INLINE V GreenWords(V pixel)
{
    const hn::DFromV<V> d;
    if constexpr (kWord == 255) {
        // c = 255 takes the alpha byte's place, and one 16-bit shift brings
        // green down and c into the high word: one operation fewer than
        // masking green and merging c.
        const hn::Repartition<uint16_t, decltype(d)> d16;
        constexpr uint32_t kWordAsAlpha = 0xFF000000u; // c = 255 in the alpha byte
        return hn::BitCast(d, hn::ShiftRight<8>(hn::BitCast(d16, hn::Or(pixel, hn::Set(d, kWordAsAlpha)))));
    } else {
        return hn::OrAnd(hn::Set(d, static_cast<uint32_t>(kWord) << 16), hn::ShiftRight<8>(pixel), hn::Set(d, 0xFFu));
    }
}
// A true mask lane is all ones, minus one.
template <class V, class M> HWY_INLINE V IncrementWhere(V x, M m) { return hn::Sub(x, hn::VecFromMask(m)); }

// For each low nibble the exact channel value with it, or a value with
// another low nibble: v is exact exactly when table[v & 15] == v.
struct NibbleTable {
    alignas(16) uint8_t bytes[16];
};
constexpr NibbleTable ExactValues(int step)
{
    NibbleTable t{};
    for (int n = 0; n < 16; ++n)
        t.bytes[n] = static_cast<uint8_t>(n ^ 1);
    for (int v = 0; v <= 255; v += step)
        t.bytes[v & 15] = static_cast<uint8_t>(v);
    return t;
}
constexpr bool DistinctNibbles(int step)
{
    const NibbleTable t = ExactValues(step);
    for (int v = 0; v <= 255; v += step)
        if (t.bytes[v & 15] != v)
            return false;
    return true;
}
static_assert(DistinctNibbles(125) && DistinctNibbles(25));
HWY_ALIGN constexpr NibbleTable kExact125 = ExactValues(125);
HWY_ALIGN constexpr NibbleTable kExact25 = ExactValues(25);

// Each chroma row of coefficients sums to zero (grey has no chroma), so a
// chroma sum is n_blue (B - G) + n_red (R - G): one multiply-add of the
// differences where the words (B, R) and (G, c) take two and an add. Luma
// takes (B, R) and (G, G), and each sum adds its constant m K itself. On
// AVX2 that is four multiply-adds a pixel instead of six and an operation
// fewer, and no register for the words (G, c), where the loop is short of
// both multiply pipes and registers; AVX-512 has the merge-masked shift for
// (G, c) and keeps the scheme it is tuned for. BT.601 luma on AVX2 takes
// the pixel's bytes instead: its blue and green coefficients (98, 504) are
// 14 times (7, 36), so a byte multiply-add gives the words (7 B + 36 G, R)
// and one multiply-add of those the sum, without the add.
#if HWY_TARGET == HWY_AVX2
constexpr bool kChromaFromDifferences = true;
#else
constexpr bool kChromaFromDifferences = false;
#endif

// The constants of one standard's integer encoding.
//
// BT.601 scales every output by 64: its sums then stay below 2^24, and the
// quarter floor((N + K) / 4) is a sum's middle two bytes (see MiddleWords).
// c = 255 leaves every d below 64. BT.709 keeps c = 16 and scales luma by
// it, chroma by 1, shifting the sums down to their quarters before packing.
template <int s> struct Scheme {
    static constexpr int32_t kWord = s == 0 ? 255 : 16; // c
    static constexpr int32_t kLumaScale = s == 0 ? 64 : 16;
    static constexpr int32_t kChromaScale = s == 0 ? 64 : 1;
    // The shifts from a sum down to its quarter.
    static constexpr int kLumaShift = std::countr_zero(static_cast<uint32_t>(kLumaScale)) + 2;
    static constexpr int kChromaShift = std::countr_zero(static_cast<uint32_t>(kChromaScale)) + 2;
    // BT.601 with TakeOneBackUnless: every luma quarter one more, taken back
    // from all but the tie colours.
    static constexpr bool kTiesByTakingBack = s == 0 && kTakesOneBack;
    // offset, rounding, the +1, and the one more
    static constexpr int32_t kLumaConstant = (s == 0 ? 16000 : 0) + 499 + 4 + (kTiesByTakingBack ? 4 : 0);
    // The smallest base keeping BT.709 chroma (down to -131) positive, whose
    // quarter still fits 16 bits at the top.
    static constexpr int32_t kChromaBase = s == 0 ? 128 : 131;
    static constexpr int32_t kChromaConstant = 1000 * kChromaBase + 500 + 4;
};

// One row's vectors of pairs to YUY2 groups.
template <int s, class DU> class Encoder {
public:
    using DI = hn::RebindToSigned<DU>;
    using D16 = hn::Repartition<int16_t, DU>;
    using DU16 = hn::Repartition<uint16_t, DU>;
    using D8 = hn::Repartition<uint8_t, DU>;
    using VU = hn::Vec<DU>;
    using VI = hn::Vec<DI>;
    using V16 = hn::Vec<D16>;
    using VU16 = hn::Vec<DU16>;
    using S = Scheme<s>;

    explicit Encoder(const YUY2EncodingTables& t)
    {
        const int16_t(&n)[3][3] = t.thousandths[s]; // [Y, Cb, Cr][red, green, blue]
        const D8 d8;
        if constexpr (kChromaFromDifferences) {
            if constexpr (kDeferred) {
                // Luma from the pixel's bytes, summed negated (see Groups):
                // the byte words (nb / g B + ng / g G, R) for g the greatest
                // common divisor of nb and ng, times (-m g, -m nr). The first
                // word must not saturate.
                const int32_t g = std::gcd(n[0][2], n[0][1]);
                const int32_t blue = g > 0 ? n[0][2] / g : 0, green = g > 0 ? n[0][1] / g : 0;
                exact_ = exact_ && g > 0 && blue >= 0 && green >= 0 && blue <= INT8_MAX && green <= INT8_MAX &&
                         (blue + green) * 255 <= INT16_MAX;
                lumaBytes_ = hn::BitCast(
                    hn::Repartition<int8_t, DU>(),
                    hn::Set(DU(), static_cast<uint32_t>(blue) | static_cast<uint32_t>(green) << 8 | 1u << 16));
                luma_.blueRed = Scaled(-g, -n[0][0], S::kLumaScale);
            } else {
                luma_ = {Scaled(n[0][2], n[0][0], S::kLumaScale), Scaled(n[0][1], 0, S::kLumaScale)};
            }
            cb_.blueRed = Scaled(n[1][2], n[1][0], S::kChromaScale);
            cr_.blueRed = Scaled(n[2][2], n[2][0], S::kChromaScale);
            for (int c : {1, 2})
                exact_ = exact_ && n[c][0] + n[c][1] + n[c][2] == 0;
            lumaConstant_ = hn::Set(DI(), S::kLumaScale * S::kLumaConstant);
            chromaConstant_ = hn::Set(DI(), S::kChromaScale * S::kChromaConstant);
            // The green byte of each pixel into both of its words.
            static constexpr uint8_t z = 0x80; // a zero byte
            static constexpr RepeatedPattern kGreen = Repeat({1, z, 1, z, 5, z, 5, z, 9, z, 9, z, 13, z, 13, z});
            greenPattern_ = hn::Load(d8, kGreen.bytes);
        } else {
            luma_ = Make(n[0], S::kLumaScale, S::kLumaConstant);
            cb_ = Make(n[1], S::kChromaScale, S::kChromaConstant);
            cr_ = Make(n[2], S::kChromaScale, S::kChromaConstant);
        }
        exactRedBlue_ = Pattern(d8, kExact125.bytes);
        exactGreen_ = Pattern(d8, s == 0 ? kExact125.bytes : kExact25.bytes);
    }

    // False when the tables' coefficients do not fit this scheme's words
    // (the all-colours test would show it); the caller then takes the
    // reference code.
    bool Exact() const { return exact_; }

    // Y0 Cb Y1 Cr of the pairs whose first pixels are `even` and second `odd`.
    VU Groups(VU even, VU odd) const
    {
        const Sums e = Split(even);
        const Sums o = Split(odd);
        const DU16 du16;
        const auto reciprocal = hn::Set(du16, 33554);
        VU16 quarters, chromaQuartersEven, chromaQuartersOdd;
        if constexpr (kDeferred) {
            // The sums hold m N alone (-m N for luma), and the constants are
            // added to the 16 quarters of a vector at once, in 16-bit lanes
            // that wrap: the middle words of any 32-bit sum are floor(sum /
            // 256) modulo 2^16, and every quarter lies in 0..65535. Chroma's
            // K is a multiple of four, so its quarter is floor(N / 4) + K / 4;
            // luma's is 3 more than one, so its quarter is ceil(N / 4) +
            // (K - 3) / 4, the ceiling being minus the quarter of -m N.
            const VU16 lumaBase = TiesUp(hn::Set(du16, kLumaQuarterBase), e.tie, o.tie);
            quarters = hn::Sub(lumaBase, Quarters<S::kLumaShift>(e.luma, o.luma));
            const auto chromaBase = hn::Set(du16, kChromaQuarterBase);
            chromaQuartersEven = hn::Add(Quarters<S::kChromaShift>(e.cb, e.cr), chromaBase);
            chromaQuartersOdd = hn::Add(Quarters<S::kChromaShift>(o.cb, o.cr), chromaBase);
        } else {
            quarters = TiesUp(Quarters<S::kLumaShift>(e.luma, o.luma), e.tie, o.tie);
            chromaQuartersEven = Quarters<S::kChromaShift>(e.cb, e.cr);
            chromaQuartersOdd = Quarters<S::kChromaShift>(o.cb, o.cr);
        }
        const VU16 luma = hn::ShiftRight<7>(hn::MulHigh(quarters, reciprocal));
        const VU16 chromaEven = hn::MulHigh(chromaQuartersEven, reciprocal);
        const VU16 chromaOdd = hn::MulHigh(chromaQuartersOdd, reciprocal);
        const VU16 words = WithChroma(luma, chromaEven, chromaOdd);
        // Per block: words of four pairs' (Y0, Cb), then four (Y1, Cr).
        static constexpr RepeatedPattern kOrder = Repeat({0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15});
        const D8 d8;
        return hn::BitCast(DU(), hn::TableLookupBytes(hn::BitCast(d8, words), hn::Load(d8, kOrder.bytes)));
    }

private:
    // BT.601 on AVX2 leaves the constants out of the sums (see Groups).
    static constexpr bool kDeferred = kChromaFromDifferences && s == 0;
    static_assert(!kDeferred || (S::kLumaScale == 64 && S::kChromaScale == 64 && S::kLumaConstant % 4 == 3 &&
                                 S::kChromaConstant % 4 == 0));
    static constexpr uint16_t kLumaQuarterBase = (S::kLumaConstant - 3) / 4;
    static constexpr uint16_t kChromaQuarterBase = S::kChromaConstant / 4;

    struct Coefficients {
        V16 blueRed, greenConstant;
    };
    struct Sums {
        VI luma, cb, cr; // m (N + K) + d of each pixel
        VI tie;          // what tells the colours whose luma tie goes up (see TiesUp)
    };

    static V16 Words(int32_t low, int32_t high)
    {
        const uint32_t pair = static_cast<uint16_t>(low) | static_cast<uint32_t>(static_cast<uint16_t>(high)) << 16;
        return hn::BitCast(D16(), hn::Set(DU(), pair));
    }

    // (m blue, m red) and (m green, k) for the smallest k with c k >= m K;
    // d = c k - m K must stay below m.
    Coefficients Make(const int16_t (&n)[3], int32_t scale, int32_t constant)
    {
        const int32_t k = (scale * constant + S::kWord - 1) / S::kWord;
        const int32_t d = S::kWord * k - scale * constant;
        for (int32_t v : {scale * n[0], scale * n[1], scale * n[2], k})
            exact_ = exact_ && v >= INT16_MIN && v <= INT16_MAX;
        exact_ = exact_ && d < scale;
        return {Words(scale * n[2], scale * n[0]), Words(scale * n[1], k)};
    }

    // The words (m low, m high), with the check that both fit.
    V16 Scaled(int32_t low, int32_t high, int32_t scale)
    {
        for (int32_t v : {scale * low, scale * high})
            exact_ = exact_ && v >= INT16_MIN && v <= INT16_MAX;
        return Words(scale * low, scale * high);
    }

    static VI Sum(V16 blueRed, V16 greenConstant, const Coefficients& c)
    {
        return hn::Add(MulAddPairs(blueRed, c.blueRed), MulAddPairs(greenConstant, c.greenConstant));
    }

    Sums Split(VU pixel) const
    {
        const DU du;
        const D16 d16;
        const V16 blueRed = hn::BitCast(d16, hn::And(pixel, hn::Set(du, 0x00FF00FFu)));
        if constexpr (kChromaFromDifferences) {
            const D8 d8;
            const V16 green = hn::BitCast(d16, hn::TableLookupBytesOr0(hn::BitCast(d8, pixel), greenPattern_));
            const V16 differences = hn::Sub(blueRed, green); // (B - G, R - G)
            const VI tie = s == 0 ? hn::BitCast(DI(), blueRed) : hn::BitCast(DI(), Inexact(pixel));
            if constexpr (kDeferred)
                return {MulAddPairs(MulAddBytes(hn::BitCast(d8, pixel), lumaBytes_), luma_.blueRed),
                        MulAddPairs(differences, cb_.blueRed), MulAddPairs(differences, cr_.blueRed), tie};
            return {hn::Add(Sum(blueRed, green, luma_), lumaConstant_),
                    hn::Add(MulAddPairs(differences, cb_.blueRed), chromaConstant_),
                    hn::Add(MulAddPairs(differences, cr_.blueRed), chromaConstant_), tie};
        }
        const V16 greenConstant = hn::BitCast(d16, GreenWords<S::kWord>(pixel));
        return {Sum(blueRed, greenConstant, luma_), Sum(blueRed, greenConstant, cb_), Sum(blueRed, greenConstant, cr_),
                s == 0 ? hn::BitCast(DI(), blueRed) : hn::BitCast(DI(), Inexact(pixel))};
    }

    // The quarters floor((N + K) / 4) of the sums of a, then b, in the
    // order PackBlocks gives.
    template <int kShift> static VU16 Quarters(VI a, VI b)
    {
        if constexpr (kShift == 8)
            return MiddleWords(a, b);
        else
            return PackBlocks(hn::ShiftRight<kShift>(a), hn::ShiftRight<kShift>(b));
    }

    // The packed luma quarters, one more in the lanes of the exact colours,
    // or for BT.601 of those whose blue and red are (250, 0) or (125, 250).
    // Whatever their green, their sums come on a tie, or within four of one,
    // only when green is exact as well; and those six colours are all the
    // exact ties there are.
    static VU16 TiesUp(VU16 quarters, VI even, VI odd)
    {
        const DU16 du16;
        if constexpr (s == 0) {
            constexpr uint16_t kFirst = 250, kSecond = 125 | 250 << 8; // blue | red << 8
            const VU16 blueRed = PackBytes(hn::BitCast(D16(), even), hn::BitCast(D16(), odd));
            if constexpr (S::kTiesByTakingBack)
                return TakeOneBackUnless(quarters, blueRed, kFirst, kSecond);
            else
                return IncrementWhere(
                    quarters, hn::Or(hn::Eq(blueRed, hn::Set(du16, kFirst)), hn::Eq(blueRed, hn::Set(du16, kSecond))));
        } else {
            return IncrementWhere(quarters, hn::Eq(PackBlocks(even, odd), hn::Zero(du16)));
        }
    }

    // Zero for the exact colours, below 2^24 for every colour.
    VU Inexact(VU pixel) const
    {
        const D8 d8;
        const auto bytes = hn::BitCast(d8, pixel);
        const auto nibbles = hn::And(bytes, hn::Set(d8, 0x0F));
        auto exact = hn::TableLookupBytes(exactRedBlue_, nibbles);
        if constexpr (s != 0) {
            const auto green = hn::BitCast(d8, hn::Set(DU(), 0x0000FF00u));
            exact = hn::IfVecThenElse(green, hn::TableLookupBytes(exactGreen_, nibbles), exact);
        }
        return hn::And(hn::BitCast(DU(), hn::Xor(exact, bytes)), hn::Set(DU(), 0x00FFFFFFu));
    }

    // The luma words with the pair's chroma as their high bytes. Each
    // chroma input is 128 (q + base) plus seven bits of fraction.
    static VU16 WithChroma(VU16 luma, VU16 even, VU16 odd)
    {
        const DU16 du16;
        if constexpr (s == 0) {
            // Base 128: 128 (q0 + q1) plus less than 128, whose high byte is
            // floor((q0 + q1) / 2), never beyond 16..240.
            const VU16 sum = hn::Add(hn::And(even, hn::Set(du16, 0xFF80)), odd);
#if HWY_TARGET == HWY_AVX2 || HWY_TARGET == HWY_SSE4
            // One byte blend in place of clearing the low bytes and merging.
            const D8 d8;
            const auto highBytes = hn::MaskFromVec(hn::BitCast(d8, hn::Set(du16, 0xFF00)));
            return hn::BitCast(du16, hn::IfThenElse(highBytes, hn::BitCast(d8, sum), hn::BitCast(d8, luma)));
#else
            return hn::Or(luma, hn::And(sum, hn::Set(du16, 0xFF00)));
#endif
        } else {
            const VU16 mean = hn::ShiftRight<1>(hn::Add(hn::ShiftRight<7>(even), hn::ShiftRight<7>(odd)));
            const VU16 chroma =
                hn::Min(hn::SaturatedSub(mean, hn::Set(du16, S::kChromaBase - 128)), hn::Set(du16, 255));
            return hn::Or(luma, hn::ShiftLeft<8>(chroma));
        }
    }

    Coefficients luma_, cb_, cr_;
    VI lumaConstant_, chromaConstant_; // m K, where the sums add it themselves
    hn::Vec<D8> greenPattern_;
    hn::Vec<hn::Repartition<int8_t, DU>> lumaBytes_; // (nb / g, ng / g, 1, 0) of each pixel, deferred only
    hn::Vec<D8> exactRedBlue_, exactGreen_;
    bool exact_ = true;
};

// The first and second pixels of a vector's worth of pairs, and a vector of
// 32-bit results per pair back to memory.
template <class D> HWY_INLINE void LoadPairs(D d, const uint8_t* from, hn::Vec<D>& first, hn::Vec<D>& second)
{
    hn::LoadInterleaved2(d, reinterpret_cast<const uint32_t*>(from), first, second);
}
template <class D> HWY_INLINE void StorePairs(D d, hn::Vec<D> v, uint8_t* to)
{
    hn::StoreU(v, d, reinterpret_cast<uint32_t*>(to));
}
#if HWY_TARGET == HWY_AVX2
// The pairs stay in their blocks: block 0 holds pairs 0, 1, 4, 5 and block 1
// pairs 2, 3, 6, 7, and one 64-bit permute at the store puts them in order,
// where putting them in order at the load takes a cross-block permute for
// each of the two vectors.
HWY_INLINE void LoadPairs(hn::Full256<uint32_t>, const uint8_t* from, hn::Vec256<uint32_t>& first,
                          hn::Vec256<uint32_t>& second)
{
    const __m256 low = _mm256_loadu_ps(reinterpret_cast<const float*>(from));
    const __m256 high = _mm256_loadu_ps(reinterpret_cast<const float*>(from + 32));
    first = hn::Vec256<uint32_t>{_mm256_castps_si256(_mm256_shuffle_ps(low, high, _MM_SHUFFLE(2, 0, 2, 0)))};
    second = hn::Vec256<uint32_t>{_mm256_castps_si256(_mm256_shuffle_ps(low, high, _MM_SHUFFLE(3, 1, 3, 1)))};
}
HWY_INLINE void StorePairs(hn::Full256<uint32_t>, hn::Vec256<uint32_t> v, uint8_t* to)
{
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), _mm256_permute4x64_epi64(v.raw, _MM_SHUFFLE(3, 1, 2, 0)));
}
#endif

template <int s> void EncodeRows(const EncodeJob& job, const YUY2EncodingTables& t)
{
    const hn::ScalableTag<uint32_t> du;
    const hn::RebindToSigned<decltype(du)> di;
    const size_t lanes = hn::Lanes(du);
    const Encoder<s, decltype(du)> encoder(t);
    if (!encoder.Exact())
        return EncodeReference(job, t);
    auto alphaOf = [&](hn::Vec<decltype(di)> a) {
        // (int)(a / 255 * 4096) is 16 a + ((16 a + 1) * 257 >> 16).
        const auto sixteen = hn::ShiftLeft<4>(a);
        return hn::Add(sixteen, hn::ShiftRight<16>(hn::Mul(hn::Add(sixteen, hn::Set(di, 1)), hn::Set(di, 257))));
    };
    // The hardware prefetcher alone leaves the loop waiting on frames beyond
    // the second-level cache: read this many bytes ahead.
    constexpr uintptr_t kAhead = 2048;
    // One loop with the alpha plane and one without, so that the colour
    // loop keeps all its constants in registers.
    auto rows = [&](auto withAlpha) {
        for (int32_t y = 0; y < job.height; ++y) {
            const uint8_t* in = job.src + job.srcStride * y;
            // An integer, as the address may lie past the frame.
            const uintptr_t ahead = reinterpret_cast<uintptr_t>(in) + kAhead;
            uint8_t* out = job.dst + job.dstStride * y;
            uint8_t* a = withAlpha ? job.alpha + job.alphaStride * y : nullptr;
            const size_t pairs = static_cast<size_t>(job.pairs);
            // The source lines of `count` pairs from pair `from` on, ahead.
            auto prefetch = [&](size_t from, size_t count) {
                for (size_t line = 0; line < 8 * count; line += 64)
                    hwy::Prefetch(reinterpret_cast<const uint8_t*>(ahead + 8 * from + line));
            };
            size_t i = 0;
            // Without the alpha plane, two vectors a step: each is one long
            // chain of dependent operations, and two of them side by side
            // keep the pipes busier (about 5 % faster at 720p and 1080p on
            // AVX2; four a step spill registers and are slower again).
            if constexpr (!decltype(withAlpha)::value) {
                auto groupsAt = [&](size_t at) {
                    hn::Vec<decltype(du)> first, second;
                    LoadPairs(du, in + 8 * at, first, second);
                    return encoder.Groups(first, second);
                };
                for (; i + 2 * lanes <= pairs; i += 2 * lanes) {
                    prefetch(i, 2 * lanes);
                    const auto g0 = groupsAt(i);
                    const auto g1 = groupsAt(i + lanes);
                    StorePairs(du, g0, out + 4 * i);
                    StorePairs(du, g1, out + 4 * (i + lanes));
                }
            }
            for (; i + lanes <= pairs; i += lanes) {
                hn::Vec<decltype(du)> first, second;
                prefetch(i, lanes);
                LoadPairs(du, in + 8 * i, first, second);
                StorePairs(du, encoder.Groups(first, second), out + 4 * i);
                if constexpr (decltype(withAlpha)::value) {
                    const auto a0 = alphaOf(hn::BitCast(di, hn::ShiftRight<24>(first)));
                    const auto a1 = alphaOf(hn::BitCast(di, hn::ShiftRight<24>(second)));
                    StorePairs(du, hn::BitCast(du, hn::Or(a0, hn::ShiftLeft<16>(a1))), a + 4 * i);
                }
            }
            if (i < pairs)
                EncodeReference(RowRest(job, y, static_cast<int32_t>(i)), t);
        }
    };
    if (job.alpha != nullptr)
        rows(std::true_type{});
    else
        rows(std::false_type{});
}

void Encode(const EncodeJob& job)
{
    if (job.standard == 0)
        EncodeRows<0>(job, EncodingTables());
    else
        EncodeRows<1>(job, EncodingTables());
}
#else
// Elsewhere (and on the emulated 128-bit target) the 16-bit multiply-adds
// and packs used here are not at hand.
void Encode(const EncodeJob& job) { EncodeReference(job, EncodingTables()); }
#endif // HWY_ARCH_X86 && HWY_TARGET != HWY_EMU128

#endif // HWY_TARGET == HWY_SCALAR

#undef CORVANE_YUY2_PACKS_BGRA

} // namespace HWY_NAMESPACE
} // namespace corvane::frames::yuy2
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace corvane::frames::yuy2 {

IMAGING_EXPORT(Decode);
IMAGING_EXPORT(Encode);

void DecodeVector(const DecodeJob& job) { IMAGING_DISPATCH(Decode)(job); }
void EncodeVector(const EncodeJob& job) { IMAGING_DISPATCH(Encode)(job); }

} // namespace corvane::frames::yuy2
#endif
