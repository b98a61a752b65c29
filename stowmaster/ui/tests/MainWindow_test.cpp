/*
 * Drives the main window through its methods, members and synthetic key presses, and checks the
 * pages, tabs, badges, icon and stored settings that result. Window() supplies the window and
 * App() the application object behind it. Server answers are replies that a test registers in the
 * environment, so reply and account must be set before an update check is started. The fixture
 * clears the replies and resets the navigation before each test, and tests call Settle() before
 * they rely on results of background work.
 */
#include "stowmaster/ui/tests/UiTestSupport.h"

#include "stowmaster/ui/CInfoPage.h"
#include "stowmaster/ui/CLoginPage.h"
#include "stowmaster/ui/CMessagePage.h"
#include "stowmaster/ui/CTabWidget.h"
#include "stowmaster/ui/CWebViewPage.h"
#include "stowmaster/ui/Labels.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QSettings>
#include <QSignalSpy>
#include <QStackedLayout>
#include <QTabBar>
#include <QTest>
#include <QTimer>

#include <thread>

using corvane::testing::window::App;
using corvane::testing::window::Settle;
using corvane::testing::window::Window;

namespace {

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The replies are static and outlive a test; without this an answer set by one test would
        // still be there for the next.
        corvane::testing::window::UiEnvironment::replies.Clear();
        corvane::testing::window::ResetNavigation();
    }
};

const QString kEllipsis = QString(QChar(0x2026));

} // namespace

TEST_F(MainWindowTest, StartsOnTheSignInPageWithoutAStoredPasswordAndHoldsTheSevenPagesInOrder)
{
    CMainWindow* window = Window();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("CorvaneFX Stowdeck"));
    EXPECT_EQ(window->width(), CMainWindow::kWidth);
    EXPECT_FALSE(window->styleSheet().isEmpty());
    ASSERT_EQ(window->pages->count(), 7);
    // The order matters as well as the set: each page is compared by pointer with the widget at
    // its index in the stack.
    const QWidget* expected[] = {window->LoginPageEntry(),         window->CreateAccountPageEntry(),
                                 window->UpdateAccountPageEntry(), window->MainPageEntry(),
                                 window->MessagePageEntry(),       window->InfoPageEntry(),
                                 window->IntroPageEntry()};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(window->pages->widget(i), expected[i]) << i;
    // Other code finds the pages by class.
    EXPECT_NE(window->findChild<CMessagePage*>(), nullptr);
    EXPECT_NE(window->findChild<CInfoPage*>(), nullptr);
    // isVisibleTo() tells whether the button would show if the page did, so the window need not be
    // on screen.
    EXPECT_TRUE(window->introPage->closeButton->isVisibleTo(window->introPage));
    EXPECT_TRUE(window->tabs->tabBar->isHidden()); // only the Products tab
}

TEST_F(MainWindowTest, BackNavigationFollowsTheHistory)
{
    CMainWindow* window = Window();
    // Information page, then message page: back twice, then nothing left.
    window->ShowInfo();
    // The history now holds the main page and the information page, the latest last; each step
    // back shows the last entry and removes it.
    window->ShowMessage(QStringLiteral("Hello"));
    EXPECT_EQ(window->CurrentPage(), window->MessagePageEntry());
    window->ShowPreviosPage();
    EXPECT_EQ(window->CurrentPage(), window->InfoPageEntry());
    window->ShowPreviosPage();
    EXPECT_EQ(window->CurrentPage(), window->MainPageEntry());
    // With an empty history a step back leaves the current page as it is.
    window->ShowPreviosPage();
    EXPECT_EQ(window->CurrentPage(), window->MainPageEntry());
    EXPECT_TRUE(window->history.empty());

    // A, B, A again: the earlier entry of A goes, so back shows B, then tabs.
    window->ShowInfo();
    window->ShowLoginPage();
    window->ShowInfo();
    // Traced from the main page: the first two calls leave main and info in the history. Showing
    // info again adds login and drops info, which leaves main and login.
    const std::vector<QWidget*> expected{window->MainPageEntry(), window->LoginPageEntry()};
    EXPECT_EQ(window->history, expected);
    window->ShowPreviosPage();
    EXPECT_EQ(window->CurrentPage(), window->LoginPageEntry());
    window->ShowPreviosPage();
    EXPECT_EQ(window->CurrentPage(), window->MainPageEntry());

    // Showing the current page changes nothing.
    window->ShowMainPage();
    EXPECT_TRUE(window->history.empty());
}

