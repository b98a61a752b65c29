/*
 * Holds the program's pages in one stacked layout and moves between them, keeping a history of the
 * pages left so that closing a message, information or account page leads back. The pages emit
 * PageHidden and the window decides what comes next; only the sign-in page leads on to the tabs
 * instead of back. Signals of the application object drive the account label, the tab badges and
 * the queue of server messages shown in the intro page. The free functions at the end paint the
 * notification count on the window icon, write and upload the support report, and hand the window
 * to other code as a set of hooks.
 */
#include "stowmaster/ui/CMainWindow.h"

#include "common/CVVersion.h"
#include "stowmaster/services/Log.h"
#include "stowmaster/ui/CAccountPage.h"
#include "stowmaster/ui/CInfoPage.h"
#include "stowmaster/ui/CLoginPage.h"
#include "stowmaster/ui/CMessagePage.h"
#include "stowmaster/ui/CProductsPage.h"
#include "stowmaster/ui/CTabWidget.h"
#include "stowmaster/ui/CWebViewPage.h"
#include "stowmaster/ui/FormWidgets.h"
#include "stowmaster/ui/Labels.h"
#include "stowmaster/ui/MainWindowHooks.h"
#include "stowmaster/ui/QtStrings.h"
#include "stowmaster/ui/ReportMessageBox.h"
#include "stowmaster/ui/WebAddresses.h"

#include <QAction>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QGridLayout>
#include <QHttpMultiPart>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPainter>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QStackedLayout>
#include <QStandardPaths>
#include <QTabBar>
#include <QTimer>
#include <QToolButton>
#include <QWebEngineSettings>

#include <algorithm>

using corvane::stowmaster::CStowmaster;

namespace {

// QSettings can be neither copied nor moved, so this works only because the returned temporary is
// built directly in the caller's place. Each call makes a fresh object on the same store.
QSettings ProgramSettings() { return QSettings(QStringLiteral("Corvane"), QStringLiteral("Stowmaster")); }

// The area takes ownership of the page but has no parent itself until the caller puts it into a
// stack. Horizontal scrolling is off, so the page must fit the window's width.
QScrollArea* MakeScrollArea(QWidget* page, Qt::ScrollBarPolicy vertical)
{
    auto* area = new QScrollArea();
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setVerticalScrollBarPolicy(vertical);
    area->setWidget(page);
    // The area fills its page with the palette's colour unless the page
    // takes its background from the window's style sheet.
    page->setAttribute(Qt::WA_StyledBackground, true);
    return area;
}

bool HasStoredCredentials(const CStowmaster* app)
{
    if (!app)
        return false;
    const corvane::stowmaster::CVUserAccount account = app->GetUserAccount();
    return !account.email.IsEmpty() && !account.password.IsEmpty();
}

} // namespace

// The steps build on each other: the layout takes in the widgets made before it, and the first
// page can be chosen only once the stack is filled. The application is connected last, so its
// signals meet a complete window.
CMainWindow::CMainWindow() : QDialog(nullptr, Qt::Dialog | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint)
{
    // LoginResultChanged is connected as queued, and a queued call can carry only argument types
    // known to Qt's meta-type system.
    qRegisterMetaType<corvane::stowmaster::LoginResult>("corvane::stowmaster::LoginResult");
    CStowmaster* app = CStowmaster::Instance();

    SetUpWindow();
    CreateMenu();
    CreateSpinner();
    CreateWebPages();
    CreateTabs();
    CreatePages();
    CreateAccountLabel();
    CreateIntroPage();
    CreateLayout();
    ShowFirstPage(app);
    ConnectApplication(app);
}

void CMainWindow::SetUpWindow()
{
    setWindowTitle(tr("CorvaneFX Stowdeck"));
    QFile css(QStringLiteral(":/Resources/MainWindow.css"));
    if (css.open(QIODevice::ReadOnly))
        setStyleSheet(QString::fromUtf8(css.readAll()));

    int height = kMaxHeight;
    // On a screen lower than kMaxHeight the window starts at the screen's height; this start size
    // holds only until a stored geometry replaces it.
    if (QScreen* shown = screen())
        height = std::min(height, shown->geometry().height());
    resize(kWidth, height);
    const QByteArray geometry = ProgramSettings().value(QStringLiteral("mainWindowGeometry")).toByteArray();
    if (!geometry.isEmpty())
        restoreGeometry(geometry);
    // Fixed after restoreGeometry, so a width stored earlier can't prevail; only height and
    // position are taken over from the last run.
    setFixedWidth(kWidth);

    QWebEngineSettings::globalSettings()->setAttribute(QWebEngineSettings::PluginsEnabled, true);
}

