// The vendor's support page. Not opened yet: every request answers false.
#include "modulon/CModulon.h"

bool CModulon::OpenSupportPageForEffect(IVideoEffect* /*effect*/, IVideoEffect* /*registeredEffect*/,
                                        int32_t /*pageId*/, void* /*ownerWindow*/)
{
    return false;
}

bool CModulon::OpenSupportPage(IVideoEffect* /*effect*/, const char* /*libraryName*/, int32_t /*effectIndex*/,
                               int32_t /*pageId*/, void* /*ownerWindow*/)
{
    return false;
}
