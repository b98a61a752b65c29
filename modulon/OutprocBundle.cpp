/*
 * Loads the out-of-process client library from the common installation folder and holds the
 * creator its export hands out. Load starts by unloading, and a failure after that leaves the
 * bundle empty. Unload gives the creator back before the library is freed, and the destructor
 * takes the same path.
 */
#include "modulon/OutprocBundle.h"

#include "modulon/interfaces/LibraryExports.h"
#include "modulon/interfaces/SiblingInterfaces.h"
#include "common/Paths.h"

#include <string>

namespace Common {

namespace {

constexpr char16_t kOutprocFileName[] = u"Outproc64.dll";

} // namespace

OutprocBundle::~OutprocBundle() { OutprocBundle::Unload(); }

void OutprocBundle::Unload() noexcept
{
    if (creator) {
        // The member is cleared before Release, so a call that comes back into this bundle finds
        // no creator. Release runs the library's code, so it must come before BaseBundle::Unload.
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

    const auto create =
        reinterpret_cast<GetOutOfProcessEffectsCreatorFunc>(FindExport(kGetOutOfProcessEffectsCreatorExport));
    if (create) {
        try {
            creator = create(owner);
        } catch (...) {
            creator = nullptr;
        }
    }
    // Covers a missing export as well as one that threw or returned null.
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
