/*
 * Ties the view's redraw thread to the page's visibility and keeps the view filling the page, with
 * the toolbar over its top right corner. A derived page registers its view through setView in its
 * constructor; until then the handlers skip all work on the view.
 */
#include "display/DisplayPage.h"

#include "display/DisplayToolbar.h"
#include "display/GlPlotView.h"
#include "platform/NamedEvent.h"

#include <QResizeEvent>
#include <QWheelEvent>

DisplayPage::DisplayPage(QWidget* parent, const char* name) : QWidget(parent) {
    setObjectName(name);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, QColor(222, 226, 232));
    setPalette(p);
    m_toolbar = new DisplayToolbar(this);
    // The view draws on a native window of its own, which would cover a plain widget over it:
    // the toolbar gets a native window too, stacked above the view's.
    m_toolbar->setAttribute(Qt::WA_NativeWindow);
}

void DisplayPage::setHost(lumetra::display::DisplayHost* host) {
    m_host = host;
    if (m_view != nullptr) {
        m_view->setHost(host);
    }
}

void DisplayPage::placeToolbar() {
    m_toolbar->adjustSize();
    // An 800 px page puts a 200 px toolbar at x = 600; on a page narrower than the toolbar it
    // starts at 0.
    m_toolbar->move(std::max(0, width() - m_toolbar->width()), 0);
    m_toolbar->raise();
}

void DisplayPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The exchange makes a repeated show event return here, and it leaves m_shown true before
    // UpdateToolbarImages tests it.
    if (m_shown.exchange(true) || m_view == nullptr) {
        return;
    }
    m_view->StartRedrawThread();
    UpdateToolbarImages(0);
    onShown();
}

void DisplayPage::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (!m_shown.exchange(false) || m_view == nullptr) {
        return;
    }
    // The thread is stopped first, so that it is not drawing while the view releases what it
    // holds.
    m_view->StopRedrawThread();
    m_view->releaseWhileHidden();
}

void DisplayPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const QSize size = event->size();
    if (m_view != nullptr && size.width() > 0 && size.height() > 0) {
        m_view->setGeometry(0, 0, size.width(), size.height());
        lumetra::platform::NamedEvent::signal(m_view->redrawEventName());
    }
    placeToolbar();
}

void DisplayPage::wheelEvent(QWheelEvent* event) {
    if (m_view != nullptr) {
        m_view->OnMouseWheel(0, event->angleDelta().y(), event->position().toPoint());
    }
    event->accept();
}
