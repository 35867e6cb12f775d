/*
 * Shows a notice with an icon, a wrapped text and an OK button. The constructor builds the
 * controls and leaves the label empty; OnInitDialog copies m_message into it, so the text set last
 * before the dialog opens is the one shown.
 */
#include "m2/CDialogChangeLens.h"

#include "resources/M2Pictures.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

CDialogChangeLens::CDialogChangeLens(QWidget* parent) : CColoredDialog(kTemplateId, parent) {
    setWindowTitle(QStringLiteral("Change the lens"));
    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    auto* icon = addItem(kIconId, new QLabel(this));
    icon->setPixmap(lumetra::res::m2DialogIcon(lumetra::res::kM2LensIcon).pixmap(32, 32));
    icon->setAlignment(Qt::AlignTop);
    m_text = addItem(kMessageId, new QLabel(this));
    m_text->setWordWrap(true);
    m_text->setMinimumWidth(300);
    row->addWidget(icon);
    // Stretch 1 gives the text the spare width, while the icon keeps its own size.
    row->addWidget(m_text, 1);
    layout->addLayout(row);
    auto* ok = addItem(IDOK, new QPushButton(QStringLiteral("OK"), this));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &CDialogChangeLens::accept);
    layout->addWidget(ok, 0, Qt::AlignHCenter);
}

bool CDialogChangeLens::OnInitDialog() {
    CColoredDialog::OnInitDialog();
    m_text->setText(m_message);
    return true;
}
