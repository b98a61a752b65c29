#include "tessway/CTesswayB.h"

#include "tessway/CTesswayBEffect.h"
#include "tessway/GLContextGuard.h"
#include "tessway/PluginBlacklist.h"

#include "common/CCritSect.h"

#include "platform/diag/Boundary.h"

#include <atomic>
#include <memory>
#include <new>
#include <set>

namespace corvane::tessway {

namespace {

// Process-wide state of the library. The manager pointer is kept without a
// reference: the manager outlives every library it has bound.
std::atomic<IModulon3*> keptManager{nullptr};
CTesswayB* libraryObject = nullptr;
bool scanTried = false;

} // namespace

IModulon3* KeptManager() noexcept { return keptManager.load(); }

CTesswayB* LibraryObject() noexcept
{
    Common::SingletonLockScope guard;
    return libraryObject;
}

IEffectLibrary* BindLibrary(IModulon3* manager) noexcept
{
    Common::SingletonLockScope guard;
    IModulon3* none = nullptr;
    if (manager != nullptr)
        keptManager.compare_exchange_strong(none, manager);
    if (libraryObject == nullptr)
        libraryObject = new (std::nothrow) CTesswayB();
    return libraryObject;
}

void AbandonLibraryObject() noexcept
{
    Common::SingletonLockScope guard;
    if (libraryObject != nullptr)
        libraryObject->AbandonPlugins();
    delete libraryObject;
    libraryObject = nullptr;
}

CTesswayB::CTesswayB() noexcept = default;

CTesswayB::~CTesswayB() { UnloadPlugins(); }

HRESULT CTesswayB::QueryInterface(const GUID& iid, void** object)
{
    if (object == nullptr)
        return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IEffectLibrary) {
        *object = static_cast<IEffectLibrary*>(this);
    } else if (iid == IID_ITesswayEffectLibrary) {
        *object = static_cast<ITesswayEffectLibrary*>(this);
    } else {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

const char* CTesswayB::GetName() { return "Tessway"; }

IVideoEffect* CTesswayB::CreateEffect(uint32_t effectIndex)
{
    try {
        {
            // The manager calls under its own lock; this one keeps the scan
            // single for callers that do not.
            Common::SingletonLockScope guard;
            if (!scanned && !scanTried) {
                ScanPlugins();
                // Also after a failure: a scan that failed is not tried again.
                scanTried = true;
            }
        }
        if (!scanned || effectIndex >= entries.size())
            return nullptr;
        const EffectEntry& entry = entries[effectIndex];
        if (entry.plugin == nullptr)
            return nullptr;
        const std::string bundlePath = entry.plugin->getBinary().getBundlePath();
        if (PluginBlacklist::Get().IsBlacklisted(bundlePath))
            return nullptr;
        const std::string context = entry.context;
        if (context.empty())
            return nullptr;

        auto effect = std::make_unique<CTesswayBEffect>(static_cast<int32_t>(entries.size()));
        bool bound = false;
        {
            MonitoredScope mark(bundlePath);
            bound = effect->InitFromPlugin(host.get(), entry.plugin, context);
        }
        if (!bound)
            return nullptr;
        return effect.release();
    } catch (...) {
        corvane::diag::ReportCurrentException("CTesswayB::CreateEffect");
        return nullptr;
    }
}

IFrameProcessor4* CTesswayB::CreateFrameProcessor()
{
    IModulon3* manager = KeptManager();
    if (manager == nullptr)
        return nullptr;
    return corvane::diag::Boundary("CTesswayB::CreateFrameProcessor", nullptr,
                                   [&] { return manager->CreateFrameProcessor(); });
}

int32_t CTesswayB::NoCrashInPreviousRun() { return PluginBlacklist::Get().CrashFound() ? 0 : 1; }

void CTesswayB::AbandonPlugins() noexcept
{
    // Destroying the handler would unload its plug-ins and the host would
    // take descriptors with it that plug-in objects still point at; both are
    // left for the exiting process.
    (void)imageEffectCache.release();
    (void)host.release();
    entries.clear();
    scanned = false;
}

void CTesswayB::UnloadPlugins() noexcept
{
    if (imageEffectCache) {
        // Plug-ins may make contexts of their own current while they unload.
        GLContextGuard keepContext;
        // A plug-in listed under two contexts is told once.
        std::set<OFX::Host::ImageEffect::ImageEffectPlugin*> told;
        for (const EffectEntry& entry : entries) {
            if (entry.plugin == nullptr || !told.insert(entry.plugin).second)
                continue;
            try {
                if (entry.plugin->hasPluginHandle())
                    entry.plugin->unload();
            } catch (...) {
                corvane::diag::ReportCurrentException("CTesswayB::UnloadPlugins");
            }
        }
        try {
            imageEffectCache.reset();
        } catch (...) {
            corvane::diag::ReportCurrentException("CTesswayB::UnloadPlugins");
        }
    }
    entries.clear();
    try {
        host.reset();
    } catch (...) {
        corvane::diag::ReportCurrentException("CTesswayB::UnloadPlugins");
    }
    scanned = false;
}

} // namespace corvane::tessway
