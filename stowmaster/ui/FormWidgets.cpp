/*
 * Implements the small widgets, the style and the badge painter that other pages build on.
 * QMultilineCheckBox joins a bare check box to a QClickableLabel and forwards the box's signals as
 * its own. CStyleFix answers a few questions itself and leaves the rest to the base style, while
 * PaintCountBadge() draws on whatever painter the caller supplies.
 */
#include "stowmaster/ui/FormWidgets.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

QClickableLabel::QClickableLabel(const QString& text, QWidget* parent) : QLabel(text, parent)
{
    setCursor(Qt::PointingHandCursor);
}

void QClickableLabel::mousePressEvent(QMouseEvent* event)
{
    // Each press overwrites the flag, so a right press during a left one cancels the click. The
    // event is accepted without calling QLabel, whose own mouse handling therefore does not run.
    pressed = event->button() == Qt::LeftButton;
    event->accept();
}

void QClickableLabel::mouseReleaseEvent(QMouseEvent* event)
{
    // Released anywhere: the press on the label is what counts.
    if (pressed) {
        pressed = false;
        emit clicked();
    }
    event->accept();
}

void QClickableLabel::enterEvent(QEvent* event)
{
    // Replaces the label's entire style sheet, and leaving clears it, so a label with a style
    // sheet of its own needs the hover underline turned off.
    if (underlineOnHover)
        setStyleSheet(QStringLiteral("text-decoration: underline"));
    QLabel::enterEvent(event);
}

void QClickableLabel::leaveEvent(QEvent* event)
{
    if (underlineOnHover)
        setStyleSheet(QString());
    QLabel::leaveEvent(event);
}

QMultilineCheckBox::QMultilineCheckBox(const QString& text, QWidget* parent) : QFrame(parent)
{
    checkBox = new QCheckBox(this);
    label = new QClickableLabel(text, this);
    label->setWordWrap(true);
    // Undoes the link look, underline and hand cursor, that QClickableLabel brings along.
    label->SetUnderlineOnHover(false);
    label->setCursor(Qt::ArrowCursor);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(checkBox, 0, Qt::AlignTop);
    layout->addWidget(label, 10, Qt::AlignTop);

    // click() acts like a real click: it emits clicked and toggled, and does nothing while the box
    // is disabled.
    connect(label, &QClickableLabel::clicked, checkBox, &QCheckBox::click);
    connect(checkBox, &QCheckBox::stateChanged, this, &QMultilineCheckBox::stateChanged);
    connect(checkBox, &QCheckBox::clicked, this, &QMultilineCheckBox::clicked);
    connect(checkBox, &QCheckBox::toggled, this, &QMultilineCheckBox::toggled);
}

void CStyleFix::polish(QWidget* widget)
{
    QProxyStyle::polish(widget);
    // Runs after the base polish so that the base style cannot turn the attribute on again.
    if (widget && widget->testAttribute(Qt::WA_MacShowFocusRect))
        widget->setAttribute(Qt::WA_MacShowFocusRect, false);
}

int CStyleFix::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                         QStyleHintReturn* returnData) const
{
    // The buttons are flat coloured boxes; the desktop's fallback icons on
    // them look broken rather than helpful.
    if (hint == QStyle::SH_DialogButtonBox_ButtonsHaveIcons)
        return 0;
    if (hint == QStyle::SH_TabBar_Alignment && widget) {
        // A widget without the property yields an invalid QVariant and gets the base style's
        // answer; CTabWidget's 8 is returned as it is.
        const QVariant alignment = widget->property(kAlignmentOverrideProperty);
        if (alignment.isValid())
            return alignment.toInt();
    }
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

void PaintCountBadge(QPainter* painter, const QRectF& rect, uint32_t count)
{
    // Written as negated comparisons so that a NaN size is rejected as well.
    if (!painter || !(rect.width() > 0) || !(rect.height() > 0))
        return;
    painter->save();
    QFont font;
    // A rectangle lower than one pixel still needs a valid font size.
    font.setPixelSize(std::max(1, static_cast<int>(rect.height())));
    painter->setFont(font);
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setPen(QPen(Qt::red));
    painter->setBrush(QBrush(Qt::red));
    // Only the disc moves half a pixel left: for x = 1 and width 14 it spans 0.5 to 14.5, while
    // the text is centred in the unshifted rectangle.
    painter->drawEllipse(rect.translated(-0.5, 0.0));
    painter->setPen(QPen(Qt::white));
    painter->drawText(rect, Qt::AlignCenter, QString::number(count));
    painter->restore();
}
