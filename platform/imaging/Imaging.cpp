// Public entry points: argument checks, then the reference or the vector code.
#include "platform/imaging/Imaging.h"

#include <cstring>
#include <utility>

#include "platform/imaging/detail/Path.h"
#include "platform/imaging/detail/Reference.h"
#include "platform/imaging/detail/Vector.h"

namespace corvane::imaging {

namespace {

ptrdiff_t Abs(ptrdiff_t v) { return v < 0 ? -v : v; }

Status CheckImage(const void* p, ptrdiff_t step, Size roi, int32_t pixelBytes)
{
    if (p == nullptr)
        return kStatusNullPointer;
    if (roi.width < 1 || roi.height < 1)
        return kStatusBadSize;
    if (Abs(step) < static_cast<ptrdiff_t>(roi.width) * pixelBytes)
        return kStatusBadStep;
    return kStatusOk;
}

Status CheckPair(const void* src, ptrdiff_t srcStep, int32_t srcPixelBytes, const void* dst, ptrdiff_t dstStep,
                 int32_t dstPixelBytes, Size roi)
{
    if (src == nullptr || dst == nullptr)
        return kStatusNullPointer;
    if (Status s = CheckImage(src, srcStep, roi, srcPixelBytes); s != kStatusOk)
        return s;
    return CheckImage(dst, dstStep, roi, dstPixelBytes);
}

bool ValidChannel(int32_t c) { return c >= 0 && c < 4; }
bool ValidAlpha(int32_t c) { return c == 0 || c == 3; }
bool ValidOrder(const int32_t order[4])
{
    return ValidChannel(order[0]) && ValidChannel(order[1]) && ValidChannel(order[2]) && ValidChannel(order[3]);
}

bool Reference() { return detail::UseReference(); }

template <class T, int kChannels> Status SetPixels(const T value[kChannels], void* dst, ptrdiff_t dstStep, Size roi)
{
    if (Status s = CheckImage(dst, dstStep, roi, sizeof(T) * kChannels); s != kStatusOk)
        return s;
    for (int32_t y = 0; y < roi.height; ++y) {
        uint8_t* d = ref::RowPtr(dst, dstStep, y);
        for (int32_t x = 0; x < roi.width; ++x, d += sizeof(T) * kChannels)
            std::memcpy(d, value, sizeof(T) * kChannels);
    }
    return kStatusOk;
}

// Moves one sample of `bytes` bytes from channel sc of each source pixel to
// channel dc of each destination pixel.
Status MoveChannel(const void* src, ptrdiff_t srcStep, int32_t srcPixelBytes, int32_t sc, void* dst, ptrdiff_t dstStep,
                   int32_t dstPixelBytes, int32_t dc, Size roi, int32_t bytes)
{
    if (Status s = CheckPair(src, srcStep, srcPixelBytes, dst, dstStep, dstPixelBytes, roi); s != kStatusOk)
        return s;
    for (int32_t y = 0; y < roi.height; ++y) {
        const uint8_t* s = ref::RowPtr(src, srcStep, y) + sc * bytes;
        uint8_t* d = ref::RowPtr(dst, dstStep, y) + dc * bytes;
        for (int32_t x = 0; x < roi.width; ++x, s += srcPixelBytes, d += dstPixelBytes)
            std::memmove(d, s, static_cast<size_t>(bytes));
    }
    return kStatusOk;
}

template <class T> Status SetOneChannel(T value, void* dst, ptrdiff_t dstStep, int32_t channel, Size roi)
{
    if (!ValidChannel(channel))
        return kStatusBadChannel;
    if (Status s = CheckImage(dst, dstStep, roi, 4 * sizeof(T)); s != kStatusOk)
        return s;
    for (int32_t y = 0; y < roi.height; ++y) {
        uint8_t* d = ref::RowPtr(dst, dstStep, y) + channel * sizeof(T);
        for (int32_t x = 0; x < roi.width; ++x, d += 4 * sizeof(T))
            std::memcpy(d, &value, sizeof(T));
    }
    return kStatusOk;
}

void SwapBytes(uint8_t* a, uint8_t* b, size_t n)
{
    uint8_t temp[256];
    while (n > 0) {
        const size_t chunk = n < sizeof temp ? n : sizeof temp;
        std::memcpy(temp, a, chunk);
        std::memcpy(a, b, chunk);
        std::memcpy(b, temp, chunk);
        a += chunk;
        b += chunk;
        n -= chunk;
    }
}

} // namespace

namespace {

// Rows from the lowest address up, as integers.
struct Ascending {
    int64_t first; // address of the lowest row
    int64_t step;  // >= 0
    int64_t bytes;
    int64_t rows;
};

Ascending Ascend(const ByteRows& r)
{
    const int64_t base = static_cast<int64_t>(reinterpret_cast<intptr_t>(r.row0));
    const int64_t step = r.step;
    if (step >= 0)
        return {base, step, static_cast<int64_t>(r.rowBytes), r.rows};
    return {base + step * (r.rows - 1), -step, static_cast<int64_t>(r.rowBytes), r.rows};
}

int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0); }

} // namespace

