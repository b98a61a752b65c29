#include "common/Bundles.h"

#include "LibraryExports.h"
#include "SiblingInterfaces.h"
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

namespace {

constexpr char16_t kOutprocFileName[] = u"Outproc64.dll";

} // namespace

BaseBundle::~BaseBundle()
{
    BaseBundle::Unload();
}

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

bool BaseBundle::IsLoaded() const noexcept
{
    return module.IsOpen();
}

void* BaseBundle::FindExport(const char* name) const noexcept
{
    return module.IsOpen() && name ? module.Find(name) : nullptr;
}

OutprocBundle::~OutprocBundle()
{
    OutprocBundle::Unload();
}

void OutprocBundle::Unload() noexcept
{
    if (creator) {
        IOutOfProcessEffectsCreator* held = creator;
        creator = nullptr;
        held->Release();
    }
    BaseBundle::Unload();
}

bool OutprocBundle::Load(IModulon3* owner) noexcept
{
    Unload();
    const CVUnicodeString folder = GetCommonInstallPath();
    if (folder.IsEmpty())
        return false;

    CVUnicodeString file;
    try {
        const std::u16string name = corvane::dynlib::PlatformFileName(std::u16string_view(kOutprocFileName));
        file = JoinPath(folder, CVUnicodeString(name.c_str(), name.size()), PathSeparatorW());
    } catch (...) {
        return false;
    }
    if (!OpenLibrary(file, corvane::dynlib::kLoadDefault)) {
        Unload();
        return false;
    }

    const auto create = reinterpret_cast<GetOutOfProcessEffectsCreatorFunc>(
        FindExport(kGetOutOfProcessEffectsCreatorExport));
    if (create) {
        try {
            creator = create(owner);
        } catch (...) {
            creator = nullptr;
        }
    }
    if (!creator) {
        Unload();
        return false;
    }

    // From here objects of the library may live on in the host after this
    // bundle frees it: pin it in memory for the rest of the process.
    try {
        const CVString utf8 = path.ToUtf8();
        corvane::dynlib::Library::Open(std::string(utf8.CStr(), static_cast<size_t>(utf8.Length())),
                                       corvane::dynlib::kLoadNoLoad | corvane::dynlib::kLoadNoDelete);
    } catch (...) {
    }
    return true;
}

} // namespace Common
