#include "stowmaster/ui/CInfoPage.h"

#include "common/DesktopHelpers.h"
#include "common/RegistrySettings.h"
#include "stowmaster/ui/QtStrings.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The outside parties' notices and the maker's own line, shown as they are.
constexpr const char kToolkitNotice[] =
    "This program uses Qt 5, Copyright (C) The Qt Company Ltd and other contributors.";
constexpr const char kFontNotice[] =
    "Portions of this software are copyright (C) The FreeType Project (www.freetype.org). All rights reserved.";
constexpr const char kMakerCopyright[] = "Copyright (C) Corvane. All rights reserved.";

QLabel* MakeLabel(const char* objectName, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(objectName));
    label->setWordWrap(true);
    return label;
}

QByteArray SubPath(const QString& family) { return family.isEmpty() ? QByteArrayLiteral("Common") : family.toUtf8(); }

struct VersionResource {
    bool read = false;
    QString name;
    QString copyright;
    CVVersion version;
};

VersionResource ReadVersionResource(const QString& path)
{
    VersionResource resource;
    CVUnicodeString name;
    CVUnicodeString copyright;
    if (!path.isEmpty())
        resource.read = GetFileVersionString(CVUnicodeStringFromQString(path), &name, &copyright, &resource.version);
    resource.name = QStringFromCVUnicodeString(name);
    resource.copyright = QStringFromCVUnicodeString(copyright);
    return resource;
}

} // namespace

CInfoPage::CInfoPage(QWidget* parent) : QFrame(parent)
{
    auto* back = new QToolButton(this);
    back->setObjectName(QStringLiteral("back"));
    connect(back, &QToolButton::clicked, this, &CInfoPage::PageHidden);

    productLabel = MakeLabel("product", this);
    versionLabel = MakeLabel("version", this);
    copyrightLabel = MakeLabel("copyright", this);
    familyGpuBox = new QCheckBox(tr("Disable GPU for this product"), this);
    allGpuBox = new QCheckBox(tr("Disable GPU for all products"), this);
    knobsBox = new QCheckBox(tr("Up / Down mouse control of circular knobs"), this);
    managerNameLabel = MakeLabel("product", this);
    managerVersionLabel = MakeLabel("version", this);
    familyWarning = MakeLabel("warning", this);
    familyWarning->setText(tr("GPU changes will not take effect until you close and restart the NLE"));
    familyWarning->hide();
    allWarning = MakeLabel("warning", this);
    allWarning->setText(tr("GPU changes will not take effect until you close and restart the NLE"));
    allWarning->hide();
    optionsBox = new QGroupBox(tr("Options"), this);
    fontNotice = MakeLabel("copyrightBottom", this);
    fontNotice->setText(QString::fromLatin1(kFontNotice));
    fontNotice->hide();
    programNameLabel = MakeLabel("product", this);
    programVersionLabel = MakeLabel("version", this);
    toolkitNotice = MakeLabel("copyrightBottom", this);
    toolkitNotice->setText(QString::fromLatin1(kToolkitNotice));

    auto* options = new QVBoxLayout(optionsBox);
    options->setContentsMargins(0, 0, 0, 0);
    options->addWidget(knobsBox);
    options->addWidget(familyGpuBox);
    options->addWidget(familyWarning);
    options->addWidget(allGpuBox);
    options->addWidget(allWarning);
    options->addStretch(1);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(back);
    column->addStretch(1);
    column->addWidget(productLabel);
    column->addWidget(versionLabel);
    column->addWidget(copyrightLabel);
    column->addWidget(optionsBox);
    column->addWidget(programNameLabel);
    column->addWidget(programVersionLabel);
    column->addWidget(managerNameLabel);
    column->addWidget(managerVersionLabel);
    column->addStretch(15);
    column->addWidget(toolkitNotice);
    column->addWidget(fontNotice);

    connect(allGpuBox, &QCheckBox::clicked, this, &CInfoPage::DisableGpuForAllProducts);
    connect(familyGpuBox, &QCheckBox::clicked, this, &CInfoPage::DisableGpuForCurrentFamily);
    connect(knobsBox, &QCheckBox::clicked, this, &CInfoPage::SetKnobsDragVertical);

    const VersionResource program = ReadVersionResource(QCoreApplication::applicationFilePath());
    programNameLabel->setText(program.name);
    programVersionLabel->setText(VersionText(program.version));
}

