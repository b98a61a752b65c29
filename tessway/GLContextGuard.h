// Keeps the calling thread's current OpenGL context across a call into a
// plug-in: notes the current EGL and GLX context (with their display and
// surfaces) when made and, if a plug-in left another one current, finishes
// its work and makes the noted one current again when it goes.
//
// The bridge does not link OpenGL: the guard uses EGL and GLX only when the
// host process has already loaded them, since a thread cannot have a current
// context of a library that is not loaded.
#pragma once

#include "platform/gl/GLPlatform.h"

namespace corvane::tessway {

class GLContextGuard {
public:
    GLContextGuard() noexcept;
    ~GLContextGuard();
    GLContextGuard(const GLContextGuard&) = delete;
    GLContextGuard& operator=(const GLContextGuard&) = delete;

    // What the constructor noted (for tests and diagnostics).
    void* NotedEGLContext() const { return noted.egl.context; }

private:
    corvane::gl::CurrentContexts noted;
};

} // namespace corvane::tessway
