// How the program plugs the user interface into the application object.
#pragma once

#include "stowmaster/services/CStowmaster.h"

namespace corvane::stowmaster::ui {

// The hooks through which the application object creates and drives the
// main window (CMainWindow), and its style (CStyleFix).
MainWindowHooks MakeMainWindowHooks();

// Call in main before the application object is constructed: sets what the
// embedded web pages need of the application (shared OpenGL contexts) and
// registers MakeMainWindowHooks().
void RegisterMainWindowHooks();

} // namespace corvane::stowmaster::ui
