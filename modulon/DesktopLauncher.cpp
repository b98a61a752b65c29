// The desktop program: its information page and its version.
#include "modulon/CModulon.h"

#include "modulon/outward/OutwardActions.h"

bool CModulon::ShowInfoForEffect(IVideoEffect* effect, IVideoEffect* registeredEffect, void* reserved, uint32_t flags)
{
    try {
        return Outward().Launcher().ShowInfoForEffect(effect, registeredEffect, reserved, flags);
    } catch (...) {
        return false;
    }
}

bool CModulon::ShowInfo(IVideoEffect* effect, const char* libraryName, int32_t effectIndex, void* reserved,
                        uint32_t flags)
{
    try {
        return Outward().Launcher().ShowInfo(effect, libraryName, effectIndex, reserved, flags);
    } catch (...) {
        return false;
    }
}

ProductVersion CModulon::GetStowdeckVersion()
{
    try {
        return Outward().Launcher().GetStowdeckVersion();
    } catch (...) {
        return ProductVersion{0, 0, 0};
    }
}
