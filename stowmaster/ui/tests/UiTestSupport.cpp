#include "stowmaster/ui/tests/UiTestSupport.h"

#include "stowmaster/ui/MainWindowHooks.h"
#include "stowmaster/ui/tests/VirtualDisplay.h"
#include "tests/support/RequiredInCI.h"

#include <QBuffer>
#include <QImage>

#include <sys/stat.h>
#include <unistd.h>

namespace corvane::testing::window {

std::filesystem::path UiEnvironment::root;
Replies UiEnvironment::replies;
std::unique_ptr<corvane::testing::services::TestCertificates> UiEnvironment::certificates;
std::unique_ptr<corvane::testing::services::TestServer> UiEnvironment::accountServer;
std::unique_ptr<corvane::testing::services::TestServer> UiEnvironment::webSite;
corvane::stowmaster::CStowmaster* UiEnvironment::app = nullptr;
std::string UiEnvironment::iconPng;

namespace {

std::string TaskOf(const std::string& target)
{
    const size_t at = target.find("task=");
    if (at == std::string::npos)
        return std::string();
    const size_t end = target.find('&', at);
    return target.substr(at + 5, end == std::string::npos ? std::string::npos : end - at - 5);
}

} // namespace

namespace {

XServer g_xserver;

// The embedded web pages need OpenGL, which the offscreen platform lacks:
// without a display of the caller's, the process gets a virtual X display of
// its own (Mesa's software renderer draws on it). Answers what is missing,
// if anything.
std::string StartVirtualDisplay()
{
    if (getenv("DISPLAY") && *getenv("DISPLAY"))
        return std::string();
    g_xserver = StartXvfb();
    if (g_xserver.display.empty())
        return "Xvfb did not start";
    setenv("DISPLAY", g_xserver.display.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    return std::string();
}

void StopVirtualDisplay() { StopXvfb(g_xserver); }

} // namespace

void UiEnvironment::SetUp()
{
    if (const std::string missing = StartVirtualDisplay(); !missing.empty())
        SKIP_OR_FAIL_IN_CI("no X display for the web pages' OpenGL: " << missing);
    root = corvane::testing::services::MakeTempFolder("stowmaster-ui");
    corvane::testing::services::UseTemporaryHome(root);
    const std::filesystem::path runtime = root / "run";
    std::filesystem::create_directories(runtime);
    chmod(runtime.c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    // The web engine's sandbox cannot run as root or in most containers.
    setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
    setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox --disable-gpu", 1);
    ASSERT_TRUE(WriteSettingString("Stowmaster", "DynamicLog", "yes"));

    certificates = std::make_unique<corvane::testing::services::TestCertificates>();
    const std::string ca = (root / "account-ca.pem").string();
    certificates->WriteCaFile(ca);
    ASSERT_TRUE(WriteSettingString("Stowmaster", "CA Bundle", ca.c_str()));
    replies.Set("reportstatus", "<reportstatus><status>SUCCESS</status></reportstatus>");
    accountServer = std::make_unique<corvane::testing::services::TestServer>(
        [](const corvane::testing::services::ReceivedRequest& request) {
            corvane::testing::services::ScriptedReply reply;
            const std::string task = TaskOf(request.target);
            replies.NoteTarget(task, request.target);
            reply.body = replies.Get(task);
            return reply;
        },
        certificates.get());
    ASSERT_TRUE(WriteSettingString("Stowmaster", "Account Server", accountServer->Origin().c_str()));

    webSite = std::make_unique<corvane::testing::services::TestServer>(
        [](const corvane::testing::services::ReceivedRequest& request) {
            corvane::testing::services::ScriptedReply reply;
            const std::string& path = request.target;
            if (path == "/icon.png") {
                reply.headers.push_back({"Content-Type", "image/png"});
                reply.body = iconPng;
                return reply;
            }
            if (path == "/relocated/icon.png") {
                reply.status = 301;
                reply.reason = "Moved Permanently";
                reply.headers.push_back({"Location", "../icon.png"});
                return reply;
            }
            if (path.rfind("/moved", 0) == 0) {
                reply.status = 302;
                reply.reason = "Found";
                reply.headers.push_back({"Location", "/news/"});
            } else if (path.rfind("/missing", 0) == 0) {
                reply.status = 404;
                reply.reason = "Not Found";
            }
            if (request.method != "HEAD")
                reply.body = "<html><body>page</body></html>";
            reply.headers.push_back({"Content-Type", "text/html"});
            return reply;
        });
    ASSERT_TRUE(WriteSettingString("Stowmaster", "Web Site", webSite->Origin().c_str()));

    {
        QImage icon(16, 16, QImage::Format_ARGB32);
        icon.fill(Qt::magenta);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        icon.save(&buffer, "PNG");
        iconPng.assign(bytes.constData(), static_cast<size_t>(bytes.size()));
    }
    // The update feeds come from the stand-in web site, whose pages are no
    // feeds: every update check ends quickly with no newer release.
    ASSERT_TRUE(WriteSettingString("Stowmaster", "Update Server", webSite->Origin().c_str()));
    corvane::stowmaster::ui::RegisterMainWindowHooks();
    static int argc = 2;
    static char name[] = "stowmaster_ui_pages_test";
    static char mode[] = "/registerinstall";
    static char* argv[] = {name, mode, nullptr};
    app = new corvane::stowmaster::CStowmaster(argc, argv);
    Settle();
}

void UiEnvironment::TearDown()
{
    Settle();
    delete app;
    app = nullptr;
    accountServer.reset();
    webSite.reset();
    certificates.reset();
    corvane::settings::CloseAll();
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
    StopVirtualDisplay();
}

// Registered before gtest's main runs the tests.
const ::testing::Environment* const kEnvironment = ::testing::AddGlobalTestEnvironment(new UiEnvironment);

} // namespace corvane::testing::window
