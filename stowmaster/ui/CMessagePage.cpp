#include "stowmaster/ui/CMessagePage.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

CMessagePage::CMessagePage(QWidget* parent) : QFrame(parent)
{
    label = new QLabel(this);
    label->setObjectName(QStringLiteral("text"));
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);

    auto* layout = new QVBoxLayout(this);
    layout->addStretch(3);
    layout->addWidget(label);
    layout->addWidget(buttons);
    layout->addStretch(10);

    connect(buttons, &QDialogButtonBox::clicked, this, &CMessagePage::OnButtonClicked);
}

void CMessagePage::SetButton(const QString& buttonText)
{
    buttons->clear();
    if (!buttonText.isEmpty())
        buttons->addButton(buttonText, QDialogButtonBox::AcceptRole);
    else
        buttons->setStandardButtons(QDialogButtonBox::Ok);
}

void CMessagePage::OnButtonClicked(QAbstractButton*) { emit PageHidden(); }
