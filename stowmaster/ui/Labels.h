// Labels of the product rows and the busy indicator: a one-line label that
// elides its text, a label with a short and a long text, and a turning
// picture.
#pragma once

#include <QElapsedTimer>
#include <QLabel>
#include <QPixmap>

// Shows its text shortened with an ellipsis to the width it gets, with the
// full text as its tooltip when shortened; emits clicked() for a left-button
// press followed by a release anywhere.
class QElidedLabel : public QLabel {
    Q_OBJECT

public:
    explicit QElidedLabel(const QString& text, QWidget* parent = nullptr);
    ~QElidedLabel() override;

    const QString& FullText() const noexcept { return fullText; }
    const QString& TooltipExtra() const noexcept { return tooltipExtra; }
    void SetTooltipExtra(const QString& text) { tooltipExtra = text; }
    bool UnderlineOnHover() const noexcept { return underlineOnHover; }
    void SetUnderlineOnHover(bool on) noexcept { underlineOnHover = on; }

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QString fullText;
    QString tooltipExtra;
    bool underlineOnHover = false;
    bool pressed = false;
};

// Shows the label's full text shortened to width pixels and sets its tooltip.
void ElideLabelText(QElidedLabel* label, int width);

// A label with a short and a long text; an arrow in its top-right corner
// switches between them. The arrow shows (and works) only while expanded or
// while there is a long text.
class QExpandingLabel : public QLabel {
    Q_OBJECT

public:
    QExpandingLabel(const QString& shortText, const QString& longText, QWidget* parent = nullptr);
    ~QExpandingLabel() override;

    void SetShortText(const QString& text);
    void SetLongText(const QString& text);
    const QString& LongText() const noexcept { return longText; }
    bool IsExpanded() const noexcept { return expanded; }
    bool HasArrow() const noexcept { return expanded || !longText.isEmpty(); }
    // The 17 by 17 pixel square of the arrow at the contents' top-right.
    QRect ArrowSquare() const;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QString shortText;
    QString longText;
    bool expanded = false;
};

// A picture turning clockwise about its centre, one turn every 1125 ms,
// repainted every 85 ms while visible.
class CSpinningIconLabel : public QLabel {
    Q_OBJECT

public:
    static constexpr int kTurnMs = 1125;
    static constexpr int kFrameMs = 85;

    explicit CSpinningIconLabel(const QString& pictureFile, QWidget* parent = nullptr);
    ~CSpinningIconLabel() override;

    QSize sizeHint() const override;
    const QPixmap& Picture() const noexcept { return picture; }
    // The angle in degrees after elapsedMs milliseconds.
    static double AngleAt(qint64 elapsedMs) noexcept;

protected:
    void timerEvent(QTimerEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap picture;
    QElapsedTimer clock;
};
