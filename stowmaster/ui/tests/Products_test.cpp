#include "stowmaster/ui/tests/UiTestSupport.h"

#include "common/DesktopHelpers.h"
#include "common/RegistrySettings.h"
#include "stowmaster/ui/CProductWidget.h"
#include "stowmaster/ui/CProductsPage.h"
#include "stowmaster/ui/CTabWidget.h"
#include "stowmaster/ui/Labels.h"
#include "stowmaster/ui/QtStrings.h"

#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QStyle>
#include <QTest>
#include <QVBoxLayout>

#include <filesystem>
#include <fstream>

using corvane::testing::window::App;
using corvane::testing::window::Settle;
using corvane::testing::window::UiEnvironment;
using corvane::testing::window::WaitFor;
using corvane::testing::window::Window;

namespace {

// An installation of its own for each test: "Install Path 64" points at
// <root>/<name>/CorvaneFX, so the status file and the "SKU" folder sit in
// <root>/<name>/.
class ProductsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        UiEnvironment::replies.Clear();
        UiEnvironment::replies.Set("reportstatus", "<reportstatus><status>SUCCESS</status></reportstatus>");
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        installRoot = UiEnvironment::root / (std::string("install-") + info->name());
        std::filesystem::create_directories(installRoot / "CorvaneFX");
        std::filesystem::create_directories(installRoot / "SKU");
        ASSERT_TRUE(WriteRegistryStringUser(CVUnicodeString(u"Common"), CVUnicodeString(u"Install Path 64"),
                                            CVUnicodeString((installRoot / "CorvaneFX").c_str())));
        QSettings(QStringLiteral("Corvane"), QStringLiteral("Stowmaster")).remove(QStringLiteral("CollapseProducts"));
        SetInventory("<inventory><status>FAILED</status></inventory>");
    }

    void WriteFile(const std::filesystem::path& path, const std::string& text)
    {
        std::ofstream(path, std::ios::binary) << text;
    }

    // Installed products as (ID, name, build), in file order.
    void WriteStatus(const std::vector<std::array<const char*, 3>>& products)
    {
        std::string xml = "<install><products>";
        for (const auto& p : products)
            xml += std::string("<sku ID=\"") + p[0] + "\" name=\"" + p[1] + "\" build=\"" + p[2] + "\"/>";
        xml += "</products></install>";
        WriteFile(installRoot / "InstallationStatusFile.xml", xml);
    }

    void WriteCatalogue(const char* id, const char* name, const char* pluginsMask, const std::string& extra = "")
    {
        WriteFile(installRoot / "SKU" / (std::string(id) + ".xml"),
                  std::string("<product><sku ID=\"") + id + "\" name=\"" + name +
                      "\"/><families><family name=\"Lumen\"><pluginsmask name=\"" + pluginsMask +
                      "\"/></family></families><hosts><host name=\"All\"/></hosts>" + extra + "</product>");
    }

    void SetInventory(const std::string& body)
    {
        UiEnvironment::replies.Set("inventory", body);
        App()->ProcessGetInventory();
        Settle();
    }

    // The rows and labels of the page's layout, in order (the stretch left
    // out).
    static std::vector<QWidget*> Entries(CProductsPage& page)
    {
        std::vector<QWidget*> entries;
        for (int i = 0; i < page.Layout()->count(); ++i)
            if (QWidget* widget = page.Layout()->itemAt(i)->widget())
                entries.push_back(widget);
        return entries;
    }

    std::filesystem::path installRoot;
};

CProductWidget* Row(QWidget* widget) { return qobject_cast<CProductWidget*>(widget); }

// Stands in for the desktop's handler of local files while it is installed.
class FileOpener : public QObject {
    Q_OBJECT

public:
    FileOpener() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "Open"); }
    ~FileOpener() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }

    QList<QUrl> opened;

public slots:
    void Open(const QUrl& url) { opened.append(url); }
};

} // namespace

