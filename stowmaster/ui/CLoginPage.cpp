/*
 * Lets the user sign in, reset the password or go on to account creation, with the application
 * object's stored account as the single source of the field texts. Each edit is written to that
 * account at once, and Validate copies account changes back into the fields and decides whether
 * signing in is possible. Server calls run on the thread pool: a slot disables the page, starts a
 * task under a QFutureWatcher, and the matching finished slot reports the result and enables the
 * page again. Leaving the page is announced by PageHidden, which the main window turns into a page
 * switch.
 */
#include "stowmaster/ui/CLoginPage.h"

#include "common/DesktopHelpers.h"
#include "stowmaster/services/CStowmaster.h"
#include "stowmaster/ui/CMainWindow.h"
#include "stowmaster/ui/FormWidgets.h"
#include "stowmaster/ui/Labels.h"
#include "stowmaster/ui/QtStrings.h"

#include <QFutureWatcher>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QtConcurrent>

using corvane::stowmaster::CServerRequest;
using corvane::stowmaster::CStowmaster;

namespace {

// The window that shows the page's messages: the application's, else the one
// the page sits in.
CMainWindow* OwningWindow(QWidget* page)
{
    if (CMainWindow* window = corvane::stowmaster::ui::MainWindow())
        return window;
    return qobject_cast<CMainWindow*>(page->window());
}

void ShowPageMessage(QWidget* page, const QString& text)
{
    if (CMainWindow* window = OwningWindow(page))
        window->ShowMessage(text);
}

} // namespace

// Builds the widgets first, then the connections, then fills the fields from the stored account.
// Without an application object the page still comes up, with empty fields and sign-in disabled.
CLoginPage::CLoginPage(QWidget* parent) : QFrame(parent)
{
    CStowmaster* app = CStowmaster::Instance();

    welcomeLabel = new QLabel(tr("Welcome"), this);
    welcomeLabel->setObjectName(QStringLiteral("welcome"));
    inviteLabel = new QLabel(tr("First time using CorvaneFX?<br/>Get started by creating<br/>an account."), this);
    inviteLabel->setObjectName(QStringLiteral("invite"));
    createButton = new QPushButton(tr("Create Account"), this);
    createButton->setObjectName(QStringLiteral("create"));
    createButton->setProperty("alternate", true);
    loginLabel = new QLabel(tr("Already have an account?<br/>Sign In below."), this);
    loginLabel->setObjectName(QStringLiteral("login"));
    emailEdit = new QLineEdit(this);
    emailEdit->setObjectName(QStringLiteral("email"));
    emailEdit->setPlaceholderText(tr("Email").toUpper());
    passwordEdit = new QLineEdit(this);
    passwordEdit->setObjectName(QStringLiteral("password"));
    passwordEdit->setPlaceholderText(tr("Password").toUpper());
    passwordEdit->setEchoMode(QLineEdit::Password);
    signInButton = new QPushButton(tr("Sign In"), this);
    signInButton->setObjectName(QStringLiteral("signin"));
    signInButton->setDefault(true);
    forgotLabel = new QClickableLabel(tr("Forgot password?"), this);
    forgotLabel->setObjectName(QStringLiteral("forgot"));
    spinner = new CSpinningIconLabel(QStringLiteral(":/Resources/loader-blue-32.png"), this);
    spinner->hide();

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    // The stretches 20, 60 and 20 centre the fields: with 400 pixels to share and no minimum
    // widths in the way, the columns get about 80, 240 and 80.
    grid->setColumnStretch(0, 20);
    grid->setColumnStretch(1, 60);
    grid->setColumnStretch(2, 20);
    grid->addWidget(welcomeLabel, 0, 0, 1, 3, Qt::AlignCenter);
    grid->addWidget(inviteLabel, 1, 0, 1, 3, Qt::AlignCenter);
    grid->addWidget(createButton, 2, 1);
    grid->addWidget(loginLabel, 3, 0, 1, 3, Qt::AlignCenter);
    grid->addWidget(emailEdit, 4, 1);
    grid->addWidget(passwordEdit, 5, 1);
    grid->addWidget(signInButton, 6, 1);
    grid->addWidget(forgotLabel, 7, 1, Qt::AlignRight);
    grid->addWidget(spinner, 8, 1, Qt::AlignCenter);
    grid->setRowStretch(0, 15);
    grid->setRowStretch(8, 10);
    // A hidden widget takes no room in a layout, so the row has its own minimum height; the rows
    // above then hardly move when the spinner appears.
    grid->setRowMinimumHeight(8, 95);
    setTabOrder(emailEdit, passwordEdit);

    connect(emailEdit, &QLineEdit::textChanged, this, &CLoginPage::OnEmailChanged);
    connect(passwordEdit, &QLineEdit::textChanged, this, &CLoginPage::OnPasswordChanged);
    connect(signInButton, &QPushButton::clicked, this, &CLoginPage::OnLogin);
    connect(createButton, &QPushButton::clicked, this, &CLoginPage::OnCreateAccount);
    connect(forgotLabel, &QClickableLabel::clicked, this, &CLoginPage::OnPasswordReset);
    if (app) {
        // Queued, so the slots run from this page's event loop after the emitting code has
        // returned, on the page's thread even when the signal comes from a pool task.
        connect(app, &CStowmaster::UserAccountChanged, this, &CLoginPage::Validate, Qt::QueuedConnection);
        connect(app, &CStowmaster::OnlineStatusChanged, this, &CLoginPage::OnOnlineStatusChanged, Qt::QueuedConnection);
    }

    const corvane::stowmaster::CVUserAccount account =
        app ? app->GetUserAccount() : corvane::stowmaster::CVUserAccount();
    {
        // Filling the fields must not write the account back field by field.
        const QSignalBlocker blockEmail(emailEdit);
        const QSignalBlocker blockPassword(passwordEdit);
        emailEdit->setText(QStringFromCVString(account.email));
        passwordEdit->setText(QStringFromCVString(account.password));
    }
    if (emailEdit->text().isEmpty())
        emailEdit->setFocus();
    else if (passwordEdit->text().isEmpty())
        passwordEdit->setFocus();
    Validate();

    // Queued by name, so the automatic sign-in starts only once the event loop runs and the
    // constructor is long finished. The name must match the slot exactly, since the compiler
    // doesn't check it.
    if (!account.email.IsEmpty() && !account.password.IsEmpty())
        QMetaObject::invokeMethod(this, "TransparentLogin", Qt::QueuedConnection);
}

