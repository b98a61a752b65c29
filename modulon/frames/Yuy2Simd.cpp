// Vector YUY2 conversions. The decoding tables are linear and the encoding
// tables decompose into i * slope + ((i * fraction) >> 16), so the vector
// code computes each entry exactly instead of looking it up; the results are
// those of the table-driven reference.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "modulon/frames/Yuy2Simd.cpp"
#include "hwy/foreach_target.h"  // IWYU pragma: keep
#include "hwy/highway.h"

#include "modulon/frames/detail/Yuy2.h"
#include "platform/imaging/detail/Dispatch.h"

HWY_BEFORE_NAMESPACE();
namespace Frames::yuy2 {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

#if HWY_TARGET == HWY_SCALAR
// One-lane vectors gain nothing over the reference code.
void Decode(const DecodeJob& job) { DecodeReference(job, DecodingTables()); }
void Encode(const EncodeJob& job) { EncodeReference(job, EncodingTables()); }
#else

void Decode(const DecodeJob& job)
{
    const YUY2DecodingTables& t = DecodingTables();
    const int s = job.standard;
    const hn::ScalableTag<int32_t> di;
    const hn::ScalableTag<uint32_t> du;
    const hn::Repartition<uint8_t, decltype(du)> du8;
    const size_t lanes = hn::Lanes(di);
    const auto byte = hn::Set(di, 0xFF);
    const auto zero = hn::Zero(di);
    const auto top = hn::Set(di, 255);
    const auto lumaSlope = hn::Set(di, t.lumaSlope[s]);
    // The tables' intercepts and the rounding term fold into one constant per colour.
    const int32_t base = t.lumaIntercept[s] + 524288;
    const auto redSlope = hn::Set(di, t.chromaSlope[s][0]);
    const auto greenCrSlope = hn::Set(di, t.chromaSlope[s][1]);
    const auto greenCbSlope = hn::Set(di, t.chromaSlope[s][2]);
    const auto blueSlope = hn::Set(di, t.chromaSlope[s][3]);
    const auto redBase = hn::Set(di, base + t.chromaIntercept[s][0]);
    const auto greenBase = hn::Set(di, base - t.chromaIntercept[s][1] - t.chromaIntercept[s][2]);
    const auto blueBase = hn::Set(di, base + t.chromaIntercept[s][3]);
    const auto opaque = hn::Set(du, 0xFF000000u);
    const auto limit = hn::Set(di, 4096);
    const auto blackLimit = hn::Set(di, 4097);

    auto colour = [&](hn::Vec<decltype(di)> l, hn::Vec<decltype(di)> r, hn::Vec<decltype(di)> g,
                      hn::Vec<decltype(di)> b) {
        const auto bv = hn::Min(hn::Max(hn::ShiftRight<20>(hn::Add(l, b)), zero), top);
        const auto gv = hn::Min(hn::Max(hn::ShiftRight<20>(hn::Sub(l, g)), zero), top);
        const auto rv = hn::Min(hn::Max(hn::ShiftRight<20>(hn::Add(l, r)), zero), top);
        return hn::BitCast(du, hn::Or(hn::Or(bv, hn::ShiftLeft<8>(gv)), hn::ShiftLeft<16>(rv)));
    };
    // Alpha12 sample to alpha bits, and the pixels above 4097 that turn opaque black.
    auto withAlpha = [&](hn::Vec<decltype(du)> bgr, hn::Vec<decltype(di)> sample) {
        const auto a = hn::IfThenElse(hn::Gt(sample, limit), top,
                                      hn::ShiftRight<12>(hn::Add(hn::Mul(sample, top), hn::Set(di, 2048))));
        const auto pixel = hn::Or(bgr, hn::ShiftLeft<24>(hn::BitCast(du, a)));
        return hn::IfThenElse(hn::RebindMask(du, hn::Gt(sample, blackLimit)), opaque, pixel);
    };

    for (int32_t y = 0; y < job.height; ++y) {
        const uint8_t* in = job.src + job.srcStride * y;
        const uint8_t* a = job.alpha != nullptr ? job.alpha + job.alphaStride * y : nullptr;
        uint8_t* out = job.dst + job.dstStride * y;
        const size_t pairs = static_cast<size_t>(job.pairs);
        size_t i = 0;
        for (; i + lanes <= pairs; i += lanes) {
            const auto v = hn::BitCast(di, hn::LoadU(du8, in + 4 * i));
            const auto y0 = hn::And(v, byte);
            const auto cb = hn::And(hn::ShiftRight<8>(v), byte);
            const auto y1 = hn::And(hn::ShiftRight<16>(v), byte);
            const auto cr = hn::And(hn::ShiftRight<24>(v), byte);
            const auto r = hn::Add(hn::Mul(cr, redSlope), redBase);
            const auto g = hn::Sub(hn::Add(hn::Mul(cr, greenCrSlope), hn::Mul(cb, greenCbSlope)), greenBase);
            const auto b = hn::Add(hn::Mul(cb, blueSlope), blueBase);
            auto p0 = colour(hn::Mul(y0, lumaSlope), r, g, b);
            auto p1 = colour(hn::Mul(y1, lumaSlope), r, g, b);
            if (a != nullptr) {
                const auto samples = hn::BitCast(di, hn::LoadU(du8, a + 4 * i));
                p0 = withAlpha(p0, hn::And(samples, hn::Set(di, 0xFFFF)));
                p1 = withAlpha(p1, hn::BitCast(di, hn::ShiftRight<16>(hn::BitCast(du, samples))));
            } else {
                const auto constant = hn::Set(du, static_cast<uint32_t>(t.constantAlpha) << 24);
                p0 = hn::Or(p0, constant);
                p1 = hn::Or(p1, constant);
            }
            hn::StoreInterleaved2(p0, p1, du, reinterpret_cast<uint32_t*>(out + 8 * i));
        }
        if (i < pairs)
            DecodeReference(RowRest(job, y, static_cast<int32_t>(i)), t);
    }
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

    // Contribution of one channel value v to component k: the table entry.
    auto entry = [&](hn::Vec<decltype(di)> v, int channel, int component) {
        const auto whole = hn::Mul(v, hn::Set(di, t.slope[s][channel][component]));
        const auto part = hn::ShiftRight<16>(hn::Mul(v, hn::Set(di, t.fraction[s][channel][component])));
        return hn::Add(whole, part);
    };
    struct Parts {
        hn::Vec<decltype(di)> luma, cb, cr;
    };
    auto convert = [&](hn::Vec<decltype(du)> pixel) {
        const auto p = hn::BitCast(di, pixel);
        const auto b = hn::And(p, byte);
        const auto g = hn::And(hn::ShiftRight<8>(p), byte);
        const auto r = hn::And(hn::ShiftRight<16>(p), byte);
        const auto luma = hn::ShiftRight<20>(hn::Add(hn::Add(hn::Add(entry(r, 0, 0), entry(g, 1, 0)), entry(b, 2, 0)), round));
        const auto cb = hn::ShiftRight<20>(hn::Add(hn::Sub(hn::Sub(entry(b, 2, 1), entry(r, 0, 1)), entry(g, 1, 1)), round));
        const auto cr = hn::ShiftRight<20>(hn::Add(hn::Sub(hn::Sub(entry(r, 0, 2), entry(g, 1, 2)), entry(b, 2, 2)), round));
        return Parts{luma, cb, cr};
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
