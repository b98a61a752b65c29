#include "modulon/frames/FrameProcessor.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <new>

#include "common/ImageBuffer.h"
#include "modulon/frames/FormatCodes.h"
#include "modulon/frames/FrameKernels.h"
#include "modulon/frames/YCbCrKernels.h"
#include "modulon/frames/detail/Overlap.h"
#include "platform/imaging/Imaging.h"

namespace corvane::frames {

using namespace corvane::frames;

namespace {

// 1 / 255 as the float with bits 0x3B808081: byte values scale to 0..1 by a
// multiplication, as every 8-bit to float path does.
const float kByteToUnit = std::bit_cast<float>(0x3B808081u);

// A frame described for the length of one call. The buffer never owns the
// caller's pixels and is reset on every way out of the call.
class Wrapped {
public:
    explicit Wrapped(const FrameDescriptor* frame)
    {
        if (frame != nullptr)
            buffer.Attach(frame);
    }
    ImageBuffer buffer;
};

// Whether every row of a wrapped frame holds its width in pixels of
// `pixelBytes` bytes, the size the chosen kernel moves. A shorter stride
// would let the kernel write over the next row and, on the last row, past the
// end of the caller's frame.
bool RowsHold(const ImageBuffer& buffer, int32_t pixelBytes)
{
    return buffer.width <= 0 || static_cast<int64_t>(buffer.width) * pixelBytes <= buffer.stride;
}

// The same for a frame handed to the image primitives as it is (signed stride).
bool RowsHold(const FrameDescriptor& frame, int32_t pixelBytes)
{
    const int64_t stride = frame.stride < 0 ? -static_cast<int64_t>(frame.stride) : frame.stride;
    return frame.width <= 0 || static_cast<int64_t>(frame.width) * pixelBytes <= stride;
}

bool IsByteQuad(int32_t format) { return format == kBGRA8 || format == kARGB8 || format == kRGBA8; }
bool IsFloatQuad(int32_t format) { return format == kBGRA32F || format == kARGB32F || format == kRGBA32F; }
bool IsBgraOrArgb8(int32_t format) { return format == kBGRA8 || format == kARGB8; }
bool IsBgraOrArgb32F(int32_t format) { return format == kBGRA32F || format == kARGB32F; }
bool IsChannel(int32_t channel) { return channel >= 0 && channel <= 3; }

// Bytes per pixel CopyImage moves for this pair, 0 when it refuses the pair.
int32_t CopyPixelBytes(const ImageBuffer& source, const ImageBuffer& destination)
{
    if (IsFloatQuad(source.format))
        return 16;
    if (IsByteQuad(source.format) || source.format == kMono32F)
        return 4;
    return destination.bytesPerPixel == 1 ? 1 : 0;
}

bool CopyWrapped(const ImageBuffer& source, ImageBuffer& destination)
{
    const int32_t pixelBytes = CopyPixelBytes(source, destination);
    if (pixelBytes == 0 || !RowsHold(source, pixelBytes) || !RowsHold(destination, pixelBytes))
        return false;
    return CopyImage(source, destination);
}

// Bytes per pixel of both frames of a channel-order conversion, 0 when the
// pair is refused.
int32_t ChannelOrderPixelBytes(int32_t source, int32_t destination)
{
    if (IsBgraOrArgb8(source))
        return 4;
    if (IsBgraOrArgb32F(source))
        return 16;
    if (source == kRGBA8 && IsBgraOrArgb8(destination))
        return 4;
    if (source == kRGBA32F && IsBgraOrArgb32F(destination))
        return 16;
    return 0;
}

struct PixelSizes {
    int32_t source = 0;
    int32_t destination = 0;
};

// Pixel sizes of a format conversion, zero when the pair is refused.
PixelSizes FormatPixelSizes(const ImageBuffer& source, const ImageBuffer& destination)
{
    const int32_t s = source.format;
    const int32_t d = destination.format;
    if (s == d) {
        const int32_t bytes = CopyPixelBytes(source, destination);
        return {bytes, bytes};
    }
    const bool sByte = IsByteQuad(s);
    const bool dByte = IsByteQuad(d);
    const bool sFloat = IsFloatQuad(s);
    const bool dFloat = IsFloatQuad(d);
    if (sByte && dByte)
        return {4, 4};
    if (sFloat && dFloat)
        return {16, 16};
    if ((s == kBGRA8 && (d == kBGRA32F || d == kARGB32F || d == kRGBA32F)) || (s == kARGB8 && d == kARGB32F))
        return {4, 16};
    if ((s == kBGRA32F && d == kBGRA8) || (s == kARGB32F && (d == kBGRA8 || d == kARGB8)))
        return {16, 4};
    return {};
}

PixelSizes DepthPixelSizes(int32_t s, int32_t d)
{
    if ((s == kBGRA32F && d == kBGRA8) || (s == kARGB32F && d == kARGB8))
        return {16, 4};
    if ((s == kBGRA8 && d == kBGRA32F) || (s == kARGB8 && d == kARGB32F))
        return {4, 16};
    if (s == kMono32F && d == kMono8)
        return {4, 1};
    if (s == kMono8 && d == kMono32F)
        return {1, 4};
    return {};
}

PixelSizes SixteenBitPixelSizes(int32_t s, int32_t d)
{
    const bool s16 = s == kBGRA16 || s == kARGB16;
    const bool d16 = d == kBGRA16 || d == kARGB16;
    if (s16 && IsBgraOrArgb32F(d))
        return {8, 16};
    if (IsBgraOrArgb32F(s) && d16)
        return {16, 8};
    return {};
}

bool RowsHold(const ImageBuffer& source, const ImageBuffer& destination, PixelSizes sizes)
{
    return sizes.source != 0 && RowsHold(source, sizes.source) && RowsHold(destination, sizes.destination);
}

// Premultiply and unpremultiply kernels by format; null for the formats they
// do not serve.
using AlphaKernel = bool (*)(const void*, void*, int32_t, int32_t, ptrdiff_t, ptrdiff_t);

AlphaKernel UnpremultiplyKernel(int32_t format)
{
    switch (format) {
    case kBGRA8: return UnpremultiplyBGRA8;
    case kARGB8: return UnpremultiplyARGB8;
    case kBGRA32F: return UnpremultiplyBGRA32F;
    case kARGB32F: return UnpremultiplyARGB32F;
    default: return nullptr;
    }
}

int32_t QuadPixelBytes(int32_t format) { return IsFloatQuad(format) ? 16 : 4; }

// Whether a float four-channel frame can take an in-place per-sample operation.
// The rows of a caller's frame as the image primitives take them (signed stride).
corvane::imaging::ByteRows RawRows(const FrameDescriptor& frame, int32_t pixelBytes, int32_t width, int32_t height)
{
    const size_t rowBytes = width > 0 ? static_cast<size_t>(width) * static_cast<size_t>(pixelBytes) : 0;
    return {frame.data, frame.stride, rowBytes, height};
}

bool FloatSamplesUsable(const FrameDescriptor* frame)
{
    return frame != nullptr && IsBgraOrArgb32F(static_cast<int32_t>(frame->format)) && frame->width >= 1 &&
           frame->height >= 1 && frame->data != nullptr && frame->stride != 0;
}

} // namespace

// --- IUnknown -----------------------------------------------------------------

HRESULT FrameProcessor::QueryInterface(const GUID& iid, void** object)
{
    if (object == nullptr)
        return E_FAIL;
    *object = nullptr;
    if (iid == IID_IUnknown || iid == IID_IFrameProcessor || iid == IID_IFrameProcessor2 ||
        iid == IID_IFrameProcessor3 || iid == IID_IFrameProcessor4) {
        *object = static_cast<IFrameProcessor4*>(this);
        AddRef();
        return S_OK;
    }
    return E_NOINTERFACE;
}

uint32_t FrameProcessor::AddRef() { return refCount_.fetch_add(1, std::memory_order_relaxed) + 1; }

uint32_t FrameProcessor::Release()
{
    const uint32_t before = refCount_.fetch_sub(1, std::memory_order_acq_rel);
    if (before == 1) {
        DeletingDestructor(1);
        return 0;
    }
    return before - 1;
}

struct FrameProcessor::WorkBuffer {
    size_t bytes = 0;
    std::unique_ptr<uint8_t[]> data;
};

FrameProcessor::~FrameProcessor() { delete spareWork_.load(std::memory_order_acquire); }

FrameProcessor::WorkBuffer* FrameProcessor::TakeWork(size_t bytes)
{
    WorkBuffer* work = spareWork_.exchange(nullptr, std::memory_order_acq_rel);
    if (work != nullptr && work->bytes >= bytes)
        return work;
    delete work;
    work = new (std::nothrow) WorkBuffer;
    if (work == nullptr)
        return nullptr;
    work->data.reset(new (std::nothrow) uint8_t[bytes]);
    if (!work->data) {
        delete work;
        return nullptr;
    }
    work->bytes = bytes;
    return work;
}

void FrameProcessor::ReturnWork(WorkBuffer* work)
{
    // Another call may have put its own back meanwhile: keep the larger one.
    // The size is read first: once the buffer is the spare, another call may
    // take it and free it.
    const size_t bytes = work->bytes;
    WorkBuffer* other = spareWork_.exchange(work, std::memory_order_acq_rel);
    if (other != nullptr && other->bytes > bytes) {
        ReturnWork(other);
        return;
    }
    delete other;
}

void FrameProcessor::DeletingDestructor(uint32_t flags)
{
    if ((flags & 1) != 0)
        delete this;
    else
        this->~FrameProcessor();
}

// --- Copies, resize, channel order, packed 4:2:2 ---------------------------------

bool FrameProcessor::CopyFrame(const FrameDescriptor* source, FrameDescriptor* destination)
{
    if (source == nullptr || destination == nullptr)
        return false;
    Wrapped s(source);
    Wrapped d(destination);
    return CopyWrapped(s.buffer, d.buffer);
}

bool FrameProcessor::ResizeFrame(const FrameDescriptor* source, FrameDescriptor* destination, int32_t interpolation)
{
    if (source == nullptr || destination == nullptr || source->data == nullptr || destination->data == nullptr)
        return false;
    const int32_t format = static_cast<int32_t>(source->format);
    corvane::imaging::PixelKind kind;
    int32_t pixelBytes;
    if (IsByteQuad(format)) {
        kind = corvane::imaging::PixelKind::U8C4;
        pixelBytes = 4;
    } else if (IsFloatQuad(format)) {
        kind = corvane::imaging::PixelKind::F32C4;
        pixelBytes = 16;
    } else {
        return false;
    }
    if (!RowsHold(*source, pixelBytes) || !RowsHold(*destination, pixelBytes))
        return false;
    // Every output pixel reads several source pixels: no overlap at all.
    if (corvane::imaging::RowsOverlap(RawRows(*source, pixelBytes, source->width, source->height),
                                      RawRows(*destination, pixelBytes, destination->width, destination->height)))
        return false;
    const corvane::imaging::Interpolation mode = interpolation == 0   ? corvane::imaging::Interpolation::Nearest
                                                 : interpolation == 2 ? corvane::imaging::Interpolation::Cubic
                                                                      : corvane::imaging::Interpolation::Linear;
    const size_t workBytes = corvane::imaging::ResizeBufferSize(kind, source->width, destination->width, mode);
    if (workBytes == 0)
        return false;
    WorkBuffer* work = TakeWork(workBytes);
    if (work == nullptr)
        return false;
    const double xFactor = static_cast<double>(destination->width) / static_cast<double>(source->width);
    const double yFactor = static_cast<double>(destination->height) / static_cast<double>(source->height);
    const corvane::imaging::Status status =
        corvane::imaging::Resize(kind, source->data, {source->width, source->height}, source->stride,
                                 {0, 0, source->width, source->height}, destination->data, destination->stride,
                                 {destination->width, destination->height}, xFactor, yFactor, mode, work->data.get());
    ReturnWork(work);
    return status == corvane::imaging::kStatusOk;
}

bool FrameProcessor::ConvertChannelOrder(const FrameDescriptor* source, FrameDescriptor* destination)
{
    if (source == nullptr || destination == nullptr)
        return false;
    Wrapped s(source);
    Wrapped d(destination);
    const int32_t pixelBytes = ChannelOrderPixelBytes(s.buffer.format, d.buffer.format);
    if (pixelBytes == 0 || !RowsHold(s.buffer, pixelBytes) || !RowsHold(d.buffer, pixelBytes))
        return false;
    return ConvertChannelOrderImage(s.buffer, d.buffer);
}

namespace {

// Checks shared by both packed 4:2:2 conversions, which take the caller's
// pointers and strides as they are. Gives the common region.
bool Packed422Usable(const FrameDescriptor* source, int32_t sourcePixelBytes, const FrameDescriptor* destination,
                     int32_t destinationPixelBytes, corvane::imaging::Size& region)
{
    if (source == nullptr || destination == nullptr || source->data == nullptr || destination->data == nullptr)
        return false;
    if (source->stride <= 0 || destination->stride <= 0)
        return false;
    region = {std::min(source->width, destination->width), std::min(source->height, destination->height)};
    if (region.width < 1 || region.height < 1)
        return false;
    if (!RowsHold(*source, sourcePixelBytes) || !RowsHold(*destination, destinationPixelBytes))
        return false;
    return !corvane::imaging::RowsOverlap(RawRows(*source, sourcePixelBytes, region.width, region.height),
                                          RawRows(*destination, destinationPixelBytes, region.width, region.height));
}

} // namespace

bool FrameProcessor::ConvertYCbCr422ToBGRA(const FrameDescriptor* source, FrameDescriptor* destination, uint8_t alpha)
{
    corvane::imaging::Size region{};
    if (!Packed422Usable(source, 2, destination, 4, region))
        return false;
    return corvane::imaging::YCbCr422ToBGRA(source->data, source->stride, destination->data, destination->stride,
                                            region, alpha) == corvane::imaging::kStatusOk;
}

bool FrameProcessor::ConvertBGRAToYCbCr422(const FrameDescriptor* source, FrameDescriptor* destination)
{
    corvane::imaging::Size region{};
    if (!Packed422Usable(source, 4, destination, 2, region))
        return false;
    return corvane::imaging::BGRAToYCbCr422(source->data, source->stride, destination->data, destination->stride,
                                            region) == corvane::imaging::kStatusOk;
}

// --- Channels, compositing, premultiplication, float YCbCr ---------------------------

bool FrameProcessor::SetChannel(FrameDescriptor* frame, int32_t channel, uint8_t value)
{
    if (frame == nullptr)
        return false;
    const int32_t format = static_cast<int32_t>(frame->format);
    const bool bytes = IsBgraOrArgb8(format) && frame->bytesPerPixel == 4;
    const bool floats = IsBgraOrArgb32F(format) && frame->bytesPerPixel == 16;
    if ((!bytes && !floats) || !IsChannel(channel))
        return false;
    Wrapped f(frame);
    const ImageBuffer& b = f.buffer;
    if (!RowsHold(b, b.bytesPerPixel))
        return false;
    const corvane::imaging::Size roi{b.width, b.height};
    const corvane::imaging::Status status =
        bytes ? corvane::imaging::SetChannel8uC4(value, b.data, b.stride, channel, roi)
              : corvane::imaging::SetChannel32fC4(static_cast<float>(value) * kByteToUnit, b.data, b.stride, channel,
                                                  roi);
    return status == corvane::imaging::kStatusOk;
}

bool FrameProcessor::CompositeOver(FrameDescriptor* destination, const FrameDescriptor* top,
                                   const FrameDescriptor* bottom, uint8_t premultiplied)
{
    if (destination == nullptr || top == nullptr || bottom == nullptr)
        return false;
    Wrapped t(top);
    Wrapped b(bottom);
    Wrapped d(destination);
    const int32_t format = t.buffer.format;
    if (!IsBgraOrArgb8(format) && !IsBgraOrArgb32F(format) && format != kRGBA32F)
        return false;
    const int32_t pixelBytes = QuadPixelBytes(format);
    if (!RowsHold(t.buffer, pixelBytes) || !RowsHold(b.buffer, pixelBytes) || !RowsHold(d.buffer, pixelBytes))
        return false;
    return CompositeImages(t.buffer, b.buffer, d.buffer, premultiplied != 0);
}

bool FrameProcessor::SwapChannels(FrameDescriptor* frame, const int32_t* order)
{
    if (frame == nullptr || frame->data == nullptr || order == nullptr)
        return false;
    const int32_t format = static_cast<int32_t>(frame->format);
    if (!IsBgraOrArgb8(format) && !IsBgraOrArgb32F(format))
        return false;
    int32_t channels[4];
    std::memcpy(channels, order, sizeof channels);
    if (!std::all_of(std::begin(channels), std::end(channels), IsChannel))
        return false;
    Wrapped f(frame);
    ImageBuffer& b = f.buffer;
    if (!RowsHold(b, QuadPixelBytes(format)))
        return false;
    if (IsBgraOrArgb8(format))
        return corvane::imaging::SwapChannels8uC4InPlace(b.data, b.stride, {b.width, b.height}, channels) ==
               corvane::imaging::kStatusOk;
    return ReorderChannels32F(b, channels);
}

bool FrameProcessor::Premultiply(FrameDescriptor* frame)
{
    if (frame == nullptr || frame->premultiplied != 0)
        return false;
    Wrapped f(frame);
    const ImageBuffer& b = f.buffer;
    const int32_t format = b.format;
    if (!IsBgraOrArgb8(format) && !IsBgraOrArgb32F(format))
        return false;
    if (!RowsHold(b, QuadPixelBytes(format)))
        return false;
    bool done = false;
    switch (format) {
    case kBGRA8:
        done = corvane::imaging::AlphaPremultiply8uC4(b.data, b.stride, b.data, b.stride, {b.width, b.height}, 3) ==
               corvane::imaging::kStatusOk;
        break;
    case kARGB8: done = PremultiplyARGB8(b.data, b.data, b.width, b.height, b.stride, b.stride); break;
    case kBGRA32F: done = PremultiplyBGRA32F(b.data, b.data, b.width, b.height, b.stride, b.stride); break;
    default: done = PremultiplyARGB32F(b.data, b.data, b.width, b.height, b.stride, b.stride); break;
    }
    if (done)
        frame->premultiplied = 1;
    return done;
}

namespace {

// Both float YCbCr conversions work only between two ARGB32F frames with a
// common region, and answer true otherwise without touching anything; the
// row check applies only when they would work.
bool FloatYCbCrRowsHold(const ImageBuffer& source, const ImageBuffer& destination)
{
    const bool works = source.format == kARGB32F && destination.format == kARGB32F &&
                       std::min(source.width, destination.width) >= 1 &&
                       std::min(source.height, destination.height) >= 1;
    return !works || (RowsHold(source, 16) && RowsHold(destination, 16));
}

} // namespace

bool FrameProcessor::YCbCrToRGB(const FrameDescriptor* source, FrameDescriptor* destination)
{
    if (source == nullptr || destination == nullptr)
        return false;
    Wrapped s(source);
    Wrapped d(destination);
    if (!FloatYCbCrRowsHold(s.buffer, d.buffer))
        return false;
    return YCbCrToRGBImage(s.buffer, d.buffer);
}

bool FrameProcessor::RGBToYCbCr(const FrameDescriptor* source, FrameDescriptor* destination)
{
    if (source == nullptr || destination == nullptr)
        return false;
    Wrapped s(source);
    Wrapped d(destination);
    if (!FloatYCbCrRowsHold(s.buffer, d.buffer))
        return false;
    return RGBToYCbCrImage(s.buffer, d.buffer);
}

// --- Flips, single channels, float samples --------------------------------------------

namespace {

// Bytes of one row as the flips see it (width x bytes per pixel), or -1 when
// the frame's rows cannot hold that many.
int64_t FlipRowBytes(const ImageBuffer& buffer)
{
    if (buffer.width < 0 || buffer.bytesPerPixel < 0)
        return -1;
    const int64_t bytes = static_cast<int64_t>(buffer.width) * buffer.bytesPerPixel;
    return bytes <= buffer.stride ? bytes : -1;
}

} // namespace

bool FrameProcessor::FlipVertical(FrameDescriptor* frame)
{
    if (frame == nullptr)
        return false;
    Wrapped f(frame);
    const ImageBuffer& b = f.buffer;
    if (b.data == nullptr || b.height <= 1)
        return true;
    const int64_t rowBytes = FlipRowBytes(b);
    if (rowBytes < 0)
        return false;
    if (rowBytes == 0)
        return true;
    // A row is mirrored as a run of bytes, so any pixel size flips alike.
    return corvane::imaging::MirrorInPlace(b.data, b.stride, {static_cast<int32_t>(rowBytes), b.height}, 1,
                                           corvane::imaging::MirrorAxis::Horizontal) == corvane::imaging::kStatusOk;
}

bool FrameProcessor::CopyFlipped(const FrameDescriptor* source, FrameDescriptor* destination)
{
    if (source == nullptr || destination == nullptr)
        return false;
    Wrapped s(source);
    Wrapped d(destination);
    const ImageBuffer& sb = s.buffer;
    ImageBuffer& db = d.buffer;
    if (sb.data == nullptr || db.data == nullptr)
        return true;
    const int32_t height = std::min(sb.height, db.height);
    if (height < 1)
        return true;
    const int64_t sourceRow = FlipRowBytes(sb);
    const int64_t destinationRow = FlipRowBytes(db);
    if (sourceRow < 0 || destinationRow < 0)
        return false;
    const int32_t rowBytes = static_cast<int32_t>(std::min(sourceRow, destinationRow));
    if (rowBytes == 0)
        return true;
    const corvane::imaging::Size roi{rowBytes, height};
    // The same frame on both sides would otherwise read rows it has already
    // overwritten; flipping it in place gives the picture a copy would.
    if (SameFrame(sb, db))
        return corvane::imaging::MirrorInPlace(db.data, db.stride, roi, 1, corvane::imaging::MirrorAxis::Horizontal) ==
               corvane::imaging::kStatusOk;
    // Part of one frame into another: the rows would cross each other.
    if (RegionsOverlap(sb, 1, db, 1, rowBytes, height))
        return false;
    return corvane::imaging::Mirror(sb.data, sb.stride, db.data, db.stride, roi, 1,
                                    corvane::imaging::MirrorAxis::Horizontal) == corvane::imaging::kStatusOk;
}

bool FrameProcessor::CopyChannel(const FrameDescriptor* source, FrameDescriptor* destination, int32_t sourceChannel,
                                 int32_t destinationChannel)
{
    if (source == nullptr || destination == nullptr)
        return false;
    Wrapped s(source);
    Wrapped d(destination);
    const ImageBuffer& sb = s.buffer;
    ImageBuffer& db = d.buffer;
    const bool floats = sb.format == kBGRA32F || sb.format == kARGB32F || sb.format == kMono32F;
    const bool bytes = !floats && (IsBgraOrArgb8(sb.format) || sb.format == kMono8 || sb.bytesPerPixel == 1);
    if (!floats && !bytes)
        return false;
    const int32_t quad = floats ? 16 : 4;
    const int32_t single = floats ? 4 : 1;
    // Only the channels of four-channel sides are used: an extraction names
    // the source's, an insertion the destination's.
    bool channelsValid;
    if (sb.bytesPerPixel == quad && db.bytesPerPixel == single)
        channelsValid = IsChannel(sourceChannel);
    else if (sb.bytesPerPixel == single && db.bytesPerPixel == quad)
        channelsValid = IsChannel(destinationChannel);
    else if (sb.bytesPerPixel == quad && db.bytesPerPixel == quad)
        channelsValid = IsChannel(sourceChannel) && IsChannel(destinationChannel);
    else
        return false;
    if (!channelsValid || !RowsHold(sb, sb.bytesPerPixel) || !RowsHold(db, db.bytesPerPixel))
        return false;
    return CopyChannelImage(sb, db, sourceChannel, destinationChannel);
}

bool FrameProcessor::InvertChannel(FrameDescriptor* frame, int32_t channel)
{
    if (frame == nullptr)
        return false;
    Wrapped f(frame);
    ImageBuffer& b = f.buffer;
    int32_t pixelBytes;
    bool fourChannels;
    if (IsBgraOrArgb32F(b.format)) {
        pixelBytes = 16;
        fourChannels = true;
    } else if (b.format == kMono32F) {
        pixelBytes = 4;
        fourChannels = false;
    } else if (b.bytesPerPixel == 4 || b.bytesPerPixel == 1) {
        pixelBytes = b.bytesPerPixel;
        fourChannels = b.bytesPerPixel == 4;
    } else {
        return false;
    }
    if ((fourChannels && !IsChannel(channel)) || !RowsHold(b, pixelBytes))
        return false;
    return InvertChannelImage(b, channel);
}

bool FrameProcessor::Square(FrameDescriptor* frame)
{
    if (!FloatSamplesUsable(frame))
        return false;
    Wrapped f(frame);
    const ImageBuffer& b = f.buffer;
    if (!RowsHold(b, 16))
        return false;
    return corvane::imaging::Sqr32fC4InPlace(b.data, b.stride, {b.width, b.height}) == corvane::imaging::kStatusOk;
}

bool FrameProcessor::SquareRoot(FrameDescriptor* frame)
{
    if (!FloatSamplesUsable(frame))
        return false;
    Wrapped f(frame);
    const ImageBuffer& b = f.buffer;
    if (!RowsHold(b, 16))
        return false;
    return corvane::imaging::Sqrt32fC4InPlace(b.data, b.stride, {b.width, b.height}) == corvane::imaging::kStatusOk;
}

bool FrameProcessor::ClampBelow(FrameDescriptor* frame, const float* limits)
{
    if (!FloatSamplesUsable(frame) || limits == nullptr)
        return false;
    Wrapped f(frame);
    const ImageBuffer& b = f.buffer;
    if (!RowsHold(b, 16))
        return false;
    float channelLimits[4];
    std::memcpy(channelLimits, limits, sizeof channelLimits);
    return corvane::imaging::ThresholdBelow32fC4InPlace(b.data, b.stride, {b.width, b.height}, channelLimits) ==
           corvane::imaging::kStatusOk;
}

// --- Depth and format conversions, unpremultiplication -------------------------------

bool FrameProcessor::ConvertDepth(const FrameDescriptor* source, FrameDescriptor* destination)
{
    if (source == nullptr || destination == nullptr)
        return false;
    Wrapped s(source);
    Wrapped d(destination);
    if (!RowsHold(s.buffer, d.buffer, DepthPixelSizes(s.buffer.format, d.buffer.format)))
        return false;
    return ConvertDepthImage(s.buffer, d.buffer);
}

bool FrameProcessor::Convert16Bit(const FrameDescriptor* source, FrameDescriptor* destination)
{
    if (source == nullptr || destination == nullptr)
        return false;
    Wrapped s(source);
    Wrapped d(destination);
    if (!RowsHold(s.buffer, d.buffer, SixteenBitPixelSizes(s.buffer.format, d.buffer.format)))
        return false;
    return Convert16BitImage(s.buffer, d.buffer);
}

bool FrameProcessor::UnpremultiplyCopy(const FrameDescriptor* source, FrameDescriptor* destination)
{
    if (source == nullptr || destination == nullptr || source->data == nullptr || destination->data == nullptr)
        return false;
    Wrapped s(source);
    Wrapped d(destination);
    const ImageBuffer& sb = s.buffer;
    ImageBuffer& db = d.buffer;
    bool done;
    if (sb.premultiplied) {
        const AlphaKernel kernel = UnpremultiplyKernel(sb.format);
        const int32_t pixelBytes = QuadPixelBytes(sb.format);
        if (kernel == nullptr || !RowsHold(sb, pixelBytes) || !RowsHold(db, pixelBytes))
            return false;
        done = kernel(sb.data, db.data, std::min(sb.width, db.width), std::min(sb.height, db.height), sb.stride,
                      db.stride);
    } else {
        done = CopyWrapped(sb, db);
    }
    if (done)
        destination->premultiplied = 0;
    return done;
}

bool FrameProcessor::Unpremultiply(FrameDescriptor* frame)
{
    if (frame == nullptr)
        return false;
    if (frame->premultiplied == 0)
        return true;
    Wrapped f(frame);
    const ImageBuffer& b = f.buffer;
    const AlphaKernel kernel = UnpremultiplyKernel(b.format);
    if (kernel == nullptr || !RowsHold(b, QuadPixelBytes(b.format)))
        return false;
    if (!kernel(b.data, b.data, b.width, b.height, b.stride, b.stride))
        return false;
    frame->premultiplied = 0;
    return true;
}

bool FrameProcessor::ConvertFormat(const FrameDescriptor* source, FrameDescriptor* destination)
{
    if (source == nullptr || destination == nullptr)
        return false;
    Wrapped s(source);
    Wrapped d(destination);
    if (!RowsHold(s.buffer, d.buffer, FormatPixelSizes(s.buffer, d.buffer)))
        return false;
    return ConvertFormatImage(s.buffer, d.buffer);
}

// --- YUY2 with a separate alpha plane ------------------------------------------------

bool FrameProcessor::ConvertYUY2ToBGRA(const FrameDescriptor* source, const FrameDescriptor* alpha,
                                       FrameDescriptor* destination, uint8_t colourStandard)
{
    if (source == nullptr || destination == nullptr)
        return false;
    if (source->format != PixelFormat::YUY2 || destination->format != PixelFormat::BGRA8 ||
        (alpha != nullptr && alpha->format != PixelFormat::Alpha12))
        return false;
    Wrapped s(source);
    Wrapped a(alpha);
    Wrapped d(destination);
    if (!RowsHold(s.buffer, 2) || !RowsHold(d.buffer, 4) || (alpha != nullptr && !RowsHold(a.buffer, 2)))
        return false;
    return corvane::frames::ConvertYUY2ToBGRA(s.buffer, alpha != nullptr ? &a.buffer : nullptr, d.buffer,
                                              StandardFromByte(colourStandard));
}

bool FrameProcessor::ConvertBGRAToYUY2(const FrameDescriptor* source, FrameDescriptor* destination,
                                       FrameDescriptor* alphaDestination, uint8_t colourStandard)
{
    if (source == nullptr || destination == nullptr)
        return false;
    if (source->format != PixelFormat::BGRA8 || destination->format != PixelFormat::YUY2 ||
        (alphaDestination != nullptr && alphaDestination->format != PixelFormat::Alpha12))
        return false;
    Wrapped s(source);
    Wrapped d(destination);
    Wrapped a(alphaDestination);
    if (!RowsHold(s.buffer, 4) || !RowsHold(d.buffer, 2) || (alphaDestination != nullptr && !RowsHold(a.buffer, 2)))
        return false;
    return corvane::frames::ConvertBGRAToYUY2(s.buffer, d.buffer, alphaDestination != nullptr ? &a.buffer : nullptr,
                                              StandardFromByte(colourStandard));
}

IFrameProcessor4* CreateFrameProcessorObject() noexcept { return new (std::nothrow) FrameProcessor(); }

} // namespace corvane::frames
