// Vector YUY2 conversions. The decoding tables hold values a 16-bit
// multiply-high computes, and the encoding tables are exact truncations of
// whole thousandths, so the vector code computes the results instead of
// looking entries up: they are those of the table-driven reference.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "modulon/frames/Yuy2Simd.cpp"
#include "hwy/foreach_target.h"  // IWYU pragma: keep
#include "hwy/highway.h"

#include "modulon/frames/detail/Yuy2.h"
#include "platform/imaging/detail/Dispatch.h"
#include "platform/imaging/detail/VectorHelpers-inl.h"

HWY_BEFORE_NAMESPACE();
namespace Frames::yuy2 {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

#if HWY_TARGET == HWY_SCALAR
// One-lane vectors gain nothing over the reference code.
void Decode(const DecodeJob& job) { DecodeReference(job, DecodingTables()); }
void Encode(const EncodeJob& job) { EncodeReference(job, EncodingTables()); }
#else

// The 16-byte pattern repeated in every block of a byte vector.
template <class D>
HWY_INLINE hn::Vec<D> Pattern(D d, const uint8_t* pattern16)
{
    if constexpr (hn::MaxLanes(D()) >= 16)
        return hn::LoadDup128(d, pattern16);
    else
        return hn::LoadU(d, pattern16);
}

// Works on 16-bit lanes, one per pixel: the decoding tables are values a
// 16-bit multiply-high computes (see YUY2DecodingTables).
void Decode(const DecodeJob& job)
{
    const YUY2DecodingTables& t = DecodingTables();
    const int s = job.standard;
    const hn::ScalableTag<uint8_t> d8;
    const hn::Repartition<uint16_t, decltype(d8)> du;
    const hn::Repartition<int16_t, decltype(d8)> di;
    const size_t pixelsPerVector = hn::Lanes(du);
    constexpr uint8_t z = 0x80;  // a zero byte
    HWY_ALIGN static constexpr uint8_t kLuma[16] = {0, 0, 2, 2, 4, 4, 6, 6, 8, 8, 10, 10, 12, 12, 14, 14};
    HWY_ALIGN static constexpr uint8_t kCb[16] = {z, 1, z, 1, z, 5, z, 5, z, 9, z, 9, z, 13, z, 13};
    HWY_ALIGN static constexpr uint8_t kCr[16] = {z, 3, z, 3, z, 7, z, 7, z, 11, z, 11, z, 15, z, 15};
    const auto lumaPattern = Pattern(d8, kLuma);
    const auto cbPattern = Pattern(d8, kCb);
    const auto crPattern = Pattern(d8, kCr);
    const auto lumaFactor = hn::Set(du, static_cast<uint16_t>(t.lumaFactor[s]));
    // The rounding term of the >> 6 folds into the luma offset.
    const auto lumaBase = hn::Set(di, static_cast<int16_t>(32 - t.lumaOffset[s]));
    const auto redFactor = hn::Set(di, static_cast<int16_t>(t.chromaFactor[s][0]));
    const auto greenCrFactor = hn::Set(di, static_cast<int16_t>(t.chromaFactor[s][1]));
    const auto greenCbFactor = hn::Set(di, static_cast<int16_t>(t.chromaFactor[s][2]));
    const auto blueFactor = hn::Set(di, static_cast<int16_t>(t.chromaFactor[s][3]));
    const auto centre = hn::Set(du, 0x8000);
    const auto zero = hn::Zero(di);
    const auto top = hn::Set(di, 255);
    const auto constantAlpha = hn::Set(du, static_cast<uint16_t>(t.constantAlpha << 8));
    const auto k510 = hn::Set(du, 510);
    const auto alphaLimit = hn::Set(du, 4096);
    const auto blackLimit = hn::Set(du, 4097);
    const auto opaqueBlack = hn::Set(du, 0xFF00);

    namespace helpers = Imaging::helpers::HWY_NAMESPACE;
    const size_t pixels = 2 * static_cast<size_t>(job.pairs);
    const bool streaming = pixels * 4 * static_cast<size_t>(job.height) >= helpers::kStreamingBytes;
    for (int32_t y = 0; y < job.height; ++y) {
        const uint8_t* in = job.src + job.srcStride * y;
        const uint8_t* a = job.alpha != nullptr ? job.alpha + job.alphaStride * y : nullptr;
        uint8_t* out = job.dst + job.dstStride * y;
        size_t x = 0;
        // Streamed rows start with the pairs before the first aligned output address.
        bool stream = false;
        if (streaming) {
            const size_t vectorBytes = 2 * hn::Lanes(du) * sizeof(uint16_t);
            const size_t misalign = reinterpret_cast<uintptr_t>(out) % vectorBytes;
            const size_t head = misalign == 0 ? 0 : (vectorBytes - misalign) / 4;  // pixels
            if (misalign % 8 == 0 && head + pixelsPerVector <= pixels) {
                if (head != 0) {
                    DecodeJob first = RowRest(job, y, 0);
                    first.pairs = static_cast<int32_t>(head / 2);
                    DecodeReference(first, t);
                }
                x = head;
                stream = true;
            }
        }
        for (; x + pixelsPerVector <= pixels; x += pixelsPerVector) {
            const auto bytes = hn::LoadU(d8, in + 2 * x);
            const auto luma = hn::BitCast(du, hn::TableLookupBytesOr0(bytes, lumaPattern));  // 257 Y
            const auto cb = hn::BitCast(di, hn::Xor(hn::BitCast(du, hn::TableLookupBytesOr0(bytes, cbPattern)), centre));
            const auto cr = hn::BitCast(di, hn::Xor(hn::BitCast(du, hn::TableLookupBytesOr0(bytes, crPattern)), centre));
            const auto l = hn::Add(hn::BitCast(di, hn::MulHigh(luma, lumaFactor)), lumaBase);
            const auto red = hn::ShiftRight<6>(hn::Add(l, hn::MulHigh(cr, redFactor)));
            const auto green =
                hn::ShiftRight<6>(hn::Sub(hn::Sub(l, hn::MulHigh(cr, greenCrFactor)), hn::MulHigh(cb, greenCbFactor)));
            const auto blueFromCb = hn::MulHigh(cb, blueFactor);
            const auto blue = hn::ShiftRight<6>(hn::SaturatedAdd(hn::SaturatedAdd(l, blueFromCb), blueFromCb));
            auto clamp = [&](hn::Vec<decltype(di)> v) { return hn::BitCast(du, hn::Min(hn::Max(v, zero), top)); };
            auto blueGreen = hn::Or(clamp(blue), hn::ShiftLeft<8>(clamp(green)));
            auto redAlpha = clamp(red);
            if (a != nullptr) {
                const auto sample = hn::LoadU(du, reinterpret_cast<const uint16_t*>(a + 2 * x));
                // (s * 255 + 2048) >> 12 as (8 s * 510 + 32768) >> 16.
                const auto eight = hn::ShiftLeft<3>(sample);
                const auto high = hn::MulHigh(eight, k510);
                const auto low = hn::Mul(eight, k510);
                auto alpha = hn::Add(high, hn::ShiftRight<15>(low));
                alpha = hn::IfThenElse(hn::Gt(sample, alphaLimit), hn::Set(du, 255), alpha);
                redAlpha = hn::Or(redAlpha, hn::ShiftLeft<8>(alpha));
                const auto black = hn::Gt(sample, blackLimit);
                blueGreen = hn::IfThenZeroElse(black, blueGreen);
                redAlpha = hn::IfThenElse(black, opaqueBlack, redAlpha);
            } else {
                redAlpha = hn::Or(redAlpha, constantAlpha);
            }
            if (stream)
                helpers::StreamInterleaved2(du, blueGreen, redAlpha, reinterpret_cast<uint16_t*>(out + 4 * x));
            else
                hn::StoreInterleaved2(blueGreen, redAlpha, du, reinterpret_cast<uint16_t*>(out + 4 * x));
        }
        if (x < pixels)
            DecodeReference(RowRest(job, y, static_cast<int32_t>(x / 2)), t);
    }
    if (streaming)
        hwy::FlushStream();
}

// Each sum of table entries is a whole number N of thousandths (times 2^20,
// less the truncated fractions), so (sum + 2^19) >> 20 is floor((N + 500) /
// 1000) except on a tie, where it rounds down whenever an entry lost a
// fraction. The chroma sums have a positive and two negative terms and never
// do on a tie; luma always does except when all three entries are exact.
// In float, N / 1000 + 0.4995 (luma) or + 0.5005 (chroma) is at least 0.0005
// from a whole number and the three multiply-adds stay well within that, so
// truncating gives the table result; the few exact luma ties take +0.001.
template <int s>
void EncodeRows(const EncodeJob& job, const YUY2EncodingTables& t)
{
    const hn::ScalableTag<int32_t> di;
    const hn::ScalableTag<uint32_t> du;
    const hn::Rebind<float, decltype(di)> df;
    const hn::Repartition<uint8_t, decltype(di)> d8;
    const size_t lanes = hn::Lanes(di);
    const auto byte = hn::Set(di, 0xFF);

    hn::Vec<decltype(df)> weight[3][3];
    for (int k = 0; k < 3; ++k)
        for (int c = 0; c < 3; ++c)
            weight[k][c] = hn::Set(df, t.weight[s][k][c]);
    // BT.601 adds 16 to luma. Chroma is 128 up, and BT.709's (which reaches
    // -130) 128 more, positive for the truncation.
    constexpr float kChromaBase = s == 0 ? 128.5005f : 256.5005f;
    const hn::Vec<decltype(df)> base[3] = {hn::Set(df, (s == 0 ? 16.0f : 0.0f) + 0.4995f), hn::Set(df, kChromaBase),
                                           hn::Set(df, kChromaBase)};
    constexpr uint8_t z = 0x80;  // a zero byte
    HWY_ALIGN static constexpr uint8_t kRed[16] = {2, z, z, z, 6, z, z, z, 10, z, z, z, 14, z, z, z};
    HWY_ALIGN static constexpr uint8_t kGreen[16] = {1, z, z, z, 5, z, z, z, 9, z, z, z, 13, z, z, z};
    const auto redPattern = Pattern(d8, kRed);
    const auto greenPattern = Pattern(d8, kGreen);
    const auto tieStep = hn::Set(df, 0.001f);
    // The colours of the exact luma ties: each channel among the values whose
    // entries are exact (multiples of 125, of 25 for BT.709 green), in four
    // byte patterns (B, G, R, any) a colour matches channel by channel.
    static constexpr uint32_t kExact[2][4] = {
        {0x000000, 0x7D7D7D, 0xFAFAFA, 0},
        {0x001900, 0x7D647D, 0xFA96FA, 0xFAE1FA},
    };
    constexpr int kPatterns = s == 0 ? 3 : 4;
    hn::Vec<decltype(d8)> exact[4];
    for (int j = 0; j < 4; ++j)
        exact[j] = hn::BitCast(d8, hn::Set(du, kExact[s][j]));
    const auto alphaByte = hn::Set(du, 0xFF000000u);
    const auto allBytes = hn::Set(du, 0xFFFFFFFFu);

    struct Parts {
        hn::Vec<decltype(di)> luma, cb, cr;
    };
    auto Truncate = [di](hn::Vec<decltype(df)> v) {
        return hn::BitCast(di, Imaging::helpers::HWY_NAMESPACE::TruncateInRange(v));
    };
    auto convert = [&](hn::Vec<decltype(du)> pixel) {
        const auto bytes = hn::BitCast(d8, pixel);
        const auto red = hn::ConvertTo(df, hn::BitCast(di, hn::TableLookupBytesOr0(bytes, redPattern)));
        const auto green = hn::ConvertTo(df, hn::BitCast(di, hn::TableLookupBytesOr0(bytes, greenPattern)));
        const auto blue = hn::ConvertTo(df, hn::And(hn::BitCast(di, pixel), byte));
        hn::Vec<decltype(df)> sum[3];
        for (int k = 0; k < 3; ++k)
            sum[k] = hn::MulAdd(red, weight[k][0], hn::MulAdd(green, weight[k][1], hn::MulAdd(blue, weight[k][2], base[k])));
        auto match = hn::Or(hn::Or(hn::Eq(bytes, exact[0]), hn::Eq(bytes, exact[1])), hn::Eq(bytes, exact[2]));
        if constexpr (kPatterns == 4)
            match = hn::Or(match, hn::Eq(bytes, exact[3]));
        const auto exactTie = hn::Eq(hn::Or(hn::BitCast(du, hn::VecFromMask(d8, match)), alphaByte), allBytes);
        sum[0] = hn::Add(sum[0], hn::IfThenElseZero(hn::RebindMask(df, exactTie), tieStep));
        // Every sum lies within 0..260: truncation needs no overflow fix-up.
        return Parts{Truncate(sum[0]), Truncate(sum[1]), Truncate(sum[2])};
    };
    // The limits (BT.601: luma up to 235, chroma 16..240; BT.709: 0..255)
    // only ever cut BT.709 chroma, which spans -2..258: the coefficients
    // keep every other value within them.
    const auto chromaLo = hn::Zero(di);
    const auto chromaHi = hn::Set(di, 255);
    const auto centre = hn::Set(di, 2 * 128);
    auto chromaOf = [&](hn::Vec<decltype(di)> first, hn::Vec<decltype(di)> second) {
        if constexpr (s == 0)
            return hn::ShiftRight<1>(hn::Add(first, second));
        // Both values are 256 up: the pair's mean less 256 is the mean of
        // the components plus 128.
        const auto mean = hn::ShiftRight<1>(hn::Sub(hn::Add(first, second), centre));
        return hn::Min(hn::Max(mean, chromaLo), chromaHi);
    };
    auto alphaOf = [&](hn::Vec<decltype(di)> a) {
        // (int)(a / 255 * 4096) is 16 a + ((16 a + 1) * 257 >> 16).
        const auto sixteen = hn::ShiftLeft<4>(a);
        return hn::Add(sixteen, hn::ShiftRight<16>(hn::Mul(hn::Add(sixteen, hn::Set(di, 1)), hn::Set(di, 257))));
    };

    for (int32_t y = 0; y < job.height; ++y) {
        const uint8_t* in = job.src + job.srcStride * y;
        uint8_t* out = job.dst + job.dstStride * y;
        uint8_t* a = job.alpha != nullptr ? job.alpha + job.alphaStride * y : nullptr;
        const size_t pairs = static_cast<size_t>(job.pairs);
        size_t i = 0;
        for (; i + lanes <= pairs; i += lanes) {
            hn::Vec<decltype(du)> first, second;
            hn::LoadInterleaved2(du, reinterpret_cast<const uint32_t*>(in + 8 * i), first, second);
            const Parts p0 = convert(first);
            const Parts p1 = convert(second);
            const auto cb = chromaOf(p0.cb, p1.cb);
            const auto cr = chromaOf(p0.cr, p1.cr);
            const auto group = hn::Or(hn::Or3(p0.luma, hn::ShiftLeft<8>(cb), hn::ShiftLeft<16>(p1.luma)),
                                      hn::ShiftLeft<24>(cr));
            hn::StoreU(hn::BitCast(du, group), du, reinterpret_cast<uint32_t*>(out + 4 * i));
            if (a != nullptr) {
                const auto a0 = alphaOf(hn::BitCast(di, hn::ShiftRight<24>(first)));
                const auto a1 = alphaOf(hn::BitCast(di, hn::ShiftRight<24>(second)));
                hn::StoreU(hn::BitCast(du, hn::Or(a0, hn::ShiftLeft<16>(a1))), du, reinterpret_cast<uint32_t*>(a + 4 * i));
            }
        }
        if (i < pairs)
            EncodeReference(RowRest(job, y, static_cast<int32_t>(i)), t);
    }
}

void Encode(const EncodeJob& job)
{
    if (job.standard == 0)
        EncodeRows<0>(job, EncodingTables());
    else
        EncodeRows<1>(job, EncodingTables());
}

#endif  // HWY_TARGET == HWY_SCALAR

}  // namespace HWY_NAMESPACE
}  // namespace Frames::yuy2
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace Frames::yuy2 {

HWY_EXPORT(Decode);
HWY_EXPORT(Encode);

void DecodeVector(const DecodeJob& job) { IMAGING_DISPATCH(Decode)(job); }
void EncodeVector(const EncodeJob& job) { IMAGING_DISPATCH(Encode)(job); }

}  // namespace Frames::yuy2
#endif
