// The main window's page for messages and errors: a block of text above one
// row of buttons; any button leaves the page.
#pragma once

#include <QFrame>

#include <QAbstractButton>
class QDialogButtonBox;
class QLabel;

class CMessagePage : public QFrame {
    Q_OBJECT

public:
    explicit CMessagePage(QWidget* parent = nullptr);

    // Replaces the buttons: one accepting button with the text, or the
    // standard OK button when the text is empty.
    void SetButton(const QString& buttonText);

    QLabel* label = nullptr;
    QDialogButtonBox* buttons = nullptr;

signals:
    void PageHidden();

public slots:
    void OnButtonClicked(QAbstractButton* button);
};
