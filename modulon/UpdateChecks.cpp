// Update checks through the desktop program. Not passed on yet: every
// request answers false.
#include "modulon/CModulon.h"

bool CModulon::CheckForUpdatesForEffect(IVideoEffect* /*effect*/, IVideoEffect* /*registeredEffect*/,
                                        void* /*reserved*/)
{
    return false;
}

bool CModulon::CheckForUpdates(IVideoEffect* /*effect*/, const char* /*libraryName*/, int32_t /*effectIndex*/,
                               void* /*reserved*/)
{
    return false;
}

bool CModulon::CheckForFamilyUpdates(IVideoEffect* /*effect*/, const char* /*familyName*/) { return false; }
