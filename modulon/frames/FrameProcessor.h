// The frame processor handed to hosts and effect libraries: pixel operations
// on frames the caller owns, behind the one IFrameProcessor4 table. It keeps
// no state besides its reference count and one spare resize work buffer,
// handed between calls by an atomic exchange, and takes no lock, so one
// object may serve any number of threads at once. While it lives it keeps its library
// loaded: a host that unloaded the library under a processor it still holds
// would call into code that is gone.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "modulon/interfaces/FrameProcessorInterfaces.h"
#include "common/DLLDependentObject.h"

namespace corvane::frames {

class FrameProcessor final : public IFrameProcessor4 {
public:
    FrameProcessor() = default;
    FrameProcessor(const FrameProcessor&) = delete;
    FrameProcessor& operator=(const FrameProcessor&) = delete;

    HRESULT QueryInterface(const GUID& iid, void** object) override;
    uint32_t AddRef() override;
    uint32_t Release() override;

    bool CopyFrame(const FrameDescriptor* source, FrameDescriptor* destination) override;
    bool ResizeFrame(const FrameDescriptor* source, FrameDescriptor* destination, int32_t interpolation) override;
    bool ConvertChannelOrder(const FrameDescriptor* source, FrameDescriptor* destination) override;
    bool ConvertYCbCr422ToBGRA(const FrameDescriptor* source, FrameDescriptor* destination, uint8_t alpha) override;
    bool ConvertBGRAToYCbCr422(const FrameDescriptor* source, FrameDescriptor* destination) override;
    bool SetChannel(FrameDescriptor* frame, int32_t channel, uint8_t value) override;
    bool CompositeOver(FrameDescriptor* destination, const FrameDescriptor* top, const FrameDescriptor* bottom,
                       uint8_t premultiplied) override;
    bool SwapChannels(FrameDescriptor* frame, const int32_t* order) override;
    bool Premultiply(FrameDescriptor* frame) override;
    bool YCbCrToRGB(const FrameDescriptor* source, FrameDescriptor* destination) override;
    bool RGBToYCbCr(const FrameDescriptor* source, FrameDescriptor* destination) override;

    bool FlipVertical(FrameDescriptor* frame) override;
    bool CopyFlipped(const FrameDescriptor* source, FrameDescriptor* destination) override;
    bool CopyChannel(const FrameDescriptor* source, FrameDescriptor* destination, int32_t sourceChannel,
                     int32_t destinationChannel) override;
    bool InvertChannel(FrameDescriptor* frame, int32_t channel) override;
    bool Square(FrameDescriptor* frame) override;
    bool SquareRoot(FrameDescriptor* frame) override;
    bool ClampBelow(FrameDescriptor* frame, const float* limits) override;

    bool ConvertDepth(const FrameDescriptor* source, FrameDescriptor* destination) override;
    bool Convert16Bit(const FrameDescriptor* source, FrameDescriptor* destination) override;
    bool UnpremultiplyCopy(const FrameDescriptor* source, FrameDescriptor* destination) override;
    bool Unpremultiply(FrameDescriptor* frame) override;
    bool ConvertFormat(const FrameDescriptor* source, FrameDescriptor* destination) override;

    bool ConvertYUY2ToBGRA(const FrameDescriptor* source, const FrameDescriptor* alpha, FrameDescriptor* destination,
                           uint8_t colourStandard) override;
    bool ConvertBGRAToYUY2(const FrameDescriptor* source, FrameDescriptor* destination,
                           FrameDescriptor* alphaDestination, uint8_t colourStandard) override;

    void DeletingDestructor(uint32_t flags) override;

private:
    // Only DeletingDestructor ends the object, so it cannot live on the stack.
    ~FrameProcessor();

    // Work memory of ResizeFrame, kept between calls so that a host resizing
    // frame after frame does not allocate (and fault in) a buffer each time.
    struct WorkBuffer;
    WorkBuffer* TakeWork(size_t bytes);
    void ReturnWork(WorkBuffer* work);

    std::atomic<uint32_t> refCount_{1};
    // The spare buffer, or null while a call holds it (a concurrent call then
    // uses one of its own).
    std::atomic<WorkBuffer*> spareWork_{nullptr};
    DLLDependentObject liveObject_;
};

// A new frame processor owned by the caller (one reference), or null when
// memory runs out.
IFrameProcessor4* CreateFrameProcessorObject() noexcept;

} // namespace corvane::frames
