// Small parts the pages share: a label that acts as a link, a check box whose
// text wraps, the application style and the painter of the red count badges.
#pragma once

#include <QFrame>
#include <QLabel>
#include <QProxyStyle>
#include <QRectF>

#include <cstdint>

class QCheckBox;
class QPainter;

// A label that emits clicked() for a left-button press followed by a release
// anywhere, and underlines itself while the mouse is over it.
class QClickableLabel : public QLabel {
    Q_OBJECT

public:
    explicit QClickableLabel(const QString& text, QWidget* parent = nullptr);

    bool UnderlineOnHover() const noexcept { return underlineOnHover; }
    void SetUnderlineOnHover(bool on) noexcept { underlineOnHover = on; }

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    bool pressed = false;
    bool underlineOnHover = true;
};

// A check box with a word-wrapped text beside it; clicking the text toggles
// the box. The owner reads and sets checkBox directly.
class QMultilineCheckBox : public QFrame {
    Q_OBJECT

public:
    explicit QMultilineCheckBox(const QString& text, QWidget* parent = nullptr);

    QCheckBox* checkBox = nullptr;
    QClickableLabel* label = nullptr;

signals:
    void stateChanged(int state);
    void clicked(bool checked);
    void toggled(bool checked);
};

// The application style: no focus-rectangle attribute on any widget, no
// icons on the buttons of dialog button boxes, and a tab bar may choose its
// own alignment through the property "alignment-override".
class CStyleFix : public QProxyStyle {
    Q_OBJECT

public:
    using QProxyStyle::polish;
    using QProxyStyle::QProxyStyle;

    void polish(QWidget* widget) override;
    int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
                  QStyleHintReturn* returnData = nullptr) const override;
};

inline constexpr const char kAlignmentOverrideProperty[] = "alignment-override";

// A red disc with the count in white, sized to the rectangle. Nothing for a
// null painter or an empty rectangle. The painter's state is kept.
void PaintCountBadge(QPainter* painter, const QRectF& rect, uint32_t count);
