// Frame records handed by hosts to the frame processor and to every effect.
// The caller owns each record and its pixels; nothing keeps either after the
// call returns. Layouts are fixed: other people's host adapters fill them.
#pragma once

#include <cstddef>
#include <cstdint>

// Pixel layout of a frame; channel names in memory order. Codes 2, 5, 10, 13
// and 14 name no layout: operations that choose their work by format refuse
// them, and only those that go by bytes per pixel alone touch such frames.
enum class PixelFormat : int32_t {
    BGRA8 = 0,    // 8-bit B, G, R, A
    ARGB8 = 1,    // 8-bit A, R, G, B
    BGRA32F = 3,  // float B, G, R, A (0 to 1)
    ARGB32F = 4,  // float A, R, G, B
    Mono8 = 6,    // one 8-bit sample
    Mono32F = 7,  // one float sample
    BGRA16 = 8,   // 16-bit unsigned B, G, R, A
    ARGB16 = 9,   // 16-bit unsigned A, R, G, B
    YUY2 = 11,    // packed YCbCr 4:2:2: Y0, Cb, Y1, Cr for each pixel pair
    Alpha12 = 12, // 16-bit alpha plane, 0 (transparent) to 4096 (opaque)
    RGBA8 = 15,   // 8-bit R, G, B, A
    RGBA32F = 16, // float R, G, B, A
};
static_assert(sizeof(PixelFormat) == 4);

// One frame as the host owns it. Row i starts at data + i * stride, so a
// negative stride describes rows stored bottom-up with data at the row shown
// first. bytesPerPixel is taken as given, never derived from format.
struct FrameDescriptor {
    void* data;
    int32_t width;
    int32_t height;
    int32_t stride;
    int32_t bytesPerPixel;
    uint8_t reserved[8]; // not read
    PixelFormat format;
    uint8_t upsideDown;    // byte flag: rows stored upside down
    uint8_t premultiplied; // byte flag: colour already multiplied by alpha
    uint8_t padding[2];
};
static_assert(sizeof(FrameDescriptor) == 40);
static_assert(offsetof(FrameDescriptor, data) == 0);
static_assert(offsetof(FrameDescriptor, width) == 8);
static_assert(offsetof(FrameDescriptor, height) == 12);
static_assert(offsetof(FrameDescriptor, stride) == 16);
static_assert(offsetof(FrameDescriptor, bytesPerPixel) == 20);
static_assert(offsetof(FrameDescriptor, reserved) == 24);
static_assert(offsetof(FrameDescriptor, format) == 32);
static_assert(offsetof(FrameDescriptor, upsideDown) == 36);
static_assert(offsetof(FrameDescriptor, premultiplied) == 37);
