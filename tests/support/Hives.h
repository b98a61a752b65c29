#pragma once
// Temporary hives for tests: a fresh folder whose files both hives use.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "platform/settings/SettingsStore.h"
#include "tests/support/TempFolder.h"

namespace corvane::settings::testing {

// Points both hives at files in a temporary folder for one test.
class HiveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        userFile_ = (folder_.path() / "user.db").string();
        machineFile_ = (folder_.path() / "machine.db").string();
        setenv("CORVANE_SETTINGS_USER", userFile_.c_str(), 1);
        setenv("CORVANE_SETTINGS_MACHINE", machineFile_.c_str(), 1);
        CloseAll();
    }
    void TearDown() override { CloseAll(); }

    corvane::testing::TempFolder folder_{"corvane-settings"};
    std::string userFile_;
    std::string machineFile_;
};

// Runs body in a forked child; returns the child's exit status (body's result),
// or -1 when the child died otherwise.
inline int InChild(const std::function<int()>& body)
{
    pid_t pid = fork();
    if (pid == 0)
        _exit(body());
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline Status SetText(Hive hive, std::string_view key, std::string_view name, std::string_view text)
{
    std::string withNul(text);
    withNul.push_back('\0');
    return SetValue(hive, key, name, kTypeString, withNul.data(), withNul.size());
}

// Narrow text of a value, up to its first NUL; "<status>" when it is absent.
inline std::string GetText(Hive hive, std::string_view key, std::string_view name)
{
    std::vector<uint8_t> data;
    Status status = GetValue(hive, key, name, View::Narrow, &data);
    if (status != Status::Ok)
        return std::string("<") + StatusText(status) + ">";
    std::string text(data.begin(), data.end());
    return text.substr(0, text.find('\0'));
}

} // namespace corvane::settings::testing
