/*
 * Couples a tab bar to a stack of pages by index and draws a count badge beside a tab's text. A
 * tab change first switches the stack and then goes out as currentChanged.
 */
#include "stowmaster/ui/CTabWidget.h"

#include "stowmaster/ui/FormWidgets.h"

#include <QPainter>
#include <QVariant>
#include <QStackedLayout>
#include <QTabBar>
#include <QVBoxLayout>

CTabWidget::CTabWidget(QWidget* parent) : QWidget(parent)
{
    tabBar = new QTabBar(this);
    // Qt::AlignHCenter (8): the program's style centres the tabs.
    tabBar->setProperty(kAlignmentOverrideProperty, 8);
    stack = new QStackedLayout();
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(tabBar);
    layout->addLayout(stack);

    // Tab n shows page n, so pages must be added to the stack in the order of their tabs.
    // Connected before the forwarding slot, so listeners already find the new page current.
    connect(tabBar, &QTabBar::currentChanged, stack, &QStackedLayout::setCurrentIndex);
    connect(tabBar, &QTabBar::currentChanged, this, &CTabWidget::onCurrentChanged);
}

void CTabWidget::AddTabButtons(int index)
{
    auto* left = new QWidget(this);
    left->setFixedSize(kButtonWidth, kButtonHeight);
    left->hide();
    auto* right = new CTab(this);
    tabBar->setTabButton(index, QTabBar::LeftSide, left);
    tabBar->setTabButton(index, QTabBar::RightSide, right);
    // setTabButton() shows the widget it is given, so the earlier hide() has to be repeated.
    left->hide();
}

void CTabWidget::onCurrentChanged(int index) { emit currentChanged(index); }

CTab::CTab(QWidget* parent) : QWidget(parent) { setFixedSize(CTabWidget::kButtonWidth, CTabWidget::kButtonHeight); }

void CTab::paintEvent(QPaintEvent*)
{
    // Also keeps negative counts away from the unsigned cast below.
    if (count <= 0)
        return;
    QPainter painter(this);
    PaintCountBadge(&painter, QRectF(1, 1, 14, 14), static_cast<uint32_t>(count));
}