void CMainWindow::CreateMenu()
{
    menu = new QMenu(this);
    connect(menu->addAction(tr("Help")), &QAction::triggered, this, &CMainWindow::ShowHelp);
    connect(menu->addAction(tr("Support")), &QAction::triggered, this, &CMainWindow::ShowSupport);
    signOutAction = menu->addAction(tr("Sign Out"));
    signOutAction->setObjectName(QStringLiteral("signOut"));
    connect(signOutAction, &QAction::triggered, this, &CMainWindow::SignOut);
    // The sign-out entry is brought up to date each time the menu opens, so login changes needn't
    // touch the menu.
    connect(menu, &QMenu::aboutToShow, this, &CMainWindow::CheckMenu);

    menuButton = new QToolButton(this);
    menuButton->setObjectName(QStringLiteral("mainMenu"));
    menuButton->setMenu(menu);
    menuButton->setPopupMode(QToolButton::InstantPopup);
}

void CMainWindow::CreateSpinner()
{
    spinner = new CSpinningIconLabel(QStringLiteral(":/Resources/loader-gray-32.png"), this);
    // The top row keeps the spinner's height, so the pages below stay put
    // when it comes and goes.
    QSizePolicy spinnerPolicy = spinner->sizePolicy();
    spinnerPolicy.setRetainSizeWhenHidden(true);
    spinner->setSizePolicy(spinnerPolicy);
    spinner->hide();
}

// The addresses can be overridden in the settings; an absent or empty entry falls back to the
// website's page. Both pages stay hidden and outside the tabs until they report content, so a page
// that never loads gets no tab.
void CMainWindow::CreateWebPages()
{
    const QSettings settings = ProgramSettings();
    QString feedUrl = settings.value(QStringLiteral("FeedPageUrl")).toString();
    if (feedUrl.isEmpty())
        feedUrl = tr("%1/stowdeck/news-feed/").arg(corvane::stowmaster::ui::WebSite());
    newsPage = new CWebViewPage(feedUrl, this);
    newsPage->hide();
    connect(newsPage, &CWebViewPage::ContentAvailable, this, &CMainWindow::OnFeedPageAvailable);

    QString learnUrl = settings.value(QStringLiteral("LearnPageUrl")).toString();
    if (learnUrl.isEmpty())
        learnUrl = tr("%1/stowdeck/learn/").arg(corvane::stowmaster::ui::WebSite());
    learnPage = new CWebViewPage(learnUrl, this);
    learnPage->hide();
    connect(learnPage, &CWebViewPage::ContentAvailable, this, &CMainWindow::OnLearnPageAvailable);
}

void CMainWindow::CreateTabs()
{
    tabs = new CTabWidget(this);
    productsPage = new CProductsPage();
    productsScroll = MakeScrollArea(productsPage, Qt::ScrollBarAlwaysOn);
    tabs->stack->addWidget(productsScroll);
    tabs->tabBar->addTab(tr("Products"));
    // The buttons are attached to a tab by its index, so the tab has to exist first.
    tabs->AddTabButtons(0);
    tabs->tabBar->setUsesScrollButtons(false);
    tabs->tabBar->setExpanding(true);
    // With Products as the only tab there is nothing to choose; AddTab shows the bar when a second
    // one arrives.
    tabs->tabBar->hide();
    connect(tabs, &CTabWidget::currentChanged, this, &CMainWindow::OnCurrentTabChanged);

    // OnCurrentTabChanged uses the timer without a null check, so it must exist before the first
    // tab change. Single shot: one stay on a tab marks it as seen once.
    tabTimer = new QTimer(this);
    tabTimer->setInterval(kSeenDelayMs);
    tabTimer->setSingleShot(true);
    connect(tabTimer, &QTimer::timeout, this, &CMainWindow::OnCurrentTabTimeoutExpired);
}

