#include "platform/gl/GLPlatform.h"

#include "platform/dynlib/DynamicLibrary.h"

#include <initializer_list>

namespace corvane::gl {
namespace {

constexpr int32_t kEGLDraw = 0x3059;
constexpr int32_t kEGLRead = 0x305A;

constexpr const char* kEGLLibrary = "libEGL.so.1";
constexpr const char* kGLLibrary = "libGL.so.1";
constexpr std::initializer_list<const char*> kGLXLibraries = {"libGLX.so.0", "libGL.so.1"};

// A library of the process by file name; empty when it is not loaded. The
// object holds one more reference only while it lives: the library stays
// loaded by whoever loaded it.
dynlib::Library Loaded(const char* fileName) { return dynlib::Library::Open(fileName, dynlib::kLoadNoLoad); }

template <typename F> void Find(const dynlib::Library& library, const char* name, F& function)
{
    function = library.FindFunction<F>(name);
}

// The entry points of the EGL and GLX libraries already in the process;
// looked up at every use, so a library the host loads later is found too.
struct EGLCalls {
    void* (*getCurrentDisplay)() = nullptr;
    void* (*getCurrentContext)() = nullptr;
    void* (*getCurrentSurface)(int32_t) = nullptr;
    unsigned (*makeCurrent)(void*, void*, void*, void*) = nullptr;
    void* (*getProcAddress)(const char*) = nullptr;

    bool ok() const { return getCurrentDisplay && getCurrentContext && getCurrentSurface && makeCurrent; }

    EGLCurrent Current() const
    {
        EGLCurrent now;
        now.display = getCurrentDisplay();
        now.context = getCurrentContext();
        now.draw = getCurrentSurface(kEGLDraw);
        now.read = getCurrentSurface(kEGLRead);
        return now;
    }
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

    GLXCurrent Current() const
    {
        GLXCurrent now;
        now.display = getCurrentDisplay();
        now.context = getCurrentContext();
        now.draw = getCurrentDrawable();
        now.read = getCurrentReadDrawable();
        return now;
    }
};

EGLCalls FindEGL()
{
    EGLCalls calls;
    if (const dynlib::Library library = Loaded(kEGLLibrary)) {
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
    for (const char* fileName : kGLXLibraries) {
        if (const dynlib::Library library = Loaded(fileName)) {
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
    if (const dynlib::Library library = Loaded(kGLLibrary))
        Find(library, "glFinish", finish);
    if (finish == nullptr && egl.getProcAddress != nullptr)
        finish = reinterpret_cast<void (*)()>(egl.getProcAddress("glFinish"));
    if (finish != nullptr)
        finish();
}

} // namespace

Proc FindProc(const char* name) noexcept
{
    if (name == nullptr)
        return nullptr;
    using GetProc = Proc (*)(const char*);
    if (const dynlib::Library egl = Loaded(kEGLLibrary)) {
        auto current = egl.FindFunction<void* (*)()>("eglGetCurrentContext");
        auto get = egl.FindFunction<GetProc>("eglGetProcAddress");
        if (current != nullptr && get != nullptr && current() != nullptr)
            if (Proc proc = get(name))
                return proc;
    }
    for (const char* glx : kGLXLibraries) {
        if (const dynlib::Library library = Loaded(glx)) {
            auto current = library.FindFunction<void* (*)()>("glXGetCurrentContext");
            auto get = library.FindFunction<GetProc>("glXGetProcAddressARB");
            if (current != nullptr && get != nullptr && current() != nullptr)
                if (Proc proc = get(name))
                    return proc;
        }
    }
    return reinterpret_cast<Proc>(dynlib::FindLoadedSymbol(name));
}

void* CurrentContext() noexcept
{
    if (const dynlib::Library egl = Loaded(kEGLLibrary))
        if (auto current = egl.FindFunction<void* (*)()>("eglGetCurrentContext"))
            if (void* context = current())
                return context;
    for (const char* glx : kGLXLibraries)
        if (const dynlib::Library library = Loaded(glx))
            if (auto current = library.FindFunction<void* (*)()>("glXGetCurrentContext"))
                if (void* context = current())
                    return context;
    return nullptr;
}

CurrentContexts NoteCurrentContexts() noexcept
{
    CurrentContexts noted;
    if (const EGLCalls e = FindEGL(); e.ok())
        noted.egl = e.Current();
    if (const GLXCalls g = FindGLX(); g.ok())
        noted.glx = g.Current();
    return noted;
}

void RestoreCurrentContexts(const CurrentContexts& noted) noexcept
{
    const EGLCalls e = FindEGL();
    if (e.ok()) {
        const EGLCurrent now = e.Current();
        if (!(now == noted.egl)) {
            if (now.context != nullptr)
                Finish(e);
            if (noted.egl.context != nullptr)
                e.makeCurrent(noted.egl.display, noted.egl.draw, noted.egl.read, noted.egl.context);
            else if (now.display != nullptr)
                e.makeCurrent(now.display, nullptr, nullptr, nullptr); // nothing was current
        }
    }
    const GLXCalls g = FindGLX();
    if (g.ok()) {
        const GLXCurrent now = g.Current();
        if (!(now == noted.glx)) {
            if (now.context != nullptr)
                Finish(e);
            if (noted.glx.context != nullptr)
                g.makeContextCurrent(noted.glx.display, noted.glx.draw, noted.glx.read, noted.glx.context);
            else if (now.display != nullptr)
                g.makeContextCurrent(now.display, 0, 0, nullptr);
        }
    }
}

} // namespace corvane::gl
