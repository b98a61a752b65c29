// The OpenGL driver of a test process stays mapped until its leak check.
//
// The GL dispatch libraries unload the driver when a display is terminated
// and again at exit, before the leak checker looks. Blocks that only the
// driver's own static data pointed to (Mesa keeps the processor's cache
// layout that way on some processors) then count as direct leaks in an
// unknown module, which no suppression by name can match. So every driver
// module a test process is seen to load is made resident at once, and at
// the leak check (at the end of the process without a leak checker) each
// one must still be mapped; otherwise the process says which and fails.
//
// Linking the graphics test support does all of it: the surfaceless set-up
// calls KeepGLDriversResident() as soon as the display is up, and a test
// listener calls it around every test and before the environments' tear
// down, for contexts that Qt or the web engine make.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace corvane::testing::gl {

// Modules of the driver stack that can hold such pointers: Mesa's DRI
// drivers (<name>_dri.so), its gallium library and the GL dispatch's vendor
// libraries (libEGL_<vendor>.so, libGLX_<vendor>.so).
bool IsGLDriverModule(std::string_view path);

// The driver modules mapped now.
std::vector<std::string> MappedGLDriverModules();

// Notes the driver modules mapped now and makes them resident.
void KeepGLDriversResident();

// The noted driver modules that are no longer mapped.
std::vector<std::string> UnloadedGLDriverModules();

} // namespace corvane::testing::gl
