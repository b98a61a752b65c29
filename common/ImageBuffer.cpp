#include "common/ImageBuffer.h"

#include <limits>
#include <utility>

#include "platform/imaging/Imaging.h"

namespace {

// The one-channel 8-bit pixel format code.
constexpr int32_t kMono8 = 6;

} // namespace

MemoryAllocator::~MemoryAllocator() = default;

bool MemoryAllocator::Allocate(ImageBuffer* buffer, int32_t width, int32_t height, int32_t bytesPerPixel,
                               int32_t* stride)
{
    if (buffer == nullptr || stride == nullptr || width < 1 || height < 1 || bytesPerPixel < 1)
        return false;
    buffer->data = nullptr;
    switch (bytesPerPixel) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 16: break;
    default: return false;
    }
    const int64_t rowBytes = static_cast<int64_t>(width) * bytesPerPixel;
    if (rowBytes > std::numeric_limits<int32_t>::max())
        return false;
    int32_t step = 0;
    buffer->data = corvane::imaging::AllocatePlane(static_cast<int32_t>(rowBytes), height, &step);
    if (buffer->data == nullptr)
        return false;
    *stride = step;
    return true;
}

void MemoryAllocator::Free(void* plane) { corvane::imaging::FreePlane(plane); }

ImageBuffer::ImageBuffer(ImageBuffer&& other) noexcept { TakeFrom(other); }

ImageBuffer& ImageBuffer::operator=(ImageBuffer&& other) noexcept
{
    if (this != &other) {
        Reset();
        TakeFrom(other);
    }
    return *this;
}

void ImageBuffer::TakeFrom(ImageBuffer& other) noexcept
{
    data = std::exchange(other.data, nullptr);
    width = std::exchange(other.width, 0);
    height = std::exchange(other.height, 0);
    stride = std::exchange(other.stride, 0);
    widthInPixels = std::exchange(other.widthInPixels, 0);
    bytesPerPixel = std::exchange(other.bytesPerPixel, 0);
    ownsData = std::exchange(other.ownsData, false);
    bottomUp = std::exchange(other.bottomUp, false);
    format = std::exchange(other.format, 0);
    allocator = std::exchange(other.allocator, nullptr);
    premultiplied = std::exchange(other.premultiplied, false);
}

bool ImageBuffer::Attach(void* frame, int32_t width_, int32_t height_, int32_t stride_, int32_t bytesPerPixel_,
                         int32_t format_, bool bottomUp_, bool premultiplied_)
{
    Reset();
    width = width_;
    height = height_;
    bytesPerPixel = bytesPerPixel_;
    format = format_;
    premultiplied = premultiplied_;
    const int64_t absolute = stride_ < 0 ? -static_cast<int64_t>(stride_) : stride_;
    stride = static_cast<int32_t>(absolute > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max()
                                                                                 : absolute);
    widthInPixels = bytesPerPixel > 0 ? stride / bytesPerPixel : 0;
    if (stride_ >= 0) {
        data = static_cast<uint8_t*>(frame);
        bottomUp = bottomUp_;
    } else {
        // The caller's address is its first display row; the rows descend.
        const ptrdiff_t lastRow = height > 1 ? static_cast<ptrdiff_t>(height) - 1 : 0;
        data = frame != nullptr ? static_cast<uint8_t*>(frame) + static_cast<ptrdiff_t>(stride_) * lastRow : nullptr;
        bottomUp = !bottomUp_;
    }
    return true;
}

bool ImageBuffer::Allocate(int32_t width_, int32_t height_, int32_t bytesPerPixel_, MemoryAllocator* allocator_,
                           int32_t format_, bool bottomUp_)
{
    Reset();
    if (bytesPerPixel_ < 1)
        return false;
    MemoryAllocator defaultAllocator;
    MemoryAllocator& source = allocator_ != nullptr ? *allocator_ : defaultAllocator;
    int32_t step = 0;
    if (!source.Allocate(this, width_, height_, bytesPerPixel_, &step) || data == nullptr) {
        Reset();
        return false;
    }
    ownsData = true;
    allocator = allocator_;
    width = width_;
    height = height_;
    bytesPerPixel = bytesPerPixel_;
    stride = step;
    widthInPixels = step / bytesPerPixel_;
    format = bytesPerPixel_ == 1 ? kMono8 : format_;
    bottomUp = bottomUp_;
    premultiplied = false;
    return true;
}

void ImageBuffer::Reset()
{
    if (ownsData && data != nullptr) {
        if (allocator != nullptr) {
            allocator->Free(data);
        } else {
            MemoryAllocator defaultAllocator;
            defaultAllocator.Free(data);
        }
    }
    data = nullptr;
    width = 0;
    height = 0;
    stride = 0;
    widthInPixels = 0;
    bytesPerPixel = 0;
    ownsData = false;
    bottomUp = false;
    format = 0;
    allocator = nullptr;
    premultiplied = false;
}
