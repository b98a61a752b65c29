// Update checks through the desktop program, at most once every 22 hours.
#include "modulon/CModulon.h"

#include "modulon/outward/OutwardActions.h"

bool CModulon::CheckForUpdatesForEffect(IVideoEffect* effect, IVideoEffect* registeredEffect, void* reserved)
{
    try {
        return Outward().Reminders().CheckForUpdatesForEffect(effect, registeredEffect, reserved);
    } catch (...) {
        return false;
    }
}

bool CModulon::CheckForUpdates(IVideoEffect* effect, const char* libraryName, int32_t effectIndex, void* reserved)
{
    try {
        return Outward().Reminders().CheckForUpdates(effect, libraryName, effectIndex, reserved);
    } catch (...) {
        return false;
    }
}

bool CModulon::CheckForFamilyUpdates(IVideoEffect* effect, const char* familyName)
{
    try {
        return Outward().Reminders().CheckForFamilyUpdates(effect, familyName);
    } catch (...) {
        return false;
    }
}
