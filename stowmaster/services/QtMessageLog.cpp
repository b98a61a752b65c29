#include "stowmaster/services/QtMessageLog.h"

#include "stowmaster/services/Log.h"

#include <QByteArray>
#include <QString>

#include <cstdlib>

namespace stowmaster {
namespace {

const char* TypeName(QtMsgType type)
{
    switch (type) {
    case QtWarningMsg:
        return "qWarning";
    case QtCriticalMsg:
        return "qCritical";
    case QtFatalMsg:
        return "qFatal";
    default:
        return "qDebug";
    }
}

void RestoreQtHandler()
{
    qInstallMessageHandler(nullptr);
}

} // namespace

void QtMessageToLog(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    try {
        LogFile log;
        if (!OpenLog(log, nullptr))
            return;
        const QByteArray text = message.toUtf8();
        LogLine(log, "%s: %s", TypeName(type), CVString(text.constData(), static_cast<uint64_t>(text.size())));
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

} // namespace stowmaster
