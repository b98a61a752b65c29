// The desktop program: its information page and its version.
#include "modulon/CModulon.h"

#include "modulon/outward/OutwardActions.h"

#include "platform/diag/Boundary.h"

namespace corvane::modulon {

// Outward() runs inside the lambda, so an exception while it makes its object on first use also
// ends as false, as one from the launcher does.
bool CModulon::ShowInfoForEffect(IVideoEffect* effect, IVideoEffect* registeredEffect, void* reserved, uint32_t flags)
{
    return corvane::diag::Boundary("CModulon::ShowInfoForEffect", false, [&] {
        return Outward().Launcher().ShowInfoForEffect(effect, registeredEffect, reserved, flags);
    });
}

// Here the effect is described by library name and index instead of a registered effect pointer;
// both are handed on unchecked.
bool CModulon::ShowInfo(IVideoEffect* effect, const char* libraryName, int32_t effectIndex, void* reserved,
                        uint32_t flags)
{
    return corvane::diag::Boundary("CModulon::ShowInfo", false, [&] {
        return Outward().Launcher().ShowInfo(effect, libraryName, effectIndex, reserved, flags);
    });
}

ProductVersion CModulon::GetStowdeckVersion()
{
    // Version 0.0.0 is the fallback when the lookup throws.
    return corvane::diag::Boundary("CModulon::GetStowdeckVersion", ProductVersion{0, 0, 0},
                                   [&] { return Outward().Launcher().GetStowdeckVersion(); });
}

} // namespace corvane::modulon
