// SIGTERM, SIGINT and SIGHUP as requests to end the program, handed to the
// event loop: the desktop ends a session with SIGTERM, a terminal that goes
// away sends SIGHUP, Ctrl-C sends SIGINT. The handler only writes the
// signal's number into a pipe; a socket notifier on the pipe's other end
// emits EndRequested on the thread of the watch.
#pragma once

#include <QObject>

class QSocketNotifier;

namespace corvane::stowmaster {

class EndSignalWatch : public QObject {
    Q_OBJECT

public:
    // Takes the three signals, except those the program was started with
    // ignored (as nohup leaves SIGHUP). One watch per process: a second one
    // takes nothing.
    explicit EndSignalWatch(QObject* parent = nullptr);
    // Gives the signals back to the dispositions found (Release); a signal
    // that came and was not yet delivered is dropped.
    ~EndSignalWatch() override;
    EndSignalWatch(const EndSignalWatch&) = delete;
    EndSignalWatch& operator=(const EndSignalWatch&) = delete;

    bool Active() const noexcept { return notifier != nullptr; }

    // Gives the signals back to the dispositions found and ends the watch;
    // the first signal that came before and was not yet delivered, or 0.
    // Anything after goes to those dispositions.
    int Release();

    // "SIGTERM", "SIGINT", "SIGHUP", else "signal <n>".
    static QByteArray SignalName(int signal);

signals:
    void EndRequested(int signal);

private:
    // Empties the pipe; the first signal found in it, or 0.
    static int Drain();

    QSocketNotifier* notifier = nullptr;
};

} // namespace corvane::stowmaster
