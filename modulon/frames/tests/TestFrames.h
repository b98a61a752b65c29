// Host-owned frames for the frame processor's tests: pixels in guard-paged
// planes (an overrun faults), addressed by display row as a host sees them,
// with a fill byte in every padding byte so that stray writes show.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#include "modulon/interfaces/FrameRecords.h"
#include "platform/imaging/testing/GuardedPlane.h"

namespace corvane::testing::frames {

using Px8 = std::array<uint8_t, 4>;
using PxF = std::array<float, 4>;
using Px16 = std::array<uint16_t, 4>;
using Byte1 = std::array<uint8_t, 1>;
using Byte2 = std::array<uint8_t, 2>;
using Float1 = std::array<float, 1>;
using Sixteen2 = std::array<uint16_t, 2>;

inline constexpr uint8_t kFill = 0xA5;

struct Layout {
    PixelFormat format;
    int32_t bytesPerPixel;
    int32_t width;
    int32_t height;
    int32_t strideSign = 1; // -1: rows stored bottom-up, data at the row shown first
    int32_t padding = 0;    // bytes after each row's pixels
};

class TestFrame {
public:
    explicit TestFrame(const Layout& layout)
        : layout_(layout),
          plane_(RowBytes(layout), layout.height,
                 static_cast<ptrdiff_t>(layout.strideSign) * static_cast<ptrdiff_t>(RowBytes(layout) + layout.padding))
    {
        plane_.Fill(kFill);
        record_ = {};
        record_.data = plane_.Row0();
        record_.width = layout.width;
        record_.height = layout.height;
        record_.stride = static_cast<int32_t>(plane_.Step());
        record_.bytesPerPixel = layout.bytesPerPixel;
        record_.format = layout.format;
    }

    TestFrame(PixelFormat format, int32_t bytesPerPixel, int32_t width, int32_t height, int32_t strideSign = 1,
              int32_t padding = 0)
        : TestFrame(Layout{format, bytesPerPixel, width, height, strideSign, padding})
    {
    }

    FrameDescriptor* get() { return &record_; }
    FrameDescriptor* operator->() { return &record_; }

    // Pixel x of display row y.
    uint8_t* At(int32_t x, int32_t y) { return plane_.Row(y) + static_cast<ptrdiff_t>(x) * layout_.bytesPerPixel; }

    template <class T, size_t N> void Put(int32_t x, int32_t y, const std::array<T, N>& value)
    {
        std::memcpy(At(x, y), value.data(), sizeof value);
    }

    template <class Pixel> Pixel Get(int32_t x, int32_t y)
    {
        std::remove_cv_t<Pixel> value;
        std::memcpy(value.data(), At(x, y), sizeof value);
        return value;
    }

    // Every pixel set by f(x, y) in display coordinates.
    template <class F> void FillWith(F f)
    {
        for (int32_t y = 0; y < layout_.height; ++y)
            for (int32_t x = 0; x < layout_.width; ++x)
                Put(x, y, f(x, y));
    }

    // Random bytes in every pixel; the padding keeps the fill byte.
    void Scramble(uint32_t seed)
    {
        uint32_t state = seed * 2654435761u + 1;
        for (int32_t y = 0; y < layout_.height; ++y)
            for (size_t i = 0; i < plane_.RowBytes(); ++i) {
                state = state * 1664525u + 1013904223u;
                plane_.Row(y)[i] = static_cast<uint8_t>(state >> 24);
            }
    }

    std::vector<uint8_t> Snapshot() const { return plane_.Snapshot(); }
    bool PaddingUntouched() const { return plane_.PaddingHolds(kFill); }

    // Whether nothing was written since construction (all fill bytes).
    bool Untouched() const
    {
        for (uint8_t byte : plane_.Snapshot())
            if (byte != kFill)
                return false;
        return true;
    }

    const Layout& layout() const { return layout_; }

private:
    static size_t RowBytes(const Layout& layout)
    {
        return static_cast<size_t>(layout.width) * static_cast<size_t>(layout.bytesPerPixel);
    }

    Layout layout_;
    corvane::imaging::testing::GuardedPlane plane_;
    FrameDescriptor record_;
};

inline float Bits(uint32_t bits)
{
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

} // namespace corvane::testing::frames
