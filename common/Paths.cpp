#include "common/Paths.h"

#include "platform/dynlib/DynamicLibrary.h"
#include "platform/files/RegularFile.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace {

bool StartsWith(const CVUnicodeString& text, const CVUnicodeString& prefix) noexcept
{
    return prefix.Length() <= text.Length() && text.Substr(0, static_cast<uint64_t>(prefix.Length())) == prefix;
}

bool EndsWith(const CVUnicodeString& text, const CVUnicodeString& suffix) noexcept
{
    return suffix.Length() <= text.Length() &&
           text.Substr(static_cast<uint64_t>(text.Length() - suffix.Length())) == suffix;
}

CVUnicodeString FromUtf8(const std::string& text) noexcept
{
    CVUnicodeString result;
    result.AssignUtf8(text.data(), text.size());
    return result;
}

std::string ToUtf8(const CVUnicodeString& text)
{
    CVString utf8 = text.ToUtf8();
    return std::string(utf8.CStr(), static_cast<size_t>(utf8.Length()));
}

std::string Env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

bool IsAbsolute(const std::string& path) { return !path.empty() && path[0] == '/'; }

std::string HomeFolder()
{
    std::string home = Env("HOME");
    if (!home.empty())
        return home;
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir)
        return found->pw_dir;
    return {};
}

// A folder as the folder functions return it: no trailing separator, except
// for the root itself.
CVUnicodeString AsFolder(std::string folder) noexcept
{
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return FromUtf8(folder);
}

// The first bytes of a regular file; empty for anything else, so a FIFO or
// a device in its place neither blocks nor floods the reader.
std::string ReadSmallFile(const std::string& file, size_t limit)
{
    std::string text;
    corvane::files::ReadRegularFile(file, limit, text, corvane::files::OverLimit::kTruncate);
    return text;
}

// The value of XDG_DOCUMENTS_DIR in a user-dirs.dirs file: a quoted text that
// is absolute or begins with $HOME.
std::string DocumentsFromUserDirs(const std::string& file, const std::string& home)
{
    // The file holds a handful of short lines.
    std::istringstream in(ReadSmallFile(file, 64 * 1024));
    std::string line;
    const std::string key = "XDG_DOCUMENTS_DIR=";
    while (std::getline(in, line)) {
        size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line.compare(start, key.size(), key) != 0)
            continue;
        std::string raw = line.substr(start + key.size());
        std::string value;
        bool quoted = !raw.empty() && raw[0] == '"';
        for (size_t i = quoted ? 1 : 0; i < raw.size(); ++i) {
            if (quoted && raw[i] == '"')
                break;
            if (raw[i] == '\\' && i + 1 < raw.size())
                ++i;
            value += raw[i];
        }
        if (value.compare(0, 5, "$HOME") == 0 && (value.size() == 5 || value[5] == '/'))
            return home.empty() ? std::string() : home + value.substr(5);
        if (IsAbsolute(value))
            return value;
    }
    return {};
}

bool IsFolder(const std::string& path)
{
    struct stat st {};
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool MakeFolder(const std::string& path)
{
    if (IsFolder(path))
        return true;
    // Another process may make it at the same moment: that is success too.
    return mkdir(path.c_str(), 0777) == 0 || (errno == EEXIST && IsFolder(path));
}

} // namespace

namespace Common {

ModuleHandle CurrentModule() noexcept { return reinterpret_cast<ModuleHandle>(&CurrentModule); }

} // namespace Common

CVUnicodeString GetModulePath(ModuleHandle module) noexcept
{
    try {
        return FromUtf8(corvane::dynlib::ModulePath(module));
    } catch (...) {
        return CVUnicodeString();
    }
}

CVUnicodeString GetModuleSiblingPath(ModuleHandle module, const CVUnicodeString& fileName) noexcept
{
    CVUnicodeString folder = GetDirectoryPart(GetModulePath(module));
    if (folder.IsEmpty())
        return folder;
    return folder + fileName;
}

CVUnicodeString JoinPath(const CVUnicodeString& folder, const CVUnicodeString& name,
                         const CVUnicodeString& separator) noexcept
{
    if (separator.IsEmpty())
        return folder + name;
    CVUnicodeString rest = StartsWith(name, separator) ? name.Substr(static_cast<uint64_t>(separator.Length())) : name;
    if (EndsWith(folder, separator))
        return folder + rest;
    return folder + separator + rest;
}

