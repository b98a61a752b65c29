#include "stowmaster/services/QtMessageLog.h"

#include "stowmaster/services/Log.h"

#include <QByteArray>
#include <QString>

#include <cstdio>
#include <cstdlib>

namespace corvane::stowmaster {
namespace {

const char* TypeName(QtMsgType type)
{
    switch (type) {
    case QtWarningMsg: return "qWarning";
    case QtCriticalMsg: return "qCritical";
    case QtFatalMsg: return "qFatal";
    default: return "qDebug";
    }
}

void RestoreQtHandler() { qInstallMessageHandler(nullptr); }

} // namespace

void QtMessageToLog(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    try {
        const QByteArray text = message.toUtf8();
        const CVString line(text.constData(), static_cast<uint64_t>(text.size()));
        if (type == QtFatalMsg) {
            // Qt aborts the program once the handler returns: the reason
            // must be seen whether or not the default log is on, so it goes
            // to standard error and to the log by its name.
            std::fprintf(stderr, "%s: %s\n", TypeName(type), text.constData());
            std::fflush(stderr);
            LogFile log;
            if (OpenLog(log, kDefaultLogName)) {
                WriteDatePrefix(log);
                WriteTimePrefix(log);
                LogLine(log, "%s: %s", TypeName(type), line);
            }
            return;
        }
        LogFile log;
        if (!OpenLog(log, nullptr))
            return;
        LogLine(log, "%s: %s", TypeName(type), line);
    } catch (...) {
        // Qt calls the handler from anywhere; nothing may escape into it.
    }
}

void InstallQtMessageLog() noexcept
{
    static const bool registered = [] {
        std::atexit(RestoreQtHandler);
        return true;
    }();
    (void)registered;
    qInstallMessageHandler(QtMessageToLog);
}

} // namespace corvane::stowmaster
