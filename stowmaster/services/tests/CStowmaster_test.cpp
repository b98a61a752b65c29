// The application object in this process, under the offscreen platform,
// against a loopback account server over HTTPS, with an installation copy
// and a stand-in main window registered through the hooks.
#include "stowmaster/services/CStowmaster.h"
#include "stowmaster/services/HttpClient.h"

#include "tests/fixtures/installation/InstallationFixture.h"
#include "stowmaster/services/tests/ServicesTestSupport.h"
#include "stowmaster/services/tests/fixtures/TestServer.h"
#include "tests/support/ScopedEnv.h"
#include "platform/process/MarkerSocket.h"

#include <gtest/gtest.h>
#include <sys/utsname.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QSettings>
#include <QThread>
#include <QThreadPool>
#include <QWidget>
#include <QtConcurrent>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <optional>
#include <mutex>
#include <thread>

// Leak checks in sanitizer builds leave out what Qt's offscreen platform keeps.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions()
{
    return "leak:libqoffscreen.so\nleak:QScreen::QScreen\nleak:QPlatformScreen::QPlatformScreen\n"
           "leak:QWindowSystemInterface::handleScreenAdded\n"
           "leak:QtSharedPointer::ExternalRefCountData::getAndRef\nleak:QObject::QObject\n";
}

namespace {

using corvane::stowmaster::CServerRequest;
using corvane::stowmaster::CStowmaster;
using corvane::stowmaster::CVUserAccount;
using corvane::stowmaster::LoginResult;
using corvane::testing::services::ReceivedRequest;
using corvane::testing::services::ScriptedReply;

// The main window as the application object sees it: busy slots and pages.
class FakeWindow : public QWidget {
    Q_OBJECT
public:
    int busy = 0;
    int setBusyCalls = 0;
    int clearBusyCalls = 0;
    bool setBusyOffMainThread = false;

public slots:
    void SetBusy()
    {
        ++setBusyCalls;
        ++busy;
        setBusyOffMainThread |= QThread::currentThread() != QCoreApplication::instance()->thread();
    }
    void ClearBusy()
    {
        ++clearBusyCalls;
        --busy;
    }
};

struct WindowLog {
    int created = 0;
    std::vector<QUrl> introPages;
    std::vector<corvane::stowmaster::InfoPageRequest> infoPages;
};

// One temporary home, one installation copy and one account server for the
// whole process; each test makes its own application object.
class AppEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        root = corvane::testing::services::MakeTempFolder("stowmaster-app");
        corvane::testing::services::UseTemporaryHome(root);
        std::filesystem::create_directories(root / "run");
        chmod((root / "run").c_str(), 0700);
        setenv("XDG_RUNTIME_DIR", (root / "run").c_str(), 1);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // The system URL handler, recording what it is asked to open.
        std::filesystem::create_directories(root / "bin");
        {
            std::ofstream opener(root / "bin" / "xdg-open");
            opener << "#!/bin/sh\necho \"$1\" >> \"" << (root / "opened.txt").string() << "\"\n";
        }
        chmod((root / "bin" / "xdg-open").c_str(), 0755);
        setenv("PATH", ((root / "bin").string() + ":/usr/bin:/bin").c_str(), 1);

        installation = corvane::testing::CopyInstallationFixture(root / "installation");
        ASSERT_FALSE(installation.root.empty());
        std::filesystem::copy_file(MODULON_LIBRARY, installation.common / "Modulon64.so");

        certificates = std::make_unique<corvane::testing::services::TestCertificates>();
        server = std::make_unique<corvane::testing::services::TestServer>(
            [](const ReceivedRequest& request) { return Answer(request); }, certificates.get());
        certificates->WriteCaFile((root / "ca.pem").string());
    }
    void TearDown() override
    {
        server.reset();
        corvane::settings::CloseAll();
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }

    // The settings every test starts with.
    static void ResetSettings()
    {
        corvane::settings::CloseAll();
        std::filesystem::remove(root / "user.db");
        std::filesystem::remove(root / "machine.db");
        for (const char* suffix : {"-wal", "-shm"}) {
            std::filesystem::remove(root / (std::string("user.db") + suffix));
            std::filesystem::remove(root / (std::string("machine.db") + suffix));
        }
        ASSERT_TRUE(WriteSettingString("Stowmaster", "DynamicLog", "yes"));
        ASSERT_TRUE(WriteSettingString("Stowmaster", "CA Bundle", (root / "ca.pem").c_str()));
        ASSERT_TRUE(WriteSettingString("Stowmaster", "Account Server", server->Origin().c_str()));
        ASSERT_TRUE(corvane::testing::RegisterCommonFolder(installation.common));
        std::filesystem::remove(root / "opened.txt");
        std::filesystem::remove(corvane::testing::services::DefaultLogPath(root));
        std::lock_guard lock(mutex);
        replies.clear();
        requests.clear();
    }

    // The reply of a task: "<task><status>SUCCESS</status></task>" unless set.
    static ScriptedReply Answer(const ReceivedRequest& request)
    {
        const std::string& target = request.target;
        const size_t at = target.find("task=");
        const std::string task = at == std::string::npos ? "" : target.substr(at + 5, target.find('&', at) - at - 5);
        std::lock_guard lock(mutex);
        requests.push_back(target);
        if (auto found = replies.find(task); found != replies.end())
            return found->second;
        ScriptedReply reply;
        reply.body = "<" + task + "><status>SUCCESS</status></" + task + ">";
        return reply;
    }

    static void Reply(const std::string& task, const std::string& body, int status = 200)
    {
        std::lock_guard lock(mutex);
        ScriptedReply& reply = replies[task];
        reply.status = status;
        reply.reason = status == 200 ? "OK" : "Server Error";
        reply.body = body;
    }

    static void ReplyWith(const std::string& task, const ScriptedReply& reply)
    {
        std::lock_guard lock(mutex);
        replies[task] = reply;
    }

    // Queries received with this task, in order.
    static std::vector<std::string> Requests(const std::string& task)
    {
        std::lock_guard lock(mutex);
        std::vector<std::string> found;
        for (const std::string& target : requests)
            if (target.find("task=" + task + "&") != std::string::npos)
                found.push_back(target);
        return found;
    }

    static inline std::filesystem::path root;
    static inline corvane::testing::InstallationPaths installation;
    static inline std::unique_ptr<corvane::testing::services::TestCertificates> certificates;
    static inline std::unique_ptr<corvane::testing::services::TestServer> server;
    static inline std::mutex mutex;
    static inline std::map<std::string, ScriptedReply> replies;
    static inline std::vector<std::string> requests;
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new AppEnvironment);

