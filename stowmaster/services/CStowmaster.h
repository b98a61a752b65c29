// The desktop program's application object: the one holder of the program's
// state (stored account, last sign-in result, last server replies, start-up
// options, pending server messages, the main window) and the owner of the
// signals through which the user interface learns of changes. Requests to the
// account server run as tasks on Qt's global thread pool.
//
// Publication: every shared field is read and written under stateLock; tasks
// copy what they need under it, send without it, store under it and emit
// their signals after releasing it. The getters hand out copies.
//
// The main window lives in the user-interface library. This library knows it
// only as a QWidget and reaches it through MainWindowHooks, which the program
// registers before constructing the application object: main calls
// corvane::stowmaster::ui::RegisterMainWindowHooks() (declared in
// "stowmaster/ui/MainWindowHooks.h") when the program is built with the
// user-interface library, and that function calls SetMainWindowHooks.
// Without hooks no window is ever created; the flows still run and their
// signals still fire.
#pragma once

#include "common/CVString.h"
#include "common/CVVersion.h"
#include "common/InstallationStatus.h"
#include "common/SkuRecord.h"
#include "stowmaster/services/CServerRequest.h"
#include "stowmaster/services/CVUserAccount.h"

#include <QApplication>
#include <QFuture>
#include <QIcon>
#include <QMap>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

class QIODevice;
class QNetworkAccessManager;
class QSocketNotifier;
class QStyle;
class QTextStream;
class QWidget;

namespace corvane::process {
class MarkerServer;
}

namespace corvane::stowmaster {

class EndSignalWatch;

// Switches of the command line: key (case-sensitive) to its values.
using ArgumentMap = QMap<QString, QStringList>;

// Elements count when they are at least two characters and begin with "/";
// the text after it splits at its first ":" into key and value; a value of at
// least two characters enclosed in double quotes loses that one pair; an
// empty key is ignored; a non-empty value is appended to the key's list.
ArgumentMap ParseArguments(const QStringList& arguments);

// The marker's title; the socket of the running program is named after it.
inline constexpr const char kMarkerTitle[] = "{D416E74F-7EED-470f-A344-93BC7A1C366B}/1.0";

// The outcome of the last sign-in: 0 signed in, 1 no connection, 2 refused or
// not signed in; the server's or the HTTP client's error text.
struct LoginResult {
    int32_t result = kResultRefused;
    CVString message;
};

// The maker's own standalone programs, which name no host application
// (ASCII case ignored).
bool IsStandaloneHost(const QString& hostName);

// What the information mode hands to the main window's information page.
struct InfoPageRequest {
    QString family;
    QString hostDescription;
    QString dll;
    QString modulonDll;
    uint32_t flags = 0;
};

// How the application object reaches the user interface's main window. Every
// hook runs on the main thread. The window must have the slots "SetBusy()"
// and "ClearBusy()" (invoked by name from any thread).
struct MainWindowHooks {
    // Creates the main window (hidden); null or absent: there is none.
    std::function<QWidget*()> create;
    // Loads the address into the window's intro page and switches to it.
    std::function<void(QWidget* window, const QUrl& url)> showIntroPage;
    // Fills the information page and switches to it.
    std::function<void(QWidget* window, const InfoPageRequest& request)> showInfoPage;
    // The application style (CStyleFix); null or absent: Qt's default stays.
    std::function<QStyle*()> createStyle;
};

// Registers the hooks for every later application object; call before
// constructing it. Replaces earlier hooks.
void SetMainWindowHooks(MainWindowHooks hooks);
const MainWindowHooks& CurrentMainWindowHooks();

// The window icon, a PNG in the program's resources.
inline constexpr const char kWindowIconResource[] = ":/Resources/Stowmaster.png";

// Scope object of every server task: marks the window busy ("SetBusy",
// queued) and clears the mark at the end ("ClearBusy", automatic connection).
// A null window does nothing.
class CBusyGuard {
public:
    explicit CBusyGuard(QObject* window);
    ~CBusyGuard();
    CBusyGuard(const CBusyGuard&) = delete;
    CBusyGuard& operator=(const CBusyGuard&) = delete;

private:
    QObject* window;
};

class CStowmaster : public QApplication {
    Q_OBJECT

public:
    // When no thread can be started, construction reports it (standard error
    // and the log), starts nothing and leaves RunLoop() false and
    // ExitStatus() 1.
    CStowmaster(int& argc, char** argv);
    // Waits for the pool's tasks as long as their requests may take, then
    // stops the requests; when tasks still do not end, the process ends with
    // a message rather than wait for ever.
    ~CStowmaster() override;

    // The one application object of the process, or null.
    static CStowmaster* Instance() noexcept;

    // Whether main runs the event loop after construction.
    bool RunLoop() const noexcept { return runLoop; }
    // The program's exit status when no event loop runs: not 0 when the
    // program could not start its work (no thread could be started).
    int ExitStatus() const noexcept { return exitStatus; }

    // Command line.
    bool HasArgument(const QString& key) const;
    // False when absent (out unchanged); otherwise the first value or empty.
    bool GetArgument(const QString& key, QString& out) const;
    const ArgumentMap& Arguments() const noexcept { return arguments; }

