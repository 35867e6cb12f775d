/*
 * Paints the button icons of the display pages in code, so they can follow the screen scale.
 * addButton creates an action without an icon; setImage then paints a pixmap for it through
 * drawGlyph and can be called again whenever state or scale changes. Availability sets the ink and
 * the on state the background, but neither enables, disables or checks the action, so click
 * handlers have to test for themselves.
 */
#include "display/DisplayToolbar.h"

#include <QAction>
#include <QMoveEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

DisplayToolbar::DisplayToolbar(QWidget* parent) : QToolBar(parent) {
    setMovable(false);
    setFloatable(false);
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, QColor(222, 226, 232));
    setPalette(p);
    setStyleSheet("QToolBar { border: 0px; spacing: 0px; padding: 0px; }");
}

void DisplayToolbar::moveEvent(QMoveEvent* event) {
    QToolBar::moveEvent(event);
    update();
    // The area the toolbar has just left belongs to the parent, which has to repaint it.
    if (parentWidget() != nullptr) {
        parentWidget()->update(QRect(event->oldPos(), size()));
    }
}

void DisplayToolbar::resizeEvent(QResizeEvent* event) {
    QToolBar::resizeEvent(event);
    update();
}

QAction* DisplayToolbar::addButton(Glyph glyph, int commandId, const QString& tip) {
    QAction* action = addAction(tip);
    action->setToolTip(tip);
    action->setData(commandId);
    return action;
}

namespace {
// Measures are fractions of r, so a glyph scales with its icon: at 32 px the Save body is inset by
// 6.4 on each side and is 19.2 wide.
void drawGlyph(QPainter& p, DisplayToolbar::Glyph glyph, bool on, const QRectF& r) {
    const QColor ink = p.pen().color();
    switch (glyph) {
    case DisplayToolbar::Glyph::Region: {
        QPen pen(ink, r.width() / 14, Qt::DashLine);
        p.setPen(pen);
        p.drawRect(
            r.adjusted(r.width() * 0.15, r.height() * 0.25, -r.width() * 0.15, -r.height() * 0.25));
        break;
    }
    case DisplayToolbar::Glyph::Save: {
        const QRectF body =
            r.adjusted(r.width() * 0.2, r.height() * 0.2, -r.width() * 0.2, -r.height() * 0.2);
        p.drawRect(body);
        p.drawRect(QRectF(body.left() + body.width() * 0.25, body.top(), body.width() * 0.5,
                          body.height() * 0.35));
        break;
    }
    case DisplayToolbar::Glyph::Reset: {
        const QRectF ring =
            r.adjusted(r.width() * 0.22, r.height() * 0.22, -r.width() * 0.22, -r.height() * 0.22);
        // Qt counts arcs in sixteenths of a degree, counter-clockwise from three o'clock. This one
        // starts at the top and runs 270 degrees round to the right-hand side, leaving the upper
        // right quarter open for the arrowhead.
        p.drawArc(ring, 90 * 16, 270 * 16);
        const QPointF tip(ring.center().x(), ring.top());
        p.drawLine(tip, tip + QPointF(r.width() * 0.12, -r.height() * 0.08));
        p.drawLine(tip, tip + QPointF(r.width() * 0.12, r.height() * 0.08));
        break;
    }
    case DisplayToolbar::Glyph::Ellipse:
        p.drawEllipse(
            r.adjusted(r.width() * 0.15, r.height() * 0.3, -r.width() * 0.15, -r.height() * 0.3));
        if (!on) {
            p.drawLine(r.topRight() + QPointF(-r.width() * 0.2, r.height() * 0.2),
                       r.bottomLeft() + QPointF(r.width() * 0.2, -r.height() * 0.2));
        }
        break;
    case DisplayToolbar::Glyph::Crosshair:
        p.drawLine(QPointF(r.center().x(), r.top() + r.height() * 0.15),
                   QPointF(r.center().x(), r.bottom() - r.height() * 0.15));
        p.drawLine(QPointF(r.left() + r.width() * 0.15, r.center().y()),
                   QPointF(r.right() - r.width() * 0.15, r.center().y()));
        break;
    case DisplayToolbar::Glyph::GreyScale: {
        const QRectF bar =
            r.adjusted(r.width() * 0.15, r.height() * 0.3, -r.width() * 0.15, -r.height() * 0.3);
        QLinearGradient g(bar.topLeft(), bar.topRight());
        // The bar previews the colours in use: grey when on, false colours when off.
        if (on) {
            g.setColorAt(0, Qt::black);
            g.setColorAt(1, Qt::white);
        } else {
            g.setColorAt(0, Qt::blue);
            g.setColorAt(0.35, Qt::green);
            g.setColorAt(0.65, Qt::yellow);
            g.setColorAt(1, Qt::red);
        }
        p.fillRect(bar, g);
        p.drawRect(bar);
        break;
    }
    case DisplayToolbar::Glyph::TopView:
        p.drawRect(
            r.adjusted(r.width() * 0.25, r.height() * 0.25, -r.width() * 0.25, -r.height() * 0.25));
        p.drawPoint(r.center());
        break;
    }
}
} // namespace

void DisplayToolbar::setImage(QAction* action, Glyph glyph, bool available, bool on, int imageId,
                              int drawnSide) {
    const int side = std::max(drawnSide, 8);
    // The icon size belongs to the whole toolbar, so one refresh should pass the same side for
    // each button.
    setIconSize(QSize(side, side));
    QPixmap pixmap(side, side);
    // The off colour equals the background of the toolbar and the page, so an off button blends
    // in; the three have to change together.
    pixmap.fill(on ? QColor(170, 190, 215) : QColor(222, 226, 232));
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink = available ? QColor(0, 79, 121) : QColor(150, 155, 160);
    // At 32 px the pen is 1.6 wide; at 16 px the computed 0.8 is raised to 1.
    p.setPen(QPen(ink, std::max(1.0, side / 20.0)));
    drawGlyph(p, glyph, on, QRectF(0, 0, side, side));
    // Painting has to end before the pixmap is copied into the icon.
    p.end();
    action->setIcon(QIcon(pixmap));
    action->setProperty("imageId", imageId);
}
