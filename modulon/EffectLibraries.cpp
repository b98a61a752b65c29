#include "modulon/EffectLibraries.h"

#include "modulon/CModulon.h"
#include "modulon/ForeignCalls.h"

#include "common/Bundles.h"
#include "common/CCritSect.h"
#include "common/Paths.h"

#include "modulon/interfaces/LibraryExports.h"

#include "platform/diag/Boundary.h"

#include <string>
#include <utility>

namespace corvane::modulon {

namespace {

// Libraries an effect library needs are found through its own RPATH
// ($ORIGIN) here; there is no process-wide search folder to point at the
// common installation folder for the length of a load, so this scope only
// marks where that step belongs.
class LibrarySearchFolderScope {
public:
    explicit LibrarySearchFolderScope(const CVUnicodeString& /*folder*/) noexcept {}
    LibrarySearchFolderScope(const LibrarySearchFolderScope&) = delete;
    LibrarySearchFolderScope& operator=(const LibrarySearchFolderScope&) = delete;
};

std::string ToFileSystemPath(const CVUnicodeString& path) { return std::string(path.ToUtf8().CStr()); }

// Asks a bound library for its library object; foreign code does not throw
// through us.
IEffectLibrary* CallBindExport(const corvane::dynlib::Library& module, IModulon3* manager) noexcept
{
    auto bind = module.FindFunction<GetEffectLibraryWithManagerFunc>(kGetEffectLibraryWithManagerExport);
    if (bind == nullptr) {
        corvane::diag::Report("modulon", corvane::dynlib::LastError());
        return nullptr;
    }
    return corvane::diag::Boundary(kGetEffectLibraryWithManagerExport, static_cast<IEffectLibrary*>(nullptr),
                                   [&] { return bind(manager); });
}

} // namespace

CVString LibraryFileStem(const CVString& libraryName) noexcept
{
    CVString stem = libraryName.Replace(CVString("Corvane"), CVString()).Replace(CVString(" "), CVString());
    if (stem == CVString("Brookcast"))
        stem = CVString("LettrixLive");
    return stem;
}

bool IsAllowedLibraryName(const CVString& libraryName) noexcept
{
    const CVString stem = LibraryFileStem(libraryName);
    if (stem.IsEmpty())
        return false;
    for (const char* forbidden : {"/", "\\", ":", ".."})
        if (stem.Find(CVString(forbidden)) != CVString::npos)
            return false;
    return true;
}

CVUnicodeString MakeLibraryFileName(const CVString& libraryName) noexcept
{
    const CVString windowsName = LibraryFileStem(libraryName) + "64.dll";
    return PlatformLibraryFileName(windowsName.ToWide().CStr());
}

IEffectLibrary* CModulon::FindOrLoadLibrary(const CVString& libraryName)
{
    CCritSectLock guard(&lock);
    for (EffectLibraryRecord& record : libraries) {
        if (record.name == libraryName) {
            LoadEffectLibrary(record);
            return record.library;
        }
    }
    if (!IsAllowedLibraryName(libraryName))
        return nullptr;
    // Room first, so a record that was bound is never dropped for want of it.
    libraries.reserve(libraries.size() + 1);
    EffectLibraryRecord record;
    record.name = libraryName;
    if (record.name.Length() != libraryName.Length() || !LoadEffectLibrary(record))
        return nullptr;
    libraries.push_back(std::move(record));
    return libraries.back().library;
}

bool CModulon::LoadEffectLibrary(EffectLibraryRecord& record)
{
    if (record.module && record.library != nullptr)
        return true;
    if (record.module)
        return RebindLibrary(record);

    const CVUnicodeString fileName = MakeLibraryFileName(record.name);
    CVUnicodeString candidates[3];
    candidates[0] = GetManagerSiblingPath(fileName);
    const CVUnicodeString familyFolder = ReadInstallFolder(record.name.ToWide());
    if (!familyFolder.IsEmpty())
        candidates[1] = JoinPath(familyFolder, fileName, PathSeparatorW());
    const CVUnicodeString commonFolder = GetCommonInstallPath();
    if (!commonFolder.IsEmpty())
        candidates[2] = JoinPath(commonFolder, fileName, PathSeparatorW());

    for (const CVUnicodeString& path : candidates) {
        if (!path.IsEmpty() && BindLibraryFile(path, record)) {
            record.path = path;
            return true;
        }
    }
    corvane::diag::Reportf("modulon", "effect library %s not loaded from any of its folders", record.name.CStr());
    return false;
}

bool CModulon::BindLibraryFile(const CVUnicodeString& path, EffectLibraryRecord& record)
{
    LibrarySearchFolderScope searchFolder(GetCommonInstallPath());
    record.module = corvane::dynlib::Library::Open(ToFileSystemPath(path));
    if (!record.module)
        return false;
    record.library = CallBindExport(record.module, Self());
    if (record.library == nullptr) {
        corvane::diag::Reportf("modulon", "%s gave no effect library", ToFileSystemPath(path).c_str());
        record.module.Close();
        return false;
    }
    return true;
}

bool CModulon::RebindLibrary(EffectLibraryRecord& record)
{
    // The file stayed loaded because it asked to: bind it again through the
    // handle we hold. Should that fail the handle stays with the record, so
    // the library is never left loaded with nobody to free it.
    record.library = CallBindExport(record.module, Self());
    if (record.library == nullptr)
        corvane::diag::Reportf("modulon", "effect library %s kept loaded gave no effect library", record.name.CStr());
    return record.library != nullptr;
}

void CModulon::ReleaseEffectLibraries()
{
    CCritSectLock guard(&lock);
    for (auto it = libraries.begin(); it != libraries.end();) {
        ReleaseQuietly(it->library);
        it->library = nullptr;
        if (it->module && MayUnload(it->module))
            it->module.Close();
        if (!it->module)
            it = libraries.erase(it);
        else
            ++it;
    }
}

CVUnicodeString CModulon::GetFamilyInstallFile(const CVString& familyName, const CVUnicodeString& fileName)
{
    const CVUnicodeString subPath = familyName.IsEmpty() ? CVUnicodeString(u"Common") : familyName.ToWide();
    const CVUnicodeString folder = ReadInstallFolder(subPath);
    if (folder.IsEmpty())
        return CVUnicodeString();
    return JoinPath(folder, fileName, PathSeparatorW());
}

} // namespace corvane::modulon
