/*
 * Shows the progress of a task that runs on the same thread and lets the user stop it through a
 * flag owned by the caller. Cancel, Escape and the destructor meet in destroyWindow, which hides
 * the window and enables the main window again. The C++ object and its child widgets outlive that
 * step, so the task may go on calling it after a cancel. The second dialog is a fixed notice
 * without controls.
 */
#include "shell/CProgressDialog.h"

#include "shell/AppWindows.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

CProgressDialog::CProgressDialog(bool* continueFlag, QWidget* parent)
    : CColoredDialog(kTemplateId, parent), m_continue(continueFlag) {
    setWindowTitle(QStringLiteral("Saving..."));
    setModal(false);
    m_text = addItem(kTextId, new QLabel(this));
    m_bar = addItem(kBarId, new QProgressBar(this));
    m_bar->setRange(0, 100);
    m_bar->setValue(0);
    m_bar->setMinimumWidth(320);
    m_cancel = addItem(IDCANCEL, new QPushButton(QStringLiteral("Cancel"), this));
    connect(m_cancel, &QPushButton::clicked, this, &CProgressDialog::OnCancel);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_text);
    layout->addWidget(m_bar);
    layout->addLayout(buttons);
}

CProgressDialog::~CProgressDialog() {
    // After a cancel the main window is already enabled; the test keeps the destructor from
    // enabling it a second time, when something else may have disabled it.
    if (m_windowExists) {
        destroyWindow();
    }
}

void CProgressDialog::setText(const QString& text) {
    m_text->setText(text);
}

void CProgressDialog::hideCancel() {
    m_cancel->hide();
}

int CProgressDialog::position() const {
    return m_bar->value();
}

void CProgressDialog::setPosition(int percent) {
    if (m_windowExists) {
        // The bar's range clamps what lies below it.
        m_bar->setValue(std::clamp(std::min(percent, 100), m_bar->minimum(), m_bar->maximum()));
    }
}

void CProgressDialog::SetProgress(int percent) {
    setPosition(percent);
    // A click on Cancel is handled inside this call, so the continue flag can be false by the time
    // SetProgress returns.
    QCoreApplication::processEvents();
}

void CProgressDialog::OnCancel() {
    // The flag is optional; when given, it must stay valid as long as the dialog can be cancelled.
    if (m_continue != nullptr) {
        *m_continue = false;
    }
    if (m_windowExists) {
        destroyWindow();
    }
}

void CProgressDialog::destroyWindow() {
    // Cleared first, so that from here on setPosition and a repeated cancel leave the window
    // alone.
    m_windowExists = false;
    // The main window is enabled before the dialog hides, so it is able to take the activation
    // back.
    if (QWidget* main = lumetra::shell::mainWindow()) {
        main->setEnabled(true);
    }
    hide();
}

CWaitDialog::CWaitDialog(QWidget* parent) : CColoredDialog(kTemplateId, parent) {
    setWindowTitle(QStringLiteral("Background Subtraction"));
    setModal(false);
    auto* icon = new QLabel(this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(32, 32));
    auto* text = new QLabel(QStringLiteral("Please wait..."), this);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(icon);
    layout->addWidget(text, 1);
    setMinimumWidth(260);
}
