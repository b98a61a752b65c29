// The switch and the folder flag are fixed per process, so every case runs in
// a child process of its own with its own temporary home; the parent only
// reads the files the child left.
#include "stowmaster/services/HttpClient.h"
#include "stowmaster/services/Log.h"
#include "stowmaster/services/QtMessageLog.h"

#include "stowmaster/services/tests/ServicesTestSupport.h"
#include "tests/support/Hives.h"
#include "stowmaster/services/tests/fixtures/TestServer.h"

#include <QtGlobal>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <regex>

namespace {

namespace settings = corvane::settings;
using corvane::stowmaster::LogFile;
using settings::testing::InChild;

constexpr char kDateTime[] = R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d\.\d{3}  )";

class LogFiles : public ::testing::Test {
protected:
    void SetUp() override { root = corvane::testing::services::MakeTempFolder("stowmaster-log"); }
    void TearDown() override
    {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }

    // Runs body in a child whose home, settings and documents lie in root.
    int Run(const std::function<int()>& body)
    {
        return InChild([&] {
            corvane::testing::services::UseTemporaryHome(root);
            return body();
        });
    }

    std::filesystem::path LogPath() const { return corvane::testing::services::DefaultLogPath(root); }
    std::string LogText() const { return corvane::testing::services::ReadFile(LogPath()); }

    std::filesystem::path root;
};

// The program's start line and the refused sign-in line, as the application
// object writes them.
int WriteStartAndSignInFailure()
{
    {
        LogFile log;
        if (corvane::stowmaster::WriteStartLine(log) != getpid())
            return 10;
    }
    corvane::stowmaster::LogStartLine("/opt/prog /checkupdates");
    corvane::stowmaster::LogSignInFailure("a@b.c", "Wrong password");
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
        {"yes", settings::Hive::User, true},  {"no", settings::Hive::User, false},
        {"Yes", settings::Hive::User, false}, {nullptr, settings::Hive::User, false},
        {"y", settings::Hive::Machine, true}, {"1", settings::Hive::User, false},
    };
    const std::string failureLine =
        std::string(kDateTime) +
        R"(ERROR: ProcessLogin failed to validate account 'a@b\.c':\r\n\[\[Wrong password\]\]\r\n)";
    const std::string startLine =
        std::string(kDateTime) + R"(\[stowmaster_log_test#\d+\]  Running /opt/prog /checkupdates\r\n)";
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
        EXPECT_TRUE(std::regex_match(LogText(), std::regex(expected))) << (c.value ? c.value : "absent") << ":\n"
                                                                       << LogText();
    }
}

TEST_F(LogFiles, TheFolderIsMadeOncePerProcess)
{
    ASSERT_EQ(Run([&] {
                  WriteSettingString("Stowmaster", "DynamicLog", "yes");
                  corvane::stowmaster::LogTagged("CWebViewPage::onLoadFinished", "failed (%d)", 3);
                  std::filesystem::remove_all(LogPath().parent_path());
                  corvane::stowmaster::LogTagged("CWebViewPage::onLoadFinished", "lost");
                  return 0;
              }),
              0);
    EXPECT_FALSE(std::filesystem::exists(LogPath().parent_path())) << "the second line is lost";

    ASSERT_EQ(Run([&] {
                  WriteSettingString("Stowmaster", "DynamicLog", "yes");
                  corvane::stowmaster::LogTagged("CWebViewPage::onLoadFinished", "failed (%d)", 3);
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
                  corvane::stowmaster::LogFilePath(empty, "");
                  if (!empty.path.IsEmpty() || corvane::stowmaster::OpenLogFile(empty))
                      return 1;
                  corvane::stowmaster::LogLine(empty, "nowhere");
                  // A documents folder so deep that the log path would not fit.
                  std::string deep = (root / "deep").string();
                  while (deep.size() < 1030)
                      deep += "/" + std::string(100, 'd');
                  setenv("XDG_DOCUMENTS_DIR", deep.c_str(), 1);
                  LogFile tooLong;
                  return corvane::stowmaster::OpenLog(tooLong, "Stowdeck.log") || !tooLong.path.IsEmpty() ? 2 : 0;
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
                  corvane::stowmaster::OpenLog(log, "Other.log");
                  corvane::stowmaster::LogLineW(log, u"%s \u00E9 %S %d", u"wide", "narrow", 7);
                  corvane::stowmaster::LogLine(log, "%s|%S", "caf\xC3\xA9", u"\u00FC");
                  return 0;
              }),
              0);
    EXPECT_EQ(corvane::testing::services::ReadFile(LogPath().parent_path() / "Other.log"),
              "wide \xC3\xA9 narrow 7\r\ncaf\xC3\xA9|\xC3\xBC\r\n");
}

TEST_F(LogFiles, QtMessagesGoToTheDefaultLog)
{
    for (const bool on : {true, false}) {
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root);
        ASSERT_EQ(Run([&] {
                      WriteSettingString("Stowmaster", "DynamicLog", on ? "yes" : "no");
                      corvane::stowmaster::InstallQtMessageLog();
                      qDebug("debug %d", 1);
                      qInfo("info");
                      qWarning("warned");
                      qCritical("critical \xC3\xA9");
                      return 0;
                  }),
                  0);
        if (on)
            EXPECT_EQ(LogText(),
                      "qDebug: debug 1\r\nqDebug: info\r\nqWarning: warned\r\nqCritical: critical \xC3\xA9\r\n");
        else
            EXPECT_FALSE(std::filesystem::exists(LogPath()));
    }
}

