/*
 * Exercises the pages of the program's window by filling fields, clicking buttons and calling
 * slots, then checks widgets, navigation, stored settings and outgoing requests. Server answers
 * are canned replies keyed by request name, and the uploads go to small loopback servers living in
 * the test's own thread. Before a test runs, the fixture clears the replies and resets navigation,
 * but it leaves the stored account and the settings alone, so tests set what they depend on. Much
 * of the work finishes in the event loop: replies are set before the action that needs them, and
 * results are read after Settle or WaitFor.
 */
#include "stowmaster/ui/tests/UiTestSupport.h"

#include "common/DesktopHelpers.h"
#include "common/RegistrySettings.h"
#include "stowmaster/ui/CAccountPage.h"
#include "stowmaster/ui/CInfoPage.h"
#include "stowmaster/ui/CLoginPage.h"
#include "stowmaster/ui/CMessagePage.h"
#include "stowmaster/ui/CWebViewPage.h"
#include "stowmaster/ui/FormWidgets.h"
#include "stowmaster/ui/Labels.h"
#include "stowmaster/ui/ReportMessageBox.h"
#include "stowmaster/ui/WebAddresses.h"

#include <QAction>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QToolButton>
#include <QUrlQuery>
#include <QWebChannel>

using corvane::testing::window::App;
using corvane::testing::window::Settle;
using corvane::testing::window::UiEnvironment;
using corvane::testing::window::WaitFor;
using corvane::testing::window::Window;

namespace {

// Gives the tests a common start for replies and navigation. The account and the registry-style
// settings survive from one test to the next, so a test that relies on them must write them
// itself.
class PagesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Clearing has to come first, since it would otherwise take the reportstatus reply with
        // it.
        UiEnvironment::replies.Clear();
        UiEnvironment::replies.Set("reportstatus", "<reportstatus><status>SUCCESS</status></reportstatus>");
        corvane::testing::window::ResetNavigation();
    }
};

// Answers the next modal box by clicking the button with that text.
void AnswerNextBox(const QString& buttonText)
{
    // Must be called before the code that opens the box: a modal box blocks its caller, and this
    // timer then fires inside the box's own event loop. If no message box is active after 100 ms,
    // nothing is clicked.
    QTimer::singleShot(100, [buttonText] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        // Button texts may carry a mnemonic mark, so "&Yes" has its ampersand removed and matches
        // "Yes". text() returns a copy, so the button keeps its caption.
        for (QAbstractButton* button : box->buttons())
            if (button->text().remove(QLatin1Char('&')) == buttonText)
                button->click();
    });
}

} // namespace

