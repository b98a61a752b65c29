// The built Stowmaster64 with its main window on a virtual X display of its
// own, as a standard user would run it (as "nobody" when the tests run as
// root), against stand-in servers on 127.0.0.1. The test acts as the window
// manager: it finds the window by its title, moves it, and closes it as a
// window manager does (WM_DELETE_WINDOW).
#include "stowmaster/services/tests/ServicesTestSupport.h"
#include "stowmaster/services/tests/fixtures/TestServer.h"
#include "stowmaster/ui/tests/VirtualDisplay.h"
#include "tests/support/GLDriverKeeper.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <memory>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using corvane::testing::services::ReceivedRequest;
using corvane::testing::services::ScriptedReply;

constexpr char kWindowTitle[] = "CorvaneFX Stowdeck";
// Whom the program runs as when the tests run as root: its windows are not
// shown to root.
constexpr uid_t kNobody = 65534;

uid_t ProgramUser() { return geteuid() == 0 ? kNobody : geteuid(); }

// Runs body as the program's user in a forked child; true when it returned
// true there.
bool AsProgramUser(const std::function<bool()>& body)
{
    const pid_t child = fork();
    if (child == 0) {
        if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0))
            _exit(2);
        _exit(body() ? 0 : 1);
    }
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A virtual X display of the test's own.
class VirtualDisplay {
public:
    VirtualDisplay() : server(corvane::testing::window::StartXvfb())
    {
        // The program makes and destroys windows of its own while the test
        // looks at them: a window gone meanwhile is an error to pass over,
        // not one that ends the test program (Xlib's default).
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        if (!server.display.empty())
            display = XOpenDisplay(server.display.c_str());
    }
    ~VirtualDisplay()
    {
        if (display)
            XCloseDisplay(display);
        corvane::testing::window::StopXvfb(server);
    }

    std::string Name() const { return server.display; }
    Display* X() const { return display; }

    // The mapped top-level window of that title, or 0.
    Window FindWindow(const char* title) const
    {
        Window root = DefaultRootWindow(display), parent = 0, *children = nullptr;
        unsigned int count = 0;
        Window found = 0;
        if (!XQueryTree(display, root, &root, &parent, &children, &count))
            return 0;
        for (unsigned int i = 0; i < count && !found; ++i) {
            XWindowAttributes attributes{};
            char* name = nullptr;
            if (XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable &&
                XFetchName(display, children[i], &name) && name) {
                if (std::strcmp(name, title) == 0)
                    found = children[i];
            }
            if (name)
                XFree(name);
        }
        if (children)
            XFree(children);
        return found;
    }

    // Position and size as the display has them.
    XWindowAttributes Geometry(Window window) const
    {
        XWindowAttributes attributes{};
        XGetWindowAttributes(display, window, &attributes);
        return attributes;
    }

    void MoveResize(Window window, int x, int y, unsigned int width, unsigned int height) const
    {
        XMoveResizeWindow(display, window, x, y, width, height);
        XSync(display, False);
    }

