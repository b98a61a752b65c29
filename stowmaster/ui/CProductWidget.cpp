#include "stowmaster/ui/CProductWidget.h"

#include "common/DesktopHelpers.h"
#include "common/Paths.h"
#include "platform/process/Process.h"
#include "stowmaster/services/CStowmaster.h"
#include "stowmaster/services/Log.h"
#include "stowmaster/ui/CMainWindow.h"
#include "stowmaster/ui/Labels.h"
#include "stowmaster/ui/QtStrings.h"

#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QGridLayout>
#include <QImage>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QtConcurrent>

#include <cerrno>

using corvane::stowmaster::CServerRequest;
using corvane::stowmaster::CStowmaster;

QMap<QString, QPixmap>& ProductIconCache()
{
    static QMap<QString, QPixmap> cache;
    return cache;
}

QMap<QString, QString>& ProductLinkCache()
{
    static QMap<QString, QString> cache;
    return cache;
}

QMap<QString, CServerRequest::CheckUpdateRespoce>& ProductUpdateCache()
{
    static QMap<QString, CServerRequest::CheckUpdateRespoce> cache;
    return cache;
}

namespace {

constexpr const char kRedirectsProperty[] = "iconRedirects";
constexpr int kIconSize = 64;

QPushButton* MakeActionButton(const QString& text, const char* objectName, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QString::fromLatin1(objectName));
    button->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Maximum);
    return button;
}

QVBoxLayout* MakeColumn()
{
    auto* column = new QVBoxLayout();
    column->setContentsMargins(0, 0, 0, 0);
    return column;
}

QGridLayout* MakeGrid(QWidget* row)
{
    auto* grid = new QGridLayout(row);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(3);
    grid->setColumnStretch(0, 0);
    grid->setColumnStretch(1, 77);
    grid->setColumnStretch(2, 20);
    grid->setColumnStretch(3, 3);
    grid->setColumnMinimumWidth(3, 18);
    return grid;
}

// The first child below node (in map order) with both shortcut texts, as a
// path below folder.
CVUnicodeString FindShortcut(const SkuInstallNode& node, const CVUnicodeString& folder)
{
    for (const auto& [childName, child] : node.children) {
        const CVUnicodeString path = JoinPath(folder, child.name, PathSeparatorW());
        if (!child.shortcutName.IsEmpty() && !child.shortcutDir.IsEmpty())
            return path;
        CVUnicodeString below = FindShortcut(child, path);
        if (!below.IsEmpty())
            return below;
    }
    return CVUnicodeString();
}

// A product ID that names a file in the pictures folder and nowhere else.
bool IsPlainFileName(const QString& sku)
{
    return !sku.isEmpty() && !sku.contains(QLatin1Char('/')) && !sku.contains(QLatin1Char('\\')) &&
           !sku.contains(QChar(0)) && sku != QLatin1String(".") && sku != QLatin1String("..");
}

} // namespace

