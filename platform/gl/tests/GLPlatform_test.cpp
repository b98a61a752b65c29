#include "platform/gl/GLPlatform.h"

#include "tests/support/RequiredInCI.h"
#include "tests/support/SurfacelessGL.h"

#include <EGL/egl.h>
#include <GL/gl.h>
#include <GL/glext.h>

#include <gtest/gtest.h>

#include <cstring>

namespace corvane::gl {
namespace {

// Our declarations against the system's own.
static_assert(sizeof(Enum) == sizeof(GLenum) && sizeof(Int) == sizeof(GLint) && sizeof(UInt) == sizeof(GLuint));
static_assert(sizeof(Sizei) == sizeof(GLsizei) && sizeof(Boolean) == sizeof(GLboolean) && kTrue == GL_TRUE);
#define CORVANE_SAME(ours, theirs) static_assert(ours == theirs, #ours)
CORVANE_SAME(kGreater, GL_GREATER);
CORVANE_SAME(kCurrentColor, GL_CURRENT_COLOR);
CORVANE_SAME(kLighting, GL_LIGHTING);
CORVANE_SAME(kDepthTest, GL_DEPTH_TEST);
CORVANE_SAME(kDepthClearValue, GL_DEPTH_CLEAR_VALUE);
CORVANE_SAME(kDepthFunc, GL_DEPTH_FUNC);
CORVANE_SAME(kMatrixMode, GL_MATRIX_MODE);
CORVANE_SAME(kViewport, GL_VIEWPORT);
CORVANE_SAME(kModelviewMatrix, GL_MODELVIEW_MATRIX);
CORVANE_SAME(kProjectionMatrix, GL_PROJECTION_MATRIX);
CORVANE_SAME(kAlphaTest, GL_ALPHA_TEST);
CORVANE_SAME(kBlend, GL_BLEND);
CORVANE_SAME(kTexture2D, GL_TEXTURE_2D);
CORVANE_SAME(kModelview, GL_MODELVIEW);
CORVANE_SAME(kProjection, GL_PROJECTION);
CORVANE_SAME(kVersion, GL_VERSION);
CORVANE_SAME(kExtensions, GL_EXTENSIONS);
CORVANE_SAME(kBlendColor, GL_BLEND_COLOR);
CORVANE_SAME(kBlendEquationRgb, GL_BLEND_EQUATION_RGB);
CORVANE_SAME(kTextureBinding2D, GL_TEXTURE_BINDING_2D);
CORVANE_SAME(kBlendDstRgb, GL_BLEND_DST_RGB);
CORVANE_SAME(kBlendSrcRgb, GL_BLEND_SRC_RGB);
CORVANE_SAME(kBlendDstAlpha, GL_BLEND_DST_ALPHA);
CORVANE_SAME(kBlendSrcAlpha, GL_BLEND_SRC_ALPHA);
CORVANE_SAME(kNumExtensions, GL_NUM_EXTENSIONS);
CORVANE_SAME(kContextFlags, GL_CONTEXT_FLAGS);
CORVANE_SAME(kActiveTexture, GL_ACTIVE_TEXTURE);
CORVANE_SAME(kBlendEquationAlpha, GL_BLEND_EQUATION_ALPHA);
CORVANE_SAME(kDrawFramebufferBinding, GL_DRAW_FRAMEBUFFER_BINDING);
CORVANE_SAME(kReadFramebuffer, GL_READ_FRAMEBUFFER);
CORVANE_SAME(kDrawFramebuffer, GL_DRAW_FRAMEBUFFER);
CORVANE_SAME(kReadFramebufferBinding, GL_READ_FRAMEBUFFER_BINDING);
CORVANE_SAME(kContextProfileMask, GL_CONTEXT_PROFILE_MASK);
CORVANE_SAME(kContextFlagForwardCompatibleBit, GL_CONTEXT_FLAG_FORWARD_COMPATIBLE_BIT);
CORVANE_SAME(kContextCompatibilityProfileBit, GL_CONTEXT_COMPATIBILITY_PROFILE_BIT);
#undef CORVANE_SAME

class GLPlatformTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        first_ = gl_.CreateContext();
        second_ = gl_.CreateContext();
        if (first_ == EGL_NO_CONTEXT || second_ == EGL_NO_CONTEXT)
            SKIP_OR_FAIL_IN_CI(gl_.Missing());
        display_ = gl_.Display();
    }
    bool MakeCurrent(EGLContext context) { return gl_.MakeCurrent(context); }

    corvane::testing::gl::SurfacelessGL gl_;
    EGLDisplay display_ = EGL_NO_DISPLAY;
    EGLContext first_ = EGL_NO_CONTEXT;
    EGLContext second_ = EGL_NO_CONTEXT;
};

TEST_F(GLPlatformTest, FindsEntryPointsAndTheCurrentContext)
{
    ASSERT_TRUE(MakeCurrent(EGL_NO_CONTEXT));
    EXPECT_EQ(CurrentContext(), nullptr);
    EXPECT_EQ(FindProc(nullptr), nullptr);
    EXPECT_EQ(FindProc("glCorvaneNoSuchEntry"), nullptr);

    ASSERT_TRUE(MakeCurrent(first_));
    EXPECT_EQ(CurrentContext(), first_);
    auto getString = Find<const UByte* (*)(Enum)>("glGetString");
    ASSERT_NE(getString, nullptr);
    const char* version = reinterpret_cast<const char*>(getString(kVersion));
    ASSERT_NE(version, nullptr);
    EXPECT_GT(std::strlen(version), 0u);
    // An extension entry point, not exported by the libraries themselves.
    EXPECT_NE(FindProc("glGenFramebuffersEXT"), nullptr);
}

TEST_F(GLPlatformTest, RestoresTheNotedContextOrNone)
{
    ASSERT_TRUE(MakeCurrent(first_));
    const CurrentContexts noted = NoteCurrentContexts();
    EXPECT_EQ(noted.egl.context, first_);
    EXPECT_EQ(noted.egl.display, display_);
    EXPECT_EQ(noted.glx.context, nullptr);

    ASSERT_TRUE(MakeCurrent(second_));
    RestoreCurrentContexts(noted);
    EXPECT_EQ(eglGetCurrentContext(), first_);
    RestoreCurrentContexts(noted); // nothing moved: nothing to do
    EXPECT_EQ(eglGetCurrentContext(), first_);

    ASSERT_TRUE(MakeCurrent(EGL_NO_CONTEXT));
    const CurrentContexts none = NoteCurrentContexts();
    EXPECT_EQ(none.egl.context, nullptr);
    ASSERT_TRUE(MakeCurrent(second_));
    RestoreCurrentContexts(none);
    EXPECT_EQ(eglGetCurrentContext(), EGL_NO_CONTEXT);
}

} // namespace
} // namespace corvane::gl
