/*
 * Finds the desktop program, starts it or passes a request to a running instance, and reads its
 * version. ShowInfoForEffect resolves a registration and goes on to ShowInfo, which builds the
 * switches with MakeInfoArguments and hands them to LaunchStowdeck. The same switches travel
 * either as one text to the marker of a running instance or as separate arguments of a new
 * process. FindStowdeckProgram serves both the launch and the version query, so both look at the
 * same file.
 */
#include "StowdeckLauncher.h"

#include "platform/process/MarkerSocket.h"
#include "platform/process/Process.h"
#include "VersionResource.h"

#include <sys/stat.h>

#include <cctype>
#include <charconv>
#include <string>
#include <thread>

namespace modulon {
namespace {

using Clock = std::chrono::steady_clock;

std::string Utf8(const CVUnicodeString& text)
{
    const CVString narrow = text.ToUtf8();
    return std::string(narrow.CStr(), static_cast<size_t>(narrow.Length()));
}

bool IsRegularFile(const CVUnicodeString& path)
{
    // stat follows symbolic links, so a link to a regular file counts as one.
    struct stat info {};
    return !path.IsEmpty() && ::stat(Utf8(path).c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The folder of a file with its trailing separator; empty without one.
CVUnicodeString FolderOf(const CVUnicodeString& path)
{
    const uint64_t separator = path.ReverseFind(PathSeparatorW());
    if (separator == CVUnicodeString::npos)
        return CVUnicodeString();
    return path.Substr(0, separator + 1);
}

// folder, one separator, name.
CVUnicodeString Join(const CVUnicodeString& folder, const CVUnicodeString& name)
{
    CVUnicodeString joined = folder;
    // The empty test comes first, since the index of the last character would otherwise be -1.
    // With the test on the name below, "/opt/a/" and "/b" join to "/opt/a/b".
    if (joined.IsEmpty() || joined.CharAt(static_cast<uint64_t>(joined.Length() - 1)) != kPathSeparatorCharW)
        joined.Append(PathSeparatorW());
    if (name.CharAt(0) == kPathSeparatorCharW)
        joined.Append(name.Substr(1));
    else
        joined.Append(name);
    return joined;
}

// Adds no quotes of its own: a value that may hold blanks has to come from QuoteArgument.
CVUnicodeString Switch(const char16_t* name, const CVUnicodeString& quotedValue)
{
    CVUnicodeString argument(name);
    argument.Append(quotedValue);
    return argument;
}

// Reads one "%d" the way sscanf does: blanks, a sign, digits.
bool ReadInt(const char*& cursor, const char* end, int32_t& value)
{
    while (cursor < end && std::isspace(static_cast<unsigned char>(*cursor)))
        ++cursor;
    const char* start = cursor;
    // from_chars accepts a minus but no plus, so the plus is skipped by hand.
    if (cursor < end && *cursor == '+')
        ++cursor;
    // Read in 64 bits and then cut to the low 32, so 4294967297 gives 1; only a number beyond 64
    // bits is refused. On failure the value is left as it was, and ParseStowdeckVersion relies on
    // that for its zeros.
    int64_t number = 0;
    const auto result = std::from_chars(cursor, end, number);
    if (result.ec == std::errc::invalid_argument || (result.ptr == cursor && start == cursor))
        return false;
    if (result.ec == std::errc::result_out_of_range)
        return false;
    cursor = result.ptr;
    value = static_cast<int32_t>(number);
    return true;
}

} // namespace

CVUnicodeString QuoteArgument(const CVUnicodeString& value)
{
    CVUnicodeString quoted(u"\"");
    // A double quote inside the value would end it early, so it becomes a single one: a"b turns
    // into "a'b".
    quoted.Append(value.Replace(CVUnicodeString(u"\""), CVUnicodeString(u"'")));
    quoted.Append(u"\"");
    return quoted;
}

CVUnicodeString MakeArgumentText(const StowdeckArguments& arguments)
{
    CVUnicodeString text;
    for (const CVUnicodeString& argument : arguments) {
        // Each switch is followed by a blank, the last one too; no switches give an empty text.
        text.Append(argument);
        text.Append(u" ");
    }
    return text;
}

ProductVersion ParseStowdeckVersion(const CVString& text)
{
    int32_t parts[4] = {0, 0, 0, 0};
    const char* cursor = text.CStr();
    const char* end = cursor + text.Length();
    // Stops at the first part without a dot or a number, and the parts not reached stay 0.
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            if (cursor >= end || *cursor != '.')
                break;
            ++cursor;
        }
        if (!ReadInt(cursor, end, parts[i]))
            break;
    }
    if (parts[2] > 100000 && parts[3] == 0) {
        parts[3] = parts[2];
        parts[2] = 0;
    }
    return ProductVersion{parts[0], parts[1], parts[3]};
}

StowdeckLauncher::StowdeckLauncher(ManagerAccess& manager, SettingsAccess& settings, LaunchTimeouts timeouts)
    : manager(manager), settings(settings), timeouts(timeouts)
{
}

// The folder of the manager's library wins, but only if the program exists there. The path made
// from the installation folder is returned without a look at the disk, so callers must be ready
// for a file that does not exist.
CVUnicodeString StowdeckLauncher::FindStowdeckProgram()
{
    const CVUnicodeString folder = FolderOf(manager.ManagerLibraryPath());
    if (!folder.IsEmpty()) {
        CVUnicodeString beside = folder;
        beside.Append(kStowdeckProgramName);
        if (IsRegularFile(beside))
            return beside;
    }
    // Without an installation folder there is no second place: a bare
    // "/Stowmaster64" is nothing of ours.
    const CVUnicodeString installFolder = settings.ReadStringW(u"Common", u"Install Path 64");
    if (installFolder.IsEmpty())
        return CVUnicodeString();
    return Join(installFolder, kStowdeckProgramName);
}

bool StowdeckLauncher::LaunchStowdeck(const StowdeckArguments& arguments)
{
    const CVUnicodeString program = FindStowdeckProgram();
    // Covers both an empty path and an installation path with no program behind it.
    if (!IsRegularFile(program))
        return false;
    const std::string programPath = Utf8(program);
    const CVUnicodeString text = MakeArgumentText(arguments);

    std::vector<pid_t> instances = corvane::process::FindProcessesRunning(programPath);
    if (!instances.empty()) {
        // A running instance opens its marker early in its start-up; give it
        // that long before a second one is started.
        const Clock::time_point idleEnd = Clock::now() + timeouts.idleWait;
        // The wait ends when the marker listens, when idleWait has passed, or when the first
        // instance found has exited, whichever comes first. The message is tried in each case.
        while (!corvane::process::MarkerListening(kStowdeckMarkerTitle) && Clock::now() < idleEnd &&
               corvane::process::ProcessAlive(instances.front()))
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const std::u16string message(text.CStr(), static_cast<size_t>(text.Length()));
        const corvane::process::MarkerReply reply =
            corvane::process::SendMarkerMessage(kStowdeckMarkerTitle, message, timeouts.message, &instances);
        // Only a reply of 1 ends the launch here. Any other value, or no reply within the timeout,
        // leads to a new process.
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
    // A mask with no bit set and an empty content text add no switch at all, rather than one with
    // an empty value.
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
    // A library that is not loaded has no path yet, so the place where its family is installed
    // stands in.
    if (libraryFile.IsEmpty())
        libraryFile = manager.FamilyInstallLibraryPath(library);
    arguments.push_back(Switch(u"/dll:", QuoteArgument(libraryFile)));
    // The flags go in without quotes, unlike the other values.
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
    // The registered effect only supplies the library name and index; the host name and features
    // come from the other effect. Without a registration nothing is launched.
    if (!registeredEffect || !manager.FindRegistration(registeredEffect, libraryName, effectIndex))
        return false;
    return ShowInfo(effect, libraryName.CStr(), effectIndex, reserved, flags);
}

ProductVersion StowdeckLauncher::GetStowdeckVersion()
{
    const CVUnicodeString program = FindStowdeckProgram();
    corvane::version::VersionResource resource;
    // No program, an unreadable resource and an empty version text all give 0, 0, 0, so callers
    // cannot tell them apart.
    if (program.IsEmpty() || !corvane::version::ReadVersionResource(Utf8(program), &resource) ||
        resource.productVersion.empty())
        return ProductVersion{0, 0, 0};
    return ParseStowdeckVersion(CVString(resource.productVersion.c_str()));
}

} // namespace modulon
