// The content of the Products tab: installed products (newest entry of the
// installation-status file first), then the products the account owns that
// are not installed, then the products the server recommends. Every rebuild
// throws the old rows away.
#pragma once

#include <QWidget>

class QVBoxLayout;

class CProductsPage : public QWidget {
    Q_OBJECT

public:
    explicit CProductsPage(QWidget* parent = nullptr);

    QVBoxLayout* Layout() const noexcept { return layout; }

public slots:
    void Update();

private:
    QVBoxLayout* layout = nullptr;
};
