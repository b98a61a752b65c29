// Writes one picture of each page of the main window, and of the dialogs it
// opens, into the folder given as the first argument, for a person to look
// at. The pages are filled as a signed-in user sees them, against the same
// stand-in servers as the page tests. Run it on an X display (a virtual one
// is started when DISPLAY is unset), e.g. through scripts/screenshots.sh.
#include "stowmaster/ui/tests/UiTestSupport.h"

#include "stowmaster/ui/CAccountPage.h"
#include "stowmaster/ui/CInfoPage.h"
#include "stowmaster/ui/CMessagePage.h"
#include "stowmaster/ui/CProductWidget.h"
#include "stowmaster/ui/CTabWidget.h"
#include "stowmaster/ui/CWebViewPage.h"
#include "stowmaster/ui/Labels.h"
#include "stowmaster/ui/ReportMessageBox.h"

#include "common/DesktopHelpers.h"

#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QMovie>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTabBar>
#include <QTest>
#include <QWindow>

#include <cstdio>
#include <filesystem>
#include <fstream>

using corvane::testing::window::App;
using corvane::testing::window::Settle;
using corvane::testing::window::UiEnvironment;
using corvane::testing::window::WaitFor;
using corvane::testing::window::Window;

namespace {

QString g_folder;

// Lets the window repaint, then takes what the display shows of it (the web
// pages draw through OpenGL, which a widget grab can miss).
void Shoot(QWidget* widget, const char* name)
{
    widget->raise();
    widget->activateWindow();
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 40);
    QPixmap picture;
    if (QScreen* screen = widget->screen())
        picture = screen->grabWindow(widget->winId());
    if (picture.isNull())
        picture = widget->grab();
    const QString path = g_folder + QLatin1Char('/') + QString::fromLatin1(name) + QStringLiteral(".png");
    EXPECT_TRUE(picture.save(path)) << path.toStdString();
    std::printf("%s\n", path.toLocal8Bit().constData());
}

void WriteText(const std::filesystem::path& path, const std::string& text)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

} // namespace

TEST(Screenshots, EveryPage)
{
    // An installation with two products, one of them owned and one offered.
    const std::filesystem::path install = UiEnvironment::root / "install-shots";
    WriteText(install / "InstallationStatusFile.xml",
              "<install><products><sku ID=\"SHOT-1\" name=\"Corvane Lumen\" build=\"5.1.0.12\"/>"
              "<sku ID=\"SHOT-2\" name=\"Corvane Halcyon\" build=\"3.0.0.4\"/></products></install>");
    std::filesystem::create_directories(install / "CorvaneFX");
    ASSERT_TRUE(WriteRegistryStringUser(CVUnicodeString(u"Common"), CVUnicodeString(u"Install Path 64"),
                                        CVUnicodeString((install / "CorvaneFX").c_str())));
    UiEnvironment::replies.Set("reportstatus", "<reportstatus><status>SUCCESS</status></reportstatus>");
    UiEnvironment::replies.Set("inventory", R"(<inventory><status>success</status>
      <products><product><sku>SHOT-3</sku><name>Corvane Tide Pack</name></product></products>
      <recommended><product><sku>SHOT-4</sku><name>Corvane Quartz Lens</name></product></recommended>
      </inventory>)");

    CMainWindow* window = Window();
    window->move(0, 0);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));

    // Sign-in page with an e-mail address typed, no password yet.
    corvane::testing::window::SetAccount("ada@example.com", "");
    window->ShowLoginPage();
    Shoot(window, "01-signin");

    window->ShowCreateAccountPage();
    Shoot(window, "02-create-account");
    // The same page while its request runs: the animation over the page.
    window->CreateAccountPage()->AnimationLabel()->show();
    if (auto* movie = window->CreateAccountPage()->AnimationLabel()->movie())
        movie->start();
    Shoot(window, "03-create-account-busy");
    window->CreateAccountPage()->AnimationLabel()->hide();

    corvane::testing::window::SetAccount("ada@example.com", "secret");
    window->ShowUpdateAccountPage();
    Shoot(window, "04-update-account");

    App()->ProcessGetInventory();
    Settle();
    corvane::stowmaster::LoginResult signedIn;
    signedIn.result = 0;
    window->UpdateAccountLabel(signedIn);
    window->ShowProductsPage();
    Shoot(window, "05-products");
    window->SetBusy();
    Shoot(window, "06-products-busy");
    window->ClearBusy();

    // Updates for both installed products, one with long release notes, the
    // other with short ones, both expanded: the text keeps clear of the
    // products' pictures.
    corvane::stowmaster::CServerRequest::CheckUpdateRespoce update;
    update.version = CVVersion{5, 2, 0, 3};
    update.downloadUrl = "https://downloads.example/lumen-5.2.run";
    update.releaseNotes = "<p>New features:</p><ul><li>Glow that follows the outline of every letter</li>"
                          "<li>Presets for titles, lower thirds and credits</li></ul>"
                          "<p>Fixed: a frame left black after a cut in long timelines.</p>";
    ProductUpdateCache().insert(QStringLiteral("SHOT-1"), update);
    update.version = CVVersion{3, 1, 0, 1};
    update.downloadUrl = "https://downloads.example/halcyon-3.1.run";
    update.releaseNotes = "<p>New features:</p>";
    ProductUpdateCache().insert(QStringLiteral("SHOT-2"), update);
    emit App()->UserInventoryChanged();
    Settle();
    for (QExpandingLabel* message : window->findChildren<QExpandingLabel*>()) {
        if (message->isVisible() && message->HasArrow() && !message->IsExpanded())
            QTest::mouseClick(message, Qt::LeftButton, Qt::NoModifier, message->ArrowSquare().center());
    }
    Shoot(window, "06b-products-release-notes");

    window->ShowMessage(QStringLiteral("An error occurred during sign in.\nWrong password"));
    Shoot(window, "07-message");

    window->InfoPage()->SetProduct(QStringLiteral("Lumen"), QStringLiteral("Host X"), QString(), QString(), 0);
    window->ShowInfo();
    Shoot(window, "08-info");

    const QString site = QString::fromStdString(UiEnvironment::webSite->Origin());
    QSignalSpy loaded(window->introPage, &QWebEngineView::loadFinished);
    window->introPage->load(QUrl(site + QStringLiteral("/intro/")));
    window->ShowPage(window->introPage);
    WaitFor([&] { return !loaded.isEmpty(); });
    // The engine draws the loaded page a moment later.
    QTest::qWait(1000);
    Shoot(window, "09-intro");
    window->ShowPreviosPage();

    ReportMessageBox report(QStringLiteral("Send Report"),
                            QStringLiteral("Your report has been created. Please click the bellow button to send this "
                                           "report to Customer Service. We will respond shortly."),
                            QStringLiteral("/tmp/StowdeckReport.txt"), window);
    report.show();
    Shoot(&report, "10-report-dialog");
    report.hide();

    QMessageBox question(QMessageBox::Question, QStringLiteral("Sign Out"), QStringLiteral("Do you want to sign out?"),
                         QMessageBox::Cancel, window);
    question.addButton(QStringLiteral("Sign Out"), QMessageBox::AcceptRole);
    question.show();
    Shoot(&question, "11-sign-out-question");
    question.hide();

    window->hide();
}

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    g_folder = QDir::cleanPath(QDir::current().absoluteFilePath(QString::fromLocal8Bit(argv[1])));
    if (!QDir().mkpath(g_folder)) {
        std::fprintf(stderr, "cannot create %s\n", argv[1]);
        return 1;
    }
    return RUN_ALL_TESTS();
}