bool RowsOverlap(const ByteRows& a, const ByteRows& b)
{
    if (a.row0 == nullptr || b.row0 == nullptr || a.rowBytes == 0 || b.rowBytes == 0 || a.rows < 1 || b.rows < 1)
        return false;
    Ascending p = Ascend(a);
    Ascending q = Ascend(b);
    // Apart: the spans from the first byte to the last do not meet.
    if (p.first + p.step * (p.rows - 1) + p.bytes <= q.first || q.first + q.step * (q.rows - 1) + q.bytes <= p.first)
        return false;
    if (p.rows > q.rows)
        std::swap(p, q);
    if (q.step == 0)
        q.rows = 1;
    // For each row of p, the first row of q that ends past its start is the
    // only one that can begin before its end.
    for (int64_t i = 0; i < p.rows; ++i) {
        const int64_t start = p.first + p.step * i;
        int64_t j = q.step == 0 ? 0 : FloorDiv(start - q.bytes - q.first, q.step) + 1;
        if (j < 0)
            j = 0;
        if (j < q.rows && q.first + q.step * j < start + p.bytes && q.first + q.step * j + q.bytes > start)
            return true;
    }
    return false;
}

Status CopyPixels(const void* src, ptrdiff_t srcStep, void* dst, ptrdiff_t dstStep, Size roi, int32_t pixelBytes)
{
    if (pixelBytes < 1 || pixelBytes > 16)
        return kStatusBadPixelSize;
    if (Status s = CheckPair(src, srcStep, pixelBytes, dst, dstStep, pixelBytes, roi); s != kStatusOk)
        return s;
    if (src == dst && srcStep == dstStep)
        return kStatusOk;
    const size_t rowBytes = static_cast<size_t>(roi.width) * pixelBytes;
    // Rows without gaps between them, in the same order on both sides: one
    // copy of the whole block, which lets memcpy stream large frames past
    // the caches as it never does for a single row.
    const ptrdiff_t contiguous = static_cast<ptrdiff_t>(rowBytes);
    if (srcStep == dstStep && (srcStep == contiguous || srcStep == -contiguous)) {
        const ptrdiff_t first = srcStep > 0 ? 0 : static_cast<ptrdiff_t>(roi.height - 1) * srcStep;
        std::memcpy(static_cast<uint8_t*>(dst) + first, static_cast<const uint8_t*>(src) + first,
                    rowBytes * static_cast<size_t>(roi.height));
        return kStatusOk;
    }
    for (int32_t y = 0; y < roi.height; ++y)
        std::memcpy(ref::RowPtr(dst, dstStep, y), ref::RowPtr(src, srcStep, y), rowBytes);
    return kStatusOk;
}

Status Set8uC1(uint8_t value, void* dst, ptrdiff_t dstStep, Size roi)
{
    if (Status s = CheckImage(dst, dstStep, roi, 1); s != kStatusOk)
        return s;
    for (int32_t y = 0; y < roi.height; ++y)
        std::memset(ref::RowPtr(dst, dstStep, y), value, static_cast<size_t>(roi.width));
    return kStatusOk;
}

Status Set8uC4(const uint8_t value[4], void* dst, ptrdiff_t dstStep, Size roi)
{
    if (value == nullptr)
        return kStatusNullPointer;
    return SetPixels<uint8_t, 4>(value, dst, dstStep, roi);
}

Status Set32fC1(float value, void* dst, ptrdiff_t dstStep, Size roi)
{
    return SetPixels<float, 1>(&value, dst, dstStep, roi);
}

