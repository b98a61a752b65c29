// Both settings hives and the application-data folder in a temporary folder
// for one test, so no test reads or writes the user's own.
#pragma once

#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include "platform/settings/SettingsStore.h"
#include "common/RegistrySettings.h"

#include <cstdlib>
#include <string>

class TempSettings {
public:
    TempSettings()
    {
        ::setenv("CORVANE_SETTINGS_USER", (folder / "user.db").c_str(), 1);
        ::setenv("CORVANE_SETTINGS_MACHINE", (folder / "machine.db").c_str(), 1);
        ::setenv("APPDATA", (folder / "appdata").c_str(), 1);
        corvane::settings::CloseAll();
    }
    ~TempSettings() { corvane::settings::CloseAll(); }
    TempSettings(const TempSettings&) = delete;
    TempSettings& operator=(const TempSettings&) = delete;

    // A text value under "Software\Corvane\<subPath>" of the user's hive.
    static void Set(const char* subPath, const char* name, const char* text)
    {
        ASSERT_TRUE(WriteSettingString(subPath, name, text)) << subPath << " " << name;
    }

    std::string AppData() const { return folder / "appdata"; }
    const corvane::testing::TempFolder& Folder() const { return folder; }

private:
    corvane::testing::TempFolder folder{"modulon-test"};
};
