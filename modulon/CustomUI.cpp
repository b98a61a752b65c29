// Custom user interfaces for effects: an effect library's own, or the one of
// the custom-UI sibling library that suits the host, wrapped for the caller.
#include "modulon/CModulon.h"
#include "modulon/CustomUIWrapper.h"
#include "modulon/ForeignCalls.h"

#include "common/Bundles.h"
#include "common/CCritSect.h"
#include "common/Paths.h"

#include "modulon/interfaces/LibraryExports.h"

#include "platform/diag/Boundary.h"

#include <new>
#include <string>

namespace corvane::modulon {

namespace {

ICustomUI* AskForCustomUI(const corvane::dynlib::Library& module, IModulon3* manager) noexcept
{
    auto factory = module.FindFunction<GetCustomUIWithManagerFunc>(kGetCustomUIWithManagerExport);
    if (factory == nullptr) {
        corvane::diag::Report("modulon", corvane::dynlib::LastError());
        return nullptr;
    }
    return corvane::diag::Boundary(kGetCustomUIWithManagerExport, static_cast<ICustomUI*>(nullptr),
                                   [&] { return factory(manager); });
}

// Loads a custom-UI library into module and asks it for its object; a
// library that gives none is freed at once.
ICustomUI* LoadCustomUILibrary(const CVUnicodeString& path, corvane::dynlib::Library& module, IModulon3* manager)
{
    if (path.IsEmpty())
        return nullptr;
    module = corvane::dynlib::Library::Open(std::string(path.ToUtf8().CStr()));
    if (!module)
        return nullptr;
    ICustomUI* creator = AskForCustomUI(module, manager);
    if (creator == nullptr)
        module.Close();
    return creator;
}

} // namespace

ICustomUI* CModulon::GetSiblingCustomUI()
{
    CCritSectLock guard(&lock);
    const bool magix = host.hostName.FindNoCase(CVString("magix")) != CVString::npos;
    const char16_t* const windowsName = magix ? u"Facetry64.dll" : u"FacetryEdius64.dll";
    corvane::dynlib::Library& module = magix ? customUIModule : customUIModuleEdius;
    ICustomUI*& creator = magix ? customUICreator : customUICreatorEdius;
    if (creator != nullptr)
        return creator;

    // A library that an earlier release pass had to keep is asked again
    // through the handle we hold, not loaded a second time.
    if (module) {
        creator = AskForCustomUI(module, Self());
        return creator;
    }
    const CVUnicodeString fileName = PlatformLibraryFileName(windowsName);
    creator = LoadCustomUILibrary(GetManagerSiblingPath(fileName), module, Self());
    if (creator == nullptr) {
        const CVUnicodeString commonFolder = GetCommonInstallPath();
        if (!commonFolder.IsEmpty())
            creator = LoadCustomUILibrary(JoinPath(commonFolder, fileName, PathSeparatorW()), module, Self());
    }
    return creator;
}

ICustomUI* CModulon::GetLibraryCustomUI(const CVString& libraryName)
{
    if (libraryName.IsEmpty())
        return nullptr;
    CCritSectLock guard(&lock);
    const std::string key(libraryName.CStr(), static_cast<size_t>(libraryName.Length()));
    const auto known = libraryCustomUIs.find(key);
    if (known != libraryCustomUIs.end())
        return known->second; // a library that gave nothing is not asked again
    ICustomUI*& entry = libraryCustomUIs[key];
    for (const EffectLibraryRecord& record : libraries) {
        if (record.name == libraryName) {
            if (record.module)
                entry = AskForCustomUI(record.module, Self());
            break;
        }
    }
    return entry;
}

IEffectCustomUI2* CModulon::CreateCustomUI(const char* libraryName, int32_t effectIndex, IUnknown* hostObject)
{
    if (libraryName == nullptr || *libraryName == '\0')
        return nullptr;
    CCritSectLock guard(&lock);
    try {
        ICustomUI* ui = nullptr;
        if (IVideoEffect* effect = CreateEffect(libraryName, effectIndex)) {
            uint32_t flags = 0;
            try {
                flags = effect->GetFlags();
            } catch (...) {
                corvane::diag::ReportCurrentException("CModulon::CreateCustomUI");
            }
            if ((flags & kEffectFlagOwnCustomUI) != 0)
                ui = GetLibraryCustomUI(CVString(libraryName));
            ReleaseQuietly(effect);
        }
        if (ui == nullptr)
            ui = GetSiblingCustomUI();
        if (ui == nullptr)
            return nullptr;
        return new (std::nothrow) CustomUIWrapper(ui, libraryName, effectIndex, hostObject);
    } catch (...) {
        corvane::diag::ReportCurrentException("CModulon::CreateCustomUI");
        return nullptr;
    }
}

} // namespace corvane::modulon
