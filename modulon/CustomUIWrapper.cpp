/*
 * Passes calls through to a custom-UI object that another library owns, adding the library name,
 * effect index and host object stored at construction. The references taken on both foreign
 * objects in the constructor are given back in the destructor, so the forwarding calls between can
 * use them. An exception from a forwarded call is caught here and answered with false, 0 or the
 * default scale record.
 */
#include "modulon/CustomUIWrapper.h"

#include "platform/diag/Boundary.h"

namespace corvane::modulon {

namespace {

// Objects of other libraries may throw; nothing of that crosses back to the
// caller of the wrapper.
void ReleaseQuietly(IUnknown* object) noexcept
{
    if (object == nullptr)
        return;
    try {
        object->Release();
    } catch (...) {
        corvane::diag::ReportCurrentException("ReleaseQuietly");
    }
}

} // namespace

CustomUIWrapper::CustomUIWrapper(ICustomUI* wrapped, const char* library, int32_t index, IUnknown* host) noexcept
    : libraryName(library), ui(wrapped), hostObject(host), effectIndex(index)
{
    try {
        if (ui != nullptr)
            ui->AddRef();
        if (hostObject != nullptr)
            hostObject->AddRef();
    } catch (...) {
        corvane::diag::ReportCurrentException("CustomUIWrapper::CustomUIWrapper");
    }
}

CustomUIWrapper::~CustomUIWrapper()
{
    ReleaseQuietly(ui);
    ReleaseQuietly(hostObject);
}

HRESULT CustomUIWrapper::QueryInterface(const GUID& iid, void** object)
{
    if (object == nullptr)
        return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IEffectCustomUI2) {
        *object = static_cast<IEffectCustomUI2*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

uint32_t CustomUIWrapper::AddRef()
{
    // fetch_add gives the old value, so the first AddRef on a new wrapper answers 2.
    return static_cast<uint32_t>(refCount.fetch_add(1, std::memory_order_relaxed) + 1);
}

uint32_t CustomUIWrapper::Release()
{
    // acq_rel lets the thread that reaches 0 see what other threads wrote before dropping their
    // references. The result stays in a local because refCount is gone after the delete.
    const int32_t count = refCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (count == 0)
        delete this;
    return static_cast<uint32_t>(count);
}

bool CustomUIWrapper::Invoke(intptr_t first, intptr_t second, const UIScaleRecord* scale)
{
    if (ui == nullptr)
        return false;
    // The wrapped object gets a writable record, so whatever it changes stays in this copy and is
    // lost on return.
    UIScaleRecord copy = scale != nullptr ? *scale : kDefaultUIScaleRecord;
    return corvane::diag::Boundary("CustomUIWrapper::Invoke", false, [&] {
        return ui->Invoke(first, libraryName.CStr(), effectIndex, hostObject, second, &copy);
    });
}

UIScaleRecord* CustomUIWrapper::GetUIScale(UIScaleRecord* scale, intptr_t first, intptr_t second)
{
    UIScaleRecord local = kDefaultUIScaleRecord;
    if (ui != nullptr) {
        try {
            ui->GetUIScale(&local, first, second);
        } catch (...) {
            corvane::diag::ReportCurrentException("CustomUIWrapper::GetUIScale");
            // A call that throws midway may have filled only part of the record, so the defaults
            // are put back whole.
            local = kDefaultUIScaleRecord;
        }
    }
    if (scale != nullptr)
        *scale = local;
    return scale;
}

intptr_t CustomUIWrapper::Forward(intptr_t first, intptr_t second, intptr_t third)
{
    if (ui == nullptr)
        return 0;
    return corvane::diag::Boundary("CustomUIWrapper::Forward", 0, [&] { return ui->Forward(first, second, third); });
}

} // namespace corvane::modulon
