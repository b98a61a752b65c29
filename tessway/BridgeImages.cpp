#include "tessway/BridgeImages.h"

#include "modulon/frames/FrameKernels.h"
#include "platform/imaging/Imaging.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <memory>
#include <new>

namespace corvane::tessway {

namespace {

constexpr int32_t kBGRA8 = static_cast<int32_t>(PixelFormat::BGRA8);
constexpr int32_t kARGB8 = static_cast<int32_t>(PixelFormat::ARGB8);
constexpr int32_t kBGRA32F = static_cast<int32_t>(PixelFormat::BGRA32F);
constexpr int32_t kARGB32F = static_cast<int32_t>(PixelFormat::ARGB32F);
constexpr int32_t kMono8 = static_cast<int32_t>(PixelFormat::Mono8);
constexpr int32_t kMono32F = static_cast<int32_t>(PixelFormat::Mono32F);

bool Ok(corvane::imaging::Status status) { return status == corvane::imaging::kStatusOk; }

corvane::imaging::Size SizeOf(const ImageBuffer& b) { return corvane::imaging::Size{b.width, b.height}; }

// Bytes of the pixels that the mirror works on by format, 0 for none.
int32_t MirrorPixelBytes(int32_t format)
{
    if (format == kBGRA32F || format == kARGB32F)
        return 16;
    if (format == kBGRA8 || format == kARGB8)
        return 4;
    return 0;
}

bool MirrorRows(ImageBuffer& b)
{
    const int32_t pixelBytes = MirrorPixelBytes(b.format);
    if (pixelBytes == 0 || b.bytesPerPixel < pixelBytes || b.data == nullptr)
        return false;
    return Ok(corvane::imaging::MirrorInPlace(b.data, b.stride, SizeOf(b), pixelBytes,
                                              corvane::imaging::MirrorAxis::Horizontal));
}

// BGRA8 and BGRA32F to the plug-in's channel order (the same table turns it
// back); other formats keep theirs.
bool ReorderForPlugin(ImageBuffer& b)
{
    if (b.format == kBGRA8) {
        if (b.bytesPerPixel < 4 || b.data == nullptr)
            return false;
        return Ok(corvane::imaging::SwapChannels8uC4InPlace(b.data, b.stride, SizeOf(b), kPluginChannelOrder));
    }
    if (b.format == kBGRA32F)
        return corvane::frames::ReorderChannels32F(b, kPluginChannelOrder);
    return true;
}

// Pixel bytes of a field copy by the frame's format; 0: nothing to copy.
int32_t FieldPixelBytes(int32_t format, int32_t viewBytesPerPixel)
{
    if (format == kBGRA32F || format == kARGB32F)
        return 16;
    if (format == kBGRA8 || format == kARGB8 || format == kMono32F)
        return 4;
    return viewBytesPerPixel == 1 ? 1 : 0;
}

// Rows `first`, first + 2, ... of a buffer twice the frame's height, as a
// view of the frame's height.
struct FieldView {
    uint8_t* data;
    ptrdiff_t step;
};

FieldView Field(const ImageBuffer& b, int32_t first)
{
    return FieldView{b.data + static_cast<ptrdiff_t>(first) * b.stride, static_cast<ptrdiff_t>(b.stride) * 2};
}

bool CopyField(const uint8_t* src, ptrdiff_t srcStep, uint8_t* dst, ptrdiff_t dstStep, corvane::imaging::Size region,
               int32_t pixelBytes)
{
    if (region.width < 1 || region.height < 1)
        return true;
    return Ok(corvane::imaging::CopyPixels(src, srcStep, dst, dstStep, region, pixelBytes));
}

int32_t WeightToByte(float w)
{
    if (!(w > 0.0f))
        return 0; // also NaN
    const float scaled = w * 255.0f + 0.5f;
    return scaled >= 255.0f ? 255 : static_cast<int32_t>(scaled);
}

float LimitUnit(float w)
{
    if (!(w > 0.0f))
        return 0.0f;
    return w > 1.0f ? 1.0f : w;
}

template <typename Kernel>
void ForRows(const ImageBuffer& a, const ImageBuffer& b, ImageBuffer& d, int32_t width, int32_t height, Kernel kernel)
{
    for (int32_t y = 0; y < height; ++y)
        kernel(a.data + static_cast<ptrdiff_t>(y) * a.stride, b.data + static_cast<ptrdiff_t>(y) * b.stride,
               d.data + static_cast<ptrdiff_t>(y) * d.stride, width);
}

} // namespace

bool FrameIsSound(const FrameDescriptor* frame)
{
    if (frame == nullptr || frame->data == nullptr || frame->width < 1 || frame->height < 1 ||
        frame->bytesPerPixel < 1 || frame->bytesPerPixel > 16)
        return false;
    const int64_t rowBytes = static_cast<int64_t>(frame->width) * frame->bytesPerPixel;
    const int64_t step = frame->stride < 0 ? -static_cast<int64_t>(frame->stride) : frame->stride;
    if (step < rowBytes)
        return false;
    // (height - 1) * step + rowBytes stays far below 2^63 for 32-bit inputs;
    // the span must also fit the address space below and above data.
    const int64_t span = static_cast<int64_t>(frame->height - 1) * step + rowBytes;
    return span <= static_cast<int64_t>(std::numeric_limits<ptrdiff_t>::max() / 2);
}

FrameDescriptor DescribeBuffer(const ImageBuffer& buffer)
{
    FrameDescriptor frame{};
    frame.data = buffer.data;
    frame.width = buffer.width;
    frame.height = buffer.height;
    frame.stride = buffer.stride;
    frame.bytesPerPixel = buffer.bytesPerPixel;
    frame.format = static_cast<PixelFormat>(buffer.format);
    frame.upsideDown = buffer.bottomUp ? 1 : 0;
    frame.premultiplied = buffer.premultiplied ? 1 : 0;
    return frame;
}

bool AttachFrame(const FrameDescriptor& frame, ImageBuffer& buffer)
{
    if (!FrameIsSound(&frame)) {
        buffer.Reset();
        return false;
    }
    return buffer.Attach(&frame);
}

bool FitBufferToFrame(const FrameDescriptor& frame, ImageBuffer& buffer, int32_t factor)
{
    if ((factor != 1 && factor != 2) || !FrameIsSound(&frame))
        return false;
    const int64_t height = static_cast<int64_t>(frame.height) * factor;
    if (height > std::numeric_limits<int32_t>::max())
        return false;
    // The orientation of the rows as they lie in memory: a negative stride
    // turns the frame's flag around, as attaching it does.
    const bool bottomUp = (frame.upsideDown != 0) != (frame.stride < 0);
    if (buffer.data != nullptr && buffer.width == frame.width && buffer.height == height &&
        buffer.bytesPerPixel == frame.bytesPerPixel) {
        buffer.format = static_cast<int32_t>(frame.format);
        buffer.bottomUp = bottomUp;
        return true;
    }
    return buffer.Allocate(frame.width, static_cast<int32_t>(height), frame.bytesPerPixel, nullptr,
                           static_cast<int32_t>(frame.format), bottomUp);
}

bool CopyFrameToBuffer(const FrameDescriptor& frame, ImageBuffer& buffer, bool fieldDoubling)
{
    ImageBuffer source;
    if (!AttachFrame(frame, source) || buffer.data == nullptr)
        return false;
    if (buffer.height == source.height) {
        if (source.data == buffer.data && source.stride == buffer.stride)
            return true; // the frame is the buffer itself (the graphics path)
        return corvane::frames::CopyImage(source, buffer);
    }
    if (!fieldDoubling || buffer.height != 2 * static_cast<int64_t>(source.height))
        return false;
    const int32_t pixelBytes = FieldPixelBytes(source.format, buffer.bytesPerPixel);
    if (pixelBytes == 0)
        return true;
    if (source.bytesPerPixel < pixelBytes || buffer.bytesPerPixel < pixelBytes)
        return false;
    const corvane::imaging::Size region{std::min(source.width, buffer.width), source.height};
    for (int32_t first = 0; first < 2; ++first) {
        const FieldView view = Field(buffer, first);
        if (!CopyField(source.data, source.stride, view.data, view.step, region, pixelBytes))
            return false;
    }
    return true;
}

bool CopyBufferToFrame(const ImageBuffer& buffer, const FrameDescriptor& frame, bool evenRows, bool fieldDoubling)
{
    ImageBuffer destination;
    if (!AttachFrame(frame, destination) || buffer.data == nullptr)
        return false;
    if (buffer.height == destination.height) {
        if (destination.data == buffer.data && destination.stride == buffer.stride)
            return true;
        return corvane::frames::CopyImage(buffer, destination);
    }
    if (!fieldDoubling || buffer.height != 2 * static_cast<int64_t>(destination.height))
        return false;
    const int32_t pixelBytes = FieldPixelBytes(buffer.format, destination.bytesPerPixel);
    if (pixelBytes == 0)
        return false; // CopyImage has no copy for such a format either
    if (buffer.bytesPerPixel < pixelBytes || destination.bytesPerPixel < pixelBytes)
        return false;
    const FieldView view = Field(buffer, evenRows ? 0 : 1);
    const corvane::imaging::Size region{std::min(buffer.width, destination.width), destination.height};
    return CopyField(view.data, view.step, destination.data, destination.stride, region, pixelBytes);
}

bool PrepareInputBuffer(const FrameDescriptor& frame)
{
    ImageBuffer buffer;
    if (!AttachFrame(frame, buffer))
        return false;
    return ReorderForPlugin(buffer);
}

bool FinishOutputFrame(const FrameDescriptor& frame)
{
    ImageBuffer buffer;
    if (!AttachFrame(frame, buffer))
        return false;
    return ReorderForPlugin(buffer);
}

bool ClearImage(ImageBuffer& b)
{
    if (b.data == nullptr || b.width < 1 || b.height < 1)
        return false;
    const corvane::imaging::Size roi = SizeOf(b);
    const int32_t format = b.format;
    if (format == kBGRA8 || format == kARGB8) {
        if (b.bytesPerPixel < 4)
            return false;
        const uint8_t zeros[4] = {0, 0, 0, 0};
        return Ok(corvane::imaging::Set8uC4(zeros, b.data, b.stride, roi));
    }
    if (format == kBGRA32F || format == kARGB32F || format == kMono32F) {
        if (b.bytesPerPixel == 16) {
            const float zeros[4] = {0.0f, 0.0f, 0.0f, 0.0f};
            return Ok(corvane::imaging::Set32fC4(zeros, b.data, b.stride, roi));
        }
        if (b.bytesPerPixel == 4)
            return Ok(corvane::imaging::Set32fC1(0.0f, b.data, b.stride, roi));
        return false;
    }
    if (b.bytesPerPixel == 1)
        return Ok(corvane::imaging::Set8uC1(0, b.data, b.stride, roi));
    return false;
}

bool BlendImages(const ImageBuffer& a, const ImageBuffer& b, ImageBuffer& d, float wa, float wb)
{
    int32_t channels = 0;
    bool isFloat = false;
    if (a.format == kBGRA8 || a.format == kARGB8)
        channels = 4;
    else if (a.format == kMono8)
        channels = 1;
    else if (a.format == kBGRA32F || a.format == kARGB32F)
        channels = 4, isFloat = true;
    else if (a.format == kMono32F)
        channels = 1, isFloat = true;
    else
        return false;
    const int32_t pixelBytes = channels * (isFloat ? 4 : 1);
    if (a.data == nullptr || b.data == nullptr || d.data == nullptr || a.bytesPerPixel < pixelBytes ||
        b.bytesPerPixel < pixelBytes || d.bytesPerPixel < pixelBytes)
        return false;
    const int32_t width = std::min({a.width, b.width, d.width});
    const int32_t height = std::min({a.height, b.height, d.height});
    if (width < 1 || height < 1)
        return true;

    if (isFloat) {
        const float fa = LimitUnit(wa);
        const float fb = LimitUnit(wb);
        const bool limit = fa + fb > 1.0f;
        ForRows(a, b, d, width, height, [&](const uint8_t* ra, const uint8_t* rb, uint8_t* rd, int32_t w) {
            for (int32_t x = 0; x < w; ++x) {
                const auto* pa = reinterpret_cast<const float*>(ra + static_cast<ptrdiff_t>(x) * a.bytesPerPixel);
                const auto* pb = reinterpret_cast<const float*>(rb + static_cast<ptrdiff_t>(x) * b.bytesPerPixel);
                auto* pd = reinterpret_cast<float*>(rd + static_cast<ptrdiff_t>(x) * d.bytesPerPixel);
                for (int32_t c = 0; c < channels; ++c) {
                    const float v = pa[c] * fa + pb[c] * fb;
                    pd[c] = limit && v > 1.0f ? 1.0f : v;
                }
            }
        });
        return true;
    }
    const int32_t ia = WeightToByte(wa);
    const int32_t ib = WeightToByte(wb);
    const bool limit = ia + ib >= 256;
    ForRows(a, b, d, width, height, [&](const uint8_t* ra, const uint8_t* rb, uint8_t* rd, int32_t w) {
        for (int32_t x = 0; x < w; ++x) {
            const uint8_t* pa = ra + static_cast<ptrdiff_t>(x) * a.bytesPerPixel;
            const uint8_t* pb = rb + static_cast<ptrdiff_t>(x) * b.bytesPerPixel;
            uint8_t* pd = rd + static_cast<ptrdiff_t>(x) * d.bytesPerPixel;
            for (int32_t c = 0; c < channels; ++c) {
                const int32_t v = (pa[c] * ia + pb[c] * ib) / 255;
                pd[c] = static_cast<uint8_t>(limit && v > 255 ? 255 : v);
            }
        }
    });
    return true;
}

bool ResizeImage(const ImageBuffer& s, ImageBuffer& d, const ImageRect& sourceRect, const ImageRect& destinationRect,
                 double xFactor, double yFactor, double xShift, double yShift)
{
    if (s.bytesPerPixel != d.bytesPerPixel)
        return false;
    corvane::imaging::PixelKind kind;
    if (s.bytesPerPixel == 4 && s.format == kMono32F)
        kind = corvane::imaging::PixelKind::F32C1;
    else if (s.bytesPerPixel == 1)
        kind = corvane::imaging::PixelKind::U8C1;
    else if (s.bytesPerPixel == 4 && (s.format == kBGRA8 || s.format == kARGB8))
        kind = corvane::imaging::PixelKind::U8C4;
    else if (s.bytesPerPixel == 16 && (s.format == kBGRA32F || s.format == kARGB32F))
        kind = corvane::imaging::PixelKind::F32C4;
    else
        return true;
    if (s.data == nullptr || d.data == nullptr)
        return false;

    const corvane::imaging::Rect srcRoi{sourceRect.x0, sourceRect.y0, sourceRect.x1 - sourceRect.x0,
                                        sourceRect.y1 - sourceRect.y0};
    const corvane::imaging::Rect dstRoi{destinationRect.x0, destinationRect.y0, destinationRect.x1 - destinationRect.x0,
                                        destinationRect.y1 - destinationRect.y0};
    if (srcRoi.width < 1 || srcRoi.height < 1 || dstRoi.width < 1 || dstRoi.height < 1)
        return false;
    if (xFactor == 0.0)
        xFactor = static_cast<double>(dstRoi.width) / srcRoi.width;
    if (yFactor == 0.0)
        yFactor = static_cast<double>(dstRoi.height) / srcRoi.height;

    const auto interpolation = corvane::imaging::Interpolation::CubicB05C03;
    const size_t workBytes = corvane::imaging::ResizeBufferSize(kind, srcRoi.width, dstRoi.width, interpolation);
    if (workBytes == 0)
        return false;
    std::unique_ptr<uint8_t[]> work(new (std::nothrow) uint8_t[workBytes]);
    if (work == nullptr)
        return false;
    return Ok(corvane::imaging::ResizeRect(kind, s.data, SizeOf(s), s.stride, srcRoi, d.data, SizeOf(d), d.stride,
                                           dstRoi, xFactor, yFactor, xShift, yShift, interpolation, work.get()));
}

} // namespace corvane::tessway

