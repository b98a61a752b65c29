// Preset savers.
#include "modulon/CModulon.h"

#include "modulon/outward/OutwardActions.h"

IPresetSaver2* CModulon::CreatePresetSaver(const char* libraryName, int32_t effectIndex)
{
    try {
        return Outward().CreatePresetSaver(Self(), libraryName, effectIndex);
    } catch (...) {
        return nullptr;
    }
}
