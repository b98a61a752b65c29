#include "modulon/outward/OutwardActions.h"

#include "common/Bundles.h"
#include "common/Paths.h"

#include "platform/diag/Boundary.h"

#include <sys/stat.h>

#include <new>

namespace corvane::modulon {
namespace {

bool IsProgram(const CVUnicodeString& path)
{
    struct stat info {};
    return !path.IsEmpty() && ::stat(path.ToUtf8().CStr(), &info) == 0 && S_ISREG(info.st_mode);
}

} // namespace

CVUnicodeString FindDialogHelper(ManagerAccess& manager, SettingsAccess& settings)
{
    const CVUnicodeString name(corvane::dialogs::kDialogHelperName);
    const CVUnicodeString folder = GetDirectoryPart(manager.ManagerLibraryPath());
    if (!folder.IsEmpty() && IsProgram(folder + name))
        return folder + name;
    const CVUnicodeString installFolder = UsableInstallFolder(settings.ReadStringW(u"Common", u"Install Path 64"));
    if (!installFolder.IsEmpty()) {
        const CVUnicodeString installed = JoinPath(installFolder, name, PathSeparatorW());
        if (IsProgram(installed))
            return installed;
    }
    return CVUnicodeString();
}

OutwardActions::OutwardActions(ManagerAccess& manager, std::shared_ptr<corvane::dialogs::DialogStep> dialogs)
    : manager(manager), launcher(manager, settings), reminder(manager, settings, launcher), support(manager, settings),
      dialogs(std::move(dialogs))
{
}

IPresetSaver2* OutwardActions::CreatePresetSaver(IModulon3* managerInterface, const char* libraryName,
                                                 int32_t effectIndex)
{
    try {
        std::shared_ptr<corvane::dialogs::DialogStep> step = dialogs;
        if (!step)
            step = corvane::dialogs::MakeHelperDialogStep(FindDialogHelper(manager, settings).ToUtf8().CStr());
        return new (std::nothrow) CPresetSaver(managerInterface, libraryName, effectIndex, std::move(step));
    } catch (...) {
        corvane::diag::ReportCurrentException("OutwardActions::CreatePresetSaver");
        return nullptr;
    }
}

} // namespace corvane::modulon