CProductWidget::CProductWidget(const QString& sku, const QString& name, const CVVersion& version,
                               const QString& iconUrl, State state, QWidget* parent)
    : QFrame(parent), state(state), sku(sku), name(name), iconUrl(iconUrl), version(version)
{
    launchPath = FindLaunchPath(sku);
    const bool clickable = !launchPath.isEmpty();

    iconLabel = new QLabel(this);
    iconLabel->setObjectName(QStringLiteral("icon"));
    nameLabel = new QElidedLabel(DisplayName(name), this);
    nameLabel->setObjectName(QStringLiteral("product"));
    nameLabel->setProperty("clickable", clickable);
    nameLabel->setCursor(clickable ? Qt::PointingHandCursor : Qt::ArrowCursor);
    nameLabel->SetUnderlineOnHover(clickable);
    connect(nameLabel, &QElidedLabel::clicked, this, &CProductWidget::Launch);
    versionLabel = new QElidedLabel(tr("Version %1").arg(QStringFromCVString(version.ToString())), this);
    versionLabel->setObjectName(QStringLiteral("version"));
    versionLabel->setVisible(state == Installed);
    currentLabel = new QLabel(tr("Current"), this);
    currentLabel->setObjectName(QStringLiteral("statusCurrent"));
    currentLabel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    currentLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    currentLabel->hide();
    updateButton = MakeActionButton(tr("Update"), "update", this);
    updateButton->hide();
    connect(updateButton, &QPushButton::clicked, this, &CProductWidget::Update);
    installButton = MakeActionButton(tr("Install"), "install", this);
    installButton->hide();
    connect(installButton, &QPushButton::clicked, this, &CProductWidget::Install);
    messageLabel = new QExpandingLabel(QString(), QString(), this);
    messageLabel->setObjectName(QStringLiteral("message"));
    messageLabel->setWordWrap(true);
    messageLabel->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse);
    messageLabel->hide();
    connect(messageLabel, &QLabel::linkActivated, this, &CProductWidget::OnMessageLink);

    QGridLayout* grid = MakeGrid(this);
    grid->addWidget(iconLabel, 0, 0, 4, 1, Qt::AlignLeft | Qt::AlignTop);
    QVBoxLayout* names = MakeColumn();
    names->addWidget(nameLabel);
    names->addWidget(versionLabel);
    grid->addLayout(names, 0, 1);
    QVBoxLayout* actions = MakeColumn();
    actions->addWidget(currentLabel);
    actions->addWidget(updateButton);
    actions->addWidget(installButton);
    actions->addStretch();
    grid->addLayout(actions, 0, 2);
    // The message begins beside the picture, not under it: the picture is
    // taller than the name and version above the message, so a message
    // across the picture's column starts where the picture still is.
    QVBoxLayout* message = MakeColumn();
    message->setSpacing(0);
    message->addSpacing(8);
    message->addWidget(messageLabel);
    grid->addLayout(message, 3, 1, 1, 3);
    grid->setRowStretch(3, 1);

    Start();
}

CProductWidget::CProductWidget(const QString& sku, const QString& name, const QString& description,
                               const QString& iconUrl, const QString& infoLink, QWidget* parent)
    : QFrame(parent), state(NotInstalled), sku(sku), name(name), iconUrl(iconUrl), link(infoLink), informational(true)
{
    setProperty("informational", true);
    iconLabel = new QLabel(this);
    iconLabel->setObjectName(QStringLiteral("icon"));
    nameLabel = new QElidedLabel(DisplayName(name), this);
    nameLabel->setObjectName(QStringLiteral("product"));
    nameLabel->setProperty("clickable", false);
    descriptionLabel = new QLabel(description, this);
    descriptionLabel->setObjectName(QStringLiteral("description"));
    descriptionLabel->setWordWrap(true);
    descriptionLabel->setVisible(!description.isEmpty());
    infoButton = MakeActionButton(tr("Info"), "info", this);
    infoButton->setVisible(!link.isEmpty());
    connect(infoButton, &QPushButton::clicked, this, &CProductWidget::Info);

    QGridLayout* grid = MakeGrid(this);
    grid->addWidget(iconLabel, 0, 0, 4, 1, Qt::AlignLeft | Qt::AlignTop);
    QVBoxLayout* names = MakeColumn();
    names->addWidget(nameLabel);
    names->addWidget(descriptionLabel);
    names->addStretch();
    grid->addLayout(names, 0, 1);
    QVBoxLayout* actions = MakeColumn();
    actions->addWidget(infoButton);
    actions->addStretch();
    grid->addLayout(actions, 0, 2);

    Start();
}

CProductWidget::~CProductWidget() = default;

void CProductWidget::Start()
{
    if (!informational && state == Installed)
        connect(this, &CProductWidget::DelayedInitialization, this, &CProductWidget::CheckUpdate, Qt::QueuedConnection);
    else if (!informational)
        connect(this, &CProductWidget::DelayedInitialization, this, &CProductWidget::GetDowndloadUrl,
                Qt::QueuedConnection);
    connect(this, &CProductWidget::DelayedInitialization, this, &CProductWidget::SetIcon, Qt::QueuedConnection);
    emit DelayedInitialization();
}

QString CProductWidget::DisplayName(const QString& name)
{
    QString shown = name;
    shown.remove(QStringLiteral("Corvane "), Qt::CaseSensitive);
    return shown;
}

