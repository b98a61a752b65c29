// Hosts and effect libraries written by others reach our objects through raw
// table positions: entry n of the table the interface pointer points at,
// called with the interface pointer as first argument. These implementations
// note which operation ran; every slot is called that way through each
// interface pointer an object hands out, primary bases and secondary
// interfaces (whose entries adjust the object pointer) alike.
#include "modulon/interfaces/AllInterfaces.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <initializer_list>
#include <type_traits>

namespace {

class Recorder {
public:
    int Last() const { return ran_; }

protected:
    template <class Result = void> Result Ran(int operation)
    {
        ran_ = operation;
        if constexpr (!std::is_void_v<Result>)
            return Result{};
    }

private:
    int ran_ = -1;
};

// The recording operations read none of their arguments, so every entry can
// be called as a function of the interface pointer alone.
template <class Interface> void CallSlot(Interface* iface, size_t slot)
{
    using AnySlot = void (*)(Interface*);
    AnySlot const* table = *reinterpret_cast<AnySlot const* const*>(iface);
    table[slot](iface);
}

template <class Interface>
void ExpectRoutes(const char* via, Interface* iface, const Recorder& recorder, std::initializer_list<int> operations)
{
    size_t slot = 0;
    for (int operation : operations) {
        CallSlot(iface, slot);
        EXPECT_EQ(recorder.Last(), operation) << via << " slot " << slot;
        ++slot;
    }
}

// Shaped like the manager object: the main table and two secondary ones
// sharing the one QueryInterface/AddRef/Release. Operations of the main table
// are numbered by slot, secondary ones from 100 and 200.
class RecordingManager final : public Recorder, public IModulon3, public IGetHostInfo, public ITelemetryCollection {
public:
    HRESULT QueryInterface(const GUID&, void**) override { return Ran<HRESULT>(0); }
    uint32_t AddRef() override { return Ran<uint32_t>(1); }
    uint32_t Release() override { return Ran<uint32_t>(2); }
    IVideoEffect* CreateEffect(const char*, int32_t) override { return Ran<IVideoEffect*>(3); }
    intptr_t Reserved4() override { return Ran<intptr_t>(4); }
    IFrameProcessor4* CreateFrameProcessor() override { return Ran<IFrameProcessor4*>(5); }
    IPresetSaver2* CreatePresetSaver(const char*, int32_t) override { return Ran<IPresetSaver2*>(6); }
    IGLContextManager* GetGLContextManager() override { return Ran<IGLContextManager*>(7); }
    IGLResourceManager* GetGLResourceManager() override { return Ran<IGLResourceManager*>(8); }
    bool SetHostInfo(const HostInfo*) override { return Ran<bool>(9); }
    intptr_t Reserved10() override { return Ran<intptr_t>(10); }
    bool OpenSupportPageForEffect(IVideoEffect*, IVideoEffect*, int32_t, void*) override { return Ran<bool>(11); }
    bool ShowInfoForEffect(IVideoEffect*, IVideoEffect*, void*, uint32_t) override { return Ran<bool>(12); }
    bool CheckForUpdatesForEffect(IVideoEffect*, IVideoEffect*, void*) override { return Ran<bool>(13); }
    intptr_t Reserved14() override { return Ran<intptr_t>(14); }
    intptr_t Reserved15() override { return Ran<intptr_t>(15); }
    bool GetSetting(const char*, int32_t, const char*, char*, uint32_t) override { return Ran<bool>(16); }
    IEffectCustomUI2* CreateCustomUI(const char*, int32_t, IUnknown*) override { return Ran<IEffectCustomUI2*>(17); }
    bool GetEffectSetting(IVideoEffect*, const char*, char*, uint32_t) override { return Ran<bool>(18); }
    intptr_t Reserved19() override { return Ran<intptr_t>(19); }
    bool OpenSupportPage(IVideoEffect*, const char*, int32_t, int32_t, void*) override { return Ran<bool>(20); }
    bool ShowInfo(IVideoEffect*, const char*, int32_t, void*, uint32_t) override { return Ran<bool>(21); }
    bool CheckForUpdates(IVideoEffect*, const char*, int32_t, void*) override { return Ran<bool>(22); }
    intptr_t Reserved23() override { return Ran<intptr_t>(23); }
    intptr_t Reserved24() override { return Ran<intptr_t>(24); }
    uint32_t GetEffectIndex(const char*, const char*) override { return Ran<uint32_t>(25); }
    intptr_t Reserved26() override { return Ran<intptr_t>(26); }
    intptr_t Reserved27() override { return Ran<intptr_t>(27); }

