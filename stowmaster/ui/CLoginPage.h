// The sign-in page: e-mail address and password, password reset, the way to
// account creation. Its fields follow the application object's stored
// account; a stored e-mail address with password signs in by itself.
#pragma once

#include "stowmaster/services/CServerRequest.h"

#include <QFrame>

class CSpinningIconLabel;
class QClickableLabel;
class QLabel;
class QLineEdit;
class QPushButton;

class CLoginPage : public QFrame {
    Q_OBJECT

public:
    explicit CLoginPage(QWidget* parent = nullptr);

    // Pool task: signs in and, when signed in, starts the inventory fetch and
    // the update check without waiting for them.
    static corvane::stowmaster::CServerRequest::ValidateResponce SignInTask();

    QLineEdit* EmailField() const noexcept { return emailEdit; }
    QLineEdit* PasswordField() const noexcept { return passwordEdit; }
    QPushButton* SignInButton() const noexcept { return signInButton; }
    QPushButton* CreateButton() const noexcept { return createButton; }
    CSpinningIconLabel* Spinner() const noexcept { return spinner; }

signals:
    void PageHidden();

public slots:
    void OnLogin();
    void OnLoginThreadFinished();
    void OnEmailChanged(const QString& email);
    void OnPasswordChanged(const QString& password);
    void Validate();
    void OnLoginSuccess();
    void OnLoginFailure();
    void OnCreateAccount();
    void OnPasswordReset();
    void OnPasswordResetThreadFinished();
    void TransparentLogin();
    void OnOnlineStatusChanged();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void SetBusyLook(bool busy);

    QLabel* welcomeLabel = nullptr;
    QLabel* inviteLabel = nullptr;
    QPushButton* createButton = nullptr;
    QLabel* loginLabel = nullptr;
    QLineEdit* emailEdit = nullptr;
    QLineEdit* passwordEdit = nullptr;
    QPushButton* signInButton = nullptr;
    QClickableLabel* forgotLabel = nullptr;
    CSpinningIconLabel* spinner = nullptr;
};