QString CProductWidget::FindLaunchPath(const QString& sku)
{
    CStowmaster* app = CStowmaster::Instance();
    if (!app || sku.isEmpty())
        return QString();
    const SkuRecord record = app->GetSkuRecord(CVUnicodeStringFromQString(sku));
    for (const auto& [childName, child] : record.installRoot.children) {
        if (child.name == CVUnicodeString(u"CorvaneFX"))
            return QStringFromCVUnicodeString(FindShortcut(child, GetInstallRootFolder()));
    }
    return QString();
}

void CProductWidget::Launch()
{
    if (launchPath.isEmpty())
        return;
    const QFileInfo file(launchPath);
    if (!file.exists())
        return;
    if (file.isFile() && file.isExecutable()) {
        // A program is started by us from an argument vector; the desktop's
        // opener would treat it as a document (or refuse it).
        const std::string program = QFile::encodeName(file.absoluteFilePath()).toStdString();
        const corvane::process::StartResult started = corvane::process::StartDetached(program, {});
        if (started.started)
            return;
        corvane::stowmaster::LogTagged("CProductWidget::Launch", "Can't start '%s', error %d", program.c_str(),
                                       started.error);
        // An executable text without an interpreter line is no program of its
        // own: the desktop's handler knows what it is.
        if (started.error != ENOEXEC)
            return;
    }
    QDesktopServices::openUrl(QUrl::fromLocalFile(file.absoluteFilePath()));
}

void CProductWidget::Update() { QDesktopServices::openUrl(QUrl(link)); }

void CProductWidget::Install() { QDesktopServices::openUrl(QUrl(link)); }

void CProductWidget::Info() { QDesktopServices::openUrl(QUrl(link)); }