    bool GetHostInfo(HostInfo*) override { return Ran<bool>(103); }

    void RecordEffectUse(IVideoEffect*, IVideoEffect*, const EffectUsageDetails*, int32_t) override { Ran(203); }
    void Flush() override { Ran(204); }
};

TEST(Dispatch, ManagerSlotsThroughEveryInterfacePointer)
{
    RecordingManager manager;
    ExpectRoutes("IModulon", static_cast<IModulon*>(&manager), manager,
                 {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15});
    ExpectRoutes("IModulon2", static_cast<IModulon2*>(&manager), manager,
                 {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17});
    ExpectRoutes(
        "IModulon3", static_cast<IModulon3*>(&manager), manager,
        {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27});
    ExpectRoutes("IGetHostInfo", static_cast<IGetHostInfo*>(&manager), manager, {0, 1, 2, 103});
    ExpectRoutes("ITelemetryCollection", static_cast<ITelemetryCollection*>(&manager), manager, {0, 1, 2, 203, 204});
}

// An implementation class may have a virtual destructor of its own: its
// entries follow the interface's last slot and move nothing.
class RecordingFrameProcessor final : public Recorder, public IFrameProcessor4 {
public:
    virtual ~RecordingFrameProcessor() = default;

    HRESULT QueryInterface(const GUID&, void**) override { return Ran<HRESULT>(0); }
    uint32_t AddRef() override { return Ran<uint32_t>(1); }
    uint32_t Release() override { return Ran<uint32_t>(2); }
    bool CopyFrame(const FrameDescriptor*, FrameDescriptor*) override { return Ran<bool>(3); }
    bool ResizeFrame(const FrameDescriptor*, FrameDescriptor*, int32_t) override { return Ran<bool>(4); }
    bool ConvertChannelOrder(const FrameDescriptor*, FrameDescriptor*) override { return Ran<bool>(5); }
    bool ConvertYCbCr422ToBGRA(const FrameDescriptor*, FrameDescriptor*, uint8_t) override { return Ran<bool>(6); }
    bool ConvertBGRAToYCbCr422(const FrameDescriptor*, FrameDescriptor*) override { return Ran<bool>(7); }
    bool SetChannel(FrameDescriptor*, int32_t, uint8_t) override { return Ran<bool>(8); }
    bool CompositeOver(FrameDescriptor*, const FrameDescriptor*, const FrameDescriptor*, uint8_t) override
    {
        return Ran<bool>(9);
    }
    bool SwapChannels(FrameDescriptor*, const int32_t*) override { return Ran<bool>(10); }
    bool Premultiply(FrameDescriptor*) override { return Ran<bool>(11); }
    bool YCbCrToRGB(const FrameDescriptor*, FrameDescriptor*) override { return Ran<bool>(12); }
    bool RGBToYCbCr(const FrameDescriptor*, FrameDescriptor*) override { return Ran<bool>(13); }
    bool FlipVertical(FrameDescriptor*) override { return Ran<bool>(14); }
    bool CopyFlipped(const FrameDescriptor*, FrameDescriptor*) override { return Ran<bool>(15); }
    bool CopyChannel(const FrameDescriptor*, FrameDescriptor*, int32_t, int32_t) override { return Ran<bool>(16); }
    bool InvertChannel(FrameDescriptor*, int32_t) override { return Ran<bool>(17); }
    bool Square(FrameDescriptor*) override { return Ran<bool>(18); }
    bool SquareRoot(FrameDescriptor*) override { return Ran<bool>(19); }
    bool ClampBelow(FrameDescriptor*, const float*) override { return Ran<bool>(20); }
    bool ConvertDepth(const FrameDescriptor*, FrameDescriptor*) override { return Ran<bool>(21); }
    bool Convert16Bit(const FrameDescriptor*, FrameDescriptor*) override { return Ran<bool>(22); }
    bool UnpremultiplyCopy(const FrameDescriptor*, FrameDescriptor*) override { return Ran<bool>(23); }
    bool Unpremultiply(FrameDescriptor*) override { return Ran<bool>(24); }
    bool ConvertFormat(const FrameDescriptor*, FrameDescriptor*) override { return Ran<bool>(25); }
    bool ConvertYUY2ToBGRA(const FrameDescriptor*, const FrameDescriptor*, FrameDescriptor*, uint8_t) override
    {
        return Ran<bool>(26);
    }
    bool ConvertBGRAToYUY2(const FrameDescriptor*, FrameDescriptor*, FrameDescriptor*, uint8_t) override
    {
        return Ran<bool>(27);
    }
    void DeletingDestructor(uint32_t) override { Ran(28); }
};

TEST(Dispatch, FrameProcessorSlotsThroughEveryVersion)
{
    RecordingFrameProcessor processor;
    ExpectRoutes("IFrameProcessor", static_cast<IFrameProcessor*>(&processor), processor,
                 {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13});
    ExpectRoutes("IFrameProcessor2", static_cast<IFrameProcessor2*>(&processor), processor,
                 {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20});
    ExpectRoutes("IFrameProcessor3", static_cast<IFrameProcessor3*>(&processor), processor,
                 {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25});
    ExpectRoutes(
        "IFrameProcessor4", static_cast<IFrameProcessor4*>(&processor), processor,
        {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28});
}

// Shaped like an OpenFX-backed effect: the effect table with its two base
// versions, plus the host linker and data-block tables.
class RecordingEffect final : public Recorder, public IVideoEffectOFX, public IVideoHostLinker, public IEffectData {
public:
    HRESULT QueryInterface(const GUID&, void**) override { return Ran<HRESULT>(0); }
    uint32_t AddRef() override { return Ran<uint32_t>(1); }
    uint32_t Release() override { return Ran<uint32_t>(2); }
    const char* GetName() override { return Ran<const char*>(3); }
    uint32_t GetFlags() override { return Ran<uint32_t>(4); }
    bool GetParameterInfo(uint32_t, EffectParameterInfo*) override { return Ran<bool>(5); }
    bool RenderFrame(IVideoHostObject*, const FrameDescriptor*, const FrameDescriptor*, FrameDescriptor*,
                     const RenderParams*) override
    {
        return Ran<bool>(6);
    }
    int64_t Spare7() override { return Ran<int64_t>(7); }
    bool GetHostNameRecord(EffectHostNameRecord*) override { return Ran<bool>(8); }
    bool QueryGPUSupport(IVideoHostObject*, IHostGL*, GPUSupportInfo*, int32_t) override { return Ran<bool>(9); }
    bool RenderFrameGPU(void*, IVideoHostObject*, IHostGL*, const HostTexture*, const HostTexture*, const HostTexture*,
                        const RenderParams*) override
    {
        return Ran<bool>(10);
    }
    int32_t GetCreationNumber() override { return Ran<int32_t>(11); }
    const char* GetGrouping() override { return Ran<const char*>(12); }
    bool SetParameterValue(uint32_t, const EffectParameterValue*, int32_t) override { return Ran<bool>(13); }

