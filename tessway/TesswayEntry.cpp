// The two exports of the bridge library. Everything else it holds is
// hidden: the version script lets only these two out.
#include "tessway/CTesswayB.h"

#include "common/DLLDependentObject.h"

#include "platform/settings/SettingsStore.h"

#define TESSWAY_EXPORT extern "C" __attribute__((visibility("default")))

// The bridge's library object, bound to the first manager that is given; the
// same object on every call, no reference added.
TESSWAY_EXPORT IEffectLibrary* GetEffectLibraryWithManager(IModulon3* manager)
{
    return corvane::tessway::BindLibrary(manager);
}

// 0 for as long as the library object lives, which is until the library is
// detached: the manager never unloads the bridge.
TESSWAY_EXPORT bool CanUnloadDLLNow() { return Common::CanUnloadNow() != 0; }

namespace {

// Process detach. The library is linked never to be unloaded, so this runs
// only while the process exits, after every static object of the plug-in
// binaries was destroyed: no call may go into a plug-in any more, so the
// library object is let go without telling them. Our copy of the settings
// store closes its database connections.
__attribute__((destructor)) void DetachLibrary()
{
    corvane::tessway::AbandonLibraryObject();
    corvane::settings::CloseAll();
}

} // namespace
