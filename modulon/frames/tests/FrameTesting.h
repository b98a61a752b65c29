// Test frames for the kernels: a guard-paged plane attached to an
// ImageBuffer as the frame processor would attach a host frame.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <initializer_list>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "common/ImageBuffer.h"
#include "platform/imaging/testing/GuardedPlane.h"
#include "platform/imaging/testing/KernelPaths.h"

namespace corvane::testing::framepaths {

using corvane::imaging::testing::GuardedPlane;

class TestFrame {
public:
    TestFrame(int32_t width, int32_t height, int32_t bytesPerPixel, int32_t format, int32_t padding = 0,
              bool negative = false, GuardedPlane::Guard guard = GuardedPlane::Guard::After)
        : plane_(static_cast<size_t>(width) * bytesPerPixel, height,
                 (negative ? -1 : 1) * (static_cast<ptrdiff_t>(width) * bytesPerPixel + padding), guard)
    {
        plane_.Fill(0xCD);
        buffer.Attach(plane_.Row0(), width, height, static_cast<int32_t>(plane_.Step()), bytesPerPixel, format, false,
                      false);
    }

    // Storage row y (from the lowest address), pixel x.
    uint8_t* At(int32_t x, int32_t y) const
    {
        return buffer.data + static_cast<ptrdiff_t>(buffer.stride) * y +
               static_cast<ptrdiff_t>(x) * buffer.bytesPerPixel;
    }

    template <class T, size_t N> void Set(int32_t x, int32_t y, const T (&values)[N])
    {
        std::memcpy(At(x, y), values, sizeof values);
    }

    void SetBytes(int32_t x, int32_t y, std::initializer_list<uint8_t> values)
    {
        std::memcpy(At(x, y), values.begin(), values.size());
    }

    template <class T, size_t N> void Fill(const T (&values)[N])
    {
        for (int32_t y = 0; y < buffer.height; ++y)
            for (int32_t x = 0; x < buffer.width; ++x)
                Set(x, y, values);
    }

    template <class T> std::vector<T> Get(int32_t x, int32_t y, size_t count) const
    {
        std::vector<T> v(count);
        std::memcpy(v.data(), At(x, y), count * sizeof(T));
        return v;
    }

    void FillRandom(uint32_t seed) { plane_.FillRandom(seed); }

    // Fills every float sample with values over -0.25..1.25 and a few specials.
    void FillRandomFloats(uint32_t seed)
    {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<float> dist(-0.25f, 1.25f);
        for (int32_t y = 0; y < buffer.height; ++y)
            for (int32_t i = 0; i < buffer.width * buffer.bytesPerPixel / 4; ++i) {
                float v = dist(rng);
                const uint32_t pick = rng() % 50;
                if (pick == 0)
                    v = 0.0f;
                else if (pick == 1)
                    v = 1.0f;
                else if (pick == 2)
                    v = std::numeric_limits<float>::quiet_NaN();
                std::memcpy(buffer.data + static_cast<ptrdiff_t>(buffer.stride) * y + 4 * i, &v, 4);
            }
    }

    std::vector<uint8_t> Snapshot() const { return plane_.Snapshot(); }
    bool PaddingHolds(uint8_t v) const { return plane_.PaddingHolds(v); }

    ImageBuffer buffer;

private:
    GuardedPlane plane_;
};

// The shapes random comparisons run over: odd widths, padded and
// negative-stride frames, guard pages after and before.
struct Shape {
    int32_t width, height, padding;
    bool negative;
    GuardedPlane::Guard guard;
};

inline std::vector<Shape> Shapes()
{
    std::vector<Shape> shapes;
    int32_t i = 0;
    for (int32_t w : {1, 2, 3, 5, 7, 16, 17, 31, 33, 49, 64, 65, 101}) {
        shapes.push_back({w, 3, 0, false, GuardedPlane::Guard::After});
        shapes.push_back({w, 2, 2 + (i % 3) * 5, true, GuardedPlane::Guard::After});
        shapes.push_back({w, 2, 6, i % 2 == 1, GuardedPlane::Guard::Before});
        ++i;
    }
    return shapes;
}

inline std::string Describe(const Shape& s)
{
    return "width " + std::to_string(s.width) + " height " + std::to_string(s.height) + " padding " +
           std::to_string(s.padding) + (s.negative ? " negative" : "") +
           (s.guard == GuardedPlane::Guard::Before ? " guard-before" : "");
}

// Runs `produce` on the reference and on every vector path; all must agree.
inline void ExpectSameOnAllPaths(const std::function<std::vector<uint8_t>()>& produce, const std::string& what)
{
    std::vector<uint8_t> expected;
    {
        corvane::imaging::testing::ReferenceScope reference;
        expected = produce();
    }
    corvane::imaging::testing::ForEachVectorPath([&](const std::string& path) {
        const std::vector<uint8_t> got = produce();
        size_t at = 0;
        while (at < got.size() && at < expected.size() && got[at] == expected[at])
            ++at;
        EXPECT_TRUE(got == expected) << what << " differs from the reference on " << path << " at byte " << at;
    });
}

inline std::vector<uint8_t> Join(std::vector<uint8_t> a, const std::vector<uint8_t>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace corvane::testing::framepaths