CVUserAccount Account(const char* password = "s3cret pw")
{
    CVUserAccount account;
    account.firstName = "Ada";
    account.lastName = "Lovelace";
    account.email = "ada@example.com";
    account.password = password;
    return account;
}

template <typename Predicate>
bool WaitUntil(Predicate done, std::chrono::milliseconds limit = std::chrono::milliseconds(10000))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Lets every pool task end and delivers what they posted.
void Settle()
{
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
}

class App : public ::testing::Test {
protected:
    void SetUp() override
    {
        AppEnvironment::ResetSettings();
        corvane::stowmaster::MainWindowHooks hooks;
        hooks.create = [this]() -> QWidget* {
            ++windows.created;
            window = new FakeWindow;
            return window;
        };
        hooks.showIntroPage = [this](QWidget*, const QUrl& url) { windows.introPages.push_back(url); };
        hooks.showInfoPage = [this](QWidget*, const corvane::stowmaster::InfoPageRequest& request) {
            windows.infoPages.push_back(request);
        };
        corvane::stowmaster::SetMainWindowHooks(hooks);
        QSettings("Corvane", "Stowmaster").clear();
    }
    void TearDown() override
    {
        app.reset();
        corvane::stowmaster::SetMainWindowHooks({});
        corvane::stowmaster::SetHttpTimeouts(corvane::stowmaster::HttpTimeouts{});
    }

    // Starts the application with these switches and lets its first
    // connection test finish.
    void Start(std::vector<std::string> switches = {}, bool storeAccount = false, const char* password = "s3cret pw")
    {
        if (storeAccount) {
            ASSERT_TRUE(Account(password).SaveAccount(false));
        }
        argvStore = {"Stowmaster64"};
        for (auto& item : switches)
            argvStore.push_back(item);
        argvPointers.clear();
        for (auto& item : argvStore)
            argvPointers.push_back(item.data());
        argvPointers.push_back(nullptr);
        argc = static_cast<int>(argvStore.size());
        app = std::make_unique<CStowmaster>(argc, argvPointers.data());
        Settle();
    }

    WindowLog windows;
    FakeWindow* window = nullptr;
    std::unique_ptr<CStowmaster> app;
    std::vector<std::string> argvStore;
    std::vector<char*> argvPointers;
    int argc = 0;
};

