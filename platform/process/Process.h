// Starting other programs from inside a host application's process.
//
// A program is started from an argument vector, never through a shell. The
// child keeps descriptors 0-2 and nothing else, starts with the default
// signal mask and dispositions, and counts as started only once its program
// really replaced the child (an exec failure comes back as an error). No
// zombie is left behind and no thread is started: a detached start goes
// through an intermediate child that is reaped at once, so the program
// becomes a child of the system's reaper; a captured run waits for its own
// child.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace corvane::process {

struct StartResult {
    bool started = false;
    // The errno of the failing step (0 when started).
    int error = 0;
    // The new program's process id, when started.
    pid_t pid = -1;
};

// Resolves a program name without "/" through PATH (as execvp would, but
// before any fork); a name with "/" is returned unchanged. Empty when no
// executable file of that name is on PATH.
std::string ResolveProgram(const std::string& program);

// Starts program with argv[0] = program and the arguments after it, in the
// caller's environment and current folder, in a session of its own. Returns
// once the program runs or its start failed.
StartResult StartDetached(const std::string& program, const std::vector<std::string>& arguments);

// A user a program can be started as: ids, supplementary groups, name and
// home folder from the system's user database.
struct UserAccount {
    uid_t uid = 0;
    gid_t gid = 0;
    std::vector<gid_t> groups;
    std::string name;
    std::string home;
};

// The account of uid; nullopt when the user database does not know it.
std::optional<UserAccount> LookUpUser(uid_t uid);

// StartDetached, with the program running as user instead of the caller
// (which takes root): its ids and groups, HOME, USER and LOGNAME of the user,
// XDG_RUNTIME_DIR of the user's own runtime folder /run/user/<uid> when there
// is one, none of the caller's session, configuration, data and cache
// folders (XDG_*_HOME, DBUS_SESSION_BUS_ADDRESS, MAIL), and the user's home as
// its current folder ("/" when that cannot be entered). Fails without
// starting anything when the ids cannot be taken, and for root itself.
StartResult StartDetachedAs(const UserAccount& user, const std::string& program,
                            const std::vector<std::string>& arguments);

struct RunResult {
    bool ran = false;    // the program was started
    int error = 0;       // errno of the failing start step
    bool exited = false; // it ended by exit() (else by a signal, or unknown)
    int exitCode = -1;
    std::string output; // everything it wrote to its standard output
};

// Runs program with standard input from /dev/null, collects its standard
// output and waits for it to end. Standard error stays the caller's.
RunResult RunAndCapture(const std::string& program, const std::vector<std::string>& arguments);

// Process ids of the caller's user whose executable (/proc/<pid>/exe) is the
// file at path (compared after resolving symbolic links on both sides).
// Processes that cannot be inspected are skipped.
std::vector<pid_t> FindProcessesRunning(const std::string& path);

// Whether the process still exists (a zombie counts as gone).
bool ProcessAlive(pid_t pid);

} // namespace corvane::process
