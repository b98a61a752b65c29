#include "modulon/outward/UpdateReminder.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <ctime>

namespace corvane::modulon {

double SystemHoursNow() { return static_cast<double>(std::time(nullptr)) / 3600.0; }

double ParseRemindTime(const CVString& text)
{
    const char* cursor = text.CStr();
    const char* end = cursor + text.Length();
    while (cursor < end && std::isspace(static_cast<unsigned char>(*cursor)))
        ++cursor;
    if (cursor < end && *cursor == '+')
        ++cursor;
    double value = 0;
    const auto result = std::from_chars(cursor, end, value);
    if (result.ec != std::errc() || !std::isfinite(value))
        return 0;
    return value;
}

CVString FormatRemindTime(double hours) { return CVString().FromDouble(hours); }

UpdateReminder::UpdateReminder(ManagerAccess& manager, SettingsAccess& settings, StowdeckLauncher& launcher,
                               HoursClock clock)
    : manager(manager), settings(settings), launcher(launcher), clock(std::move(clock))
{
}

bool UpdateReminder::PassOn(IVideoEffect* effect, const CVString& family)
{
    StowdeckArguments arguments;
    arguments.push_back(CVUnicodeString(u"/checkupdates"));
    CVUnicodeString familySwitch(u"/family:");
    familySwitch.Append(QuoteArgument(family.ToWide()));
    arguments.push_back(familySwitch);
    CVUnicodeString hostSwitch(u"/host:");
    hostSwitch.Append(QuoteArgument(manager.GetEffectHostName(effect).ToWide()));
    arguments.push_back(hostSwitch);
    launcher.AppendFeatureArguments(effect, arguments);
    // The reminder counts even when the program cannot be reached.
    launcher.LaunchStowdeck(arguments);
    return true;
}

bool UpdateReminder::CheckForUpdates(IVideoEffect* effect, const char* libraryName, int32_t /*effectIndex*/,
                                     void* /*reserved*/)
{
    // Held through the launch, so two threads never both find it due.
    CCritSectLock lock(&manager.ManagerLock());
    const double now = clock();
    if (!(now > nextReminder))
        return false;
    const double last = ParseRemindTime(settings.ReadString("Common", "LastRemindTime"));
    nextReminder = last + kReminderIntervalHours;
    if (!(now > last + kReminderIntervalHours))
        return false;
    settings.WriteString("Common", "LastRemindTime", FormatRemindTime(now));
    nextReminder = now + kReminderIntervalHours;
    return PassOn(effect, CVString(libraryName));
}

bool UpdateReminder::CheckForUpdatesForEffect(IVideoEffect* effect, IVideoEffect* registeredEffect, void* reserved)
{
    CCritSectLock lock(&manager.ManagerLock());
    CVString libraryName;
    int32_t effectIndex = 0;
    if (!registeredEffect || !manager.FindRegistration(registeredEffect, libraryName, effectIndex))
        return false;
    return CheckForUpdates(effect, libraryName.CStr(), effectIndex, reserved);
}

bool UpdateReminder::CheckForFamilyUpdates(IVideoEffect* effect, const char* familyName)
{
    const CVString family(familyName);
    if (family.IsEmpty())
        return false;
    CCritSectLock lock(&manager.ManagerLock());
    const double now = clock();
    const double last = ParseRemindTime(settings.ReadString(family, "LastRemindTime"));
    if (!(now > last + kReminderIntervalHours))
        return false;
    settings.WriteString(family, "LastRemindTime", FormatRemindTime(now));
    return PassOn(effect, family);
}

} // namespace corvane::modulon
