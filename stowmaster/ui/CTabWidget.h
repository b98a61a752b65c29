// The tab page's tab bar with a stack of pages below it, and the red count
// badge on a tab's right side.
#pragma once

#include <QWidget>

#include <cstdint>

class QStackedLayout;
class QTabBar;

class CTabWidget : public QWidget {
    Q_OBJECT

public:
    static constexpr int kButtonWidth = 30;
    static constexpr int kButtonHeight = 20;

    explicit CTabWidget(QWidget* parent = nullptr);

    // An empty hidden widget on the tab's left side and a CTab on its right.
    void AddTabButtons(int index);

    QTabBar* tabBar = nullptr;
    QStackedLayout* stack = nullptr;

signals:
    void currentChanged(int index);

public slots:
    void onCurrentChanged(int index);
};

// A tab's badge button: shows count in a red disc while it is above 0.
class CTab : public QWidget {
    Q_OBJECT

public:
    explicit CTab(QWidget* parent = nullptr);

    int32_t count = 0;

protected:
    void paintEvent(QPaintEvent* event) override;
};
