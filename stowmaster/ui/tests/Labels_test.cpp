/*
 * Tests the label widgets and the embedded pictures. The fixture makes sure a Qt application
 * exists first, since widgets need one. Text, tooltips and clicks are checked by resizing the
 * labels and sending them synthetic events, the spinner's angle by plain numbers, and its painting
 * by comparing rendered images.
 */
#include "stowmaster/ui/tests/QtTestApp.h"

#include "stowmaster/ui/Labels.h"

#include <QFile>
#include <QFontMetrics>
#include <QImage>
#include <QImageReader>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using corvane::stowmaster::test::EnsureQtApp;

namespace {

class LabelsTest : public ::testing::Test {
protected:
    void SetUp() override { EnsureQtApp(); }
};

// The single character U+2026, not three dots.
const QString kEllipsis = QString(QChar(0x2026));

} // namespace

TEST_F(LabelsTest, ResourcesAreRegisteredWithoutACall)
{
    // The ":/" prefix names files compiled into the program, so the working directory does not
    // matter.
    for (const char* name :
         {":/Resources/MainWindow.css", ":/Resources/Stowmaster.png", ":/Resources/loader-blue-32.png",
          ":/Resources/loader-gray-32.png", ":/Resources/spinner3-bluey.gif", ":/Resources/OmnivaneU-64x64.png"})
        EXPECT_TRUE(QFile::exists(QString::fromLatin1(name))) << name;
}

TEST_F(LabelsTest, AnimatedSpinnerIsTransparentAroundItsDotsInEveryFrame)
{
    QImageReader reader(QStringLiteral(":/Resources/spinner3-bluey.gif"));
    ASSERT_TRUE(reader.canRead());
    int frames = 0;
    QImage frame;
    // read() moves on to the next frame of the animation and returns false after the last, which
    // ends the loop.
    while (reader.read(&frame)) {
        SCOPED_TRACE(frames);
        const QImage argb = frame.convertToFormat(QImage::Format_ARGB32);
        // Partly transparent pixels count as solid; only alpha 0 counts as clear.
        int clear = 0;
        int solid = 0;
        for (int y = 0; y < argb.height(); ++y)
            for (int x = 0; x < argb.width(); ++x)
                (qAlpha(argb.pixel(x, y)) == 0 ? clear : solid) += 1;
        // The centre and the corners show the page behind; the dots do not.
        EXPECT_EQ(qAlpha(argb.pixel(0, 0)), 0);
        EXPECT_EQ(qAlpha(argb.pixel(argb.width() / 2, argb.height() / 2)), 0);
        // More than 160 solid pixels, so that an empty frame cannot pass, yet fewer than the clear
        // ones.
        EXPECT_GT(solid, 8 * 20);
        EXPECT_GT(clear, solid);
        ++frames;
    }
    EXPECT_EQ(frames, 8);
}

TEST_F(LabelsTest, ElidedLabelShortensToItsWidthWithTheFullTextAsTooltip)
{
    const QString text = QStringLiteral("Corvane Lumen Transitions and Effects");
    QElidedLabel label(text);
    // With this policy a layout disregards the size hint, so a long text cannot force its row
    // wider.
    EXPECT_EQ(label.sizePolicy().horizontalPolicy(), QSizePolicy::Ignored);
    // Widths are measured in the label's own font, so the test holds for whichever font the
    // machine supplies.
    const int fullWidth = QFontMetrics(label.font()).horizontalAdvance(text);
    label.show(); // resize events reach a shown label only

    label.resize(fullWidth + 20, 20);
    EXPECT_EQ(label.text(), text);
    EXPECT_TRUE(label.toolTip().isEmpty());

    // The setter only stores the text, and the tooltip changes with the next resize. The new width
    // must therefore differ from the last one, or no resize event would come.
    label.SetTooltipExtra(QStringLiteral("Click to launch"));
    label.resize(fullWidth + 30, 20);
    EXPECT_EQ(label.text(), text);
    EXPECT_EQ(label.toolTip(), QStringLiteral("Click to launch"));

    // At half the width both parts appear in the tooltip: the full text, a line break, then the
    // extra text.
    label.resize(fullWidth / 2, 20);
    EXPECT_TRUE(label.text().endsWith(kEllipsis)) << label.text().toStdString();
    EXPECT_LT(label.text().size(), text.size());
    EXPECT_EQ(label.toolTip(), text + QStringLiteral("\nClick to launch"));

    label.SetTooltipExtra(QString());
    label.resize(fullWidth / 3, 20);
    EXPECT_EQ(label.toolTip(), text);
    EXPECT_EQ(label.FullText(), text);

    // Wider again: the whole text comes back.
    label.resize(fullWidth + 40, 20);
    EXPECT_EQ(label.text(), text);
    EXPECT_TRUE(label.toolTip().isEmpty());
}

TEST_F(LabelsTest, ElidedLabelClicksOnLeftPressReleasedAnywhere)
{
    QElidedLabel label(QStringLiteral("Product"));
    label.resize(80, 20);
    QSignalSpy clicked(&label, &QElidedLabel::clicked);
    QTest::mousePress(&label, Qt::LeftButton, Qt::NoModifier, QPoint(4, 4));
    // The release point lies outside the 80 by 20 label, yet the click still counts.
    QTest::mouseRelease(&label, Qt::LeftButton, Qt::NoModifier, QPoint(-50, 90));
    EXPECT_EQ(clicked.count(), 1);
    QTest::mouseClick(&label, Qt::RightButton, Qt::NoModifier, QPoint(4, 4));
    EXPECT_EQ(clicked.count(), 1);

    // Sent directly, so the test does not depend on where the real mouse pointer is. sendEvent()
    // does not take ownership, so the same event can be sent twice.
    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(&label, &enter);
    EXPECT_TRUE(label.styleSheet().isEmpty()); // off by default
    label.SetUnderlineOnHover(true);
    QCoreApplication::sendEvent(&label, &enter);
    EXPECT_EQ(label.styleSheet(), QStringLiteral("text-decoration: underline"));
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&label, &leave);
    EXPECT_TRUE(label.styleSheet().isEmpty());
}

