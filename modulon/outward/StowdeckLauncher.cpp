#include "modulon/outward/StowdeckLauncher.h"

#include "common/Bundles.h"
#include "common/CVVersion.h"
#include "common/Paths.h"
#include "platform/process/MarkerSocket.h"
#include "platform/process/Process.h"

#include <sys/stat.h>

#include <string>
#include <thread>
#include <vector>

namespace corvane::modulon {
namespace {

using Clock = std::chrono::steady_clock;

std::string Utf8(const CVUnicodeString& text)
{
    const CVString narrow = text.ToUtf8();
    return std::string(narrow.CStr(), static_cast<size_t>(narrow.Length()));
}

bool IsRegularFile(const CVUnicodeString& path)
{
    struct stat info {};
    return !path.IsEmpty() && ::stat(Utf8(path).c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

CVUnicodeString Switch(const char16_t* name, const CVUnicodeString& quotedValue)
{
    CVUnicodeString argument(name);
    argument.Append(quotedValue);
    return argument;
}

// The first running instance whose marker listens. A running instance opens
// its marker early in its start-up: while none has one yet, they get up to
// idleWait for it before a new process is started. 0 when none has one.
pid_t FindListeningInstance(std::vector<pid_t> instances, std::chrono::milliseconds idleWait)
{
    const Clock::time_point idleEnd = Clock::now() + idleWait;
    while (!instances.empty()) {
        for (const pid_t pid : instances) {
            if (corvane::process::MarkerListening(kStowdeckMarkerTitle, pid))
                return pid;
        }
        if (Clock::now() >= idleEnd)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::erase_if(instances, [](pid_t pid) { return !corvane::process::ProcessAlive(pid); });
    }
    return 0;
}

} // namespace

CVUnicodeString QuoteArgument(const CVUnicodeString& value)
{
    CVUnicodeString quoted(u"\"");
    quoted.Append(value.Replace(CVUnicodeString(u"\""), CVUnicodeString(u"'")));
    quoted.Append(u"\"");
    return quoted;
}

CVUnicodeString MakeArgumentText(const StowdeckArguments& arguments)
{
    CVUnicodeString text;
    for (const CVUnicodeString& argument : arguments) {
        text.Append(argument);
        text.Append(u" ");
    }
    return text;
}

StowdeckLauncher::StowdeckLauncher(ManagerAccess& manager, SettingsAccess& settings, LaunchTimeouts timeouts)
    : manager(manager), settings(settings), timeouts(timeouts)
{
}

CVUnicodeString StowdeckLauncher::FindStowdeckProgram()
{
    const CVUnicodeString folder = GetDirectoryPart(manager.ManagerLibraryPath());
    if (!folder.IsEmpty()) {
        CVUnicodeString beside = folder;
        beside.Append(kStowdeckProgramName);
        if (IsRegularFile(beside))
            return beside;
    }
    // Without an installation folder there is no second place: a bare
    // "/Stowmaster64" is nothing of ours.
    const CVUnicodeString installFolder = UsableInstallFolder(settings.ReadStringW(u"Common", u"Install Path 64"));
    if (installFolder.IsEmpty())
        return CVUnicodeString();
    return JoinPath(installFolder, kStowdeckProgramName, PathSeparatorW());
}

bool StowdeckLauncher::LaunchStowdeck(const StowdeckArguments& arguments)
{
    const CVUnicodeString program = FindStowdeckProgram();
    if (!IsRegularFile(program))
        return false;
    const std::string programPath = Utf8(program);
    const CVUnicodeString text = MakeArgumentText(arguments);

    const std::vector<pid_t> instances = corvane::process::FindProcessesRunning(programPath);
    const pid_t instance = FindListeningInstance(instances, timeouts.idleWait);
    if (instance > 0) {
        const std::u16string message(text.CStr(), static_cast<size_t>(text.Length()));
        const corvane::process::MarkerReply reply =
            corvane::process::SendMarkerMessage(kStowdeckMarkerTitle, instance, message, timeouts.message);
        if (reply.status == corvane::process::MarkerStatus::Replied && reply.value == 1)
            return false;
    }

    // One argument vector element per switch, quotes included, so the
    // program reads exactly the values the marker text carries.
    std::vector<std::string> argv;
    argv.reserve(arguments.size());
    for (const CVUnicodeString& argument : arguments)
        argv.push_back(Utf8(argument));
    return corvane::process::StartDetached(programPath, argv).started;
}

void StowdeckLauncher::AppendFeatureArguments(IVideoEffect* effect, StowdeckArguments& arguments)
{
    BitMask mask;
    CVString content;
    manager.GetEffectFeatures(effect, mask, content);
    if (mask.AnySet())
        arguments.push_back(Switch(u"/features:", QuoteArgument(mask.ToHexText().ToWide())));
    if (!content.IsEmpty())
        arguments.push_back(Switch(u"/content:", QuoteArgument(content.ToWide())));
}

StowdeckArguments StowdeckLauncher::MakeInfoArguments(IVideoEffect* effect, const char* libraryName, uint32_t flags)
{
    const CVString library(libraryName);
    StowdeckArguments arguments;
    arguments.push_back(CVUnicodeString(u"/info"));
    arguments.push_back(Switch(u"/family:", QuoteArgument(library.ToWide())));
    arguments.push_back(Switch(u"/host:", QuoteArgument(manager.GetEffectHostName(effect).ToWide())));
    CVUnicodeString libraryFile = manager.LoadedLibraryPath(library);
    if (libraryFile.IsEmpty())
        libraryFile = manager.FamilyInstallLibraryPath(library);
    arguments.push_back(Switch(u"/dll:", QuoteArgument(libraryFile)));
    arguments.push_back(Switch(u"/flags:", CVUnicodeString().FromUInt(flags)));
    arguments.push_back(Switch(u"/modulondll:", QuoteArgument(manager.ManagerLibraryPath())));
    AppendFeatureArguments(effect, arguments);
    return arguments;
}

bool StowdeckLauncher::ShowInfo(IVideoEffect* effect, const char* libraryName, int32_t /*effectIndex*/,
                                void* /*reserved*/, uint32_t flags)
{
    return LaunchStowdeck(MakeInfoArguments(effect, libraryName, flags));
}

bool StowdeckLauncher::ShowInfoForEffect(IVideoEffect* effect, IVideoEffect* registeredEffect, void* reserved,
                                         uint32_t flags)
{
    CVString libraryName;
    int32_t effectIndex = 0;
    if (!registeredEffect || !manager.FindRegistration(registeredEffect, libraryName, effectIndex))
        return false;
    return ShowInfo(effect, libraryName.CStr(), effectIndex, reserved, flags);
}

ProductVersion StowdeckLauncher::GetStowdeckVersion()
{
    const CVUnicodeString program = FindStowdeckProgram();
    CVVersion version;
    if (program.IsEmpty() || !GetFileVersionString(program, nullptr, nullptr, &version))
        return ProductVersion{0, 0, 0};
    return ProductVersion{version.major, version.minor, version.build};
}

} // namespace corvane::modulon
