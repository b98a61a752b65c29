// The vendor's support page.
#include "modulon/CModulon.h"

#include "modulon/outward/OutwardActions.h"

#include "platform/diag/Boundary.h"

namespace corvane::modulon {

// Hands the request with both effects to the support object behind Outward(). Boundary keeps an
// exception from reaching the host, which then gets false.
bool CModulon::OpenSupportPageForEffect(IVideoEffect* effect, IVideoEffect* registeredEffect, int32_t pageId,
                                        void* ownerWindow)
{
    return corvane::diag::Boundary("CModulon::OpenSupportPageForEffect", false, [&] {
        return Outward().Support().OpenSupportPageForEffect(effect, registeredEffect, pageId, ownerWindow);
    });
}

// For callers that already know the library name and effect index; both are passed on unchanged.
bool CModulon::OpenSupportPage(IVideoEffect* effect, const char* libraryName, int32_t effectIndex, int32_t pageId,
                               void* ownerWindow)
{
    return corvane::diag::Boundary("CModulon::OpenSupportPage", false, [&] {
        return Outward().Support().OpenSupportPage(effect, libraryName, effectIndex, pageId, ownerWindow);
    });
}

} // namespace corvane::modulon
