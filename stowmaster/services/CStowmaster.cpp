// Construction, resources, the marker, the mode choice and the shared state
// of the application object.
#include "stowmaster/services/CStowmaster.h"

#include "common/CVVersion.h"
#include "platform/process/MarkerSocket.h"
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

#include <algorithm>
#include <chrono>
#include <utility>

namespace stowmaster {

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

CVString ToCV(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    return CVString(utf8.constData(), static_cast<uint64_t>(utf8.size()));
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

void SetMainWindowHooks(MainWindowHooks hooks)
{
    Hooks() = std::move(hooks);
}

const MainWindowHooks& CurrentMainWindowHooks()
{
    return Hooks();
}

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

CStowmaster::CStowmaster(int& argc, char** argv) : QApplication(argc, argv)
{
    // The program path is not a switch, although on this system it begins
    // with "/" like one.
    arguments = ParseArguments(QCoreApplication::arguments().mid(1));
    network = std::make_unique<QNetworkAccessManager>();
    qRegisterMetaType<LoginResult>("LoginResult");
    qRegisterMetaType<LoginResult>("stowmaster::LoginResult");
    g_instance.store(this);

    LogStartLine(ToCV(QCoreApplication::arguments().join(QLatin1Char(' '))));

    QCoreApplication::setApplicationName(QStringLiteral("Stowmaster"));
    QCoreApplication::setOrganizationName(QStringLiteral("Corvane"));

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
}

CStowmaster::~CStowmaster()
{
    QThreadPool::globalInstance()->waitForDone();
    // Tasks may have posted busy marks and signals to the window; they go
    // with it.
    if (QWidget* window = mainWindow.exchange(nullptr))
        delete window;
    delete markerNotifier;
    markerNotifier = nullptr;
    marker.reset();
    g_instance.store(nullptr);
}

CStowmaster* CStowmaster::Instance() noexcept
{
    return g_instance.load();
}

void CStowmaster::InitResources()
{
    const QString programFolder = QCoreApplication::applicationDirPath();
    QCoreApplication::addLibraryPath(programFolder);

    QStringList bundles = QDir(programFolder).entryList({QStringLiteral("Stowmaster*.rcc")}, QDir::Files, QDir::NoSort);
    std::stable_sort(bundles.begin(), bundles.end(), [](const QString& a, const QString& b) {
        return QString::compare(a, b, Qt::CaseSensitive) < 0;
    });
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

// The effect manager looks for a running program through the marker; like the
// program's hidden marker window, it takes requests but acts on none and
// answers 0, so the manager always starts a new process. A second instance
// finds the marker taken and runs without one.
void CStowmaster::StartMarker()
{
    auto server = std::make_unique<corvane::process::MarkerServer>();
    if (!server->Listen(kMarkerTitle))
        return;
    marker = std::move(server);
    markerNotifier = new QSocketNotifier(marker->Descriptor(), QSocketNotifier::Read);
    connect(markerNotifier, &QSocketNotifier::activated, this, [this] { ServeMarker(); });
}

void CStowmaster::ServeMarker()
{
    if (!marker)
        return;
    marker->ServeOne([](const std::u16string&) -> uint32_t { return 0; }, kMarkerReadTimeout);
}

bool CStowmaster::HasArgument(const QString& key) const
{
    return arguments.contains(key);
}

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
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::quit();
}

CServerRequest CStowmaster::MakeRequest() const
{
    std::lock_guard lock(stateLock);
    return CServerRequest(account, programVersion);
}

} // namespace stowmaster
