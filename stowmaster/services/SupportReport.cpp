// The support report: the program's state, the maker's settings names, the
// installation's files and the logs, as UTF-8 text with a byte order mark and
// carriage return and line feed at the end of every line, as the vendor's
// support reads it. The password is never written.
#include "stowmaster/services/CStowmaster.h"

#include "common/CVVersion.h"
#include "common/DesktopHelpers.h"
#include "common/RegistrySettings.h"
#include "platform/settings/SettingsStore.h"
#include "stowmaster/services/Log.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTextStream>

#include <sys/utsname.h>

#include <algorithm>
#include <string>

namespace corvane::stowmaster {

namespace {

constexpr const char kSeparator[] = "--------------------";
constexpr const char kMakerKey[] = "Software\\Corvane";

QString FromCV(const CVString& text) { return QString::fromUtf8(text.CStr(), static_cast<int>(text.Length())); }

QString FromWide(const CVUnicodeString& text)
{
    return QString::fromUtf16(text.CStr(), static_cast<int>(text.Length()));
}

CVUnicodeString ToWide(const QString& text)
{
    return CVUnicodeString(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<uint64_t>(text.size()));
}

// Every value below a key as "sub/key/name", values of a key before its
// sub-keys; the key's default value shows as "Default", as Qt's settings name
// it.
int ListValueNames(QTextStream& stream, corvane::settings::Hive hive, const std::string& keyPath,
                   const QString& relative)
{
    int listed = 0;
    std::vector<corvane::settings::ValueEntry> values;
    if (corvane::settings::ListValues(hive, keyPath, &values) == corvane::settings::Status::Ok) {
        for (const auto& value : values) {
            const QString name = value.name.empty() ? QStringLiteral("Default") : QString::fromStdString(value.name);
            stream << (relative.isEmpty() ? name : relative + QLatin1Char('/') + name) << '\n';
            ++listed;
        }
    }
    std::vector<std::string> subkeys;
    if (corvane::settings::ListSubkeys(hive, keyPath, &subkeys) != corvane::settings::Status::Ok)
        return listed;
    for (const std::string& subkey : subkeys) {
        const QString sub = QString::fromStdString(subkey);
        listed += ListValueNames(stream, hive, keyPath + "\\" + subkey,
                                 relative.isEmpty() ? sub : relative + QLatin1Char('/') + sub);
    }
    return listed;
}

// A hive's heading and its value names joined by line ends, then a line end:
// a hive without values leaves one empty line.
void ListHive(QTextStream& stream, const char* heading, corvane::settings::Hive hive)
{
    stream << heading << '\n';
    if (ListValueNames(stream, hive, kMakerKey, QString()) == 0)
        stream << '\n';
}

// The program's own settings file (Qt's, for what it remembers between runs:
// the last host, the last installed product): its path, then its key names
// line by line like the hives, one empty line when it has none.
void ListProgramSettings(QTextStream& stream)
{
    const QSettings settings;
    stream << QDir::toNativeSeparators(settings.fileName()) << '\n';
    QStringList keys = settings.allKeys();
    std::sort(keys.begin(), keys.end());
    for (const QString& key : keys)
        stream << key << '\n';
    if (keys.isEmpty())
        stream << '\n';
}

// The running kernel: "Linux <release> <machine>".
QString SystemLine()
{
    struct utsname name {};
    if (uname(&name) != 0)
        return QStringLiteral("Linux");
    return QString::fromUtf8(name.sysname) + QLatin1Char(' ') + QString::fromUtf8(name.release) + QLatin1Char(' ') +
           QString::fromUtf8(name.machine);
}

// Writes through to another device with every line feed that does not follow
// a carriage return turned into carriage return and line feed, so lines of
// copied files that already end so are left as they are.
class CrLfWriter : public QIODevice {
public:
    explicit CrLfWriter(QIODevice* target) : target(target) { open(QIODevice::WriteOnly); }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override
    {
        QByteArray converted;
        converted.reserve(static_cast<int>(size + size / 16 + 2));
        for (qint64 i = 0; i < size; ++i) {
            if (data[i] == '\n' && !afterCarriageReturn)
                converted.append('\r');
            converted.append(data[i]);
            afterCarriageReturn = data[i] == '\r';
        }
        if (target->write(converted) != converted.size())
            return -1;
        return size;
    }

private:
    QIODevice* target;
    bool afterCarriageReturn = false;
};

// A folder's entries by name, letters compared without case as the
// installer's file system lists them; independent of the locale.
QFileInfoList SortedEntries(const QString& folder, const QStringList& filters)
{
    QFileInfoList entries = QDir(folder).entryInfoList(
        filters, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::NoSort);
    std::sort(entries.begin(), entries.end(), [](const QFileInfo& a, const QFileInfo& b) {
        const int folded = QString::compare(a.fileName(), b.fileName(), Qt::CaseInsensitive);
        return folded != 0 ? folded < 0 : QString::compare(a.fileName(), b.fileName(), Qt::CaseSensitive) < 0;
    });
    return entries;
}

// Native paths below a folder, each entry before its contents, by name.
void ListTree(QTextStream& stream, const QString& folder)
{
    const QFileInfoList entries = SortedEntries(folder, {});
    for (const QFileInfo& entry : entries) {
        stream << QDir::toNativeSeparators(entry.filePath()) << '\n';
        if (entry.isDir() && !entry.isSymLink())
            ListTree(stream, entry.filePath());
    }
}

// The effect manager library beside the program, else in the common
// installation folder.
CVVersion ModulonVersion()
{
    const QString beside = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("Modulon64.so"));
    CVVersion version;
    if (GetFileVersionString(ToWide(beside), nullptr, nullptr, &version))
        return version;
    const CVString common = ReadSettingString("Common", "Install Path 64");
    if (!common.IsEmpty() && common.CharAt(0) == '/') {
        const QString inCommon = QDir(FromCV(common)).filePath(QStringLiteral("Modulon64.so"));
        if (GetFileVersionString(ToWide(inCommon), nullptr, nullptr, &version))
            return version;
    }
    return CVVersion{};
}

} // namespace