// Checks both directions between fields and stored account: typing a password changes the account,
// and changing the account rewrites the fields. The button follows the password, off while it is
// empty and on again once there is one.
TEST_F(PagesTest, SignInButtonFollowsTheStoredAccount)
{
    corvane::testing::window::SetAccount("ada@example.com", "secret");
    CLoginPage* page = Window()->LoginPage();
    EXPECT_EQ(page->EmailField()->text(), QStringLiteral("ada@example.com"));
    EXPECT_TRUE(page->SignInButton()->isEnabled());
    EXPECT_EQ(page->PasswordField()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(page->EmailField()->placeholderText(), QStringLiteral("EMAIL"));

    page->PasswordField()->setText(QString());
    // The typed text is looked for in the account only after Settle, so the page is free to store
    // it a little later than the edit.
    Settle();
    EXPECT_TRUE(App()->GetUserAccount().password.IsEmpty());
    EXPECT_FALSE(page->SignInButton()->isEnabled());
    page->PasswordField()->setText(QStringLiteral("again"));
    Settle();
    EXPECT_EQ(App()->GetUserAccount().password, CVString("again"));
    EXPECT_TRUE(page->SignInButton()->isEnabled());

    // A change of the stored account reaches the fields.
    corvane::testing::window::SetAccount("grace@example.com", "again");
    EXPECT_EQ(page->EmailField()->text(), QStringLiteral("grace@example.com"));
}

TEST_F(PagesTest, RefusedSignInShowsTheServersMessageAndTheFormReturns)
{
    CMainWindow* window = Window();
    window->ShowLoginPage();
    corvane::testing::window::SetAccount("ada@example.com", "wrong");
    // The reply has to be in place before the click, because the click starts the request.
    UiEnvironment::replies.Set(
        "validate", "<validate><status>FAILED</status><errorMessage>Wrong password</errorMessage></validate>");
    CLoginPage* page = window->LoginPage();
    page->SignInButton()->click();
    // Checked straight after the click, with no event loop in between: the form must be locked
    // before a reply can arrive, or a second click could send a second request.
    EXPECT_FALSE(page->isEnabled());
    // isVisibleTo asks whether the spinner would show if the page did, so the check also holds
    // while the page or its window is hidden.
    EXPECT_TRUE(page->Spinner()->isVisibleTo(page));
    // The page being enabled again is the sign that the reply was handled. By then the message
    // page must already be current, as the checks below do not wait any further.
    ASSERT_TRUE(WaitFor([&] { return page->isEnabled(); }));
    EXPECT_FALSE(page->Spinner()->isVisibleTo(page));
    EXPECT_EQ(window->CurrentPage(), window->MessagePageEntry());
    // The text is a fixed sentence, a line break and the errorMessage of the reply.
    EXPECT_EQ(window->MessagePage()->label->text(),
              QStringLiteral("An error occurred during sign in.\nWrong password"));
    // The refusal cleared the stored password, and the field with it: the
    // button waits for a new password instead of sending none.
    EXPECT_TRUE(App()->GetUserAccount().password.IsEmpty());
    // The account is already empty at this point; the field gets time to follow it.
    Settle();
    EXPECT_TRUE(page->PasswordField()->text().isEmpty());
    EXPECT_FALSE(page->SignInButton()->isEnabled());

    // Correcting the e-mail address alone does not make a sign-in possible;
    // the retry sends what the fields show.
    window->ShowLoginPage();
    page->EmailField()->setText(QStringLiteral("grace@example.com"));
    Settle();
    EXPECT_FALSE(page->SignInButton()->isEnabled());
    page->PasswordField()->setText(QStringLiteral("right"));
    Settle();
    ASSERT_TRUE(page->SignInButton()->isEnabled());
    // Replaces the refusal set earlier under the same name. A successful sign-in goes on to ask
    // for the inventory, so that reply is needed too.
    UiEnvironment::replies.Set("validate", "<validate><status>SUCCESS</status></validate>");
    UiEnvironment::replies.Set("inventory", "<inventory><status>success</status></inventory>");
    page->SignInButton()->click();
    ASSERT_TRUE(WaitFor([&] { return window->CurrentPage() == window->MainPageEntry(); }));
    // The credentials are looked up in the recorded request rather than in the widgets, which
    // proves that the retry carries the new address and password and not the refused ones.
    const std::string sent = UiEnvironment::replies.Target("validate");
    EXPECT_NE(sent.find("password=right"), std::string::npos) << sent;
    EXPECT_NE(sent.find("email=grace@example.com"), std::string::npos) << sent;
    // Lets work that the sign-in started come to rest before the next test clears the replies.
    Settle();
}

TEST_F(PagesTest, SignInLeavesThePageAndFetchesTheInventory)
{
    CMainWindow* window = Window();
    window->ShowLoginPage();
    corvane::testing::window::SetAccount("ada@example.com", "secret");
    UiEnvironment::replies.Set("validate", "<validate><status>SUCCESS</status></validate>");
    UiEnvironment::replies.Set("inventory", "<inventory><status>success</status></inventory>");
    window->LoginPage()->SignInButton()->click();
    ASSERT_TRUE(WaitFor([&] { return window->CurrentPage() == window->MainPageEntry(); }));
    Settle();
    // Leaving the page is not the whole effect: a successful sign-in also triggers the inventory
    // and getstatus requests.
    EXPECT_TRUE(UiEnvironment::replies.Asked("inventory"));
    EXPECT_TRUE(UiEnvironment::replies.Asked("getstatus"));
    // The SUCCESS status of the validate reply ends up as result 0.
    EXPECT_EQ(App()->GetLoginResult().result, 0);
    // The menu is brought up to date by hand, so the state of the sign-out action read next
    // reflects the sign-in.
    window->CheckMenu();
    EXPECT_TRUE(window->SignOutAction()->isEnabled());
}

TEST_F(PagesTest, StoredCredentialsSignInByThemselvesWithoutBusyLook)
{
    // The account must be stored before the page is constructed, since the page picks up the
    // credentials it finds and signs in without a click.
    corvane::testing::window::SetAccount("ada@example.com", "secret");
    UiEnvironment::replies.Set("validate", "<validate><status>SUCCESS</status></validate>");
    CLoginPage page;
    EXPECT_TRUE(page.SignInButton()->isEnabled());
    EXPECT_FALSE(UiEnvironment::replies.Asked("validate")); // only once the event loop runs
    // One pass of the event loop may start the request. A click on the button disables the page at
    // once, so an enabled page here shows that the automatic sign-in does not lock the form.
    QCoreApplication::processEvents();
    EXPECT_TRUE(page.isEnabled());
    Settle();
    EXPECT_TRUE(UiEnvironment::replies.Asked("validate"));
    EXPECT_TRUE(page.isEnabled());
}

TEST_F(PagesTest, PasswordResetAsksFirstAndShowsTheAnswer)
{
    CMainWindow* window = Window();
    window->ShowLoginPage();
    corvane::testing::window::SetAccount("", "");
    UiEnvironment::replies.Set("reset",
                               "<reset><status>SUCCESS</status><errorMessage>Mail sent</errorMessage></reset>");

    // Armed before OnPasswordReset, which does not return until its question is answered. "No"
    // must leave the reset request unsent.
    AnswerNextBox(QStringLiteral("No"));
    window->LoginPage()->OnPasswordReset();
    Settle();
    EXPECT_FALSE(UiEnvironment::replies.Asked("reset"));

    AnswerNextBox(QStringLiteral("Yes"));
    window->LoginPage()->OnPasswordReset();
    // The answer to the reset arrives through the event loop, so the page change is waited for;
    // the checks after it rely on the request having been made.
    ASSERT_TRUE(WaitFor([&] { return window->CurrentPage() == window->MessagePageEntry(); }));
    EXPECT_TRUE(UiEnvironment::replies.Asked("reset"));
    // No e-mail address typed: the request goes without one.
    EXPECT_EQ(UiEnvironment::replies.Target("reset").find("email="), std::string::npos);
    // Success has its own opening sentence, and the server's text follows on the next line even
    // though the reply carries it in errorMessage.
    EXPECT_TRUE(window->MessagePage()->label->text().startsWith(QStringLiteral("Request sent successfully.\n")));
    EXPECT_TRUE(window->LoginPage()->isEnabled());
}

// The two outcome slots a caller may drive: both give the form back and
// stop the spinner; only success leaves the page.
TEST_F(PagesTest, SignInOutcomeSlotsEndTheBusyLook)
{
    CLoginPage* page = Window()->LoginPage();
    // The spy counts over both rounds of the loop. Failure runs first and must leave it at 0, then
    // success raises it to 1; in the other order the failure round would already see 1.
    QSignalSpy hidden(page, &CLoginPage::PageHidden);
    for (const bool success : {false, true}) {
        // No sign-in is running here, so the busy look is set up by hand for the slot to undo.
        page->setEnabled(false);
        page->Spinner()->setVisible(true);
        if (success)
            page->OnLoginSuccess();
        else
            page->OnLoginFailure();
        EXPECT_TRUE(page->isEnabled()) << success;
        // isHidden reads the spinner's own state, so a page that is itself not shown cannot make
        // this check pass by accident.
        EXPECT_TRUE(page->Spinner()->isHidden()) << success;
        EXPECT_EQ(hidden.count(), success ? 1 : 0);
    }
}

TEST_F(PagesTest, AccountPageBackLeavesThePage)
{
    // Both uses of the account page, creating and viewing, must leave through the same signal. The
    // spy is new in each round, so the expected count is 1 both times.
    for (CAccountPage* page : {Window()->CreateAccountPage(), Window()->UpdateAccountPage()}) {
        QSignalSpy hidden(page, &CAccountPage::PageHidden);
        page->OnBack();
        EXPECT_EQ(hidden.count(), 1);
    }
}

TEST_F(PagesTest, OfflineLeavesAShownSignInPageOnly)
{
    CMainWindow* window = Window();
    // The sign-in page has to be really on screen, because going offline is meant to dismiss it
    // just when it is shown.
    window->show();
    window->ShowLoginPage();
    // Counts over both offline phases: the first adds one while the page is shown, the second must
    // add none, so the total stays 1.
    QSignalSpy hidden(window->LoginPage(), &CLoginPage::PageHidden);
    // The connection test against a closed port makes the program offline.
    const CVString server = ReadSettingString("Stowmaster", "Account Server");
    ASSERT_TRUE(WriteSettingString("Stowmaster", "Account Server", "https://127.0.0.1:1"));
    App()->RunConnectionTest();
    Settle();
    // The rest makes sense only if the failed connection test was noticed, so the test stops here
    // otherwise.
    ASSERT_FALSE(App()->IsOnline());
    EXPECT_EQ(hidden.count(), 1);
    EXPECT_EQ(window->CurrentPage(), window->MainPageEntry());

    // Back online and offline again while the page is hidden: nothing.
    ASSERT_TRUE(WriteSettingString("Stowmaster", "Account Server", server));
    App()->RunConnectionTest();
    Settle();
    ASSERT_TRUE(WriteSettingString("Stowmaster", "Account Server", "https://127.0.0.1:1"));
    App()->RunConnectionTest();
    Settle();
    EXPECT_EQ(hidden.count(), 1);
    // Puts the saved address back and runs the connection test again, so that the tests that
    // follow do not start offline.
    ASSERT_TRUE(WriteSettingString("Stowmaster", "Account Server", server));
    App()->RunConnectionTest();
    Settle();
    window->hide();
}

TEST_F(PagesTest, CreateAccountFromTheSignInPageOnlyOnce)
{
    CMainWindow* window = Window();
    window->ShowLoginPage();
    window->LoginPage()->CreateButton()->click();
    EXPECT_EQ(window->CurrentPage(), window->CreateAccountPageEntry());
    // A copy of the navigation history with the create page on top. Asking for that page again
    // must not add an entry, or the Back click below would lead from the create page to itself
    // instead of to the sign-in page.
    const std::vector<QWidget*> history = window->history;
    window->LoginPage()->OnCreateAccount();
    EXPECT_EQ(window->history, history);
    window->CreateAccountPage()->BackButton()->click();
    EXPECT_EQ(window->CurrentPage(), window->LoginPageEntry());
}

TEST_F(PagesTest, AccountFormAcceptsMatchingAsciiPasswordsAndTrimsTheRest)
{
    CAccountPage page(CAccountPage::Create);
    EXPECT_TRUE(page.UpdatesBox()->checkBox->isChecked());
    EXPECT_TRUE(page.NewsletterBox()->checkBox->isChecked());
    EXPECT_EQ(page.NewsletterBox()->objectName(), QStringLiteral("receiveNews"));
    struct Case {
        const char* password;
        const char* confirmation;
        // The password ReadForm is expected to return; an empty string means the pair is refused.
        const char* accepted;
    };
    // The accented cases are split into two literals because a hex escape takes all the hex digits
    // that follow: in "\xA9cret" the c would become part of the number.
    const Case cases[] = {
        {"secret", "secret", "secret"},
        {"secret", "secreT", ""},
        {" two words ", " two words ", " two words "}, // blanks stay part of it
        {"s\xC3\xA9"
         "cret",
         "s\xC3\xA9"
         "cret",
         ""}, // an accented letter
        {"", "", ""},
    };
    // The blanks around the first name and the address, including a tab, must be gone in
    // ReadForm's result, while the password cases show that blanks in a password are kept.
    page.FirstNameField()->setText(QStringLiteral("  Ada "));
    page.LastNameField()->setText(QStringLiteral("Lovelace"));
    page.EmailField()->setText(QStringLiteral(" ada@example.com\t"));
    for (const Case& c : cases) {
        page.PasswordField()->setText(QString::fromUtf8(c.password));
        page.ConfirmationField()->setText(QString::fromUtf8(c.confirmation));
        const corvane::stowmaster::CVUserAccount form = page.ReadForm();
        EXPECT_EQ(form.password, CVString(c.accepted)) << c.password;
        // Names and address are filled in for all cases, so the password pair alone decides: for
        // "secret" and "secreT" nothing is accepted and the button stays off.
        EXPECT_EQ(page.CreateButton()->isEnabled(), *c.accepted != 0) << c.password;
        EXPECT_EQ(form.firstName, CVString("Ada"));
        EXPECT_EQ(form.email, CVString("ada@example.com"));
        EXPECT_TRUE(form.company.IsEmpty());
    }
    page.PasswordField()->setText(QStringLiteral("secret"));
    page.ConfirmationField()->setText(QStringLiteral("secret"));
    // With a matching password pair in place, a last name of nothing but blanks still counts as
    // missing.
    page.LastNameField()->setText(QStringLiteral("   "));
    EXPECT_FALSE(page.CreateButton()->isEnabled());
}

TEST_F(PagesTest, AccountCreationSendsTheChoicesAndReportsARefusal)
{
    CMainWindow* window = Window();
    window->ShowCreateAccountPage();
    CAccountPage* page = window->CreateAccountPage();
    page->FirstNameField()->setText(QStringLiteral("Ada"));
    page->LastNameField()->setText(QStringLiteral("Lovelace"));
    page->EmailField()->setText(QStringLiteral("ada@example.com"));
    page->PasswordField()->setText(QStringLiteral("secret"));
    page->ConfirmationField()->setText(QStringLiteral("secret"));
    // Both boxes start out ticked on a new form, so unticking them proves that the request sends
    // the user's choice and not the default.
    page->UpdatesBox()->checkBox->setChecked(false);
    page->NewsletterBox()->checkBox->setChecked(false);
    UiEnvironment::replies.Set(
        "createAccount", "<createAccount><status>FAILED</status><errorMessage>Taken</errorMessage></createAccount>");
    page->CreateButton()->click();
    EXPECT_FALSE(page->isEnabled());
    EXPECT_TRUE(page->AnimationLabel()->isVisibleTo(page));
    // As with signing in, the form is locked during the request and given back when the reply is
    // handled; the message page is current by then.
    ASSERT_TRUE(WaitFor([&] { return page->isEnabled(); }));
    const std::string target = UiEnvironment::replies.Target("createAccount");
    EXPECT_NE(target.find("receiveupdates=0"), std::string::npos) << target;
    EXPECT_NE(target.find("receivenewsletter=0"), std::string::npos) << target;
    EXPECT_EQ(window->CurrentPage(), window->MessagePageEntry());
    EXPECT_EQ(window->MessagePage()->label->text(),
              QStringLiteral("An error occurred during account creation.\nTaken"));
    EXPECT_FALSE(page->AnimationLabel()->isVisibleTo(page));
}

TEST_F(PagesTest, AccountViewShowsTheStoredAccountReadOnly)
{
    corvane::testing::window::SetAccount("ada@example.com", "secret");
    CAccountPage page(CAccountPage::Update);
    EXPECT_EQ(page.EmailField()->text(), QStringLiteral("ada@example.com"));
    EXPECT_EQ(page.FirstNameField()->text(), QStringLiteral("Ada"));
    EXPECT_TRUE(page.EmailField()->isReadOnly());
    // The page is never shown here, so isVisible would be false for all its widgets; isVisibleTo
    // tells the ones hidden on purpose from the rest.
    EXPECT_FALSE(page.PasswordField()->isVisibleTo(&page));
    EXPECT_FALSE(page.ConfirmationField()->isVisibleTo(&page));
    EXPECT_FALSE(page.UpdatesBox()->isVisibleTo(&page));
    EXPECT_FALSE(page.CreateButton()->isVisibleTo(&page));
    EXPECT_TRUE(page.UpdateButton()->isVisibleTo(&page));
    // The update button takes the place of the create button but starts disabled.
    EXPECT_FALSE(page.UpdateButton()->isEnabled());
    // A page that is already open follows later changes of the stored account.
    corvane::testing::window::SetAccount("grace@example.com", "secret");
    EXPECT_EQ(page.EmailField()->text(), QStringLiteral("grace@example.com"));
}

TEST_F(PagesTest, WebPageAnnouncesContentAfterARedirectAndLogsAMissingPage)
{
    const QString site = corvane::stowmaster::ui::WebSite();
    CWebViewPage moved(site + QStringLiteral("/moved/"));
    QSignalSpy available(&moved, &CWebViewPage::ContentAvailable);
    ASSERT_TRUE(WaitFor([&] { return available.count() > 0; }));
    // Gives a second announcement time to arrive. The redirect must lead to one signal, not to one
    // for the first address and another for its target.
    Settle();
    EXPECT_EQ(available.count(), 1);

    // The log may already hold this line from earlier, so the checks compare counts before and
    // after instead of looking for the line alone.
    const std::string before = corvane::testing::window::DefaultLog();
    CWebViewPage missing(site + QStringLiteral("/missing/"));
    QSignalSpy missingAvailable(&missing, &CWebViewPage::ContentAvailable);
    const std::string line = "Can't load '" + (site + QStringLiteral("/missing/")).toStdString() + "', status 404";
    ASSERT_TRUE(WaitFor([&] {
        return corvane::testing::window::CountOf(corvane::testing::window::DefaultLog(), line) >
               corvane::testing::window::CountOf(before, line);
    }));
    Settle();
    // After the extra wait the line must have been added exactly once, and a page answered with
    // 404 must not announce content.
    EXPECT_EQ(corvane::testing::window::CountOf(corvane::testing::window::DefaultLog(), line),
              corvane::testing::window::CountOf(before, line) + 1);
    EXPECT_EQ(missingAvailable.count(), 0);

    // No address: no test, nothing loaded when shown.
    CWebViewPage empty{QString()};
    // The braces in the declaration above matter: with parentheses, empty(QString()) would declare
    // a function instead of an object.
    empty.show();
    Settle();
    EXPECT_TRUE(empty.url().isEmpty());
    EXPECT_FALSE(empty.closeButton->isVisible());
}

TEST_F(PagesTest, WebPagesOfferTheScriptObjectWhoseCallsNavigate)
{
    CMainWindow* window = Window();
    QWebChannel* channel = window->newsPage->page()->webChannel();
    ASSERT_NE(channel, nullptr);
    // Scripts find the object under this registered name. value() gives null for an unknown name,
    // which the next check turns into a clean stop.
    QObject* extension = channel->registeredObjects().value(QStringLiteral("Stowmaster"));
    ASSERT_NE(extension, nullptr);

    // Calls the method by name through Qt's meta-object system, as the web channel does, so it
    // must be a slot or marked invokable. Caller and object share a thread, so the call has
    // finished when the page is checked.
    QMetaObject::invokeMethod(extension, "ShowCreateAccountPage");
    EXPECT_EQ(window->CurrentPage(), window->CreateAccountPageEntry());
    const std::vector<QWidget*> history = window->history;
    QMetaObject::invokeMethod(extension, "ShowCreateAccountPage");
    EXPECT_EQ(window->history, history);

    // Without a password ShowProductsPage must leave the current page alone; with one it goes to
    // the main page.
    corvane::testing::window::SetAccount("ada@example.com", "");
    QMetaObject::invokeMethod(extension, "ShowProductsPage");
    EXPECT_EQ(window->CurrentPage(), window->CreateAccountPageEntry());
    corvane::testing::window::SetAccount("ada@example.com", "secret");
    QMetaObject::invokeMethod(extension, "ShowProductsPage");
    EXPECT_EQ(window->CurrentPage(), window->MainPageEntry());
    QMetaObject::invokeMethod(extension, "ShowLoginPage");
    EXPECT_EQ(window->CurrentPage(), window->LoginPageEntry());
}

TEST_F(PagesTest, AScriptOnTheIntroPageReachesTheObject)
{
#if defined(__SANITIZE_ADDRESS__)
    // The page's script engine leaves allocations behind that the leak
    // checker cannot trace to any library; the object itself is covered by
    // the test above.
    GTEST_SKIP() << "the web engine's script run is not leak-checked";
#endif
    CMainWindow* window = Window();
    window->show();
    // The page loads Qt's channel script from the built-in resources, connects over the transport
    // and calls the object inside the callback, because channel.objects is filled only once the
    // connection is set up.
    const QString html =
        QStringLiteral("<html><head><script src=\"qrc:///qtwebchannel/qwebchannel.js\"></script><script>"
                       "new QWebChannel(qt.webChannelTransport, function(channel) {"
                       "  channel.objects.Stowmaster.ShowCreateAccountPage(); });"
                       "</script></head><body>intro</body></html>");
    window->ShowPage(window->IntroPageEntry());
    // The base address must not be empty, or the web engine would not load the external channel
    // script.
    window->introPage->setHtml(html, QUrl(QStringLiteral("qrc:///intro.html")));
    // Loading and running the script happens outside this call stack, so the page change is waited
    // for, with a generous limit of its own.
    EXPECT_TRUE(WaitFor([&] { return window->CurrentPage() == window->CreateAccountPageEntry(); }, 20000));
    window->hide();
}

TEST_F(PagesTest, ReportDialogTextButtonsAndHelpAddress)
{
    ReportMessageBox box(QStringLiteral("Send Report"), QStringLiteral("Your report has been created."),
                         QStringLiteral("/tmp/StowdeckReport.txt"), nullptr);
    EXPECT_EQ(box.windowTitle(), QStringLiteral("Send Report"));
    EXPECT_EQ(box.TextLabel()->text(), QStringLiteral("Your report has been created."));
    EXPECT_TRUE(box.TextLabel()->wordWrap());
    EXPECT_EQ(box.ViewButton()->text(), QStringLiteral("View Report"));
    EXPECT_EQ(box.SendButton()->text(), QStringLiteral("Send Report..."));
    EXPECT_EQ(box.CancelButton()->text(), QStringLiteral("Cancel"));
    EXPECT_EQ(box.windowModality(), Qt::WindowModal);
    // Armed before exec, which blocks until the dialog ends. With the box as context, the timer
    // cannot fire after the box is gone.
    QTimer::singleShot(50, &box, [&] { box.SendButton()->click(); });
    EXPECT_EQ(box.exec(), QDialog::Accepted);
    QTimer::singleShot(50, &box, [&] { box.CancelButton()->click(); });
    EXPECT_EQ(box.exec(), QDialog::Rejected);
    // Closing the window without choosing a button must count as cancelling.
    QTimer::singleShot(50, &box, [&] { box.close(); });
    EXPECT_EQ(box.exec(), QDialog::Rejected);

    CVVersion version;
    version.major = 3;
    version.minor = 2;
    version.patch = 0;
    version.build = 57;
    // %1 and %2 take the major and minor number, so 3.2.0 build 57 gives /support/stowdk/3.2/;
    // patch and build do not show up in the path.
    const QUrl help = corvane::stowmaster::ui::HelpPageUrl(QStringLiteral("/support/stowdk/%1.%2/"),
                                                           QStringLiteral("ada+news@example.com"), version);
    EXPECT_EQ(help.path(), QStringLiteral("/support/stowdk/3.2/"));
    // The plus sign has to be sent as %2B, since a bare plus in a query is commonly read as a
    // blank. The @ may stay as it is, and decoding gives the typed address back.
    EXPECT_EQ(help.query(QUrl::FullyEncoded),
              QStringLiteral("email=ada%2Bnews@example.com&id=1&language=En&platform=Win"));
    EXPECT_EQ(QUrlQuery(help).queryItemValue(QStringLiteral("email"), QUrl::FullyDecoded),
              QStringLiteral("ada+news@example.com"));
}

TEST_F(PagesTest, ReportIsRewrittenAndUploadedAsAForm)
{
    const QString path = corvane::stowmaster::ui::ReportFilePath();
    ASSERT_FALSE(path.isEmpty());
    EXPECT_TRUE(path.endsWith(QStringLiteral("/CorvaneFX/Logs/StowdeckReport.txt")));
    {
        // Leaves a longer, older report behind. The surrounding block closes the file, so its
        // content is on disk before it is opened again.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("old report with a long tail that must go away entirely\n");
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text));
    // BuildSupportReport writes to a device the caller has already opened.
    ASSERT_TRUE(App()->BuildSupportReport(&file));
    file.close();
    // Read back without text mode to get the bytes as they lie on disk, which are compared with
    // the uploaded bytes further down.
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray report = file.readAll();
    file.close();
    EXPECT_FALSE(report.contains("old report"));
    EXPECT_FALSE(report.isEmpty());

    // A loopback server that takes one POST and keeps its bytes.
    QTcpServer server;
    // No port is given, so the system picks a free one; serverPort supplies it for the address.
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    QByteArray received;
    // The server lives in the same thread as the upload, so it can answer only because
    // UploadReport runs an event loop while it waits.
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        QTcpSocket* socket = server.nextPendingConnection();
        QObject::connect(socket, &QTcpSocket::readyRead, [&received, socket] {
            // A request can arrive in several pieces; they are collected until the blank line that
            // ends the headers and then the whole body are there.
            received += socket->readAll();
            const int headerEnd = received.indexOf("\r\n\r\n");
            if (headerEnd < 0)
                return;
            const int at = received.toLower().indexOf("content-length:");
            // "content-length:" is 15 characters long. With it at 40 and the line ending at 59,
            // mid(55, 4) gives " 320", which trims to 320.
            const int length = received.mid(at + 15, received.indexOf("\r\n", at) - at - 15).trimmed().toInt();
            // The 4 stands for the blank line's "\r\n\r\n". With headers ending at 200 and a
            // length of 320, the answer goes out at 524 bytes, so received holds the complete form
            // when the upload returns.
            if (received.size() >= headerEnd + 4 + length)
                socket->write("HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        });
    });
    const QUrl url(QStringLiteral("http://127.0.0.1:%1/uploadreport.php").arg(server.serverPort()));
    ASSERT_TRUE(corvane::stowmaster::ui::UploadReport(path, url, QByteArray("ada@example.com")));
    EXPECT_TRUE(received.startsWith("POST /uploadreport.php"));
    EXPECT_TRUE(received.contains("Content-Disposition: form-data; name=\"from\"\r\n\r\nada@example.com\r\n"));
    EXPECT_TRUE(received.contains("Content-Disposition: form-data; name=\"report\"; filename=\"StowdeckReport.txt\""));
    EXPECT_TRUE(received.contains("Content-Type: application/octet-stream"));
    EXPECT_TRUE(received.contains(report));
    EXPECT_TRUE(received.toLower().contains("content-type: multipart/form-data; boundary="));

    // A report file that does not exist makes the upload fail.
    EXPECT_FALSE(corvane::stowmaster::ui::UploadReport(path + QStringLiteral(".missing"), url, QByteArray()));
}

TEST_F(PagesTest, ReportUploadGivesUpOnAStalledServerAndRunsOneAtATime)
{
    const QString path = corvane::stowmaster::ui::ReportFilePath();
    ASSERT_FALSE(path.isEmpty());
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("report\n");
    }
    // Takes every connection and never answers.
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    int connections = 0;
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        while (server.hasPendingConnections()) {
            // The accepted socket stays a child of the server and is neither read nor answered,
            // which keeps the client waiting.
            server.nextPendingConnection();
            ++connections;
        }
    });
    const QUrl url(QStringLiteral("http://127.0.0.1:%1/uploadreport.php").arg(server.serverPort()));

    // A second upload asked for while the first one waits.
    bool second = true;
    QTimer again;
    again.setSingleShot(true);
    QObject::connect(&again, &QTimer::timeout, [&] {
        second = corvane::stowmaster::ui::UploadReport(path, url, QByteArray("grace@example.com"), 300);
    });
    again.start(100);
    // Without a time-out the wait would never end; closing the server and
    // its connections after 5 s ends it with a failure instead.
    QTimer rescue;
    rescue.setSingleShot(true);
    QObject::connect(&rescue, &QTimer::timeout, [&] {
        server.close();
        // Closing the server only ends listening; connections already accepted have to be aborted
        // one by one.
        for (QTcpSocket* socket : server.findChildren<QTcpSocket*>())
            socket->abort();
    });
    rescue.start(5000);

    QElapsedTimer clock;
    clock.start();
    // The wait is cut off after 400 ms, and that still counts as true. At 100 ms, inside this
    // wait, the second upload is asked for and must be turned down.
    EXPECT_TRUE(corvane::stowmaster::ui::UploadReport(path, url, QByteArray("ada@example.com"), 400));
    // The limit lies between the 400 ms time-out and the 5 s rescue, so it tells which of the two
    // ended the wait.
    EXPECT_LT(clock.elapsed(), 3000);
    EXPECT_FALSE(second);
    // The refused upload must not even have connected.
    EXPECT_EQ(connections, 1);
    rescue.stop();

    // Once it ended, the next upload may start.
    EXPECT_TRUE(corvane::stowmaster::ui::UploadReport(path, url, QByteArray("ada@example.com"), 200));
    // The server may not yet have handled the new connection when the upload returns, so pending
    // events run before counting.
    QCoreApplication::processEvents();
    EXPECT_EQ(connections, 2);
}

