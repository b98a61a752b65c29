// The drawing-state guard of the graphics path on real contexts (Mesa's
// surfaceless EGL platform): it puts back what a render moved, leaves alone
// a context that is not the one it read, makes no deleted object anew, and
// asks a core context for no fixed-function state.
#include "tessway/GPUHelper.h"

#include "tessway/tests/GLStateTesting.h"
#include "tests/support/SurfacelessGL.h"

#include <EGL/egl.h>

#include <gtest/gtest.h>

#include <memory>

namespace {

class GLDrawingStateGuardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        host = gl.CreateContext();
        other = gl.CreateContext();
        const EGLint coreAttributes[] = {
            EGL_CONTEXT_MAJOR_VERSION,           3,       EGL_CONTEXT_MINOR_VERSION, 3, EGL_CONTEXT_OPENGL_PROFILE_MASK,
            EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
        core = gl.CreateContext(coreAttributes);
        GLSTATE_REQUIRE_CONTEXT(host != EGL_NO_CONTEXT && other != EGL_NO_CONTEXT && core != EGL_NO_CONTEXT,
                                gl.Missing());
        ASSERT_TRUE(MakeCurrent(host));
        objects = std::make_unique<corvane::testing::glstate::HostObjects>();
    }
    void TearDown() override
    {
        if (objects != nullptr && MakeCurrent(host))
            objects.reset();
    }
    bool MakeCurrent(EGLContext context) const { return gl.MakeCurrent(context); }

    corvane::testing::gl::SurfacelessGL gl;
    EGLContext host = EGL_NO_CONTEXT;
    EGLContext other = EGL_NO_CONTEXT;
    EGLContext core = EGL_NO_CONTEXT; // a 3.3 core profile
    std::unique_ptr<corvane::testing::glstate::HostObjects> objects;
};

// What a render may do to the host's state: the drawing set-up's changes and
// a callback's bindings.
void MoveEverything(GLuint scratchTexture, GLuint scratchFramebuffer)
{
    glClearDepth(0.0);
    glDepthFunc(GL_GREATER);
    glEnable(GL_DEPTH_TEST);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_LIGHTING);
    glColor3f(1.0f, 1.0f, 1.0f);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-5.0, 5.0, -5.0, 5.0, 2.0, 12.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslated(0.0, 0.0, -5.0);
    glViewport(0, 0, 1, 1);
    glActiveTexture(GL_TEXTURE3);
    glBindTexture(GL_TEXTURE_2D, scratchTexture);
    glBindFramebuffer(GL_FRAMEBUFFER, scratchFramebuffer);
}

TEST_F(GLDrawingStateGuardTest, PutsBackWhatARenderMoved)
{
    for (int variant : {0, 1}) {
        SCOPED_TRACE(variant);
        corvane::testing::glstate::SetHostState(variant, *objects);
        const corvane::testing::glstate::State before = corvane::testing::glstate::Read();
        GLuint scratchTexture = 0;
        GLuint scratchFramebuffer = 0;
        glGenTextures(1, &scratchTexture);
        glGenFramebuffers(1, &scratchFramebuffer);
        {
            corvane::tessway::GLDrawingStateGuard guard;
            EXPECT_TRUE(guard.Noted());
            MoveEverything(scratchTexture, scratchFramebuffer);
            ASSERT_NE(corvane::testing::glstate::Read(), before);
        }
        const corvane::testing::glstate::State after = corvane::testing::glstate::Read();
        for (const auto& [name, values] : before)
            EXPECT_EQ(after.at(name), values) << name;
        glDeleteFramebuffers(1, &scratchFramebuffer);
        glDeleteTextures(1, &scratchTexture);
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(GLDrawingStateGuardTest, MakesNoDeletedObjectAnew)
{
    corvane::testing::glstate::SetHostState(0, *objects);
    GLuint doomed = 0;
    glGenTextures(1, &doomed);
    glBindTexture(GL_TEXTURE_2D, doomed);
    {
        corvane::tessway::GLDrawingStateGuard guard;
        glDeleteTextures(1, &doomed); // unbinds it
    }
    EXPECT_EQ(corvane::testing::glstate::Integers(GL_TEXTURE_BINDING_2D, 1)[0], 0.0);
    EXPECT_FALSE(glIsTexture(doomed));
}

TEST_F(GLDrawingStateGuardTest, LeavesAnotherContextAndNoContextAlone)
{
    corvane::testing::glstate::SetHostState(0, *objects);
    const corvane::testing::glstate::State host0 = corvane::testing::glstate::Read();
    ASSERT_TRUE(MakeCurrent(other));
    const corvane::testing::glstate::State other0 = corvane::testing::glstate::Read();
    ASSERT_TRUE(MakeCurrent(host));
    {
        // Ends with the other context current: neither is written.
        corvane::tessway::GLDrawingStateGuard guard;
        ASSERT_TRUE(MakeCurrent(other));
    }
    EXPECT_EQ(corvane::testing::glstate::Read(), other0);
    ASSERT_TRUE(MakeCurrent(host));
    EXPECT_EQ(corvane::testing::glstate::Read(), host0);

    ASSERT_TRUE(MakeCurrent(EGL_NO_CONTEXT));
    {
        corvane::tessway::GLDrawingStateGuard guard;
        EXPECT_FALSE(guard.Noted());
        ASSERT_TRUE(MakeCurrent(host)); // nothing noted, nothing to put back
        glDepthFunc(GL_GREATER);
    }
    EXPECT_EQ(corvane::testing::glstate::Integers(GL_DEPTH_FUNC, 1)[0], static_cast<double>(GL_GREATER));
}

TEST_F(GLDrawingStateGuardTest, InACoreContextPutsBackWhatItHasAndRaisesNoError)
{
    ASSERT_TRUE(MakeCurrent(core));
    GLuint texture = 0;
    GLuint framebuffer = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glDepthFunc(GL_LEQUAL);
    glClearDepth(0.5);
    glViewport(2, 3, 4, 5);
    const auto read = [] {
        corvane::testing::glstate::State s;
        s["depth test"] = corvane::testing::glstate::Enabled(GL_DEPTH_TEST);
        s["depth function"] = corvane::testing::glstate::Integers(GL_DEPTH_FUNC, 1);
        s["clear depth"] = corvane::testing::glstate::Floats(GL_DEPTH_CLEAR_VALUE, 1);
        s["viewport"] = corvane::testing::glstate::Integers(GL_VIEWPORT, 4);
        s["2D texture"] = corvane::testing::glstate::Integers(GL_TEXTURE_BINDING_2D, 1);
        s["framebuffer"] = corvane::testing::glstate::Integers(GL_DRAW_FRAMEBUFFER_BINDING, 1);
        return s;
    };
    const corvane::testing::glstate::State before = read();
    while (glGetError() != GL_NO_ERROR) {
    }
    {
        corvane::tessway::GLDrawingStateGuard guard;
        EXPECT_TRUE(guard.Noted());
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_GREATER);
        glClearDepth(0.0);
        glViewport(0, 0, 1, 1);
        glBindTexture(GL_TEXTURE_2D, 0);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << "no fixed-function call in a core context";
    EXPECT_EQ(read(), before);
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteTextures(1, &texture);
}

} // namespace
