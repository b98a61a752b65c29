// Image planes inside a deliverable: either a plane the buffer owns,
// allocated through a MemoryAllocator, or a caller's plane (a host frame)
// that the buffer only describes for the length of one call. Rows are always
// presented with a positive stride from the lowest address; bottomUp records
// that the first display row is the last one in memory.
#pragma once

#include <cstddef>
#include <cstdint>

class ImageBuffer;

// Allocation policy for owned planes: rows of width * bytesPerPixel bytes
// rounded up to 32, from a 32-byte aligned address.
class MemoryAllocator {
public:
    MemoryAllocator() = default;
    virtual ~MemoryAllocator();

    // Allocates height rows for 1, 2, 3, 4 or 16 bytes per pixel into
    // buffer->data and reports the stride; false (data null) otherwise, for
    // sizes below 1 or a plane whose size does not fit.
    bool Allocate(ImageBuffer* buffer, int32_t width, int32_t height, int32_t bytesPerPixel, int32_t* stride);

    // Frees a plane from Allocate; null does nothing.
    void Free(void* plane);
};

class ImageBuffer {
public:
    uint8_t* data = nullptr; // the row with the lowest address
    int32_t width = 0;
    int32_t height = 0;
    int32_t stride = 0;        // bytes from row to row, never negative
    int32_t widthInPixels = 0; // stride / bytesPerPixel: pixels a row can hold
    int32_t bytesPerPixel = 0;
    bool ownsData = false;
    bool bottomUp = false;
    int32_t format = 0;
    MemoryAllocator* allocator = nullptr; // null: the default allocator
    bool premultiplied = false;

    ImageBuffer() = default;
    ~ImageBuffer() { Reset(); }
    ImageBuffer(const ImageBuffer&) = delete;
    ImageBuffer& operator=(const ImageBuffer&) = delete;
    ImageBuffer(ImageBuffer&& other) noexcept;
    ImageBuffer& operator=(ImageBuffer&& other) noexcept;

    // Describes a caller's plane (never owned, never freed). A negative
    // stride means `frame` is the first display row and rows descend in
    // memory: data moves to the lowest row and bottomUp is inverted.
    // Arguments are not validated; always true.
    bool Attach(void* frame, int32_t width, int32_t height, int32_t stride, int32_t bytesPerPixel, int32_t format,
                bool bottomUp, bool premultiplied);

    // The same from a frame record (data, width, height, stride,
    // bytesPerPixel, format, upsideDown, premultiplied); a null record
    // leaves the buffer empty and gives false.
    template <class FrameRecord> bool Attach(const FrameRecord* record)
    {
        if (record == nullptr) {
            Reset();
            return false;
        }
        return Attach(record->data, record->width, record->height, record->stride, record->bytesPerPixel,
                      static_cast<int32_t>(record->format), record->upsideDown != 0, record->premultiplied != 0);
    }

    // Allocates an owned plane; a plane of 1 byte per pixel always gets the
    // one-channel 8-bit format. False (and an empty buffer) when the
    // allocator refuses.
    bool Allocate(int32_t width, int32_t height, int32_t bytesPerPixel, MemoryAllocator* allocator, int32_t format,
                  bool bottomUp);

    // Frees an owned plane and returns to the empty state.
    void Reset();

private:
    void TakeFrom(ImageBuffer& other) noexcept;
};
