/*
 * Builds the window-modal question about a support report. Two of its buttons just end the dialog:
 * Send accepts and Cancel rejects, and nothing here sends anything, so the caller acts on the
 * result. View opens the report and leaves the dialog up.
 */
#include "stowmaster/ui/ReportMessageBox.h"

#include <QDesktopServices>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QUrl>

ReportMessageBox::ReportMessageBox(const QString& title, const QString& text, const QString& reportPath,
                                   QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      reportPath(reportPath)
{
    setWindowModality(Qt::WindowModal);
    setWindowTitle(title);
    textLabel = new QLabel(text, this);
    textLabel->setWordWrap(true);
    viewButton = new QPushButton(tr("View Report"), this);
    // Push buttons in a dialog are auto-default unless told otherwise; turning it off here and on
    // Cancel lets Enter go to Send.
    viewButton->setAutoDefault(false);
    cancelButton = new QPushButton(tr("Cancel"), this);
    cancelButton->setAutoDefault(false);
    sendButton = new QPushButton(tr("Send Report..."), this);
    connect(viewButton, &QPushButton::clicked, this, &ReportMessageBox::View);
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(sendButton, &QPushButton::clicked, this, &QDialog::accept);

    auto* grid = new QGridLayout(this);
    grid->addWidget(textLabel, 0, 0, 1, 4);
    grid->setRowMinimumHeight(1, 30);
    grid->addWidget(viewButton, 2, 0, Qt::AlignLeft);
    grid->setColumnMinimumWidth(1, 50);
    // The stretching column takes the spare width, which keeps View apart from the other two.
    grid->setColumnStretch(1, 100);
    grid->addWidget(sendButton, 2, 2, Qt::AlignCenter);
    grid->addWidget(cancelButton, 2, 3, Qt::AlignRight);
}

void ReportMessageBox::View() { QDesktopServices::openUrl(QUrl::fromLocalFile(reportPath)); }
