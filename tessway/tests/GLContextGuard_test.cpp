// The context guard on real contexts: Mesa's surfaceless EGL platform.
#include "tessway/GLContextGuard.h"

#include "tests/support/RequiredInCI.h"
#include "tests/support/SurfacelessGL.h"

#include <EGL/egl.h>

#include <gtest/gtest.h>

namespace {

class GLContextGuardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        first = gl.CreateContext();
        second = gl.CreateContext();
        if (first == EGL_NO_CONTEXT || second == EGL_NO_CONTEXT)
            SKIP_OR_FAIL_IN_CI(gl.Missing());
        display = gl.Display();
    }

    corvane::testing::gl::SurfacelessGL gl;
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
