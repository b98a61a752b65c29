// ResizeFrame's work memory: a host resizing frame after frame must not pay
// for an allocation on every call, and a kept buffer must never be too small
// for the next frame. This program counts the allocations of its own thread
// by replacing the global allocation functions.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <vector>

#include "modulon/interfaces/FrameProcessorInterfaces.h"
#include "modulon/frames/FrameProcessor.h"
#include "modulon/frames/tests/TestFrames.h"
#include "platform/imaging/Imaging.h"

namespace {
thread_local long tAllocations = 0;

void* Allocate(std::size_t bytes)
{
    ++tAllocations;
    return std::malloc(bytes != 0 ? bytes : 1);
}
} // namespace

void* operator new(std::size_t bytes)
{
    if (void* p = Allocate(bytes))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t bytes) { return ::operator new(bytes); }
void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept { return Allocate(bytes); }
void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept { return Allocate(bytes); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

using namespace corvane::testing::frames;

namespace {

// The frame as corvane::imaging::Resize makes it with a work buffer of its own.
std::vector<uint8_t> Expected(TestFrame& source, TestFrame& destination, corvane::imaging::Interpolation mode)
{
    const FrameDescriptor& s = *source.get();
    FrameDescriptor& d = *destination.get();
    std::vector<uint8_t> work(
        corvane::imaging::ResizeBufferSize(corvane::imaging::PixelKind::U8C4, s.width, d.width, mode));
    EXPECT_EQ(corvane::imaging::Resize(corvane::imaging::PixelKind::U8C4, s.data, {s.width, s.height}, s.stride,
                                       {0, 0, s.width, s.height}, d.data, d.stride, {d.width, d.height},
                                       static_cast<double>(d.width) / s.width, static_cast<double>(d.height) / s.height,
                                       mode, work.data()),
              corvane::imaging::kStatusOk);
    return destination.Snapshot();
}

TEST(FrameProcessorResizeWork, RepeatedResizesAllocateNothing)
{
    IFrameProcessor4* fp = corvane::frames::CreateFrameProcessorObject();
    ASSERT_NE(fp, nullptr);
    TestFrame source(PixelFormat::BGRA8, 4, 96, 54), destination(PixelFormat::BGRA8, 4, 64, 36);
    source.Scramble(3);
    // Cubic needs the most work memory; once it has run, every mode reuses it.
    ASSERT_TRUE(fp->ResizeFrame(source.get(), destination.get(), 2));
    for (int32_t interpolation : {1, 1, 2, 0, 1}) {
        const long before = tAllocations;
        ASSERT_TRUE(fp->ResizeFrame(source.get(), destination.get(), interpolation));
        EXPECT_EQ(tAllocations - before, 0) << "interpolation " << interpolation;
    }
    EXPECT_EQ(fp->Release(), 0u);
}

TEST(FrameProcessorResizeWork, KeptBufferServesLargerAndSmallerFrames)
{
    IFrameProcessor4* fp = corvane::frames::CreateFrameProcessorObject();
    ASSERT_NE(fp, nullptr);
    struct Case {
        int32_t sw, sh, dw, dh, interpolation;
    };
    // Small first, then wider frames that need more work memory than the
    // kept buffer holds, then small again.
    const Case cases[] = {{8, 8, 6, 6, 1},       {200, 40, 300, 60, 2}, {16, 4, 12, 3, 1},
                          {400, 20, 640, 30, 2}, {400, 20, 640, 30, 1}, {7, 5, 3, 2, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sw << "x" << c.sh << " to " << c.dw << "x" << c.dh);
        TestFrame source(PixelFormat::BGRA8, 4, c.sw, c.sh), ours(PixelFormat::BGRA8, 4, c.dw, c.dh);
        TestFrame theirs(PixelFormat::BGRA8, 4, c.dw, c.dh);
        source.Scramble(static_cast<uint32_t>(c.sw));
        ASSERT_TRUE(fp->ResizeFrame(source.get(), ours.get(), c.interpolation));
        const auto mode = c.interpolation == 0   ? corvane::imaging::Interpolation::Nearest
                          : c.interpolation == 2 ? corvane::imaging::Interpolation::Cubic
                                                 : corvane::imaging::Interpolation::Linear;
        EXPECT_EQ(ours.Snapshot(), Expected(source, theirs, mode));
        EXPECT_TRUE(ours.PaddingUntouched());
    }
    EXPECT_EQ(fp->Release(), 0u);
}

} // namespace
