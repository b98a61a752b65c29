// What a test needs of the machine (an OpenGL context, a display, root to
// run a program as another user) is there in CI (CI=true), so there a
// missing part fails the test; on a developer's machine it skips. A broken
// or missing part must never turn a whole area of tests into "skipped".
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace corvane::testing {

inline bool InCI()
{
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::strcmp(ci, "true") == 0;
}

} // namespace corvane::testing

// Ends the current test function (or a scenario's lambda): a failure under
// CI=true, else a skip.
#define SKIP_OR_FAIL_IN_CI(why)                                                                                        \
    do {                                                                                                               \
        if (corvane::testing::InCI())                                                                                  \
            GTEST_FAIL() << why << " (CI=true: a missing part fails the test)";                                        \
        else                                                                                                           \
            GTEST_SKIP() << why;                                                                                       \
    } while (false)
