// One entry of the product list: the full row of an installed or owned
// product (icon, name, version, update state, release notes) or the
// informational row of a recommended one. A row starts its slow work only
// after it was built, and keeps every answer in process-wide caches so that
// the rows of later rebuilds show it at once.
#pragma once

#include "common/CVVersion.h"
#include "stowmaster/services/CServerRequest.h"

#include <QFrame>
#include <QMap>
#include <QPixmap>
#include <QString>

class QElidedLabel;
class QExpandingLabel;
class QLabel;
class QNetworkReply;
class QPushButton;
class QUrl;

class CProductWidget : public QFrame {
    Q_OBJECT

public:
    enum State { Installed, NotInstalled };
    static constexpr int kMaxIconRedirects = 10;

    // The full row.
    CProductWidget(const QString& sku, const QString& name, const CVVersion& version, const QString& iconUrl,
                   State state, QWidget* parent = nullptr);
    // The informational row.
    CProductWidget(const QString& sku, const QString& name, const QString& description, const QString& iconUrl,
                   const QString& infoLink, QWidget* parent = nullptr);
    ~CProductWidget() override;

    void ShowUpdateResult(const corvane::stowmaster::CServerRequest::CheckUpdateRespoce& result);
    void DownloadIcon(const QUrl& url, int redirects = 0);

    // The product's name as shown: every "Corvane " removed.
    static QString DisplayName(const QString& name);
    // The launch file of a product from its catalogue record, or empty.
    static QString FindLaunchPath(const QString& sku);

    State RowState() const noexcept { return state; }
    const QString& Sku() const noexcept { return sku; }
    const QString& Link() const noexcept { return link; }
    const QString& LaunchPath() const noexcept { return launchPath; }
    const CVVersion& Version() const noexcept { return version; }
    QLabel* IconLabel() const noexcept { return iconLabel; }
    QElidedLabel* NameLabel() const noexcept { return nameLabel; }
    QElidedLabel* VersionLabel() const noexcept { return versionLabel; }
    QLabel* CurrentLabel() const noexcept { return currentLabel; }
    QPushButton* UpdateButton() const noexcept { return updateButton; }
    QPushButton* InstallButton() const noexcept { return installButton; }
    QPushButton* InfoButton() const noexcept { return infoButton; }
    QExpandingLabel* MessageLabel() const noexcept { return messageLabel; }

signals:
    void DelayedInitialization();

public slots:
    void Update();
    void Install();
    void Info();
    void SetIcon();
    void OnIconDownloaded();
    void CheckUpdate();
    void OnCheckUpdateFinished();
    void GetDowndloadUrl();
    void OnGetDowndloadUrlFinished();
    void OnMessageLink(const QString& link);
    void Launch();

private:
    void Start();
    void ShowIcon(const QPixmap& picture);

    State state = NotInstalled;
    QString sku;
    QString name;
    QString iconUrl;
    QString link;
    QString launchPath;
    CVVersion version;
    QLabel* iconLabel = nullptr;
    QLabel* currentLabel = nullptr;
    QPushButton* updateButton = nullptr;
    QPushButton* installButton = nullptr;
    QExpandingLabel* messageLabel = nullptr;
    QElidedLabel* nameLabel = nullptr;
    QElidedLabel* versionLabel = nullptr;
    QLabel* descriptionLabel = nullptr;
    QPushButton* infoButton = nullptr;
    bool informational = false;
};

// The process-wide answers of the rows, keyed by product ID; main thread
// only. Never cleared while the program runs.
QMap<QString, QPixmap>& ProductIconCache();
QMap<QString, QString>& ProductLinkCache();
QMap<QString, corvane::stowmaster::CServerRequest::CheckUpdateRespoce>& ProductUpdateCache();
