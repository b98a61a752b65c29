// The effect manager's main interface, handed out by GetModulon to host
// adapters and to effect libraries when they are bound. Callers reach slots
// by position: the 28 entries below, reserved ones included, are the binary
// contract. All three identifiers are answered with the same IModulon3
// pointer; an effect library that finds GetEffectSetting (slot 18) missing
// falls back to GetSetting (slot 16) on the pointer it was given.
//
// Library, effect and setting names are NUL-terminated narrow texts. A
// "registered effect" is the pointer IModulon3::CreateEffect returned; the
// manager finds the effect's library and index through it. Window handles of
// the Windows form are void* here.
#pragma once

#include "ComTypes.h"
#include "EffectInterfaces.h"
#include "FrameProcessorInterfaces.h"
#include "ServiceInterfaces.h"
#include "SiblingInterfaces.h"

#include <cstdint>

// {8D2C9F92-DA28-4FA4-A4D8-2C8CCF739468}
inline constexpr GUID IID_IModulon = {0x8D2C9F92, 0xDA28, 0x4FA4, {0xA4, 0xD8, 0x2C, 0x8C, 0xCF, 0x73, 0x94, 0x68}};
// {A60A9466-724A-4D04-8E71-1EA22C9425F6}
inline constexpr GUID IID_IModulon2 = {0xA60A9466, 0x724A, 0x4D04, {0x8E, 0x71, 0x1E, 0xA2, 0x2C, 0x94, 0x25, 0xF6}};
// {D6C6336B-8609-4A2B-8460-FCE7E69825A1}
inline constexpr GUID IID_IModulon3 = {0xD6C6336B, 0x8609, 0x4A2B, {0x84, 0x60, 0xFC, 0xE7, 0xE6, 0x98, 0x25, 0xA1}};

// IModulon3::GetEffectIndex's answer for a name the library lacks.
inline constexpr uint32_t kInvalidEffectIndex = 0xFFFFFFFF;

// Reserved slots keep the later ones in place; this manager answers 0.

// Slots 3-15.
struct IModulon : IUnknown {
    // 3: a new effect with one reference owned by the caller, or null.
    virtual IVideoEffect* CreateEffect(const char* libraryName, int32_t effectIndex) = 0;
    // 4
    virtual intptr_t Reserved4() = 0;
    // 5: a new frame processor with one reference owned by the caller.
    virtual IFrameProcessor4* CreateFrameProcessor() = 0;
    // 6: a new preset saver with one reference owned by the caller.
    virtual IPresetSaver2* CreatePresetSaver(const char* libraryName, int32_t effectIndex) = 0;
    // 7, 8: the GL library's objects, no reference added, or null.
    virtual IGLContextManager* GetGLContextManager() = 0;
    virtual IGLResourceManager* GetGLResourceManager() = 0;
    // 9: stores a copy of the host information (null clears it); always true.
    virtual bool SetHostInfo(const HostInfo* info) = 0;
    // 10
    virtual intptr_t Reserved10() = 0;
    // 11: opens the vendor's support page for a registered effect.
    virtual bool OpenSupportPageForEffect(IVideoEffect* effect, IVideoEffect* registeredEffect, int32_t pageId,
                                          void* ownerWindow) = 0;
    // 12: the desktop program's information page for a registered effect;
    // `reserved` is passed on unused.
    virtual bool ShowInfoForEffect(IVideoEffect* effect, IVideoEffect* registeredEffect, void* reserved,
                                   uint32_t flags) = 0;
    // 13: an update check for a registered effect, at most once every 22 hours.
    virtual bool CheckForUpdatesForEffect(IVideoEffect* effect, IVideoEffect* registeredEffect, void* reserved) = 0;
    // 14, 15
    virtual intptr_t Reserved14() = 0;
    virtual intptr_t Reserved15() = 0;

protected:
    ~IModulon() = default;
};

// Slots 16-17.
struct IModulon2 : IModulon {
    // 16: a setting of a library (null: the shared ones) into a zeroed buffer
    // of bufferSize bytes; the index is accepted and not used.
    virtual bool GetSetting(const char* libraryName, int32_t effectIndex, const char* settingName, char* buffer,
                            uint32_t bufferSize) = 0;
    // 17: a new custom user interface with one reference owned by the
    // caller, or null; hostObject may be null.
    virtual IEffectCustomUI2* CreateCustomUI(const char* libraryName, int32_t effectIndex, IUnknown* hostObject) = 0;

protected:
    ~IModulon2() = default;
};

// Slots 18-27.
struct IModulon3 : IModulon2 {
    // 18: GetSetting for the library of an effect the manager created.
    virtual bool GetEffectSetting(IVideoEffect* effect, const char* settingName, char* buffer, uint32_t bufferSize) = 0;
    // 19
    virtual intptr_t Reserved19() = 0;
    // 20: opens the vendor's support page; true when the browser took it.
    virtual bool OpenSupportPage(IVideoEffect* effect, const char* libraryName, int32_t effectIndex, int32_t pageId,
                                 void* ownerWindow) = 0;
    // 21: the desktop program's information page; true when a new desktop
    // program process was started.
    virtual bool ShowInfo(IVideoEffect* effect, const char* libraryName, int32_t effectIndex, void* reserved,
                          uint32_t flags) = 0;
    // 22: an update check when the shared reminder is due; true when the
    // request was passed on.
    virtual bool CheckForUpdates(IVideoEffect* effect, const char* libraryName, int32_t effectIndex,
                                 void* reserved) = 0;
    // 23, 24
    virtual intptr_t Reserved23() = 0;
    virtual intptr_t Reserved24() = 0;
    // 25: the index of a named effect, or kInvalidEffectIndex.
    virtual uint32_t GetEffectIndex(const char* libraryName, const char* effectName) = 0;
    // 26, 27
    virtual intptr_t Reserved26() = 0;
    virtual intptr_t Reserved27() = 0;

protected:
    ~IModulon3() = default;
};
