#include "modulon/frames/FrameKernels.h"

#include <algorithm>
#include <cstring>

#include "modulon/frames/FormatCodes.h"
#include "modulon/frames/detail/Kernels.h"
#include "modulon/frames/detail/Overlap.h"
#include "platform/imaging/Imaging.h"
#include "platform/imaging/detail/Path.h"

namespace corvane::frames {

namespace {

using corvane::imaging::Size;

bool UseReference() { return corvane::imaging::detail::UseReference(); }

bool Ok(corvane::imaging::Status status) { return status == corvane::imaging::kStatusOk; }

Size CommonRegion(const ImageBuffer& a, const ImageBuffer& b)
{
    return Size{std::min(a.width, b.width), std::min(a.height, b.height)};
}

bool Empty(Size s) { return s.width < 1 || s.height < 1; }

// A buffer's pixels must hold at least what its format's pixels need, else
// a kernel going by format would read or write past its rows.
bool Holds(const ImageBuffer& b, int32_t pixelBytes) { return b.bytesPerPixel >= pixelBytes; }

Plane In(const ImageBuffer& b) { return Plane{b.data, b.stride}; }
MutablePlane Out(ImageBuffer& b) { return MutablePlane{b.data, b.stride}; }

bool IsFloatFour(int32_t f) { return f == kBGRA32F || f == kARGB32F || f == kRGBA32F; }
bool IsByteFour(int32_t f) { return f == kBGRA8 || f == kARGB8 || f == kRGBA8; }

constexpr int32_t kSame[4] = {0, 1, 2, 3};
constexpr int32_t kReversed[4] = {3, 2, 1, 0};
constexpr int32_t kSwapRedBlue[4] = {2, 1, 0, 3};
constexpr int32_t kAlphaLastToFirst[4] = {3, 0, 1, 2};
constexpr int32_t kAlphaFirstToLast[4] = {1, 2, 3, 0};

// Source pixels into destination pixels with the channels of a 4-channel
// pixel taken in `order`, over the common region.
bool Reorder(const ImageBuffer& s, ImageBuffer& d, const int32_t order[4], bool isFloat)
{
    const int32_t pixelBytes = isFloat ? 16 : 4;
    if (!Holds(s, pixelBytes) || !Holds(d, pixelBytes))
        return false;
    const Size region = CommonRegion(s, d);
    if (Empty(region))
        return true;
    if (PartlyOverlap(s, d, pixelBytes, region.width, region.height))
        return false;
    return isFloat ? Ok(corvane::imaging::SwapChannels32fC4(s.data, s.stride, d.data, d.stride, region, order))
                   : Ok(corvane::imaging::SwapChannels8uC4(s.data, s.stride, d.data, d.stride, region, order));
}

bool PixelKernelArguments(const void* src, void* dst, int32_t width, int32_t height, ptrdiff_t srcStride,
                          ptrdiff_t dstStride, int32_t pixelBytes)
{
    if (src == nullptr || dst == nullptr || width < 0 || height < 0)
        return false;
    const ptrdiff_t row = static_cast<ptrdiff_t>(width) * pixelBytes;
    if (!((srcStride >= row || srcStride <= -row) && (dstStride >= row || dstStride <= -row)))
        return false;
    // In place on the very same rows, or on rows apart.
    const bool same = src == dst && srcStride == dstStride;
    return same || !corvane::imaging::RowsOverlap({src, srcStride, static_cast<size_t>(row), height},
                                                  {dst, dstStride, static_cast<size_t>(row), height});
}

template <void (*kRef)(Plane, MutablePlane, int32_t, int32_t, int32_t),
          void (*kVec)(Plane, MutablePlane, int32_t, int32_t, int32_t)>
bool RunPixelKernel(const void* src, void* dst, int32_t width, int32_t height, ptrdiff_t srcStride, ptrdiff_t dstStride,
                    int32_t pixelBytes, int32_t alphaIndex)
{
    if (!PixelKernelArguments(src, dst, width, height, srcStride, dstStride, pixelBytes))
        return false;
    const Plane s{static_cast<const uint8_t*>(src), srcStride};
    const MutablePlane d{static_cast<uint8_t*>(dst), dstStride};
    (UseReference() ? kRef : kVec)(s, d, width, height, alphaIndex);
    return true;
}

} // namespace

bool CopyImage(const ImageBuffer& src, ImageBuffer& dst)
{
    int32_t pixelBytes;
    if (IsFloatFour(src.format))
        pixelBytes = 16;
    else if (IsByteFour(src.format) || src.format == kMono32F)
        pixelBytes = 4;
    else if (dst.bytesPerPixel == 1)
        pixelBytes = 1; // Mono8 and every layout of its own
    else
        return false;
    if (!Holds(src, pixelBytes) || !Holds(dst, pixelBytes))
        return false;
    const Size region = CommonRegion(src, dst);
    if (PartlyOverlap(src, dst, pixelBytes, region.width, region.height))
        return false;
    return Ok(corvane::imaging::CopyPixels(src.data, src.stride, dst.data, dst.stride, region, pixelBytes));
}

bool CopyChannelImage(const ImageBuffer& src, ImageBuffer& dst, int32_t srcChannel, int32_t dstChannel)
{
    const Size region = CommonRegion(src, dst);
    const int32_t sb = src.bytesPerPixel;
    const int32_t db = dst.bytesPerPixel;
    // A channel moves within the same pixels in place; any other overlap is refused.
    const bool overlap = sb == db ? PartlyOverlap(src, dst, sb, region.width, region.height)
                                  : RegionsOverlap(src, sb, dst, db, region.width, region.height);
    if (overlap)
        return false;
    if (src.format == kBGRA32F || src.format == kARGB32F || src.format == kMono32F) {
        if (sb == 16 && db == 4)
            return Ok(
                corvane::imaging::ExtractChannel32fC4(src.data, src.stride, srcChannel, dst.data, dst.stride, region));
        if (sb == 4 && db == 16)
            return Ok(
                corvane::imaging::InsertChannel32fC4(src.data, src.stride, dst.data, dst.stride, dstChannel, region));
        if (sb == 16 && db == 16)
            return Ok(corvane::imaging::CopyChannel32fC4(src.data, src.stride, srcChannel, dst.data, dst.stride,
                                                         dstChannel, region));
        return false;
    }
    if (src.format == kBGRA8 || src.format == kARGB8 || src.format == kMono8 || sb == 1) {
        if (sb == 4 && db == 1)
            return Ok(
                corvane::imaging::ExtractChannel8uC4(src.data, src.stride, srcChannel, dst.data, dst.stride, region));
        if (sb == 1 && db == 4)
            return Ok(
                corvane::imaging::InsertChannel8uC4(src.data, src.stride, dst.data, dst.stride, dstChannel, region));
        if (sb == 4 && db == 4)
            return Ok(corvane::imaging::CopyChannel8uC4(src.data, src.stride, srcChannel, dst.data, dst.stride,
                                                        dstChannel, region));
        return false;
    }
    return false;
}

bool InvertChannelImage(ImageBuffer& b, int32_t channel)
{
    if (b.data == nullptr)
        return false;
    const bool channelOk = static_cast<uint32_t>(channel) <= 3;
    auto rows = [&](auto&& perRow) {
        for (int32_t y = 0; y < b.height; ++y)
            perRow(b.data + static_cast<ptrdiff_t>(b.stride) * y);
    };
    auto invertFloat = [](uint8_t* p) {
        float v;
        std::memcpy(&v, p, 4);
        v = 1.0f - v;
        std::memcpy(p, &v, 4);
    };
    if (b.format == kBGRA32F || b.format == kARGB32F) {
        if (!channelOk || !Holds(b, 16))
            return false;
        rows([&](uint8_t* row) {
            for (int32_t x = 0; x < b.width; ++x)
                invertFloat(row + 16 * x + 4 * channel);
        });
        return true;
    }
    if (b.format == kMono32F) {
        if (!Holds(b, 4))
            return false;
        rows([&](uint8_t* row) {
            for (int32_t x = 0; x < b.width; ++x)
                invertFloat(row + 4 * x);
        });
        return true;
    }
    if (b.bytesPerPixel == 4) {
        if (!channelOk)
            return false;
        rows([&](uint8_t* row) {
            for (int32_t x = 0; x < b.width; ++x)
                row[4 * x + channel] = static_cast<uint8_t>(255 - row[4 * x + channel]);
        });
        return true;
    }
    if (b.bytesPerPixel == 1) {
        rows([&](uint8_t* row) {
            for (int32_t x = 0; x < b.width; ++x)
                row[x] = static_cast<uint8_t>(255 - row[x]);
        });
        return true;
    }
    return false;
}

bool PremultiplyBGRA32F(const void* src, void* dst, int32_t width, int32_t height, ptrdiff_t srcStride,
                        ptrdiff_t dstStride)
{
    return RunPixelKernel<ref::PremultiplyFloat, vec::PremultiplyFloat>(src, dst, width, height, srcStride, dstStride,
                                                                        16, 3);
}

bool PremultiplyARGB32F(const void* src, void* dst, int32_t width, int32_t height, ptrdiff_t srcStride,
                        ptrdiff_t dstStride)
{
    return RunPixelKernel<ref::PremultiplyFloat, vec::PremultiplyFloat>(src, dst, width, height, srcStride, dstStride,
                                                                        16, 0);
}

bool PremultiplyARGB8(const void* src, void* dst, int32_t width, int32_t height, ptrdiff_t srcStride,
                      ptrdiff_t dstStride)
{
    return RunPixelKernel<ref::PremultiplyBytes, vec::PremultiplyBytes>(src, dst, width, height, srcStride, dstStride,
                                                                        4, 0);
}

bool UnpremultiplyBGRA32F(const void* src, void* dst, int32_t width, int32_t height, ptrdiff_t srcStride,
                          ptrdiff_t dstStride)
{
    return RunPixelKernel<ref::UnpremultiplyFloat, vec::UnpremultiplyFloat>(src, dst, width, height, srcStride,
                                                                            dstStride, 16, 3);
}

bool UnpremultiplyARGB32F(const void* src, void* dst, int32_t width, int32_t height, ptrdiff_t srcStride,
                          ptrdiff_t dstStride)
{
    return RunPixelKernel<ref::UnpremultiplyFloat, vec::UnpremultiplyFloat>(src, dst, width, height, srcStride,
                                                                            dstStride, 16, 0);
}

bool UnpremultiplyBGRA8(const void* src, void* dst, int32_t width, int32_t height, ptrdiff_t srcStride,
                        ptrdiff_t dstStride)
{
    return RunPixelKernel<ref::UnpremultiplyBytes, vec::UnpremultiplyBytes>(src, dst, width, height, srcStride,
                                                                            dstStride, 4, 3);
}

bool UnpremultiplyARGB8(const void* src, void* dst, int32_t width, int32_t height, ptrdiff_t srcStride,
                        ptrdiff_t dstStride)
{
    return RunPixelKernel<ref::UnpremultiplyBytes, vec::UnpremultiplyBytes>(src, dst, width, height, srcStride,
                                                                            dstStride, 4, 0);
}

bool CompositeImages(const ImageBuffer& top, const ImageBuffer& bottom, ImageBuffer& dst, bool premultiplied)
{
    const Size region{std::min({top.width, bottom.width, dst.width}),
                      std::min({top.height, bottom.height, dst.height})};
    if (top.bytesPerPixel <= 0 || bottom.bytesPerPixel <= 0 || dst.bytesPerPixel == 0)
        return false;
    if (top.data == nullptr || bottom.data == nullptr || dst.data == nullptr)
        return false;
    const int32_t f = top.format;
    // The destination may be the top or the bottom frame itself, not part of one.
    const int32_t pixelBytes = f == kBGRA8 || f == kARGB8 ? 4 : 16;
    if (PartlyOverlap(dst, top, pixelBytes, region.width, region.height) ||
        PartlyOverlap(dst, bottom, pixelBytes, region.width, region.height))
        return false;
    if (f == kBGRA8 || f == kARGB8) {
        if (!Holds(top, 4) || !Holds(bottom, 4) || !Holds(dst, 4))
            return false;
        if (f == kBGRA8)
            return Ok(corvane::imaging::AlphaComposite8uC4(
                top.data, top.stride, bottom.data, bottom.stride, dst.data, dst.stride, region,
                premultiplied ? corvane::imaging::AlphaOp::OverPremultiplied : corvane::imaging::AlphaOp::Over, 3));
        if (!Empty(region))
            ref::CompositeARGB8(In(top), In(bottom), Out(dst), region.width, region.height, premultiplied);
        return true;
    }
    if (f == kBGRA32F || f == kARGB32F || f == kRGBA32F) {
        if (!Holds(top, 16) || !Holds(bottom, 16) || !Holds(dst, 16))
            return false;
        if (!Empty(region))
            (UseReference() ? ref::CompositeFloat : vec::CompositeFloat)(
                In(top), In(bottom), Out(dst), region.width, region.height, f == kARGB32F ? 0 : 3, premultiplied);
        return true;
    }
    return false;
}

bool ConvertChannelOrderImage(const ImageBuffer& src, ImageBuffer& dst)
{
    if (src.data == nullptr || dst.data == nullptr)
        return false;
    const int32_t s = src.format;
    const int32_t d = dst.format;
    if (s == kBGRA8 || s == kARGB8) {
        if (d == kRGBA8)
            return Reorder(src, dst, s == kBGRA8 ? kSwapRedBlue : kAlphaFirstToLast, false);
        // Between the other 8-bit layouts the channels are reversed, even
        // from a layout to itself.
        if (src.data == dst.data) {
            if (!Holds(dst, 4))
                return false;
            corvane::imaging::SwapChannels8uC4InPlace(dst.data, dst.stride, Size{dst.width, dst.height}, kReversed);
            return true;
        }
        return Reorder(src, dst, kReversed, false);
    }
    if (s == kBGRA32F || s == kARGB32F) {
        if (d == kRGBA32F)
            return Reorder(src, dst, s == kBGRA32F ? kSwapRedBlue : kAlphaFirstToLast, true);
        return Reorder(src, dst, kReversed, true);
    }
    if (s == kRGBA8) {
        if (d == kBGRA8 || d == kARGB8)
            return Reorder(src, dst, d == kBGRA8 ? kSwapRedBlue : kAlphaLastToFirst, false);
        return false;
    }
    if (s == kRGBA32F) {
        if (d == kBGRA32F || d == kARGB32F)
            return Reorder(src, dst, d == kBGRA32F ? kSwapRedBlue : kAlphaLastToFirst, true);
        return false;
    }
    return false;
}

bool ReorderChannels32F(ImageBuffer& b, const int32_t order[4])
{
    if (b.data == nullptr || order == nullptr)
        return false;
    for (int i = 0; i < 4; ++i)
        if (order[i] < 0 || order[i] > 3)
            return false;
    if (!Holds(b, 16))
        return false;
    if (Empty(Size{b.width, b.height}))
        return true;
    return Ok(corvane::imaging::SwapChannels32fC4InPlace(b.data, b.stride, Size{b.width, b.height}, order));
}

bool ConvertFormatImage(const ImageBuffer& src, ImageBuffer& dst)
{
    const int32_t s = src.format;
    const int32_t d = dst.format;
    if (s == d)
        return CopyImage(src, dst);
    const bool channelOrder =
        (s == kBGRA8 && (d == kARGB8 || d == kRGBA8)) || (s == kARGB8 && (d == kBGRA8 || d == kRGBA8)) ||
        (s == kBGRA32F && (d == kARGB32F || d == kRGBA32F)) || (s == kARGB32F && (d == kBGRA32F || d == kRGBA32F)) ||
        (s == kRGBA8 && (d == kBGRA8 || d == kARGB8)) || (s == kRGBA32F && (d == kBGRA32F || d == kARGB32F));
    if (channelOrder)
        return ConvertChannelOrderImage(src, dst);

    const int32_t* order = nullptr;
    bool toFloat = false;
    if (s == kBGRA8 && d == kBGRA32F)
        order = kSame, toFloat = true;
    else if (s == kBGRA8 && d == kARGB32F)
        order = kReversed, toFloat = true;
    else if (s == kBGRA8 && d == kRGBA32F)
        order = kSwapRedBlue, toFloat = true;
    else if (s == kARGB8 && d == kARGB32F)
        order = kSame, toFloat = true;
    else if (s == kBGRA32F && d == kBGRA8)
        order = kSame;
    else if (s == kARGB32F && d == kBGRA8)
        order = kReversed;
    else if (s == kARGB32F && d == kARGB8)
        order = kSame;
    else
        return false;

    if (src.data == nullptr || dst.data == nullptr)
        return false;
    if (!Holds(src, toFloat ? 4 : 16) || !Holds(dst, toFloat ? 16 : 4))
        return false;
    const Size region = CommonRegion(src, dst);
    if (Empty(region))
        return true;
    if (RegionsOverlap(src, toFloat ? 4 : 16, dst, toFloat ? 16 : 4, region.width, region.height))
        return false;
    if (toFloat)
        (UseReference() ? ref::BytesToFloats : vec::BytesToFloats)(In(src), Out(dst), region.width, region.height,
                                                                   order);
    else
        (UseReference() ? ref::FloatsToBytes : vec::FloatsToBytes)(In(src), Out(dst), region.width, region.height,
                                                                   order);
    return true;
}

bool ConvertDepthImage(const ImageBuffer& src, ImageBuffer& dst)
{
    const int32_t s = src.format;
    const int32_t d = dst.format;
    const Size region = CommonRegion(src, dst);
    // Samples change size: no overlap at all, not even the same frame.
    auto apart = [&](int32_t sourceBytes, int32_t destinationBytes) {
        return !RegionsOverlap(src, sourceBytes, dst, destinationBytes, region.width, region.height);
    };
    if ((s == kBGRA32F && d == kBGRA8) || (s == kARGB32F && d == kARGB8))
        return Holds(src, 16) && Holds(dst, 4) && apart(16, 4) &&
               Ok(corvane::imaging::Scale32fTo8u(src.data, src.stride, dst.data, dst.stride, region, 4, 0.0f, 1.0f));
    if (s == kMono32F && d == kMono8)
        return Holds(src, 4) && Holds(dst, 1) && apart(4, 1) &&
               Ok(corvane::imaging::Scale32fTo8u(src.data, src.stride, dst.data, dst.stride, region, 1, 0.0f, 1.0f));
    if ((s == kBGRA8 && d == kBGRA32F) || (s == kARGB8 && d == kARGB32F))
        return Holds(src, 4) && Holds(dst, 16) && apart(4, 16) &&
               Ok(corvane::imaging::Scale8uTo32f(src.data, src.stride, dst.data, dst.stride, region, 4, 0.0f, 1.0f));
    if (s == kMono8 && d == kMono32F)
        return Holds(src, 1) && Holds(dst, 4) && apart(1, 4) &&
               Ok(corvane::imaging::Scale8uTo32f(src.data, src.stride, dst.data, dst.stride, region, 1, 0.0f, 1.0f));
    return false;
}

bool Convert16BitImage(const ImageBuffer& src, ImageBuffer& dst)
{
    const int32_t s = src.format;
    const int32_t d = dst.format;
    const bool sixteenIn = s == kBGRA16 || s == kARGB16;
    const bool floatIn = s == kBGRA32F || s == kARGB32F;
    const bool sixteenOut = d == kBGRA16 || d == kARGB16;
    const bool floatOut = d == kBGRA32F || d == kARGB32F;
    if (!((sixteenIn && floatOut) || (floatIn && sixteenOut)))
        return false;
    if (src.data == nullptr || dst.data == nullptr)
        return false;
    if (!Holds(src, sixteenIn ? 8 : 16) || !Holds(dst, sixteenOut ? 8 : 16))
        return false;
    // BGRA and ARGB layouts are each other's reverse.
    const bool reverse = (s == kBGRA16 || s == kBGRA32F) != (d == kBGRA16 || d == kBGRA32F);
    const Size region = CommonRegion(src, dst);
    if (Empty(region))
        return true;
    if (RegionsOverlap(src, sixteenIn ? 8 : 16, dst, sixteenOut ? 8 : 16, region.width, region.height))
        return false;
    if (sixteenIn)
        (UseReference() ? ref::SixteenToFloats : vec::SixteenToFloats)(In(src), Out(dst), region.width, region.height,
                                                                       reverse);
    else
        (UseReference() ? ref::FloatsToSixteen : vec::FloatsToSixteen)(In(src), Out(dst), region.width, region.height,
                                                                       reverse);
    return true;
}

} // namespace corvane::frames
