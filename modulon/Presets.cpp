// Preset savers.
#include "modulon/CModulon.h"

#include "modulon/outward/OutwardActions.h"

#include "platform/diag/Boundary.h"

namespace corvane::modulon {

// The outward actions do the work, built by Outward() if this is their first use; Boundary is
// given nullptr as the fallback answer.
IPresetSaver2* CModulon::CreatePresetSaver(const char* libraryName, int32_t effectIndex)
{
    return corvane::diag::Boundary("CModulon::CreatePresetSaver", nullptr,
                                   [&] { return Outward().CreatePresetSaver(Self(), libraryName, effectIndex); });
}

} // namespace corvane::modulon
