// Vector forms of the frame row kernels: whole vectors of each row here, the
// rest of the row through the reference form.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "modulon/frames/KernelsSimd.cpp"
#include "hwy/foreach_target.h" // IWYU pragma: keep
#include "hwy/highway.h"

#include <cstring>

#include "modulon/frames/detail/Kernels.h"
#include "platform/imaging/detail/Dispatch.h"
#include "platform/imaging/detail/VectorHelpers-inl.h"

HWY_BEFORE_NAMESPACE();
namespace corvane::frames::vec {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

#if HWY_TARGET == HWY_SCALAR
// One-lane vectors gain nothing over the reference code.
void PremultiplyFloat(Plane s, MutablePlane d, int32_t w, int32_t h, int32_t a)
{
    ref::PremultiplyFloat(s, d, w, h, a);
}
void PremultiplyBytes(Plane s, MutablePlane d, int32_t w, int32_t h, int32_t a)
{
    ref::PremultiplyBytes(s, d, w, h, a);
}
void UnpremultiplyFloat(Plane s, MutablePlane d, int32_t w, int32_t h, int32_t a)
{
    ref::UnpremultiplyFloat(s, d, w, h, a);
}
void UnpremultiplyBytes(Plane s, MutablePlane d, int32_t w, int32_t h, int32_t a)
{
    ref::UnpremultiplyBytes(s, d, w, h, a);
}
void CompositeFloat(Plane t, Plane b, MutablePlane d, int32_t w, int32_t h, int32_t a, bool p)
{
    ref::CompositeFloat(t, b, d, w, h, a, p);
}
void BytesToFloats(Plane s, MutablePlane d, int32_t w, int32_t h, const int32_t* o)
{
    ref::BytesToFloats(s, d, w, h, o);
}
void FloatsToBytes(Plane s, MutablePlane d, int32_t w, int32_t h, const int32_t* o)
{
    ref::FloatsToBytes(s, d, w, h, o);
}
void SixteenToFloats(Plane s, MutablePlane d, int32_t w, int32_t h, bool r) { ref::SixteenToFloats(s, d, w, h, r); }
void FloatsToSixteen(Plane s, MutablePlane d, int32_t w, int32_t h, bool r) { ref::FloatsToSixteen(s, d, w, h, r); }
#else

namespace {

float ByteToFloatFactor()
{
    const uint32_t bits = 0x3B808081u;
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

const uint8_t* Row(Plane p, int32_t y) { return p.data + p.stride * y; }
uint8_t* Row(MutablePlane p, int32_t y) { return p.data + p.stride * y; }
Plane At(Plane p, int32_t y, size_t offset) { return Plane{Row(p, y) + offset, p.stride}; }
MutablePlane At(MutablePlane p, int32_t y, size_t offset) { return MutablePlane{Row(p, y) + offset, p.stride}; }

template <class D> HWY_INLINE hn::Mask<D> AlphaLanes(D df, int32_t alphaIndex)
{
    const hn::RebindToSigned<D> di;
    HWY_ALIGN int32_t block[4] = {0, 0, 0, 0};
    block[alphaIndex] = -1;
    return hn::RebindMask(df, hn::Lt(hn::LoadDup128(di, block), hn::Zero(di)));
}

template <class V> HWY_INLINE V BroadcastAlpha(V v, int32_t alphaIndex)
{
    return alphaIndex == 0 ? hn::Broadcast<0>(v) : hn::Broadcast<3>(v);
}

// A byte-shuffle pattern for every 16-byte block of a (possibly partial) vector.
template <class D> HWY_INLINE hn::Vec<D> BlockPattern(D d, const uint8_t* pattern16)
{
    if constexpr (hn::MaxLanes(D()) >= 16)
        return hn::LoadDup128(d, pattern16);
    else
        return hn::LoadU(d, pattern16);
}

// Byte j of each 4-byte group takes byte order[j & 3] of the group.
template <class D> HWY_INLINE hn::Vec<D> GroupPattern(D d, const int32_t* order)
{
    HWY_ALIGN uint8_t pattern[16];
    for (int j = 0; j < 16; ++j)
        pattern[j] = static_cast<uint8_t>((j & ~3) + order[j & 3]);
    return BlockPattern(d, pattern);
}

HWY_ALIGN constexpr uint8_t kReverseSixteen[16] = {6, 7, 4, 5, 2, 3, 0, 1, 14, 15, 12, 13, 10, 11, 8, 9};

} // namespace

void PremultiplyFloat(Plane src, MutablePlane dst, int32_t width, int32_t height, int32_t alphaIndex)
{
    const hn::ScalableTag<float> df;
    const size_t lanes = hn::Lanes(df);
    const size_t n = static_cast<size_t>(width) * 4;
    const auto alpha = AlphaLanes(df, alphaIndex);
    for (int32_t y = 0; y < height; ++y) {
        const float* s = reinterpret_cast<const float*>(Row(src, y));
        float* d = reinterpret_cast<float*>(Row(dst, y));
        size_t i = 0;
        for (; i + lanes <= n; i += lanes) {
            const auto v = hn::LoadU(df, s + i);
            hn::StoreU(hn::IfThenElse(alpha, v, hn::Mul(v, BroadcastAlpha(v, alphaIndex))), df, d + i);
        }
        if (i < n)
            ref::PremultiplyFloat(At(src, y, 4 * i), At(dst, y, 4 * i), static_cast<int32_t>((n - i) / 4), 1,
                                  alphaIndex);
    }
}

void UnpremultiplyFloat(Plane src, MutablePlane dst, int32_t width, int32_t height, int32_t alphaIndex)
{
    const hn::ScalableTag<float> df;
    const size_t lanes = hn::Lanes(df);
    const size_t n = static_cast<size_t>(width) * 4;
    const auto alpha = AlphaLanes(df, alphaIndex);
    const auto zero = hn::Zero(df);
    for (int32_t y = 0; y < height; ++y) {
        const float* s = reinterpret_cast<const float*>(Row(src, y));
        float* d = reinterpret_cast<float*>(Row(dst, y));
        size_t i = 0;
        for (; i + lanes <= n; i += lanes) {
            const auto v = hn::LoadU(df, s + i);
            const auto a = BroadcastAlpha(v, alphaIndex);
            const auto colour = hn::IfThenElse(hn::Gt(a, zero), hn::Div(v, a), zero);
            hn::StoreU(hn::IfThenElse(alpha, v, colour), df, d + i);
        }
        if (i < n)
            ref::UnpremultiplyFloat(At(src, y, 4 * i), At(dst, y, 4 * i), static_cast<int32_t>((n - i) / 4), 1,
                                    alphaIndex);
    }
}

void PremultiplyBytes(Plane src, MutablePlane dst, int32_t width, int32_t height, int32_t alphaIndex)
{
    const hn::ScalableTag<uint32_t> du;
    // Truncated: (c * a) / 255.
    const corvane::imaging::helpers::HWY_NAMESPACE::AlphaScale<decltype(du), 1> scale(alphaIndex);
    const size_t w = static_cast<size_t>(width);
    for (int32_t y = 0; y < height; ++y) {
        const uint32_t* s = reinterpret_cast<const uint32_t*>(Row(src, y));
        uint32_t* d = reinterpret_cast<uint32_t*>(Row(dst, y));
        const size_t x = scale.Row(s, d, w);
        if (x < w)
            ref::PremultiplyBytes(At(src, y, 4 * x), At(dst, y, 4 * x), static_cast<int32_t>(w - x), 1, alphaIndex);
    }
}

void UnpremultiplyBytes(Plane src, MutablePlane dst, int32_t width, int32_t height, int32_t alphaIndex)
{
    const hn::ScalableTag<uint32_t> du;
    const hn::RebindToSigned<decltype(du)> di;
    const hn::Rebind<float, decltype(du)> df;
    const size_t lanes = hn::Lanes(du);
    const int shift = 8 * alphaIndex;
    const auto byte = hn::Set(du, 0xFFu);
    const auto alphaMask = hn::Set(du, 0xFFu << shift);
    const auto k255 = hn::Set(df, 255.0f);
    const auto top = hn::Set(di, 255);
    const size_t w = static_cast<size_t>(width);
    for (int32_t y = 0; y < height; ++y) {
        const uint32_t* s = reinterpret_cast<const uint32_t*>(Row(src, y));
        uint32_t* d = reinterpret_cast<uint32_t*>(Row(dst, y));
        size_t x = 0;
        for (; x + lanes <= w; x += lanes) {
            const auto p = hn::LoadU(du, s + x);
            const auto a = hn::ConvertTo(df, hn::BitCast(di, hn::And(hn::ShiftRightSame(p, shift), byte)));
            const auto valid = hn::Gt(a, hn::Zero(df));
            auto out = hn::And(p, alphaMask);
            for (int c = 0; c < 4; ++c) {
                if (c == alphaIndex)
                    continue;
                const auto colour = hn::ConvertTo(df, hn::BitCast(di, hn::And(hn::ShiftRightSame(p, 8 * c), byte)));
                // Exact: the float quotient of two small integers never
                // reaches the next integer below 256.
                const auto q = hn::IfThenElseZero(valid, hn::Div(hn::Mul(colour, k255), a));
                const auto qi = hn::Min(hn::ConvertTo(di, q), top);
                out = hn::Or(out, hn::ShiftLeftSame(hn::BitCast(du, qi), 8 * c));
            }
            hn::StoreU(out, du, d + x);
        }
        if (x < w)
            ref::UnpremultiplyBytes(At(src, y, 4 * x), At(dst, y, 4 * x), static_cast<int32_t>(w - x), 1, alphaIndex);
    }
}

void CompositeFloat(Plane top, Plane bottom, MutablePlane dst, int32_t width, int32_t height, int32_t alphaIndex,
                    bool premultiplied)
{
    const hn::ScalableTag<float> df;
    const size_t lanes = hn::Lanes(df);
    const size_t n = static_cast<size_t>(width) * 4;
    const auto alpha = AlphaLanes(df, alphaIndex);
    const auto one = hn::Set(df, 1.0f);
    for (int32_t y = 0; y < height; ++y) {
        const float* t = reinterpret_cast<const float*>(Row(top, y));
        const float* b = reinterpret_cast<const float*>(Row(bottom, y));
        float* d = reinterpret_cast<float*>(Row(dst, y));
        size_t i = 0;
        for (; i + lanes <= n; i += lanes) {
            const auto tv = hn::LoadU(df, t + i);
            const auto bv = hn::LoadU(df, b + i);
            const auto a = BroadcastAlpha(tv, alphaIndex);
            const auto inv = hn::Sub(one, a);
            if (premultiplied) {
                hn::StoreU(hn::Add(tv, hn::Mul(inv, bv)), df, d + i);
            } else {
                const auto g = hn::Mul(inv, BroadcastAlpha(bv, alphaIndex));
                const auto colour = hn::Add(hn::Mul(g, bv), hn::Mul(a, tv));
                hn::StoreU(hn::IfThenElse(alpha, hn::Add(g, a), colour), df, d + i);
            }
        }
        if (i < n)
            ref::CompositeFloat(At(top, y, 4 * i), At(bottom, y, 4 * i), At(dst, y, 4 * i),
                                static_cast<int32_t>((n - i) / 4), 1, alphaIndex, premultiplied);
    }
}

void BytesToFloats(Plane src, MutablePlane dst, int32_t width, int32_t height, const int32_t* order)
{
    const hn::ScalableTag<float> df;
    const hn::Rebind<int32_t, decltype(df)> di;
    const hn::Rebind<uint8_t, decltype(df)> du8;
    const size_t n = static_cast<size_t>(width) * 4;
    const auto pattern = GroupPattern(du8, order);
    const auto k = hn::Set(df, ByteToFloatFactor());
    const bool streaming =
        n * 4 * static_cast<size_t>(height) >= corvane::imaging::helpers::HWY_NAMESPACE::kStreamingBytes;
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* s = Row(src, y);
        float* d = reinterpret_cast<float*>(Row(dst, y));
        corvane::imaging::helpers::HWY_NAMESPACE::FloatRow(
            df, d, n, 4, streaming,
            [&](size_t i) {
                const auto bytes = hn::TableLookupBytes(hn::LoadU(du8, s + i), pattern);
                return hn::Mul(hn::ConvertTo(df, hn::PromoteTo(di, bytes)), k);
            },
            [&](size_t from, size_t to) {
                ref::BytesToFloats(At(src, y, from), At(dst, y, 4 * from), static_cast<int32_t>((to - from) / 4), 1,
                                   order);
            });
    }
    if (streaming)
        hwy::FlushStream();
}

#if HWY_ARCH_X86 && HWY_TARGET != HWY_EMU128
// Four vectors of 32-bit values 0..255, four lanes to a pixel, taken as
// consecutive pixels, to one vector of bytes in pixel order: two saturating
// packs (which work block by block), then one move of whole pixels where
// the vector has several blocks.
HWY_INLINE hn::Vec128<uint8_t> PackPixels(hn::Vec128<int32_t> a, hn::Vec128<int32_t> b, hn::Vec128<int32_t> c,
                                          hn::Vec128<int32_t> d)
{
    return hn::Vec128<uint8_t>{_mm_packus_epi16(_mm_packs_epi32(a.raw, b.raw), _mm_packs_epi32(c.raw, d.raw))};
}
#if HWY_TARGET <= HWY_AVX2
HWY_INLINE hn::Vec256<uint8_t> PackPixels(hn::Vec256<int32_t> a, hn::Vec256<int32_t> b, hn::Vec256<int32_t> c,
                                          hn::Vec256<int32_t> d)
{
    // Block 0 holds pixels 0, 2, 4, 6 and block 1 pixels 1, 3, 5, 7.
    const __m256i bytes = _mm256_packus_epi16(_mm256_packs_epi32(a.raw, b.raw), _mm256_packs_epi32(c.raw, d.raw));
    return hn::Vec256<uint8_t>{_mm256_permutevar8x32_epi32(bytes, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7))};
}
#endif
#if HWY_TARGET <= HWY_AVX3
HWY_INLINE hn::Vec512<uint8_t> PackPixels(hn::Vec512<int32_t> a, hn::Vec512<int32_t> b, hn::Vec512<int32_t> c,
                                          hn::Vec512<int32_t> d)
{
    // Block k holds pixels k, k + 4, k + 8, k + 12.
    const __m512i bytes = _mm512_packus_epi16(_mm512_packs_epi32(a.raw, b.raw), _mm512_packs_epi32(c.raw, d.raw));
    const __m512i order = _mm512_setr_epi32(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
    return hn::Vec512<uint8_t>{_mm512_permutexvar_epi32(order, bytes)};
}
#endif
#define CORVANE_FRAMES_PACKS_PIXELS 1
#endif

void FloatsToBytes(Plane src, MutablePlane dst, int32_t width, int32_t height, const int32_t* order)
{
    namespace helpers = corvane::imaging::helpers::HWY_NAMESPACE;
    const hn::ScalableTag<float> df;
    const hn::Rebind<uint32_t, decltype(df)> du32;
    const hn::Rebind<uint8_t, decltype(df)> du8;
    const size_t lanes = hn::Lanes(df);
    const size_t n = static_cast<size_t>(width) * 4;
    const auto pattern = GroupPattern(du8, order);
    const auto zero = hn::Zero(df);
    const auto one = hn::Set(df, 1.0f);
    const auto k = hn::Set(df, 255.0f);
    const auto half = hn::Set(df, 0.5f);
    // Max keeps its second operand for NaN: NaN becomes 0.
    auto convert = [&](const float* at) {
        const auto c = hn::Min(hn::Max(hn::LoadU(df, at), zero), one);
        return helpers::TruncateInRange(hn::Add(hn::Mul(c, k), half));
    };
#ifdef CORVANE_FRAMES_PACKS_PIXELS
    // A whole vector of bytes per step; outputs past the caches go out with
    // streaming stores from the first vector-aligned address of each row.
    const hn::Repartition<uint8_t, decltype(df)> dBytes;
    const auto fullPattern = GroupPattern(dBytes, order);
    const size_t step = 4 * lanes;
    const size_t vectorBytes = hn::Lanes(dBytes);
#endif
    const bool streaming = n * static_cast<size_t>(height) >= helpers::kStreamingBytes;
    for (int32_t y = 0; y < height; ++y) {
        const float* s = reinterpret_cast<const float*>(Row(src, y));
        uint8_t* d = Row(dst, y);
        size_t i = 0;
#ifdef CORVANE_FRAMES_PACKS_PIXELS
        {
            bool stream = false;
            if (streaming) {
                const size_t misalign = reinterpret_cast<uintptr_t>(d) % vectorBytes;
                const size_t head = misalign == 0 ? 0 : vectorBytes - misalign;
                if (head % 4 == 0 && head + step <= n) {
                    if (head != 0)
                        ref::FloatsToBytes(At(src, y, 0), At(dst, y, 0), static_cast<int32_t>(head / 4), 1, order);
                    i = head;
                    stream = true;
                }
            }
            for (; i + step <= n; i += step) {
                const auto bytes =
                    hn::TableLookupBytes(PackPixels(convert(s + i), convert(s + i + lanes), convert(s + i + 2 * lanes),
                                                    convert(s + i + 3 * lanes)),
                                         fullPattern);
                if (stream)
                    hn::Stream(bytes, dBytes, d + i);
                else
                    hn::StoreU(bytes, dBytes, d + i);
            }
        }
#endif
        for (; i + lanes <= n; i += lanes) {
            const auto bytes = hn::TruncateTo(du8, hn::BitCast(du32, convert(s + i)));
            hn::StoreU(hn::TableLookupBytes(bytes, pattern), du8, d + i);
        }
        if (i < n)
            ref::FloatsToBytes(At(src, y, 4 * i), At(dst, y, i), static_cast<int32_t>((n - i) / 4), 1, order);
    }
    if (streaming)
        hwy::FlushStream();
}

void SixteenToFloats(Plane src, MutablePlane dst, int32_t width, int32_t height, bool reverse)
{
    const hn::ScalableTag<float> df;
    const hn::Rebind<int32_t, decltype(df)> di;
    const hn::Rebind<uint16_t, decltype(df)> du16;
    const hn::Repartition<uint8_t, decltype(du16)> du8;
    const size_t lanes = hn::Lanes(df);
    const size_t n = static_cast<size_t>(width) * 4;
    const auto pattern = BlockPattern(du8, kReverseSixteen);
    const auto scale = hn::Set(df, 65535.0f);
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* s = Row(src, y);
        float* d = reinterpret_cast<float*>(Row(dst, y));
        size_t i = 0;
        for (; i + lanes <= n; i += lanes) {
            auto v = hn::LoadU(du16, reinterpret_cast<const uint16_t*>(s + 2 * i));
            if (reverse)
                v = hn::BitCast(du16, hn::TableLookupBytes(hn::BitCast(du8, v), pattern));
            hn::StoreU(hn::Div(hn::ConvertTo(df, hn::PromoteTo(di, v)), scale), df, d + i);
        }
        if (i < n)
            ref::SixteenToFloats(At(src, y, 2 * i), At(dst, y, 4 * i), static_cast<int32_t>((n - i) / 4), 1, reverse);
    }
}

