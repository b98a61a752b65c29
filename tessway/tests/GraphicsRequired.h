// Tests that need an OpenGL context skip without one on a developer's
// machine. In CI (CI=true) the graphics stack is part of what is tested, so
// a machine that cannot make a context fails them instead: a broken or
// missing EGL must never turn the whole graphics path into "skipped".
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace corvane::testing::graphics {

inline bool GraphicsRequired()
{
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::strcmp(ci, "true") == 0;
}

} // namespace corvane::testing::graphics

// Ends the current test function: a failure under CI=true, else a skip.
#define SKIP_WITHOUT_GRAPHICS(reason)                                                                                  \
    do {                                                                                                               \
        if (corvane::testing::graphics::GraphicsRequired())                                                            \
            GTEST_FAIL() << reason << " (CI=true: a graphics test may not skip)";                                      \
        else                                                                                                           \
            GTEST_SKIP() << reason;                                                                                    \
    } while (0)
