// Start-up options, host names, catalogue records and the information mode.
#include "stowmaster/services/CStowmaster.h"

#include "common/DesktopHelpers.h"
#include "common/HostTable.h"
#include "common/RegistrySettings.h"
#include "common/XmlFile.h"
#include "stowmaster/services/Log.h"

#include <QSettings>
#include <QWidget>

namespace corvane::stowmaster {

namespace {

CVString ToCV(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    return CVString(utf8.constData(), static_cast<uint64_t>(utf8.size()));
}

QString FromCV(const CVString& text) { return QString::fromUtf8(text.CStr(), static_cast<int>(text.Length())); }

CVUnicodeString ToWide(const QString& text)
{
    return CVUnicodeString(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<uint64_t>(text.size()));
}

// A file larger, deeper or with more entries than any real one of its kind
// is left out, with one line in the log.
void LogSkippedFile(const char* tag, const Common::XmlKind& kind, const CVUnicodeString& path, Common::XmlStatus status)
{
    if (Common::IsOverLimit(status))
        LogTagged(tag, "%s %s skipped: %s", kind.name, path, Common::DescribeXmlRefusal(status, kind.limits).c_str());
}

SkuRecord LoadCatalogue(const char* tag, const CVUnicodeString& path)
{
    SkuRecord record;
    Common::XmlStatus status = Common::XmlStatus::kUnreadable;
    LoadSkuFile(record, path, &status);
    LogSkippedFile(tag, Common::kCatalogueXml, path, status);
    return record;
}

} // namespace

bool IsStandaloneHost(const QString& hostName)
{
    for (const char* name : {"LettrixStandalone", "LettrixLiveStandalone", "Standalone"}) {
        const QString standalone = QString::fromLatin1(name);
        if (hostName.size() != standalone.size())
            continue;
        bool equal = true;
        for (int i = 0; i < hostName.size() && equal; ++i) {
            ushort a = hostName.at(i).unicode();
            ushort b = standalone.at(i).unicode();
            if (a >= 'A' && a <= 'Z')
                a = static_cast<ushort>(a - 'A' + 'a');
            if (b >= 'A' && b <= 'Z')
                b = static_cast<ushort>(b - 'A' + 'a');
            equal = a == b;
        }
        if (equal)
            return true;
    }
    return false;
}

void CStowmaster::ReadStartupOptions()
{
    QString product;
    {
        std::lock_guard lock(stateLock);
        product = sku;
    }
    GetArgument(QStringLiteral("sku"), product);
    if (product.isEmpty())
        GetArgument(QStringLiteral("skuid"), product);
    QString skuFile;
    if (product.isEmpty() && GetArgument(QStringLiteral("skufile"), skuFile) && !skuFile.isEmpty()) {
        const SkuRecord record = LoadCatalogue("ReadStartupOptions", ToWide(skuFile));
        product = QString::fromUtf16(record.id.Data(), static_cast<int>(record.id.Length()));
    }
    if (product.isEmpty())
        product = QSettings().value(QStringLiteral("LastInstalledSku")).toString();
    {
        std::lock_guard lock(stateLock);
        sku = product;
    }

    ResolveHost(QStringLiteral("host"));

    QString text;
    if (GetArgument(QStringLiteral("version"), text) && !text.isEmpty()) {
        const CVVersion parsed = CVVersion::Parse(ToCV(text));
        std::lock_guard lock(stateLock);
        version = parsed;
    }
    if (GetArgument(QStringLiteral("features"), text)) {
        std::lock_guard lock(stateLock);
        hostFeatures = text;
    }
    if (GetArgument(QStringLiteral("content"), text)) {
        std::lock_guard lock(stateLock);
        hostContent = text;
    }
}

void CStowmaster::ResolveHost(const QString& key)
{
    QString candidate;
    GetArgument(key, candidate);
    SetHost(candidate);
    if (!candidate.isEmpty() && !IsStandaloneHost(candidate))
        return;
    candidate = QSettings().value(QStringLiteral("LastUsedHostName")).toString();
    SetHost(candidate);
    if (!candidate.isEmpty() && !IsStandaloneHost(candidate))
        return;
    SetHost(FromCV(ReadSettingString("Common", "LastUsedHostName")));
}

void CStowmaster::SetHost(const QString& candidate)
{
    if (candidate.isEmpty())
        return;
    const bool standalone = IsStandaloneHost(candidate);
    {
        std::lock_guard lock(stateLock);
        if (!hostName.isEmpty() && standalone)
            return;
        hostName = candidate;
    }
    if (!standalone)
        QSettings().setValue(QStringLiteral("LastUsedHostName"), candidate);
}

CVString CStowmaster::GetHostDescription(const CVString& defaultText) const
{
    const QString name = GetHostName();
    if (name.isEmpty())
        return defaultText;
    const CVString utf8 = ToCV(name);
    if (const HostEntry* entry = FindHostEntry(utf8))
        return CVString(entry->displayName);
    return utf8;
}

SkuRecord CStowmaster::GetSkuRecord(const CVUnicodeString& productId)
{
    std::lock_guard lock(skuCacheLock);
    if (auto found = skuCache.find(productId); found != skuCache.end())
        return found->second;
    SkuRecord record;
    const CVUnicodeString root = GetInstallRootFolder();
    // Without an installation nothing is read: a bare "SKU/..." path would
    // be taken from the current folder. Product IDs also arrive in the
    // server's inventory, so only an ID that is one plain file-name part
    // names a catalogue file at all.
    if (!root.IsEmpty() && IsPlainProductId(productId))
        record = LoadCatalogue("GetSkuRecord", root + CVUnicodeString(u"SKU/") + productId + CVUnicodeString(u".xml"));
    skuCache.emplace(productId, record);
    return record;
}

InstallationStatus LoadInstallationStatusFile()
{
    InstallationStatus installed;
    const CVUnicodeString root = GetInstallRootFolder();
    if (root.IsEmpty())
        return installed;
    const CVUnicodeString path = root + CVUnicodeString(u"InstallationStatusFile.xml");
    Common::XmlStatus status = Common::XmlStatus::kUnreadable;
    ReadInstallationStatus(installed, path, &status);
    LogSkippedFile("LoadInstallationStatusFile", Common::kInstallationStatusXml, path, status);
    return installed;
}

void CStowmaster::ShowInfoWindow()
{
    if (!HasArgument(QStringLiteral("info")))
        return;
    ReadStartupOptions();
    InfoPageRequest request;
    GetArgument(QStringLiteral("family"), request.family);
    GetArgument(QStringLiteral("dll"), request.dll);
    GetArgument(QStringLiteral("modulondll"), request.modulonDll);
    QString flags;
    GetArgument(QStringLiteral("flags"), flags);
    bool isNumber = false;
    const uint value = flags.toUInt(&isNumber, 10);
    request.flags = isNumber ? value : 0;
    request.hostDescription = FromCV(GetHostDescription(CVString()));

    QWidget* window = EnsureMainWindow();
    if (!window)
        return;
    const MainWindowHooks& hooks = CurrentMainWindowHooks();
    if (hooks.showInfoPage)
        hooks.showInfoPage(window, request);
    ShowAndRaise(window);
}

} // namespace corvane::stowmaster
