/*
 * Shows 128 bytes of the current camera's register block as a grid of decimal edits and writes
 * them back on OK. OnInitDialog copies the bytes into the edits, a timer keeps a label in step
 * with the focused edit, and OK turns each text back into a byte. Both copies take the camera list
 * first and the registers second, and neither lock is held while the user types.
 */
#include "service/CRegisterDlg.h"

#include "camera/CCameraDevice.h"
#include "camera/CCameraList.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimerEvent>
#include <QVBoxLayout>

#include <cerrno>
#include <cstdlib>

namespace {

// "%d" read the way the C library's scanner reads it: blanks, a sign and digits; 0 when none.
long decimalValue(const QString& text) {
    // Needs a name of its own: end points into this buffer until the comparison below.
    const QByteArray bytes = text.toLatin1();
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(bytes.constData(), &end, 10);
    return end == bytes.constData() ? 0 : value;
}

} // namespace

CRegisterDlg::CRegisterDlg(int page, QWidget* parent)
    : CColoredDialog(kTemplateId, parent), m_nPage(page) {
    setWindowTitle(QStringLiteral("Registry"));
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(4);
    for (int column = 0; column < 16; ++column) {
        grid->addWidget(new QLabel(QString::number(column), this), 0, column + 1, Qt::AlignCenter);
    }
    for (int row = 0; row < kRowCount; ++row) {
        auto* label = addItem(kFirstRowLabelId + row, new QLabel(this));
        grid->addWidget(label, row + 1, 0);
        for (int column = 0; column < 16; ++column) {
            // Row 2, column 3 gives i = 35, hence edit id 1272 + 35 = 1307 and register byte
            // m_nPage + 35.
            const int i = row * 16 + column;
            auto* edit = addItem(kFirstEditId + i, new QLineEdit(this));
            edit->setMaximumWidth(44);
            m_edits[static_cast<std::size_t>(i)] = edit;
            grid->addWidget(edit, row + 1, column + 1);
        }
    }
    m_current = addItem(kCurrentEditId, new QLabel(this));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    setItemId(buttons->button(QDialogButtonBox::Ok), IDOK);
    setItemId(buttons->button(QDialogButtonBox::Cancel), IDCANCEL);
    connect(buttons, &QDialogButtonBox::accepted, this, &CRegisterDlg::accept);
    // Cancel bypasses OnBnClickedOk, so the camera's bytes stay as they were.
    connect(buttons, &QDialogButtonBox::rejected, this, &CRegisterDlg::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(m_current);
    layout->addWidget(buttons);
}

// Needs a current camera, because its registers are read without a test for one.
bool CRegisterDlg::OnInitDialog() {
    CColoredDialog::OnInitDialog();
    {
        auto hold = LockCameraList();
        CCameraDevice* camera = GetCurrentCamera();
        auto lock = camera->LockRegisters();
        for (int i = 0; i < kEditCount; ++i) {
            m_edits[static_cast<std::size_t>(i)]->setText(
                QString::number(camera->m_lpszRegisters[static_cast<std::size_t>(m_nPage + i)]));
        }
    }
    for (int row = 0; row < kRowCount; ++row) {
        // With m_nPage 128 the labels run 128, 144 and so on up to 240.
        itemAs<QLabel>(kFirstRowLabelId + row)->setText(QString::number(m_nPage + row * 16));
    }
    // The shortest interval the system allows: the label follows the focus at once.
    m_timer = startTimer(0);
    return true;
}

// Translates the id that Qt handed out at run time into the fixed id OnTimer knows.
void CRegisterDlg::timerEvent(QTimerEvent* event) {
    if (event->timerId() == m_timer) {
        OnTimer(kFocusTimerId);
        return;
    }
    CColoredDialog::timerEvent(event);
}

void CRegisterDlg::OnTimer(int id) {
    if (id != kFocusTimerId) {
        return;
    }
    // When something other than an edit has the focus, the loop finds no match and the label keeps
    // its last text.
    QWidget* focused = QApplication::focusWidget();
    for (int i = 0; i < kEditCount; ++i) {
        if (m_edits[static_cast<std::size_t>(i)] == focused) {
            m_current->setText(QStringLiteral("Currently editition: %1").arg(m_nPage + i));
            return;
        }
    }
}

void CRegisterDlg::OnBnClickedOk() {
    {
        auto hold = LockCameraList();
        CCameraDevice* camera = GetCurrentCamera();
        auto lock = camera->LockRegisters();
        for (int i = 0; i < kEditCount; ++i) {
            const long value = decimalValue(m_edits[static_cast<std::size_t>(i)]->text());
            // The mask wraps instead of clamping: 300 is stored as 44 and -1 as 255.
            camera->m_lpszRegisters[static_cast<std::size_t>(m_nPage + i)] =
                static_cast<std::uint8_t>(value & 0xFF);
        }
    }
    // The base class must be named here: accept() of this class calls OnBnClickedOk and would
    // recurse without end.
    CColoredDialog::accept();
}