Status Set32fC4(const float value[4], void* dst, ptrdiff_t dstStep, Size roi)
{
    if (value == nullptr)
        return kStatusNullPointer;
    return SetPixels<float, 4>(value, dst, dstStep, roi);
}

Status CopyChannel8uC4(const void* src, ptrdiff_t srcStep, int32_t srcChannel, void* dst, ptrdiff_t dstStep,
                       int32_t dstChannel, Size roi)
{
    if (!ValidChannel(srcChannel) || !ValidChannel(dstChannel))
        return kStatusBadChannel;
    return MoveChannel(src, srcStep, 4, srcChannel, dst, dstStep, 4, dstChannel, roi, 1);
}

Status CopyChannel32fC4(const void* src, ptrdiff_t srcStep, int32_t srcChannel, void* dst, ptrdiff_t dstStep,
                        int32_t dstChannel, Size roi)
{
    if (!ValidChannel(srcChannel) || !ValidChannel(dstChannel))
        return kStatusBadChannel;
    return MoveChannel(src, srcStep, 16, srcChannel, dst, dstStep, 16, dstChannel, roi, 4);
}

Status ExtractChannel8uC4(const void* src, ptrdiff_t srcStep, int32_t channel, void* dst, ptrdiff_t dstStep, Size roi)
{
    if (!ValidChannel(channel))
        return kStatusBadChannel;
    return MoveChannel(src, srcStep, 4, channel, dst, dstStep, 1, 0, roi, 1);
}

Status ExtractChannel32fC4(const void* src, ptrdiff_t srcStep, int32_t channel, void* dst, ptrdiff_t dstStep, Size roi)
{
    if (!ValidChannel(channel))
        return kStatusBadChannel;
    return MoveChannel(src, srcStep, 16, channel, dst, dstStep, 4, 0, roi, 4);
}

Status InsertChannel8uC4(const void* src, ptrdiff_t srcStep, void* dst, ptrdiff_t dstStep, int32_t channel, Size roi)
{
    if (!ValidChannel(channel))
        return kStatusBadChannel;
    return MoveChannel(src, srcStep, 1, 0, dst, dstStep, 4, channel, roi, 1);
}

Status InsertChannel32fC4(const void* src, ptrdiff_t srcStep, void* dst, ptrdiff_t dstStep, int32_t channel, Size roi)
{
    if (!ValidChannel(channel))
        return kStatusBadChannel;
    return MoveChannel(src, srcStep, 4, 0, dst, dstStep, 16, channel, roi, 4);
}

Status SetChannel8uC4(uint8_t value, void* dst, ptrdiff_t dstStep, int32_t channel, Size roi)
{
    return SetOneChannel<uint8_t>(value, dst, dstStep, channel, roi);
}

Status SetChannel32fC4(float value, void* dst, ptrdiff_t dstStep, int32_t channel, Size roi)
{
    return SetOneChannel<float>(value, dst, dstStep, channel, roi);
}

Status SwapChannels8uC4(const void* src, ptrdiff_t srcStep, void* dst, ptrdiff_t dstStep, Size roi,
                        const int32_t order[4])
{
    if (order == nullptr)
        return kStatusNullPointer;
    if (!ValidOrder(order))
        return kStatusBadChannel;
    if (Status s = CheckPair(src, srcStep, 4, dst, dstStep, 4, roi); s != kStatusOk)
        return s;
    Reference() ? ref::SwapChannels8uC4(src, srcStep, dst, dstStep, roi, order)
                : vec::SwapChannels8uC4(src, srcStep, dst, dstStep, roi, order);
    return kStatusOk;
}

Status SwapChannels8uC4InPlace(void* data, ptrdiff_t step, Size roi, const int32_t order[4])
{
    return SwapChannels8uC4(data, step, data, step, roi, order);
}

Status SwapChannels32fC4(const void* src, ptrdiff_t srcStep, void* dst, ptrdiff_t dstStep, Size roi,
                         const int32_t order[4])
{
    if (order == nullptr)
        return kStatusNullPointer;
    if (!ValidOrder(order))
        return kStatusBadChannel;
    if (Status s = CheckPair(src, srcStep, 16, dst, dstStep, 16, roi); s != kStatusOk)
        return s;
    Reference() ? ref::SwapChannels32fC4(src, srcStep, dst, dstStep, roi, order)
                : vec::SwapChannels32fC4(src, srcStep, dst, dstStep, roi, order);
    return kStatusOk;
}