TEST(ParseArguments, GrammarTable)
{
    using Map = corvane::stowmaster::ArgumentMap;
    struct Case {
        QStringList arguments;
        Map expected;
    };
    const Case cases[] = {
        {{"Stowmaster64", "/info"}, {{"info", {}}}},
        {{"/sku:\"AB 12\""}, {{"sku", {"AB 12"}}}},
        {{"/sku:\""}, {{"sku", {"\""}}}},
        {{"/sku:\"\"x\"\""}, {{"sku", {"\"x\""}}}},
        {{"/sku:"}, {{"sku", {}}}},
        {{"/host:a:b"}, {{"host", {"a:b"}}}},
        {{"-info", "info", "/", "/:x", ""}, {}},
        {{"/sku:A", "/sku:B", "/sku:"}, {{"sku", {"A", "B"}}}},
        {{"/SKU:X", "/sku:y"}, {{"SKU", {"X"}}, {"sku", {"y"}}}},
        {{"/flags:7", "/family:\"Corvane Glimmer\""}, {{"family", {"Corvane Glimmer"}}, {"flags", {"7"}}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(corvane::stowmaster::ParseArguments(c.arguments), c.expected) << c.arguments.join(' ').toStdString();
    }
}

TEST_F(App, ArgumentLookupsAndStartupOptions)
{
    Start({"/sku:", "/skuid:B", "/SKU:X", "/version:4.0.170512", "/features:fx 1", "/content:\"c\"",
           "/host:Vegas Pro 16"});
    QString value = "unchanged";
    EXPECT_FALSE(app->GetArgument("missing", value));
    EXPECT_EQ(value, "unchanged");
    EXPECT_TRUE(app->GetArgument("sku", value));
    EXPECT_EQ(value, "");
    EXPECT_TRUE(app->HasArgument("SKU"));
    EXPECT_EQ(app->GetSku(), "B") << "an empty sku falls back to skuid; /SKU is another key";
    EXPECT_EQ(app->GetVersion(), (CVVersion{4, 0, 0, 170512}));
    EXPECT_EQ(app->GetHostFeatures(), "fx 1");
    EXPECT_EQ(app->GetHostContent(), "c");
    EXPECT_EQ(app->GetHostName(), "Vegas Pro 16");
    EXPECT_STREQ(app->GetHostDescription("No Host").CStr(), "Sony Vegas Pro");
    EXPECT_TRUE(app->RunLoop());
    EXPECT_EQ(windows.created, 1) << "no mode: the main window";
}

TEST_F(App, ProductFromSkuFileAndHostsFromMemory)
{
    Start({"/skufile:" + (AppEnvironment::installation.sku / "CVX-GLIMMER-2024.xml").string(),
           "/host:LettrixStandalone"});
    EXPECT_EQ(app->GetSku(), "CVX-GLIMMER-2024");
    EXPECT_EQ(app->GetHostName(), "LettrixStandalone") << "no real host known anywhere";
    EXPECT_FALSE(QSettings().contains("LastUsedHostName")) << "a standalone name is not remembered";

    QSettings().setValue("LastUsedHostName", "EDIUS 9");
    app->ResolveHost("host");
    EXPECT_EQ(app->GetHostName(), "EDIUS 9") << "a remembered real host replaces a standalone one";
    EXPECT_STREQ(app->GetHostDescription("No Host").CStr(), "Grass Valley EDIUS");

    app->SetHost("Unknown Editor 3");
    EXPECT_STREQ(app->GetHostDescription("No Host").CStr(), "Unknown Editor 3");
    EXPECT_EQ(QSettings().value("LastUsedHostName").toString(), "Unknown Editor 3");
}

TEST_F(App, CatalogueRecordIsReadOncePerProduct)
{
    Start();
    const CVUnicodeString id(u"CVX-LATE-1");
    EXPECT_TRUE(app->GetSkuRecord(id).id.IsEmpty());
    std::filesystem::copy_file(AppEnvironment::installation.sku / "CVX-GLIMMER-2024.xml",
                               AppEnvironment::installation.sku / "CVX-LATE-1.xml");
    EXPECT_TRUE(app->GetSkuRecord(id).id.IsEmpty()) << "the empty record stays cached";
    std::filesystem::remove(AppEnvironment::installation.sku / "CVX-LATE-1.xml");
    const SkuRecord suite = app->GetSkuRecord(CVUnicodeString(u"CVX-SUITE-2024"));
    EXPECT_STREQ(suite.installLink.CStr(), "https://www.example.com/corvane/thanks/suite-2024");
}

// Catalogues larger, deeper or longer than any real one are skipped, each
// with one line in the log however often it is asked for; the products
// beside them are read. So is a status file of that kind.
TEST_F(App, HostileCataloguesAreSkippedWithOneLogLineEach)
{
    Start();
    const auto& paths = AppEnvironment::installation;
    const std::vector<std::string> hostile = corvane::testing::AddHostileCatalogues(paths, false);
    for (int round = 0; round < 2; ++round) {
        for (const std::string& id : hostile)
            EXPECT_TRUE(app->GetSkuRecord(CVUnicodeString(id.c_str())).id.IsEmpty()) << id;
        EXPECT_FALSE(app->GetSkuRecord(CVUnicodeString(u"CVX-SUITE-2024")).id.IsEmpty());
    }
    std::string log =
        corvane::testing::services::ReadFile(corvane::testing::services::DefaultLogPath(AppEnvironment::root));
    for (const std::string& id : hostile) {
        const std::string named = "GetSkuRecord: catalogue " + (paths.sku / (id + ".xml")).string() + " skipped: ";
        const size_t at = log.find(named);
        EXPECT_NE(at, std::string::npos) << id << " in\n" << log;
        EXPECT_EQ(log.find(named, at + 1), std::string::npos) << id << " in\n" << log;
        std::filesystem::remove(paths.sku / (id + ".xml"));
    }

    const std::string status = corvane::testing::services::ReadFile(paths.statusFile);
    std::filesystem::resize_file(paths.statusFile, 200u << 20);
    EXPECT_TRUE(corvane::stowmaster::LoadInstallationStatusFile().products.empty());
    std::ofstream(paths.statusFile, std::ios::binary | std::ios::trunc) << status;
    EXPECT_FALSE(corvane::stowmaster::LoadInstallationStatusFile().products.empty());
    log = corvane::testing::services::ReadFile(corvane::testing::services::DefaultLogPath(AppEnvironment::root));
    const std::string named =
        "LoadInstallationStatusFile: installation-status file " + paths.statusFile.string() + " skipped: larger than";
    const size_t at = log.find(named);
    EXPECT_NE(at, std::string::npos) << log;
    EXPECT_EQ(log.find(named, at + 1), std::string::npos) << log;
}

TEST_F(App, ProductIdFromOutsideNeverLeavesTheCatalogueFolder)
{
    // Product IDs also come from the server's inventory; one that names
    // another folder must not reach a file there.
    Start();
    const auto& paths = AppEnvironment::installation;
    std::filesystem::copy_file(paths.sku / "CVX-GLIMMER-2024.xml", paths.root / "escape.xml");
    for (const char16_t* id : {u"../escape", u"..\\escape"}) {
        EXPECT_TRUE(app->GetSkuRecord(CVUnicodeString(id)).id.IsEmpty()) << CVUnicodeString(id).ToUtf8().CStr();
    }
    std::filesystem::remove(paths.root / "escape.xml");
    EXPECT_FALSE(app->GetSkuRecord(CVUnicodeString(u"CVX-GLIMMER-2024")).id.IsEmpty());
}

TEST_F(App, DotNamesNoProduct)
{
    // "." and ".." are no file-name part of their own: catalogue files named
    // after them ("..xml", "...xml") are never read as a product's.
    Start();
    const auto& paths = AppEnvironment::installation;
    for (const char* file : {"..xml", "...xml"})
        std::filesystem::copy_file(paths.sku / "CVX-GLIMMER-2024.xml", paths.sku / file);
    for (const char16_t* id : {u".", u".."})
        EXPECT_TRUE(app->GetSkuRecord(CVUnicodeString(id)).id.IsEmpty()) << CVUnicodeString(id).ToUtf8().CStr();
    for (const char* file : {"..xml", "...xml"})
        std::filesystem::remove(paths.sku / file);
}

TEST_F(App, ModePriorityAndRegisterInstall)
{
    Start({"/checkupdates", "/info", "/family:Corvane Glimmer", "/flags:12x", "/dll:/x/Glimmer64.so"});
    EXPECT_TRUE(app->RunLoop());
    ASSERT_EQ(windows.infoPages.size(), 1u) << "info wins over checkupdates";
    EXPECT_EQ(windows.infoPages[0].family, "Corvane Glimmer");
    EXPECT_EQ(windows.infoPages[0].dll, "/x/Glimmer64.so");
    EXPECT_EQ(windows.infoPages[0].flags, 0u) << "a flags value that is no number";
    EXPECT_TRUE(window->isVisible());
    app.reset();

    Start({"/registerinstall", "/postinstall"});
    EXPECT_FALSE(app->RunLoop());
    EXPECT_EQ(windows.created, 1) << "registerinstall shows nothing";
    EXPECT_EQ(AppEnvironment::Requests("reportstatus").size(), 2u) << "each start runs its connection test";
}

// Without an event loop nobody answers the marker: it goes at the end of the
// start-up, while the ending signals are still watched, so that a signal
// delivered after they are given back finds no marker to leave behind.
TEST_F(App, AModeWithoutTheEventLoopHasNoMarkerOnceStarted)
{
    struct sigaction before {};
    ASSERT_EQ(sigaction(SIGTERM, nullptr, &before), 0);
    Start();
    ASSERT_TRUE(app->RunLoop());
    const std::string path = corvane::process::MarkerSocketPath(corvane::stowmaster::kMarkerTitle, getpid(), false);
    ASSERT_FALSE(path.empty());
    EXPECT_TRUE(std::filesystem::exists(path)) << path;
    app.reset();
    EXPECT_FALSE(std::filesystem::exists(path)) << path;

    Start({"/registerinstall"});
    ASSERT_FALSE(app->RunLoop());
    EXPECT_FALSE(std::filesystem::exists(path)) << path;
    struct sigaction after {};
    ASSERT_EQ(sigaction(SIGTERM, nullptr, &after), 0);
    EXPECT_EQ(after.sa_handler, before.sa_handler) << "the signals are given back";
}

TEST_F(App, ConnectionTestFollowsReachability)
{
    Start({"/registerinstall"});
    int online = 0;
    int finished = 0;
    QObject::connect(app.get(), &CStowmaster::OnlineStatusChanged, [&] { ++online; });
    QObject::connect(app.get(), &CStowmaster::ConnectionTestFinished, [&] { ++finished; });
    EXPECT_TRUE(app->IsOnline());
    EXPECT_EQ(app->GetReportStatus().result, 0);
    const std::string first = AppEnvironment::Requests("reportstatus").at(0);
    EXPECT_NE(first.find("host=No%20Host"), std::string::npos) << first;

    AppEnvironment::Reply("reportstatus", "", 500);
    app->RunConnectionTest();
    app->RunConnectionTest();
    QCoreApplication::processEvents();
    EXPECT_FALSE(app->IsOnline());
    EXPECT_EQ(app->GetReportStatus().result, 1);
    EXPECT_EQ(online, 1) << "the second unreachable test changes nothing";
    EXPECT_EQ(finished, 2);

    AppEnvironment::Reply("reportstatus", "<reportstatus><status>FAILED</status></reportstatus>");
    app->RunConnectionTest();
    EXPECT_TRUE(app->IsOnline()) << "a refusal is an answer";
    EXPECT_EQ(app->GetReportStatus().result, 2);
    EXPECT_EQ(online, 2);
}

TEST_F(App, SignInSignalsReachTheGuiThreadQueued)
{
    Start({"/registerinstall"});
    app->SetUserAccount(Account());
    AppEnvironment::Reply("validate", "<validate><status>SUCCESS</status></validate>");
    std::vector<LoginResult> received;
    bool offThread = false;
    QObject receiver;
    QObject::connect(app.get(), &CStowmaster::LoginResultChanged, &receiver, [&](const LoginResult& result) {
        offThread |= QThread::currentThread() != app->thread();
        received.push_back(result);
    });
    QFuture<LoginResult> task = QtConcurrent::run([&] { return app->ProcessLogin(); });
    task.waitForFinished();
    EXPECT_TRUE(received.empty()) << "delivered only by the GUI thread's event loop";
    ASSERT_TRUE(WaitUntil([&] { return !received.empty(); }));
    EXPECT_FALSE(offThread);
    EXPECT_EQ(received[0].result, 0);
    EXPECT_EQ(task.result().result, 0);
    EXPECT_EQ(app->GetLoginResult().result, 0);
    EXPECT_STREQ(app->GetUserAccount().password.CStr(), "s3cret pw");
}

TEST_F(App, RefusedSignInClearsAndSavesThePasswordButNoConnectionKeepsIt)
{
    Start({"/registerinstall"});
    app->SetUserAccount(Account());
    AppEnvironment::Reply("validate", "", 503);
    EXPECT_EQ(app->ProcessLogin().result, 1);
    EXPECT_STREQ(app->GetUserAccount().password.CStr(), "s3cret pw") << "no connection keeps the password";

    AppEnvironment::Reply("validate",
                          "<validate><status>FAILED</status><errorMessage>Wrong password</errorMessage></validate>");
    const LoginResult refused = app->ProcessLogin();
    EXPECT_EQ(refused.result, 2);
    EXPECT_STREQ(refused.message.CStr(), "Wrong password");
    EXPECT_TRUE(app->GetUserAccount().password.IsEmpty());
    CVUserAccount stored;
    EXPECT_TRUE(stored.LoadAccount());
    EXPECT_STREQ(stored.email.CStr(), "ada@example.com");
    EXPECT_TRUE(stored.password.IsEmpty()) << "the next start must not sign in with it";
    const std::string log =
        corvane::testing::services::ReadFile(corvane::testing::services::DefaultLogPath(AppEnvironment::root));
    EXPECT_NE(log.find("ERROR: ProcessLogin failed to validate account 'ada@example.com':\r\n[[Wrong password]]\r\n"),
              std::string::npos)
        << log;
}

// Only the server's own refusal signs the user out; whatever else comes back
// is no answer and keeps the stored password, like a failed connection.
TEST_F(App, AReplyThatCannotBeReadKeepsThePassword)
{
    Start({"/registerinstall"}, true);
    const std::string success = "<validate><status>SUCCESS</status></validate>";
    const std::string refusal = "<validate><status>FAILED</status></validate>";
    struct Case {
        const char* name;
        ScriptedReply reply;
    };
    const Case cases[] = {
        {"captive portal", corvane::testing::services::HtmlPage()},
        {"closed before the announced end", corvane::testing::services::CutBody(refusal, 34)},
        {"closed after a success status", corvane::testing::services::CutBody(success, 34, true)},
        {"closed after a failed status", corvane::testing::services::CutBody(refusal, 33, true)},
        {"larger than the cap", corvane::testing::services::HugeBody(corvane::stowmaster::kMaxHttpBodyBytes + 1)},
        {"nested a million deep", corvane::testing::services::DeeplyNested("validate", 1000000)},
    };
    for (const Case& c : cases) {
        app->SetUserAccount(Account());
        AppEnvironment::ReplyWith("validate", c.reply);
        const LoginResult result = app->ProcessLogin();
        EXPECT_EQ(result.result, 1) << c.name << ": neither signed in nor refused";
        EXPECT_FALSE(result.message.IsEmpty()) << c.name << ": the user is told why";
        EXPECT_EQ(app->GetLoginResult().result, 1) << c.name;
        EXPECT_STREQ(app->GetUserAccount().password.CStr(), "s3cret pw") << c.name;
        CVUserAccount stored;
        EXPECT_TRUE(stored.LoadAccount());
        EXPECT_STREQ(stored.password.CStr(), "s3cret pw") << c.name;
    }
    const std::string log =
        corvane::testing::services::ReadFile(corvane::testing::services::DefaultLogPath(AppEnvironment::root));
    EXPECT_EQ(log.find("ERROR: ProcessLogin failed"), std::string::npos) << "no refusal was logged";
}

TEST_F(App, ClosingDoesNotWaitForAServerThatHoldsItsAnswer)
{
    Start({"/registerinstall"}, true);
    // The request's own limits stay (30 s of silence, 60 s in all): the
    // server answers after 25 s, within them.
    ScriptedReply held;
    held.body = "<validate><status>SUCCESS</status></validate>";
    held.delayBeforeHeadersMs = 25000;
    AppEnvironment::ReplyWith("validate", held);
    QFuture<LoginResult> task = QtConcurrent::run([&] { return app->ProcessLogin(); });
    ASSERT_TRUE(WaitUntil([] { return !AppEnvironment::Requests("validate").empty(); }));

    const auto started = std::chrono::steady_clock::now();
    app->OnLastWindowClosed();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10)) << "it waited for the answer";
    ASSERT_TRUE(task.isFinished());
    EXPECT_EQ(task.result().result, 1);
    EXPECT_STREQ(app->GetUserAccount().password.CStr(), "s3cret pw");
    // What starts after the close ends at once too.
    QFuture<LoginResult> late = QtConcurrent::run([&] { return app->ProcessLogin(); });
    late.waitForFinished();
    EXPECT_EQ(late.result().result, 1);
}

