// The two exports of the manager library. Everything else it holds is
// hidden: the version script lets only these two out.
#include "modulon/CModulon.h"

#include "common/DLLDependentObject.h"

#define MODULON_EXPORT extern "C" __attribute__((visibility("default")))

MODULON_EXPORT IModulon3* GetModulon() { return CModulon::Obtain(); }

// True when no manager (live or dormant) and no other counted object of this
// library is alive.
MODULON_EXPORT bool CanUnloadDLLNow() { return Common::CanUnloadNow() != 0; }
