/*
 * Builds a fixed help box entirely in its constructor: an information icon beside a bold first
 * line, then six wrapped lines of advice and an OK button. The texts sit in one array whose index
 * sets both the place of a line in the layout and its item id, so reordering the array changes
 * both.
 */
#include "shell/AboutBackground.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

AboutBackground::AboutBackground(QWidget* parent) : CColoredDialog(kTemplateId, parent) {
    setWindowTitle(QStringLiteral("About background subtraction"));
    const char* lines[] = {
        "Make sure that Subtract Background is activated to get optimal beam measurements.",
        "If left deactivated, calculated values may contain additional error.",
        "To make a good background subtraction, follow these steps:",
        "1. Block the laser beam from reaching the camera.",
        "2. Press \"Subtract Background\" and wait until the capture is done.",
        "3. Unblock the laser beam.",
        "Repeat the process whenever the ambient conditions (light, temperature, exposure "
        "time) change.",
    };
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    auto* icon = new QLabel(this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(32, 32));
    top->addWidget(icon, 0, Qt::AlignTop);
    auto* first = addItem(kFirstLineId, new QLabel(QString::fromUtf8(lines[0]), this));
    first->setFont(QFont(QStringLiteral("Arial"), 12, QFont::Bold));
    first->setWordWrap(true);
    top->addWidget(first, 1);
    layout->addLayout(top);
    auto separator = [this] {
        auto* line = new QFrame(this);
        line->setFrameShape(QFrame::HLine);
        return line;
    };
    // Ids run from 1442 for i = 1 to 1447 for i = 6, right up to kOkId at 1448, so one more line
    // would collide with the button. The bound 7 is the array's length and must change with it.
    for (int i = 1; i < 7; ++i) {
        // Rules go above entries 2 and 6, which sets the instructions apart from the advice around
        // them.
        if (i == 2 || i == 6) {
            layout->addWidget(separator());
        }
        auto* label = addItem(kFirstLineId + i, new QLabel(QString::fromUtf8(lines[i]), this));
        label->setWordWrap(true);
        layout->addWidget(label);
    }
    auto* ok = addItem(kOkId, new QPushButton(QStringLiteral("OK"), this));
    // Even OK ends the dialog with IDCANCEL, so a caller cannot read the result as a confirmation.
    connect(ok, &QPushButton::clicked, this, [this] { EndDialog(IDCANCEL); });
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    layout->addLayout(buttons);
    setMinimumWidth(460);
}