TEST_F(App, EndingSignalsCloseTheWindowsWhileTheEventLoopRuns)
{
    // nohup's ignored SIGHUP stays ignored.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction before {};
    ASSERT_EQ(sigaction(SIGHUP, &ignore, &before), 0);
    Start();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(window->isVisible());
    struct sigaction taken {};
    sigaction(SIGHUP, nullptr, &taken);
    EXPECT_EQ(taken.sa_handler, SIG_IGN);
    sigaction(SIGHUP, &before, nullptr);
    struct sigaction term {};
    sigaction(SIGTERM, nullptr, &term);
    ASSERT_NE(term.sa_handler, SIG_DFL) << "SIGTERM would end the test program";

    raise(SIGTERM);
    ASSERT_TRUE(WaitUntil([this] { return !window->isVisible(); }));
    const std::string log =
        corvane::testing::services::ReadFile(corvane::testing::services::DefaultLogPath(AppEnvironment::root));
    EXPECT_NE(log.find("CStowmaster: SIGTERM: the program ends as when its window is closed"), std::string::npos)
        << log;
    app.reset();
    // Without the application object the signals are the system's again.
    struct sigaction after {};
    sigaction(SIGTERM, nullptr, &after);
    EXPECT_EQ(after.sa_handler, SIG_DFL);

    // Modes without an event loop leave them as they are.
    Start({"/registerinstall"});
    sigaction(SIGINT, nullptr, &after);
    EXPECT_EQ(after.sa_handler, SIG_DFL);
}