void CMainWindow::CreatePages()
{
    loginPage = new CLoginPage(this);
    loginPage->hide();
    // After signing in the user goes on to the tabs, whereas the other pages return to wherever
    // they were opened from.
    connect(loginPage, &CLoginPage::PageHidden, this, &CMainWindow::ShowMainPage);

    createAccountPage = new CAccountPage(CAccountPage::Create);
    createAccountScroll = MakeScrollArea(createAccountPage, Qt::ScrollBarAsNeeded);
    updateAccountPage = new CAccountPage(CAccountPage::Update);
    updateAccountScroll = MakeScrollArea(updateAccountPage, Qt::ScrollBarAsNeeded);
    connect(createAccountPage, &CAccountPage::PageHidden, this, &CMainWindow::ShowPreviosPage);
    connect(updateAccountPage, &CAccountPage::PageHidden, this, &CMainWindow::ShowPreviosPage);

    messagePage = new CMessagePage(this);
    messagePage->hide();
    infoPage = new CInfoPage(this);
    infoPage->hide();
    connect(messagePage, &CMessagePage::PageHidden, this, &CMainWindow::ShowPreviosPage);
    connect(infoPage, &CInfoPage::PageHidden, this, &CMainWindow::ShowPreviosPage);
}

void CMainWindow::CreateAccountLabel()
{
    emailLabel = new QLabel(this);
    emailLabel->setObjectName(QStringLiteral("email"));
    // With the Ignored policy the label's text has no say in the width, so a long address can't
    // push the menu button aside. UpdateAccountLabel shortens the text to the width the label
    // gets.
    emailLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    emailLabel->setContentsMargins(0, 0, 0, 10);
}

void CMainWindow::CreateIntroPage()
{
    // Created without an address; ShowNextMessage and the intro hook load one before showing it.
    introPage = new CWebViewPage(QString(), this);
    introPage->closeButton->show();
    introPage->hide();
    connect(introPage, &CWebViewPage::PageHidden, this, &CMainWindow::OnIntroPageHidden);
}

// The top row (spinner, account, menu) above the stack of pages.
void CMainWindow::CreateLayout()
{
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    grid->addWidget(spinner, 0, 0, Qt::AlignRight | Qt::AlignVCenter);
    grid->addItem(new QSpacerItem(10, 1, QSizePolicy::Fixed, QSizePolicy::Fixed), 0, 1);
    grid->addWidget(emailLabel, 0, 2, Qt::AlignBottom);
    grid->addWidget(menuButton, 0, 3, Qt::AlignRight | Qt::AlignTop);
    pages = new QStackedLayout();
    grid->addLayout(pages, 1, 0, 1, 4);
    grid->setColumnStretch(0, 2);
    grid->setColumnStretch(2, 1);
    grid->setRowStretch(1, 100);

    pages->addWidget(loginPage);
    pages->addWidget(createAccountScroll);
    pages->addWidget(updateAccountScroll);
    pages->addWidget(tabs);
    pages->addWidget(messagePage);
    pages->addWidget(infoPage);
    pages->addWidget(introPage);
}

// Stored credentials lead straight to the tabs, since the sign-in page then signs in by itself in
// the background. Offline the tabs come first as well, as signing in isn't possible. The page is
// set directly rather than through ShowPage, so the history starts empty.
void CMainWindow::ShowFirstPage(const CStowmaster* app)
{
    if (HasStoredCredentials(app) || (app && !app->IsOnline()))
        pages->setCurrentWidget(tabs);
    else
        pages->setCurrentWidget(loginPage);
}

void CMainWindow::ConnectApplication(CStowmaster* app)
{
    if (!app)
        return;
    connect(app, &CStowmaster::UpdatesAvailable, this, &CMainWindow::OnUpdatesAvailable);
    connect(app, &CStowmaster::UpdatesNumberChanged, this, &CMainWindow::OnUpdatesNumberChanged);
    // Queued, so the label is changed on the window's thread whichever thread reports the login
    // result.
    connect(app, &CStowmaster::LoginResultChanged, this, &CMainWindow::UpdateAccountLabel, Qt::QueuedConnection);
}

