/*
 * Builds four small update and warning dialogs from Qt widgets. Shared helpers make the titles,
 * icons, wrapped texts and the OK row; addItem takes a widget with its ID and hands it back. The
 * constructors lay out the windows, and two of them connect a check box to a member that can be
 * read once the dialog has closed. The download dialog's choice to hide its box is made after
 * construction, so it is applied in OnInitDialog.
 */
#include "files/update/UpdateDialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QFont>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace {

QLabel* boldTitle(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(12);
    font.setBold(true);
    label->setFont(font);
    return label;
}

QLabel* icon(QStyle::StandardPixmap which, QWidget* parent, int size = 32) {
    auto* label = new QLabel(parent);
    label->setPixmap(parent->style()->standardIcon(which).pixmap(size, size));
    // Keeps the icon level with the first line when the text beside it wraps.
    label->setAlignment(Qt::AlignTop);
    return label;
}

QLabel* wrapped(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    return label;
}

// The row comes back without a parent, so the caller must add it to a layout, which then owns it.
// The stretch goes in first and pushes OK to the right edge; CUsbTwoWarning relies on this when it
// puts its box at index 0.
QHBoxLayout* okRow(CColoredDialog* dialog) {
    auto* ok = dialog->addItem(IDOK, new QPushButton(QStringLiteral("OK"), dialog));
    ok->setDefault(true);
    QObject::connect(ok, &QPushButton::clicked, dialog, &CColoredDialog::accept);
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(ok);
    return row;
}

} // namespace

CDonwloadDialog::CDonwloadDialog(QWidget* parent) : CColoredDialog(kTemplateId, parent) {
    setWindowTitle(QStringLiteral("PC-Lumetra Update"));
    auto* top = new QHBoxLayout;
    top->addWidget(addItem(kIconId, icon(QStyle::SP_ArrowDown, this)));
    top->addWidget(
        wrapped(QStringLiteral("A new version is available, do you want to download it?"), this),
        1);
    m_box =
        addItem(kDontShowId, new QCheckBox(QStringLiteral("Don’t show this window again."), this));
    // Copied at each toggle, so the choice can be read without touching the widget after the
    // dialog has closed; ticking and then unticking ends at 0.
    connect(m_box, &QCheckBox::toggled, this, [this](bool on) { m_dontShowAgain = on ? 1 : 0; });
    auto* yes = addItem(IDOK, new QPushButton(QStringLiteral("Yes"), this));
    auto* no = addItem(IDCANCEL, new QPushButton(QStringLiteral("No"), this));
    yes->setDefault(true);
    connect(yes, &QPushButton::clicked, this, &CDonwloadDialog::accept);
    connect(no, &QPushButton::clicked, this, &CDonwloadDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_box);
    buttons->addStretch();
    buttons->addWidget(yes);
    buttons->addWidget(no);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(buttons);
    setMinimumWidth(360);
}

bool CDonwloadDialog::OnInitDialog() {
    CColoredDialog::OnInitDialog();
    // The flag is set between construction and DoModal, so the constructor would look at it too
    // early. A hidden box cannot be ticked by the user, and m_dontShowAgain then keeps its
    // starting value.
    m_box->setVisible(m_hideCheckBox == 0);
    return true;
}

