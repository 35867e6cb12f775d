#include "resources/GroupIcons.h"

#include <QPainter>
#include <QPixmap>

#include <map>

namespace lumetra::res {

namespace {

// A short glyph per icon: the group's subject in a few strokes.
QString glyphFor(int iconId) {
    static const std::map<int, QString> glyphs = {
        {362, QStringLiteral("\u2300")},  // diameter
        {364, QStringLiteral("\u2699")},  // main controls
        {365, QStringLiteral("\u271B")},  // position
        {367, QStringLiteral("\u25A3")},  // active area
        {368, QStringLiteral("\u2237")},  // pixel addressing
        {369, QStringLiteral("\u03A3")},  // averaging
        {370, QStringLiteral("t")},       // exposure
        {371, QStringLiteral("\u00D7")},  // gain
        {372, QStringLiteral("\u21BB")},  // orientation
        {373, QStringLiteral("\u2261")},  // measurements
        {385, QStringLiteral("A")},       // ADC level
        {396, QStringLiteral("\u25B6")},  // data acquisition
        {412, QStringLiteral("\u2295")},  // pixel multiplication factor
        {482, QStringLiteral("?")},       // about background subtraction
        {430, QStringLiteral("M\u00b2")}, // BPP and M2
        {485, QStringLiteral("X")},       // M2 results of the X axis
        {486, QStringLiteral("Y")},       // M2 results of the Y axis
        {488, QStringLiteral("\u0394")},  // astigmatism
    };
    const auto it = glyphs.find(iconId);
    return it == glyphs.end() ? QStringLiteral("\u2022") : it->second;
}

} // namespace

QIcon groupIcon(int iconId) {
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 79, 121));
    painter.drawRoundedRect(QRectF(2, 2, 28, 28), 6, 6);
    QFont font = painter.font();
    font.setPixelSize(18);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRect(2, 2, 28, 28), Qt::AlignCenter, glyphFor(iconId));
    return QIcon(pixmap);
}

} // namespace lumetra::res