void CProductWidget::ShowIcon(const QPixmap& picture)
{
    // A picture larger than a row's icon is shown at the icon's size.
    if (picture.width() > kIconSize || picture.height() > kIconSize)
        iconLabel->setPixmap(picture.scaled(kIconSize, kIconSize, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    else
        iconLabel->setPixmap(picture);
}

void CProductWidget::SetIcon()
{
    const auto cached = ProductIconCache().constFind(sku);
    if (cached != ProductIconCache().constEnd()) {
        ShowIcon(cached.value());
        return;
    }
    QPixmap stored;
    const QString root = QStringFromCVUnicodeString(GetInstallRootFolder());
    if (!root.isEmpty() && IsPlainFileName(sku)) {
        QString folder = root;
        if (!folder.endsWith(QLatin1Char('/')))
            folder += QLatin1Char('/');
        stored.load(folder + QStringLiteral("SKUIcons/") + sku + QStringLiteral(".png"));
    }
    if (stored.isNull())
        stored.load(QStringLiteral(":/Resources/OmnivaneU-64x64.png"));
    ShowIcon(stored);
    if (iconUrl.startsWith(QLatin1String("http"), Qt::CaseInsensitive))
        DownloadIcon(QUrl(iconUrl));
}

void CProductWidget::DownloadIcon(const QUrl& url, int redirects)
{
    CStowmaster* app = CStowmaster::Instance();
    QNetworkAccessManager* network = app ? app->GetNetworkAccessManager() : nullptr;
    if (!network)
        return;
    QNetworkReply* reply = network->get(QNetworkRequest(url));
    reply->setProperty(kRedirectsProperty, redirects);
    connect(reply, &QNetworkReply::finished, this, &CProductWidget::OnIconDownloaded);
    // Not tied to the row: a reply that outlives its row is still deleted.
    connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
    if (QWidget* window = app->GetMainWindow()) {
        QMetaObject::invokeMethod(window, "SetBusy", Qt::DirectConnection);
        connect(reply, SIGNAL(finished()), window, SLOT(ClearBusy()));
    }
}

void CProductWidget::OnIconDownloaded()
{
    auto* reply = qobject_cast<QNetworkReply*>(sender());
    if (!reply)
        return;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QUrl target = reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
    const int redirects = reply->property(kRedirectsProperty).toInt();
    if (status != 200 && target.isValid() && !target.isEmpty()) {
        // Bounded, so that a redirection cycle ends.
        if (redirects < kMaxIconRedirects)
            DownloadIcon(reply->url().resolved(target), redirects + 1);
    } else {
        const QImage image = QImage::fromData(reply->readAll());
        const QPixmap picture = QPixmap::fromImage(image);
        if (!picture.isNull()) {
            ShowIcon(picture);
            ProductIconCache().insert(sku, picture);
        }
    }
    reply->deleteLater();
}

void CProductWidget::CheckUpdate()
{
    const auto cached = ProductUpdateCache().constFind(sku);
    if (cached != ProductUpdateCache().constEnd()) {
        ShowUpdateResult(cached.value());
        return;
    }
    auto* watcher = new QFutureWatcher<CServerRequest::CheckUpdateRespoce>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, &CProductWidget::OnCheckUpdateFinished);
    const CVString productName = CVStringFromQString(name);
    const CVVersion installed = version;
    watcher->setFuture(QtConcurrent::run([productName, installed]() {
        CStowmaster* app = CStowmaster::Instance();
        const corvane::stowmaster::CBusyGuard busy(app ? app->GetMainWindow() : nullptr);
        return CServerRequest::CheckUpdate(productName, CVString(), installed);
    }));
}

void CProductWidget::OnCheckUpdateFinished()
{
    auto* watcher = dynamic_cast<QFutureWatcher<CServerRequest::CheckUpdateRespoce>*>(sender());
    if (!watcher)
        return;
    const CServerRequest::CheckUpdateRespoce result = watcher->result();
    ShowUpdateResult(result);
    ProductUpdateCache().insert(sku, result);
    watcher->deleteLater();
}

void CProductWidget::ShowUpdateResult(const CServerRequest::CheckUpdateRespoce& result)
{
    if (informational)
        return;
    link = QStringFromCVString(result.downloadUrl);
    currentLabel->setVisible(link.isEmpty());
    updateButton->setVisible(!link.isEmpty());
    messageLabel->SetShortText(tr("Updated version %1 available.").arg(QStringFromCVString(result.version.ToString())));
    const QString notes = QStringFromCVString(result.releaseNotes);
    messageLabel->SetLongText(notes.isEmpty() ? QString()
                                              : notes + QStringLiteral("<a href=\"#update\">Update Now!</a>"));
    messageLabel->setVisible(!link.isEmpty());
}

void CProductWidget::GetDowndloadUrl()
{
    const auto cached = ProductLinkCache().constFind(sku);
    if (cached != ProductLinkCache().constEnd()) {
        link = cached.value();
        if (installButton)
            installButton->setVisible(!link.isEmpty());
        return;
    }
    auto* watcher = new QFutureWatcher<CServerRequest::DownloadUrlResponce>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, &CProductWidget::OnGetDowndloadUrlFinished);
    const CVString productId = CVStringFromQString(sku);
    watcher->setFuture(QtConcurrent::run([productId]() {
        CStowmaster* app = CStowmaster::Instance();
        if (!app)
            return CServerRequest::DownloadUrlResponce();
        const corvane::stowmaster::CBusyGuard busy(app->GetMainWindow());
        const CServerRequest request(app->GetUserAccount(), CVVersion());
        return request.GetDownloadUrl(productId);
    }));
}

void CProductWidget::OnGetDowndloadUrlFinished()
{
    auto* watcher = dynamic_cast<QFutureWatcher<CServerRequest::DownloadUrlResponce>*>(sender());
    if (!watcher)
        return;
    link = QStringFromCVString(watcher->result().link);
    if (installButton)
        installButton->setVisible(!link.isEmpty());
    ProductLinkCache().insert(sku, link);
    watcher->deleteLater();
}

void CProductWidget::OnMessageLink(const QString& target)
{
    if (target == QLatin1String("#update"))
        Update();
    else if (target == QLatin1String("#launch"))
        Launch();
    else if (target.startsWith(QLatin1String("http"), Qt::CaseInsensitive))
        QDesktopServices::openUrl(QUrl(target));
}
