#include "common/ImageBuffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

void ExpectEmpty(const ImageBuffer& b)
{
    EXPECT_EQ(b.data, nullptr);
    EXPECT_EQ(b.width, 0);
    EXPECT_EQ(b.height, 0);
    EXPECT_EQ(b.stride, 0);
    EXPECT_EQ(b.widthInPixels, 0);
    EXPECT_EQ(b.bytesPerPixel, 0);
    EXPECT_FALSE(b.ownsData);
    EXPECT_FALSE(b.bottomUp);
    EXPECT_EQ(b.format, 0);
    EXPECT_EQ(b.allocator, nullptr);
    EXPECT_FALSE(b.premultiplied);
}

// Same field names as the frame record hosts pass.
struct Record {
    void* data;
    int32_t width, height, stride, bytesPerPixel;
    uint8_t reserved[8];
    int32_t format;
    uint8_t upsideDown, premultiplied;
};

} // namespace

TEST(ImageBuffer, StartsEmpty)
{
    ImageBuffer b;
    ExpectEmpty(b);
}

TEST(ImageBuffer, AttachPresentsRowsFromTheLowestAddress)
{
    std::vector<uint8_t> frame(4 * 400);
    uint8_t* first = frame.data() + 3 * 400; // first display row, rows descending
    struct Case {
        uint8_t* address;
        int32_t stride;
        bool bottomUp;
        uint8_t* data;
        bool storedBottomUp;
    };
    const Case cases[] = {
        {frame.data(), 400, false, frame.data(), false},
        {frame.data(), 400, true, frame.data(), true},
        {first, -400, false, first - 1200, true},
        {first, -400, true, first - 1200, false},
    };
    for (const Case& c : cases) {
        ImageBuffer b;
        EXPECT_TRUE(b.Attach(c.address, 90, 4, c.stride, 4, 1, c.bottomUp, true));
        EXPECT_EQ(b.data, c.data);
        EXPECT_EQ(b.stride, 400);
        EXPECT_EQ(b.widthInPixels, 100);
        EXPECT_EQ(b.bottomUp, c.storedBottomUp);
        EXPECT_EQ(b.width, 90);
        EXPECT_EQ(b.height, 4);
        EXPECT_EQ(b.format, 1);
        EXPECT_TRUE(b.premultiplied);
        EXPECT_FALSE(b.ownsData);
    }
    ImageBuffer zero;
    zero.Attach(frame.data(), 10, 2, 40, 0, 0, false, false);
    EXPECT_EQ(zero.widthInPixels, 0);
    ImageBuffer odd;
    odd.Attach(frame.data(), 10, 2, 50, 16, 3, false, false);
    EXPECT_EQ(odd.widthInPixels, 3);
}

TEST(ImageBuffer, AttachFromARecord)
{
    std::vector<uint8_t> frame(3 * 64);
    Record r{frame.data() + 128, 16, 3, -64, 4, {}, 15, 0, 1};
    ImageBuffer b;
    EXPECT_TRUE(b.Attach(&r));
    EXPECT_EQ(b.data, frame.data());
    EXPECT_EQ(b.stride, 64);
    EXPECT_TRUE(b.bottomUp);
    EXPECT_TRUE(b.premultiplied);
    EXPECT_EQ(b.format, 15);
    EXPECT_FALSE(b.Attach(static_cast<const Record*>(nullptr)));
    ExpectEmpty(b);
}

TEST(ImageBuffer, AllocateRoundsRowsToThirtyTwoBytes)
{
    struct Case {
        int32_t bytesPerPixel, format, stride, widthInPixels, storedFormat;
    };
    const Case cases[] = {
        {4, 0, 416, 104, 0}, {16, 3, 1600, 100, 3}, {3, 0, 320, 106, 0}, {2, 12, 224, 112, 12}, {1, 0, 128, 128, 6},
    };
    for (const Case& c : cases) {
        ImageBuffer b;
        ASSERT_TRUE(b.Allocate(100, 10, c.bytesPerPixel, nullptr, c.format, true)) << c.bytesPerPixel;
        EXPECT_NE(b.data, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(b.data) % 32, 0u);
        EXPECT_EQ(b.stride, c.stride);
        EXPECT_EQ(b.widthInPixels, c.widthInPixels);
        EXPECT_EQ(b.format, c.storedFormat);
        EXPECT_TRUE(b.ownsData);
        EXPECT_TRUE(b.bottomUp);
        EXPECT_FALSE(b.premultiplied);
        std::memset(b.data, 0x5A, static_cast<size_t>(b.stride) * b.height);
    }
}