TEST_F(ProductsTest, ListsInstalledNewestFirstThenOwnedThenRecommended)
{
    WriteStatus({{"Common", "Common files", "1.0.0.0"},
                 {"OLD-1", "Corvane Lumen Old", "1.2.3.4"},
                 {"NEW-1", "Corvane Lumen New", "2.0.170512"},
                 {"NEW-1", "Corvane Lumen New", "2.0.170512"},
                 {"cOmMoN", "More common files", "1.0"}});
    SetInventory(R"(<inventory><status>success</status>
      <products>
        <product><sku>new-1</sku><name>New</name><icon>https://i/new.png</icon></product>
        <product><sku>OWNED-1</sku><name>Corvane Owned</name></product>
      </products>
      <recommended>
        <product><sku>OLD-1</sku><name>Old again</name></product>
        <product><sku>REC-1</sku><name>Recommended</name></product>
      </recommended></inventory>)");

    CProductsPage page;
    const std::vector<QWidget*> entries = Entries(page);
    ASSERT_EQ(entries.size(), 7u);
    ASSERT_TRUE(Row(entries[0]) && Row(entries[1]) && Row(entries[2]) && Row(entries[3]));
    EXPECT_EQ(Row(entries[0])->Sku(), QStringLiteral("NEW-1"));
    EXPECT_EQ(Row(entries[1])->Sku(), QStringLiteral("NEW-1"));
    EXPECT_EQ(Row(entries[2])->Sku(), QStringLiteral("OLD-1"));
    EXPECT_EQ(Row(entries[3])->Sku(), QStringLiteral("OWNED-1"));
    EXPECT_EQ(Row(entries[3])->RowState(), CProductWidget::NotInstalled);
    EXPECT_EQ(entries[4]->objectName(), QStringLiteral("recommended"));
    EXPECT_EQ(Row(entries[5])->Sku(), QStringLiteral("OLD-1"));
    EXPECT_TRUE(Row(entries[5])->property("informational").toBool());
    EXPECT_EQ(Row(entries[6])->Sku(), QStringLiteral("REC-1"));
    EXPECT_FALSE(Row(entries[6])->InfoButton()->isHidden());

    EXPECT_TRUE(entries[0]->property("first").toBool());
    for (size_t i = 1; i < entries.size(); ++i)
        EXPECT_FALSE(entries[i]->property("first").toBool()) << i;

    // The build rule moves a large third number into the build.
    EXPECT_EQ(Row(entries[0])->Version(), (CVVersion{2, 0, 0, 170512}));
    EXPECT_EQ(Row(entries[2])->VersionLabel()->FullText(), QStringLiteral("Version 1.2.4"));
    EXPECT_FALSE(Row(entries[2])->VersionLabel()->isHidden());
    EXPECT_TRUE(Row(entries[3])->VersionLabel()->isHidden());
    EXPECT_EQ(Row(entries[2])->NameLabel()->FullText(), QStringLiteral("Lumen Old"));
}

TEST_F(ProductsTest, ContainedProductsAreHiddenUnlessCollapsingIsOff)
{
    WriteCatalogue("BIG-2", "Big", "FF");
    WriteCatalogue("SMALL-2", "Small", "0F");
    WriteCatalogue("TWIN-A", "Twin A", "30");
    WriteCatalogue("TWIN-B", "Twin B", "30");
    WriteStatus({{"SMALL-2", "Small", "1.0"},
                 {"BIG-2", "Big", "1.0"},
                 {"TWIN-A", "Twin A", "1.0"},
                 {"TWIN-B", "Twin B", "1.0"},
                 {"LONE-2", "Lone", "1.0"}});
    const std::string before = corvane::testing::window::DefaultLog();
    CProductsPage page;
    std::map<QString, bool> hidden;
    for (QWidget* entry : Entries(page))
        if (CProductWidget* row = Row(entry))
            hidden[row->Sku()] = row->isHidden();
    EXPECT_TRUE(hidden[QStringLiteral("SMALL-2")]);
    EXPECT_FALSE(hidden[QStringLiteral("BIG-2")]);
    EXPECT_TRUE(hidden[QStringLiteral("TWIN-A")]); // equal masks: each contains the other
    EXPECT_TRUE(hidden[QStringLiteral("TWIN-B")]);
    EXPECT_FALSE(hidden[QStringLiteral("LONE-2")]); // no catalogue file
    const std::string log = corvane::testing::window::DefaultLog().substr(before.size());
    EXPECT_EQ(corvane::testing::window::CountOf(log, "Widget for SMALL-2 'Small' is hidden by BIG-2 'Big'"), 1u) << log;

    QSettings(QStringLiteral("Corvane"), QStringLiteral("Stowmaster"))
        .setValue(QStringLiteral("CollapseProducts"), false);
    page.Update();
    for (QWidget* entry : Entries(page)) {
        if (CProductWidget* row = Row(entry)) {
            EXPECT_FALSE(row->isHidden()) << row->Sku().toStdString();
        }
    }
}