CMainWindow::~CMainWindow() = default;

QWidget* CMainWindow::LoginPageEntry() const { return loginPage; }
// The account pages sit in the stack inside scroll areas, so the area is returned here; the page
// itself would never equal CurrentPage and can't be passed to ShowPage.
QWidget* CMainWindow::CreateAccountPageEntry() const { return createAccountScroll; }
QWidget* CMainWindow::UpdateAccountPageEntry() const { return updateAccountScroll; }
QWidget* CMainWindow::MainPageEntry() const { return tabs; }
QWidget* CMainWindow::MessagePageEntry() const { return messagePage; }
QWidget* CMainWindow::InfoPageEntry() const { return infoPage; }
QWidget* CMainWindow::IntroPageEntry() const { return introPage; }
QWidget* CMainWindow::CurrentPage() const { return pages->currentWidget(); }

// Puts a page at the end of the history, removing an earlier entry of it first. Each page is thus
// listed once at most, and the history can't outgrow the number of pages.
void CMainWindow::PushPage(QWidget* page)
{
    if (!page)
        return;
    history.erase(std::remove(history.begin(), history.end(), page), history.end());
    history.push_back(page);
}

// Records the page being left, then switches. Going from the tabs to the information page and on
// to a message gives the history tabs, information; closing the message shows the information
// page, closing that the tabs. Asking for the page already shown changes nothing, not even the
// history.
void CMainWindow::ShowPage(QWidget* page)
{
    if (!page || pages->currentWidget() == page)
        return;
    PushPage(pages->currentWidget());
    // The page shown is no place to go back to: going back from it would
    // show it again.
    history.erase(std::remove(history.begin(), history.end(), page), history.end());
    pages->setCurrentWidget(page);
}

void CMainWindow::ShowCreateAccountPage() { ShowPage(createAccountScroll); }
void CMainWindow::ShowUpdateAccountPage() { ShowPage(updateAccountScroll); }
void CMainWindow::ShowLoginPage() { ShowPage(loginPage); }
void CMainWindow::ShowMainPage() { ShowPage(tabs); }
void CMainWindow::ShowInfo() { ShowPage(infoPage); }

void CMainWindow::ShowProductsPage()
{
    // The stack's index serves as the tab's index. It is looked up each time because News and
    // Learn are inserted before Products and move it.
    tabs->tabBar->setCurrentIndex(tabs->stack->indexOf(productsScroll));
    ShowPage(tabs);
}

// The page being left isn't recorded, so repeated calls walk back through the history and end at
// the tabs instead of swinging between two pages.
void CMainWindow::ShowPreviosPage()
{
    if (history.empty()) {
        ShowPage(tabs);
        return;
    }
    QWidget* page = history.back();
    history.pop_back();
    pages->setCurrentWidget(page);
}

void CMainWindow::ShowMessage(const QString& text, const QString& buttonText)
{
    // The text goes in as an argument, not as the format, so a percent sign in it can't be read as
    // a format specifier.
    corvane::stowmaster::LogTagged("CMainWindow::ShowMessage", "%s", text.toUtf8().constData());
    messagePage->label->setText(text);
    messagePage->SetButton(buttonText);
    ShowPage(messagePage);
}

// The message's text is used as the address of a page, not as words to display. With no message
// waiting, the current page stays.
void CMainWindow::ShowNextMessage()
{
    CStowmaster* app = CStowmaster::Instance();
    if (!app || !app->HasPendingMessages())
        return;
    const corvane::stowmaster::CServerRequest::Message message = app->TakeFirstMessage();
    introPage->load(QUrl(QStringFromCVString(message.text)));
    ShowPage(introPage);
}

void CMainWindow::OnUpdatesAvailable() { ShowNextMessage(); }

// Closing one message brings the next. The intro page is still current then, so ShowPage adds
// nothing to the history, and closing the last of, say, three messages returns to the page shown
// before the first.
void CMainWindow::OnIntroPageHidden()
{
    CStowmaster* app = CStowmaster::Instance();
    if (!app || !app->HasPendingMessages()) {
        ShowPreviosPage();
        return;
    }
    ShowNextMessage();
}

