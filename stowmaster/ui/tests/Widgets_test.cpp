#include "stowmaster/ui/tests/QtTestApp.h"

#include "stowmaster/ui/CMessagePage.h"
#include "stowmaster/ui/CTabWidget.h"
#include "stowmaster/ui/FormWidgets.h"
#include "stowmaster/ui/QtStrings.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedLayout>
#include <QStyleFactory>
#include <QTabBar>
#include <QTest>

#include <gtest/gtest.h>

using corvane::stowmaster::test::EnsureQtApp;

namespace {

class WidgetsTest : public ::testing::Test {
protected:
    void SetUp() override { EnsureQtApp(); }
};

int CountRedPixels(const QImage& image)
{
    int red = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.red() > 200 && c.green() < 80 && c.blue() < 80)
                ++red;
        }
    return red;
}

QImage BlankImage(int w, int h)
{
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    return image;
}

} // namespace

TEST_F(WidgetsTest, StringConversionsKeepUtf8AndUtf16Text)
{
    EXPECT_TRUE(QStringFromCVString(CVString()).isEmpty());
    EXPECT_TRUE(QStringFromCVUnicodeString(CVUnicodeString()).isEmpty());
    // "Grüße €" as UTF-8 bytes.
    const CVString utf8("Gr\xC3\xBC\xC3\x9F"
                        "e \xE2\x82\xAC");
    EXPECT_EQ(QStringFromCVString(utf8), QString::fromUtf8("Grüße €"));
    const CVUnicodeString wide(u"Grüße €");
    EXPECT_EQ(QStringFromCVUnicodeString(wide), QString::fromUtf8("Grüße €"));
    EXPECT_EQ(CVStringFromQString(QString::fromUtf8("Grüße €")), utf8);
    EXPECT_EQ(QStringFromCVUnicodeString(CVUnicodeStringFromQString(QStringLiteral("a\U0001F600b"))),
              QStringLiteral("a\U0001F600b"));
}

TEST_F(WidgetsTest, ClickableLabelClicksOnLeftPressReleasedAnywhere)
{
    QClickableLabel label(QStringLiteral("Forgot password?"));
    label.resize(100, 20);
    QSignalSpy clicked(&label, &QClickableLabel::clicked);

    QTest::mousePress(&label, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    QTest::mouseRelease(&label, Qt::LeftButton, Qt::NoModifier, QPoint(500, 300)); // moved away
    EXPECT_EQ(clicked.count(), 1);

    QTest::mousePress(&label, Qt::RightButton, Qt::NoModifier, QPoint(5, 5));
    QTest::mouseRelease(&label, Qt::RightButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_EQ(clicked.count(), 1);

    // A release without a press (the press went elsewhere) is no click.
    QTest::mouseRelease(&label, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_EQ(clicked.count(), 1);
    EXPECT_EQ(label.cursor().shape(), Qt::PointingHandCursor);
}

TEST_F(WidgetsTest, ClickableLabelUnderlinesOnHoverOnlyWhenAsked)
{
    QClickableLabel label(QStringLiteral("link"));
    QEvent enter(QEvent::Enter);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&label, &enter);
    EXPECT_EQ(label.styleSheet(), QStringLiteral("text-decoration: underline"));
    QCoreApplication::sendEvent(&label, &leave);
    EXPECT_TRUE(label.styleSheet().isEmpty());

    label.SetUnderlineOnHover(false);
    QCoreApplication::sendEvent(&label, &enter);
    EXPECT_TRUE(label.styleSheet().isEmpty());
}

TEST_F(WidgetsTest, MultilineCheckBoxTextTogglesTheBoxAndForwardsItsSignals)
{
    QMultilineCheckBox box(QStringLiteral("Keep me informed with news, updates and exclusive offers"));
    box.resize(200, 60);
    QSignalSpy clicked(&box, &QMultilineCheckBox::clicked);
    QSignalSpy toggled(&box, &QMultilineCheckBox::toggled);
    QSignalSpy state(&box, &QMultilineCheckBox::stateChanged);

    ASSERT_FALSE(box.checkBox->isChecked());
    EXPECT_TRUE(box.label->wordWrap());
    EXPECT_FALSE(box.label->UnderlineOnHover());
    EXPECT_EQ(box.label->cursor().shape(), Qt::ArrowCursor);

    QTest::mouseClick(box.label, Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));
    EXPECT_TRUE(box.checkBox->isChecked());
    ASSERT_EQ(clicked.count(), 1);
    EXPECT_TRUE(clicked.at(0).at(0).toBool());
    ASSERT_EQ(toggled.count(), 1);
    EXPECT_TRUE(toggled.at(0).at(0).toBool());
    ASSERT_EQ(state.count(), 1);
    EXPECT_EQ(state.at(0).at(0).toInt(), Qt::Checked);

    QTest::mouseClick(box.label, Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));
    EXPECT_FALSE(box.checkBox->isChecked());
    EXPECT_FALSE(toggled.at(1).at(0).toBool());

    // Hovering the text does not underline it.
    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(box.label, &enter);
    EXPECT_TRUE(box.label->styleSheet().isEmpty());
}