CInfoPage::~CInfoPage() = default;

QString CInfoPage::VersionText(const CVVersion& version)
{
    if (version.major == 0 && version.minor == 0 && version.patch == 0 && version.build == 0)
        return tr("Unknown Version");
    return tr("Version %1.%2 Build %3").arg(version.major).arg(version.minor).arg(version.build);
}

bool CInfoPage::ReadYesNo(const QString& family, const QString& name)
{
    const CVString text = ReadSettingString(CVString(SubPath(family).constData()), CVString(name.toUtf8().constData()));
    return text == CVString("yes") || text == CVString("true");
}

void CInfoPage::WriteYesNo(const QString& family, const QString& name, bool on)
{
    // A failed write is not reported: the box keeps the user's choice.
    WriteRegistryStringA(SubPath(family).constData(), name.toUtf8().constData(), on ? "yes" : "no");
}

void CInfoPage::SetProduct(const QString& newFamily, const QString& newHost, const QString& libraryPath,
                           const QString& managerPath, uint32_t flags)
{
    family = newFamily;
    host = newHost;

    const VersionResource product = ReadVersionResource(libraryPath);
    productLabel->setText(product.name.isEmpty() ? tr("Unknown Product") : product.name);
    productLabel->setToolTip(libraryPath);
    versionLabel->setText(VersionText(product.version));
    copyrightLabel->setText(product.copyright.isEmpty() ? QString::fromLatin1(kMakerCopyright) : product.copyright);

    if (!(flags & kNoOptionsFlag)) {
        optionsBox->show();
        knobsBox->show();
        allGpuBox->show();
        familyGpuBox->setVisible(!family.isEmpty());
        familyGpuBox->setText(tr("Disable GPU for %1").arg(family));
        knobsBox->setChecked(ReadYesNo(QString(), QStringLiteral("Knobs Drag Vertical")));
        familyGpuBox->setChecked(ReadYesNo(family, QStringLiteral("Forced CPU")));
        allGpuBox->setChecked(ReadYesNo(QString(), QStringLiteral("Forced CPU")));
        familyWarning->hide();
        allWarning->hide();
        fontNotice->hide();
    } else {
        knobsBox->hide();
        familyGpuBox->hide();
        familyWarning->hide();
        allGpuBox->hide();
        allWarning->hide();
        optionsBox->hide();
        fontNotice->show();
    }

    const VersionResource manager = ReadVersionResource(managerPath);
    if (manager.read && !manager.name.isEmpty()) {
        managerNameLabel->setText(manager.name);
        managerNameLabel->setToolTip(managerPath);
        managerVersionLabel->setText(VersionText(manager.version));
    } else {
        managerNameLabel->setText(QString());
        managerNameLabel->setToolTip(QString());
        managerVersionLabel->setText(QString());
    }
}

void CInfoPage::DisableGpuForAllProducts(bool disable)
{
    WriteYesNo(QString(), QStringLiteral("Forced CPU"), disable);
    allWarning->setVisible(allWarning->isHidden());
    allWarning->setText(tr("GPU changes will not take effect for CorvaneFX products until you close and restart %1")
                            .arg(host.isEmpty() ? tr("NLE") : host));
}

void CInfoPage::DisableGpuForCurrentFamily(bool disable)
{
    WriteYesNo(family, QStringLiteral("Forced CPU"), disable);
    familyWarning->setVisible(familyWarning->isHidden());
    const QString product = family.isEmpty() ? tr("this product") : tr("Corvane %1").arg(family);
    familyWarning->setText(tr("GPU changes will not take effect for %1 until you close and restart %2")
                               .arg(product, host.isEmpty() ? tr("NLE") : host));
}

void CInfoPage::SetKnobsDragVertical(bool vertical)
{
    WriteYesNo(QString(), QStringLiteral("Knobs Drag Vertical"), vertical);
}