// Any result but success empties the label. The shortened text is measured against the label's
// present width, while the tooltip keeps the full address.
void CMainWindow::UpdateAccountLabel(const corvane::stowmaster::LoginResult& result)
{
    QString text;
    if (result.result == corvane::stowmaster::kResultSuccess) {
        if (CStowmaster* app = CStowmaster::Instance())
            text = QStringFromCVString(app->GetUserAccount().email);
    }
    emailLabel->setText(emailLabel->fontMetrics().elidedText(text, Qt::ElideRight, emailLabel->width()));
    emailLabel->setToolTip(text);
}

void CMainWindow::CheckMenu()
{
    CStowmaster* app = CStowmaster::Instance();
    signOutAction->setEnabled(app && app->GetLoginResult().result == corvane::stowmaster::kResultSuccess);
}

void CMainWindow::ShowSupport()
{
    QDesktopServices::openUrl(QUrl(tr("%1/support").arg(corvane::stowmaster::ui::WebSite())));
}

void CMainWindow::ShowHelp()
{
    CStowmaster* app = CStowmaster::Instance();
    const QString email = app ? QStringFromCVString(app->GetUserAccount().email) : QString();
    const CVVersion version = app ? app->GetProgramVersion() : GetProgramVersion();
    QDesktopServices::openUrl(corvane::stowmaster::ui::HelpPageUrl(tr("/support/stowdk/%1.%2/"), email, version));
}

void CMainWindow::SignOut()
{
    // The confirming button is added by hand and recognised by its pointer, so the value of exec
    // isn't needed. Cancel, Escape and closing the box all end at the comparison below.
    QMessageBox box(QMessageBox::Question, tr("Sign Out"), tr("Do you want to sign out?"), QMessageBox::Cancel, this);
    box.setObjectName(QStringLiteral("signOutQuestion"));
    QPushButton* signOutButton = box.addButton(tr("Sign Out"), QMessageBox::AcceptRole);
    box.setWindowModality(Qt::WindowModal);
    box.exec();
    if (box.clickedButton() != signOutButton)
        return;
    if (CStowmaster* app = CStowmaster::Instance())
        app->SignOut();
    ShowPage(loginPage);
}

void CMainWindow::CreateReport()
{
    // A second report would rewrite the file while the first one is read.
    if (reportRunning)
        return;
    // Resets the flag on every way out, the early returns included. It is needed because the
    // dialog and the upload below run event loops in which this slot could be called again.
    const QScopedValueRollback<bool> running(reportRunning, true);
    const QString path = corvane::stowmaster::ui::ReportFilePath();
    QFile file(path);
    CStowmaster* app = CStowmaster::Instance();
    // An empty path stops the chain before open is tried, and the message then names the missing
    // folder instead of a file error.
    const bool opened = !path.isEmpty() && file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text);
    if (!opened || !app || !app->BuildSupportReport(&file)) {
        const QString reason = path.isEmpty() ? tr("There is no documents folder.") : file.errorString();
        ShowMessage(tr("Couldn't write the report file.") + QLatin1Char('\n') + reason);
        return;
    }
    // Writes out buffered text and releases the file, so the dialog and the upload, which are
    // given only the path, find the complete report.
    file.close();

    ReportMessageBox box(tr("Send Report"),
                         tr("Your report has been created. Please click the bellow button to send this report to "
                            "Customer Service. We will respond shortly."),
                         path, this);
    if (box.exec() != QDialog::Accepted)
        return;
    corvane::stowmaster::ui::UploadReport(path, corvane::stowmaster::ui::ReportUploadUrl(),
                                          QByteArray(app->GetUserAccount().email.CStr()));
}

// SetBusy and ClearBusy count overlapping tasks and must be called in pairs. Two tasks take the
// count 0, 1, 2, 1, 0, and the spinner hides only at the last step.
void CMainWindow::SetBusy()
{
    // fetch_add returns the value before the addition, hence the extra 1. Using that result rather
    // than reading the counter again ties the decision to this very call.
    const int32_t now = busyCount.fetch_add(1) + 1;
    spinner->setVisible(now != 0);
}

