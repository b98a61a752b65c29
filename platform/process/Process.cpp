#include "platform/process/Process.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <linux/close_range.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

extern char** environ;

namespace corvane::process {
namespace {

// Owns a descriptor.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { Reset(); }
    int Get() const { return fd; }
    void Reset(int other = -1)
    {
        if (fd >= 0)
            ::close(fd);
        fd = other;
    }

private:
    int fd = -1;
};

bool MakePipe(Fd& readEnd, Fd& writeEnd)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return false;
    readEnd.Reset(fds[0]);
    writeEnd.Reset(fds[1]);
    return true;
}

// What the children report through the close-on-exec pipe; one write of a
// record is atomic.
struct ChildReport {
    char tag; // 'P': the program's pid, 'E': errno of the failing step
    int value;
};

void Report(int fd, char tag, int value)
{
    ChildReport report{};
    report.tag = tag;
    report.value = value;
    ssize_t written;
    do {
        written = ::write(fd, &report, sizeof report);
    } while (written < 0 && errno == EINTR);
}

// Everything the child needs, prepared before the fork: after it only
// async-signal-safe calls are allowed (the host may have other threads).
struct ChildPlan {
    const char* path = nullptr;
    char* const* argv = nullptr;
    char* const* envp = nullptr;
    int stdinFd = -1;
    int stdoutFd = -1;
    int reportFd = -1;
    bool newSession = false;
    int openMax = 1024;
    // Whom the program runs as, when not the caller.
    bool switchUser = false;
    uid_t uid = 0;
    gid_t gid = 0;
    const gid_t* groups = nullptr;
    size_t groupCount = 0;
    const char* folder = nullptr;
};

// Takes the user's groups and ids for good. Raw system calls: the C
// library's wrappers would ask every thread of the parent to change too,
// and in the child there is only this one.
bool SwitchUser(const ChildPlan& plan)
{
    if (::syscall(SYS_setgroups, plan.groupCount, plan.groups) != 0 ||
        ::syscall(SYS_setresgid, plan.gid, plan.gid, plan.gid) != 0 ||
        ::syscall(SYS_setresuid, plan.uid, plan.uid, plan.uid) != 0)
        return false;
    // Root must not be taken back.
    if (::syscall(SYS_setresuid, 0, 0, 0) == 0) {
        errno = EPERM;
        return false;
    }
    if (!plan.folder || ::chdir(plan.folder) != 0) {
        if (::chdir("/") != 0) {
            // The program starts where the caller was.
        }
    }
    return true;
}

void MoveTo(int fd, int target)
{
    if (fd < 0)
        return;
    if (fd == target)
        ::fcntl(fd, F_SETFD, 0);
    else
        ::dup2(fd, target);
}

// Marks every descriptor from 3 on close-on-exec rather than closing it, so
// the report pipe keeps working until the exec itself.
void MarkInheritedCloseOnExec(int openMax)
{
    if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0)
        return;
    for (int fd = 3; fd < openMax; ++fd)
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
}

[[noreturn]] void ExecChild(const ChildPlan& plan)
{
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig)
        ::sigaction(sig, &action, nullptr); // fails harmlessly for KILL, STOP and libc's own
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (plan.newSession)
        ::setsid();
    if (plan.switchUser && !SwitchUser(plan)) {
        Report(plan.reportFd, 'E', errno);
        ::_exit(127);
    }
    MoveTo(plan.stdinFd, 0);
    MoveTo(plan.stdoutFd, 1);
    MarkInheritedCloseOnExec(plan.openMax);
    ::execve(plan.path, plan.argv, plan.envp);
    Report(plan.reportFd, 'E', errno);
    ::_exit(127);
}

int OpenMax()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < INT_MAX)
        return static_cast<int>(limit.rlim_cur);
    return 65536;
}

// argv storage: pointers into the caller's strings, terminated by null.
std::vector<char*> MakeArgv(const std::string& program, const std::vector<std::string>& arguments)
{
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 2);
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    return argv;
}

void WaitForChild(pid_t pid, int* status)
{
    int ignored = 0;
    while (::waitpid(pid, status ? status : &ignored, 0) < 0 && errno == EINTR) {
    }
}

// Reads reports until every writer is gone (the program ran, or failed).
void ReadReports(int fd, StartResult& result)
{
    for (;;) {
        ChildReport report{};
        const ssize_t got = ::read(fd, &report, sizeof report);
        if (got < 0 && errno == EINTR)
            continue;
        if (got != static_cast<ssize_t>(sizeof report))
            break;
        if (report.tag == 'P')
            result.pid = report.value;
        else if (report.tag == 'E' && result.error == 0)
            result.error = report.value != 0 ? report.value : ECHILD;
    }
}

