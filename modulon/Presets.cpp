// Preset savers. None is made yet: every request answers null.
#include "modulon/CModulon.h"

IPresetSaver2* CModulon::CreatePresetSaver(const char* /*libraryName*/, int32_t /*effectIndex*/) { return nullptr; }