TEST_F(ProductsTest, EmptyNoticeOnlyWhenNothingIsListed)
{
    CProductsPage page;
    std::vector<QWidget*> entries = Entries(page);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0]->objectName(), QStringLiteral("empty"));
    EXPECT_EQ(qobject_cast<QLabel*>(entries[0])->text(), QStringLiteral("Couldn't find any products."));

    // Rows that are all hidden still count: no notice.
    WriteCatalogue("SAME-A", "Same A", "1");
    WriteCatalogue("SAME-B", "Same B", "1");
    WriteStatus({{"SAME-A", "Same A", "1.0"}, {"SAME-B", "Same B", "1.0"}});
    page.Update();
    entries = Entries(page);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_TRUE(entries[0]->isHidden() && entries[1]->isHidden());

    // A rebuild follows the inventory signal; the old rows go later.
    QPointer<QWidget> old = entries[0];
    SetInventory("<inventory><status>success</status><products><product><sku>OWNED-3</sku><name>Owned</name>"
                 "</product></products></inventory>");
    EXPECT_TRUE(old.isNull());
    entries = Entries(page);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(Row(entries[2])->Sku(), QStringLiteral("OWNED-3"));
    EXPECT_FALSE(entries[2]->property("first").toBool());
}

TEST_F(ProductsTest, UpdateResultDecidesTheRowsState)
{
    CProductWidget row(QStringLiteral("UPD-1"), QStringLiteral("Corvane Lumen"), CVVersion{1, 0, 0, 5}, QString(),
                       CProductWidget::Installed);
    corvane::stowmaster::CServerRequest::CheckUpdateRespoce update;
    update.version = CVVersion{2, 1, 0, 7};
    update.downloadUrl = "https://d/lumen.run";
    update.releaseNotes = "<p>Faster</p>";
    row.ShowUpdateResult(update);
    EXPECT_EQ(row.Link(), QStringLiteral("https://d/lumen.run"));
    EXPECT_FALSE(row.UpdateButton()->isHidden());
    EXPECT_TRUE(row.CurrentLabel()->isHidden());
    EXPECT_FALSE(row.MessageLabel()->isHidden());
    EXPECT_EQ(row.MessageLabel()->text(), QStringLiteral("Updated version 2.1.7 available."));
    EXPECT_EQ(row.MessageLabel()->LongText(), QStringLiteral("<p>Faster</p><a href=\"#update\">Update Now!</a>"));

    update.releaseNotes.Clear();
    row.ShowUpdateResult(update);
    EXPECT_FALSE(row.MessageLabel()->HasArrow());

    // A newer release without an address counts as current.
    update.downloadUrl.Clear();
    row.ShowUpdateResult(update);
    EXPECT_FALSE(row.CurrentLabel()->isHidden());
    EXPECT_TRUE(row.UpdateButton()->isHidden());
    EXPECT_TRUE(row.MessageLabel()->isHidden());
}

TEST_F(ProductsTest, NamesLoseTheMakersWordOnlyAsWritten)
{
    const std::pair<const char*, const char*> cases[] = {
        {"Corvane Lumen", "Lumen"},
        {"Corvane Corvane Lumen by Corvane Labs", "Lumen by Labs"},
        {"corvane Lumen", "corvane Lumen"},
        {"CorvaneLumen", "CorvaneLumen"},
        {"", ""},
    };
    for (const auto& [name, shown] : cases)
        EXPECT_EQ(CProductWidget::DisplayName(QString::fromUtf8(name)), QString::fromUtf8(shown)) << name;
}

TEST_F(ProductsTest, InstalledRowChecksOnceAndLaterRowsUseTheCache)
{
    CProductWidget first(QStringLiteral("CHK-1"), QStringLiteral("Lumen"), CVVersion{1, 0, 0, 0}, QString(),
                         CProductWidget::Installed);
    EXPECT_TRUE(first.CurrentLabel()->isHidden()); // nothing until the event loop runs
    ASSERT_TRUE(WaitFor([&] { return ProductUpdateCache().contains(QStringLiteral("CHK-1")); }));
    EXPECT_FALSE(first.CurrentLabel()->isHidden()); // the feed named nothing newer

    corvane::stowmaster::CServerRequest::CheckUpdateRespoce cached;
    cached.version = CVVersion{9, 0, 0, 1};
    cached.downloadUrl = "https://d/cached.run";
    ProductUpdateCache().insert(QStringLiteral("CHK-1"), cached);
    CProductWidget second(QStringLiteral("CHK-1"), QStringLiteral("Lumen"), CVVersion{1, 0, 0, 0}, QString(),
                          CProductWidget::Installed);
    QCoreApplication::processEvents();
    EXPECT_EQ(second.Link(), QStringLiteral("https://d/cached.run"));
    EXPECT_FALSE(second.UpdateButton()->isHidden());
}