namespace corvane::tessway {

bool MirrorFrameRows(const FrameDescriptor& frame)
{
    ImageBuffer buffer;
    return AttachFrame(frame, buffer) && MirrorRows(buffer);
}

bool PresentableFrame(const FrameDescriptor& frame)
{
    if (!FrameIsSound(&frame))
        return false;
    const int32_t format = static_cast<int32_t>(frame.format);
    if (format == kBGRA8 || format == kARGB8)
        return frame.bytesPerPixel == 4;
    if (format == kBGRA32F || format == kARGB32F)
        return frame.bytesPerPixel == 16;
    return false;
}

int32_t OtherDepthFormat(int32_t format)
{
    switch (format) {
    case kBGRA8: return kBGRA32F;
    case kBGRA32F: return kBGRA8;
    case kARGB8: return kARGB32F;
    case kARGB32F: return kARGB8;
    default: return -1;
    }
}

namespace {

bool IsFourChannelFloat(int32_t format) { return format == kBGRA32F || format == kARGB32F; }
bool IsFourChannelByte(int32_t format) { return format == kBGRA8 || format == kARGB8; }

// Sample i of a row as 0..1: bytes become value / 255.
float ReadSample(const uint8_t* row, size_t i, bool isFloat)
{
    return isFloat ? reinterpret_cast<const float*>(row)[i] : static_cast<float>(row[i]) / 255.0f;
}

// Floats are stored as they are; bytes limited to 0..1 and rounded, NaN
// ending at 0 (the comparison is false for it).
void WriteSample(uint8_t* row, size_t i, float v, bool isFloat)
{
    if (isFloat)
        reinterpret_cast<float*>(row)[i] = v;
    else
        row[i] = v > 0.0f ? static_cast<uint8_t>(std::min(v, 1.0f) * 255.0f + 0.5f) : 0;
}

// Makes 'to' an owned plane of the given pixel size, format and row order
// unless it already is one of that size.
bool Fit(ImageBuffer& to, const ImageBuffer& like, int32_t bytes, int32_t format)
{
    if (to.data == nullptr || to.width != like.width || to.height != like.height || to.bytesPerPixel != bytes) {
        if (!to.Allocate(like.width, like.height, bytes, nullptr, format, like.bottomUp))
            return false;
    }
    to.format = format;
    to.bottomUp = like.bottomUp;
    to.premultiplied = like.premultiplied;
    return true;
}

} // namespace

bool ConvertDepth(const ImageBuffer& from, ImageBuffer& to)
{
    const int32_t format = OtherDepthFormat(from.format);
    if (format < 0 || from.data == nullptr || from.width <= 0 || from.height <= 0)
        return false;
    const bool toFloat = IsFourChannelFloat(format);
    if (from.bytesPerPixel != (toFloat ? 4 : 16) || !Fit(to, from, toFloat ? 16 : 4, format))
        return false;
    const size_t samples = static_cast<size_t>(from.width) * 4;
    for (int32_t y = 0; y < from.height; ++y) {
        const uint8_t* in = from.data + static_cast<ptrdiff_t>(y) * from.stride;
        uint8_t* out = to.data + static_cast<ptrdiff_t>(y) * to.stride;
        for (size_t i = 0; i < samples; ++i)
            WriteSample(out, i, ReadSample(in, i, !toFloat), toFloat);
    }
    return true;
}

bool ExtractChannel(const ImageBuffer& from, int32_t channel, bool toFloat, ImageBuffer& to)
{
    const bool fromFloat = IsFourChannelFloat(from.format);
    if (channel < 0 || channel > 3 || from.data == nullptr || from.width <= 0 || from.height <= 0 ||
        (!fromFloat && !IsFourChannelByte(from.format)) || from.bytesPerPixel != (fromFloat ? 16 : 4) ||
        !Fit(to, from, toFloat ? 4 : 1, toFloat ? kMono32F : kMono8))
        return false;
    for (int32_t y = 0; y < from.height; ++y) {
        const uint8_t* in = from.data + static_cast<ptrdiff_t>(y) * from.stride;
        uint8_t* out = to.data + static_cast<ptrdiff_t>(y) * to.stride;
        for (int32_t x = 0; x < from.width; ++x)
            WriteSample(out, static_cast<size_t>(x), ReadSample(in, static_cast<size_t>(x) * 4 + channel, fromFloat),
                        toFloat);
    }
    return true;
}

bool SpreadChannel(const ImageBuffer& from, ImageBuffer& to)
{
    const bool fromFloat = from.format == kMono32F && from.bytesPerPixel == 4;
    const bool fromByte = from.bytesPerPixel == 1;
    const bool toFloat = IsFourChannelFloat(to.format);
    if (from.data == nullptr || to.data == nullptr || (!fromFloat && !fromByte) ||
        (!toFloat && !IsFourChannelByte(to.format)) || to.bytesPerPixel != (toFloat ? 16 : 4) ||
        from.width != to.width || from.height != to.height)
        return false;
    for (int32_t y = 0; y < from.height; ++y) {
        const uint8_t* in = from.data + static_cast<ptrdiff_t>(y) * from.stride;
        uint8_t* out = to.data + static_cast<ptrdiff_t>(y) * to.stride;
        for (int32_t x = 0; x < from.width; ++x) {
            const float v = ReadSample(in, static_cast<size_t>(x), fromFloat);
            for (size_t c = 0; c < 4; ++c)
                WriteSample(out, static_cast<size_t>(x) * 4 + c, v, toFloat);
        }
    }
    return true;
}

bool FillChannel(ImageBuffer& image, int32_t channel)
{
    if (channel < 0 || channel > 3 || image.data == nullptr)
        return false;
    const bool isFloat = image.format == kBGRA32F || image.format == kARGB32F;
    const bool isByte = image.format == kBGRA8 || image.format == kARGB8;
    if ((!isFloat && !isByte) || image.bytesPerPixel != (isFloat ? 16 : 4))
        return false;
    for (int32_t y = 0; y < image.height; ++y) {
        uint8_t* row = image.data + static_cast<ptrdiff_t>(y) * image.stride;
        for (int32_t x = 0; x < image.width; ++x) {
            if (isFloat)
                reinterpret_cast<float*>(row)[x * 4 + channel] = 1.0f;
            else
                row[x * 4 + channel] = 255;
        }
    }
    return true;
}

} // namespace corvane::tessway
