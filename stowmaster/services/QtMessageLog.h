// Qt's own diagnostic messages routed into the desktop program's default log.
#pragma once

#include <QtGlobal>

class QMessageLogContext;
class QString;

namespace corvane::stowmaster {

// The message handler: "<type>: <message>" in the default log, the type
// being "qDebug" (debug and info), "qWarning", "qCritical" or "qFatal". A
// fatal message, after which Qt ends the program, also goes to standard error
// and to "Stowdeck.log" (with date and time) even while the default log is
// off.
void QtMessageToLog(QtMsgType type, const QMessageLogContext& context, const QString& message);

// Installs QtMessageToLog and arranges for Qt's own handler to be restored
// when the process exits, so no message reaches the log while the program's
// statics are being destroyed.
void InstallQtMessageLog() noexcept;

} // namespace corvane::stowmaster