bool IsExecutableFile(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

} // namespace

std::string ResolveProgram(const std::string& program)
{
    if (program.empty())
        return {};
    if (program.find('/') != std::string::npos)
        return program;
    const char* pathList = std::getenv("PATH");
    std::string list = pathList ? pathList : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    for (;;) {
        const size_t end = list.find(':', start);
        std::string folder = list.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (folder.empty())
            folder = ".";
        const std::string candidate = folder + "/" + program;
        if (IsExecutableFile(candidate))
            return candidate;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return {};
}

namespace {

// The detached start, with plan's user fields already set by the caller.
StartResult StartDetachedWith(ChildPlan plan, const std::string& program, const std::vector<std::string>& arguments,
                              char* const* envp)
{
    StartResult result;
    const std::string path = ResolveProgram(program);
    if (path.empty()) {
        result.error = ENOENT;
        return result;
    }
    std::vector<char*> argv = MakeArgv(program, arguments);
    Fd reportRead, reportWrite;
    if (!MakePipe(reportRead, reportWrite)) {
        result.error = errno;
        return result;
    }
    plan.path = path.c_str();
    plan.argv = argv.data();
    plan.envp = envp;
    plan.reportFd = reportWrite.Get();
    plan.newSession = true;
    plan.openMax = OpenMax();

    // _Fork runs no fork handlers of the host's libraries: the children only
    // exec, so those handlers have nothing to prepare.
    const pid_t intermediate = ::_Fork();
    if (intermediate == 0) {
        const pid_t program_pid = ::_Fork();
        if (program_pid == 0)
            ExecChild(plan);
        if (program_pid < 0)
            Report(plan.reportFd, 'E', errno);
        else
            Report(plan.reportFd, 'P', program_pid);
        ::_exit(0);
    }
    const int forkError = errno;
    reportWrite.Reset();
    if (intermediate < 0) {
        result.error = forkError;
        return result;
    }
    // The intermediate exits at once; reaping it leaves the program an
    // orphan that the system's reaper collects.
    WaitForChild(intermediate, nullptr);
    ReadReports(reportRead.Get(), result);
    result.started = result.error == 0 && result.pid > 0;
    if (!result.started) {
        if (result.error == 0)
            result.error = ECHILD;
        result.pid = -1;
    }
    return result;
}

// Whether the name of an environment entry ("NAME=value") is one of names.
bool NamedAmong(const char* entry, std::initializer_list<const char*> names)
{
    for (const char* name : names) {
        const size_t length = std::strlen(name);
        if (std::strncmp(entry, name, length) == 0 && entry[length] == '=')
            return true;
    }
    return false;
}

} // namespace

StartResult StartDetached(const std::string& program, const std::vector<std::string>& arguments)
{
    return StartDetachedWith(ChildPlan{}, program, arguments, environ);
}

std::optional<UserAccount> LookUpUser(uid_t uid)
{
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    int code;
    while ((code = ::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found)) == ERANGE &&
           buffer.size() < (1u << 20))
        buffer.resize(buffer.size() * 2);
    if (code != 0 || !found)
        return std::nullopt;
    UserAccount user;
    user.uid = entry.pw_uid;
    user.gid = entry.pw_gid;
    user.name = entry.pw_name ? entry.pw_name : "";
    user.home = entry.pw_dir ? entry.pw_dir : "";
    int count = 32;
    std::vector<gid_t> groups(static_cast<size_t>(count));
    while (::getgrouplist(user.name.c_str(), user.gid, groups.data(), &count) < 0) {
        if (count <= static_cast<int>(groups.size()))
            count = static_cast<int>(groups.size()) * 2;
        groups.resize(static_cast<size_t>(count));
    }
    groups.resize(static_cast<size_t>(count));
    user.groups = groups;
    return user;
}

