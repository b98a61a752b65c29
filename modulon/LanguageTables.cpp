// Language string tables. None is made yet: every request answers null.
#include "modulon/CModulon.h"

IMultiLingual* CModulon::CreateMultiLingual(const char* /*familyName*/, const char* /*language*/) { return nullptr; }