TEST_F(ProductsTest, OwnedRowAsksForItsLinkOnce)
{
    corvane::testing::window::SetAccount("ada@example.com", "secret");
    UiEnvironment::replies.Set("getlink", "<getlink><status>SUCCESS</status><link>https://d/own.run</link></getlink>");
    CProductWidget row(QStringLiteral("LINK-1"), QStringLiteral("Owned"), CVVersion{}, QString(),
                       CProductWidget::NotInstalled);
    ASSERT_TRUE(WaitFor([&] { return !row.InstallButton()->isHidden(); }));
    EXPECT_EQ(row.Link(), QStringLiteral("https://d/own.run"));
    EXPECT_EQ(ProductLinkCache().value(QStringLiteral("LINK-1")), QStringLiteral("https://d/own.run"));
    EXPECT_TRUE(row.VersionLabel()->isHidden());

    UiEnvironment::replies.Clear();
    CProductWidget again(QStringLiteral("LINK-1"), QStringLiteral("Owned"), CVVersion{}, QString(),
                         CProductWidget::NotInstalled);
    QCoreApplication::processEvents();
    EXPECT_FALSE(again.InstallButton()->isHidden());
    Settle();
    EXPECT_FALSE(UiEnvironment::replies.Asked("getlink"));

    // A refusal is cached as no link: no button.
    UiEnvironment::replies.Set("getlink", "<getlink><status>FAILED</status></getlink>");
    CProductWidget refused(QStringLiteral("LINK-2"), QStringLiteral("Other"), CVVersion{}, QString(),
                           CProductWidget::NotInstalled);
    ASSERT_TRUE(WaitFor([&] { return ProductLinkCache().contains(QStringLiteral("LINK-2")); }));
    EXPECT_TRUE(refused.InstallButton()->isHidden());
}

TEST_F(ProductsTest, LaunchFileComesFromTheFirstShortcutBelowTheProgramFolder)
{
    WriteCatalogue("RUN-1", "Runner", "1",
                   "<installFiles><directory fileName=\"CorvaneFX\"><directory fileName=\"Apps\">"
                   "<file fileName=\"plain.txt\"/><file fileName=\"run.sh\"><shortCut name=\"Run\" dir=\"Menu\"/>"
                   "</file></directory></directory></installFiles>");
    WriteCatalogue("RUN-2", "No shortcut", "1",
                   "<installFiles><directory fileName=\"Other\"><file fileName=\"run.sh\">"
                   "<shortCut name=\"Run\" dir=\"Menu\"/></file></directory></installFiles>");
    const QString root = QStringFromCVUnicodeString(GetInstallRootFolder());
    CProductWidget runner(QStringLiteral("RUN-1"), QStringLiteral("Runner"), CVVersion{1, 0, 0, 0}, QString(),
                          CProductWidget::Installed);
    EXPECT_EQ(runner.LaunchPath(), root + QStringLiteral("Apps/run.sh"));
    EXPECT_TRUE(runner.NameLabel()->property("clickable").toBool());
    EXPECT_EQ(runner.NameLabel()->cursor().shape(), Qt::PointingHandCursor);
    runner.Launch(); // the file does not exist: nothing happens

    CProductWidget plain(QStringLiteral("RUN-2"), QStringLiteral("Plain"), CVVersion{1, 0, 0, 0}, QString(),
                         CProductWidget::Installed);
    EXPECT_TRUE(plain.LaunchPath().isEmpty());
    EXPECT_FALSE(plain.NameLabel()->property("clickable").toBool());
    EXPECT_EQ(plain.NameLabel()->cursor().shape(), Qt::ArrowCursor);
}