TEST_F(PagesTest, ReportIsNotStartedAgainWhileItsUploadRuns)
{
    // Takes every connection and never answers; the first one asks for a
    // second report, then the server goes away.
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    const QByteArray origin = QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort()).toUtf8();
    // CreateReport takes its upload address from the settings, so this directs it to the loopback
    // server.
    ASSERT_TRUE(WriteSettingString("Stowmaster", "Upload Server", origin.constData()));
    CMainWindow* window = Window();
    int connections = 0;
    bool secondDialog = false;
    bool secondReturned = false;
    QTimer check;
    check.setSingleShot(true);
    QObject::connect(&check, &QTimer::timeout, [&] {
        // If the second call did open a dialog, it is recorded and cancelled so that the test
        // cannot hang. Ending the connections then releases the first upload.
        if (auto* box = qobject_cast<ReportMessageBox*>(QApplication::activeModalWidget())) {
            secondDialog = true;
            box->CancelButton()->click();
        }
        server.close();
        for (QTcpSocket* socket : server.findChildren<QTcpSocket*>())
            socket->abort();
    });
    QTimer second;
    second.setSingleShot(true);
    QObject::connect(&second, &QTimer::timeout, [&] {
        // The check is armed before CreateReport, because a dialog opened by that call would block
        // here.
        check.start(300);
        window->CreateReport();
        secondReturned = true;
    });
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        while (server.hasPendingConnections()) {
            server.nextPendingConnection();
            // Started by the first connection, the second report is asked for while the upload of
            // the first is known to be running.
            if (++connections == 1)
                second.start(0);
        }
    });
    QTimer::singleShot(100, [] {
        if (auto* box = qobject_cast<ReportMessageBox*>(QApplication::activeModalWidget()))
            box->SendButton()->click();
    });
    // Blocks through the whole sequence: the timer above clicks Send, the connection triggers the
    // second call, and the check ends the upload. The results can be read as soon as it returns.
    window->CreateReport();
    EXPECT_TRUE(secondReturned);
    EXPECT_FALSE(secondDialog);
    EXPECT_EQ(connections, 1);
    // The server behind the stored address is gone, so the address is taken out of the settings.
    ASSERT_TRUE(WriteSettingString("Stowmaster", "Upload Server", ""));
}

