/*
 * Loads the OpenGL helper library on first demand and keeps the three objects its factories
 * return, and also gives back the custom-UI objects. Both getters go through EnsureGLLibrary,
 * which has LoadGLLibrary try the manager's own folder and then the common install folder. The
 * manager's lock covers this state and is taken again by the nested calls, so it has to be
 * reentrant. Objects are released before the library that holds their code is closed.
 */
#include "modulon/CModulon.h"
#include "modulon/ForeignCalls.h"

#include "common/Bundles.h"
#include "common/CCritSect.h"
#include "common/Paths.h"

#include "modulon/interfaces/LibraryExports.h"

#include "platform/diag/Boundary.h"

#include <new>
#include <string>
#include <utility>

namespace corvane::modulon {

namespace {

constexpr char16_t kGLLibraryFile[] = u"Glowmill64.dll";

// A library that refused to be freed when its owner went away stays loaded
// for the rest of the process, as it asked: it is marked never to be
// unloaded before our handle goes.
void KeepLoaded(corvane::dynlib::Library& module) noexcept
{
    const bool pinned = corvane::diag::Boundary("KeepLoaded", false, [&module] {
        corvane::dynlib::Library pin = corvane::dynlib::Library::Open(
            module.Path(), corvane::dynlib::kLoadNoLoad | corvane::dynlib::kLoadNoDelete);
        // The no-load flag only finds a library that is already in the process, so an empty handle
        // means there was nothing to mark.
        if (!pin)
            return false;
        // Closed only once the mark is set: if this were the last handle, closing it earlier could
        // unmap the code.
        module.Close();
        return true;
    });
    if (pinned)
        return;
    // It could not be marked: its handle stays open for good instead.
    static_cast<void>(new (std::nothrow) corvane::dynlib::Library(std::move(module)));
}

template <typename Function>
auto CallFactory(const corvane::dynlib::Library& module, const char* exportName) noexcept
    -> decltype(std::declval<Function>()())
{
    auto factory = module.FindFunction<Function>(exportName);
    // An absent export is reported and gives null, which LoadGLLibrary treats like a factory that
    // returned nothing.
    if (factory == nullptr) {
        corvane::diag::Report("modulon", corvane::dynlib::LastError());
        return nullptr;
    }
    using Result = decltype(factory());
    return corvane::diag::Boundary(exportName, static_cast<Result>(nullptr), [&] { return factory(); });
}

} // namespace

bool CModulon::EnsureGLLibrary()
{
    CCritSectLock guard(&lock);
    // A failed attempt is not remembered, so the next call searches both folders again.
    if (glContextManager != nullptr && glResourceManager != nullptr)
        return true;
    const CVUnicodeString fileName = PlatformLibraryFileName(kGLLibraryFile);
    if (!LoadGLLibrary(GetManagerSiblingPath(fileName))) {
        const CVUnicodeString commonFolder = GetCommonInstallPath();
        if (!commonFolder.IsEmpty())
            LoadGLLibrary(JoinPath(commonFolder, fileName, PathSeparatorW()));
    }
    return glContextManager != nullptr && glResourceManager != nullptr;
}

bool CModulon::LoadGLLibrary(const CVUnicodeString& path)
{
    // The old objects and handle have to go first, because the lines below overwrite them.
    ReleaseGLLibrary();
    if (path.IsEmpty())
        return false;
    glModule = corvane::dynlib::Library::Open(std::string(path.ToUtf8().CStr()));
    if (!glModule)
        return false;
    // Both exports are looked up before either is called, so a library with only one of them
    // creates no manager object.
    if (glModule.Find(kGetContextGlowmillExport) != nullptr && glModule.Find(kGetResourceGlowmillExport) != nullptr) {
        glContextManager = CallFactory<GetContextGlowmillFunc>(glModule, kGetContextGlowmillExport);
        glResourceManager = CallFactory<GetResourceGlowmillFunc>(glModule, kGetResourceGlowmillExport);
    }
    glLogger = CallFactory<GetGlobalLoggerFunc>(glModule, kGetGlobalLoggerExport);
    if (glContextManager != nullptr && glResourceManager != nullptr && glLogger != nullptr)
        return true;
    corvane::diag::Reportf("modulon", "%s gave not all of its objects", path.ToUtf8().CStr());
    // Refused: the objects we did get go back before their library does.
    ReleaseGLLibrary();
    return false;
}

void CModulon::ReleaseGLLibrary()
{
    CCritSectLock guard(&lock);
    ReleaseQuietly(glContextManager);
    ReleaseQuietly(glResourceManager);
    ReleaseQuietly(glLogger);
    // EnsureGLLibrary judges by these pointers whether the library is loaded, so none may keep its
    // old value.
    glContextManager = nullptr;
    glResourceManager = nullptr;
    glLogger = nullptr;
    if (glModule) {
        if (MayUnload(glModule))
            glModule.Close();
        else
            KeepLoaded(glModule);
    }
}

IGLContextManager* CModulon::GetGLContextManager()
{
    CCritSectLock guard(&lock);
    corvane::diag::Boundary("CModulon::GetGLContextManager", [this] { EnsureGLLibrary(); });
    // Null after a refused load. No reference is added for the caller.
    return glContextManager;
}

IGLResourceManager* CModulon::GetGLResourceManager()
{
    CCritSectLock guard(&lock);
    corvane::diag::Boundary("CModulon::GetGLResourceManager", [this] { EnsureGLLibrary(); });
    return glResourceManager;
}

void CModulon::ReleaseCustomUIs()
{
    // As with the OpenGL library, every object is released before any module is closed.
    CCritSectLock guard(&lock);
    ReleaseQuietly(customUICreator);
    ReleaseQuietly(customUICreatorEdius);
    customUICreator = nullptr;
    customUICreatorEdius = nullptr;
    for (auto& entry : libraryCustomUIs)
        ReleaseQuietly(entry.second);
    libraryCustomUIs.clear();
    // A custom-UI library that stays loaded keeps the manager alive, dormant.
    for (corvane::dynlib::Library* module : {&customUIModule, &customUIModuleEdius})
        if (*module && MayUnload(*module))
            module->Close();
}

} // namespace corvane::modulon