    HRESULT GetHostObject(IVideoHostObject**) override { return Ran<HRESULT>(103); }
    HRESULT SetHostObject(IVideoHostObject*) override { return Ran<HRESULT>(104); }

    uint32_t Allocate(int32_t) override { return Ran<uint32_t>(203); }
    void* GetData(int32_t) override { return Ran<void*>(204); }
    int32_t GetLength(int32_t) override { return Ran<int32_t>(205); }
    bool Resize(int32_t, int32_t) override { return Ran<bool>(206); }
    bool Free(int32_t) override { return Ran<bool>(207); }
};

TEST(Dispatch, EffectSlotsThroughEveryInterfacePointer)
{
    RecordingEffect effect;
    ExpectRoutes("IVideoEffect", static_cast<IVideoEffect*>(&effect), effect, {0, 1, 2, 3, 4, 5, 6, 7, 8});
    ExpectRoutes("IVideoGPUEffect", static_cast<IVideoGPUEffect*>(&effect), effect, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    ExpectRoutes("IVideoEffectOFX", static_cast<IVideoEffectOFX*>(&effect), effect,
                 {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13});
    ExpectRoutes("IVideoHostLinker", static_cast<IVideoHostLinker*>(&effect), effect, {0, 1, 2, 103, 104});
    ExpectRoutes("IEffectData", static_cast<IEffectData*>(&effect), effect, {0, 1, 2, 203, 204, 205, 206, 207});
}

} // namespace
