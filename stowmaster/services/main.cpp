// Entry of the desktop program.
#include "stowmaster/services/CStowmaster.h"
#include "stowmaster/services/QtMessageLog.h"

#ifdef CORVANE_WITH_UI
#include "stowmaster/ui/MainWindowHooks.h"
#endif

#include <QCoreApplication>

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace {

// The status of a program that would not do what it was asked, saying why on
// standard error.
constexpr int kRefusedStatus = 2;

// A set-uid or set-gid copy would write the logs, the settings and the stored
// account of one user with the rights of another.
bool RealAndEffectiveIdsDiffer() { return getuid() != geteuid() || getgid() != getegid(); }

// Set once a window was wanted while none may be shown; main then ends with
// kRefusedStatus.
std::atomic<bool> windowRefused{false};

#ifdef CORVANE_WITH_UI

constexpr char kNoWindowsAsRoot[] =
    "Stowmaster64: the program's windows are not shown to the root user: their web pages would run without the "
    "sandbox that keeps a remote page away from the system. Start the program as the signed-in user; as root "
    "only /registerinstall and /postinstall run, without windows.\n";

enum class Mode { Windows, CheckUpdates, RegisterInstall, PostInstall };

// The mode the application object will choose (the same order of switches).
Mode ChooseMode(int argc, char** argv)
{
    QStringList list;
    for (int i = 1; i < argc; ++i)
        list.append(QString::fromLocal8Bit(argv[i]));
    const corvane::stowmaster::ArgumentMap arguments = corvane::stowmaster::ParseArguments(list);
    if (arguments.contains(QStringLiteral("info")))
        return Mode::Windows;
    if (arguments.contains(QStringLiteral("checkupdates")))
        return Mode::CheckUpdates;
    if (arguments.contains(QStringLiteral("registerinstall")))
        return Mode::RegisterInstall;
    if (arguments.contains(QStringLiteral("postinstall")))
        return Mode::PostInstall;
    return Mode::Windows;
}

// As root: the modes that need a window at once are refused before anything
// starts; the others run with hooks that make no window. The post-install
// work (remembering the product, registering it, opening its page in the
// system's browser) needs none and ends by itself; a mode that comes to
// need a window later says why it cannot and ends.
bool SetUpWindowsForRoot(int argc, char** argv)
{
    const Mode mode = ChooseMode(argc, argv);
    if (mode == Mode::Windows) {
        std::fputs(kNoWindowsAsRoot, stderr);
        return false;
    }
    corvane::stowmaster::MainWindowHooks hooks = corvane::stowmaster::ui::MakeMainWindowHooks();
    if (mode == Mode::PostInstall) {
        hooks.create = []() -> QWidget* {
            static std::atomic<bool> said{false};
            if (!said.exchange(true))
                std::fputs("Stowmaster64: running as root: the post-install steps run without a window.\n", stderr);
            return nullptr;
        };
    } else {
        hooks.create = []() -> QWidget* {
            if (!windowRefused.exchange(true))
                std::fputs(kNoWindowsAsRoot, stderr);
            QCoreApplication::exit(kRefusedStatus);
            return nullptr;
        };
    }
    corvane::stowmaster::SetMainWindowHooks(hooks);
    return true;
}

#endif

} // namespace

int main(int argc, char** argv)
{
    if (RealAndEffectiveIdsDiffer()) {
        std::fputs("Stowmaster64: refusing to run with a real user or group that differs from the effective one "
                   "(a set-uid or set-gid copy). Start the program as the user it is meant to run for.\n",
                   stderr);
        // Nothing of the program has run; no exit-time code of the libraries
        // runs with the borrowed rights either.
        std::_Exit(kRefusedStatus);
    }
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);
    QCoreApplication::setAttribute(Qt::AA_UseSoftwareOpenGL, true);
    corvane::stowmaster::InstallQtMessageLog();
#ifdef CORVANE_WITH_UI
    if (geteuid() == 0) {
        if (!SetUpWindowsForRoot(argc, argv))
            return kRefusedStatus;
    } else {
        corvane::stowmaster::ui::RegisterMainWindowHooks();
    }
#endif

    int code = 0;
    {
        corvane::stowmaster::CStowmaster application(argc, argv);
        if (!windowRefused.load() && application.RunLoop())
            code = QApplication::exec();
        else
            code = application.ExitStatus();
    }
    return windowRefused.load() ? kRefusedStatus : code;
}