    // State, as copies taken under the lock.
    CVUserAccount GetUserAccount() const;
    LoginResult GetLoginResult() const;
    CServerRequest::InventoryResponce GetInventory() const;
    CServerRequest::GetStatusResponce GetStatusResult() const;
    CServerRequest::ReportStatusResponce GetReportStatus() const;
    bool IsOnline() const;
    CVVersion GetProgramVersion() const;

    // Start-up options.
    QString GetSku() const;
    QString GetHostName() const;
    QString GetHostFeatures() const;
    QString GetHostContent() const;
    CVVersion GetVersion() const;

    // Replaces the five account fields, then emits UserAccountChanged.
    void SetUserAccount(const CVUserAccount& newAccount);

    // Pending server messages, force-open ones first. TakeFirstMessage
    // removes the first; an empty list gives an empty message.
    bool HasPendingMessages() const;
    int PendingMessageCount() const;
    CServerRequest::Message TakeFirstMessage();

    // The main window (null until created) and its creation on first need
    // (main thread only; null when no hooks create one).
    QWidget* GetMainWindow() const noexcept { return mainWindow.load(); }
    QWidget* EnsureMainWindow();

    QNetworkAccessManager* GetNetworkAccessManager() const noexcept { return network.get(); }
    QIcon GetDefaultIcon() const { return defaultIcon; }
    int GetNotificationCount() const noexcept { return notificationCount; }
    void SetNotificationCount(int count) noexcept { notificationCount = count; }

    // The host's display name: the host table's name of hostName, hostName
    // itself when no row matches, defaultText when there is no host.
    CVString GetHostDescription(const CVString& defaultText) const;

    // The catalogue record of a product, read once per process and cached
    // (also when empty). Any thread.
    SkuRecord GetSkuRecord(const CVUnicodeString& productId);

    // Account flows (pool threads; see the task table).
    LoginResult ProcessLogin();
    CServerRequest::InventoryResponce ProcessGetInventory();
    bool CheckForUpdates();
    QFuture<bool> RunCheckForUpdates();
    CServerRequest::PasswordResetResponce PasswordReset();
    CServerRequest::CreateAccountResponce CreateAccount(const CVUserAccount& formAccount, bool receiveUpdates,
                                                        bool receiveNewsletter);
    void RegisterInstall(const QString& productId);
    // Main thread.
    void SignOut();

    // Start-up options from the command line and the program's memory.
    void ReadStartupOptions();
    void ResolveHost(const QString& key);
    void SetHost(const QString& candidate);
    void ShowInfoWindow();
    // The intro page's address for sku; may take the first pending message.
    QUrl GetIntroUrl();

    // Writes the support report into an open device; true when written.
    bool BuildSupportReport(QIODevice* device);

signals:
    void UserAccountChanged();
    void UserInventoryChanged();
    void OnlineStatusChanged();
    void ConnectionTestFinished();
    void UpdatesAvailable();
    void UpdatesNumberChanged();
    void LoginResultChanged(corvane::stowmaster::LoginResult result);

public slots:
    bool ProcessPostInstall();
    bool CheckPromotion();
    // The program's end: the requests still running are stopped at once
    // (none of them leaves the server half-changed when abandoned), their
    // tasks end, the event loop quits. Should tasks still run after as long
    // as a request may take, the process ends with a message.
    void OnLastWindowClosed();
    // SIGTERM, SIGINT or SIGHUP while the event loop runs: the same end as
    // closing the window (which saves its geometry).
    void OnEndSignal(int signal);
    void RunConnectionTest();
    void ShowIntroPage();
    void OnUpdatesAvailable();

private:
    void InitResources();
    void StartMarker();
    void StopMarker();
    void ServeMarker();
    void ShowAndRaise(QWidget* window);
    void ShowIntroUrl(QWidget* window, const QUrl& url);
    CServerRequest MakeRequest() const;

    ArgumentMap arguments;
    CVUserAccount account;
    LoginResult loginResult;
    CServerRequest::InventoryResponce inventory;
    CServerRequest::ReportStatusResponce reportStatus;
    CServerRequest::GetStatusResponce status;
    QString sku;
    QString hostName;
    QString hostFeatures;
    QString hostContent;
    CVVersion version;
    std::atomic<QWidget*> mainWindow{nullptr};
    std::unique_ptr<QNetworkAccessManager> network;
    bool online = true;
    bool runLoop = true;
    int exitStatus = 0;
    mutable std::recursive_mutex stateLock;
    QIcon defaultIcon;
    int notificationCount = 0;
    std::vector<CServerRequest::Message> pendingMessages;
    CVVersion programVersion;
    std::map<CVUnicodeString, SkuRecord> skuCache;
    std::recursive_mutex skuCacheLock;
    std::unique_ptr<corvane::process::MarkerServer> marker;
    QSocketNotifier* markerNotifier = nullptr;
    std::unique_ptr<EndSignalWatch> endSignals;
    bool ending = false;
};

// The installation-status file as it is now (read anew on every call).
InstallationStatus LoadInstallationStatusFile();

// Report blocks: a file's native path, its content and a line end; and the
// blocks of a folder's entries matching the filter, each followed by an
// empty line.
void AppendFileBlock(QTextStream& stream, const QString& path);
void AppendFolderBlocks(QTextStream& stream, const QString& folder, const QString& nameFilter);

} // namespace corvane::stowmaster

Q_DECLARE_METATYPE(corvane::stowmaster::LoginResult)
