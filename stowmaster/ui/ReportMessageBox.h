// The dialog that offers the support report: view it, send it or cancel.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

// The outcome is QDialog's own result code; View() does not end the dialog.
class ReportMessageBox : public QDialog {
    Q_OBJECT

public:
    ReportMessageBox(const QString& title, const QString& text, const QString& reportPath, QWidget* parent);

    // Read at each View() call, so a later change affects the next click.
    QString reportPath;
    QLabel* TextLabel() const noexcept { return textLabel; }
    QPushButton* ViewButton() const noexcept { return viewButton; }
    QPushButton* SendButton() const noexcept { return sendButton; }
    QPushButton* CancelButton() const noexcept { return cancelButton; }

public slots:
    void View();

private:
    // The dialog is the parent of these widgets and deletes them with itself.
    QLabel* textLabel = nullptr;
    QPushButton* viewButton = nullptr;
    QPushButton* cancelButton = nullptr;
    QPushButton* sendButton = nullptr;
};
