#include "stowmaster/ui/CAccountPage.h"

#include "common/DesktopHelpers.h"
#include "stowmaster/services/CStowmaster.h"
#include "stowmaster/ui/CMainWindow.h"
#include "stowmaster/ui/FormWidgets.h"
#include "stowmaster/ui/QtStrings.h"

#include <QCheckBox>
#include <QFutureWatcher>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMovie>
#include <QPushButton>
#include <QToolButton>
#include <QtConcurrent>

using corvane::stowmaster::CServerRequest;
using corvane::stowmaster::CStowmaster;

namespace {

bool IsAscii(const QString& text)
{
    for (const QChar c : text)
        if (c.unicode() >= 0x80)
            return false;
    return true;
}

QLineEdit* MakeField(QWidget* parent, const QString& placeholder, bool password = false)
{
    auto* field = new QLineEdit(parent);
    field->setPlaceholderText(placeholder.toUpper());
    if (password)
        field->setEchoMode(QLineEdit::Password);
    return field;
}

} // namespace

CAccountPage::CAccountPage(Mode mode, QWidget* parent) : QFrame(parent), mode(mode)
{
    backButton = new QToolButton(this);
    backButton->setObjectName(QStringLiteral("back"));
    createTitle = new QLabel(tr("Create Account"), this);
    createTitle->setObjectName(QStringLiteral("title"));
    accountTitle = new QLabel(tr("Account"), this);
    accountTitle->setObjectName(QStringLiteral("title"));
    firstNameEdit = MakeField(this, tr("First name"));
    lastNameEdit = MakeField(this, tr("Last name"));
    emailEdit = MakeField(this, tr("Email"));
    companyEdit = MakeField(this, tr("Company"));
    passwordEdit = MakeField(this, tr("Password"), true);
    confirmEdit = MakeField(this, tr("Confirm password"), true);
    updatesBox = new QMultilineCheckBox(tr("Keep me informed with news, updates and exclusive offers"), this);
    updatesBox->checkBox->setChecked(true);
    newsletterBox = new QMultilineCheckBox(tr("Keep me educated with blogs, tips and tutorials"), this);
    newsletterBox->setObjectName(QStringLiteral("receiveNews"));
    newsletterBox->checkBox->setChecked(true);
    createButton = new QPushButton(tr("Create"), this);
    createButton->setObjectName(QStringLiteral("save"));
    updateButton = new QPushButton(tr("Update"), this);
    updateButton->setObjectName(QStringLiteral("save"));
    animationLabel = new QLabel(this);
    animation = new QMovie(QStringLiteral(":/Resources/spinner3-bluey.gif"), QByteArray(), animationLabel);
    animationLabel->setMovie(animation);
    animationLabel->hide();

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    grid->setColumnStretch(0, 20);
    grid->setColumnStretch(1, 60);
    grid->setColumnStretch(2, 20);
    int row = 0;
    grid->addWidget(createTitle, row++, 0, 1, 3, Qt::AlignCenter);
    grid->addWidget(accountTitle, row++, 0, 1, 3, Qt::AlignCenter);
    for (QWidget* widget :
         {static_cast<QWidget*>(firstNameEdit), static_cast<QWidget*>(lastNameEdit), static_cast<QWidget*>(emailEdit),
          static_cast<QWidget*>(companyEdit), static_cast<QWidget*>(passwordEdit), static_cast<QWidget*>(confirmEdit),
          static_cast<QWidget*>(updatesBox), static_cast<QWidget*>(newsletterBox), static_cast<QWidget*>(createButton),
          static_cast<QWidget*>(updateButton)})
        grid->addWidget(widget, row++, 1);
    grid->addWidget(animationLabel, row++, 1, Qt::AlignCenter);
    grid->setRowStretch(row, 1);
    backButton->raise();

    connect(backButton, &QToolButton::clicked, this, &CAccountPage::PageHidden);
    connect(createButton, &QPushButton::clicked, this, &CAccountPage::OnCreate);
    connect(updateButton, &QPushButton::clicked, this, &CAccountPage::OnSave);
    for (QLineEdit* field : {firstNameEdit, lastNameEdit, emailEdit, companyEdit, passwordEdit, confirmEdit})
        connect(field, &QLineEdit::textChanged, this, &CAccountPage::Validate);

    const bool creating = mode == Create;
    createTitle->setVisible(creating);
    accountTitle->setVisible(!creating);
    emailEdit->setReadOnly(!creating);
    passwordEdit->setVisible(creating);
    confirmEdit->setVisible(creating);
    updatesBox->setVisible(creating);
    newsletterBox->setVisible(creating);
    createButton->setVisible(creating);
    updateButton->setVisible(!creating);

    if (!creating) {
        if (CStowmaster* app = CStowmaster::Instance())
            connect(app, &CStowmaster::UserAccountChanged, this, &CAccountPage::OnAccountChanged, Qt::QueuedConnection);
        OnAccountChanged();
    }
    Validate();
}

