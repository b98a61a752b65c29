// The form for a new account (mode create) and the view of the stored
// account (mode update).
#pragma once

#include "stowmaster/services/CVUserAccount.h"

#include <QFrame>

class QLabel;
class QLineEdit;
class QMovie;
class QMultilineCheckBox;
class QPushButton;
class QToolButton;

class CAccountPage : public QFrame {
    Q_OBJECT

public:
    enum Mode { Create = 0, Update = 1 };

    explicit CAccountPage(Mode mode, QWidget* parent = nullptr);

    // The account the form describes: trimmed names, e-mail address and
    // company; the password only when both password fields agree exactly and
    // hold ASCII text alone.
    corvane::stowmaster::CVUserAccount ReadForm() const;

    QLineEdit* FirstNameField() const noexcept { return firstNameEdit; }
    QLineEdit* LastNameField() const noexcept { return lastNameEdit; }
    QLineEdit* EmailField() const noexcept { return emailEdit; }
    QLineEdit* PasswordField() const noexcept { return passwordEdit; }
    QLineEdit* ConfirmationField() const noexcept { return confirmEdit; }
    QMultilineCheckBox* UpdatesBox() const noexcept { return updatesBox; }
    QMultilineCheckBox* NewsletterBox() const noexcept { return newsletterBox; }
    QPushButton* CreateButton() const noexcept { return createButton; }
    QPushButton* UpdateButton() const noexcept { return updateButton; }
    QToolButton* BackButton() const noexcept { return backButton; }
    QLabel* AnimationLabel() const noexcept { return animationLabel; }

signals:
    void PageHidden();

public slots:
    void OnCreate();
    void OnSave();
    void OnBack();
    void OnAccountChanged();
    void Validate();
    void OnCreateThreadFinished();

private:
    Mode mode;
    QToolButton* backButton = nullptr;
    QLabel* createTitle = nullptr;
    QLabel* accountTitle = nullptr;
    QLineEdit* firstNameEdit = nullptr;
    QLineEdit* lastNameEdit = nullptr;
    QLineEdit* emailEdit = nullptr;
    QLineEdit* companyEdit = nullptr;
    QLineEdit* passwordEdit = nullptr;
    QLineEdit* confirmEdit = nullptr;
    QMultilineCheckBox* updatesBox = nullptr;
    QMultilineCheckBox* newsletterBox = nullptr;
    QPushButton* createButton = nullptr;
    QPushButton* updateButton = nullptr;
    QLabel* animationLabel = nullptr;
    QMovie* animation = nullptr;
};