void CLoginPage::showEvent(QShowEvent* event)
{
    QFrame::showEvent(event);
    // Children are found in creation order, so an empty e-mail field wins over an empty password
    // field. When both are filled the focus stays where it is.
    for (QLineEdit* field : findChildren<QLineEdit*>()) {
        if (field->text().isEmpty()) {
            field->setFocus();
            break;
        }
    }
    signInButton->setDefault(true);
}

// Reads the whole account, replaces one part and stores it again, so the password and other
// account data survive an edit of the address.
void CLoginPage::OnEmailChanged(const QString& email)
{
    CStowmaster* app = CStowmaster::Instance();
    if (!app)
        return;
    corvane::stowmaster::CVUserAccount account = app->GetUserAccount();
    account.email = CVStringFromQString(email);
    app->SetUserAccount(account);
}

void CLoginPage::OnPasswordChanged(const QString& password)
{
    CStowmaster* app = CStowmaster::Instance();
    if (!app)
        return;
    corvane::stowmaster::CVUserAccount account = app->GetUserAccount();
    account.password = CVStringFromQString(password);
    app->SetUserAccount(account);
}

// Brings fields and button in line with the stored account. With an address but no password, for
// example, the button stays disabled.
void CLoginPage::Validate()
{
    CStowmaster* app = CStowmaster::Instance();
    const corvane::stowmaster::CVUserAccount account =
        app ? app->GetUserAccount() : corvane::stowmaster::CVUserAccount();
    const QString email = QStringFromCVString(account.email);
    const QString password = QStringFromCVString(account.password);
    // Set only on a difference: setText moves the cursor to the end, which would disturb typing,
    // and a changed text goes through OnEmailChanged back into the account.
    if (emailEdit->text() != email)
        emailEdit->setText(email);
    if (passwordEdit->text() != password)
        passwordEdit->setText(password);
    const bool enabled = !email.isEmpty() && !password.isEmpty();
    signInButton->setEnabled(enabled);
    if (enabled)
        signInButton->setDefault(true);
}

void CLoginPage::SetBusyLook(bool busy)
{
    // Disabling the page disables its child widgets too, so no second sign-in or reset can be
    // started from them while one is running.
    setEnabled(!busy);
    spinner->setVisible(busy);
}

