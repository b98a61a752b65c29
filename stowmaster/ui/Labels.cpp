/*
 * Provides labels that adapt what they show: one cuts its text to the width, one switches between
 * a short and a long text, and one spins a picture. The first two keep their full texts apart from
 * QLabel's text, which holds only what is visible now. Resizing, clicking and setter calls choose
 * that visible text again, whereas the spinning label derives its angle from a clock at every
 * paint.
 */
#include "stowmaster/ui/Labels.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOption>

QElidedLabel::QElidedLabel(const QString& text, QWidget* parent) : QLabel(text, parent), fullText(text)
{
    // Ignoring the width hint lets a layout make the label narrower than its text, and keeps the
    // shortened text from feeding back into the layout's width.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

QElidedLabel::~QElidedLabel() = default;

void ElideLabelText(QElidedLabel* label, int width)
{
    if (!label)
        return;
    const QFontMetrics metrics(label->font());
    // Starts from the full text and not from the visible one, so a label that grows again gets its
    // lost characters back.
    const QString shown = metrics.elidedText(label->FullText(), Qt::ElideRight, width);
    label->setText(shown);
    // A cut text moves in full to the tooltip, with the extra text on a line below. Otherwise only
    // the extra remains, and an empty one clears an older tooltip.
    if (shown != label->FullText()) {
        QString tip = label->FullText();
        if (!label->TooltipExtra().isEmpty())
            tip += QLatin1Char('\n') + label->TooltipExtra();
        label->setToolTip(tip);
    } else {
        label->setToolTip(label->TooltipExtra());
    }
}

void QElidedLabel::mousePressEvent(QMouseEvent* event)
{
    pressed = event->button() == Qt::LeftButton;
    QLabel::mousePressEvent(event);
}

void QElidedLabel::mouseReleaseEvent(QMouseEvent* event)
{
    if (pressed) {
        // Cleared before the signal, so one press gives one click. QLabel still handles the event
        // afterwards, so a slot must not delete the label directly.
        pressed = false;
        emit clicked();
    }
    QLabel::mouseReleaseEvent(event);
}

void QElidedLabel::enterEvent(QEvent* event)
{
    if (underlineOnHover)
        setStyleSheet(QStringLiteral("text-decoration: underline"));
    QLabel::enterEvent(event);
}

void QElidedLabel::leaveEvent(QEvent* event)
{
    if (underlineOnHover)
        setStyleSheet(QString());
    QLabel::leaveEvent(event);
}

void QElidedLabel::resizeEvent(QResizeEvent* event)
{
    ElideLabelText(this, event->size().width());
    QLabel::resizeEvent(event);
}

QExpandingLabel::QExpandingLabel(const QString& shortText, const QString& longText, QWidget* parent)
    : QLabel(shortText, parent), shortText(shortText), longText(longText)
{
}

QExpandingLabel::~QExpandingLabel() = default;

void QExpandingLabel::SetShortText(const QString& text)
{
    shortText = text;
    // While expanded, the new text is only stored and appears at the next collapse.
    if (!expanded)
        setText(shortText);
}

void QExpandingLabel::SetLongText(const QString& text)
{
    longText = text;
    if (expanded)
        setText(longText);
    // In the collapsed state the visible text does not change, so the repaint that asks HasArrow()
    // again must be requested here.
    update();
}

QRect QExpandingLabel::ArrowSquare() const
{
    const QRect contents = contentsRect();
    // Both corners are inclusive, so the square measures 17 by 17: contents 200 pixels wide from x
    // = 0 give columns 183 to 199. Clicks and painting share it, which keeps the arrow and its
    // active area together.
    return QRect(QPoint(contents.right() - 16, contents.top()), QPoint(contents.right(), contents.top() + 16));
}

void QExpandingLabel::mousePressEvent(QMouseEvent* event)
{
    if (HasArrow() && ArrowSquare().contains(event->pos())) {
        expanded = !expanded;
        setText(expanded ? longText : shortText);
    }
    QLabel::mousePressEvent(event);
}

void QExpandingLabel::paintEvent(QPaintEvent* event)
{
    // The text is painted first so that the arrow lies on top of it.
    QLabel::paintEvent(event);
    if (!HasArrow())
        return;
    QPainter painter(this);
    QStyleOption option;
    option.initFrom(this);
    option.rect = ArrowSquare();
    style()->drawPrimitive(expanded ? QStyle::PE_IndicatorArrowUp : QStyle::PE_IndicatorArrowDown, &option, &painter,
                           this);
}

CSpinningIconLabel::CSpinningIconLabel(const QString& pictureFile, QWidget* parent)
    : QLabel(parent), picture(pictureFile)
{
    clock.start();
    // The timer only requests repaints; late or uneven ticks make the motion coarser but do not
    // change its speed.
    startTimer(kFrameMs, Qt::CoarseTimer);
}

CSpinningIconLabel::~CSpinningIconLabel() = default;

QSize CSpinningIconLabel::sizeHint() const { return picture.size(); }

double CSpinningIconLabel::AngleAt(qint64 elapsedMs) noexcept
{
    // The remainder drops whole turns: one and a quarter turns of elapsed time give 0.25 * 360 =
    // 90 degrees. The cast comes before the division, which would otherwise be able to truncate to
    // 0.
    return static_cast<double>(elapsedMs % kTurnMs) / kTurnMs * 360.0;
}

void CSpinningIconLabel::timerEvent(QTimerEvent*) { update(); }

void CSpinningIconLabel::paintEvent(QPaintEvent*)
{
    if (picture.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    // Dividing by 2.0 keeps the half pixel of odd sizes: 15 gives 7.5.
    const double halfWidth = picture.width() / 2.0;
    const double halfHeight = picture.height() / 2.0;
    // Moves the origin to the picture's centre, turns, and moves back, so the picture spins in
    // place and not around its top left corner.
    painter.translate(halfWidth, halfHeight);
    painter.rotate(AngleAt(clock.elapsed()));
    painter.translate(-halfWidth, -halfHeight);
    painter.drawPixmap(0, 0, picture);
}