corvane::stowmaster::CVUserAccount CAccountPage::ReadForm() const
{
    corvane::stowmaster::CVUserAccount account;
    account.firstName = CVStringFromQString(firstNameEdit->text().trimmed());
    account.lastName = CVStringFromQString(lastNameEdit->text().trimmed());
    account.company = CVStringFromQString(companyEdit->text().trimmed());
    account.email = CVStringFromQString(emailEdit->text().trimmed());
    const QString password = passwordEdit->text();
    if (password == confirmEdit->text() && IsAscii(password)) {
        const QByteArray bytes = password.toLatin1();
        account.password = CVString(bytes.constData(), static_cast<uint64_t>(bytes.size()));
    }
    return account;
}

void CAccountPage::Validate()
{
    const corvane::stowmaster::CVUserAccount account = ReadForm();
    const bool complete = !account.firstName.IsEmpty() && !account.lastName.IsEmpty() && !account.email.IsEmpty() &&
                          !account.password.IsEmpty();
    createButton->setEnabled(complete);
    updateButton->setEnabled(complete);
}

void CAccountPage::OnAccountChanged()
{
    CStowmaster* app = CStowmaster::Instance();
    if (!app)
        return;
    const corvane::stowmaster::CVUserAccount account = app->GetUserAccount();
    firstNameEdit->setText(QStringFromCVString(account.firstName));
    lastNameEdit->setText(QStringFromCVString(account.lastName));
    emailEdit->setText(QStringFromCVString(account.email));
    companyEdit->setText(QStringFromCVString(account.company));
    passwordEdit->setText(QStringFromCVString(account.password));
}

void CAccountPage::OnCreate()
{
    CStowmaster* app = CStowmaster::Instance();
    if (!app)
        return;
    // What the server creates is the form's account; this keeps what was
    // stored before in step with the settings.
    app->GetUserAccount().SaveAccount(Common::IsAdministrator());
    setEnabled(false);
    animationLabel->show();
    animation->start();
    auto* watcher = new QFutureWatcher<CServerRequest::CreateAccountResponce>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, &CAccountPage::OnCreateThreadFinished);
    watcher->setFuture(QtConcurrent::run(app, &CStowmaster::CreateAccount, ReadForm(),
                                         updatesBox->checkBox->isChecked(), newsletterBox->checkBox->isChecked()));
}

void CAccountPage::OnCreateThreadFinished()
{
    if (auto* watcher = dynamic_cast<QFutureWatcher<CServerRequest::CreateAccountResponce>*>(sender())) {
        const CServerRequest::CreateAccountResponce response = watcher->result();
        if (response.result != corvane::stowmaster::kResultSuccess) {
            CMainWindow* window = corvane::stowmaster::ui::MainWindow();
            if (!window)
                window = qobject_cast<CMainWindow*>(this->window());
            if (window)
                window->ShowMessage(
                    tr("An error occurred during account creation.\n%1").arg(QStringFromCVString(response.message)));
        } else {
            emit PageHidden();
        }
        watcher->deleteLater();
    }
    setEnabled(true);
    animation->stop();
    animationLabel->hide();
}

void CAccountPage::OnBack() { emit PageHidden(); }

void CAccountPage::OnSave()
{
    // The update form offers no change of the stored account.
}