TEST_F(App, InventoryIsStoredAndAnnounced)
{
    Start({"/registerinstall"}, true);
    AppEnvironment::Reply("inventory", "<inventory><status>SUCCESS</status><products>"
                                       "<product><sku>A</sku><name>Alpha</name></product></products></inventory>");
    int changed = 0;
    QObject::connect(app.get(), &CStowmaster::UserInventoryChanged, [&] { ++changed; });
    QtConcurrent::run([&] { app->ProcessGetInventory(); }).waitForFinished();
    ASSERT_TRUE(WaitUntil([&] { return changed == 1; }));
    const auto inventory = app->GetInventory();
    EXPECT_EQ(inventory.result, 0);
    ASSERT_EQ(inventory.products.size(), 1u);
    EXPECT_STREQ(inventory.products[0].name.CStr(), "Alpha");
    const auto sent = AppEnvironment::Requests("inventory");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_NE(sent[0].find("email=ada@example.com&password=s3cret%20pw"), std::string::npos) << sent[0];
}

TEST_F(App, StatusPollMergesMessagesAndComparesCounters)
{
    Start({"/registerinstall"});
    int announced = 0;
    QObject::connect(app.get(), &CStowmaster::UpdatesAvailable, [&] { ++announced; });

    EXPECT_FALSE(app->CheckForUpdates()) << "no account: no poll";
    EXPECT_TRUE(AppEnvironment::Requests("getstatus").empty());

    app->SetUserAccount(Account());
    QSettings().setValue("MessageShowCount", 4);
    AppEnvironment::Reply("getstatus", "<getstatus><status>FAILED</status><news>9</news>"
                                       "<message>Ignored</message></getstatus>");
    EXPECT_FALSE(app->CheckForUpdates());
    EXPECT_EQ(app->GetStatusResult().news, 9) << "a refused reply is still stored";
    EXPECT_FALSE(app->HasPendingMessages());
    EXPECT_NE(AppEnvironment::Requests("getstatus").at(0).find("&count=4&"), std::string::npos);

    QSettings().setValue("LastNewsUpdateTime", 5);
    AppEnvironment::Reply("getstatus", "<getstatus><status>SUCCESS</status><news>5</news></getstatus>");
    EXPECT_FALSE(app->CheckForUpdates()) << "a counter equal to the seen one is not new";
    AppEnvironment::Reply("getstatus", "<getstatus><status>SUCCESS</status><news>6</news></getstatus>");
    EXPECT_TRUE(app->CheckForUpdates());
    EXPECT_EQ(announced, 2) << "the first announcement creates the window and repeats itself for it";

    AppEnvironment::Reply("getstatus", "<getstatus><status>SUCCESS</status><news>5</news>"
                                       "<message>Abc</message><message>aBC</message></getstatus>");
    EXPECT_TRUE(app->CheckForUpdates());
    EXPECT_EQ(app->PendingMessageCount(), 2) << "messages of one reply are not compared with each other";
    AppEnvironment::Reply("getstatus", "<getstatus><status>SUCCESS</status><news>5</news>"
                                       "<message>First</message><message force_open=\"1\">abc</message>"
                                       "<message>abcd</message></getstatus>");
    EXPECT_TRUE(app->CheckForUpdates());
    const std::vector<std::pair<std::string, bool>> expected = {
        {"Abc", true}, {"aBC", false}, {"First", false}, {"abcd", false}};
    ASSERT_EQ(app->PendingMessageCount(), 4);
    for (const auto& [text, forceOpen] : expected) {
        const auto message = app->TakeFirstMessage();
        EXPECT_EQ(message.text.CStr(), text);
        EXPECT_EQ(message.forceOpen, forceOpen) << text;
    }
    EXPECT_EQ(announced, 4);
}

