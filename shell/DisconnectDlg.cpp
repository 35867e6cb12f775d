/*
 * Builds the yes/no question about disconnecting the camera. The dialog only reports the answer
 * through accept or reject; it disconnects nothing itself.
 */
#include "shell/DisconnectDlg.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

DisconnectDlg::DisconnectDlg(QWidget* parent) : CColoredDialog(kTemplateId, parent) {
    setWindowTitle(QStringLiteral("Disconnect"));
    // The widgets get the dialog as parent, so Qt deletes them together with it.
    auto* icon = new QLabel(this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_DriveNetIcon).pixmap(32, 32));
    auto* question = new QLabel(QStringLiteral("Do you want to disconnect the camera?"), this);
    auto* yes = addItem(IDOK, new QPushButton(QStringLiteral("Yes"), this));
    auto* no = addItem(IDCANCEL, new QPushButton(QStringLiteral("No"), this));
    // Makes Enter answer Yes.
    yes->setDefault(true);
    connect(yes, &QPushButton::clicked, this, &DisconnectDlg::accept);
    connect(no, &QPushButton::clicked, this, &DisconnectDlg::reject);
    auto* top = new QHBoxLayout;
    top->addWidget(icon);
    top->addWidget(question, 1);
    auto* buttons = new QHBoxLayout;
    // The stretch takes up the spare width, which keeps both buttons together at the row's end.
    buttons->addStretch();
    buttons->addWidget(yes);
    buttons->addWidget(no);
    // Passing the dialog installs this layout on it; the two rows then belong to this layout.
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(buttons);
}
