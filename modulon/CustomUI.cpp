// Custom user interfaces for effects. No custom-UI library is loaded yet:
// every request answers null.
#include "modulon/CModulon.h"

IEffectCustomUI2* CModulon::CreateCustomUI(const char* /*libraryName*/, int32_t /*effectIndex*/,
                                           IUnknown* /*hostObject*/)
{
    return nullptr;
}
