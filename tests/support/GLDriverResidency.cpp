#include "tests/support/GLDriverResidency.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace corvane::testing::gl {
namespace {

std::mutex g_mutex;

// Never destroyed: it is read at the very end of the process.
std::vector<std::string>& Noted()
{
    static auto* noted = new std::vector<std::string>;
    return *noted;
}

// Only for the test of the check itself: the driver unloads as the GL
// libraries decide.
bool MayUnload()
{
    const char* value = std::getenv("CORVANE_TEST_GL_DRIVER_MAY_UNLOAD");
    return value != nullptr && std::strcmp(value, "1") == 0;
}

int CollectDriverModules(dl_phdr_info* info, size_t, void* data)
{
    if (info->dlpi_name != nullptr && IsGLDriverModule(info->dlpi_name))
        static_cast<std::vector<std::string>*>(data)->push_back(info->dlpi_name);
    return 0;
}

void CheckAtTheLeakCheck()
{
    const std::vector<std::string> unloaded = UnloadedGLDriverModules();
    if (unloaded.empty())
        return;
    for (const std::string& module : unloaded)
        std::fprintf(stderr,
                     "graphics test support: the OpenGL driver module %s was unloaded before the leak check; "
                     "blocks only its data pointed to now count as leaks\n",
                     module.c_str());
    std::fflush(stderr);
    _exit(1);
}

// Contexts that Qt or the web engine make are noted and kept at the latest
// when the test that made them ends, and before the environments (which may
// close the display connection) are torn down.
class Listener : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { KeepGLDriversResident(); }
    void OnTestEnd(const ::testing::TestInfo&) override { KeepGLDriversResident(); }
    void OnEnvironmentsTearDownStart(const ::testing::UnitTest&) override { KeepGLDriversResident(); }
};

// At exit the program's own handlers run before the libraries' destructors,
// which close the GL vendor libraries and with them the driver.
[[gnu::constructor]] void WatchTheProcess()
{
    ::testing::UnitTest::GetInstance()->listeners().Append(new Listener);
    std::atexit([] { KeepGLDriversResident(); });
}

} // namespace

std::vector<std::string> MappedGLDriverModules()
{
    std::vector<std::string> modules;
    dl_iterate_phdr(CollectDriverModules, &modules);
    return modules;
}

void KeepGLDriversResident()
{
    const std::vector<std::string> mapped = MappedGLDriverModules();
    std::lock_guard lock(g_mutex);
    for (const std::string& module : mapped) {
        std::vector<std::string>& noted = Noted();
        if (std::find(noted.begin(), noted.end(), module) != noted.end())
            continue;
        noted.push_back(module);
        // Already loaded: this only marks it never to be unloaded (the
        // reference it takes is never given back).
        if (!MayUnload())
            dlopen(module.c_str(), RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
    }
}

std::vector<std::string> UnloadedGLDriverModules()
{
    const std::vector<std::string> mapped = MappedGLDriverModules();
    std::lock_guard lock(g_mutex);
    std::vector<std::string> unloaded;
    for (const std::string& module : Noted())
        if (std::find(mapped.begin(), mapped.end(), module) == mapped.end())
            unloaded.push_back(module);
    return unloaded;
}

} // namespace corvane::testing::gl

#if defined(__SANITIZE_ADDRESS__)
// Asked by the leak checker as it begins, at exit and in every recoverable
// check (the scenarios' child processes): the moment to look.
extern "C" __attribute__((visibility("default"), used)) int __lsan_is_turned_off()
{
    corvane::testing::gl::CheckAtTheLeakCheck();
    return 0;
}
#else
// Without a leak checker, the same moment at exit: handlers registered this
// early run after the libraries' destructors.
namespace {
void RegisterTheCheck(int, char**, char**) { std::atexit(corvane::testing::gl::CheckAtTheLeakCheck); }
[[gnu::used, gnu::section(".preinit_array")]] void (*kRegisterTheCheck)(int, char**, char**) = RegisterTheCheck;
} // namespace
#endif
