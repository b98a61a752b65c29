// The status poll's counters against what the user has already seen, kept in
// the desktop program's own QSettings.
#include "stowmaster/services/CServerRequest.h"

#include <QSettings>
#include <QString>

namespace corvane::stowmaster {
namespace {

bool IsAboveSeen(const char* key, int32_t counter)
{
    const QSettings programSettings(QStringLiteral("Corvane"), QStringLiteral("Stowmaster"));
    return programSettings.value(QString::fromLatin1(key), 0).toInt() < counter;
}

} // namespace

bool CServerRequest::GetStatusResponce::HasNewProducts() const
{
    return IsAboveSeen("LastProductUpdateTime", products);
}

bool CServerRequest::GetStatusResponce::HasNewNews() const { return IsAboveSeen("LastNewsUpdateTime", news); }

bool CServerRequest::GetStatusResponce::HasNewLearn() const { return IsAboveSeen("LastLearnUpdateTime", learn); }

} // namespace corvane::stowmaster
