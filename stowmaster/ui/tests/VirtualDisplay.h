// A virtual X display of a test program's own, on a display number the X
// server picks itself, so that test programs running at once never meet.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace corvane::testing::window {

struct XServer {
    pid_t pid = -1;
    std::string display; // ":<number>", empty when none started
};

// Starts Xvfb with one 1280 by 1024 screen and no TCP listener and waits
// until it takes clients.
inline XServer StartXvfb()
{
    XServer server;
    int fds[2];
    if (pipe(fds) != 0)
        return server;
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        const std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
               static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    std::string number;
    char c = 0;
    while (child > 0 && read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(fds[0]);
    if (child <= 0)
        return server;
    server.pid = child;
    if (!number.empty())
        server.display = ":" + number;
    return server;
}

inline void StopXvfb(XServer& server)
{
    if (server.pid <= 0)
        return;
    kill(server.pid, SIGTERM);
    waitpid(server.pid, nullptr, 0);
    server = XServer();
}

} // namespace corvane::testing::window