TEST_F(App, SignOutForgetsThePasswordAndTheSeenCounters)
{
    Start({"/registerinstall"}, true);
    QSettings settings;
    for (const char* key : {"LastProductUpdateTime", "LastNewsUpdateTime", "LastLearnUpdateTime", "MessageShowCount"})
        settings.setValue(key, 3);
    settings.setValue("LastUsedHostName", "Kept");
    std::vector<std::string> order;
    QObject::connect(app.get(), &CStowmaster::UserAccountChanged, [&] { order.push_back("account"); });
    QObject::connect(app.get(), &CStowmaster::LoginResultChanged,
                     [&](const LoginResult& result) { order.push_back("login " + std::to_string(result.result)); });
    QObject::connect(app.get(), &CStowmaster::UserInventoryChanged, [&] { order.push_back("inventory"); });

    app->SignOut();
    EXPECT_EQ(order, (std::vector<std::string>{"account", "login 2", "inventory"}));
    EXPECT_TRUE(app->GetUserAccount().password.IsEmpty());
    EXPECT_STREQ(app->GetUserAccount().email.CStr(), "ada@example.com");
    CVUserAccount stored;
    EXPECT_TRUE(stored.LoadAccount());
    EXPECT_TRUE(stored.password.IsEmpty());
    EXPECT_STREQ(stored.firstName.CStr(), "Ada");
    EXPECT_EQ(app->GetInventory().result, 2);
    QSettings after;
    for (const char* key : {"LastProductUpdateTime", "LastNewsUpdateTime", "LastLearnUpdateTime", "MessageShowCount"})
        EXPECT_FALSE(after.contains(key)) << key;
    EXPECT_TRUE(after.contains("LastUsedHostName"));
}

