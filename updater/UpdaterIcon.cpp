/*
 * Paints the updater's icon in code at three fixed sizes. updaterIcon() has drawIcon() render each
 * size afresh and gathers the pixmaps in one QIcon, from which Qt picks a fitting one.
 */
#include "updater/UpdaterIcon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace lumetra::updater {

namespace {

QPixmap drawIcon(int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // From here on coordinates are in a 32-unit square; at size 16 the factor is 0.5, so the
    // 18-unit chip body covers 9 pixels.
    painter.scale(size / 32.0, size / 32.0);
    // The chip with its pins.
    painter.setPen(QPen(QColor(90, 96, 110), 1.2));
    for (int i = 0; i < 4; ++i) {
        // Gives 9.5, 13.8, 18.1 and 22.4; the side pins add 2 because the body spans 9 to 27
        // downwards.
        const double at = 9.5 + i * 4.3;
        painter.drawLine(QPointF(at, 6), QPointF(at, 9));
        painter.drawLine(QPointF(at, 27), QPointF(at, 30));
        painter.drawLine(QPointF(2, at + 2), QPointF(5, at + 2));
        painter.drawLine(QPointF(23, at + 2), QPointF(26, at + 2));
    }
    painter.setBrush(QColor(52, 58, 72));
    painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(QRectF(5, 9, 18, 18), 2.5, 2.5);
    // The firmware arrow, coming down into the chip.
    QPainterPath arrow;
    arrow.moveTo(24, 1);
    arrow.lineTo(30, 1);
    arrow.lineTo(30, 11);
    arrow.lineTo(32, 11);
    arrow.lineTo(27, 17);
    arrow.lineTo(22, 11);
    arrow.lineTo(24, 11);
    arrow.closeSubpath();
    painter.setBrush(QColor(40, 160, 80));
    painter.setPen(QPen(Qt::white, 0.8));
    painter.drawPath(arrow);
    painter.setPen(QColor(210, 220, 235));
    QFont font = painter.font();
    font.setPixelSize(7);
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(QRectF(5, 9, 18, 18), Qt::AlignCenter, QStringLiteral("FX3"));
    return pixmap;
}

} // namespace

// Call it only once the QGuiApplication exists, as QPixmap needs one.
QIcon updaterIcon() {
    QIcon icon;
    for (int size : {16, 32, 48}) {
        icon.addPixmap(drawIcon(size));
    }
    return icon;
}

} // namespace lumetra::updater
