/*
 * Edits four edges of an area as text and hands them back through the public members. The caller
 * fills the members before the dialog opens, OnInitDialog copies them into the fields, and OK runs
 * DoDataExchange to parse and store them. The dialog closes with acceptance only when all four
 * fields pass; otherwise it stays open on the field to correct.
 */
#include "shell/CRoiValueDlg.h"

#include "platform/MessageBox.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <charconv>
#include <string>

namespace {

// The whole text, blanks around it allowed, must be one integer.
bool parseInt(const QString& text, int& value) {
    // Returns false for empty text, trailing characters and numbers too large for int. "12a" fails
    // although 12 was parsed, and value may have been written by then, so callers must look at the
    // result first.
    const std::string s = text.trimmed().toStdString();
    if (s.empty()) {
        return false;
    }
    const char* begin = s.data();
    // std::from_chars takes a minus sign but no plus sign, so a leading plus is stepped over here.
    if (*begin == '+') {
        ++begin;
    }
    const auto [end, ec] = std::from_chars(begin, s.data() + s.size(), value);
    // The end test rejects leftovers: "3.5" stops at the point and fails.
    return ec == std::errc() && end == s.data() + s.size();
}

} // namespace

CRoiValueDlg::CRoiValueDlg(bool fourMegapixel, QWidget* parent)
    : CColoredDialog(kTemplateId, parent), m_fourMegapixel(fourMegapixel) {
    setWindowTitle(QStringLiteral("Enter a new value"));
    m_topEdit = addItem(kTopId, new QLineEdit(this));
    m_leftEdit = addItem(kLeftId, new QLineEdit(this));
    m_rightEdit = addItem(kRightId, new QLineEdit(this));
    m_bottomEdit = addItem(kBottomId, new QLineEdit(this));
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Top"), m_topEdit);
    form->addRow(QStringLiteral("Left"), m_leftEdit);
    form->addRow(QStringLiteral("Right"), m_rightEdit);
    form->addRow(QStringLiteral("Bottom"), m_bottomEdit);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    setItemId(buttons->button(QDialogButtonBox::Ok), IDOK);
    setItemId(buttons->button(QDialogButtonBox::Cancel), IDCANCEL);
    connect(buttons, &QDialogButtonBox::accepted, this, &CRoiValueDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CRoiValueDlg::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
}

bool CRoiValueDlg::OnInitDialog() {
    CColoredDialog::OnInitDialog();
    // The fields show what the members hold at this moment; a member changed later does not reach
    // its field.
    m_topEdit->setText(QString::number(m_top));
    m_leftEdit->setText(QString::number(m_left));
    m_rightEdit->setText(QString::number(m_right));
    m_bottomEdit->setText(QString::number(m_bottom));
    return true;
}

bool CRoiValueDlg::DoDataExchange() {
    // Only the vertical limits depend on the sensor; the width is 2048 for both.
    const int rows = m_fourMegapixel ? 2048 : 1088;
    struct Field {
        QLineEdit* edit;
        int* member;
        int min;
        int max;
    };
    // Top and left are zero-based positions, while right and bottom may reach the full size. With
    // 1088 rows, top accepts 0 to 1087 and bottom 1 to 1088. The table order is also the order of
    // checking.
    const Field fields[] = {{m_topEdit, &m_top, 0, rows - 1},
                            {m_leftEdit, &m_left, 0, 2047},
                            {m_rightEdit, &m_right, 1, 2048},
                            {m_bottomEdit, &m_bottom, 1, rows}};
    for (const auto& f : fields) {
        int value = 0;
        // The range is tested only after a successful parse, as || stops at the first true part.
        // Fields that passed before a failing one have already been stored in their members.
        if (!parseInt(f.edit->text(), value) || value < f.min || value > f.max) {
            lumetra::platform::messageBox("Enter an integer between " + std::to_string(f.min) +
                                              " and " + std::to_string(f.max) + ".",
                                          lumetra::platform::BoxButtons::Ok,
                                          lumetra::platform::BoxIcon::Warning);
            f.edit->setFocus();
            // With the text selected, typing replaces the rejected entry.
            f.edit->selectAll();
            return false;
        }
        *f.member = value;
    }
    return true;
}

void CRoiValueDlg::accept() {
    // Skipping the base call keeps the dialog open after a failed check.
    if (DoDataExchange()) {
        CColoredDialog::accept();
    }
}
