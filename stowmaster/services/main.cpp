// Entry of the desktop program.
#include "stowmaster/services/CStowmaster.h"
#include "stowmaster/services/QtMessageLog.h"

#ifdef CORVANE_WITH_UI
#include "stowmaster/ui/MainWindowHooks.h"
#endif

#include <QCoreApplication>

int main(int argc, char** argv)
{
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);
    QCoreApplication::setAttribute(Qt::AA_UseSoftwareOpenGL, true);
    QCoreApplication::setSetuidAllowed(true);
    stowmaster::InstallQtMessageLog();
#ifdef CORVANE_WITH_UI
    stowmaster::ui::RegisterMainWindowHooks();
#endif

    int code = 0;
    {
        stowmaster::CStowmaster application(argc, argv);
        if (application.RunLoop())
            code = QApplication::exec();
        else
            code = application.ExitStatus();
    }
    return code;
}