void CLoginPage::OnLogin()
{
    CStowmaster* app = CStowmaster::Instance();
    if (!app)
        return;
    // The account is saved before the server is asked; if that fails, the sign-in isn't started
    // and the page stays usable.
    if (!app->GetUserAccount().SaveAccount(Common::IsAdministrator())) {
        ShowPageMessage(this, tr("Couldn't write account information."));
        return;
    }
    SetBusyLook(true);
    auto* watcher = new QFutureWatcher<CServerRequest::ValidateResponce>(this);
    // Connected before setFuture, so that even a task that ends at once is reported. The watcher
    // belongs to the page until the finished slot deletes it.
    connect(watcher, &QFutureWatcherBase::finished, this, &CLoginPage::OnLoginThreadFinished);
    watcher->setFuture(QtConcurrent::run(&CLoginPage::SignInTask));
}

// Static because it runs on a pool thread, also for TransparentLogin, and must not touch the
// page's widgets; the outcome travels back in the returned value.
CServerRequest::ValidateResponce CLoginPage::SignInTask()
{
    CServerRequest::ValidateResponce response;
    CStowmaster* app = CStowmaster::Instance();
    if (!app)
        return response;
    // Held until the function returns, so it spans the whole of ProcessLogin.
    const corvane::stowmaster::CBusyGuard busy(app->GetMainWindow());
    const corvane::stowmaster::LoginResult result = app->ProcessLogin();
    response.result = result.result;
    response.message = result.message;
    if (response.result == corvane::stowmaster::kResultSuccess) {
        QtConcurrent::run(app, &CStowmaster::ProcessGetInventory);
        app->RunCheckForUpdates();
    }
    return response;
}

void CLoginPage::OnLoginThreadFinished()
{
    // QFutureWatcher's template class has no Q_OBJECT of its own, so qobject_cast can't be used
    // here. A direct call, without a signal, has no sender and ends at the check below.
    auto* watcher = dynamic_cast<QFutureWatcher<CServerRequest::ValidateResponce>*>(sender());
    if (!watcher)
        return;
    const CServerRequest::ValidateResponce response = watcher->result();
    if (response.result != corvane::stowmaster::kResultSuccess)
        ShowPageMessage(this, tr("An error occurred during sign in.\n%1").arg(QStringFromCVString(response.message)));
    else
        emit PageHidden();
    SetBusyLook(false);
    watcher->deleteLater();
}

void CLoginPage::OnPasswordReset()
{
    // Window modal, and any answer but Yes leaves the page as it was. After a Yes the flow is that
    // of OnLogin, except that the account isn't saved first.
    QMessageBox question(QMessageBox::Question, tr("Password Reset"),
                         tr("Are you sure you want to reset your password?"), QMessageBox::Yes | QMessageBox::No, this);
    question.setObjectName(QStringLiteral("resetQuestion"));
    question.setWindowModality(Qt::WindowModal);
    if (question.exec() != QMessageBox::Yes)
        return;
    CStowmaster* app = CStowmaster::Instance();
    if (!app)
        return;
    SetBusyLook(true);
    auto* watcher = new QFutureWatcher<CServerRequest::PasswordResetResponce>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, &CLoginPage::OnPasswordResetThreadFinished);
    watcher->setFuture(QtConcurrent::run(app, &CStowmaster::PasswordReset));
}

void CLoginPage::OnPasswordResetThreadFinished()
{
    if (auto* watcher = dynamic_cast<QFutureWatcher<CServerRequest::PasswordResetResponce>*>(sender())) {
        const CServerRequest::PasswordResetResponce response = watcher->result();
        const QString message = QStringFromCVString(response.message);
        if (response.result != corvane::stowmaster::kResultSuccess)
            ShowPageMessage(this, tr("An error occurred attempting to reset password.\n%1").arg(message));
        else
            ShowPageMessage(this, tr("Request sent successfully.\n%1").arg(message));
        watcher->deleteLater();
    }
    // Outside the sender check, so the page is enabled again whoever called the slot.
    SetBusyLook(false);
}

// No watcher and no busy look: the page stays usable, and a failed automatic sign-in brings up no
// message from here.
void CLoginPage::TransparentLogin() { QtConcurrent::run(&CLoginPage::SignInTask); }

void CLoginPage::OnCreateAccount()
{
    if (CMainWindow* window = OwningWindow(this))
        window->ShowCreateAccountPage();
}

void CLoginPage::OnOnlineStatusChanged()
{
    CStowmaster* app = CStowmaster::Instance();
    // Signing in needs the server, so going offline leaves the page. A hidden page stays silent;
    // its signal would otherwise pull the window away from whatever page is showing.
    if (isVisible() && app && !app->IsOnline())
        emit PageHidden();
}

void CLoginPage::OnLoginSuccess()
{
    emit PageHidden();
    SetBusyLook(false);
}

void CLoginPage::OnLoginFailure() { SetBusyLook(false); }
