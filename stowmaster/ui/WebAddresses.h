// The vendor's web addresses that the windows open or load. Each host is the
// setting of that name under "Stowmaster" when it holds a usable value, else
// the build's default:
//
//   "Web Site"       scheme and host of the vendor's web site (news and
//                    tutorial pages, support and help pages, the home page
//                    given to recommended products); "https" or "http".
//   "Upload Server"  scheme and host that take support reports; "https", or
//                    "http" to a loopback host only, because a report carries
//                    the user's e-mail address and logs.
#pragma once

#include "common/CVVersion.h"

#include <QString>
#include <QUrl>

namespace corvane::stowmaster::ui {

inline constexpr const char kWebSiteValue[] = "Web Site";
inline constexpr const char kUploadServerValue[] = "Upload Server";

// Without a trailing "/".
QString WebSite();
QString UploadServer();

// The upload page: "/uploadreport.php" on the upload server.
QUrl ReportUploadUrl();

// The help page of a program version: "/support/stowdk/<major>.<minor>/" on
// the web site with the query email, id=1, language=En, platform=Win in that
// order.
QUrl HelpPageUrl(const QString& pathTemplate, const QString& email, const CVVersion& version);

} // namespace corvane::stowmaster::ui
