/*
 * Paints a whole page by hand, dark with a grid or light with a rounded frame, and centres one
 * caption over it. The look chosen at construction steers both the palette and the painting.
 */
#include "shell/PlaceholderPage.h"

#include <QPainter>

PlaceholderPage::PlaceholderPage(int templateId, const QString& caption, Look look, QWidget* parent)
    : CColoredDialog(templateId, parent), m_caption(caption.trimmed()), m_look(look) {
    // Replaces the window flags set by the base, so with a parent the page lies inside it.
    setWindowFlags(Qt::Widget);
    setObjectName(QStringLiteral("page%1").arg(templateId));
    if (m_look == Look::Display) {
        QPalette pal = palette();
        pal.setColor(QPalette::Window, QColor(0, 13, 25));
        pal.setColor(QPalette::WindowText, Qt::white);
        setPalette(pal);
    }
}

void PlaceholderPage::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect r = rect();
    if (m_look == Look::Display) {
        p.fillRect(r, QColor(0, 13, 25));
        // A faint grid, as the empty display shows before the first image.
        p.setPen(QColor(28, 48, 66));
        for (int x = r.left() + 40; x < r.right(); x += 40) {
            p.drawLine(x, r.top(), x, r.bottom());
        }
        for (int y = r.top() + 40; y < r.bottom(); y += 40) {
            p.drawLine(r.left(), y, r.right(), y);
        }
        p.setPen(QColor(120, 150, 175));
    } else {
        p.fillRect(r, kBackground);
        p.setPen(QColor(0, 79, 121));
        // The outline reaches one pixel past the right and bottom, so -9 there matches the 8-pixel
        // margin at left and top.
        p.drawRoundedRect(r.adjusted(8, 8, -9, -9), 3, 3);
    }
    QFont f = font();
    f.setPointSizeF(f.pointSizeF() * 1.2);
    p.setFont(f);
    p.drawText(r, Qt::AlignCenter, m_caption);
}
