#include "analysis/CGraphPage.h"

#include "shell/CColoredToolBar.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QPainter>

CGraphPage::CGraphPage(int templateId, const QString& pageName, const QString& toolbarName,
                       lumetra::analysis::GraphPageHost& host, QWidget* parent)
    : CColoredDialog(templateId, parent), m_host(host) {
    m_toolbar = lumetra::analysis::setUpGraphPage(*this, pageName, toolbarName);
}

void CGraphPage::addToolbarButtons(std::span<const ToolbarButton> buttons) {
    for (const ToolbarButton& b : buttons) {
        lumetra::analysis::addGraphToolbarButton(*m_toolbar, m_actions, b.command, b.tip);
    }
}

QAction* CGraphPage::toolbarAction(int command) const {
    const auto it = m_actions.find(command);
    return it != m_actions.end() ? it->second : nullptr;
}

void CGraphPage::showToolbarState(std::span<const ToolbarButton> buttons, const bool* on,
                                  const bool* dimmed, std::span<const int> imageIds, int imageSide,
                                  bool skipInvalidate) {
    const int side = static_cast<int>(imageSide * m_host.displayScale());
    // Every paint brings the toolbar to the page's state: only a button whose look changed gets
    // a new icon, since a new icon repaints the button and, beneath it, the page, whose paint
    // would then set the icons again, without end.
    bool changed = m_toolbar->iconSize() != QSize(side, side);
    if (changed) {
        m_toolbar->setIconSize(QSize(side, side));
    }
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        QAction* action = m_actions[buttons[i].command];
        const ButtonLook look{on[i], dimmed[i], side, imageIds[i]};
        const auto shown = m_buttonLooks.find(action);
        if (shown != m_buttonLooks.end() && shown->second == look) {
            continue;
        }
        m_buttonLooks[action] = look;
        action->setIcon(
            lumetra::analysis::graphToolbarIcon(buttons[i].glyph, on[i], dimmed[i], side));
        action->setProperty("imageId", imageIds[i]);
        changed = true;
    }
    if (changed) {
        m_toolbar->adjustSize();
    }
    placeToolbar();
    if (!skipInvalidate) {
        update(QRect(width() - 7 * imageSide, 0, 7 * imageSide, kToolbarBand));
    }
}

void CGraphPage::placeToolbar() {
    if (m_toolbar != nullptr) {
        const QPoint place(width() - m_toolbar->width(), 0);
        if (m_toolbar->pos() != place) {
            m_toolbar->move(place);
        }
        m_toolbar->raise();
    }
}

void CGraphPage::invalidateGraphs() {
    update(QRect(0, kToolbarBand, width(), std::max(0, height() - kToolbarBand)));
}

void CGraphPage::resizeEvent(QResizeEvent* event) {
    CColoredDialog::resizeEvent(event);
    layoutGraphs();
    placeToolbar();
    update();
}

void CGraphPage::paintEvent(QPaintEvent* event) {
    if (m_painting) {
        return;
    }
    m_painting = true;
    refreshToolbarState(true);
    {
        // Straight into the window's backing store, which already buffers the paint: an
        // off-screen image of the area per paint is a fresh allocation of megabytes to fault in
        // and fill for every frame drawn.
        QPainter p(this);
        p.fillRect(event->rect(), lumetra::analysis::kGraphBackground);
        QFont font(QStringLiteral("Arial"));
        font.setPointSize(10);
        p.setFont(font);
        drawGraphs(p);
        if (m_dragging) {
            p.setPen(QPen(Qt::white, 1));
            p.setBrush(Qt::NoBrush);
            p.drawRect(QRect(m_dragStart, m_dragEnd).normalized());
        }
    }
    placeToolbar();
    m_painting = false;
}

void CGraphPage::showEvent(QShowEvent* event) {
    CColoredDialog::showEvent(event);
    m_shown = true;
    shownChanged();
    layoutGraphs();
    refreshToolbarState(false);
}

void CGraphPage::hideEvent(QHideEvent* event) {
    CColoredDialog::hideEvent(event);
    m_shown = false;
    shownChanged();
}

void CGraphPage::contextMenuEvent(QContextMenuEvent* event) {
    event->accept();
}