void FloatsToSixteen(Plane src, MutablePlane dst, int32_t width, int32_t height, bool reverse)
{
    const hn::ScalableTag<float> df;
    const hn::Half<decltype(df)> dh;
    const hn::Rebind<double, decltype(dh)> dd;
    const hn::Rebind<int32_t, decltype(dh)> dih;
    const hn::Rebind<int32_t, decltype(df)> di;
    const hn::Rebind<uint16_t, decltype(df)> du16;
    const hn::Repartition<uint8_t, decltype(du16)> du8;
    const size_t lanes = hn::Lanes(df);
    const size_t n = static_cast<size_t>(width) * 4;
    const auto pattern = BlockPattern(du8, kReverseSixteen);
    const auto zero = hn::Zero(df);
    const auto one = hn::Set(df, 1.0f);
    const auto scale = hn::Set(dd, 65535.0);
    const auto half = hn::Set(dd, 0.5);
    auto convert = [&](hn::Vec<decltype(dh)> v) {
        return hn::DemoteTo(dih, hn::Add(hn::Mul(hn::PromoteTo(dd, v), scale), half));
    };
    for (int32_t y = 0; y < height; ++y) {
        const float* s = reinterpret_cast<const float*>(Row(src, y));
        uint8_t* d = Row(dst, y);
        size_t i = 0;
        for (; i + lanes <= n; i += lanes) {
            auto c = hn::LoadU(df, s + i);
            c = hn::IfThenElse(hn::Gt(c, one), one, hn::IfThenElse(hn::Gt(c, zero), c, zero));
            const auto ints = hn::Combine(di, convert(hn::UpperHalf(dh, c)), convert(hn::LowerHalf(dh, c)));
            auto v = hn::DemoteTo(du16, ints);
            if (reverse)
                v = hn::BitCast(du16, hn::TableLookupBytes(hn::BitCast(du8, v), pattern));
            hn::StoreU(v, du16, reinterpret_cast<uint16_t*>(d + 2 * i));
        }
        if (i < n)
            ref::FloatsToSixteen(At(src, y, 4 * i), At(dst, y, 2 * i), static_cast<int32_t>((n - i) / 4), 1, reverse);
    }
}

