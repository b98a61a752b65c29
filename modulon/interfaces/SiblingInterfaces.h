// Objects of the sibling libraries that the manager loads beside itself: the
// GL library (context manager, resource manager, logger), the custom-UI
// libraries and the out-of-process host client. Those libraries are not ours;
// only the slots the system calls are fixed. Where an object is used only as an
// IUnknown, its interface is declared opaque; other slots before a used one
// are declared only to keep its position.
#pragma once

#include "ComTypes.h"
#include "EffectInterfaces.h"
#include "ServiceInterfaces.h"

#include <cstdint>

// {A563A2CE-3DEA-41BE-8342-BCE49D436B2A}
inline constexpr GUID IID_IGlobalLogger = {
    0xA563A2CE, 0x3DEA, 0x41BE, {0x83, 0x42, 0xBC, 0xE4, 0x9D, 0x43, 0x6B, 0x2A}};

// The GL library's process-wide OpenGL context manager. Opaque: the manager
// only holds it and hands it out.
struct IGLContextManager : IUnknown {
protected:
    ~IGLContextManager() = default;
};

// The GL library's OpenGL resource manager.
struct IGLResourceManager : IUnknown {
    // 3-6: not used by the system.
    virtual intptr_t Reserved3() = 0;
    virtual intptr_t Reserved4() = 0;
    virtual intptr_t Reserved5() = 0;
    virtual intptr_t Reserved6() = 0;
    // 7: downloads a host texture into memory: width x height pixels with
    // rowBytes bytes per row.
    virtual bool DownloadTexture(IHostGL* hostGL, const HostTexture* texture, int32_t width, int32_t height,
                                 int32_t rowBytes, void* pixels) = 0;

protected:
    ~IGLResourceManager() = default;
};

// The GL library's logger. Opaque: the manager hands it out unchanged through
// its QueryInterface.
struct IGlobalLogger : IUnknown {
protected:
    ~IGlobalLogger() = default;
};

// The object a custom-UI library (or an effect library with its own custom
// user interface) returns from GetCustomUIWithManager; IEffectCustomUI2
// wraps it. The caller's values pass through unchanged.
struct ICustomUI : IUnknown {
    // 3
    virtual bool Invoke(intptr_t first, const char* libraryName, int32_t effectIndex, IUnknown* hostObject,
                        intptr_t second, UIScaleRecord* scale) = 0;
    // 4: fills `scale` and answers it.
    virtual UIScaleRecord* GetUIScale(UIScaleRecord* scale, intptr_t first, intptr_t second) = 0;
    // 5
    virtual intptr_t Forward(intptr_t first, intptr_t second, intptr_t third) = 0;

protected:
    ~ICustomUI() = default;
};

// The out-of-process host client's creator object.
struct IOutOfProcessEffectsCreator : IUnknown {
    // 3: an effect running in the out-of-process host, or null.
    virtual IVideoEffect* CreateEffect(const char* libraryName, int32_t effectIndex) = 0;
    // 4: the host information to run effects under.
    virtual bool SetHostInfo(const HostInfo* info) = 0;

protected:
    ~IOutOfProcessEffectsCreator() = default;
};