Status SwapChannels32fC4InPlace(void* data, ptrdiff_t step, Size roi, const int32_t order[4])
{
    return SwapChannels32fC4(data, step, data, step, roi, order);
}

Status Scale8uTo32f(const void* src, ptrdiff_t srcStep, void* dst, ptrdiff_t dstStep, Size roi, int32_t channels,
                    float vMin, float vMax)
{
    if (channels != 1 && channels != 4)
        return kStatusBadChannel;
    if (!(vMax > vMin))
        return kStatusBadRange;
    if (Status s = CheckPair(src, srcStep, channels, dst, dstStep, 4 * channels, roi); s != kStatusOk)
        return s;
    Reference() ? ref::Scale8uTo32f(src, srcStep, dst, dstStep, roi, channels, vMin, vMax)
                : vec::Scale8uTo32f(src, srcStep, dst, dstStep, roi, channels, vMin, vMax);
    return kStatusOk;
}

Status Scale32fTo8u(const void* src, ptrdiff_t srcStep, void* dst, ptrdiff_t dstStep, Size roi, int32_t channels,
                    float vMin, float vMax)
{
    if (channels != 1 && channels != 4)
        return kStatusBadChannel;
    if (!(vMax > vMin))
        return kStatusBadRange;
    if (Status s = CheckPair(src, srcStep, 4 * channels, dst, dstStep, channels, roi); s != kStatusOk)
        return s;
    Reference() ? ref::Scale32fTo8u(src, srcStep, dst, dstStep, roi, channels, vMin, vMax)
                : vec::Scale32fTo8u(src, srcStep, dst, dstStep, roi, channels, vMin, vMax);
    return kStatusOk;
}

Status AddConstants32fAC4(const void* src, ptrdiff_t srcStep, void* dst, ptrdiff_t dstStep, Size roi,
                          const float constants[3], int32_t alphaChannel)
{
    if (constants == nullptr)
        return kStatusNullPointer;
    if (!ValidAlpha(alphaChannel))
        return kStatusBadChannel;
    if (Status s = CheckPair(src, srcStep, 16, dst, dstStep, 16, roi); s != kStatusOk)
        return s;
    Reference() ? ref::AddConstants32fAC4(src, srcStep, dst, dstStep, roi, constants, alphaChannel)
                : vec::AddConstants32fAC4(src, srcStep, dst, dstStep, roi, constants, alphaChannel);
    return kStatusOk;
}

Status MulConstants32fAC4(const void* src, ptrdiff_t srcStep, void* dst, ptrdiff_t dstStep, Size roi,
                          const float constants[3], int32_t alphaChannel)
{
    if (constants == nullptr)
        return kStatusNullPointer;
    if (!ValidAlpha(alphaChannel))
        return kStatusBadChannel;
    if (Status s = CheckPair(src, srcStep, 16, dst, dstStep, 16, roi); s != kStatusOk)
        return s;
    Reference() ? ref::MulConstants32fAC4(src, srcStep, dst, dstStep, roi, constants, alphaChannel)
                : vec::MulConstants32fAC4(src, srcStep, dst, dstStep, roi, constants, alphaChannel);
    return kStatusOk;
}

Status ColorTwist32fAC4(const void* src, ptrdiff_t srcStep, void* dst, ptrdiff_t dstStep, Size roi,
                        const float matrix[3][4], int32_t alphaChannel)
{
    if (matrix == nullptr)
        return kStatusNullPointer;
    if (!ValidAlpha(alphaChannel))
        return kStatusBadChannel;
    if (Status s = CheckPair(src, srcStep, 16, dst, dstStep, 16, roi); s != kStatusOk)
        return s;
    Reference() ? ref::ColorTwist32fAC4(src, srcStep, dst, dstStep, roi, matrix, alphaChannel)
                : vec::ColorTwist32fAC4(src, srcStep, dst, dstStep, roi, matrix, alphaChannel);
    return kStatusOk;
}

Status Sqr32fC4InPlace(void* data, ptrdiff_t step, Size roi)
{
    if (Status s = CheckImage(data, step, roi, 16); s != kStatusOk)
        return s;
    Reference() ? ref::Sqr32fC4InPlace(data, step, roi) : vec::Sqr32fC4InPlace(data, step, roi);
    return kStatusOk;
}

