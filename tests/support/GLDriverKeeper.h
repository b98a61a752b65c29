// For a test's child process that execs a program of ours making GL
// contexts: the program's GL driver stays mapped until its leak check (see
// GLDriverResidency.h for why). Link corvane_gl_driver_keeper_preload.
#pragma once

#include <dlfcn.h>
#include <link.h>
#include <stdlib.h>
#include <string.h>

#include <string>

namespace corvane::testing::gl {

// The LD_PRELOAD value that makes a program load the driver keeper (any
// LD_PRELOAD of this process's own after it). A sanitizer runtime must stay
// the first library loaded, so the one this process has comes first.
inline std::string GLDriverKeeperPreload()
{
    std::string preload;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            if (info->dlpi_name != nullptr && strstr(info->dlpi_name, "/libasan.so") != nullptr)
                *static_cast<std::string*>(data) = info->dlpi_name;
            return 0;
        },
        &preload);
    if (!preload.empty())
        preload += ' ';
    preload += CORVANE_GL_DRIVER_KEEPER;
    if (const char* own = getenv("LD_PRELOAD"); own != nullptr && *own != '\0')
        preload += std::string(" ") + own;
    return preload;
}

} // namespace corvane::testing::gl
