// Host threads using frame processors at once. Each test runs in a fresh
// process, so the first YUY2 conversions below are the process's first and
// race to build the conversion tables; the tsan preset checks the
// publication, the results check that every thread saw complete tables.
#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <thread>
#include <vector>

#include "modulon/interfaces/FrameProcessorInterfaces.h"
#include "modulon/frames/FrameProcessor.h"
#include "modulon/frames/tests/TestFrames.h"

using namespace corvane::testing::frames;

namespace {

constexpr int kThreads = 8;

TEST(FrameProcessorThreads, FirstYUY2ConversionsOnManyThreads)
{
    IFrameProcessor4* shared = corvane::frames::CreateFrameProcessorObject();
    ASSERT_NE(shared, nullptr);
    std::barrier start(kThreads);
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // Half the threads use the shared object, half an object of their own.
            IFrameProcessor4* fp = t % 2 == 0 ? shared : corvane::frames::CreateFrameProcessorObject();
            if (fp == shared)
                fp->AddRef();
            TestFrame bgra(PixelFormat::BGRA8, 4, 6, 4), yuv(PixelFormat::YUY2, 2, 6, 4);
            TestFrame alpha(PixelFormat::Alpha12, 2, 6, 4), back(PixelFormat::BGRA8, 4, 6, 4);
            bgra.FillWith([](int x, int) { return x % 2 == 0 ? Px8{255, 255, 255, 255} : Px8{0, 0, 0, 128}; });
            const uint8_t standard = uint8_t(t % 3 == 0 ? 1 : 0);
            start.arrive_and_wait();
            // Encoding and decoding first in opposite orders on neighbouring threads.
            bool ok;
            if (t % 2 == 0) {
                ok = fp->ConvertBGRAToYUY2(bgra.get(), yuv.get(), alpha.get(), standard) &&
                     fp->ConvertYUY2ToBGRA(yuv.get(), alpha.get(), back.get(), standard);
            } else {
                ok = fp->ConvertYUY2ToBGRA(yuv.get(), alpha.get(), back.get(), standard) &&
                     fp->ConvertBGRAToYUY2(bgra.get(), yuv.get(), alpha.get(), standard) &&
                     fp->ConvertYUY2ToBGRA(yuv.get(), alpha.get(), back.get(), standard);
            }
            const std::array<uint8_t, 4> expected =
                standard == 0 ? std::array<uint8_t, 4>{235, 128, 16, 128} : std::array<uint8_t, 4>{255, 128, 0, 128};
            for (int y = 0; y < 4 && ok; ++y)
                for (int x = 0; x < 6; x += 2) {
                    ok = ok && yuv.Get<std::array<uint8_t, 4>>(x, y) == expected;
                    ok = ok && alpha.Get<Sixteen2>(x, y) == (Sixteen2{4096, 2056});
                    ok = ok && back.Get<Px8>(x, y)[3] == 255 && back.Get<Px8>(x + 1, y)[3] == 128;
                }
            if (!ok)
                failures.fetch_add(1);
            fp->Release();
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(shared->Release(), 0u);
}

// One processor resizing on every thread at once: the work buffer it keeps
// between calls goes to one call at a time, and each call gets one large
// enough for its frame (the widths differ from thread to thread).
TEST(FrameProcessorThreads, ResizesOnOneProcessorFromManyThreads)
{
    IFrameProcessor4* fp = corvane::frames::CreateFrameProcessorObject();
    ASSERT_NE(fp, nullptr);
    std::barrier start(kThreads);
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            const int32_t width = 2 + 37 * t;
            // A horizontal ramp over a grey step: every column its own value.
            TestFrame source(PixelFormat::BGRA8, 4, width, 3), destination(PixelFormat::BGRA8, 4, 2 * width, 6);
            source.FillWith([](int x, int) { return Px8{uint8_t(x), uint8_t(x), uint8_t(x), 255}; });
            start.arrive_and_wait();
            for (int i = 0; i < 50; ++i) {
                if (!fp->ResizeFrame(source.get(), destination.get(), 0)) {
                    failures.fetch_add(1);
                    break;
                }
                // Nearest at twice the size: columns 2x and 2x + 1 come from x.
                for (int32_t x = 0; x < 2 * width; ++x)
                    if (destination.Get<Px8>(x, 5) != (Px8{uint8_t(x / 2), uint8_t(x / 2), uint8_t(x / 2), 255})) {
                        failures.fetch_add(1);
                        break;
                    }
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(fp->Release(), 0u);
}

TEST(FrameProcessorThreads, ReferencesFromManyThreads)
{
    IFrameProcessor4* fp = corvane::frames::CreateFrameProcessorObject();
    std::barrier start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            start.arrive_and_wait();
            for (int i = 0; i < 10000; ++i) {
                void* again = nullptr;
                fp->QueryInterface(IID_IFrameProcessor2, &again);
                static_cast<IFrameProcessor4*>(again)->Release();
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(fp->AddRef(), 2u);
    EXPECT_EQ(fp->Release(), 1u);
    EXPECT_EQ(fp->Release(), 0u);
}

} // namespace