Status Sqrt32fC4InPlace(void* data, ptrdiff_t step, Size roi)
{
    if (Status s = CheckImage(data, step, roi, 16); s != kStatusOk)
        return s;
    const bool negative = Reference() ? ref::Sqrt32fC4InPlace(data, step, roi) : vec::Sqrt32fC4InPlace(data, step, roi);
    return negative ? kStatusWarnNegativeSqrt : kStatusOk;
}

Status ThresholdBelow32fC4InPlace(void* data, ptrdiff_t step, Size roi, const float limits[4])
{
    if (limits == nullptr)
        return kStatusNullPointer;
    if (Status s = CheckImage(data, step, roi, 16); s != kStatusOk)
        return s;
    Reference() ? ref::ThresholdBelow32fC4InPlace(data, step, roi, limits)
                : vec::ThresholdBelow32fC4InPlace(data, step, roi, limits);
    return kStatusOk;
}

Status YCbCr422ToBGRA(const void* src, ptrdiff_t srcStep, void* dst, ptrdiff_t dstStep, Size roi, uint8_t alpha)
{
    if (Status s = CheckPair(src, srcStep, 2, dst, dstStep, 4, roi); s != kStatusOk)
        return s;
    Reference() ? ref::YCbCr422ToBGRA(src, srcStep, dst, dstStep, roi, alpha)
                : vec::YCbCr422ToBGRA(src, srcStep, dst, dstStep, roi, alpha);
    return kStatusOk;
}

Status BGRAToYCbCr422(const void* src, ptrdiff_t srcStep, void* dst, ptrdiff_t dstStep, Size roi)
{
    if (Status s = CheckPair(src, srcStep, 4, dst, dstStep, 2, roi); s != kStatusOk)
        return s;
    Reference() ? ref::BGRAToYCbCr422(src, srcStep, dst, dstStep, roi)
                : vec::BGRAToYCbCr422(src, srcStep, dst, dstStep, roi);
    return kStatusOk;
}

Status AlphaPremultiply8uC4(const void* src, ptrdiff_t srcStep, void* dst, ptrdiff_t dstStep, Size roi,
                            int32_t alphaChannel)
{
    if (!ValidAlpha(alphaChannel))
        return kStatusBadChannel;
    if (Status s = CheckPair(src, srcStep, 4, dst, dstStep, 4, roi); s != kStatusOk)
        return s;
    Reference() ? ref::AlphaPremultiply8uC4(src, srcStep, dst, dstStep, roi, alphaChannel)
                : vec::AlphaPremultiply8uC4(src, srcStep, dst, dstStep, roi, alphaChannel);
    return kStatusOk;
}

Status AlphaComposite8uC4(const void* top, ptrdiff_t topStep, const void* bottom, ptrdiff_t bottomStep, void* dst,
                          ptrdiff_t dstStep, Size roi, AlphaOp op, int32_t alphaChannel)
{
    if (!ValidAlpha(alphaChannel))
        return kStatusBadChannel;
    if (op != AlphaOp::Over && op != AlphaOp::OverPremultiplied)
        return kStatusBadRange;
    if (Status s = CheckPair(top, topStep, 4, dst, dstStep, 4, roi); s != kStatusOk)
        return s;
    if (Status s = CheckImage(bottom, bottomStep, roi, 4); s != kStatusOk)
        return s;
    Reference() ? ref::AlphaComposite8uC4(top, topStep, bottom, bottomStep, dst, dstStep, roi, op, alphaChannel)
                : vec::AlphaComposite8uC4(top, topStep, bottom, bottomStep, dst, dstStep, roi, op, alphaChannel);
    return kStatusOk;
}

Status Mirror(const void* src, ptrdiff_t srcStep, void* dst, ptrdiff_t dstStep, Size roi, int32_t pixelBytes,
              MirrorAxis axis)
{
    if (pixelBytes < 1 || pixelBytes > 16)
        return kStatusBadPixelSize;
    if (axis != MirrorAxis::Horizontal && axis != MirrorAxis::Vertical && axis != MirrorAxis::Both)
        return kStatusBadRange;
    if (Status s = CheckPair(src, srcStep, pixelBytes, dst, dstStep, pixelBytes, roi); s != kStatusOk)
        return s;
    const bool flipRows = axis != MirrorAxis::Vertical;
    const bool flipColumns = axis != MirrorAxis::Horizontal;
    const size_t rowBytes = static_cast<size_t>(roi.width) * pixelBytes;
    for (int32_t y = 0; y < roi.height; ++y) {
        const uint8_t* s = ref::RowPtr(src, srcStep, flipRows ? roi.height - 1 - y : y);
        uint8_t* d = ref::RowPtr(dst, dstStep, y);
        if (!flipColumns) {
            std::memcpy(d, s, rowBytes);
            continue;
        }
        for (int32_t x = 0; x < roi.width; ++x)
            std::memcpy(d + static_cast<ptrdiff_t>(x) * pixelBytes,
                        s + static_cast<ptrdiff_t>(roi.width - 1 - x) * pixelBytes, static_cast<size_t>(pixelBytes));
    }
    return kStatusOk;
}

