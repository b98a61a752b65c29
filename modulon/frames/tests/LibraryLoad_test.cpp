// What loading the libraries costs a host: Modulon64.so and TesswayB64.so
// carry the vector kernels, and loading them must not bring Highway's
// library along, whose start-up runs a timer calibration of several
// milliseconds in every process that loads it. This program links neither
// library nor Highway's, so what is mapped after dlopen came with them.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <link.h>
#include <stdlib.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> LoadedObjects()
{
    std::vector<std::string> names;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            static_cast<std::vector<std::string>*>(data)->push_back(info->dlpi_name != nullptr ? info->dlpi_name : "");
            return 0;
        },
        &names);
    return names;
}

bool HighwayLoaded()
{
    for (const std::string& name : LoadedObjects())
        if (name.find("libhwy") != std::string::npos)
            return true;
    return false;
}

TEST(LibraryLoad, NeitherLibraryBringsHighwaysLibraryAlong)
{
    // The manager reads its settings while it loads: keep them out of the
    // machine's.
    char folder[] = "/tmp/frame_libraries_load.XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    setenv("CORVANE_SETTINGS_USER", (std::string(folder) + "/user.db").c_str(), 1);
    setenv("CORVANE_SETTINGS_MACHINE", (std::string(folder) + "/machine.db").c_str(), 1);
    ASSERT_FALSE(HighwayLoaded());
    for (const char* file : {MODULON_LIBRARY, TESSWAY_LIBRARY}) {
        SCOPED_TRACE(file);
        void* handle = dlopen(file, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle, nullptr) << dlerror();
        EXPECT_FALSE(HighwayLoaded());
        EXPECT_TRUE(dlsym(handle, "GetModulon") != nullptr || dlsym(handle, "GetEffectLibraryWithManager") != nullptr);
    }
}

} // namespace
