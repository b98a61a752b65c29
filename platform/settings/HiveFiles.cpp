#include "platform/settings/HiveFiles.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace corvane::settings::detail {
namespace {

std::string Env(const char* name)
{
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

std::string HomeFolder()
{
    std::string home = Env("HOME");
    if (!home.empty())
        return home;
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr)
        return found->pw_dir;
    return {};
}

int MakeFolders(const std::string& folder, unsigned mode)
{
    struct stat st {};
    if (stat(folder.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
    if (errno != ENOENT)
        return errno;
    std::string parent = FolderOf(folder);
    if (parent != folder) {
        int error = MakeFolders(parent, mode);
        if (error != 0)
            return error;
    }
    if (mkdir(folder.c_str(), mode) != 0)
        return errno == EEXIST ? 0 : errno;
    // mkdir applies the umask: a machine hive's folder made under umask 077
    // would shut every standard user out.
    if (chmod(folder.c_str(), mode) != 0)
        return errno;
    return 0;
}

std::string ReservePath(const std::string& path) { return path + "-reserve"; }

} // namespace

std::string FolderOf(const std::string& path)
{
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

HiveModes ModesOf(Hive hive)
{
    // The user's settings hold the stored account: private. The machine's are
    // read by every user and written by the administrator only.
    return hive == Hive::User ? HiveModes{0600, 0700} : HiveModes{0644, 0755};
}

std::string ResolveHivePath(Hive hive)
{
    if (hive == Hive::Machine) {
        std::string path = Env("CORVANE_SETTINGS_MACHINE");
        return path.empty() ? std::string("/etc/Corvane/settings.db") : path;
    }
    std::string path = Env("CORVANE_SETTINGS_USER");
    if (!path.empty())
        return path;
    std::string config = Env("XDG_CONFIG_HOME");
    if (config.empty() || config[0] != '/') {
        std::string home = HomeFolder();
        if (home.empty())
            return {};
        config = home + "/.config";
    }
    return config + "/Corvane/settings.db";
}

int CreateHiveFile(const std::string& path, HiveModes modes)
{
    int error = MakeFolders(FolderOf(path), modes.folder);
    if (error != 0)
        return error;
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, modes.file);
    if (fd < 0)
        return errno == EEXIST ? 0 : errno;
    // The umask must not widen or narrow a new hive's mode.
    int result = fchmod(fd, modes.file) == 0 ? 0 : errno;
    close(fd);
    return result;
}

bool MayWrite(const std::string& path)
{
    return faccessat(AT_FDCWD, path.c_str(), R_OK | W_OK, AT_EACCESS) == 0 &&
           faccessat(AT_FDCWD, FolderOf(path).c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

void KeepReserve(const std::string& path, HiveModes modes)
{
    std::string reserve = ReservePath(path);
    struct stat st {};
    if (stat(reserve.c_str(), &st) == 0)
        return;
    int fd = open(reserve.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, modes.file);
    if (fd < 0)
        return; // another process makes it, or there is no room for a name
    bool made = fchmod(fd, modes.file) == 0 && posix_fallocate(fd, 0, kReserveBytes) == 0;
    close(fd);
    if (!made)
        unlink(reserve.c_str());
}

bool ReleaseReserve(const std::string& path) { return unlink(ReservePath(path).c_str()) == 0; }

} // namespace corvane::settings::detail
