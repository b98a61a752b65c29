#include "tessway/GLContextGuard.h"

#include <dlfcn.h>

#include <initializer_list>

namespace tessway {

namespace {

constexpr int32_t kEGLDraw = 0x3059;
constexpr int32_t kEGLRead = 0x305A;

// The entry points of the EGL and GLX libraries already in the process;
// looked up at every guard, so a library the host loads later is found too.
struct EGLCalls {
    void* (*getCurrentDisplay)() = nullptr;
    void* (*getCurrentContext)() = nullptr;
    void* (*getCurrentSurface)(int32_t) = nullptr;
    unsigned (*makeCurrent)(void*, void*, void*, void*) = nullptr;
    void* (*getProcAddress)(const char*) = nullptr;

    bool ok() const { return getCurrentDisplay && getCurrentContext && getCurrentSurface && makeCurrent; }
};

struct GLXCalls {
    void* (*getCurrentDisplay)() = nullptr;
    void* (*getCurrentContext)() = nullptr;
    unsigned long (*getCurrentDrawable)() = nullptr;
    unsigned long (*getCurrentReadDrawable)() = nullptr;
    int (*makeContextCurrent)(void*, unsigned long, unsigned long, void*) = nullptr;

    bool ok() const
    {
        return getCurrentDisplay && getCurrentContext && getCurrentDrawable && getCurrentReadDrawable &&
               makeContextCurrent;
    }
};

template <typename F>
void Find(void* library, const char* name, F& function)
{
    function = reinterpret_cast<F>(dlsym(library, name));
}

// A library of the process by file name, or null when it is not loaded. The
// handle is given back at once: the library stays loaded by whoever loaded it.
void* Loaded(const char* fileName)
{
    void* library = dlopen(fileName, RTLD_NOW | RTLD_NOLOAD);
    if (library != nullptr)
        dlclose(library);
    return library;
}

EGLCalls FindEGL()
{
    EGLCalls calls;
    if (void* library = Loaded("libEGL.so.1")) {
        Find(library, "eglGetCurrentDisplay", calls.getCurrentDisplay);
        Find(library, "eglGetCurrentContext", calls.getCurrentContext);
        Find(library, "eglGetCurrentSurface", calls.getCurrentSurface);
        Find(library, "eglMakeCurrent", calls.makeCurrent);
        Find(library, "eglGetProcAddress", calls.getProcAddress);
    }
    return calls;
}

GLXCalls FindGLX()
{
    GLXCalls calls;
    for (const char* fileName : {"libGLX.so.0", "libGL.so.1"}) {
        if (void* library = Loaded(fileName)) {
            Find(library, "glXGetCurrentDisplay", calls.getCurrentDisplay);
            Find(library, "glXGetCurrentContext", calls.getCurrentContext);
            Find(library, "glXGetCurrentDrawable", calls.getCurrentDrawable);
            Find(library, "glXGetCurrentReadDrawable", calls.getCurrentReadDrawable);
            Find(library, "glXMakeContextCurrent", calls.makeContextCurrent);
            if (calls.ok())
                break;
        }
    }
    return calls;
}

void Finish(const EGLCalls& egl)
{
    void (*finish)() = nullptr;
    if (void* library = Loaded("libGL.so.1"))
        Find(library, "glFinish", finish);
    if (finish == nullptr && egl.getProcAddress != nullptr)
        finish = reinterpret_cast<void (*)()>(egl.getProcAddress("glFinish"));
    if (finish != nullptr)
        finish();
}

} // namespace

GLContextGuard::GLContextGuard() noexcept
{
    const EGLCalls e = FindEGL();
    if (e.ok()) {
        egl.display = e.getCurrentDisplay();
        egl.context = e.getCurrentContext();
        egl.draw = e.getCurrentSurface(kEGLDraw);
        egl.read = e.getCurrentSurface(kEGLRead);
    }
    const GLXCalls g = FindGLX();
    if (g.ok()) {
        glx.display = g.getCurrentDisplay();
        glx.context = g.getCurrentContext();
        glx.draw = g.getCurrentDrawable();
        glx.read = g.getCurrentReadDrawable();
    }
}

GLContextGuard::~GLContextGuard()
{
    const EGLCalls e = FindEGL();
    if (e.ok()) {
        EGLState now;
        now.display = e.getCurrentDisplay();
        now.context = e.getCurrentContext();
        now.draw = e.getCurrentSurface(kEGLDraw);
        now.read = e.getCurrentSurface(kEGLRead);
        if (!(now == egl)) {
            if (now.context != nullptr)
                Finish(e);
            if (egl.context != nullptr)
                e.makeCurrent(egl.display, egl.draw, egl.read, egl.context);
            else if (now.display != nullptr)
                e.makeCurrent(now.display, nullptr, nullptr, nullptr); // nothing was current
        }
    }
    const GLXCalls g = FindGLX();
    if (g.ok()) {
        GLXState now;
        now.display = g.getCurrentDisplay();
        now.context = g.getCurrentContext();
        now.draw = g.getCurrentDrawable();
        now.read = g.getCurrentReadDrawable();
        if (!(now == glx)) {
            if (now.context != nullptr)
                Finish(e);
            if (glx.context != nullptr)
                g.makeContextCurrent(glx.display, glx.draw, glx.read, glx.context);
            else if (now.display != nullptr)
                g.makeContextCurrent(now.display, 0, 0, nullptr);
        }
    }
}

} // namespace tessway