TEST_F(LabelsTest, ExpandingLabelSwitchesOnlyInsideItsArrowSquare)
{
    QExpandingLabel label(QStringLiteral("Updated version 2.1.0 available."), QString());
    label.resize(300, 60);
    // QRect's right() and bottom() are the last pixels inside. With no margins the contents run
    // from x 0 to 299, so the square covers x 283 to 299 and y 0 to 16, and the two misses below
    // hit (282, 0) and (299, 17).
    const QRect square = label.ArrowSquare();
    EXPECT_EQ(square.size(), QSize(17, 17));
    EXPECT_EQ(square.right(), label.contentsRect().right());
    EXPECT_EQ(square.top(), label.contentsRect().top());

    // No long text: no arrow, and the corner ignores clicks.
    EXPECT_FALSE(label.HasArrow());
    QTest::mouseClick(&label, Qt::LeftButton, Qt::NoModifier, square.center());
    EXPECT_FALSE(label.IsExpanded());

    label.SetLongText(QStringLiteral("Notes<a href=\"#update\">Update Now!</a>"));
    EXPECT_TRUE(label.HasArrow());
    EXPECT_EQ(label.text(), QStringLiteral("Updated version 2.1.0 available."));

    // Just outside the square, left of it and below it.
    QTest::mouseClick(&label, Qt::LeftButton, Qt::NoModifier, QPoint(square.left() - 1, square.top()));
    QTest::mouseClick(&label, Qt::LeftButton, Qt::NoModifier, QPoint(square.right(), square.bottom() + 1));
    EXPECT_FALSE(label.IsExpanded());

    // Corner pixels belong to the square; the opposite corner is used further down to collapse the
    // label.
    QTest::mouseClick(&label, Qt::LeftButton, Qt::NoModifier, square.topLeft());
    EXPECT_TRUE(label.IsExpanded());
    EXPECT_EQ(label.text(), label.LongText());

    // New texts keep the state; the short one is not shown while expanded.
    label.SetShortText(QStringLiteral("Updated version 2.2.0 available."));
    EXPECT_EQ(label.text(), label.LongText());
    // The expanded label now shows nothing, but HasArrow() also looks at the expanded state.
    // Without that the user could not get back to the short text.
    label.SetLongText(QString());
    EXPECT_TRUE(label.text().isEmpty());
    EXPECT_TRUE(label.HasArrow()); // still expanded: the arrow leads back

    QTest::mouseClick(&label, Qt::LeftButton, Qt::NoModifier, square.bottomRight());
    EXPECT_FALSE(label.IsExpanded());
    EXPECT_EQ(label.text(), QStringLiteral("Updated version 2.2.0 available."));
}

TEST_F(LabelsTest, SpinnerAngleAndSize)
{
    struct Case {
        qint64 ms;
        double degrees;
    };
    // One turn in 1125 ms is 0.32 degrees per ms, so 85 ms gives 27.2. At 1125 ms the angle starts
    // again from 0, and 1687 ms equals 562 ms into the second turn.
    for (const Case& c : {Case{0, 0.0}, Case{85, 27.2}, Case{562, 179.84}, Case{1124, 359.68}, Case{1125, 0.0},
                          Case{1125 + 562, 179.84}})
        EXPECT_NEAR(CSpinningIconLabel::AngleAt(c.ms), c.degrees, 1e-9) << c.ms;
    // 85 ms frames: about 13 repaints per turn.
    EXPECT_EQ(CSpinningIconLabel::kTurnMs / CSpinningIconLabel::kFrameMs, 13);

    CSpinningIconLabel spinner(QStringLiteral(":/Resources/loader-gray-32.png"));
    EXPECT_EQ(spinner.sizeHint(), QSize(32, 32));

    // A picture that cannot be loaded leaves a null pixmap, and painting must then draw nothing.
    CSpinningIconLabel missing(QStringLiteral(":/Resources/no-such-picture.png"));
    EXPECT_TRUE(missing.Picture().isNull());
    missing.resize(20, 20);
    QImage image(20, 20, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    // Empty flags leave out the window background, which the default flags would paint and so make
    // the two images differ.
    missing.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    QImage blank(20, 20, QImage::Format_ARGB32);
    blank.fill(Qt::transparent);
    EXPECT_EQ(image, blank);
}

TEST_F(LabelsTest, SpinnerRepaintsWhileShown)
{
    CSpinningIconLabel spinner(QStringLiteral(":/Resources/loader-blue-32.png"));
    spinner.resize(spinner.sizeHint());
    spinner.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&spinner));
    QImage first = spinner.grab().toImage();
    // Enough for four frames of 85 ms. The turn is then about 128 degrees further on, well short
    // of a full one that would look the same again.
    QTest::qWait(400);
    QImage later = spinner.grab().toImage();
    EXPECT_NE(first, later); // it turned
}