void AppendFileBlock(QTextStream& stream, const QString& path)
{
    stream << QDir::toNativeSeparators(path) << '\n';
    QFile file(path);
    if (file.open(QIODevice::ReadOnly))
        stream << QString::fromUtf8(file.readAll());
    stream << '\n';
}

void AppendFolderBlocks(QTextStream& stream, const QString& folder, const QString& nameFilter)
{
    const QFileInfoList entries = SortedEntries(folder, {nameFilter});
    for (const QFileInfo& entry : entries) {
        AppendFileBlock(stream, entry.filePath());
        stream << '\n';
    }
}

bool CStowmaster::BuildSupportReport(QIODevice* device)
{
    if (!device)
        return false;
    CrLfWriter lines(device);
    QTextStream stream(&lines);
    stream.setCodec("UTF-8");
    stream.setGenerateByteOrderMark(true);

    const QString root = FromWide(GetInstallRootFolder());

    stream << QDateTime::currentDateTime().toString(QStringLiteral("yyyy/MM/dd hh:mm:ss")) << '\n';
    stream << QCoreApplication::arguments().join(QLatin1Char(' ')) << '\n';
    stream << SystemLine() << '\n';
    {
        std::lock_guard lock(stateLock);
        stream << "Stowmaster " << FromCV(programVersion.ToString()) << '\n';
    }
    stream << "Modulon " << FromCV(ModulonVersion().ToString()) << '\n';
    stream << kSeparator << '\n';
    {
        std::lock_guard lock(stateLock);
        stream << "sku = " << sku << '\n';
        stream << "hostName = " << hostName << '\n';
        stream << "hostFeatures = " << hostFeatures << '\n';
        stream << "hostContent = " << hostContent << '\n';
        stream << "version = " << FromCV(version.ToString()) << '\n';
        stream << "isOnline = " << (online ? 1 : 0) << '\n';
        stream << "account.firstName = " << FromCV(account.firstName) << '\n';
        stream << "account.lastName = " << FromCV(account.lastName) << '\n';
        stream << "account.company = " << FromCV(account.company) << '\n';
        stream << "account.email = " << FromCV(account.email) << '\n';
        stream << "loginResult = " << loginResult.result << '\n';
        stream << "inventoryResult = " << inventory.result << '\n';
        stream << "reportStatusResult = " << reportStatus.result << '\n';
    }
    stream << kSeparator << '\n';
    ListHive(stream, "HKLM/Software/Corvane", corvane::settings::Hive::Machine);
    ListHive(stream, "HKCU/Software/Corvane", corvane::settings::Hive::User);
    ListProgramSettings(stream);
    stream << kSeparator << '\n';
    // Without an installation the blocks name their files but read nothing:
    // an empty root would otherwise mean the file system's root.
    if (root.isEmpty()) {
        stream << "InstallationStatusFile.xml" << '\n' << '\n';
    } else {
        AppendFileBlock(stream, root + QStringLiteral("InstallationStatusFile.xml"));
        AppendFolderBlocks(stream, root + QStringLiteral("SKU"), QStringLiteral("*"));
    }
    stream << kSeparator << '\n';
    const QString logs = FromWide(GetLogFolder());
    AppendFileBlock(stream, logs + QString::fromLatin1(kDefaultLogName));
    AppendFileBlock(stream, logs + QStringLiteral("Stowdeck.Cleanup.log"));
    stream << kSeparator << '\n';
    if (!root.isEmpty())
        ListTree(stream, QDir::cleanPath(root));
    stream.flush();
    return true;
}

} // namespace corvane::stowmaster
