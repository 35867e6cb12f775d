/*
 * Builds one warning window with three buttons and picks the ones to show when it opens. The
 * caller sets m_mode and m_message after construction and before the dialog is initialised, since
 * OnInitDialog is where both are read. Each button ends the dialog with its own result code, which
 * tells the caller what was chosen.
 */
#include "shell/CWarningDialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

CWarningDialog::CWarningDialog(QWidget* parent) : CColoredDialog(kTemplateId, parent) {
    setWindowTitle(QStringLiteral("Warning"));
    setModal(true);
    auto* icon = new QLabel(this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(32, 32));
    m_text = addItem(kTextId, new QLabel(this));
    m_text->setWordWrap(true);
    m_text->setMinimumWidth(280);
    m_ok = addItem(IDOK, new QPushButton(QStringLiteral("OK"), this));
    m_cancel = addItem(IDCANCEL, new QPushButton(QStringLiteral("Cancel"), this));
    m_continue = addItem(kContinueId, new QPushButton(QStringLiteral("Continue"), this));
    m_ok->setDefault(true);
    // Starts in the OK-only look, which a mode other than the two known ones keeps.
    m_cancel->hide();
    m_continue->hide();
    connect(m_ok, &QPushButton::clicked, this, [this] { EndDialog(IDOK); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { EndDialog(IDCANCEL); });
    // The result is IDCONTINUE, not the button's item id kContinueId; callers must compare with
    // the former.
    connect(m_continue, &QPushButton::clicked, this, [this] { EndDialog(IDCONTINUE); });

    auto* top = new QHBoxLayout;
    top->addWidget(icon, 0, Qt::AlignTop);
    top->addWidget(m_text, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_continue);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(buttons);
}

bool CWarningDialog::OnInitDialog() {
    CColoredDialog::OnInitDialog();
    m_text->setText(m_message);
    // Buttons are disabled as well as hidden, so one that is out of sight cannot be triggered by
    // other means such as a click from code.
    if (m_mode == kModeOk) {
        m_ok->setEnabled(true);
        m_ok->show();
        m_cancel->setEnabled(false);
        m_cancel->hide();
        m_continue->setEnabled(false);
        m_continue->hide();
    } else if (m_mode == kModeCancelContinue) {
        m_ok->setEnabled(false);
        m_ok->hide();
        m_cancel->setEnabled(true);
        m_cancel->show();
        m_continue->setEnabled(true);
        m_continue->show();
        // Moves the default from the hidden OK button, so Enter means Continue in this mode.
        m_continue->setDefault(true);
    }
    return true;
}
