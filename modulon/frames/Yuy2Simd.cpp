// Vector YUY2 conversions. The decoding tables hold values a 16-bit
// multiply-high computes, and the encoding tables decompose into
// i * slope + ((i * fraction) >> 16), so the vector code computes each entry
// exactly instead of looking it up: the results are those of the
// table-driven reference.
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

void Encode(const EncodeJob& job)
{
    const YUY2EncodingTables& t = EncodingTables();
    const int s = job.standard;
    const hn::ScalableTag<int32_t> di;
    const hn::ScalableTag<uint32_t> du;
    const size_t lanes = hn::Lanes(di);
    const auto byte = hn::Set(di, 0xFF);
    const auto round = hn::Set(di, 524288);

    const hn::Repartition<int16_t, decltype(di)> d16;
    const hn::Repartition<uint16_t, decltype(di)> du16;
    // Each table entry is v * slope + ((v * fraction) >> 16). The first part
    // comes from one 16-bit multiply-add of the pair (128 v, v) with
    // (slope >> 7, slope & 127), sign included; the second from a 16-bit
    // multiply-high (channel values sit in the low half of each 32-bit lane).
    // Components: 0 Y = r + g + b, 1 Cb = b - r - g, 2 Cr = r - g - b.
    constexpr int kSign[3][3] = {{1, 1, 1}, {-1, -1, 1}, {1, -1, -1}};  // [component][red, green, blue]
    hn::Vec<decltype(d16)> slope[3][3];
    hn::Vec<decltype(du16)> fraction[3][3];
    for (int c = 0; c < 3; ++c)
        for (int k = 0; k < 3; ++k) {
            const int32_t whole = t.slope[s][c][k];
            const int32_t sign = kSign[k][c];
            const uint32_t pair = static_cast<uint16_t>(sign * (whole >> 7)) |
                                  static_cast<uint32_t>(static_cast<uint16_t>(sign * (whole & 127))) << 16;
            slope[c][k] = hn::BitCast(d16, hn::Set(di, static_cast<int32_t>(pair)));
            fraction[c][k] = hn::Set(du16, static_cast<uint16_t>(t.fraction[s][c][k]));
        }
    struct Parts {
        hn::Vec<decltype(di)> luma, cb, cr;
    };
    auto convert = [&](hn::Vec<decltype(du)> pixel) {
        const auto p = hn::BitCast(di, pixel);
        const hn::Vec<decltype(di)> value[3] = {hn::And(hn::ShiftRight<16>(p), byte), hn::And(hn::ShiftRight<8>(p), byte),
                                                 hn::And(p, byte)};  // red, green, blue
        hn::Vec<decltype(d16)> pair[3];
        for (int c = 0; c < 3; ++c)
            pair[c] = hn::BitCast(d16, hn::Or(hn::ShiftLeft<7>(value[c]), hn::ShiftLeft<16>(value[c])));
        hn::Vec<decltype(di)> out[3];
        for (int k = 0; k < 3; ++k) {
            auto unused = hn::Zero(di);
            auto sum = hn::ReorderWidenMulAccumulate(di, pair[0], slope[0][k], round, unused);
            sum = hn::ReorderWidenMulAccumulate(di, pair[1], slope[1][k], sum, unused);
            sum = hn::ReorderWidenMulAccumulate(di, pair[2], slope[2][k], sum, unused);
            for (int c = 0; c < 3; ++c) {
                const auto part = hn::BitCast(di, hn::MulHigh(hn::BitCast(du16, value[c]), fraction[c][k]));
                sum = kSign[k][c] > 0 ? hn::Add(sum, part) : hn::Sub(sum, part);
            }
            out[k] = hn::ShiftRight<20>(sum);
        }
        return Parts{out[0], out[1], out[2]};
    };
    // BT.601: luma + 16 up to 235, chroma 16..240; BT.709: everything 0..255.
    const auto lumaOffset = hn::Set(di, s == 0 ? 16 : 0);
    const auto lumaLo = hn::Zero(di);
    const auto lumaHi = hn::Set(di, s == 0 ? 235 : 255);
    const auto chromaLo = hn::Set(di, s == 0 ? 16 : 0);
    const auto chromaHi = hn::Set(di, s == 0 ? 240 : 255);
    const auto centre = hn::Set(di, 2 * 128);
    auto clampTo = [](hn::Vec<decltype(di)> v, hn::Vec<decltype(di)> lo, hn::Vec<decltype(di)> hi) {
        return hn::Min(hn::Max(v, lo), hi);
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
            const auto y0 = clampTo(hn::Add(p0.luma, lumaOffset), lumaLo, lumaHi);
            const auto y1 = clampTo(hn::Add(p1.luma, lumaOffset), lumaLo, lumaHi);
            const auto cb = clampTo(hn::ShiftRight<1>(hn::Add(hn::Add(p0.cb, p1.cb), centre)), chromaLo, chromaHi);
            const auto cr = clampTo(hn::ShiftRight<1>(hn::Add(hn::Add(p0.cr, p1.cr), centre)), chromaLo, chromaHi);
            const auto group = hn::Or(hn::Or(y0, hn::ShiftLeft<8>(cb)), hn::Or(hn::ShiftLeft<16>(y1), hn::ShiftLeft<24>(cr)));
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
