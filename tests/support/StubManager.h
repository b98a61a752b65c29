// A stand-in for the effect manager as effect libraries and the outward
// actions see it: every slot answers nothing (null, false, 0, no index) and
// SetHostInfo accepts; a test overrides the slots it needs.
#pragma once

#include "modulon/interfaces/ModulonInterfaces.h"

#include <cstdint>

namespace corvane::testing {

class StubManager : public IModulon3 {
public:
    // Answers no interface, itself included: a test that wants the manager
    // found by its identifiers says so in its own QueryInterface.
    HRESULT QueryInterface(const GUID&, void** object) override
    {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // Counts only; the test owns the object.
    uint32_t AddRef() override { return ++references; }
    uint32_t Release() override { return --references; }

    IVideoEffect* CreateEffect(const char*, int32_t) override { return nullptr; }
    intptr_t Reserved4() override { return 0; }
    IFrameProcessor4* CreateFrameProcessor() override { return nullptr; }
    IPresetSaver2* CreatePresetSaver(const char*, int32_t) override { return nullptr; }
    IGLContextManager* GetGLContextManager() override { return nullptr; }
    IGLResourceManager* GetGLResourceManager() override { return nullptr; }
    bool SetHostInfo(const HostInfo*) override { return true; }
    intptr_t Reserved10() override { return 0; }
    bool OpenSupportPageForEffect(IVideoEffect*, IVideoEffect*, int32_t, void*) override { return false; }
    bool ShowInfoForEffect(IVideoEffect*, IVideoEffect*, void*, uint32_t) override { return false; }
    bool CheckForUpdatesForEffect(IVideoEffect*, IVideoEffect*, void*) override { return false; }
    intptr_t Reserved14() override { return 0; }
    intptr_t Reserved15() override { return 0; }
    bool GetSetting(const char*, int32_t, const char*, char*, uint32_t) override { return false; }
    IEffectCustomUI2* CreateCustomUI(const char*, int32_t, IUnknown*) override { return nullptr; }
    bool GetEffectSetting(IVideoEffect*, const char*, char*, uint32_t) override { return false; }
    intptr_t Reserved19() override { return 0; }
    bool OpenSupportPage(IVideoEffect*, const char*, int32_t, int32_t, void*) override { return false; }
    bool ShowInfo(IVideoEffect*, const char*, int32_t, void*, uint32_t) override { return false; }
    bool CheckForUpdates(IVideoEffect*, const char*, int32_t, void*) override { return false; }
    intptr_t Reserved23() override { return 0; }
    intptr_t Reserved24() override { return 0; }
    uint32_t GetEffectIndex(const char*, const char*) override { return kInvalidEffectIndex; }
    intptr_t Reserved26() override { return 0; }
    intptr_t Reserved27() override { return 0; }

    uint32_t references = 1;
};

} // namespace corvane::testing
