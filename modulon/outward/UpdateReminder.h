// Update reminders: at most one "/checkupdates" request to the desktop
// program every 22 hours, the time of the last one kept as "LastRemindTime"
// (hours since the epoch as text) under "Common" for the manager's own checks
// and under each family's key for the per-family checks.
#pragma once

#include "modulon/outward/OutwardServices.h"
#include "modulon/outward/StowdeckLauncher.h"

#include <functional>

namespace corvane::modulon {

inline constexpr double kReminderIntervalHours = 22.0;

// Hours since 1970-01-01 00:00 UTC.
using HoursClock = std::function<double()>;
double SystemHoursNow();

// A stored reminder time: the number at the start of the text (blanks
// skipped), whatever the process locale; 0 when there is none or it is not
// finite.
double ParseRemindTime(const CVString& text);
// Six decimals, a "." whatever the process locale.
CVString FormatRemindTime(double hours);

class UpdateReminder {
public:
    UpdateReminder(ManagerAccess& manager, SettingsAccess& settings, StowdeckLauncher& launcher,
                   HoursClock clock = SystemHoursNow);

    // The shared reminder under "Common", cached between calls; true when it
    // was due and the request was passed to the desktop program (whether or
    // not that program could be reached).
    bool CheckForUpdates(IVideoEffect* effect, const char* libraryName, int32_t effectIndex, void* reserved);
    bool CheckForUpdatesForEffect(IVideoEffect* effect, IVideoEffect* registeredEffect, void* reserved);
    // The family's own reminder, read from its key every time.
    bool CheckForFamilyUpdates(IVideoEffect* effect, const char* familyName);

    double CachedNextReminder() const { return nextReminder; }

private:
    bool PassOn(IVideoEffect* effect, const CVString& family);

    ManagerAccess& manager;
    SettingsAccess& settings;
    StowdeckLauncher& launcher;
    HoursClock clock;
    double nextReminder = 0;
};

} // namespace corvane::modulon