#undef CORVANE_FRAMES_PACKS_PIXELS
#endif // HWY_TARGET == HWY_SCALAR

} // namespace HWY_NAMESPACE
} // namespace corvane::frames::vec
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace corvane::frames::vec {

IMAGING_EXPORT(PremultiplyFloat);
IMAGING_EXPORT(PremultiplyBytes);
IMAGING_EXPORT(UnpremultiplyFloat);
IMAGING_EXPORT(UnpremultiplyBytes);
IMAGING_EXPORT(CompositeFloat);
IMAGING_EXPORT(BytesToFloats);
IMAGING_EXPORT(FloatsToBytes);
IMAGING_EXPORT(SixteenToFloats);
IMAGING_EXPORT(FloatsToSixteen);

void PremultiplyFloat(Plane s, MutablePlane d, int32_t w, int32_t h, int32_t a)
{
    IMAGING_DISPATCH(PremultiplyFloat)(s, d, w, h, a);
}
void PremultiplyBytes(Plane s, MutablePlane d, int32_t w, int32_t h, int32_t a)
{
    IMAGING_DISPATCH(PremultiplyBytes)(s, d, w, h, a);
}
void UnpremultiplyFloat(Plane s, MutablePlane d, int32_t w, int32_t h, int32_t a)
{
    IMAGING_DISPATCH(UnpremultiplyFloat)(s, d, w, h, a);
}
void UnpremultiplyBytes(Plane s, MutablePlane d, int32_t w, int32_t h, int32_t a)
{
    IMAGING_DISPATCH(UnpremultiplyBytes)(s, d, w, h, a);
}
void CompositeFloat(Plane t, Plane b, MutablePlane d, int32_t w, int32_t h, int32_t a, bool p)
{
    IMAGING_DISPATCH(CompositeFloat)(t, b, d, w, h, a, p);
}
void BytesToFloats(Plane s, MutablePlane d, int32_t w, int32_t h, const int32_t* o)
{
    IMAGING_DISPATCH(BytesToFloats)(s, d, w, h, o);
}
void FloatsToBytes(Plane s, MutablePlane d, int32_t w, int32_t h, const int32_t* o)
{
    IMAGING_DISPATCH(FloatsToBytes)(s, d, w, h, o);
}
void SixteenToFloats(Plane s, MutablePlane d, int32_t w, int32_t h, bool r)
{
    IMAGING_DISPATCH(SixteenToFloats)(s, d, w, h, r);
}
void FloatsToSixteen(Plane s, MutablePlane d, int32_t w, int32_t h, bool r)
{
    IMAGING_DISPATCH(FloatsToSixteen)(s, d, w, h, r);
}

} // namespace corvane::frames::vec
#endif
