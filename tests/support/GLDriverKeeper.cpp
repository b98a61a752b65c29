// Preloaded into programs that the tests start (the desktop program with its
// windows), which cannot link the graphics test support: the GL libraries'
// closing of a driver module is passed over, so the driver stays mapped until
// the program's leak check, as in the test processes themselves.
#include "tests/support/GLDriverResidency.h"

#include <dlfcn.h>
#include <link.h>

extern "C" __attribute__((visibility("default"))) int dlclose(void* handle)
{
    using Close = int (*)(void*);
    static const Close next = reinterpret_cast<Close>(dlsym(RTLD_NEXT, "dlclose"));
    link_map* module = nullptr;
    if (dlinfo(handle, RTLD_DI_LINKMAP, &module) == 0 && module != nullptr && module->l_name != nullptr &&
        corvane::testing::gl::IsGLDriverModule(module->l_name))
        return 0;
    return next != nullptr ? next(handle) : -1;
}
