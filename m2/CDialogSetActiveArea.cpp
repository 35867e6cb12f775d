/*
 * Shows a fixed request with an icon and an OK button. Nothing in it depends on the caller, so the
 * constructor does all the work and there is no OnInitDialog.
 */
#include "m2/CDialogSetActiveArea.h"

#include "resources/M2Pictures.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

CDialogSetActiveArea::CDialogSetActiveArea(QWidget* parent) : CColoredDialog(kTemplateId, parent) {
    setWindowTitle(QStringLiteral("Set Active Area"));
    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    auto* icon = addItem(kIconId, new QLabel(this));
    icon->setPixmap(lumetra::res::m2DialogIcon(lumetra::res::kM2ActiveAreaIcon).pixmap(32, 32));
    row->addWidget(icon, 0, Qt::AlignTop);
    // The text never changes, so its label is kept in no member; the dialog owns it as parent.
    row->addWidget(
        new QLabel(QStringLiteral("Please set the active area to 2048 x 2048 and try again."),
                   this),
        1);
    layout->addLayout(row);
    auto* ok = addItem(IDOK, new QPushButton(QStringLiteral("OK"), this));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &CDialogSetActiveArea::accept);
    layout->addWidget(ok, 0, Qt::AlignHCenter);
}
