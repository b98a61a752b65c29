// A test host: loads the built manager library from a temporary installation
// with dlopen, as a host adapter would, and reaches it only through its two
// exports and the published interfaces. Fixture libraries are copied into
// the installation's folders under the names the manager looks for; a
// temporary settings store names those folders.
#pragma once

#include "modulon/interfaces/AllInterfaces.h"

#include "platform/settings/SettingsStore.h"
#include "tests/support/Hives.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <cstdio>
#include <filesystem>
#include <string>

namespace corvane::testing::host {

namespace fs = std::filesystem;

// A built fixture library by target name.
inline fs::path Fixture(const char* name) { return fs::path(FIXTURE_DIR) / (std::string(name) + ".so"); }

// Folders of one temporary installation:
//   root/manager   Modulon64.so, and what lies beside it
//   root/family    a family's "Install Path 64"
//   root/common    the common installation folder ("Install Path 64" under "Common")
// Both settings hives live in root as well.
class Installation {
public:
    Installation()
    {
        fs::create_directories(Manager());
        fs::create_directories(Family());
        fs::create_directories(Common());
        setenv("CORVANE_SETTINGS_USER", (Root() / "user.db").c_str(), 1);
        setenv("CORVANE_SETTINGS_MACHINE", (Root() / "machine.db").c_str(), 1);
        fs::copy_file(MODULON_LIBRARY, ManagerLibrary());
    }

    fs::path Root() const { return folder.path(); }
    fs::path Manager() const { return Root() / "manager"; }
    fs::path Family() const { return Root() / "family"; }
    fs::path Common() const { return Root() / "common"; }
    fs::path ManagerLibrary() const { return Manager() / "Modulon64.so"; }

    // Copies a fixture library into a folder under a file name; answers the copy.
    fs::path Place(const char* fixture, const fs::path& folder, const std::string& fileName) const
    {
        const fs::path target = folder / fileName;
        // A new file, never rewritten in place: a loaded copy keeps its pages.
        fs::remove(target);
        fs::copy_file(Fixture(fixture), target);
        return target;
    }

    // "Install Path 64" under a sub-path of the maker's key, in the user's hive.
    void SetInstallPath(const std::string& subPath, const fs::path& folder) const
    {
        namespace settings = corvane::settings;
        ASSERT_EQ(settings::testing::SetText(settings::Hive::User, "Software\\Corvane\\" + subPath, "Install Path 64",
                                             folder.string()),
                  settings::Status::Ok);
    }
    void SetCommonInstallPath() const { SetInstallPath("Common", Common()); }

private:
    corvane::testing::TempFolder folder;
};

// Fails the test when memory was lost so far (leak-checking builds only).
inline void CheckLeaks()
{
#if defined(__SANITIZE_ADDRESS__)
    if (__lsan_do_recoverable_leak_check() != 0)
        ADD_FAILURE() << "memory leaked (reported above)";
#endif
}

// The manager library loaded the way a host adapter loads it.
class Host {
public:
    // keepLoaded: never unload it, for a process that checks its leaks only
    // at exit, when the library's static storage must still be there.
    explicit Host(const fs::path& library, bool keepLoaded = false)
        : handle(dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL)), keepLoaded(keepLoaded)
    {
        if (handle == nullptr) {
            ADD_FAILURE() << "cannot load " << library << ": " << dlerror();
            return;
        }
        getModulon = reinterpret_cast<GetModulonFunc>(dlsym(handle, kGetModulonExport));
        canUnload = reinterpret_cast<CanUnloadDLLNowFunc>(dlsym(handle, kCanUnloadDLLNowExport));
        if (getModulon == nullptr || canUnload == nullptr)
            ADD_FAILURE() << "the manager library lacks its exports";
    }
    ~Host() { Unload(); }

    // Unloads the library when it says it may go, as hosts do; true when it
    // was unloaded. Leaks are looked for first: once the library is gone,
    // what its static storage held for the process would be reported too.
    bool Unload()
    {
        if (handle == nullptr || keepLoaded)
            return false;
        CheckLeaks();
        if (canUnload == nullptr || !canUnload())
            return false;
        dlclose(handle);
        handle = nullptr;
        getModulon = nullptr;
        canUnload = nullptr;
        return true;
    }
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    IModulon3* GetModulon() const { return getModulon ? getModulon() : nullptr; }
    bool CanUnloadDLLNow() const { return canUnload && canUnload(); }

private:
    void* handle;
    bool keepLoaded;
    GetModulonFunc getModulon = nullptr;
    CanUnloadDLLNowFunc canUnload = nullptr;
};

// Whether this very file (not a copy of it elsewhere) is loaded.
inline bool IsLoaded(const fs::path& file)
{
    void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr)
        return false;
    dlclose(handle);
    return true;
}

// Calls a no-argument export of a loaded fixture library; `fallback` when the
// file is not loaded.
template <typename Result> Result CallFixture(const fs::path& file, const char* exportName, Result fallback = Result{})
{
    void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr)
        return fallback;
    auto function = reinterpret_cast<Result (*)()>(dlsym(handle, exportName));
    const Result result = function != nullptr ? function() : fallback;
    dlclose(handle);
    return result;
}

// A pointer member of a packed record (HostInfo) by value: test macros bind
// their arguments to references, which a packed member cannot take.
template <typename T> T* Pointer(T* value) { return value; }

// The reference count of an object, read without changing it.
inline uint32_t References(IUnknown* object)
{
    object->AddRef();
    return object->Release();
}

// Runs a scenario in a child process of its own, so that what lives for the
// process (the manager singleton, loaded libraries, a dormant manager) starts
// afresh in each. The child's failures are printed by the child; the parent
// fails when the child did.
template <typename Scenario> void RunScenario(Scenario scenario)
{
    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0) << "fork failed";
    if (child == 0) {
        scenario(); // its Host looks for leaks before it unloads the manager
        std::fflush(nullptr);
        _exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the scenario died with signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the scenario failed (its messages are above)";
}

} // namespace corvane::testing::host
