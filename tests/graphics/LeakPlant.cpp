// Not a test of its own: a graphics program with a leak of ours, which the
// leak checker must report although the driver stays resident and although
// the block is allocated below the driver's frames (a suppression by the
// driver's name would hide it). CTest expects the report.
#include "tests/support/RequiredInCI.h"
#include "tests/support/SurfacelessGL.h"

#include <EGL/egl.h>
#include <GL/gl.h>
#include <GL/glext.h>

#include <gtest/gtest.h>

#include <cstdlib>

namespace corvane::testing::gl {
namespace {

bool g_called = false;
void* volatile g_block = nullptr;

void GLAPIENTRY LeakingCallback(GLenum, GLenum, GLuint, GLenum, GLsizei, const GLchar*, const void*)
{
    g_called = true;
    g_block = std::malloc(4321);
    g_block = nullptr; // lost
}

TEST(LeakPlant, ALeakInACallbackOfTheDriverIsReported)
{
    SurfacelessGL gl;
    const EGLContext context = gl.CreateContext();
    if (context == EGL_NO_CONTEXT || !gl.MakeCurrent(context))
        SKIP_OR_FAIL_IN_CI(gl.Missing());
    auto callback = reinterpret_cast<PFNGLDEBUGMESSAGECALLBACKPROC>(eglGetProcAddress("glDebugMessageCallback"));
    auto insert = reinterpret_cast<PFNGLDEBUGMESSAGEINSERTPROC>(eglGetProcAddress("glDebugMessageInsert"));
    ASSERT_TRUE(callback != nullptr && insert != nullptr);
    glEnable(GL_DEBUG_OUTPUT);
    glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
    callback(LeakingCallback, nullptr);
    insert(GL_DEBUG_SOURCE_APPLICATION, GL_DEBUG_TYPE_MARKER, 1, GL_DEBUG_SEVERITY_NOTIFICATION, -1, "plant");
    EXPECT_TRUE(g_called) << "the driver called back";
    callback(nullptr, nullptr);
}

} // namespace
} // namespace corvane::testing::gl
