// Everything the manager reaches outside its process, bundled for CModulon:
// the support page, the desktop program, the update reminders (with their
// cached time) and the preset savers with their dialogs.
#pragma once

#include "modulon/outward/OutwardServices.h"
#include "modulon/outward/PresetSaver.h"
#include "modulon/outward/RegistrySettingsAccess.h"
#include "modulon/outward/StowdeckLauncher.h"
#include "modulon/outward/SupportPage.h"
#include "modulon/outward/UpdateReminder.h"

#include <memory>

namespace corvane::modulon {

// The dialog helper beside the manager library, else in the common
// installation folder; empty when neither holds it.
CVUnicodeString FindDialogHelper(ManagerAccess& manager, SettingsAccess& settings);

class OutwardActions {
public:
    // dialogs defaults to the helper program that FindDialogHelper finds
    // when a saver is made.
    explicit OutwardActions(ManagerAccess& manager, std::shared_ptr<corvane::dialogs::DialogStep> dialogs = {});
    OutwardActions(const OutwardActions&) = delete;
    OutwardActions& operator=(const OutwardActions&) = delete;

    SupportPage& Support() { return support; }
    StowdeckLauncher& Launcher() { return launcher; }
    UpdateReminder& Reminders() { return reminder; }

    // A new saver with one reference; it holds one on managerInterface.
    IPresetSaver2* CreatePresetSaver(IModulon3* managerInterface, const char* libraryName, int32_t effectIndex);

private:
    ManagerAccess& manager;
    RegistrySettingsAccess settings;
    StowdeckLauncher launcher;
    UpdateReminder reminder;
    SupportPage support;
    std::shared_ptr<corvane::dialogs::DialogStep> dialogs;
};

} // namespace corvane::modulon
