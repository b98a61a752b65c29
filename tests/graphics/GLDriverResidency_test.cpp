// The graphics test support on a real driver (Mesa's surfaceless EGL
// platform): the driver a test loads stays mapped after its display is
// terminated, which is when the GL libraries unload it.
#include "tests/support/GLDriverResidency.h"
#include "tests/support/RequiredInCI.h"
#include "tests/support/SurfacelessGL.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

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

} // namespace
} // namespace corvane::testing::gl
