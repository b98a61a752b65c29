// Update checks through the desktop program, at most once every 22 hours.
#include "modulon/CModulon.h"

#include "modulon/outward/OutwardActions.h"

#include "platform/diag/Boundary.h"

namespace corvane::modulon {

// Passes both effects on to the reminders object, which makes the decision. An exception ends at
// the boundary and the host gets false.
bool CModulon::CheckForUpdatesForEffect(IVideoEffect* effect, IVideoEffect* registeredEffect, void* reserved)
{
    return corvane::diag::Boundary("CModulon::CheckForUpdatesForEffect", false, [&] {
        return Outward().Reminders().CheckForUpdatesForEffect(effect, registeredEffect, reserved);
    });
}

// The caller names the library and effect index itself, so neither is looked up here.
bool CModulon::CheckForUpdates(IVideoEffect* effect, const char* libraryName, int32_t effectIndex, void* reserved)
{
    return corvane::diag::Boundary("CModulon::CheckForUpdates", false, [&] {
        return Outward().Reminders().CheckForUpdates(effect, libraryName, effectIndex, reserved);
    });
}

// Asks for a whole family, so no effect index is involved; exceptions again give false.
bool CModulon::CheckForFamilyUpdates(IVideoEffect* effect, const char* familyName)
{
    return corvane::diag::Boundary("CModulon::CheckForFamilyUpdates", false,
                                   [&] { return Outward().Reminders().CheckForFamilyUpdates(effect, familyName); });
}

} // namespace corvane::modulon
