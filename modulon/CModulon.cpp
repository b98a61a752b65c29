#include "modulon/CModulon.h"
#include "modulon/OutprocBundle.h"
#include "modulon/OutwardBridge.h"

#include "common/Bundles.h"
#include "common/CCritSect.h"

#include "platform/diag/Boundary.h"

#include <new>

namespace corvane::modulon {

namespace {

// The one manager, or null. Read and written only under the singleton lock.
CModulon* singleton = nullptr;

} // namespace

IModulon3* CModulon::Obtain() noexcept
{
    Common::SingletonLockScope singletonLock;
    if (singleton != nullptr) {
        // A dormant manager (count 0) comes back to life here, and only here.
        singleton->AddRef();
        return singleton->Self();
    }
    try {
        singleton = new CModulon();
    } catch (...) {
        corvane::diag::ReportCurrentException("CModulon::Obtain");
        singleton = nullptr;
    }
    return singleton != nullptr ? singleton->Self() : nullptr;
}

CModulon::CModulon()
{
    DiscoverInstalledProducts();
    SelectImageKernels();
}

CModulon::~CModulon()
{
    Common::SingletonLockScope singletonLock; // re-entered when called from Release
    {
        CCritSectLock guard(&lock);
        WriteUsageStatistics();
        outproc.reset();
        // Nothing is left to release after a release pass that let us go;
        // run it again for any other way here.
        ReleaseCustomUIs();
        ReleaseEffectLibraries();
        ReleaseGLLibrary();
    }
    if (singleton == this)
        singleton = nullptr;
}

HRESULT CModulon::QueryInterface(const GUID& iid, void** object)
{
    if (object == nullptr)
        return E_POINTER;
    *object = nullptr;
    void* answer = nullptr;
    if (iid == IID_ITelemetryCollection)
        answer = static_cast<ITelemetryCollection*>(this);
    else if (iid == IID_IModulon || iid == IID_IModulon3 || iid == IID_IModulon2 || iid == IID_IUnknown)
        answer = Self();
    else if (iid == IID_IMultiLingualFactory)
        answer = static_cast<IMultiLingualFactory*>(this);
    else if (iid == IID_IGlobalLogger) {
        // The logger keeps its own count: the manager's stays as it is.
        CCritSectLock guard(&lock);
        try {
            if (glLogger == nullptr)
                EnsureGLLibrary();
        } catch (...) {
            corvane::diag::ReportCurrentException("CModulon::QueryInterface");
        }
        if (glLogger == nullptr)
            return E_NOINTERFACE;
        glLogger->AddRef();
        *object = glLogger;
        return S_OK;
    } else if (iid == IID_IGetHostInfo)
        answer = static_cast<IGetHostInfo*>(this);
    else if (iid == IID_IProductNameQuery || iid == IID_IProductNameQuery2 || iid == IID_IProductNameQuery3)
        answer = static_cast<IProductNameQuery3*>(this);
    else if (iid == IID_IStowdeckVersionQuery)
        answer = static_cast<IStowdeckVersionQuery*>(this);
    else if (iid == IID_IUpdateCheck)
        answer = static_cast<IUpdateCheck*>(this);
    if (answer == nullptr)
        return E_NOINTERFACE;
    AddRef();
    *object = answer;
    return S_OK;
}

uint32_t CModulon::AddRef() { return static_cast<uint32_t>(refCount.fetch_add(1, std::memory_order_acq_rel) + 1); }

uint32_t CModulon::Release()
{
    // Above 1 the count cannot reach 0 behind us: no lock.
    int32_t current = refCount.load(std::memory_order_acquire);
    while (current > 1) {
        if (refCount.compare_exchange_weak(current, current - 1, std::memory_order_acq_rel))
            return static_cast<uint32_t>(current - 1);
    }

    // The last reference: the count reaches 0 only under the singleton lock,
    // which GetModulon also holds, so no GetModulon hands out an object that
    // is being destroyed.
    Common::EnterSingletonLock();
    lock.Enter();
    const int32_t now = refCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (now != 0) {
        // Another thread's GetModulon added a reference meanwhile.
        lock.Leave();
        Common::LeaveSingletonLock();
        return static_cast<uint32_t>(now);
    }
    bool destroy = false;
    try {
        destroy = RunReleasePass();
    } catch (...) {
        corvane::diag::ReportCurrentException("CModulon::Release");
        destroy = false;
    }
    lock.Leave();
    if (destroy)
        delete this; // leaves no manager behind; the singleton lock is still ours
    Common::LeaveSingletonLock();
    return 0;
}

bool CModulon::RunReleasePass()
{
    CCritSectLock guard(&lock);
    ReleaseCustomUIs();
    ReleaseEffectLibraries();
    outproc.reset();
    // The GL library does not count: it stays until destruction.
    return libraries.empty() && !customUIModule.IsOpen() && !customUIModuleEdius.IsOpen();
}

// Reserved slots keep the later ones in place.
intptr_t CModulon::Reserved4() { return 0; }
intptr_t CModulon::Reserved10() { return 0; }
intptr_t CModulon::Reserved14() { return 0; }
intptr_t CModulon::Reserved15() { return 0; }
intptr_t CModulon::Reserved19() { return 0; }
intptr_t CModulon::Reserved23() { return 0; }
intptr_t CModulon::Reserved24() { return 0; }
intptr_t CModulon::Reserved26() { return 0; }
intptr_t CModulon::Reserved27() { return 0; }

} // namespace corvane::modulon