StartResult StartDetachedAs(const UserAccount& user, const std::string& program,
                            const std::vector<std::string>& arguments)
{
    if (user.uid == 0) {
        StartResult refused;
        refused.error = EPERM;
        return refused;
    }
    std::vector<std::string> environment;
    for (char** entry = environ; entry && *entry; ++entry) {
        if (!NamedAmong(*entry, {"HOME", "USER", "LOGNAME", "MAIL", "XDG_RUNTIME_DIR", "DBUS_SESSION_BUS_ADDRESS",
                                 "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}))
            environment.emplace_back(*entry);
    }
    environment.push_back("HOME=" + user.home);
    environment.push_back("USER=" + user.name);
    environment.push_back("LOGNAME=" + user.name);
    const std::string runtime = "/run/user/" + std::to_string(user.uid);
    struct stat info {};
    if (::lstat(runtime.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == user.uid)
        environment.push_back("XDG_RUNTIME_DIR=" + runtime);
    std::vector<char*> envp;
    envp.reserve(environment.size() + 1);
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    ChildPlan plan;
    plan.switchUser = true;
    plan.uid = user.uid;
    plan.gid = user.gid;
    plan.groups = user.groups.data();
    plan.groupCount = user.groups.size();
    plan.folder = user.home.c_str();
    return StartDetachedWith(plan, program, arguments, envp.data());
}

RunResult RunAndCapture(const std::string& program, const std::vector<std::string>& arguments)
{
    RunResult result;
    const std::string path = ResolveProgram(program);
    if (path.empty()) {
        result.error = ENOENT;
        return result;
    }
    std::vector<char*> argv = MakeArgv(program, arguments);
    Fd reportRead, reportWrite, outRead, outWrite;
    Fd devNull(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    if (devNull.Get() < 0 || !MakePipe(reportRead, reportWrite) || !MakePipe(outRead, outWrite)) {
        result.error = errno;
        return result;
    }
    ChildPlan plan;
    plan.path = path.c_str();
    plan.argv = argv.data();
    plan.envp = environ;
    plan.stdinFd = devNull.Get();
    plan.stdoutFd = outWrite.Get();
    plan.reportFd = reportWrite.Get();
    plan.openMax = OpenMax();

    const pid_t child = ::_Fork();
    if (child == 0)
        ExecChild(plan);
    const int forkError = errno;
    reportWrite.Reset();
    outWrite.Reset();
    if (child < 0) {
        result.error = forkError;
        return result;
    }
    StartResult start;
    ReadReports(reportRead.Get(), start);
    if (start.error != 0) {
        WaitForChild(child, nullptr);
        result.error = start.error;
        return result;
    }
    result.ran = true;
    char chunk[4096];
    for (;;) {
        const ssize_t got = ::read(outRead.Get(), chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        result.output.append(chunk, static_cast<size_t>(got));
    }
    int status = 0;
    int waited;
    do {
        waited = ::waitpid(child, &status, 0);
    } while (waited < 0 && errno == EINTR);
    if (waited == child && WIFEXITED(status)) {
        result.exited = true;
        result.exitCode = WEXITSTATUS(status);
    }
    return result;
}

namespace {

std::string ReadLink(const std::string& path)
{
    std::string buffer(PATH_MAX, '\0');
    const ssize_t length = ::readlink(path.c_str(), buffer.data(), buffer.size());
    if (length <= 0 || static_cast<size_t>(length) >= buffer.size())
        return {};
    buffer.resize(static_cast<size_t>(length));
    return buffer;
}

} // namespace

std::vector<pid_t> FindProcessesRunning(const std::string& path)
{
    std::vector<pid_t> found;
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved)
        return found;
    const std::string target = resolved;
    std::free(resolved);

    DIR* proc = ::opendir("/proc");
    if (!proc)
        return found;
    const uid_t me = ::getuid();
    while (dirent* entry = ::readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (pid <= 0 || !end || *end != '\0')
            continue;
        const std::string folder = std::string("/proc/") + entry->d_name;
        struct stat info {};
        if (::stat(folder.c_str(), &info) != 0 || info.st_uid != me)
            continue;
        if (ReadLink(folder + "/exe") == target && ProcessAlive(static_cast<pid_t>(pid)))
            found.push_back(static_cast<pid_t>(pid));
    }
    ::closedir(proc);
    return found;
}

bool ProcessAlive(pid_t pid)
{
    if (pid <= 0)
        return false;
    const std::string statPath = "/proc/" + std::to_string(pid) + "/stat";
    const int fd = ::open(statPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char buffer[512];
    const ssize_t got = ::read(fd, buffer, sizeof buffer - 1);
    ::close(fd);
    if (got <= 0)
        return false;
    buffer[got] = '\0';
    // The state follows the command name, which is in parentheses and may
    // itself hold ") ".
    const char* close = std::strrchr(buffer, ')');
    if (!close || close[1] != ' ')
        return false;
    const char state = close[2];
    return state != 'Z' && state != 'X' && state != 'x';
}

} // namespace corvane::process