void CMainWindow::ClearBusy()
{
    const int32_t now = busyCount.fetch_sub(1) - 1;
    spinner->setVisible(now != 0);
}

// Does nothing for a page already in the stack, so a page may report its content repeatedly, for
// example after a reload. Bar and stack get the page at the same index, because other methods use
// a stack index to address the bar.
void CMainWindow::AddTab(int index, QWidget* page, const QString& title)
{
    if (!page || tabs->stack->indexOf(page) >= 0)
        return;
    tabs->tabBar->show();
    tabs->tabBar->insertTab(index, title);
    tabs->stack->insertWidget(index, page);
    tabs->AddTabButtons(index);
}

void CMainWindow::OnFeedPageAvailable() { AddTab(0, newsPage, tr("News")); }

// Keeps the order News, Learn, Products whichever page loads first. With only Products there,
// Learn goes to 0, and News later pushes it to 1; with News and Products there, Learn goes
// straight to 1.
void CMainWindow::OnLearnPageAvailable() { AddTab(tabs->stack->count() > 1 ? 1 : 0, learnPage, tr("Learn")); }

// Adds the tab if it isn't there yet, without waiting for the page's content, and then selects it.
// The window's current page isn't changed.
void CMainWindow::ShowFeedPage()
{
    OnFeedPageAvailable();
    tabs->tabBar->setCurrentIndex(tabs->stack->indexOf(newsPage));
}

void CMainWindow::ShowLearnPage()
{
    OnLearnPageAvailable();
    tabs->tabBar->setCurrentIndex(tabs->stack->indexOf(learnPage));
}

// An index of -1, which indexOf gives for a page that has no tab yet, is accepted and sets no
// badge. A badge is repainted only when its number changes, and 0 hides it.
void CMainWindow::SetTabBadge(int tabIndex, int count)
{
    if (tabIndex >= 0 && tabIndex < tabs->tabBar->count()) {
        auto* badge = qobject_cast<CTab*>(tabs->tabBar->tabButton(tabIndex, QTabBar::RightSide));
        if (badge && badge->count != count) {
            badge->count = count;
            badge->setVisible(count > 0);
            badge->update();
        }
    }
    OnCurrentTabChanged(tabIndex);
}

// Stops the timer on every call and starts it again only if the index is the tab being shown and
// its badge has a count.
void CMainWindow::OnCurrentTabChanged(int index)
{
    tabTimer->stop();
    if (index < 0 || index != tabs->stack->currentIndex() || index >= tabs->tabBar->count())
        return;
    auto* badge = qobject_cast<CTab*>(tabs->tabBar->tabButton(index, QTabBar::RightSide));
    if (badge && badge->count > 0) {
        // Remembers which tab the delay was started for; the timeout handler chooses the settings
        // key by it.
        timerTab = index;
        tabTimer->start();
    }
}

// Stores the server's time for the tab's content as the last one seen, then has the badges worked
// out again. Without a successful status there is no time to store, and the settings stay as they
// are.
void CMainWindow::OnCurrentTabTimeoutExpired()
{
    CStowmaster* app = CStowmaster::Instance();
    if (app) {
        const corvane::stowmaster::CServerRequest::GetStatusResponce status = app->GetStatusResult();
        if (status.result == corvane::stowmaster::kResultSuccess) {
            QSettings settings = ProgramSettings();
            if (timerTab == tabs->stack->indexOf(newsPage))
                settings.setValue(QStringLiteral("LastNewsUpdateTime"), status.news);
            else if (timerTab == tabs->stack->indexOf(learnPage))
                settings.setValue(QStringLiteral("LastLearnUpdateTime"), status.learn);
            else
                settings.setValue(QStringLiteral("LastProductUpdateTime"), status.products);
        }
    }
    OnUpdatesNumberChanged();
}