TEST_F(App, TasksMarkTheWindowBusyAndClearItOnTheGuiThread)
{
    Start(); // main-window mode: the window exists before the tasks
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->setBusyCalls, 1) << "the start-up connection test";
    EXPECT_EQ(window->busy, 0);
    QtConcurrent::run([&] { app->ProcessGetInventory(); }).waitForFinished();
    ASSERT_TRUE(WaitUntil([&] { return window->clearBusyCalls == 2; }));
    EXPECT_EQ(window->setBusyCalls, 2);
    EXPECT_FALSE(window->setBusyOffMainThread);
    EXPECT_EQ(window->busy, 0);

    app->SignOut(); // on the GUI thread the clearing runs first
    EXPECT_EQ(window->busy, -1);
    QCoreApplication::processEvents();
    EXPECT_EQ(window->busy, 0);
}

TEST_F(App, CheckUpdatesModePollsInsideTheConstructor)
{
    AppEnvironment::Reply("getstatus", "<getstatus><status>SUCCESS</status></getstatus>");
    Start({"/checkupdates", "/sku:CVX-SUITE-2024"}, true);
    EXPECT_FALSE(app->RunLoop()) << "nothing new: the program ends at once";
    EXPECT_EQ(windows.created, 0);
    const auto polls = AppEnvironment::Requests("getstatus");
    ASSERT_EQ(polls.size(), 1u);
    EXPECT_NE(polls[0].find("sku=CVX-SUITE-2024"), std::string::npos);
    app.reset();

    AppEnvironment::Reply("getstatus", "<getstatus><status>SUCCESS</status>"
                                       "<message force_open=\"1\">https://news.example/1</message></getstatus>");
    Start({"/checkupdates"}, true);
    EXPECT_TRUE(app->RunLoop());
    ASSERT_EQ(windows.created, 1) << "the announcement creates the window";
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(window->isMinimized()) << "a force-open message brings it to the front";
    app.reset();

    AppEnvironment::Reply("getstatus", "<getstatus><status>SUCCESS</status>"
                                       "<message>https://news.example/2</message></getstatus>");
    Start({"/checkupdates"}, true);
    ASSERT_EQ(windows.created, 2);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->isMinimized()) << "an ordinary message only shows the window minimised";
}

TEST_F(App, CheckUpdatesWithoutAccountShowsTheProductsIntroPage)
{
    Start({"/checkupdates", "/sku:CVX-SUITE-2024"});
    ASSERT_TRUE(WaitUntil([&] { return window && window->isVisible(); }));
    EXPECT_TRUE(AppEnvironment::Requests("getstatus").empty()) << "no account: no poll";
    ASSERT_EQ(windows.introPages.size(), 1u);
    EXPECT_EQ(windows.introPages[0], QUrl("https://www.example.com/corvane/intro"));
}

TEST_F(App, PostInstallRegistersOpensThePageAndShowsTheIntro)
{
    // As root the page opens only for the user who started the installer,
    // who must reach the browser and its record.
    std::optional<corvane::testing::ScopedEnv> sudo;
    if (geteuid() == 0) {
        sudo.emplace("SUDO_UID", "65534");
        chmod(AppEnvironment::root.c_str(), 0755);
        std::ofstream(AppEnvironment::root / "opened.txt").close();
        chmod((AppEnvironment::root / "opened.txt").c_str(), 0666);
    }
    Start({"/postinstall", "/sku:CVX-SUITE-2024"});
    ASSERT_TRUE(WaitUntil([&] { return window && window->isVisible(); }));
    Settle();
    EXPECT_EQ(QSettings().value("LastInstalledSku").toString(), "CVX-SUITE-2024");
    const auto installs = AppEnvironment::Requests("install");
    ASSERT_EQ(installs.size(), 1u);
    EXPECT_NE(installs[0].find("sku=CVX-SUITE-2024"), std::string::npos);
    ASSERT_TRUE(WaitUntil([] { return std::filesystem::exists(AppEnvironment::root / "opened.txt"); }));
    ASSERT_TRUE(WaitUntil([] {
        return corvane::testing::services::ReadFile(AppEnvironment::root / "opened.txt") ==
               "https://www.example.com/corvane/thanks/suite-2024\n";
    }));
    ASSERT_EQ(windows.introPages.size(), 1u) << "no stored account: the online intro page";
    EXPECT_EQ(windows.introPages[0], QUrl("https://www.example.com/corvane/intro"));
    chmod(AppEnvironment::root.c_str(), 0700);
}

TEST_F(App, PostInstallWithAccountOrUnknownProduct)
{
    Start({"/postinstall", "/sku:CVX-GLIMMER-2024"}, true);
    ASSERT_TRUE(WaitUntil([&] { return window && window->isVisible(); }));
    EXPECT_TRUE(windows.introPages.empty()) << "a stored account sees no intro page";
    app.reset();

    Start({"/postinstall", "/sku:NOT-INSTALLED"});
    ASSERT_TRUE(WaitUntil([&] { return window && window->isVisible(); }));
    Settle();
    EXPECT_EQ(AppEnvironment::Requests("install").size(), 1u) << "only the known product registered";
    EXPECT_TRUE(windows.introPages.empty());
    EXPECT_EQ(QSettings().value("LastInstalledSku").toString(), "CVX-GLIMMER-2024");
}

TEST_F(App, OfflineIntroFileThatIsMissingShowsNothingAndKeepsTheMessage)
{
    AppEnvironment::Reply("reportstatus", "", 500);
    Start({"/registerinstall", "/sku:CVX-SUITE-2024"});
    ASSERT_FALSE(app->IsOnline());
    app->SetUserAccount(Account());
    AppEnvironment::Reply("getstatus", "<getstatus><status>SUCCESS</status><message>m</message></getstatus>");
    ASSERT_TRUE(app->CheckForUpdates());
    Settle();
    EXPECT_TRUE(app->GetIntroUrl().isEmpty());
    EXPECT_EQ(app->PendingMessageCount(), 1) << "the message is not used for a missing offline page";
}