CVUnicodeString GetDirectoryPart(const CVUnicodeString& path) noexcept
{
    uint64_t last = path.ReverseFind(PathSeparatorW());
    if (last == CVUnicodeString::npos)
        return CVUnicodeString();
    return path.Substr(0, last + 1);
}

CVUnicodeString NormalizePath(const CVUnicodeString& path) noexcept
{
    const CVUnicodeString& separator = PathSeparatorW();
    const CVUnicodeString parent = separator + CVUnicodeString(u"..");
    const uint64_t partLength = static_cast<uint64_t>(parent.Length());
    CVUnicodeString text = path;
    while (true) {
        // The first "/.." that is a whole part: followed by a separator or
        // by the end of the text.
        uint64_t at = text.Find(parent, 0);
        while (at != CVUnicodeString::npos) {
            char16_t after = text.CharAt(at + partLength);
            if (after == 0 || after == kPathSeparatorCharW)
                break;
            at = text.Find(parent, at + 1);
        }
        if (at == CVUnicodeString::npos || at == 0)
            break;
        uint64_t folderStart = text.Substr(0, at).ReverseFind(separator);
        if (folderStart == CVUnicodeString::npos)
            break;
        // Drops the folder before, the "/.." and the separator behind it.
        text = text.Substr(0, folderStart + 1) + text.Substr(at + partLength + 1);
    }
    return text;
}

CVUnicodeString StripTrailingBackslash(const CVUnicodeString& path) noexcept
{
    const CVUnicodeString& separator = PathSeparatorW();
    if (!EndsWith(path, separator))
        return path;
    return path.Substr(0, static_cast<uint64_t>(path.Length() - separator.Length()));
}

CVUnicodeString GetAppDataFolder() noexcept
{
    try {
        std::string folder = Env("APPDATA");
        if (folder.empty()) {
            folder = Env("XDG_DATA_HOME");
            if (!IsAbsolute(folder)) {
                std::string home = HomeFolder();
                if (home.empty())
                    return CVUnicodeString();
                folder = home + "/.local/share";
            }
        }
        return AsFolder(folder);
    } catch (...) {
        return CVUnicodeString();
    }
}

CVUnicodeString GetDocumentsFolder() noexcept
{
    try {
        std::string folder = Env("XDG_DOCUMENTS_DIR");
        if (IsAbsolute(folder))
            return AsFolder(folder);
        std::string home = HomeFolder();
        std::string config = Env("XDG_CONFIG_HOME");
        if (!IsAbsolute(config))
            config = home.empty() ? std::string() : home + "/.config";
        if (!config.empty()) {
            folder = DocumentsFromUserDirs(config + "/user-dirs.dirs", home);
            if (!folder.empty())
                return AsFolder(folder);
        }
        if (home.empty())
            return CVUnicodeString();
        return AsFolder(home + "/Documents");
    } catch (...) {
        return CVUnicodeString();
    }
}

bool CreateDirectoryTree(const CVUnicodeString& path) noexcept
{
    try {
        if (IsFolder(ToUtf8(StripTrailingBackslash(path))))
            return true;
        std::string target = ToUtf8(path);
        if (!IsAbsolute(target))
            return false;
        // The root is never made; each later separator ends one level.
        for (size_t at = target.find('/', 1); at != std::string::npos; at = target.find('/', at + 1))
            if (!MakeFolder(target.substr(0, at)))
                return false;
        return target.back() == '/' || MakeFolder(target);
    } catch (...) {
        return false;
    }
}

std::FILE* OpenForAppendNoFollow(const char* path) noexcept
{
    if (!path || !*path)
        return nullptr;
    // O_NONBLOCK only for the open itself: a FIFO without a reader then fails
    // at once instead of blocking the writer.
    const int descriptor =
        open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0666);
    if (descriptor < 0)
        return nullptr;
    struct stat status {};
    if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(descriptor);
        return nullptr;
    }
    const int flags = fcntl(descriptor, F_GETFL);
    if (flags < 0 || fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        close(descriptor);
        return nullptr;
    }
    std::FILE* file = fdopen(descriptor, "a");
    if (!file)
        close(descriptor);
    return file;
}