UpdatedVersionDlg::UpdatedVersionDlg(QWidget* parent) : CColoredDialog(kTemplateId, parent) {
    setWindowTitle(QStringLiteral("PC-Lumetra Update"));
    auto* text = new QVBoxLayout;
    text->addWidget(addItem(kTitleId, boldTitle(QStringLiteral("PC-Lumetra is up to date"), this)));
    text->addWidget(
        wrapped(QStringLiteral("You are already using the latest version of PC-Lumetra."), this));
    auto* top = new QHBoxLayout;
    top->addWidget(addItem(603, icon(QStyle::SP_DialogApplyButton, this)));
    // The stretch of 1 gives spare width to the text, and the icon keeps its own.
    top->addLayout(text, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(okRow(this));
    setMinimumWidth(340);
}

UpdateInternetErrorDlg::UpdateInternetErrorDlg(QWidget* parent)
    : CColoredDialog(kTemplateId, parent) {
    setWindowTitle(QStringLiteral("PC-Lumetra Update"));
    auto* text = new QVBoxLayout;
    text->addWidget(addItem(kTitleId, boldTitle(QStringLiteral("Check for updates failed"), this)));
    text->addWidget(addItem(
        kTextId,
        wrapped(QStringLiteral("Please check your internet connection and try again."), this)));
    auto* top = new QHBoxLayout;
    top->addWidget(addItem(kPictureId, icon(QStyle::SP_MessageBoxWarning, this)));
    top->addLayout(text, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(okRow(this));
    setMinimumWidth(340);
}

CUsbTwoWarning::CUsbTwoWarning(QWidget* parent) : CColoredDialog(kTemplateId, parent) {
    setWindowTitle(QStringLiteral("USB-2.0 warning"));
    // A line drawn as 60 underscores. Each call makes a new label, since one widget cannot stand
    // in two rows of the grid.
    const auto rule = [this] {
        auto* line = new QLabel(QString(60, QLatin1Char('_')), this);
        line->setAlignment(Qt::AlignCenter);
        return line;
    };
    // Three columns: icon, heading or number, text. Rows 0 and 2 hold the warning and the tips,
    // rows 3 to 5 the advice, and the rules in rows 1 and 6 span all three columns.
    auto* grid = new QGridLayout;
    grid->addWidget(addItem(482, icon(QStyle::SP_MessageBoxWarning, this)), 0, 0);
    grid->addWidget(boldTitle(QStringLiteral("Warning: "), this), 0, 1, Qt::AlignTop);
    grid->addWidget(
        wrapped(QStringLiteral("You are connected to a USB2.0 port. This device has been designed "
                               "for use with USB3.0 technology so performance may differ from the "
                               "specifications."),
                this),
        0, 2);
    grid->addWidget(rule(), 1, 0, 1, 3);
    grid->addWidget(addItem(500, icon(QStyle::SP_MessageBoxInformation, this)), 2, 0);
    grid->addWidget(boldTitle(QStringLiteral("Tips: "), this), 2, 1, Qt::AlignTop);
    grid->addWidget(
        wrapped(QStringLiteral("To improve performance with a USB2.0 connection, go to the “Pixel "
                               "Addressing” section of the “Setup” Menu and try one of the "
                               "following:"),
                this),
        2, 2);
    // Top and right alignment sets the number beside the first line of its wrapped text.
    grid->addWidget(new QLabel(QStringLiteral("1.    "), this), 3, 1,
                    Qt::AlignTop | Qt::AlignRight);
    grid->addWidget(
        wrapped(QStringLiteral("For large beams, use the “Decimate 2x2” tool, this will "
                               "reduce the number of pixels by returning only 1 out of "
                               "4 pixels."),
                this),
        3, 2);
    grid->addWidget(new QLabel(QStringLiteral("2.    "), this), 4, 1,
                    Qt::AlignTop | Qt::AlignRight);
    grid->addWidget(wrapped(QStringLiteral("For small beams, use the “Average 2x2” tool, this will "
                                           "take a 2x2 pixel cluster and return its average as one "
                                           "larger pixel."),
                            this),
                    4, 2);
    grid->addWidget(
        wrapped(QStringLiteral("You can also reduce the size of the area being analyzed "
                               "by setting up an “Active Area” in the same menu."),
                this),
        5, 2);
    grid->addWidget(rule(), 6, 0, 1, 3);
    // Spare width goes to the text column, so the icons and numbers stay narrow.
    grid->setColumnStretch(2, 1);
    auto* box =
        addItem(kUnderstoodId,
                new QCheckBox(QStringLiteral("I understand, don’t show this window again."), this));
    // The sense is reversed: a ticked box sets m_showAgain to false. It is written at the toggle,
    // whichever way the dialog is closed.
    connect(box, &QCheckBox::toggled, this, [this](bool on) { m_showAgain = !on; });
    auto* row = okRow(this);
    // Index 0 is before the stretch, so the box stands at the left and OK at the right.
    row->insertWidget(0, box);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(row);
    setMinimumWidth(520);
}