TEST_F(ProductsTest, LaunchStartsAProgramItselfAndHandsOtherFilesToTheDesktop)
{
    const std::filesystem::path apps = installRoot / "Apps";
    std::filesystem::create_directories(apps);
    const std::filesystem::path marker = installRoot / "started.txt";
    const auto executable = std::filesystem::perms::owner_all;
    WriteFile(apps / "start.sh", "#!/bin/sh\necho \"$0\" > '" + marker.string() + "'\n");
    std::filesystem::permissions(apps / "start.sh", executable);
    WriteFile(apps / "notes.txt", "read me\n");
    // Executable, but no program: no interpreter line, no machine code.
    WriteFile(apps / "bare", "just text\n");
    std::filesystem::permissions(apps / "bare", executable);
    const struct {
        const char* id;
        const char* file;
        bool started; // else handed to the desktop
    } cases[] = {{"RUNX-1", "start.sh", true}, {"RUNX-2", "notes.txt", false}, {"RUNX-3", "bare", false}};
    FileOpener opener;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        WriteCatalogue(c.id, "Runner", "1",
                       std::string("<installFiles><directory fileName=\"CorvaneFX\"><directory fileName=\"Apps\">"
                                   "<file fileName=\"") +
                           c.file +
                           "\"><shortCut name=\"Run\" dir=\"Menu\"/></file></directory></directory>"
                           "</installFiles>");
        std::filesystem::remove(marker);
        opener.opened.clear();
        CProductWidget row(QString::fromLatin1(c.id), QStringLiteral("Runner"), CVVersion{1, 0, 0, 0}, QString(),
                           CProductWidget::Installed);
        const QString path = QString::fromStdString((apps / c.file).string());
        ASSERT_EQ(QFileInfo(row.LaunchPath()).canonicalFilePath(), QFileInfo(path).canonicalFilePath());
        row.Launch();
        QCoreApplication::processEvents();
        if (c.started) {
            ASSERT_TRUE(
                WaitFor([&] { return std::filesystem::exists(marker) && std::filesystem::file_size(marker) > 0; }));
            EXPECT_NE(corvane::testing::services::ReadFile(marker).find("start.sh"), std::string::npos);
            EXPECT_TRUE(opener.opened.isEmpty());
        } else {
            ASSERT_EQ(opener.opened.size(), 1);
            EXPECT_EQ(QFileInfo(opener.opened.front().toLocalFile()).canonicalFilePath(),
                      QFileInfo(path).canonicalFilePath());
            EXPECT_FALSE(std::filesystem::exists(marker));
        }
    }
}

TEST_F(ProductsTest, IconsAreDownloadedFollowingRedirectsAndOnlyGoodOnesCached)
{
    const QString site = QStringFromCVString(ReadSettingString("Stowmaster", "Web Site"));
    CMainWindow* window = Window();
    // The scheme test ignores case; the redirection target is relative.
    CProductWidget moved(QStringLiteral("ICON-1"), QStringLiteral("Icon"), QString(),
                         QStringLiteral("HTTP") + site.mid(4) + QStringLiteral("/relocated/icon.png"),
                         QStringLiteral("https://home"));
    ASSERT_TRUE(WaitFor([] { return ProductIconCache().contains(QStringLiteral("ICON-1")); }));
    EXPECT_EQ(ProductIconCache().value(QStringLiteral("ICON-1")).size(), QSize(16, 16));
    EXPECT_EQ(moved.IconLabel()->pixmap(Qt::ReturnByValue).size(), QSize(16, 16));
    Settle();
    EXPECT_EQ(window->BusyCount(), 0);

    CProductWidget missing(QStringLiteral("ICON-2"), QStringLiteral("Icon"), QString(),
                           site + QStringLiteral("/missing/icon.png"), QStringLiteral("https://home"));
    Settle();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 500);
    Settle();
    EXPECT_FALSE(ProductIconCache().contains(QStringLiteral("ICON-2")));
    // The built-in picture stays.
    EXPECT_EQ(missing.IconLabel()->pixmap(Qt::ReturnByValue).size(), QSize(64, 64));

    CProductWidget local(QStringLiteral("ICON-3"), QStringLiteral("Icon"), QString(), QStringLiteral("ftp://x/i.png"),
                         QString());
    Settle();
    EXPECT_FALSE(ProductIconCache().contains(QStringLiteral("ICON-3")));
    EXPECT_TRUE(local.InfoButton()->isHidden()); // no information link
}