TEST_F(MainWindowTest, MessagePageShowsTheTextWithOneButtonAndReturns)
{
    CMainWindow* window = Window();
    window->ShowMessage(QStringLiteral("first line\nsecond line"), QStringLiteral("Retry"));
    CMessagePage* page = window->MessagePage();
    EXPECT_EQ(page->label->text(), QStringLiteral("first line\nsecond line"));
    ASSERT_EQ(page->buttons->buttons().size(), 1);
    EXPECT_EQ(page->buttons->buttons().at(0)->text(), QStringLiteral("Retry"));

    // The same page is used again, so the Retry button must give way to a standard OK button
    // rather than stay beside it. An empty text also has to clear the earlier one.
    window->ShowMessage(QString());
    EXPECT_TRUE(page->label->text().isEmpty());
    ASSERT_EQ(page->buttons->buttons().size(), 1);
    QAbstractButton* ok = page->buttons->button(QDialogButtonBox::Ok);
    ASSERT_NE(ok, nullptr);
    // OK works like a step back: both messages were shown on one page, so the main page is the
    // entry before it.
    ok->click();
    EXPECT_EQ(window->CurrentPage(), window->MainPageEntry());
}

TEST_F(MainWindowTest, BusySpinnerFollowsTheCounterAlsoFromPoolThreads)
{
    CMainWindow* window = Window();
    Settle();
    ASSERT_EQ(window->BusyCount(), 0);
    // Two markings and one clearing leave a count of 1, so the spinner stays until the second
    // clearing.
    window->SetBusy();
    window->SetBusy();
    window->ClearBusy();
    EXPECT_TRUE(window->spinner->isVisibleTo(window));
    window->ClearBusy();
    EXPECT_FALSE(window->spinner->isVisibleTo(window));
    // A clearing that comes before its marking also shows the spinner.
    window->ClearBusy();
    EXPECT_TRUE(window->spinner->isVisibleTo(window));
    // The count goes from -1 back to 0, which hides the spinner again.
    window->SetBusy();
    EXPECT_FALSE(window->spinner->isVisibleTo(window));

    // Busy guards of many pool tasks at once.
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([window] {
            // Each guard lives for one pass of the loop, so the 8 threads create and destroy 1600
            // of them. A lost update would leave the count off zero.
            for (int i = 0; i < 200; ++i)
                corvane::stowmaster::CBusyGuard guard(window);
        });
    // All threads are joined first, so that no guard is still alive when the count is read.
    for (std::thread& thread : threads)
        thread.join();
    Settle();
    EXPECT_EQ(window->BusyCount(), 0);
    EXPECT_FALSE(window->spinner->isVisibleTo(window));
}