TEST_F(PagesTest, InfoPageOptionsAndTheirSettings)
{
    CInfoPage page;
    // A version of all zeros reads as unknown. Otherwise major, minor and build are shown and the
    // patch number is left out: 3, 1, 9, 207 becomes "Version 3.1 Build 207".
    EXPECT_EQ(CInfoPage::VersionText(CVVersion{}), QStringLiteral("Unknown Version"));
    EXPECT_EQ(CInfoPage::VersionText(CVVersion{2, 0, 0, 0}), QStringLiteral("Version 2.0 Build 0"));
    EXPECT_EQ(CInfoPage::VersionText(CVVersion{3, 1, 9, 207}), QStringLiteral("Version 3.1 Build 207"));

    // Written before SetProduct, which fills the boxes from the settings. The three values cover a
    // wrongly cased yes, "true" as another form of yes, and a plain no.
    ASSERT_TRUE(WriteSettingString("Lumen", "Forced CPU", "Yes"));
    ASSERT_TRUE(WriteSettingString("Common", "Forced CPU", "true"));
    ASSERT_TRUE(WriteSettingString("Common", "Knobs Drag Vertical", "no"));
    // The library path does not exist, so neither product nor version can be found, yet the family
    // name alone is enough to label its box.
    page.SetProduct(QStringLiteral("Lumen"), QString(), QStringLiteral("/no/such/library.so"), QString(), 0);
    EXPECT_EQ(page.productLabel->text(), QStringLiteral("Unknown Product"));
    EXPECT_EQ(page.versionLabel->text(), QStringLiteral("Unknown Version"));
    EXPECT_FALSE(page.copyrightLabel->text().isEmpty());
    EXPECT_TRUE(page.managerNameLabel->text().isEmpty());
    EXPECT_FALSE(page.familyGpuBox->isChecked()); // "Yes" with a capital is not yes
    EXPECT_TRUE(page.allGpuBox->isChecked());
    EXPECT_FALSE(page.knobsBox->isChecked());
    EXPECT_EQ(page.familyGpuBox->text(), QStringLiteral("Disable GPU for Lumen"));
    EXPECT_TRUE(page.familyGpuBox->isVisibleTo(&page));

    // A click is stored at once as lower-case "yes" or "no", and the warning is visible while the
    // box differs from its state at the start.
    page.familyGpuBox->click();
    EXPECT_EQ(ReadSettingString("Lumen", "Forced CPU"), CVString("yes"));
    EXPECT_TRUE(page.familyWarning->isVisibleTo(&page));
    // With no host name given, the warning speaks of "NLE"; further down, a given "Host X" takes
    // its place.
    EXPECT_EQ(page.familyWarning->text(), QStringLiteral("GPU changes will not take effect for Corvane Lumen until "
                                                         "you close and restart NLE"));
    page.familyGpuBox->click();
    EXPECT_EQ(ReadSettingString("Lumen", "Forced CPU"), CVString("no"));
    EXPECT_FALSE(page.familyWarning->isVisibleTo(&page));
    page.knobsBox->click();
    EXPECT_EQ(ReadSettingString("Common", "Knobs Drag Vertical"), CVString("yes"));

    // Without a family name there is nothing for the family box to act on, so it disappears while
    // the box for all products stays.
    page.SetProduct(QString(), QStringLiteral("Host X"), QString(), QString(), 0);
    EXPECT_FALSE(page.familyGpuBox->isVisibleTo(&page));
    EXPECT_TRUE(page.allGpuBox->isVisibleTo(&page));
    page.allGpuBox->click();
    EXPECT_TRUE(page.allWarning->text().endsWith(QStringLiteral("restart Host X")));

    // 4, 5 and 12 have the bit of value 4 in common, and that bit swaps the options for the two
    // notices; the bits 1 and 8 make no difference.
    for (uint32_t flags : {4u, 5u, 12u}) {
        page.SetProduct(QStringLiteral("Lumen"), QString(), QString(), QString(), flags);
        EXPECT_FALSE(page.optionsBox->isVisibleTo(&page)) << flags;
        EXPECT_TRUE(page.fontNotice->isVisibleTo(&page)) << flags;
        EXPECT_TRUE(page.toolkitNotice->isVisibleTo(&page)) << flags;
    }
    // The counter-check: 3 sets the two bits below 4 but not 4 itself, so the same page must bring
    // the options back and hide the font notice.
    page.SetProduct(QStringLiteral("Lumen"), QString(), QString(), QString(), 3);
    EXPECT_TRUE(page.optionsBox->isVisibleTo(&page));
    EXPECT_FALSE(page.fontNotice->isVisibleTo(&page));
}