Status MirrorInPlace(void* data, ptrdiff_t step, Size roi, int32_t pixelBytes, MirrorAxis axis)
{
    if (pixelBytes < 1 || pixelBytes > 16)
        return kStatusBadPixelSize;
    if (axis != MirrorAxis::Horizontal && axis != MirrorAxis::Vertical && axis != MirrorAxis::Both)
        return kStatusBadRange;
    if (Status s = CheckImage(data, step, roi, pixelBytes); s != kStatusOk)
        return s;
    const size_t rowBytes = static_cast<size_t>(roi.width) * pixelBytes;
    const size_t pb = static_cast<size_t>(pixelBytes);
    if (axis == MirrorAxis::Horizontal) {
        for (int32_t y = 0; y < roi.height / 2; ++y)
            SwapBytes(ref::RowPtr(data, step, y), ref::RowPtr(data, step, roi.height - 1 - y), rowBytes);
        return kStatusOk;
    }
    if (axis == MirrorAxis::Vertical) {
        for (int32_t y = 0; y < roi.height; ++y) {
            uint8_t* row = ref::RowPtr(data, step, y);
            for (int32_t x = 0; x < roi.width / 2; ++x)
                SwapBytes(row + x * pb, row + (roi.width - 1 - x) * pb, pb);
        }
        return kStatusOk;
    }
    // Both axes: pixel (x, y) trades places with (w - 1 - x, h - 1 - y).
    for (int32_t y = 0; y < (roi.height + 1) / 2; ++y) {
        uint8_t* a = ref::RowPtr(data, step, y);
        uint8_t* b = ref::RowPtr(data, step, roi.height - 1 - y);
        const int32_t columns = (a == b) ? roi.width / 2 : roi.width;
        for (int32_t x = 0; x < columns; ++x)
            SwapBytes(a + x * pb, b + (roi.width - 1 - x) * pb, pb);
    }
    return kStatusOk;
}

Status CopyReplicateBorder(const void* src, ptrdiff_t srcStep, Size srcRoi, void* dst, ptrdiff_t dstStep, Size dstRoi,
                           int32_t top, int32_t left, int32_t pixelBytes)
{
    if (pixelBytes < 1 || pixelBytes > 16)
        return kStatusBadPixelSize;
    if (src == nullptr || dst == nullptr)
        return kStatusNullPointer;
    if (Status s = CheckImage(src, srcStep, srcRoi, pixelBytes); s != kStatusOk)
        return s;
    if (Status s = CheckImage(dst, dstStep, dstRoi, pixelBytes); s != kStatusOk)
        return s;
    if (top < 0 || left < 0 || static_cast<int64_t>(top) + srcRoi.height > dstRoi.height ||
        static_cast<int64_t>(left) + srcRoi.width > dstRoi.width)
        return kStatusBadSize;
    const size_t pb = static_cast<size_t>(pixelBytes);
    for (int32_t y = 0; y < dstRoi.height; ++y) {
        int32_t sy = y - top;
        sy = sy < 0 ? 0 : (sy >= srcRoi.height ? srcRoi.height - 1 : sy);
        const uint8_t* s = ref::RowPtr(src, srcStep, sy);
        uint8_t* d = ref::RowPtr(dst, dstStep, y);
        for (int32_t x = 0; x < left; ++x)
            std::memcpy(d + x * pb, s, pb);
        std::memcpy(d + left * pb, s, static_cast<size_t>(srcRoi.width) * pb);
        for (int32_t x = left + srcRoi.width; x < dstRoi.width; ++x)
            std::memcpy(d + x * pb, s + (srcRoi.width - 1) * pb, pb);
    }
    return kStatusOk;
}

} // namespace corvane::imaging
