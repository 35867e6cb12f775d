/*
 * Lays out a two-button bar whose actions are callbacks set by its owner; a button without a
 * callback does nothing. The owner places the bar with showAt and switches its buttons with
 * enableButtons.
 */
#include "files/CPrintReport2D3D.h"

#include <QHBoxLayout>
#include <QPushButton>

CPrintReport2D3D::CPrintReport2D3D(int templateId) : CColoredDialog(templateId, nullptr) {
    setWindowTitle(QStringLiteral("Report"));
    // CustomizeWindowHint turns off the default window decorations, so the title and the close
    // button have to be requested by name.
    setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint |
                   Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    // Closing destroys the object, so it must be allocated with new, and pointers to it are dead
    // after a close.
    setAttribute(Qt::WA_DeleteOnClose);
    auto* print = addItem(kPrintId, new QPushButton(QStringLiteral("Print"), this));
    auto* exit = addItem(kExitId, new QPushButton(QStringLiteral("Exit"), this));
    print->setDefault(true);
    connect(print, &QPushButton::clicked, this, &CPrintReport2D3D::OnPrint);
    connect(exit, &QPushButton::clicked, this, &CPrintReport2D3D::OnExit);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(print);
    layout->addWidget(exit);
    // 122 x 30 dialog units.
    setFixedSize(183, 49);
}

void CPrintReport2D3D::OnPrint() {
    if (onPrint) {
        onPrint();
    }
}

void CPrintReport2D3D::OnExit() {
    if (onExit) {
        onExit();
    }
}

void CPrintReport2D3D::showAt(const QPoint& topLeft) {
    move(topLeft);
    // A bar already on screen is only moved and raised, not created again.
    if (!isVisible()) {
        Create();
    }
    raise();
}

void CPrintReport2D3D::enableButtons(bool enabled) {
    for (int id : {kPrintId, kExitId}) {
        if (QWidget* button = item(id)) {
            button->setEnabled(enabled);
        }
    }
}
