// The vendor's support page.
#include "modulon/CModulon.h"

#include "modulon/outward/OutwardActions.h"

bool CModulon::OpenSupportPageForEffect(IVideoEffect* effect, IVideoEffect* registeredEffect, int32_t pageId,
                                        void* ownerWindow)
{
    try {
        return Outward().Support().OpenSupportPageForEffect(effect, registeredEffect, pageId, ownerWindow);
    } catch (...) {
        return false;
    }
}

bool CModulon::OpenSupportPage(IVideoEffect* effect, const char* libraryName, int32_t effectIndex, int32_t pageId,
                               void* ownerWindow)
{
    try {
        return Outward().Support().OpenSupportPage(effect, libraryName, effectIndex, pageId, ownerWindow);
    } catch (...) {
        return false;
    }
}
