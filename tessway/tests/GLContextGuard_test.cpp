// The context guard on real contexts: Mesa's surfaceless EGL platform.
#include "tessway/GLContextGuard.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <gtest/gtest.h>

#include "tessway/tests/GraphicsRequired.h"

namespace {

class GLContextGuardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto getPlatformDisplay =
            reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
        if (getPlatformDisplay != nullptr)
            display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr) || !eglBindAPI(EGL_OPENGL_API))
            SKIP_WITHOUT_GRAPHICS("no surfaceless EGL display");
        const EGLint attributes[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
        EGLConfig config = nullptr;
        EGLint count = 0;
        if (!eglChooseConfig(display, attributes, &config, 1, &count) || count < 1)
            SKIP_WITHOUT_GRAPHICS("no OpenGL configuration");
        first = eglCreateContext(display, config, EGL_NO_CONTEXT, nullptr);
        second = eglCreateContext(display, config, EGL_NO_CONTEXT, nullptr);
        if (first == EGL_NO_CONTEXT || second == EGL_NO_CONTEXT)
            SKIP_WITHOUT_GRAPHICS("no OpenGL context");
    }
    void TearDown() override
    {
        if (display == EGL_NO_DISPLAY)
            return;
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        if (first != EGL_NO_CONTEXT)
            eglDestroyContext(display, first);
        if (second != EGL_NO_CONTEXT)
            eglDestroyContext(display, second);
        eglTerminate(display);
    }

    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext first = EGL_NO_CONTEXT;
    EGLContext second = EGL_NO_CONTEXT;
};

TEST_F(GLContextGuardTest, MakesTheNotedContextCurrentAgain)
{
    ASSERT_TRUE(eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, first));
    {
        corvane::tessway::GLContextGuard guard;
        EXPECT_EQ(guard.NotedEGLContext(), first);
        ASSERT_TRUE(eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, second)); // the plug-in's
    }
    EXPECT_EQ(eglGetCurrentContext(), first);

    {
        corvane::tessway::GLContextGuard guard;
        ASSERT_TRUE(eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT));
    }
    EXPECT_EQ(eglGetCurrentContext(), first);
}

TEST_F(GLContextGuardTest, LeavesNoContextCurrentWhenNoneWas)
{
    ASSERT_TRUE(eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT));
    {
        corvane::tessway::GLContextGuard guard;
        ASSERT_TRUE(eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, second));
    }
    EXPECT_EQ(eglGetCurrentContext(), EGL_NO_CONTEXT);
}

} // namespace
