/*
 * Paints a toolbar in one solid colour and hands each of its actions to the owner's handler when
 * asked to update.
 */
#include "shell/CColoredToolBar.h"

#include <QAction>
#include <QPainter>

CColoredToolBar::CColoredToolBar(QWidget* parent) : QToolBar(parent) {
    setMovable(false);
    setFloatable(false);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, m_background);
    pal.setColor(QPalette::Button, m_background);
    setPalette(pal);
    setAutoFillBackground(true);
}

void CColoredToolBar::setCommandStateHandler(std::function<void(QAction*)> handler) {
    m_stateHandler = std::move(handler);
}

void CColoredToolBar::updateCommandStates() {
    if (!m_stateHandler) {
        return;
    }
    for (QAction* action : actions()) {
        m_stateHandler(action);
    }
}

// The base painting is left out so the style draws nothing over the colour; buttons are child
// widgets and paint themselves.
void CColoredToolBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), m_background);
}
