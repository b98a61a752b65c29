/*
 * Reads the common installation folder from the settings and loads the out-of-process client
 * library from it, holding library and creator together until Unload.
 */
#include "modulon/PendingCatalogue.h"

#include "modulon/CModulon.h"

#include "common/Paths.h"
#include "common/RegistrySettings.h"

#include "LibraryExports.h"

CVUnicodeString GetCommonInstallPath() noexcept
{
    return ReadSettingStringW(CVUnicodeString(u"Common"), CVUnicodeString(u"Install Path 64"));
}

namespace Common {

bool OutprocBundle::Load(void* owner) noexcept
{
    Unload();
    const CVUnicodeString folder = GetCommonInstallPath();
    if (folder.IsEmpty())
        return false;
    path = JoinPath(folder, PlatformLibraryFileName(u"Outproc64.dll"), PathSeparatorW());
    module = corvane::dynlib::Library::Open(path.ToUtf8().CStr());
    if (!module) {
        Unload();
        return false;
    }
    auto factory = module.FindFunction<GetOutOfProcessEffectsCreatorFunc>(kGetOutOfProcessEffectsCreatorExport);
    // owner arrives as void*, so the caller must have passed an IModulon3 pointer for this cast to
    // hold.
    if (factory != nullptr)
        creator = factory(static_cast<IModulon3*>(owner));
    // Null here means either a missing export or a factory that returned nothing.
    if (creator == nullptr) {
        Unload();
        return false;
    }
    return true;
}

void OutprocBundle::Unload() noexcept
{
    // Release runs code inside the library, so it must come before module.Close.
    if (creator != nullptr)
        creator->Release();
    creator = nullptr;
    module.Close();
    path.Clear();
}

} // namespace Common

bool CModulon::IsEffectAvailable(const CVString& /*libraryName*/, const CVString& /*effectName*/) { return true; }