TEST_F(App, SupportReportText)
{
    ASSERT_TRUE(WriteSettingString("Common", "LastUsedHostName", "ignored"));
    Start({"/registerinstall", "/sku:CVX-SUITE-2024", "/host:Premiere Pro", "/version:2.1.0.5", "/features:F"});
    CVUserAccount account = Account("TopSecretPassword");
    account.company = "";
    app->SetUserAccount(account);
    AppEnvironment::Reply("validate", "<validate><status>FAILED</status></validate>");
    app->ProcessLogin();
    app->SetUserAccount(account); // the password again, in memory

    QBuffer buffer;
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
    ASSERT_TRUE(app->BuildSupportReport(&buffer));
    const std::string report = buffer.data().toStdString();

    const auto& paths = AppEnvironment::installation;
    const std::string root = paths.root.string();
    const std::string logs = (AppEnvironment::root / "home" / "Documents" / "CorvaneFX" / "Logs").string();
    std::string expected = "\xEF\xBB\xBF";
    const size_t firstLineEnd = report.find("\r\n");
    ASSERT_NE(firstLineEnd, std::string::npos);
    const std::string dateLine = report.substr(3, firstLineEnd - 3);
    EXPECT_TRUE(std::regex_match(dateLine, std::regex(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d)"))) << dateLine;
    expected += dateLine + "\n";
    expected += QCoreApplication::arguments().join(' ').toStdString() + "\n";
    struct utsname system {};
    ASSERT_EQ(uname(&system), 0);
    expected += std::string("Linux ") + system.release + " " + system.machine + "\n";
    expected += "Stowmaster 0.0.0\nModulon 1.0.0\n--------------------\n";
    expected += "sku = CVX-SUITE-2024\nhostName = Premiere Pro\nhostFeatures = F\nhostContent = \nversion = 2.1.5\n";
    expected += "isOnline = 1\naccount.firstName = Ada\naccount.lastName = Lovelace\naccount.company = \n";
    expected += "account.email = ada@example.com\nloginResult = 2\ninventoryResult = 2\nreportStatusResult = 0\n";
    // The refused sign-in saved the account, for all users when run as root,
    // but the password only for the user.
    const std::string accountNames = "Account/Company\nAccount/Email\nAccount/FirstName\nAccount/LastName\n";
    expected += "--------------------\nHKLM/Software/Corvane\n";
    // Names follow their heading line by line; only a hive without any
    // leaves an empty line.
    expected += (geteuid() == 0 ? accountNames : std::string("\n")) + "HKCU/Software/Corvane\n" + accountNames +
                "Account/Password\n";
    expected += "Common/Install Path 64\nCommon/LastUsedHostName\n";
    expected += "Stowmaster/Account Server\nStowmaster/CA Bundle\nStowmaster/DynamicLog\n";
    // The program's own settings file, by its key names like the hives.
    expected += (AppEnvironment::root / "home" / ".config" / "Corvane" / "Stowmaster.conf").string() + "\n";
    expected += "LastUsedHostName\n";
    expected += "--------------------\n";
    expected += paths.statusFile.string() + "\n" + corvane::testing::services::ReadFile(paths.statusFile) + "\n";
    for (const char* name : {"CVX-GLIMMER-2024.xml", "CVX-LETTRIX-PRO-11.xml", "CVX-PRISM-OFX-3.xml",
                             "CVX-SUITE-2024.xml", "CVX-TRIAL-2023.xml"})
        expected +=
            (paths.sku / name).string() + "\n" + corvane::testing::services::ReadFile(paths.sku / name) + "\n\n";
    expected += "--------------------\n";
    expected += logs + "/Stowdeck.log\n" + corvane::testing::services::ReadFile(logs + "/Stowdeck.log") + "\n";
    expected += logs + "/Stowdeck.Cleanup.log\n\n";
    expected += "--------------------\n";
    expected += root + "/Common\n" + root + "/Common/Modulon64.so\n";
    expected += root + "/InstallationStatusFile.xml\n" + root + "/SKU\n";
    for (const char* name : {"CVX-GLIMMER-2024.xml", "CVX-LETTRIX-PRO-11.xml", "CVX-PRISM-OFX-3.xml",
                             "CVX-SUITE-2024.xml", "CVX-TRIAL-2023.xml"})
        expected += root + "/SKU/" + name + "\n";
    // Every line ends in carriage return and line feed, also those of the
    // files copied in; lines that already end so keep one carriage return.
    expected = std::regex_replace(expected, std::regex("\r?\n"), "\r\n");
    for (size_t at = report.find('\n'); at != std::string::npos; at = report.find('\n', at + 1))
        ASSERT_TRUE(at > 0 && report[at - 1] == '\r') << "a line feed without its carriage return at " << at;
    // Line by line first, so a failure names the line.
    std::istringstream actualLines(report);
    std::istringstream expectedLines(expected);
    std::string actualLine;
    std::string expectedLine;
    for (int number = 1; std::getline(expectedLines, expectedLine); ++number) {
        ASSERT_TRUE(static_cast<bool>(std::getline(actualLines, actualLine))) << "line " << number << " missing";
        ASSERT_EQ(actualLine, expectedLine) << "line " << number;
    }
    EXPECT_TRUE(report == expected) << "the same lines, but the bytes differ";
    EXPECT_EQ(report.find("TopSecretPassword"), std::string::npos);
}

} // namespace

#include "CStowmaster_test.moc"
