// Frame processors as a host adapter gets them: from the built manager
// library, loaded with dlopen, through IModulon3::CreateFrameProcessor.
#include "modulon/tests/TestHost.h"

#include <array>
#include <cstring>

namespace corvane::testing::host {
namespace {

TEST(FrameProcessorHost, EachCallHandsOutANewProcessorWithOneReference)
{
    RunScenario([] {
        Installation install;
        Host host(install.ManagerLibrary());
        IModulon3* modulon = host.GetModulon();
        ASSERT_NE(modulon, nullptr);

        IFrameProcessor4* first = modulon->CreateFrameProcessor();
        IFrameProcessor4* second = modulon->CreateFrameProcessor();
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        EXPECT_NE(first, second);
        EXPECT_EQ(References(first), 1u);
        // The processors hold no reference on the manager.
        EXPECT_EQ(References(modulon), 1u);

        void* answer = nullptr;
        ASSERT_EQ(first->QueryInterface(IID_IFrameProcessor, &answer), S_OK);
        EXPECT_EQ(answer, static_cast<void*>(first));
        EXPECT_EQ(first->Release(), 1u);
        EXPECT_EQ(second->Release(), 0u);

        // A frame operation through the table of the loaded library.
        std::array<uint8_t, 8> pixels = {1, 2, 3, 4, 5, 6, 7, 8};
        FrameDescriptor frame = {};
        frame.data = pixels.data();
        frame.width = 1;
        frame.height = 2;
        frame.stride = 4;
        frame.bytesPerPixel = 4;
        frame.format = PixelFormat::BGRA8;
        EXPECT_TRUE(first->FlipVertical(&frame));
        EXPECT_EQ(pixels, (std::array<uint8_t, 8>{5, 6, 7, 8, 1, 2, 3, 4}));

        // The processor outlives the manager and keeps the library loaded
        // until its last reference goes.
        EXPECT_EQ(modulon->Release(), 0u);
        EXPECT_FALSE(host.CanUnloadDLLNow());
        EXPECT_TRUE(first->SwapChannels(&frame, std::array<int32_t, 4>{3, 2, 1, 0}.data()));
        EXPECT_EQ(pixels, (std::array<uint8_t, 8>{8, 7, 6, 5, 4, 3, 2, 1}));
        EXPECT_EQ(first->Release(), 0u);
        EXPECT_TRUE(host.CanUnloadDLLNow());
        EXPECT_TRUE(host.Unload());
    });
}

} // namespace
} // namespace corvane::testing::host
