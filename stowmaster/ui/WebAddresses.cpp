/*
 * Works out the web site and upload server addresses from the settings, with the build's defaults
 * as fallback, and builds complete URLs from them. Both addresses pass through ReadAddress(),
 * which checks a setting before use, and are read again at each call.
 */
#include "stowmaster/ui/WebAddresses.h"

#include "common/RegistrySettings.h"
#include "stowmaster/services/ServerAddresses.h"
#include "stowmaster/ui/QtStrings.h"

#include <QUrlQuery>

namespace corvane::stowmaster::ui {
namespace {

// QUrl gives an IPv6 host without its brackets, hence the bare "::1".
bool IsLoopbackHost(const QString& host)
{
    return host == QLatin1String("127.0.0.1") || host == QLatin1String("localhost") || host == QLatin1String("::1");
}

// The setting when it reads as an address with a scheme the caller accepts
// and a host, else the fallback; no trailing "/".
QString ReadAddress(const char* valueName, const char* fallback, bool httpsOnlyUnlessLoopback)
{
    QString text = QStringFromCVString(ReadSettingString(kServerSettingsSubPath, valueName)).trimmed();
    // Strict parsing rejects a malformed setting instead of repairing it.
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    bool usable =
        url.isValid() && !url.host().isEmpty() && (scheme == QLatin1String("https") || scheme == QLatin1String("http"));
    // With the flag set, http to localhost is kept, while http to another host yields the
    // fallback.
    if (usable && httpsOnlyUnlessLoopback && scheme == QLatin1String("http"))
        usable = IsLoopbackHost(url.host());
    if (!usable)
        text = QString::fromUtf8(fallback);
    // Callers append paths that begin with "/", so a slash left here would be doubled. The
    // fallback is trimmed too.
    while (text.endsWith(QLatin1Char('/')))
        text.chop(1);
    return text;
}

} // namespace

QString WebSite() { return ReadAddress(kWebSiteValue, CORVANE_WEB_SITE, false); }

QString UploadServer() { return ReadAddress(kUploadServerValue, CORVANE_UPLOAD_SERVER, true); }

QUrl ReportUploadUrl() { return QUrl(UploadServer() + QStringLiteral("/uploadreport.php")); }

QUrl HelpPageUrl(const QString& pathTemplate, const QString& email, const CVVersion& version)
{
    // Each arg() fills the lowest-numbered placeholder left, so major comes first: "%1.%2" with
    // version 2.1 gives "2.1".
    QUrl url(WebSite() + pathTemplate.arg(version.major).arg(version.minor));
    QUrlQuery query;
    // A "+" in an address would reach the server as a blank.
    QString encodedEmail = email;
    encodedEmail.replace(QLatin1Char('+'), QLatin1String("%2B"));
    query.addQueryItem(QStringLiteral("email"), encodedEmail);
    query.addQueryItem(QStringLiteral("id"), QStringLiteral("1"));
    query.addQueryItem(QStringLiteral("language"), QStringLiteral("En"));
    query.addQueryItem(QStringLiteral("platform"), QStringLiteral("Win"));
    url.setQuery(query);
    return url;
}

} // namespace corvane::stowmaster::ui