TEST_F(MainWindowTest, WebTabsAreInsertedNewsLearnProducts)
{
    CMainWindow* window = Window();
    QTabBar* bar = window->tabs->tabBar;
    // Learn first goes to index 0; News later goes before it.
    window->OnLearnPageAvailable();
    EXPECT_FALSE(bar->isHidden());
    window->OnLearnPageAvailable(); // repeats are harmless
    window->OnFeedPageAvailable();
    window->OnFeedPageAvailable();
    ASSERT_EQ(bar->count(), 3);
    EXPECT_EQ(bar->tabText(0), QStringLiteral("News"));
    EXPECT_EQ(bar->tabText(1), QStringLiteral("Learn"));
    EXPECT_EQ(bar->tabText(2), QStringLiteral("Products"));
    // The stack has to keep the same order as the bar, because one index is used for both the tab
    // and its page.
    EXPECT_EQ(window->tabs->stack->widget(0), window->newsPage);
    EXPECT_EQ(window->tabs->stack->widget(1), window->learnPage);
    EXPECT_EQ(window->tabs->stack->widget(2), window->ProductsScrollArea());
    // The badge widget of a tab sits in the bar as the tab's right-hand button.
    for (int i = 0; i < 3; ++i)
        EXPECT_NE(qobject_cast<CTab*>(bar->tabButton(i, QTabBar::RightSide)), nullptr) << i;

    // Selecting a tab by method changes the stack inside the main page; the window's own page
    // remains the main page.
    window->ShowLearnPage();
    EXPECT_EQ(window->tabs->stack->currentWidget(), window->learnPage);
    window->ShowProductsPage();
    EXPECT_EQ(window->tabs->stack->currentWidget(), window->ProductsScrollArea());
    EXPECT_EQ(window->CurrentPage(), window->MainPageEntry());
}

TEST_F(MainWindowTest, ShowFeedPageAddsTheNewsTabOnceAndSelectsIt)
{
    CMainWindow* window = Window();
    QTabBar* bar = window->tabs->tabBar;
    // No call announced the news page before, so this one must add the tab itself, and the second
    // call must find it there. Products is the other of the two tabs.
    window->ShowFeedPage();
    window->ShowFeedPage();
    ASSERT_EQ(bar->count(), 2);
    EXPECT_EQ(bar->tabText(0), QStringLiteral("News"));
    EXPECT_EQ(window->tabs->stack->widget(0), window->newsPage);
    EXPECT_EQ(window->tabs->stack->currentWidget(), window->newsPage);
}

TEST_F(MainWindowTest, BadgesFollowTheStatusAndTheSeenTimerRecordsTheCurrentTab)
{
    CMainWindow* window = Window();
    // Opens the settings the program itself uses. Without the stored "last seen" values, the
    // counters in the reply below count as new.
    QSettings program(QStringLiteral("Corvane"), QStringLiteral("Stowmaster"));
    program.remove(QStringLiteral("LastProductUpdateTime"));
    program.remove(QStringLiteral("LastNewsUpdateTime"));
    corvane::testing::window::SetAccount("ada@example.com", "secret");
    // News and products have counters above zero and learn has none. The check below needs both
    // the account and this reply in place.
    corvane::testing::window::UiEnvironment::replies.Set(
        "getstatus",
        "<getstatus><status>SUCCESS</status><news>4</news><learn>0</learn><products>9</products></getstatus>");
    ASSERT_TRUE(App()->CheckForUpdates());
    Settle();

    // The News tab has to exist before the numbers are applied, so that there is a tab to carry
    // its badge.
    window->OnFeedPageAvailable();
    window->ShowProductsPage();
    window->OnUpdatesNumberChanged();
    QTabBar* bar = window->tabs->tabBar;
    const int newsIndex = window->tabs->stack->indexOf(window->newsPage);
    const int productsIndex = window->tabs->stack->indexOf(window->ProductsScrollArea());
    // Looks the badge up afresh at each use; the result is null if the tab has no CTab.
    auto badge = [&](int index) { return qobject_cast<CTab*>(bar->tabButton(index, QTabBar::RightSide)); };
    // Both badges read 1 although the counters are 4 and 9: a badge says that a tab has something
    // new, not how much.
    EXPECT_EQ(badge(newsIndex)->count, 1);
    EXPECT_EQ(badge(productsIndex)->count, 1);
    // Only the current, badged Products tab runs the timer.
    EXPECT_TRUE(window->tabTimer->isActive());
    EXPECT_EQ(window->TimerTab(), productsIndex);

    // Leaving the tab stops it; the badge stays.
    bar->setCurrentIndex(newsIndex);
    EXPECT_TRUE(window->tabTimer->isActive()); // the News tab is badged too
    EXPECT_EQ(window->TimerTab(), newsIndex);
    bar->setCurrentIndex(productsIndex);
    EXPECT_EQ(window->TimerTab(), productsIndex);

    // The timer's expiry records the Products counter as seen.
    window->tabTimer->stop();
    window->OnCurrentTabTimeoutExpired();
    // The stored number is the counter from the reply, 9. Seen and current value are now equal, so
    // the Products badge goes, while News keeps its own.
    EXPECT_EQ(program.value(QStringLiteral("LastProductUpdateTime")).toInt(), 9);
    EXPECT_EQ(badge(productsIndex)->count, 0);
    EXPECT_TRUE(badge(productsIndex)->isHidden());
    EXPECT_EQ(badge(newsIndex)->count, 1);
    EXPECT_FALSE(window->tabTimer->isActive());
    EXPECT_EQ(App()->GetNotificationCount(), 1); // the News badge
    window->ShowProductsPage();
}

