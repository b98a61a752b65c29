#include "stowmaster/services/EndSignals.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace corvane::stowmaster {
namespace {

constexpr int kEndSignals[] = {SIGTERM, SIGINT, SIGHUP};
constexpr int kSignalCount = sizeof kEndSignals / sizeof kEndSignals[0];

// The pipe from the handler to the event loop. The handler reads nothing but
// the writing end, a lock-free atomic (which a signal handler may use).
std::atomic<int> g_writeEnd{-1};
static_assert(std::atomic<int>::is_always_lock_free);
int g_readEnd = -1;
std::atomic<bool> g_watching{false};

// What each signal did before the watch took it, and whether it took it.
struct sigaction g_previous[kSignalCount];
bool g_taken[kSignalCount] = {};

extern "C" void OnEndSignal(int signal)
{
    const int savedErrno = errno;
    const int fd = g_writeEnd.load();
    if (fd >= 0) {
        const auto byte = static_cast<unsigned char>(signal);
        // A full pipe already holds a request to end.
        [[maybe_unused]] const ssize_t ignored = ::write(fd, &byte, 1);
    }
    errno = savedErrno;
}

} // namespace

EndSignalWatch::EndSignalWatch(QObject* parent) : QObject(parent)
{
    if (g_watching.exchange(true))
        return;
    // Made once and kept for the life of the process: a handler that runs
    // while a watch ends must never write into a descriptor closed and
    // reused meanwhile.
    static const bool piped = [] {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
            return false;
        g_readEnd = fds[0];
        g_writeEnd.store(fds[1]);
        return true;
    }();
    if (!piped) {
        g_watching.store(false);
        return;
    }
    Drain();
    notifier = new QSocketNotifier(g_readEnd, QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this] {
        const int signal = Drain();
        if (signal != 0)
            emit EndRequested(signal);
    });

    for (int i = 0; i < kSignalCount; ++i) {
        struct sigaction current {};
        if (::sigaction(kEndSignals[i], nullptr, &current) != 0 || current.sa_handler == SIG_IGN)
            continue;
        struct sigaction action {};
        action.sa_handler = OnEndSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        g_taken[i] = ::sigaction(kEndSignals[i], &action, &g_previous[i]) == 0;
    }
}

EndSignalWatch::~EndSignalWatch() { Release(); }

int EndSignalWatch::Release()
{
    if (!notifier)
        return 0;
    for (int i = 0; i < kSignalCount; ++i) {
        if (g_taken[i])
            ::sigaction(kEndSignals[i], &g_previous[i], nullptr);
        g_taken[i] = false;
    }
    delete notifier;
    notifier = nullptr;
    const int caught = Drain();
    g_watching.store(false);
    return caught;
}

QByteArray EndSignalWatch::SignalName(int signal)
{
    switch (signal) {
    case SIGTERM: return QByteArrayLiteral("SIGTERM");
    case SIGINT: return QByteArrayLiteral("SIGINT");
    case SIGHUP: return QByteArrayLiteral("SIGHUP");
    default: return QByteArrayLiteral("signal ") + QByteArray::number(signal);
    }
}

int EndSignalWatch::Drain()
{
    unsigned char bytes[16];
    int first = 0;
    for (;;) {
        const ssize_t got = ::read(g_readEnd, bytes, sizeof bytes);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        if (first == 0)
            first = bytes[0];
    }
    return first;
}

} // namespace corvane::stowmaster
