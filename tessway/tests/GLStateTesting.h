// For tests of what the graphics path leaves behind: the drawing state a
// host may rely on, read back from the current context by name, and two
// distinctive host states to set before a render. A test that cannot have a
// context skips, except in CI, where a missing part fails it.
#pragma once

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include "tests/support/RequiredInCI.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace corvane::testing::glstate {

// Leaves the test (or the scenario's lambda) when a context is missing.
#define GLSTATE_REQUIRE_CONTEXT(available, why)                                                                        \
    do {                                                                                                               \
        if (!(available))                                                                                              \
            SKIP_OR_FAIL_IN_CI(why);                                                                                   \
    } while (false)

using State = std::map<std::string, std::vector<double>>;

inline std::vector<double> Integers(GLenum name, int count)
{
    std::vector<GLint> values(static_cast<size_t>(count), -12345);
    glGetIntegerv(name, values.data());
    return std::vector<double>(values.begin(), values.end());
}

inline std::vector<double> Floats(GLenum name, int count)
{
    std::vector<GLfloat> values(static_cast<size_t>(count), -12345.0f);
    glGetFloatv(name, values.data());
    return std::vector<double>(values.begin(), values.end());
}

inline std::vector<double> Enabled(GLenum capability) { return {glIsEnabled(capability) == GL_TRUE ? 1.0 : 0.0}; }

// Every item of the state the host may draw with after an effect.
inline State Read()
{
    State s;
    s["blend"] = Enabled(GL_BLEND);
    s["blend colour"] = Floats(GL_BLEND_COLOR, 4);
    s["blend equations"] = Integers(GL_BLEND_EQUATION_RGB, 1);
    s["blend equations"].push_back(Integers(GL_BLEND_EQUATION_ALPHA, 1)[0]);
    for (GLenum name : {GL_BLEND_SRC_RGB, GL_BLEND_DST_RGB, GL_BLEND_SRC_ALPHA, GL_BLEND_DST_ALPHA})
        s["blend functions"].push_back(Integers(name, 1)[0]);
    s["depth test"] = Enabled(GL_DEPTH_TEST);
    s["depth function"] = Integers(GL_DEPTH_FUNC, 1);
    GLdouble clearDepth = -1.0;
    glGetDoublev(GL_DEPTH_CLEAR_VALUE, &clearDepth);
    s["clear depth"] = {clearDepth};
    s["alpha test"] = Enabled(GL_ALPHA_TEST);
    s["lighting"] = Enabled(GL_LIGHTING);
    s["current colour"] = Floats(GL_CURRENT_COLOR, 4);
    s["matrix mode"] = Integers(GL_MATRIX_MODE, 1);
    s["projection"] = Floats(GL_PROJECTION_MATRIX, 16);
    s["modelview"] = Floats(GL_MODELVIEW_MATRIX, 16);
    s["viewport"] = Integers(GL_VIEWPORT, 4);
    s["active texture"] = Integers(GL_ACTIVE_TEXTURE, 1);
    s["2D texture"] = Integers(GL_TEXTURE_BINDING_2D, 1);
    s["draw framebuffer"] = Integers(GL_DRAW_FRAMEBUFFER_BINDING, 1);
    s["read framebuffer"] = Integers(GL_READ_FRAMEBUFFER_BINDING, 1);
    return s;
}

// The objects a host state binds: a texture and a framebuffer with a colour
// and a depth buffer, made on the current context.
class HostObjects {
public:
    HostObjects()
    {
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 16, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glGenRenderbuffers(2, renderbuffers);
        glBindRenderbuffer(GL_RENDERBUFFER, renderbuffers[0]);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, 16, 16);
        glBindRenderbuffer(GL_RENDERBUFFER, renderbuffers[1]);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, 16, 16);
        glBindRenderbuffer(GL_RENDERBUFFER, 0);
        glGenFramebuffers(2, framebuffers);
        for (GLuint framebuffer : framebuffers) {
            glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, renderbuffers[0]);
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, renderbuffers[1]);
        }
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    ~HostObjects()
    {
        glDeleteFramebuffers(2, framebuffers);
        glDeleteRenderbuffers(2, renderbuffers);
        glDeleteTextures(1, &texture);
    }
    HostObjects(const HostObjects&) = delete;
    HostObjects& operator=(const HostObjects&) = delete;

    GLuint texture = 0;
    GLuint framebuffers[2] = {}; // drawn into, read from
    GLuint renderbuffers[2] = {};
};

// Two host states, each far from what the drawing set-up makes and from the
// other: 0 blends with the depth test off (LESS, clear depth 1) in the
// texture matrix mode on texture unit 1; 1 draws unblended with the depth
// test on (EQUAL, clear depth 0.25) in the projection mode on unit 0.
inline void SetHostState(int variant, const HostObjects& objects)
{
    const bool first = variant == 0;
    glBlendColor(0.25f, 0.5f, 0.75f, 1.0f);
    glBlendEquationSeparate(first ? GL_FUNC_ADD : GL_FUNC_SUBTRACT, GL_MAX);
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, first ? GL_ZERO : GL_DST_ALPHA);
    (first ? glEnable : glDisable)(GL_BLEND);
    (first ? glDisable : glEnable)(GL_DEPTH_TEST);
    glDepthFunc(first ? GL_LESS : GL_EQUAL);
    glClearDepth(first ? 1.0 : 0.25);
    (first ? glEnable : glDisable)(GL_ALPHA_TEST);
    (first ? glEnable : glDisable)(GL_LIGHTING);
    if (first)
        glColor4f(0.2f, 0.4f, 0.6f, 0.8f);
    else
        glColor4f(0.9f, 0.1f, 0.3f, 0.5f);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    if (first)
        glFrustum(-1.5, 2.0, -1.0, 1.25, 0.5, 40.0);
    else
        glOrtho(0.0, 640.0, 480.0, 0.0, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslatef(first ? 3.0f : -7.0f, 1.5f, -20.0f);
    glRotatef(first ? 30.0f : -115.0f, 0.3f, 1.0f, 0.2f);
    glScalef(1.5f, 0.75f, 2.0f);
    glViewport(first ? 1 : 3, first ? 2 : 0, first ? 13 : 9, first ? 11 : 16);
    glActiveTexture(first ? GL_TEXTURE1 : GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, objects.texture);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, objects.framebuffers[first ? 0 : 1]);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, objects.framebuffers[first ? 1 : 0]);
    glMatrixMode(first ? GL_TEXTURE : GL_PROJECTION);
}

} // namespace corvane::testing::glstate
