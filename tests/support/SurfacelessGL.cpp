#include "tests/support/SurfacelessGL.h"

#include "tests/support/GLDriverResidency.h"

#include <EGL/eglext.h>

namespace corvane::testing::gl {

SurfacelessGL::SurfacelessGL()
{
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (getPlatformDisplay != nullptr)
        display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr) || !eglBindAPI(EGL_OPENGL_API)) {
        missing = "no surfaceless EGL display";
        return;
    }
    // Initialising loaded the driver; terminating would unload it.
    KeepGLDriversResident();
    const EGLint attributes[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
    EGLint count = 0;
    if (!eglChooseConfig(display, attributes, &config, 1, &count) || count < 1) {
        config = nullptr;
        missing = "no OpenGL configuration";
    }
}

SurfacelessGL::~SurfacelessGL()
{
    if (display == EGL_NO_DISPLAY)
        return;
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    for (EGLContext context : contexts)
        eglDestroyContext(display, context);
    eglTerminate(display);
}

EGLContext SurfacelessGL::CreateContext(const EGLint* attributes)
{
    if (config == nullptr)
        return EGL_NO_CONTEXT;
    const EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, attributes);
    if (context == EGL_NO_CONTEXT) {
        missing = "no OpenGL context";
        return EGL_NO_CONTEXT;
    }
    contexts.push_back(context);
    return context;
}

bool SurfacelessGL::MakeCurrent(EGLContext context) const
{
    return display != EGL_NO_DISPLAY && eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context) == EGL_TRUE;
}

} // namespace corvane::testing::gl
