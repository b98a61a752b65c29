// The first conversions of a process running on several threads at once:
// each table set is built exactly once and every thread sees it complete.
// This program holds one test so that it starts with no tables built.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "common/ImageBuffer.h"
#include "modulon/frames/FormatCodes.h"
#include "modulon/frames/YCbCrKernels.h"
#include "modulon/frames/YUY2Tables.h"

using namespace corvane::frames;

TEST(YUY2TablesThreads, FirstUseFromManyThreadsBuildsOnce)
{
    ASSERT_EQ(BuildCountForTest(true), 0);
    ASSERT_EQ(BuildCountForTest(false), 0);
    constexpr int kThreads = 8;
    constexpr int32_t kWidth = 64;
    constexpr int32_t kHeight = 8;
    std::vector<std::vector<uint8_t>> decoded(kThreads), encoded(kThreads);
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            std::vector<uint8_t> yuy2(kWidth * 2 * kHeight), bgra(kWidth * 4 * kHeight), back(kWidth * 2 * kHeight);
            for (size_t i = 0; i < yuy2.size(); ++i)
                yuy2[i] = static_cast<uint8_t>(i * 7 + 3);
            ImageBuffer src, dst, again;
            src.Attach(yuy2.data(), kWidth, kHeight, kWidth * 2, 2, kYUY2, false, false);
            dst.Attach(bgra.data(), kWidth, kHeight, kWidth * 4, 4, kBGRA8, false, false);
            again.Attach(back.data(), kWidth, kHeight, kWidth * 2, 2, kYUY2, false, false);
            ready.fetch_add(1);
            while (ready.load() < kThreads) {
            }
            // Half the threads encode first, so both sets race.
            if (t % 2 == 0) {
                EXPECT_TRUE(ConvertYUY2ToBGRA(src, nullptr, dst, ColourStandard::BT709));
                EXPECT_TRUE(ConvertBGRAToYUY2(dst, again, nullptr, ColourStandard::BT709));
            } else {
                std::vector<uint8_t> scratch(back.size());
                ImageBuffer other;
                other.Attach(scratch.data(), kWidth, kHeight, kWidth * 2, 2, kYUY2, false, false);
                EXPECT_TRUE(ConvertBGRAToYUY2(dst, other, nullptr, ColourStandard::BT601));
                EXPECT_TRUE(ConvertYUY2ToBGRA(src, nullptr, dst, ColourStandard::BT709));
                EXPECT_TRUE(ConvertBGRAToYUY2(dst, again, nullptr, ColourStandard::BT709));
            }
            decoded[t] = bgra;
            encoded[t] = back;
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(BuildCountForTest(true), 1);
    EXPECT_EQ(BuildCountForTest(false), 1);
    for (int t = 1; t < kThreads; ++t) {
        EXPECT_EQ(decoded[t], decoded[0]) << "thread " << t;
        EXPECT_EQ(encoded[t], encoded[0]) << "thread " << t;
    }
}