namespace {

// Where a label draws its picture, in the coordinates of widget.
QRect PictureRect(const QLabel* label, const QWidget* widget)
{
    const QPixmap picture = label->pixmap(Qt::ReturnByValue);
    if (picture.isNull())
        return QRect();
    const QRect inLabel = QStyle::alignedRect(label->layoutDirection(), label->alignment(),
                                              picture.size() / picture.devicePixelRatio(), label->contentsRect());
    return QRect(label->mapTo(widget, inLabel.topLeft()), inLabel.size());
}

// The rectangle a visible widget of text takes in widget's coordinates;
// empty for a hidden one.
QRect TextRect(const QWidget* text, const QWidget* widget)
{
    if (!text || !text->isVisibleTo(widget))
        return QRect();
    const QRect contents = text->contentsRect();
    return QRect(text->mapTo(widget, contents.topLeft()), contents.size());
}

QPixmap Picture(QSize size)
{
    if (size.isEmpty())
        return QPixmap();
    QPixmap picture(size);
    picture.fill(Qt::magenta);
    return picture;
}

} // namespace

TEST_F(ProductsTest, PictureAndTextLinesNeverOverlap)
{
    QFile css(QStringLiteral(":/Resources/MainWindow.css"));
    ASSERT_TRUE(css.open(QIODevice::ReadOnly));
    const QString style = QString::fromUtf8(css.readAll());
    const QString longNotes = QStringLiteral(
        "<p>New features:</p><ul><li>Glow that follows the text's outline, with its own colour and softness "
        "for every letter</li><li>Presets for titles, lower thirds and credits</li></ul><p>Fixed: a frame "
        "left black after a cut in long timelines.</p>");
    struct Case {
        const char* what;
        QSize picture; // empty: none
        QString notes;
        bool expanded;
    } cases[] = {
        {"picture, short message", {64, 64}, QStringLiteral("<p>New features:</p>"), false},
        {"picture, long notes expanded", {64, 64}, longNotes, true},
        {"small picture, notes expanded", {16, 16}, QStringLiteral("<p>New features:</p>"), true},
        {"wide picture, long notes expanded", {200, 120}, longNotes, true},
        {"no picture, long notes expanded", {}, longNotes, true},
    };
    int number = 0;
    for (const Case& c : cases) {
        for (const int width : {260, 480, 900}) {
            SCOPED_TRACE(std::string(c.what) + ", width " + std::to_string(width));
            const QString sku = QStringLiteral("LAYOUT-%1").arg(++number);
            corvane::stowmaster::CServerRequest::CheckUpdateRespoce update;
            update.version = CVVersion{2, 1, 0, 7};
            update.downloadUrl = "https://d/lumen.run";
            update.releaseNotes = CVStringFromQString(c.notes);
            ProductUpdateCache().insert(sku, update);
            ProductIconCache().insert(sku, Picture(c.picture));
            CProductWidget row(sku, QStringLiteral("Corvane Lumen Titles"), CVVersion{1, 0, 0, 5}, QString(),
                               CProductWidget::Installed);
            row.setStyleSheet(style);
            row.resize(width, 100);
            row.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&row));
            Settle();
            QExpandingLabel* message = row.MessageLabel();
            ASSERT_TRUE(message->isVisible());
            if (c.expanded) {
                QTest::mouseClick(message, Qt::LeftButton, Qt::NoModifier, message->ArrowSquare().center());
                ASSERT_TRUE(message->IsExpanded());
            }
            row.resize(width, row.heightForWidth(width) > 0 ? row.heightForWidth(width) : row.sizeHint().height());
            Settle();

            const QRect picture = PictureRect(row.IconLabel(), &row);
            EXPECT_EQ(picture.isEmpty(), c.picture.isEmpty());
            for (const QWidget* text : std::initializer_list<const QWidget*>{
                     row.NameLabel(), row.VersionLabel(), row.CurrentLabel(), row.UpdateButton(), message}) {
                const QRect area = TextRect(text, &row);
                EXPECT_FALSE(area.intersects(picture))
                    << text->objectName().toStdString() << " at (" << area.x() << "," << area.y() << " " << area.width()
                    << "x" << area.height() << ") meets the picture at (" << picture.x() << "," << picture.y() << " "
                    << picture.width() << "x" << picture.height() << ")";
            }
            // What the display shows: the picture whole, no text drawn on it.
            if (!picture.isEmpty()) {
                const QImage shown = row.grab().toImage();
                int covered = 0;
                for (int y = picture.top(); y <= picture.bottom(); ++y)
                    for (int x = picture.left(); x <= picture.right(); ++x)
                        covered += shown.pixelColor(x, y) != QColor(Qt::magenta);
                EXPECT_EQ(covered, 0) << "pixels of the picture painted over";
            }
            row.hide();
        }
    }
}

#include "Products_test.moc"