TEST_F(MainWindowTest, NotificationIconGetsABadgeAndARepeatChangesNothing)
{
    CMainWindow* window = Window();
    Settle();
    // Earlier tests may have left a count, so the new one is taken relative to it and is sure to
    // differ.
    const int before = App()->GetNotificationCount();
    corvane::stowmaster::ui::UpdateNotificationIcon(before + 3);
    EXPECT_EQ(App()->GetNotificationCount(), before + 3);
    // QIcon has no equality operator, so icons are compared by their rendered pixels.
    const QImage badged = window->windowIcon().pixmap(256, 256).toImage();
    corvane::stowmaster::ui::UpdateNotificationIcon(before + 3); // same count: logged, nothing changes
    EXPECT_EQ(window->windowIcon().pixmap(256, 256).toImage(), badged);
    // A count of zero brings the default icon back, pixel for pixel.
    corvane::stowmaster::ui::UpdateNotificationIcon(0);
    EXPECT_EQ(App()->GetNotificationCount(), 0);
    EXPECT_EQ(window->windowIcon().pixmap(256, 256).toImage(), App()->GetDefaultIcon().pixmap(256, 256).toImage());
    EXPECT_NE(badged, App()->GetDefaultIcon().pixmap(256, 256).toImage());
}

TEST_F(MainWindowTest, AccountLabelIsElidedWithTheWholeAddressAsTooltip)
{
    CMainWindow* window = Window();
    // 132 characters, far too many for the label's 150 pixels below.
    const std::string longMail = std::string(120, 'a') + "@example.com";
    corvane::testing::window::SetAccount(longMail.c_str(), "secret");
    // The width is set before the text is updated, so the shortening is computed for 150 pixels.
    window->emailLabel->resize(150, 20);
    corvane::stowmaster::LoginResult signedIn;
    signedIn.result = 0;
    window->UpdateAccountLabel(signedIn);
    EXPECT_TRUE(window->emailLabel->text().endsWith(kEllipsis));
    EXPECT_EQ(window->emailLabel->toolTip(), QString::fromStdString(longMail));
    corvane::stowmaster::LoginResult refused;
    // A result other than 0 empties the label, even though the account still holds the address.
    refused.result = 2;
    window->UpdateAccountLabel(refused);
    EXPECT_TRUE(window->emailLabel->text().isEmpty());
}

TEST_F(MainWindowTest, F5WithoutModifiersRefreshesTheProductList)
{
    CMainWindow* window = Window();
    QSignalSpy refresh(App(), &corvane::stowmaster::CStowmaster::UserInventoryChanged);
    // With Ctrl held the key must do nothing. It is tried first, while the expected count is still
    // zero.
    QTest::keyClick(window, Qt::Key_F5, Qt::ControlModifier);
    EXPECT_EQ(refresh.count(), 0);
    QTest::keyClick(window, Qt::Key_F5);
    EXPECT_EQ(refresh.count(), 1);
}

