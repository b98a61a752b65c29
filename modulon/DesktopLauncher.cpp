// The desktop program: its information page and its version. Not started
// yet: every request answers false, the version 0.0.0.
#include "modulon/CModulon.h"

bool CModulon::ShowInfoForEffect(IVideoEffect* /*effect*/, IVideoEffect* /*registeredEffect*/, void* /*reserved*/,
                                 uint32_t /*flags*/)
{
    return false;
}

bool CModulon::ShowInfo(IVideoEffect* /*effect*/, const char* /*libraryName*/, int32_t /*effectIndex*/,
                        void* /*reserved*/, uint32_t /*flags*/)
{
    return false;
}

ProductVersion CModulon::GetStowdeckVersion() { return ProductVersion{0, 0, 0}; }
