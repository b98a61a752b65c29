// Construction, resources, the marker, the mode choice and the shared state
// of the application object.
#include "stowmaster/services/CStowmaster.h"

#include "common/CVVersion.h"
#include "platform/process/MarkerSocket.h"
#include "stowmaster/services/EndSignals.h"
#include "stowmaster/services/HttpClient.h"
#include "stowmaster/services/Log.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFontDatabase>
#include <QLocale>
#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QResource>
#include <QSocketNotifier>
#include <QStyle>
#include <QThreadPool>
#include <QTranslator>
#include <QWidget>
#include <QtConcurrent>

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <utility>

namespace corvane::stowmaster {

namespace {

std::atomic<CStowmaster*> g_instance{nullptr};

MainWindowHooks& Hooks()
{
    static MainWindowHooks hooks;
    return hooks;
}

constexpr int kMinimumPoolThreads = 8;
// How long the marker waits for a request's bytes once a peer connected.
constexpr std::chrono::milliseconds kMarkerReadTimeout{1000};

// After its tasks' requests have had all the time they may take, the pool
// gets this much longer before they are stopped, and this long again to end.
constexpr int kPoolFinishMarginMs = 5000;
constexpr int kPoolStopMs = 5000;

CVString ToCV(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    return CVString(utf8.constData(), static_cast<uint64_t>(utf8.size()));
}

// A failure the program ends with: on standard error, and in the log whether
// or not logging is switched on, since nothing else will show it.
void ReportFatal(const CVString& text) { ReportToUser("ERROR: ", text); }

void* ProbeThreadMain(void*) { return nullptr; }

// Whether a thread can be started as the pool starts its own. A pool whose
// thread fails to start keeps its task queued and counted as active for
// ever, so the program must know before it gives the pool any work.
int ProbeThreadStart()
{
    pthread_t thread;
    const int code = pthread_create(&thread, nullptr, ProbeThreadMain, nullptr);
    if (code == 0)
        pthread_join(thread, nullptr);
    return code;
}

// What ProbeThreadStart answered before Qt was set up (Qt's own threads, the
// D-Bus connection's among them, wait for ever when they cannot start).
int g_threadProbe = 0;

int& ProbeThreadsFirst(int& argc)
{
    g_threadProbe = ProbeThreadStart();
    return argc;
}

// Stops the requests still running and drops the tasks not yet started; the
// running tasks then end within about a second. False when they still count
// as running after waitMs.
bool StopThreadPool(int waitMs)
{
    StopHttpRequests(true);
    QThreadPool* pool = QThreadPool::globalInstance();
    pool->clear();
    return pool->waitForDone(waitMs);
}

// Waits for the pool's tasks as long as their requests may take; then stops
// the requests still running, drops the tasks not yet started and waits a
// little longer. False when tasks still count as running after that.
bool DrainThreadPool()
{
    QThreadPool* pool = QThreadPool::globalInstance();
    if (pool->waitForDone(GetHttpTimeouts().totalMs + kPoolFinishMarginMs))
        return true;
    LogTagged("CStowmaster", "%d background tasks still run; their requests are stopped", pool->activeThreadCount());
    return StopThreadPool(kPoolStopMs);
}

// The tasks hold the application object and the window: when they cannot
// be made to end, the process ends without destroying either (and without
// the pool's own unbounded wait at exit).
[[noreturn]] void EndWithoutTasks(int status)
{
    ReportFatal("background tasks did not end; the program ends without them");
    _exit(status == 0 ? 1 : status);
}

void DrainThreadPoolOrEnd(int status)
{
    if (!DrainThreadPool())
        EndWithoutTasks(status);
}

} // namespace

ArgumentMap ParseArguments(const QStringList& list)
{
    ArgumentMap map;
    for (const QString& element : list) {
        if (element.size() < 2 || element.at(0) != QLatin1Char('/'))
            continue;
        const QString text = element.mid(1);
        const int colon = text.indexOf(QLatin1Char(':'));
        const QString key = colon < 0 ? text : text.left(colon);
        QString value = colon < 0 ? QString() : text.mid(colon + 1);
        if (key.isEmpty())
            continue;
        if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
            value = value.mid(1, value.size() - 2);
        QStringList& values = map[key];
        if (!value.isEmpty())
            values.append(value);
    }
    return map;
}

void SetMainWindowHooks(MainWindowHooks hooks) { Hooks() = std::move(hooks); }

const MainWindowHooks& CurrentMainWindowHooks() { return Hooks(); }

CBusyGuard::CBusyGuard(QObject* window) : window(window)
{
    if (window)
        QMetaObject::invokeMethod(window, "SetBusy", Qt::QueuedConnection);
}

CBusyGuard::~CBusyGuard()
{
    if (window)
        QMetaObject::invokeMethod(window, "ClearBusy", Qt::AutoConnection);
}

CStowmaster::CStowmaster(int& argc, char** argv) : QApplication(ProbeThreadsFirst(argc), argv)
{
    if (g_threadProbe != 0) {
        ReportFatal(CVString("cannot start a thread (") + CVString(std::strerror(g_threadProbe)) +
                    CVString("); the program needs threads for its requests and ends"));
        exitStatus = 1;
        runLoop = false;
        return;
    }
    // The program path is not a switch, although on this system it begins
    // with "/" like one.
    arguments = ParseArguments(QCoreApplication::arguments().mid(1));
    network = std::make_unique<QNetworkAccessManager>();
    qRegisterMetaType<LoginResult>("LoginResult");
    qRegisterMetaType<LoginResult>("corvane::stowmaster::LoginResult");
    g_instance.store(this);

    LogStartLine(ToCV(QCoreApplication::arguments().join(QLatin1Char(' '))));

    QCoreApplication::setApplicationName(QStringLiteral("Stowmaster"));
    QCoreApplication::setOrganizationName(QStringLiteral("Corvane"));

    // Taken before the marker starts: an ending signal that comes while the
    // program starts must not end it with its marker left behind.
    endSignals = std::make_unique<EndSignalWatch>();
    connect(endSignals.get(), &EndSignalWatch::EndRequested, this, &CStowmaster::OnEndSignal);

    InitResources();

    if (Hooks().createStyle) {
        if (QStyle* style = Hooks().createStyle())
            QApplication::setStyle(style);
    }
    QFontDatabase::addApplicationFont(QStringLiteral(":/Resources/CVLato-Regular.ttf"));
    QFile styleSheet(QStringLiteral(":/Resources/Default.css"));
    if (styleSheet.open(QIODevice::ReadOnly))
        setStyleSheet(QString::fromUtf8(styleSheet.readAll()));

    QThreadPool* pool = QThreadPool::globalInstance();
    if (pool->maxThreadCount() < kMinimumPoolThreads)
        pool->setMaxThreadCount(kMinimumPoolThreads);

    {
        CVUserAccount loaded;
        loaded.LoadAccount();
        std::lock_guard lock(stateLock);
        account = loaded;
    }
    programVersion = ::GetProgramVersion();
    ReadStartupOptions();

    setQuitOnLastWindowClosed(false);
    connect(this, &QGuiApplication::lastWindowClosed, this, &CStowmaster::OnLastWindowClosed);
    connect(this, &CStowmaster::UpdatesAvailable, this, &CStowmaster::OnUpdatesAvailable);

    if (HasArgument(QStringLiteral("info"))) {
        ShowInfoWindow();
    } else if (HasArgument(QStringLiteral("checkupdates"))) {
        const CVUserAccount stored = GetUserAccount();
        if (!stored.email.IsEmpty() && !stored.password.IsEmpty()) {
            runLoop = CheckForUpdates();
        } else {
            runLoop = true;
            connect(this, &CStowmaster::ConnectionTestFinished, this, &CStowmaster::CheckPromotion);
        }
    } else if (HasArgument(QStringLiteral("registerinstall"))) {
        runLoop = false;
    } else if (HasArgument(QStringLiteral("postinstall"))) {
        runLoop = true;
        connect(this, &CStowmaster::ConnectionTestFinished, this, &CStowmaster::ProcessPostInstall);
    } else {
        ShowAndRaise(EnsureMainWindow());
    }

    QtConcurrent::run(QThreadPool::globalInstance(), [this] { RunConnectionTest(); });

    // Only a running event loop can take a signal as a request to end, and
    // only a running loop answers the marker. In the other modes the marker
    // goes while the signals are still watched, then the signals end the
    // program at once again, and one that came while it started ends it
    // now.
    if (!runLoop) {
        StopMarker();
        const int caught = endSignals->Release();
        endSignals.reset();
        if (caught != 0)
            ::raise(caught);
    }
}

CStowmaster::~CStowmaster()
{
    // A program that is ending is no longer one to find; a signal while it
    // waits for its tasks below ends it at once.
    StopMarker();
    endSignals.reset();
    DrainThreadPoolOrEnd(exitStatus);
    // A later application object of this process starts its requests anew.
    StopHttpRequests(false);
    // Tasks may have posted busy marks and signals to the window; they go
    // with it.
    if (QWidget* window = mainWindow.exchange(nullptr))
        delete window;
    g_instance.store(nullptr);
}

CStowmaster* CStowmaster::Instance() noexcept { return g_instance.load(); }

void CStowmaster::InitResources()
{
    const QString programFolder = QCoreApplication::applicationDirPath();
    QCoreApplication::addLibraryPath(programFolder);

    QStringList bundles = QDir(programFolder).entryList({QStringLiteral("Stowmaster*.rcc")}, QDir::Files, QDir::NoSort);
    std::stable_sort(bundles.begin(), bundles.end(),
                     [](const QString& a, const QString& b) { return QString::compare(a, b, Qt::CaseSensitive) < 0; });
    for (const QString& name : bundles)
        QResource::registerResource(QDir(programFolder).filePath(name));

    const QString language = QLocale::system().name().left(2);
    const QStringList filters{QStringLiteral("*_en.qm"), QStringLiteral("*_") + language + QStringLiteral(".qm")};
    QStringList paths;
    QDirIterator walk(QStringLiteral(":/"), filters, QDir::Files, QDirIterator::Subdirectories);
    while (walk.hasNext())
        paths.append(walk.next());
    std::stable_sort(paths.begin(), paths.end(), [](const QString& a, const QString& b) {
        const bool englishA = a.endsWith(QLatin1String("_en.qm"));
        const bool englishB = b.endsWith(QLatin1String("_en.qm"));
        if (englishA != englishB)
            return englishA;
        return a.size() < b.size();
    });
    for (const QString& path : paths) {
        auto* translator = new QTranslator(this);
        if (translator->load(path))
            installTranslator(translator);
        else
            delete translator;
    }

    const QIcon icon(QString::fromLatin1(kWindowIconResource));
    if (!icon.isNull() && !icon.availableSizes().isEmpty()) {
        defaultIcon = icon;
        setWindowIcon(icon);
    }

    StartMarker();
}

// The effect manager looks for a running program through its marker; like
// the program's hidden marker window, it takes requests but acts on none and
// answers 0, so the manager always starts a new process. Every instance keeps
// a marker of its own for as long as it runs.
void CStowmaster::StartMarker()
{
    auto server = std::make_unique<corvane::process::MarkerServer>();
    if (!server->Listen(kMarkerTitle))
        return;
    marker = std::move(server);
    markerNotifier = new QSocketNotifier(marker->Descriptor(), QSocketNotifier::Read);
    connect(markerNotifier, &QSocketNotifier::activated, this, [this] { ServeMarker(); });
}

void CStowmaster::StopMarker()
{
    delete markerNotifier;
    markerNotifier = nullptr;
    marker.reset();
}

void CStowmaster::ServeMarker()
{
    if (!marker)
        return;
    marker->ServeOne([](const std::u16string&) -> uint32_t { return 0; }, kMarkerReadTimeout);
}

bool CStowmaster::HasArgument(const QString& key) const { return arguments.contains(key); }

bool CStowmaster::GetArgument(const QString& key, QString& out) const
{
    const auto found = arguments.constFind(key);
    if (found == arguments.constEnd())
        return false;
    out = found->isEmpty() ? QString() : found->first();
    return true;
}

CVUserAccount CStowmaster::GetUserAccount() const
{
    std::lock_guard lock(stateLock);
    return account;
}

LoginResult CStowmaster::GetLoginResult() const
{
    std::lock_guard lock(stateLock);
    return loginResult;
}

CServerRequest::InventoryResponce CStowmaster::GetInventory() const
{
    std::lock_guard lock(stateLock);
    return inventory;
}

CServerRequest::GetStatusResponce CStowmaster::GetStatusResult() const
{
    std::lock_guard lock(stateLock);
    return status;
}

CServerRequest::ReportStatusResponce CStowmaster::GetReportStatus() const
{
    std::lock_guard lock(stateLock);
    return reportStatus;
}

bool CStowmaster::IsOnline() const
{
    std::lock_guard lock(stateLock);
    return online;
}

CVVersion CStowmaster::GetProgramVersion() const
{
    std::lock_guard lock(stateLock);
    return programVersion;
}

QString CStowmaster::GetSku() const
{
    std::lock_guard lock(stateLock);
    return sku;
}

QString CStowmaster::GetHostName() const
{
    std::lock_guard lock(stateLock);
    return hostName;
}

QString CStowmaster::GetHostFeatures() const
{
    std::lock_guard lock(stateLock);
    return hostFeatures;
}

QString CStowmaster::GetHostContent() const
{
    std::lock_guard lock(stateLock);
    return hostContent;
}

CVVersion CStowmaster::GetVersion() const
{
    std::lock_guard lock(stateLock);
    return version;
}

void CStowmaster::SetUserAccount(const CVUserAccount& newAccount)
{
    {
        std::lock_guard lock(stateLock);
        account.firstName = newAccount.firstName;
        account.lastName = newAccount.lastName;
        account.company = newAccount.company;
        account.email = newAccount.email;
        account.password = newAccount.password;
    }
    emit UserAccountChanged();
}

bool CStowmaster::HasPendingMessages() const
{
    std::lock_guard lock(stateLock);
    return !pendingMessages.empty();
}

int CStowmaster::PendingMessageCount() const
{
    std::lock_guard lock(stateLock);
    return static_cast<int>(pendingMessages.size());
}

CServerRequest::Message CStowmaster::TakeFirstMessage()
{
    std::lock_guard lock(stateLock);
    if (pendingMessages.empty())
        return {};
    CServerRequest::Message first = std::move(pendingMessages.front());
    pendingMessages.erase(pendingMessages.begin());
    return first;
}

QWidget* CStowmaster::EnsureMainWindow()
{
    if (QWidget* existing = mainWindow.load())
        return existing;
    if (!Hooks().create)
        return nullptr;
    QWidget* created = Hooks().create();
    mainWindow.store(created);
    return created;
}

void CStowmaster::ShowAndRaise(QWidget* window)
{
    if (!window)
        return;
    window->show();
    window->raise();
}

void CStowmaster::ShowIntroUrl(QWidget* window, const QUrl& url)
{
    if (window && Hooks().showIntroPage)
        Hooks().showIntroPage(window, url);
}

void CStowmaster::OnLastWindowClosed()
{
    if (ending)
        return;
    ending = true;
    // The requests stay stopped until the application object is gone: what
    // the posted events start now ends at once.
    if (!StopThreadPool(GetHttpTimeouts().totalMs + kPoolFinishMarginMs))
        EndWithoutTasks(1);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::quit();
}

void CStowmaster::OnEndSignal(int signal)
{
    LogTagged("CStowmaster", "%s: the program ends as when its window is closed",
              EndSignalWatch::SignalName(signal).constData());
    // The windows' own ending saves the main window's geometry; the last one
    // to close ends the program.
    closeAllWindows();
    OnLastWindowClosed();
}

CServerRequest CStowmaster::MakeRequest() const
{
    std::lock_guard lock(stateLock);
    return CServerRequest(account, programVersion);
}

} // namespace corvane::stowmaster