TEST_F(WidgetsTest, StyleFixTabAlignmentFollowsTheOverrideProperty)
{
    CStyleFix style(QStyleFactory::create(QStringLiteral("Fusion")));
    QTabBar plain;
    QTabBar overridden;
    overridden.setProperty(kAlignmentOverrideProperty, int(Qt::AlignRight));

    auto* base = QStyleFactory::create(QStringLiteral("Fusion"));
    EXPECT_EQ(style.styleHint(QStyle::SH_TabBar_Alignment, nullptr, &plain),
              base->styleHint(QStyle::SH_TabBar_Alignment, nullptr, &plain));
    EXPECT_EQ(style.styleHint(QStyle::SH_TabBar_Alignment, nullptr, &overridden), int(Qt::AlignRight));
    EXPECT_EQ(style.styleHint(QStyle::SH_TabBar_Alignment, nullptr, nullptr),
              base->styleHint(QStyle::SH_TabBar_Alignment, nullptr, nullptr));
    // Another hint of the same widget keeps the base answer.
    EXPECT_EQ(style.styleHint(QStyle::SH_TabBar_ElideMode, nullptr, &overridden),
              base->styleHint(QStyle::SH_TabBar_ElideMode, nullptr, &overridden));
    delete base;

    QLabel widget;
    widget.setAttribute(Qt::WA_MacShowFocusRect, true);
    style.polish(&widget);
    EXPECT_FALSE(widget.testAttribute(Qt::WA_MacShowFocusRect));
}

TEST_F(WidgetsTest, CountBadgePaintsARedDiscUnlessTheRectangleIsEmpty)
{
    PaintCountBadge(nullptr, QRectF(0, 0, 14, 14), 3); // nothing to paint on

    struct Case {
        QRectF rect;
        uint32_t count;
        bool painted;
    };
    const Case cases[] = {
        {QRectF(1, 1, 14, 14), 3, true},  {QRectF(1, 1, 14, 14), 0, true}, // callers hide badges themselves
        {QRectF(1, 1, 14, 0), 3, false},  {QRectF(1, 1, 0, 14), 3, false},
        {QRectF(1, 1, 14, -2), 3, false}, {QRectF(1, 1, 14, 0.5), 3, true}, // below one pixel high: still a valid font
    };
    for (const Case& c : cases) {
        QImage image = BlankImage(20, 20);
        QPainter painter(&image);
        const QPen pen(Qt::green);
        painter.setPen(pen);
        PaintCountBadge(&painter, c.rect, c.count);
        EXPECT_EQ(painter.pen(), pen) << "painter state restored";
        painter.end();
        if (c.painted)
            EXPECT_GT(CountRedPixels(image), 0) << c.rect.height();
        else
            EXPECT_EQ(image, BlankImage(20, 20)) << c.rect.width() << "x" << c.rect.height();
    }
}

TEST_F(WidgetsTest, TabBadgePaintsOnlyAPositiveCount)
{
    CTab tab;
    EXPECT_EQ(tab.size(), QSize(30, 20));
    for (int count : {0, -1, 1, 7}) {
        tab.count = count;
        QImage image = BlankImage(30, 20);
        tab.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
        EXPECT_EQ(CountRedPixels(image) > 0, count > 0) << count;
    }
}

TEST_F(WidgetsTest, TabWidgetKeepsStackInStepWithTabBar)
{
    CTabWidget tabs;
    QSignalSpy changed(&tabs, &CTabWidget::currentChanged);
    EXPECT_EQ(tabs.tabBar->property(kAlignmentOverrideProperty).toInt(), 8);

    auto* products = new QLabel(QStringLiteral("products"));
    tabs.stack->addWidget(products);
    tabs.tabBar->addTab(QStringLiteral("Products"));
    tabs.AddTabButtons(0);
    auto* news = new QLabel(QStringLiteral("news"));
    tabs.tabBar->insertTab(0, QStringLiteral("News"));
    tabs.stack->insertWidget(0, news);
    tabs.AddTabButtons(0);

    // Inserting before the current tab keeps the same page current.
    EXPECT_EQ(tabs.tabBar->currentIndex(), 1);
    EXPECT_EQ(tabs.stack->currentWidget(), products);

    changed.clear();
    tabs.tabBar->setCurrentIndex(0);
    EXPECT_EQ(tabs.stack->currentWidget(), news);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toInt(), 0);

    for (int i = 0; i < 2; ++i) {
        auto* right = qobject_cast<CTab*>(tabs.tabBar->tabButton(i, QTabBar::RightSide));
        ASSERT_NE(right, nullptr);
        EXPECT_EQ(right->count, 0);
        QWidget* left = tabs.tabBar->tabButton(i, QTabBar::LeftSide);
        ASSERT_NE(left, nullptr);
        EXPECT_TRUE(left->isHidden());
        EXPECT_EQ(left->size(), QSize(30, 20));
    }
}

TEST_F(WidgetsTest, MessagePageButtonsAreReplacedAndAnyLeavesThePage)
{
    CMessagePage page;
    EXPECT_TRUE(page.label->wordWrap());
    EXPECT_TRUE(page.label->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_EQ(page.label->objectName(), QStringLiteral("text"));
    ASSERT_EQ(page.buttons->buttons().size(), 1);
    EXPECT_NE(page.buttons->button(QDialogButtonBox::Ok), nullptr);

    QSignalSpy hidden(&page, &CMessagePage::PageHidden);
    page.SetButton(QStringLiteral("Try again"));
    page.SetButton(QStringLiteral("Retry"));
    ASSERT_EQ(page.buttons->buttons().size(), 1);
    EXPECT_EQ(page.buttons->buttons().at(0)->text(), QStringLiteral("Retry"));
    EXPECT_EQ(page.buttons->buttonRole(page.buttons->buttons().at(0)), QDialogButtonBox::AcceptRole);
    QTest::mouseClick(page.buttons->buttons().at(0), Qt::LeftButton);
    EXPECT_EQ(hidden.count(), 1);

    page.SetButton(QString());
    ASSERT_EQ(page.buttons->buttons().size(), 1);
    QAbstractButton* ok = page.buttons->button(QDialogButtonBox::Ok);
    ASSERT_NE(ok, nullptr);
    QTest::mouseClick(ok, Qt::LeftButton);
    EXPECT_EQ(hidden.count(), 2);
}
