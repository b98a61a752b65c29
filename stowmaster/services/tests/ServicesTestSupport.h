// What the service tests share: a temporary home with both settings hives and
// the documents folder inside it, the default log switched on, no proxy from
// the caller's environment, and readers of the log file.
#pragma once

#include "platform/settings/SettingsStore.h"
#include "tests/support/TempFolder.h"
#include "common/RegistrySettings.h"
#include "stowmaster/services/Log.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace corvane::testing::services {

using corvane::testing::MakeTempFolder;
using corvane::testing::ReadFile;

// Points the settings, the home and the documents folder of this process at
// a fresh temporary folder.
inline void UseTemporaryHome(const std::filesystem::path& root)
{
    std::filesystem::create_directories(root / "home" / "Documents");
    setenv("HOME", (root / "home").c_str(), 1);
    setenv("XDG_DOCUMENTS_DIR", (root / "home" / "Documents").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root / "home" / ".config").c_str(), 1);
    setenv("CORVANE_SETTINGS_USER", (root / "user.db").c_str(), 1);
    setenv("CORVANE_SETTINGS_MACHINE", (root / "machine.db").c_str(), 1);
    for (const char* name :
         {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY", "APPDATA"})
        unsetenv(name);
    corvane::settings::CloseAll();
}

inline std::filesystem::path DefaultLogPath(const std::filesystem::path& root)
{
    return root / "home" / "Documents" / "CorvaneFX" / "Logs" / "Stowdeck.log";
}

// The whole process runs in one temporary home with the default log on.
class ServicesEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        root = MakeTempFolder("stowmaster-services");
        UseTemporaryHome(root);
        ASSERT_TRUE(WriteSettingString("Stowmaster", "DynamicLog", "yes"));
        ASSERT_TRUE(corvane::stowmaster::IsDynamicLogOn());
    }
    void TearDown() override
    {
        corvane::settings::CloseAll();
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }

    static std::filesystem::path root;
};

inline std::filesystem::path ServicesEnvironment::root;

// The messages of the default log's lines written since the last Clear,
// each without its time and thread prefixes. Lines of one message that holds
// line breaks come as one entry per line.
class LogReader {
public:
    void Clear() { std::filesystem::remove(DefaultLogPath(ServicesEnvironment::root)); }
    std::string Raw() const { return ReadFile(DefaultLogPath(ServicesEnvironment::root)); }

    std::vector<std::string> Messages() const
    {
        static const std::regex prefix(R"(^\d\d:\d\d:\d\d\.\d{3}  Thread:[ \d]{3}\d+  )");
        std::vector<std::string> messages;
        const std::string raw = Raw();
        size_t start = 0;
        while (start < raw.size()) {
            size_t end = raw.find("\r\n", start);
            if (end == std::string::npos)
                end = raw.size();
            std::string line = raw.substr(start, end - start);
            messages.push_back(std::regex_replace(line, prefix, ""));
            start = end + 2;
        }
        return messages;
    }
};

} // namespace corvane::testing::services
