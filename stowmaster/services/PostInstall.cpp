// Post-install handling, the intro page and the answer to announced updates.
#include "stowmaster/services/CStowmaster.h"

#include "platform/process/WebBrowser.h"
#include "stowmaster/services/Log.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QThreadPool>
#include <QWidget>
#include <QtConcurrent>

#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace corvane::stowmaster {

namespace {

QString FromCV(const CVString& text) { return QString::fromUtf8(text.CStr(), static_cast<int>(text.Length())); }

CVUnicodeString ToWide(const QString& text)
{
    return CVUnicodeString(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<uint64_t>(text.size()));
}

// A catalogue path relative to the program's folder, cleaned; empty when the
// file does not exist. Catalogues written for Windows separate with "\".
QString ResolveProgramRelativeFile(const CVString& value)
{
    QString relative = FromCV(value);
    relative.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QString path = QDir::cleanPath(QCoreApplication::applicationDirPath() + QLatin1Char('/') + relative);
    return QFileInfo::exists(path) ? path : QString();
}

bool LacksCredentials(const CVUserAccount& account) { return account.email.IsEmpty() || account.password.IsEmpty(); }

// The user for whom an installer runs as root: the one who started it
// through sudo or pkexec. None for root itself or an id nobody has.
std::optional<corvane::process::UserAccount> InvokingUser()
{
    for (const char* name : {"SUDO_UID", "PKEXEC_UID"}) {
        const char* text = std::getenv(name);
        if (!text || !*text)
            continue;
        uid_t uid = 0;
        const char* end = text + std::strlen(text);
        const auto [stop, error] = std::from_chars(text, end, uid);
        if (error != std::errc() || stop != end || uid == 0)
            continue;
        if (auto user = corvane::process::LookUpUser(uid))
            return user;
    }
    return std::nullopt;
}

// Opens a product's page in the system's browser. As root no browser runs
// (its remote pages would have every right on the system): the page opens
// for the user who started the installer, or, without one, its address goes
// to standard error and the log for the user to open.
void OpenProductPage(const std::string& address)
{
    if (::geteuid() != 0) {
        corvane::process::OpenWebAddress(address);
        return;
    }
    if (const auto user = InvokingUser(); user && corvane::process::OpenWebAddressAs(*user, address))
        return;
    const CVString told =
        CVString("running as root, no browser is opened; the product's page is ") + CVString(address.c_str());
    ReportToUser("CStowmaster::ProcessPostInstall: ", told);
}

} // namespace

bool CStowmaster::ProcessPostInstall()
{
    if (!HasArgument(QStringLiteral("postinstall")))
        return false;
    QWidget* window = EnsureMainWindow();
    ReadStartupOptions();
    const QString product = GetSku();
    const SkuRecord record = GetSkuRecord(ToWide(product));
    if (!record.id.IsEmpty()) {
        QSettings().setValue(QStringLiteral("LastInstalledSku"), product);
        QtConcurrent::run(QThreadPool::globalInstance(), [this, product] { RegisterInstall(product); });
        if (!record.installLink.IsEmpty()) {
            OpenProductPage(std::string(record.installLink.CStr()));
        } else if (!record.installLinkOffline.IsEmpty()) {
            const QString file = ResolveProgramRelativeFile(record.installLinkOffline);
            if (!file.isEmpty())
                OpenProductPage(QUrl::fromLocalFile(file).toString().toStdString());
        }
        if (LacksCredentials(GetUserAccount())) {
            const QUrl intro = GetIntroUrl();
            if (!intro.isEmpty())
                ShowIntroUrl(window, intro);
        }
    }
    ShowAndRaise(window);
    // Without a window (as root none is made) nothing else would end the
    // program; the destructor still waits for the registration.
    if (!window)
        QCoreApplication::quit();
    return true;
}

QUrl CStowmaster::GetIntroUrl()
{
    const SkuRecord record = GetSkuRecord(ToWide(GetSku()));
    if (IsOnline() && !record.introPageOnline.IsEmpty())
        return QUrl(FromCV(record.introPageOnline));
    if (!record.introPageOffline.IsEmpty()) {
        const QString file = ResolveProgramRelativeFile(record.introPageOffline);
        return file.isEmpty() ? QUrl() : QUrl::fromLocalFile(file);
    }
    if (HasPendingMessages())
        return QUrl(FromCV(TakeFirstMessage().text));
    return QUrl();
}

void CStowmaster::ShowIntroPage()
{
    QWidget* window = EnsureMainWindow();
    const QUrl intro = GetIntroUrl();
    if (!intro.isEmpty())
        ShowIntroUrl(window, intro);
    ShowAndRaise(window);
}

bool CStowmaster::CheckPromotion()
{
    if (GetSku().isEmpty()) {
        // Nothing else would end the program.
        if (!mainWindow.load())
            QCoreApplication::quit();
        return false;
    }
    if (IsOnline() && HasPendingMessages()) {
        QWidget* window = EnsureMainWindow();
        ShowIntroUrl(window, QUrl(FromCV(TakeFirstMessage().text)));
        ShowAndRaise(window);
        return true;
    }
    ShowIntroPage();
    return true;
}

void CStowmaster::OnUpdatesAvailable()
{
    if (!mainWindow.load()) {
        if (!EnsureMainWindow())
            return;
        // The new window connected its own slot: it hears the announcement
        // too, after this slot has run for it once more.
        emit UpdatesAvailable();
    }
    QWidget* window = mainWindow.load();
    bool forceOpen = false;
    {
        std::lock_guard lock(stateLock);
        forceOpen = !pendingMessages.empty() && pendingMessages.front().forceOpen;
    }
    if (forceOpen) {
        window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
        window->show();
        window->raise();
        window->activateWindow();
    } else if (!window->isVisible()) {
        window->setWindowState(window->windowState() | Qt::WindowMinimized);
        window->show();
        window->raise();
    }
    emit UpdatesNumberChanged();
    QApplication::alert(window);
}

} // namespace corvane::stowmaster
