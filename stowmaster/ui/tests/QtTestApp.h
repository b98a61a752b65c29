// The one QApplication of a widget test program, created on first use with
// the offscreen platform unless the environment chose another.
#pragma once

#include <QApplication>
#include <QCoreApplication>

#include <cstdlib>

namespace corvane::stowmaster::test {

inline QApplication* EnsureQtApp()
{
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()))
        return app;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "stowmaster_ui_test";
    static char* argv[] = {name, nullptr};
    return new QApplication(argc, argv);
}

} // namespace corvane::stowmaster::test
