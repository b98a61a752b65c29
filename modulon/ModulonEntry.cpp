// The two exports of the manager library. Everything else it holds is
// hidden: the version script lets only these two out.
#include "modulon/CModulon.h"

#include "common/DLLDependentObject.h"

#include "platform/settings/SettingsStore.h"

#define MODULON_EXPORT extern "C" __attribute__((visibility("default")))

MODULON_EXPORT IModulon3* GetModulon() { return corvane::modulon::CModulon::Obtain(); }

// True when no manager (live or dormant) and no other counted object of this
// library is alive.
MODULON_EXPORT bool CanUnloadDLLNow() { return Common::CanUnloadNow() != 0; }

namespace {

// A host may unload us once CanUnloadDLLNow allows it: our copy of the
// settings store must not leave its database connections open behind us.
__attribute__((destructor)) void CloseSettingsOnUnload() { corvane::settings::CloseAll(); }

} // namespace
