// OpenGL contexts for tests on Mesa's surfaceless EGL platform (no window
// system, no display server): the display, the contexts a test makes on it,
// and their release at the end. One at a time: EGL terminates a display for
// every user at once.
#pragma once

#include <EGL/egl.h>

#include <string>
#include <vector>

namespace corvane::testing::gl {

class SurfacelessGL {
public:
    // Initialises the display, binds the OpenGL API and chooses a
    // configuration with pixel buffers; the driver is kept resident.
    SurfacelessGL();
    // No context current, every context destroyed, the display terminated.
    ~SurfacelessGL();
    SurfacelessGL(const SurfacelessGL&) = delete;
    SurfacelessGL& operator=(const SurfacelessGL&) = delete;

    // A new context, the compatibility profile unless the attributes ask for
    // another; EGL_NO_CONTEXT when none can be made (Missing() says why).
    EGLContext CreateContext(const EGLint* attributes = nullptr);
    bool MakeCurrent(EGLContext context) const;

    EGLDisplay Display() const { return display; }
    // Empty while contexts can be made, else what is missing.
    const std::string& Missing() const { return missing; }

private:
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLConfig config = nullptr;
    std::vector<EGLContext> contexts;
    std::string missing;
};

} // namespace corvane::testing::gl
