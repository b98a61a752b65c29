// The custom user interface that IModulon3::CreateCustomUI hands out: it
// wraps the object of a custom-UI library (or of an effect library with its
// own custom user interface) together with the library name, the effect
// index and the caller's host object. It lives by its own reference count,
// independent of the manager, and is not counted among the library's live
// objects.
#pragma once

#include "modulon/interfaces/ServiceInterfaces.h"
#include "modulon/interfaces/SiblingInterfaces.h"
#include "common/CVString.h"

#include <atomic>
#include <cstdint>

namespace corvane::modulon {

class CustomUIWrapper final : public IEffectCustomUI2 {
public:
    // Adds one reference to ui and to hostObject (either may be null); the
    // wrapper starts with count 1. A null library name is kept as empty.
    CustomUIWrapper(ICustomUI* ui, const char* libraryName, int32_t effectIndex, IUnknown* hostObject) noexcept;
    CustomUIWrapper(const CustomUIWrapper&) = delete;
    CustomUIWrapper& operator=(const CustomUIWrapper&) = delete;

    HRESULT QueryInterface(const GUID& iid, void** object) override;
    uint32_t AddRef() override;
    uint32_t Release() override;

    // False without a wrapped object; otherwise the object's Invoke on a copy
    // of the caller's record (the default record when none is given).
    bool Invoke(intptr_t first, intptr_t second, const UIScaleRecord* scale) override;
    // The wrapped object's record for the two values, or the default record
    // without an object, copied to `scale`; answers `scale`.
    UIScaleRecord* GetUIScale(UIScaleRecord* scale, intptr_t first, intptr_t second) override;
    // The wrapped object's answer, or 0 without one.
    intptr_t Forward(intptr_t first, intptr_t second, intptr_t third) override;

private:
    // The seventh entry of the table; callers of the interface never use it.
    virtual ~CustomUIWrapper();

    CVString libraryName;
    ICustomUI* ui = nullptr;
    IUnknown* hostObject = nullptr;
    std::atomic<int32_t> refCount{1};
    int32_t effectIndex = 0;
};

} // namespace corvane::modulon