TEST_F(MainWindowTest, SignOutIsOfferedOnlyWhenSignedInAndCancelChangesNothing)
{
    CMainWindow* window = Window();
    window->CheckMenu();
    EXPECT_EQ(window->SignOutAction()->isEnabled(), App()->GetLoginResult().result == 0);

    corvane::testing::window::SetAccount("ada@example.com", "secret");
    // SignOut() does not return until its question box is closed, so the click has to be scheduled
    // beforehand. The timer fires inside the box's own event loop.
    QTimer::singleShot(200, [] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
            box->button(QMessageBox::Cancel)->click();
    });
    window->SignOut();
    // The password still being there shows that Cancel left the account alone.
    EXPECT_EQ(App()->GetUserAccount().password, CVString("secret"));
    EXPECT_EQ(window->CurrentPage(), window->MainPageEntry());

    QTimer::singleShot(200, [] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // A failed ASSERT here returns from the lambda only, not from the test.
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->text(), QStringLiteral("Do you want to sign out?"));
        // This button is found by its text, whereas Cancel above is found by its standard role.
        for (QAbstractButton* button : box->buttons())
            if (button->text() == QStringLiteral("Sign Out"))
                button->click();
    });
    window->SignOut();
    // Signing out removes the password and leads to the sign-in page.
    EXPECT_TRUE(App()->GetUserAccount().password.IsEmpty());
    EXPECT_EQ(window->CurrentPage(), window->LoginPageEntry());
}

TEST_F(MainWindowTest, EscapeKeepsTheWindowOpenAndEveryEndingSavesTheGeometry)
{
    // Another window stays open, so that no ending here is the program's.
    QWidget keeper;
    keeper.show();
    CMainWindow* window = Window();
    QSettings settings(QStringLiteral("Corvane"), QStringLiteral("Stowmaster"));
    const QString key = QStringLiteral("mainWindowGeometry");
    // Close, reject and accept are separate ways out of a dialog, and each one has to save the
    // geometry.
    const struct {
        const char* how;
        std::function<void()> end;
    } endings[] = {{"close", [window] { window->close(); }},
                   {"reject", [window] { window->reject(); }},
                   {"accept", [window] { window->accept(); }}};
    for (const auto& ending : endings) {
        SCOPED_TRACE(ending.how);
        // Removed in each round, so that a value found at the end comes from this ending and not
        // from the one before.
        settings.remove(key);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        // The sign-in page must be current for its e-mail field to receive the key.
        window->ShowLoginPage();
        // Escape in a field and on the window itself: nothing ends.
        QTest::keyClick(window->LoginPage()->EmailField(), Qt::Key_Escape);
        QTest::keyClick(window, Qt::Key_Escape);
        QCoreApplication::processEvents();
        EXPECT_TRUE(window->isVisible());
        EXPECT_FALSE(settings.contains(key));

        // Taken while the window is still open, as the reference for what the ending stores.
        const QByteArray geometry = window->saveGeometry();
        ending.end();
        EXPECT_FALSE(window->isVisible());
        EXPECT_EQ(settings.value(key).toByteArray(), geometry);
    }
    // Hidden last, after all three endings have run.
    keeper.hide();
}

TEST_F(MainWindowTest, BusySpinnerKeepsItsPlaceSoThePagesDoNotMove)
{
    CMainWindow* window = Window();
    Settle();
    // From zero, a single marking is enough to show the spinner and a single clearing to hide it.
    ASSERT_EQ(window->BusyCount(), 0);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    // Pending layout work has to finish before the geometry is read, here and after each change
    // below.
    QCoreApplication::processEvents();
    const QRect pages = window->MainPageEntry()->geometry();
    window->SetBusy();
    QCoreApplication::processEvents();
    ASSERT_TRUE(window->spinner->isVisible());
    // A spinner that gave up its space while hidden would shift the pages when it appeared.
    EXPECT_EQ(window->MainPageEntry()->geometry(), pages);
    window->ClearBusy();
    QCoreApplication::processEvents();
    EXPECT_EQ(window->MainPageEntry()->geometry(), pages);
    window->hide();
}