// Each area counts as 0 or 1, however much is new in it, while waiting messages count singly. Two
// messages with new News and new Products give the icon 2 + 1 + 0 + 1 = 4.
void CMainWindow::OnUpdatesNumberChanged()
{
    CStowmaster* app = CStowmaster::Instance();
    if (!app)
        return;
    const corvane::stowmaster::CServerRequest::GetStatusResponce status = app->GetStatusResult();
    const int news = status.HasNewNews() ? 1 : 0;
    const int learn = status.HasNewLearn() ? 1 : 0;
    const int products = status.HasNewProducts() ? 1 : 0;
    SetTabBadge(tabs->stack->indexOf(newsPage), news);
    SetTabBadge(tabs->stack->indexOf(learnPage), learn);
    SetTabBadge(tabs->stack->indexOf(productsScroll), products);
    corvane::stowmaster::ui::UpdateNotificationIcon(app->PendingMessageCount() + news + learn + products);
}

void CMainWindow::keyPressEvent(QKeyEvent* event)
{
    // F5 announces an inventory change, so whatever listens to that signal acts as if one had
    // happened. The key still goes on to the dialog, whereas Escape ends here.
    if (event->key() == Qt::Key_F5 && event->modifiers() == Qt::NoModifier) {
        if (CStowmaster* app = CStowmaster::Instance())
            emit app->UserInventoryChanged();
    }
    // The dialog would take Escape as its rejection and end the program on a
    // stray key; the window is closed only on purpose.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void CMainWindow::closeEvent(QCloseEvent* event)
{
    SaveGeometry();
    QDialog::closeEvent(event);
}

void CMainWindow::done(int result)
{
    // A rejection or acceptance hides the window without a close event.
    SaveGeometry();
    QDialog::done(result);
}

// Skips a hidden window, so the geometry stored while it was visible isn't overwritten. Closing
// may pass here twice, through closeEvent and done, which only stores the same value again.
void CMainWindow::SaveGeometry()
{
    if (isVisible())
        ProgramSettings().setValue(QStringLiteral("mainWindowGeometry"), saveGeometry());
}

namespace corvane::stowmaster::ui {

// Null without an application object, and also when the application's window is of another class,
// so callers have to check.
CMainWindow* MainWindow()
{
    CStowmaster* app = CStowmaster::Instance();
    return app ? qobject_cast<CMainWindow*>(app->GetMainWindow()) : nullptr;
}

// Draws the count over the default icon, or restores the plain icon for a count of 0 or less. The
// badge is painted on a fresh copy of the default each time, so an old number never shows through.
void UpdateNotificationIcon(int count)
{
    static constexpr char kTag[] = "CStowmaster::UpdateNotificationIcon";
    CStowmaster* app = CStowmaster::Instance();
    if (!app)
        return;
    QWidget* window = app->GetMainWindow();
    const QIcon defaultIcon = app->GetDefaultIcon();
    // An unchanged count ends here as well, before anything is painted.
    if (!window || defaultIcon.isNull() || count == app->GetNotificationCount()) {
        LogTagged(kTag, "ERROR: UpdateNotificationIcon failed on changing from %d to %d with default icon: [%s]",
                  app->GetNotificationCount(), count, defaultIcon.isNull() ? "no" : "yes");
        return;
    }
    app->SetNotificationCount(count);
    if (count <= 0) {
        window->setWindowIcon(defaultIcon);
        return;
    }
    // Asks for at most 1024 by 1024 pixels; actualSize answers with the largest size the icon
    // really has within that, so the badge is painted at the best resolution.
    const QSize size = window->windowIcon().actualSize(QSize(1024, 1024), QIcon::Normal, QIcon::Off);
    QPixmap picture = defaultIcon.pixmap(size);
    if (picture.isNull()) {
        LogTagged(kTag, "ERROR: UpdateNotificationIcon failed default icon sizes not found");
        return;
    }
    {
        // The block ends the painter before the picture is turned into an icon, as a pixmap
        // shouldn't be copied while it is being painted on.
        QPainter painter(&picture);
        const double width = picture.width();
        const double height = picture.height();
        // The badge takes the upper right corner, a third of each side: on a 48 pixel icon it
        // starts at about x = 32 and is about 16 wide and high.
        PaintCountBadge(&painter, QRectF(width * (1 - 0.33), 0, width * 0.33, height * 0.33),
                        static_cast<uint32_t>(count));
    }
    window->setWindowIcon(QIcon(picture));
}

// Prefers the log folder and falls back to one below the user's documents. The folder is created
// if need be, and an empty result means that there is no place to write to.
QString ReportFilePath()
{
    QString folder = QStringFromCVUnicodeString(GetLogFolder());
    if (folder.isEmpty()) {
        const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        if (documents.isEmpty())
            return QString();
        folder = QDir::fromNativeSeparators(documents) + QStringLiteral("/CorvaneFX/Logs");
    }
    if (!QDir().mkpath(folder))
        return QString();
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder + QStringLiteral("StowdeckReport.txt");
}

// Sends the report as a two-part form and waits in a local event loop, so the window keeps
// painting and reacting meanwhile. False means that nothing was sent: an upload is already
// running, there is no network object or the file can't be read. True means only that the request
// has ended; the server's answer isn't looked at.
bool UploadReport(const QString& reportPath, const QUrl& url, const QByteArray& email, int timeoutMs)
{
    // Main thread only, like every caller; the flag spans the local loop.
    static bool uploading = false;
    if (uploading)
        return false;
    CStowmaster* app = CStowmaster::Instance();
    QNetworkAccessManager* network = app ? app->GetNetworkAccessManager() : nullptr;
    if (!network)
        return false;
    auto* report = new QFile(reportPath);
    if (!report->open(QIODevice::ReadOnly)) {
        delete report;
        return false;
    }
    auto* form = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    QHttpPart from;
    from.setHeader(QNetworkRequest::ContentDispositionHeader, QStringLiteral("form-data; name=\"from\""));
    from.setBody(email);
    QHttpPart file;
    file.setHeader(QNetworkRequest::ContentDispositionHeader,
                   QStringLiteral("form-data; name=\"report\"; filename=\"StowdeckReport.txt\""));
    file.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/octet-stream"));
    file.setBodyDevice(report);
    // The body is read from the file while sending, so the file must outlive the request. It
    // belongs to the form, the form below to the reply, and deleting the reply frees all three.
    report->setParent(form);
    form->append(from);
    form->append(file);

    QNetworkRequest request(url);
    // A server that takes the connection and then says nothing must not hold
    // the window in this loop for ever.
    request.setTransferTimeout(std::max(1, timeoutMs));
    const QScopedValueRollback<bool> running(uploading, true);
    QNetworkReply* reply = network->post(request, form);
    form->setParent(reply);
    // A reply that is already finished won't emit its signal again, and the loop would never quit.
    if (!reply->isFinished()) {
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
    }
    // Deleted later rather than at once, because the loop was left from within the reply's own
    // finished signal.
    reply->deleteLater();
    return true;
}

// Gives other code the window as plain functions on QWidget, so that it needn't know this class.
// The hooks taking a window do nothing if it is null or of another class.
MainWindowHooks MakeMainWindowHooks()
{
    MainWindowHooks hooks;
    hooks.create = []() -> QWidget* { return new CMainWindow(); };
    hooks.showIntroPage = [](QWidget* window, const QUrl& url) {
        auto* mainWindow = qobject_cast<CMainWindow*>(window);
        if (!mainWindow)
            return;
        mainWindow->introPage->load(url);
        mainWindow->ShowPage(mainWindow->introPage);
    };
    hooks.showInfoPage = [](QWidget* window, const InfoPageRequest& request) {
        auto* mainWindow = qobject_cast<CMainWindow*>(window);
        if (!mainWindow)
            return;
        // The page is filled before it is shown, so the previous product's details don't appear
        // first.
        mainWindow->InfoPage()->SetProduct(request.family, request.hostDescription, request.dll, request.modulonDll,
                                           request.flags);
        mainWindow->ShowInfo();
    };
    hooks.createStyle = []() -> QStyle* { return new CStyleFix(); };
    return hooks;
}

void RegisterMainWindowHooks()
{
    // The embedded pages render through contexts shared with the widgets;
    // this must be set before the application object exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts, true);
    SetMainWindowHooks(MakeMainWindowHooks());
}

} // namespace corvane::stowmaster::ui
