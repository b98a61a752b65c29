// The bridge's library object: the effect list built by the plug-in scan,
// the OpenFX host and image-effect handler it owns, and the two interfaces
// the effect manager reaches it through. Not reference counted: there is one
// per process and it lives until the library is detached.
#pragma once

#include "tessway/CVOFXHost.h"

#include "common/DLLDependentObject.h"

#include "modulon/interfaces/ModulonInterfaces.h"

#include <memory>
#include <string>
#include <vector>

namespace corvane::tessway {

// One offered effect: a plug-in in one context.
struct EffectEntry {
    OFX::Host::ImageEffect::ImageEffectPlugin* plugin = nullptr; // the layer's
    std::string context;
};

// What a scan contributes to the effect list, before it is joined.
struct EffectLists {
    std::vector<EffectEntry> filter;
    std::vector<EffectEntry> transition;
    std::vector<EffectEntry> general;
    std::vector<EffectEntry> generator; // never offered
};

// Sorts the handler's offered plug-ins into the lists by context, and joins
// the lists that are offered: filter, then transition, then general.
EffectLists SortByContext(const std::vector<OFX::Host::ImageEffect::ImageEffectPlugin*>& offered);
std::vector<EffectEntry> OfferedEntries(const EffectLists& lists);

// The manager interface kept for the process (the first non-null one given
// to GetEffectLibraryWithManager); null when none was given yet.
IModulon3* KeptManager() noexcept;

class CTesswayB : public DLLDependentObject, public IEffectLibrary, public ITesswayEffectLibrary {
public:
    CTesswayB() noexcept;
    ~CTesswayB() override;
    CTesswayB(const CTesswayB&) = delete;
    CTesswayB& operator=(const CTesswayB&) = delete;

    // IUnknown, for both interfaces.
    HRESULT QueryInterface(const GUID& iid, void** object) override;
    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 0; }

    // IEffectLibrary
    const char* GetName() override;
    IVideoEffect* CreateEffect(uint32_t effectIndex) override;
    void Spare5() override {}
    int64_t Spare6() override { return 0; }
    IFrameProcessor4* CreateFrameProcessor() override;
    int64_t Spare8() override { return 0; }

    // ITesswayEffectLibrary
    int32_t NoCrashInPreviousRun() override;

    // The whole scan; true on success. Runs once per process, from the first
    // CreateEffect.
    bool ScanPlugins();
    // Sends the unload action to the loaded plug-ins of the list and lets the
    // host and the handler go.
    void UnloadPlugins() noexcept;
    // At process exit: the plug-in binaries' own static state is gone, so
    // nothing is sent to them and nothing of theirs is released; the host,
    // the handler and the list are left as they are for the process to drop.
    void AbandonPlugins() noexcept;

    const std::vector<EffectEntry>& Entries() const { return entries; }
    CVOFX::Host* GetHost() const { return host.get(); }

private:
    bool scanned = false;
    std::unique_ptr<CVOFX::Host> host;
    std::unique_ptr<OFX::Host::ImageEffect::PluginCache> imageEffectCache;
    std::vector<EffectEntry> entries;
};

// The process-wide state behind the exports.
CTesswayB* LibraryObject() noexcept;
IEffectLibrary* BindLibrary(IModulon3* manager) noexcept;
// At process exit: the library object goes without one call into a plug-in.
void AbandonLibraryObject() noexcept;

} // namespace corvane::tessway