TEST_F(LogFiles, PlantedLinksAndOtherFilesAreNotWrittenThrough)
{
    // The program also runs as root for installers; someone who can write
    // the logs folder must not turn a log line into a write elsewhere.
    const std::filesystem::path victim = root / "victim";
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> plant;
    };
    const Case cases[] = {
        {"link to an existing file", [&](const auto& log) { std::filesystem::create_symlink(victim, log); }},
        {"dangling link", [&](const auto& log) { std::filesystem::create_symlink(root / "made", log); }},
        {"FIFO without a reader", [](const auto& log) { ASSERT_EQ(mkfifo(log.c_str(), 0600), 0); }},
    };
    for (const Case& c : cases) {
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(LogPath().parent_path());
        {
            std::ofstream(victim) << "kept\n";
        }
        c.plant(LogPath());
        ASSERT_EQ(Run([&] {
                      // A writer blocked on the FIFO ends the child instead.
                      alarm(10);
                      WriteSettingString("Stowmaster", "DynamicLog", "yes");
                      // Both the default log and a log named explicitly.
                      corvane::stowmaster::LogTagged("Tag", "planted");
                      corvane::stowmaster::LogSignInFailure("a@b.c", "Wrong password");
                      return 0;
                  }),
                  0)
            << c.name;
        EXPECT_EQ(corvane::testing::services::ReadFile(victim), "kept\n") << c.name;
        EXPECT_FALSE(std::filesystem::exists(root / "made")) << c.name;
    }

    std::filesystem::remove(LogPath());
    ASSERT_EQ(Run([&] {
                  corvane::stowmaster::LogSignInFailure("a@b.c", "Wrong password");
                  return 0;
              }),
              0);
    EXPECT_NE(LogText().find("[[Wrong password]]"), std::string::npos) << "a plain file is still written";
}

TEST_F(LogFiles, FatalQtMessagesReachStandardErrorAndTheLogWhileTheSwitchIsOff)
{
    const std::filesystem::path errors = root / "stderr.txt";
    const int status = Run([&] {
        WriteSettingString("Stowmaster", "DynamicLog", "no");
        const int file = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(file, STDERR_FILENO);
        corvane::stowmaster::InstallQtMessageLog();
        qWarning("only with the switch on");
        qFatal("no platform plugin %d", 7);
        return 0; // not reached: Qt aborts
    });
    EXPECT_NE(status, 0);
    EXPECT_NE(corvane::testing::services::ReadFile(errors).find("qFatal: no platform plugin 7\n"), std::string::npos)
        << corvane::testing::services::ReadFile(errors);
    EXPECT_TRUE(std::regex_match(LogText(), std::regex(std::string(kDateTime) + R"(qFatal: no platform plugin 7\r\n)")))
        << LogText();
}

TEST(LoggedBody, LongBodiesAreCutToAHeadThatEndsOnACharacterBoundary)
{
    const size_t limit = corvane::stowmaster::kLoggedBodyBytes;
    const std::string fits(limit, 'a');
    EXPECT_EQ(std::string(corvane::stowmaster::LoggedBodyHead(fits.data(), fits.size()).CStr()), fits);
    EXPECT_TRUE(corvane::stowmaster::LoggedBodyHead(nullptr, 0).IsEmpty());

    struct Case {
        const char* name;
        std::string body;
        std::string head;
    };
    const std::string tail = std::string(1000, 'z');
    const Case cases[] = {
        {"one byte over", std::string(limit + 1, 'b'), std::string(limit, 'b')},
        // A two-byte character whose second byte would be the first one cut.
        {"inside a character", std::string(limit - 1, 'c') + "\xC3\xA9" + tail, std::string(limit - 1, 'c')},
        {"after a whole character", std::string(limit - 2, 'd') + "\xC3\xA9" + tail,
         std::string(limit - 2, 'd') + "\xC3\xA9"},
    };
    for (const Case& c : cases) {
        const CVString logged = corvane::stowmaster::LoggedBodyHead(c.body.data(), c.body.size());
        EXPECT_EQ(std::string(logged.CStr(), static_cast<size_t>(logged.Length())),
                  c.head + "\n... (" + std::to_string(c.body.size()) + " bytes in all)")
            << c.name;
    }
}

TEST_F(LogFiles, AHugeReplyLeavesOnlyItsHeadInTheLog)
{
    const size_t huge = 8u << 20;
    ASSERT_EQ(Run([&] {
                  WriteSettingString("Stowmaster", "DynamicLog", "yes");
                  corvane::testing::services::TestServer server(
                      [huge](const corvane::testing::services::ReceivedRequest&) {
                          corvane::testing::services::ScriptedReply reply;
                          reply.body = "<html>" + std::string(huge, 'x');
                          return reply;
                      });
                  corvane::stowmaster::HttpRequest request;
                  request.url = CVString((server.Origin() + "/huge").c_str());
                  ByteBuffer body;
                  corvane::stowmaster::HttpGet(request, &body);
                  return body.length == static_cast<uint64_t>(huge + 6) ? 0 : 1;
              }),
              0);
    const std::string log = LogText();
    // One short line per piece read stays; the body itself is cut.
    EXPECT_LT(log.size(), huge / 100);
    const size_t response = log.find("Response:\r\n[[\r\n<html>xxx");
    ASSERT_NE(response, std::string::npos);
    const std::string shown = log.substr(response);
    EXPECT_LT(shown.size(), corvane::stowmaster::kLoggedBodyBytes + 100);
    EXPECT_NE(shown.find("\r\n... (" + std::to_string(huge + 6) + " bytes in all)]]\r\n"), std::string::npos);
}

} // namespace