    // A client message of the window manager protocols.
    void SendProtocol(Window window, const char* protocol, long stamp = CurrentTime) const
    {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, protocol, False));
        event.xclient.data.l[1] = stamp;
        event.xclient.data.l[2] = static_cast<long>(window);
        XSendEvent(display, window, False, NoEventMask, &event);
        XSync(display, False);
    }

    // Pings the window's program and waits for its answer, which comes only
    // after the program has handled every event sent to it before.
    bool Ping(Window window, std::chrono::seconds limit) const
    {
        const Window root = DefaultRootWindow(display);
        // The answer goes to the root window for whoever watches its structure.
        XSelectInput(display, root, StructureNotifyMask | SubstructureNotifyMask);
        static long stamp = 1000;
        const long mine = ++stamp;
        SendProtocol(window, "_NET_WM_PING", mine);
        const Atom ping = XInternAtom(display, "_NET_WM_PING", False);
        const auto end = Clock::now() + limit;
        while (Clock::now() < end) {
            while (XPending(display)) {
                XEvent event{};
                XNextEvent(display, &event);
                if (event.type == ClientMessage && static_cast<Atom>(event.xclient.data.l[0]) == ping &&
                    event.xclient.data.l[1] == mine) {
                    XSelectInput(display, root, NoEventMask);
                    return true;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        XSelectInput(display, root, NoEventMask);
        return false;
    }

private:
    corvane::testing::window::XServer server;
    Display* display = nullptr;
};

class ProgramWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        display = std::make_unique<VirtualDisplay>();
        root = corvane::testing::services::MakeTempFolder("stowmaster-window");
        // The program's user must reach its home inside.
        chmod(root.c_str(), 0755);
        corvane::testing::services::UseTemporaryHome(root);
        std::filesystem::create_directories(root / "run");
        std::filesystem::create_directories(root / "home" / ".config");
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
            lchown(entry.path().c_str(), ProgramUser(), ProgramUser());
        lchown(root.c_str(), ProgramUser(), ProgramUser());
        chmod((root / "run").c_str(), 0700);
        setenv("XDG_RUNTIME_DIR", (root / "run").c_str(), 1);
        setenv("DISPLAY", display->Name().c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        // The web engine's sandbox cannot run in most containers.
        setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
        setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox --disable-gpu", 1);
        // In sanitizer builds the program's leak check counts in its exit
        // status, but for what the libraries below its windows keep.
        setenv("LSAN_OPTIONS", "suppressions=" PROGRAM_LEAK_SUPPRESSIONS, 1);

        certificates = std::make_unique<corvane::testing::services::TestCertificates>();
        certificates->WriteCaFile((root / "ca.pem").string());
        chmod((root / "ca.pem").c_str(), 0644);
        accountServer = std::make_unique<corvane::testing::services::TestServer>(
            [](const ReceivedRequest& request) {
                ScriptedReply reply;
                if (request.target.find("task=reportstatus") != std::string::npos) {
                    ++connectionTests;
                    // Held while the test wants, for at most a minute.
                    const auto end = Clock::now() + std::chrono::seconds(60);
                    while (holdConnectionTest.load() && Clock::now() < end)
                        std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    reply.body = "<reportstatus><status>SUCCESS</status></reportstatus>";
                    return reply;
                }
                reply.body = "<failed><status>FAILED</status></failed>";
                return reply;
            },
            certificates.get());
        webSite = std::make_unique<corvane::testing::services::TestServer>([](const ReceivedRequest&) {
            ScriptedReply reply;
            reply.headers.push_back({"Content-Type", "text/html"});
            reply.body = "<html><body>page</body></html>";
            return reply;
        });
    }
    static void TearDownTestSuite()
    {
        holdConnectionTest.store(false);
        accountServer.reset();
        webSite.reset();
        display.reset();
        corvane::settings::CloseAll();
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    void SetUp() override
    {
        ASSERT_NE(display->X(), nullptr) << "no virtual display";
        const std::string ca = (root / "ca.pem").string();
        const std::string account = accountServer->Origin();
        const std::string site = webSite->Origin();
        ASSERT_TRUE(AsProgramUser([&] {
            const bool written = WriteSettingString("Stowmaster", "DynamicLog", "yes") &&
                                 WriteSettingString("Stowmaster", "CA Bundle", ca.c_str()) &&
                                 WriteSettingString("Stowmaster", "Account Server", account.c_str()) &&
                                 WriteSettingString("Stowmaster", "Web Site", site.c_str()) &&
                                 WriteSettingString("Stowmaster", "Update Server", site.c_str());
            corvane::settings::CloseAll();
            return written;
        }));
        holdConnectionTest.store(false);
    }
    void TearDown() override
    {
        if (running > 0) {
            kill(running, SIGKILL);
            waitpid(running, nullptr, 0);
            running = -1;
        }
    }

    // Starts the program (as its user) and waits for its window.
    Window Start()
    {
        // Made before the fork: the child only calls what is safe there.
        std::vector<std::string> environment{"LD_PRELOAD=" + corvane::testing::gl::GLDriverKeeperPreload()};
        for (char** entry = environ; *entry != nullptr; ++entry)
            if (strncmp(*entry, "LD_PRELOAD=", 11) != 0)
                environment.emplace_back(*entry);
        std::vector<char*> envp;
        for (std::string& entry : environment)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
        char* const argv[] = {const_cast<char*>(STOWMASTER_PROGRAM), nullptr};
        running = fork();
        if (running == 0) {
            if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0))
                _exit(126);
            const int null = open("/dev/null", O_RDONLY);
            dup2(null, 0);
            execve(STOWMASTER_PROGRAM, argv, envp.data());
            _exit(127);
        }
        const auto end = Clock::now() + std::chrono::seconds(90);
        while (Clock::now() < end) {
            if (const Window window = display->FindWindow(kWindowTitle))
                return window;
            int status = 0;
            if (waitpid(running, &status, WNOHANG) == running) {
                running = -1;
                ADD_FAILURE() << "the program ended before its window appeared, status " << status;
                return 0;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ADD_FAILURE() << "no window within 90 s";
        return 0;
    }

    // Waits for the program to end; its wait status, or nullopt after limit.
    std::optional<int> WaitForEnd(std::chrono::seconds limit)
    {
        const auto end = Clock::now() + limit;
        while (Clock::now() < end) {
            int status = 0;
            if (waitpid(running, &status, WNOHANG) == running) {
                running = -1;
                return status;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return std::nullopt;
    }

    static std::string ProgramMemory()
    {
        return corvane::testing::services::ReadFile(root / "home" / ".config" / "Corvane" / "Stowmaster.conf");
    }
    static std::string Log()
    {
        return corvane::testing::services::ReadFile(corvane::testing::services::DefaultLogPath(root));
    }

    pid_t running = -1;
    static inline std::unique_ptr<VirtualDisplay> display;
    static inline std::filesystem::path root;
    static inline std::unique_ptr<corvane::testing::services::TestCertificates> certificates;
    static inline std::unique_ptr<corvane::testing::services::TestServer> accountServer;
    static inline std::unique_ptr<corvane::testing::services::TestServer> webSite;
    static inline std::atomic<bool> holdConnectionTest{false};
    static inline std::atomic<int> connectionTests{0};
};

TEST_F(ProgramWindow, ClosingWhileTheServerHoldsARequestEndsTheProgramAtOnce)
{
    holdConnectionTest.store(true);
    const int before = connectionTests.load();
    const Window window = Start();
    ASSERT_NE(window, 0u);
    const auto asked = Clock::now() + std::chrono::seconds(30);
    while (connectionTests.load() == before && Clock::now() < asked)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_GT(connectionTests.load(), before) << "the connection test never reached the server";

    const auto closed = Clock::now();
    display->SendProtocol(window, "WM_DELETE_WINDOW");
    // The server holds the request for a minute and the request's own limits
    // are 30 s of silence and 60 s in all: an end long before them is the
    // program's own.
    const std::optional<int> status = WaitForEnd(std::chrono::seconds(90));
    const double seconds = std::chrono::duration<double>(Clock::now() - closed).count();
    std::printf("from the window's close to the process's end: %.2f s\n", seconds);
    holdConnectionTest.store(false);
    ASSERT_TRUE(status.has_value()) << "still running 90 s after the close";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "wait status " << *status;
    EXPECT_LT(seconds, 10.0) << "it waited for the stuck request";
    EXPECT_NE(ProgramMemory().find("mainWindowGeometry="), std::string::npos);
}

TEST_F(ProgramWindow, EndingSignalsSaveTheGeometryTheNextStartComesBackTo)
{
    // Each signal ends a program whose window was moved; the next start
    // finds the window where that one left it.
    struct Case {
        int signal;
        const char* name;
        int x, y;
        unsigned int height;
    } cases[] = {
        {SIGTERM, "SIGTERM", 123, 77, 600},
        {SIGINT, "SIGINT", 301, 45, 520},
        {SIGHUP, "SIGHUP", 40, 210, 700},
    };
    const Case* previous = nullptr;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Window window = Start();
        ASSERT_NE(window, 0u);
        if (previous) {
            const XWindowAttributes shown = display->Geometry(window);
            EXPECT_EQ(shown.x, previous->x);
            EXPECT_EQ(shown.y, previous->y);
            EXPECT_EQ(static_cast<unsigned int>(shown.height), previous->height);
        }
        display->MoveResize(window, c.x, c.y, 500, c.height);
        ASSERT_TRUE(display->Ping(window, std::chrono::seconds(30))) << "the program does not answer";
        kill(running, c.signal);
        const std::optional<int> status = WaitForEnd(std::chrono::seconds(60));
        ASSERT_TRUE(status.has_value()) << "still running a minute after " << c.name;
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
            << "wait status " << *status << ": it did not end as after a close";
        EXPECT_NE(Log().find(std::string(c.name) + ": the program ends as when its window is closed"),
                  std::string::npos);
        previous = &c;
    }
    const Window window = Start();
    ASSERT_NE(window, 0u);
    const XWindowAttributes shown = display->Geometry(window);
    EXPECT_EQ(shown.x, previous->x);
    EXPECT_EQ(shown.y, previous->y);
    EXPECT_EQ(static_cast<unsigned int>(shown.height), previous->height);
    display->SendProtocol(window, "WM_DELETE_WINDOW");
    const std::optional<int> status = WaitForEnd(std::chrono::seconds(60));
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
}

} // namespace
