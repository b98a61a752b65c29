// Settings queries of hosts and effect libraries. Not answered yet: every
// query fails and leaves the caller's buffer as it is.
#include "modulon/CModulon.h"

bool CModulon::GetSetting(const char* /*libraryName*/, int32_t /*effectIndex*/, const char* /*settingName*/,
                          char* /*buffer*/, uint32_t /*bufferSize*/)
{
    return false;
}

bool CModulon::GetEffectSetting(IVideoEffect* /*effect*/, const char* /*settingName*/, char* /*buffer*/,
                                uint32_t /*bufferSize*/)
{
    return false;
}
