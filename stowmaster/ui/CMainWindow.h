// The desktop program's only window: a top row (busy spinner, the signed-in
// e-mail address, the menu button) above a stack of pages of which exactly
// one is visible, with a history of pages for going back.
#pragma once

#include "stowmaster/services/CStowmaster.h"

#include <QDialog>

#include <atomic>
#include <cstdint>
#include <vector>

class CAccountPage;
class CInfoPage;
class CLoginPage;
class CMessagePage;
class CProductsPage;
class CSpinningIconLabel;
class CTabWidget;
class CWebViewPage;
class QAction;
class QLabel;
class QMenu;
class QScrollArea;
class QStackedLayout;
class QTimer;
class QToolButton;

class CMainWindow : public QDialog {
    Q_OBJECT

public:
    static constexpr int kWidth = 500;
    static constexpr int kMaxHeight = 850;
    static constexpr int kSeenDelayMs = 5000;

    CMainWindow();
    ~CMainWindow() override;

    // Moves page to the end of the history (it occurs there at most once).
    void PushPage(QWidget* page);
    // The page switch: nothing when page is current; otherwise the current
    // page goes on the history and page becomes current.
    void ShowPage(QWidget* page);
    // Shows text on the message page with one button of that text, or the
    // standard OK button when it is empty.
    void ShowMessage(const QString& text, const QString& buttonText = QString());

    // Inserts a tab unless the page is null or already a tab.
    void AddTab(int index, QWidget* page, const QString& title);
    void SetTabBadge(int tabIndex, int count);

    // The stack entries of the pages (the account pages sit in scroll areas).
    QWidget* LoginPageEntry() const;
    QWidget* CreateAccountPageEntry() const;
    QWidget* UpdateAccountPageEntry() const;
    QWidget* MainPageEntry() const;
    QWidget* MessagePageEntry() const;
    QWidget* InfoPageEntry() const;
    QWidget* IntroPageEntry() const;
    QWidget* CurrentPage() const;

    CLoginPage* LoginPage() const noexcept { return loginPage; }
    CAccountPage* CreateAccountPage() const noexcept { return createAccountPage; }
    CAccountPage* UpdateAccountPage() const noexcept { return updateAccountPage; }
    CMessagePage* MessagePage() const noexcept { return messagePage; }
    CInfoPage* InfoPage() const noexcept { return infoPage; }
    QScrollArea* ProductsScrollArea() const noexcept { return productsScroll; }
    QAction* SignOutAction() const noexcept { return signOutAction; }
    QMenu* Menu() const noexcept { return menu; }
    int32_t BusyCount() const noexcept { return busyCount.load(); }
    int TimerTab() const noexcept { return timerTab; }

    CSpinningIconLabel* spinner = nullptr;
    QLabel* emailLabel = nullptr;
    QStackedLayout* pages = nullptr;
    std::vector<QWidget*> history;
    CTabWidget* tabs = nullptr;
    CWebViewPage* newsPage = nullptr;
    CWebViewPage* learnPage = nullptr;
    CWebViewPage* introPage = nullptr;
    QTimer* tabTimer = nullptr;

public slots:
    void ShowCreateAccountPage();
    void ShowUpdateAccountPage();
    void ShowLoginPage();
    void ShowProductsPage();
    void ShowMainPage();
    void ShowHelp();
    void ShowSupport();
    void SignOut();
    void SetBusy();
    void ClearBusy();
    void ShowInfo();
    void ShowFeedPage();
    void ShowLearnPage();
    void CreateReport();
    void ShowPreviosPage();
    void CheckMenu();
    void OnFeedPageAvailable();
    void OnLearnPageAvailable();
    void OnUpdatesAvailable();
    void OnIntroPageHidden();
    void OnCurrentTabChanged(int index);
    void OnCurrentTabTimeoutExpired();
    void OnUpdatesNumberChanged();
    void UpdateAccountLabel(const corvane::stowmaster::LoginResult& result);

    // Every way the dialog ends (its close button, reject, accept) keeps the
    // window's geometry for the next start.
    void done(int result) override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // The constructor's steps, in the order the window is built.
    void SetUpWindow();
    void CreateMenu();
    void CreateSpinner();
    void CreateWebPages();
    void CreateTabs();
    void CreatePages();
    void CreateAccountLabel();
    void CreateIntroPage();
    void CreateLayout();
    void ShowFirstPage(const corvane::stowmaster::CStowmaster* app);
    void ConnectApplication(corvane::stowmaster::CStowmaster* app);

    void ShowNextMessage();
    void SaveGeometry();

    std::atomic<int32_t> busyCount{0};
    int timerTab = 0;
    // A report is being written, offered or sent; its dialog and its upload
    // deliver events, so the slot could otherwise be entered again.
    bool reportRunning = false;

    QMenu* menu = nullptr;
    QAction* signOutAction = nullptr;
    QToolButton* menuButton = nullptr;
    CLoginPage* loginPage = nullptr;
    CAccountPage* createAccountPage = nullptr;
    QScrollArea* createAccountScroll = nullptr;
    CAccountPage* updateAccountPage = nullptr;
    QScrollArea* updateAccountScroll = nullptr;
    CMessagePage* messagePage = nullptr;
    CInfoPage* infoPage = nullptr;
    CProductsPage* productsPage = nullptr;
    QScrollArea* productsScroll = nullptr;
};

namespace corvane::stowmaster::ui {

// The main window of the application object, or null.
CMainWindow* MainWindow();

// The window icon with a badge of count unseen things (none for 0 or less).
void UpdateNotificationIcon(int count);

// The report file "StowdeckReport.txt" in the logs folder, which is created
// when missing; empty when there is no such folder.
QString ReportFilePath();

// How long an upload may go without any byte moving before it is given up.
inline constexpr int kReportUploadTimeoutMs = 30000;

// Sends the report file to url as a multipart form ("from": the e-mail
// address, "report": the file) and waits, delivering events, until the reply
// finished or the transfer stalled for timeoutMs. False when the file cannot
// be read or another upload is still running (the events delivered meanwhile
// can ask for a second one); the reply's outcome is not looked at.
bool UploadReport(const QString& reportPath, const QUrl& url, const QByteArray& email,
                  int timeoutMs = kReportUploadTimeoutMs);

} // namespace corvane::stowmaster::ui