TEST(ImageBuffer, AllocateRefusesWhatItCannotHold)
{
    struct Case {
        int32_t width, height, bytesPerPixel;
    };
    const Case cases[] = {{100, 10, 5}, {0, 10, 4},  {100, 0, 4},
                          {100, 10, 0}, {-3, 10, 4}, {1 << 28, 1, 16}}; // row bytes beyond 32 bits
    for (const Case& c : cases) {
        ImageBuffer b;
        b.Allocate(8, 8, 4, nullptr, 0, false);
        EXPECT_FALSE(b.Allocate(c.width, c.height, c.bytesPerPixel, nullptr, 0, false))
            << c.width << "x" << c.height << "x" << c.bytesPerPixel;
        ExpectEmpty(b);
    }
}

// Under the address sanitizer a freed caller plane, a double free or a leak
// of an owned plane fails these.
TEST(ImageBuffer, ResetFreesOwnedPlanesOnceAndNeverCallerPlanes)
{
    uint8_t callerPlane[256] = {};
    {
        ImageBuffer b;
        b.Attach(callerPlane, 8, 8, 32, 4, 0, false, false);
        b.Reset();
        ExpectEmpty(b);
        b.Attach(callerPlane, 8, 8, 32, 4, 0, false, false);
    } // destructor after attach: nothing freed
    callerPlane[0] = 1;

    MemoryAllocator allocator;
    ImageBuffer owner;
    ASSERT_TRUE(owner.Allocate(20, 20, 16, &allocator, 4, false));
    EXPECT_EQ(owner.allocator, &allocator);
    owner.Reset();
    ExpectEmpty(owner);
    owner.Reset();

    ASSERT_TRUE(owner.Allocate(20, 20, 4, nullptr, 0, false));
    owner.Attach(callerPlane, 8, 8, 32, 4, 0, false, false); // frees the owned plane first
    EXPECT_FALSE(owner.ownsData);
    ASSERT_TRUE(owner.Allocate(20, 20, 4, nullptr, 0, false));
    ASSERT_TRUE(owner.Allocate(30, 5, 4, nullptr, 0, false)); // and the next Allocate too
}

TEST(ImageBuffer, MovesHandOverOwnership)
{
    ImageBuffer a;
    ASSERT_TRUE(a.Allocate(10, 10, 4, nullptr, 1, false));
    uint8_t* plane = a.data;
    ImageBuffer b(std::move(a));
    ExpectEmpty(a);
    EXPECT_EQ(b.data, plane);
    EXPECT_TRUE(b.ownsData);
    ImageBuffer c;
    ASSERT_TRUE(c.Allocate(5, 5, 1, nullptr, 0, false));
    c = std::move(b);
    EXPECT_EQ(c.data, plane);
    ExpectEmpty(b);
}

TEST(MemoryAllocator, ChecksItsArguments)
{
    MemoryAllocator allocator;
    ImageBuffer b;
    int32_t stride = -1;
    EXPECT_FALSE(allocator.Allocate(nullptr, 10, 10, 4, &stride));
    EXPECT_FALSE(allocator.Allocate(&b, 10, 10, 4, nullptr));
    EXPECT_FALSE(allocator.Allocate(&b, 10, 10, 8, &stride));
    EXPECT_EQ(b.data, nullptr);
    EXPECT_EQ(stride, -1);
    ASSERT_TRUE(allocator.Allocate(&b, 10, 10, 3, &stride));
    EXPECT_EQ(stride, 32);
    allocator.Free(b.data);
    b.data = nullptr;
    allocator.Free(nullptr);
}
