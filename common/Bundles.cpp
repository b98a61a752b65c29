#include "common/Bundles.h"

#include "common/Paths.h"
#include "common/RegistrySettings.h"

#include <string>

CVUnicodeString UsableInstallFolder(CVUnicodeString folder) noexcept
{
    if (folder.CharAt(0) != kPathSeparatorCharW)
        folder.Clear();
    return folder;
}

CVUnicodeString ReadInstallFolder(const CVUnicodeString& subPath) noexcept
{
    return UsableInstallFolder(ReadSettingStringW(subPath, CVUnicodeString(u"Install Path 64")));
}

CVUnicodeString GetCommonInstallPath() noexcept { return ReadInstallFolder(CVUnicodeString(u"Common")); }

namespace Common {

BaseBundle::~BaseBundle() { BaseBundle::Unload(); }

bool BaseBundle::Load(const CVUnicodeString& file) noexcept
{
    Unload();
    if (file.IsEmpty())
        return false;
    return OpenLibrary(file, corvane::dynlib::kLoadDefault);
}

bool BaseBundle::OpenLibrary(const CVUnicodeString& file, unsigned flags) noexcept
{
    try {
        const CVString utf8 = file.ToUtf8();
        module = corvane::dynlib::Library::Open(std::string(utf8.CStr(), static_cast<size_t>(utf8.Length())), flags);
    } catch (...) {
        module = corvane::dynlib::Library();
    }
    if (module.IsOpen())
        path = file;
    // A path that could not be copied would break the bundle's invariant.
    if (module.IsOpen() && path.IsEmpty())
        module.Close();
    return module.IsOpen();
}

void BaseBundle::Unload() noexcept
{
    // The loader's answer does not change what the bundle holds.
    module.Close();
    path.Clear();
}

bool BaseBundle::IsLoaded() const noexcept { return module.IsOpen(); }

void* BaseBundle::FindExport(const char* name) const noexcept
{
    return module.IsOpen() && name ? module.Find(name) : nullptr;
}

} // namespace Common
