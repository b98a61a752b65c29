// Installed products and the product queries. No product is discovered yet,
// so every effect is available and every query answers "unknown".
#include "modulon/CModulon.h"

void CModulon::DiscoverInstalledProducts() {}

ProductVersion CModulon::GetEffectProductVersion(IVideoEffect* /*effect*/, IVideoEffect* /*registeredEffect*/)
{
    return ProductVersion{0, 0, 0};
}

ProductVersion CModulon::GetProductVersion(IVideoEffect* /*effect*/, const char* /*libraryName*/,
                                           int32_t /*effectIndex*/)
{
    return ProductVersion{0, 0, 0};
}

bool CModulon::GetProductName(IVideoEffect* /*effect*/, const char* /*libraryName*/, int32_t /*effectIndex*/,
                              char* /*buffer*/, uint32_t* /*bufferSize*/)
{
    return false;
}

bool CModulon::GetProductId(IVideoEffect* /*effect*/, const char* /*libraryName*/, int32_t /*effectIndex*/,
                            char* /*buffer*/, uint32_t* /*bufferSize*/)
{
    return false;
}