TEST_F(MainWindowTest, IntroCloseButtonAndDialogButtonsAreLaidOutAtTheirStyledSizeWithoutIcons)
{
    CMainWindow* window = Window();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    window->ShowPage(window->introPage);
    QCoreApplication::processEvents();
    QPushButton* close = window->introPage->closeButton;
    ASSERT_TRUE(close->isVisible());
    // The button gets exactly the size it asks for; the next checks make sure that this size
    // includes the style's padding.
    EXPECT_EQ(close->size(), close->sizeHint());
    // Room for the text and the style's padding (14 by 8 pixels).
    const QFontMetrics metrics(close->font());
    // The padding applies on both sides: twice 14 makes 28 across, and twice 8 makes 16 down.
    EXPECT_GE(close->width(), metrics.horizontalAdvance(close->text()) + 28);
    EXPECT_GE(close->height(), metrics.height() + 16);
    // right() is the last pixel inside, so adding 1 gives the outer edge. On a page 500 pixels
    // wide the button would end at 475, leaving a margin of 25.
    EXPECT_EQ(close->geometry().right() + 1, window->introPage->width() - 25);
    EXPECT_EQ(close->y(), 0);

    // The flat buttons of the message page and of question boxes carry text
    // alone.
    window->ShowMessage(QStringLiteral("Hello"));
    // The box is only constructed, not shown; its buttons exist from then on.
    QMessageBox question(QMessageBox::Question, QStringLiteral("Sign Out"), QStringLiteral("Sure?"),
                         QMessageBox::Cancel | QMessageBox::Ok, window);
    QList<QAbstractButton*> buttons = window->MessagePage()->buttons->buttons();
    buttons += question.buttons();
    // One button from the message page and two from the question box.
    ASSERT_EQ(buttons.size(), 3);
    for (QAbstractButton* button : buttons)
        EXPECT_TRUE(button->icon().isNull()) << button->text().toStdString();
    window->hide();
}

TEST_F(MainWindowTest, PagesShareTheWindowsBackgroundAndTheInfoPageKeepsOffTheEdges)
{
    CMainWindow* window = Window();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    const QColor background(QStringLiteral("#f4f5f7"));
    // The corner at the bottom left lies on each page's own background.
    for (QWidget* page : {window->MainPageEntry(), window->CreateAccountPageEntry(), window->LoginPageEntry(),
                          window->InfoPageEntry(), window->MessagePageEntry()}) {
        SCOPED_TRACE(page->metaObject()->className());
        window->ShowPage(page);
        QCoreApplication::processEvents();
        // Grabs the whole window, so the pixel shows what the user would see there, page
        // background included.
        const QImage picture = window->grab().toImage();
        // The pixel has two columns to its left and two rows below it. Comparing the names as
        // strings makes a failure print readable colour values.
        EXPECT_EQ(picture.pixelColor(2, picture.height() - 3).name().toStdString(), background.name().toStdString());
    }

    window->ShowInfo();
    QCoreApplication::processEvents();
    CInfoPage* info = window->InfoPage();
    const QRect box = info->optionsBox->geometry();
    EXPECT_GE(box.left(), 10);
    // right() is the last pixel inside, hence the 1: in a page 400 wide, a box ending at pixel 389
    // leaves a gap of 10.
    EXPECT_GE(info->width() - 1 - box.right(), 10);
    EXPECT_GE(info->productLabel->geometry().left(), 10);
    window->hide();
}
