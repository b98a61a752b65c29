/*
 * Rebuilds a vertical list of product rows from the installation-status file, the account's
 * inventory and the catalogue records held by CStowmaster. Update() starts from an emptied layout
 * each time, so no row survives from one call to the next. The inventory is a local object from
 * which installed products are struck out, and what is left over becomes the rows of owned
 * products that are not installed. The installed rows must therefore be built first. The
 * constructor fills the page once; after that the UserInventoryChanged signal triggers the
 * rebuilds.
 */
#include "stowmaster/ui/CProductsPage.h"

#include "common/CVVersion.h"
#include "common/InstallationStatus.h"
#include "stowmaster/services/CStowmaster.h"
#include "stowmaster/services/Log.h"
#include "stowmaster/ui/CProductWidget.h"
#include "stowmaster/ui/QtStrings.h"
#include "stowmaster/ui/WebAddresses.h"

#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QVBoxLayout>

#include <vector>

using corvane::stowmaster::CServerRequest;
using corvane::stowmaster::CStowmaster;

namespace {

// Equal lengths and equal bytes after ASCII case folding.
bool EqualsNoCase(const QByteArray& a, const QByteArray& b)
{
    // Also keeps b[i] in range below, since the loop runs to a.size() only.
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        // Only A to Z are folded, so "Abc" equals "aBC", while the bytes of non-ASCII UTF-8
        // characters must match exactly.
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

QByteArray Utf8(const CVString& text) { return QByteArray(text.CStr(), static_cast<int>(text.Length())); }

QByteArray Utf8(const CVUnicodeString& text) { return QStringFromCVUnicodeString(text).toUtf8(); }

} // namespace

// The queued connection runs Update() from the event loop, after the code that emitted the signal
// has returned.
CProductsPage::CProductsPage(QWidget* parent) : QWidget(parent)
{
    layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    Update();
    if (CStowmaster* app = CStowmaster::Instance())
        connect(app, &CStowmaster::UserInventoryChanged, this, &CProductsPage::Update, Qt::QueuedConnection);
}

void CProductsPage::Update()
{
    // takeAt() hands the layout item to the caller, who must delete it; that does not delete the
    // widget it holds. The row leaves the page at once through setParent(nullptr), but
    // deleteLater() keeps it alive until the event loop runs, in case one of its own handlers is
    // still active.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        delete item;
    }

    QScrollArea* scrollArea = nullptr;
    // Stays null while the page is not inside a scroll area; the scroll position is then left
    // alone at the end.
    for (QWidget* ancestor = parentWidget(); ancestor && !scrollArea; ancestor = ancestor->parentWidget())
        scrollArea = qobject_cast<QScrollArea*>(ancestor);

    CStowmaster* app = CStowmaster::Instance();
    InstallationStatus installation = corvane::stowmaster::LoadInstallationStatusFile();
    // Reversed copy: entries A, B, C in the file give rows C, B, A.
    std::vector<InstalledProduct> installed(installation.products.rbegin(), installation.products.rend());
    CServerRequest::InventoryResponce inventory = app ? app->GetInventory() : CServerRequest::InventoryResponce();

    std::vector<CProductWidget*> installedRows;
    for (const InstalledProduct& product : installed) {
        const QByteArray id = Utf8(product.id);
        if (EqualsNoCase(id, QByteArrayLiteral("COMMON")))
            continue;
        QString iconUrl;
        // Takes the icon address from the matching inventory item and strikes the item out: with A
        // installed and A, B owned, only B is left for the loop over products not installed.
        // erase() invalidates the iterator, so the loop must end right after it.
        for (auto item = inventory.products.begin(); item != inventory.products.end(); ++item) {
            if (EqualsNoCase(Utf8(item->sku), id)) {
                iconUrl = QStringFromCVString(item->icon);
                inventory.products.erase(item);
                break;
            }
        }
        const CVVersion version = CVVersion::Parse(product.build.ToUtf8());
        auto* row = new CProductWidget(QStringFromCVUnicodeString(product.id), QStringFromCVUnicodeString(product.name),
                                       version, iconUrl, CProductWidget::Installed);
        // Set before the row joins the layout, while count() still tells whether anything precedes
        // it.
        if (layout->count() == 0)
            row->setProperty("first", true);
        layout->addWidget(row);
        installedRows.push_back(row);
    }

    const QSettings settings(QStringLiteral("Corvane"), QStringLiteral("Stowmaster"));
    if (app && settings.value(QStringLiteral("CollapseProducts"), true).toBool()) {
        // All records are collected before any comparison, so a container hides its parts wherever
        // it stands in the list. A product without a catalogue record neither hides another nor
        // gets hidden.
        std::vector<SkuRecord> containers;
        for (CProductWidget* row : installedRows) {
            SkuRecord record = app->GetSkuRecord(CVUnicodeStringFromQString(row->Sku()));
            if (!record.id.IsEmpty())
                containers.push_back(std::move(record));
        }
        for (CProductWidget* row : installedRows) {
            const SkuRecord record = app->GetSkuRecord(CVUnicodeStringFromQString(row->Sku()));
            if (record.id.IsEmpty())
                continue;
            for (const SkuRecord& container : containers) {
                // A product must not be hidden by its own record, which is in the list too.
                if (EqualsNoCase(Utf8(container.id), Utf8(record.id)))
                    continue;
                if (!container.Contains(record))
                    continue;
                corvane::stowmaster::LogTagged("CProductsPage::Update", "Widget for %s '%s' is hidden by %s '%s'",
                                               Utf8(record.id).constData(), Utf8(record.name).constData(),
                                               Utf8(container.id).constData(), Utf8(container.name).constData());
                // The row stays in the layout and still counts there; an explicit hide() also
                // holds when the page itself is shown later.
                row->hide();
                break;
            }
        }
    }

    for (const CServerRequest::InventoryItem& item : inventory.products) {
        auto* row = new CProductWidget(QStringFromCVString(item.sku), QStringFromCVString(item.name), CVVersion(),
                                       QStringFromCVString(item.icon), CProductWidget::NotInstalled);
        if (layout->count() == 0)
            row->setProperty("first", true);
        layout->addWidget(row);
    }

    if (!inventory.recommended.empty()) {
        auto* heading = new QLabel(tr("Recommended for You"));
        heading->setObjectName(QStringLiteral("recommended"));
        layout->addWidget(heading);
        const QString homePage = corvane::stowmaster::ui::WebSite() + QLatin1Char('/');
        for (const CServerRequest::InventoryItem& item : inventory.recommended)
            layout->addWidget(new CProductWidget(QStringFromCVString(item.sku), QStringFromCVString(item.name),
                                                 QString(), QStringFromCVString(item.icon), homePage));
    }

    // Must come before addStretch(), because the stretch is a layout item too and would make
    // count() nonzero.
    if (layout->count() == 0) {
        auto* empty = new QLabel(tr("Couldn't find any products."));
        empty->setObjectName(QStringLiteral("empty"));
        layout->addWidget(empty);
    }
    // Takes up the spare height so that the rows stay together at the top.
    layout->addStretch(100);

    if (scrollArea && scrollArea->verticalScrollBar())
        scrollArea->verticalScrollBar()->setValue(0);
}
