// The switch and the folder flag are fixed per process, so every case runs in
// a child process of its own with its own temporary home; the parent only
// reads the files the child left.
#include "stowmaster/services/Log.h"
#include "stowmaster/services/QtMessageLog.h"

#include "ServicesTestSupport.h"
#include "TestHives.h"

#include <QtGlobal>

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <regex>

namespace {

namespace settings = corvane::settings;
using settings::testing::InChild;
using stowmaster::LogFile;

constexpr char kDateTime[] = R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d\.\d{3}  )";

class LogFiles : public ::testing::Test {
protected:
    void SetUp() override { root = stowtest::MakeTempFolder("stowmaster-log"); }
    void TearDown() override
    {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }

    // Runs body in a child whose home, settings and documents lie in root.
    int Run(const std::function<int()>& body)
    {
        return InChild([&] {
            stowtest::UseTemporaryHome(root);
            return body();
        });
    }

    std::filesystem::path LogPath() const { return stowtest::DefaultLogPath(root); }
    std::string LogText() const { return stowtest::ReadFile(LogPath()); }

    std::filesystem::path root;
};

// The program's start line and the refused sign-in line, as the application
// object writes them.
int WriteStartAndSignInFailure()
{
    {
        LogFile log;
        if (stowmaster::WriteStartLine(log) != getpid())
            return 10;
    }
    stowmaster::LogStartLine("/opt/prog /checkupdates");
    stowmaster::LogSignInFailure("a@b.c", "Wrong password");
    return 0;
}

TEST_F(LogFiles, TheSwitchTurnsOnlyTheDefaultLogOnAndOff)
{
    struct Case {
        const char* value;
        settings::Hive hive;
        bool on;
    };
    const Case cases[] = {
        {"yes", settings::Hive::User, true},     {"no", settings::Hive::User, false},
        {"Yes", settings::Hive::User, false},    {nullptr, settings::Hive::User, false},
        {"y", settings::Hive::Machine, true},    {"1", settings::Hive::User, false},
    };
    const std::string failureLine = std::string(kDateTime) +
                                    R"(ERROR: ProcessLogin failed to validate account 'a@b\.c':\r\n\[\[Wrong password\]\]\r\n)";
    const std::string startLine = std::string(kDateTime) + R"(\[stowmaster_log_test#\d+\]  Running /opt/prog /checkupdates\r\n)";
    for (const Case& c : cases) {
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root);
        const int status = Run([&] {
            if (c.value) {
                const std::string value = std::string(c.value) + '\0';
                if (settings::SetValue(c.hive, "Software\\Corvane\\Stowmaster", "DynamicLog", settings::kTypeString,
                                       value.data(), value.size()) != settings::Status::Ok)
                    return 20;
            }
            return WriteStartAndSignInFailure();
        });
        ASSERT_EQ(status, 0) << (c.value ? c.value : "absent");
        const std::string expected = c.on ? startLine + failureLine : failureLine;
        EXPECT_TRUE(std::regex_match(LogText(), std::regex(expected)))
            << (c.value ? c.value : "absent") << ":\n" << LogText();
    }
}

TEST_F(LogFiles, TheFolderIsMadeOncePerProcess)
{
    ASSERT_EQ(Run([&] {
                  WriteSettingString("Stowmaster", "DynamicLog", "yes");
                  stowmaster::LogTagged("CWebViewPage::onLoadFinished", "failed (%d)", 3);
                  std::filesystem::remove_all(LogPath().parent_path());
                  stowmaster::LogTagged("CWebViewPage::onLoadFinished", "lost");
                  return 0;
              }),
              0);
    EXPECT_FALSE(std::filesystem::exists(LogPath().parent_path())) << "the second line is lost";

    ASSERT_EQ(Run([&] {
                  WriteSettingString("Stowmaster", "DynamicLog", "yes");
                  stowmaster::LogTagged("CWebViewPage::onLoadFinished", "failed (%d)", 3);
                  return 0;
              }),
              0);
    EXPECT_EQ(LogText(), "CWebViewPage::onLoadFinished: failed (3)\r\n") << "a new process makes it again";
}

TEST_F(LogFiles, NamesThatGiveNoFileWriteNothing)
{
    ASSERT_EQ(Run([&] {
                  WriteSettingString("Stowmaster", "DynamicLog", "yes");
                  LogFile empty;
                  stowmaster::LogFilePath(empty, "");
                  if (!empty.path.IsEmpty() || stowmaster::OpenLogFile(empty))
                      return 1;
                  stowmaster::LogLine(empty, "nowhere");
                  // A documents folder so deep that the log path would not fit.
                  std::string deep = (root / "deep").string();
                  while (deep.size() < 1030)
                      deep += "/" + std::string(100, 'd');
                  setenv("XDG_DOCUMENTS_DIR", deep.c_str(), 1);
                  LogFile tooLong;
                  return stowmaster::OpenLog(tooLong, "Stowdeck.log") || !tooLong.path.IsEmpty() ? 2 : 0;
              }),
              0);
    EXPECT_FALSE(std::filesystem::exists(LogPath()));
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        EXPECT_NE(entry.path().filename(), "Stowdeck.log") << entry.path();
}

TEST_F(LogFiles, WideAndNarrowFormatsWriteUtf8)
{
    ASSERT_EQ(Run([&] {
                  LogFile log;
                  stowmaster::OpenLog(log, "Other.log");
                  stowmaster::LogLineW(log, u"%s \u00E9 %S %d", u"wide", "narrow", 7);
                  stowmaster::LogLine(log, "%s|%S", "caf\xC3\xA9", u"\u00FC");
                  return 0;
              }),
              0);
    EXPECT_EQ(stowtest::ReadFile(LogPath().parent_path() / "Other.log"),
              "wide \xC3\xA9 narrow 7\r\ncaf\xC3\xA9|\xC3\xBC\r\n");
}

TEST_F(LogFiles, QtMessagesGoToTheDefaultLog)
{
    for (const bool on : {true, false}) {
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root);
        ASSERT_EQ(Run([&] {
                      WriteSettingString("Stowmaster", "DynamicLog", on ? "yes" : "no");
                      stowmaster::InstallQtMessageLog();
                      qDebug("debug %d", 1);
                      qInfo("info");
                      qWarning("warned");
                      qCritical("critical \xC3\xA9");
                      return 0;
                  }),
                  0);
        if (on)
            EXPECT_EQ(LogText(), "qDebug: debug 1\r\nqDebug: info\r\nqWarning: warned\r\nqCritical: critical \xC3\xA9\r\n");
        else
            EXPECT_FALSE(std::filesystem::exists(LogPath()));
    }
}

} // namespace
