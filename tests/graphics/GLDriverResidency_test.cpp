// The graphics test support on a real driver (Mesa's surfaceless EGL
// platform): the driver a test loads stays mapped after its display is
// terminated, which is when the GL libraries unload it.
#include "tests/support/GLDriverKeeper.h"
#include "tests/support/GLDriverResidency.h"
#include "tests/support/RequiredInCI.h"
#include "tests/support/SurfacelessGL.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace corvane::testing::gl {
namespace {

TEST(GLDriverResidency, TheDriverStaysMappedAfterTheDisplayIsTerminated)
{
    std::vector<std::string> loaded;
    {
        std::optional<SurfacelessGL> gl(std::in_place);
        const EGLContext context = gl->CreateContext();
        if (context == EGL_NO_CONTEXT || !gl->MakeCurrent(context))
            SKIP_OR_FAIL_IN_CI(gl->Missing());
        loaded = MappedGLDriverModules();
        const bool hasDriver = std::any_of(loaded.begin(), loaded.end(), [](const std::string& module) {
            return module.find("_dri.so") != std::string::npos || module.find("libgallium") != std::string::npos;
        });
        ASSERT_TRUE(hasDriver) << "a context was made, yet no DRI or gallium driver is mapped";
    }
    const std::vector<std::string> after = MappedGLDriverModules();
    for (const std::string& module : loaded)
        EXPECT_NE(std::find(after.begin(), after.end(), module), after.end()) << module << " was unloaded";
    EXPECT_EQ(UnloadedGLDriverModules(), std::vector<std::string>());
}

TEST(GLDriverResidency, TakesTheDriverStacksModulesAndNothingElse)
{
    const struct {
        const char* path;
        bool driver;
    } cases[] = {
        {"/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", true},
        {"/usr/lib/x86_64-linux-gnu/dri/radeonsi_dri.so", true},
        {"/usr/lib/x86_64-linux-gnu/libgallium-24.2.4-1.so", true},
        {"/lib/x86_64-linux-gnu/libEGL_mesa.so.0", true},
        {"libGLX_mesa.so.0", true},
        // The dispatch libraries are linked by the programs, never unloaded.
        {"/lib/x86_64-linux-gnu/libEGL.so.1", false},
        {"/lib/x86_64-linux-gnu/libGLX.so.0", false},
        {"/lib/x86_64-linux-gnu/libLLVM-15.so.1", false},
        // Ours.
        {"/opt/Corvane/Common/TesswayB64.so", false},
        {"/tmp/bundles/Invert.ofx.bundle/Contents/Linux-x86-64/Invert.ofx", false},
        {"/tmp/dri/Modulon64.so", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsGLDriverModule(c.path), c.driver) << c.path;
}

// A program of ours that a test starts gets the keeper preloaded instead of
// linking this support: the residency test above, run again with its own
// residency off, must still find the driver mapped at its leak check.
TEST(GLDriverKeeper, AProgramStartedWithTheKeeperPreloadedKeepsItsDriver)
{
    std::vector<std::string> environment{"LD_PRELOAD=" + GLDriverKeeperPreload(),
                                         "CORVANE_TEST_GL_DRIVER_MAY_UNLOAD=1"};
    for (char** entry = environ; *entry != nullptr; ++entry)
        if (std::strncmp(*entry, "LD_PRELOAD=", 11) != 0)
            environment.emplace_back(*entry);
    std::vector<char*> envp;
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string self = "/proc/self/exe";
    std::string filter = "--gtest_filter=GLDriverResidency.TheDriverStaysMappedAfterTheDisplayIsTerminated";
    char* argv[] = {self.data(), filter.data(), nullptr};
    int output[2];
    ASSERT_EQ(pipe(output), 0);
    const pid_t child = fork();
    if (child == 0) {
        dup2(output[1], 1);
        dup2(output[1], 2);
        close(output[0]);
        execve("/proc/self/exe", argv, envp.data());
        _exit(127);
    }
    close(output[1]);
    std::string printed;
    char buffer[4096];
    for (ssize_t got; (got = read(output[0], buffer, sizeof buffer)) > 0;)
        printed.append(buffer, static_cast<size_t>(got));
    close(output[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    if (printed.find("[  SKIPPED ]") != std::string::npos)
        SKIP_OR_FAIL_IN_CI("no surfaceless OpenGL context in the started program");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << printed;
    EXPECT_EQ(printed.find("was unloaded before the leak check"), std::string::npos) << printed;
    EXPECT_NE(printed.find("[  PASSED  ] 1 test"), std::string::npos) << printed;
}

} // namespace
} // namespace corvane::testing::gl
