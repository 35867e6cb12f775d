/*
 * Draws pictures and icons with QPainter in four shared colours, without loading image files.
 * m2Picture() and m2DialogIcon() choose a drawing helper by id and return a null pixmap or icon
 * for an id they do not know. The helpers work in fixed pixel coordinates, so changing the size of
 * a picture means changing its coordinates as well.
 */
#include "resources/M2Pictures.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace lumetra::res {

namespace {

// A QColor can be built before main(). A QPixmap needs the running QGuiApplication, so the
// pictures themselves cannot be constants like these.
const QColor kBlue(0, 79, 121);
const QColor kSky(0, 174, 239);
const QColor kRed(237, 28, 36);
const QColor kGreen(34, 160, 70);

QPixmap blank(int w, int h) {
    QPixmap pixmap(w, h);
    // A new pixmap's pixels are undefined until filled; transparent lets the dialog show around
    // the shape.
    pixmap.fill(Qt::transparent);
    return pixmap;
}

// A round badge with a tick (done) or a cross (canceled).
QPixmap badge(bool done) {
    QPixmap pixmap = blank(64, 64);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(done ? kGreen : kRed);
    p.drawEllipse(QRectF(2, 2, 60, 60));
    p.setPen(QPen(Qt::white, 7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    if (done) {
        QPainterPath tick;
        tick.moveTo(17, 33);
        tick.lineTo(28, 44);
        tick.lineTo(47, 21);
        p.drawPath(tick);
    } else {
        p.drawLine(QPointF(21, 21), QPointF(43, 43));
        p.drawLine(QPointF(43, 21), QPointF(21, 43));
    }
    return pixmap;
}

// A beam focused by a lens to a waist, the caustic's two envelopes and its axis.
QPixmap caustic() {
    QPixmap pixmap(760, 170);
    pixmap.fill(QColor(222, 226, 232));
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const double axis = 75;
    p.setPen(QPen(kBlue, 1, Qt::DashLine));
    p.drawLine(QPointF(10, axis), QPointF(750, axis));
    // The beam: wide at the lens, narrowing to the waist, then spreading again.
    QPainterPath upper, lower;
    // Pixels, chosen to fit together: at the lens z is -330, so the half-width is 9.3 * sqrt(1 +
    // (330 / 70)^2), about 44.8, and the curve meets the straight beam of 45 without a visible
    // step.
    const double lensX = 140, waistX = 470, w0 = 9.3, zr = 70;
    upper.moveTo(20, axis - 45);
    lower.moveTo(20, axis + 45);
    upper.lineTo(lensX, axis - 45);
    lower.lineTo(lensX, axis + 45);
    // The 600 px from 140 to 740 divide evenly by 4, so the last point falls exactly on 740.
    for (double x = lensX; x <= 740; x += 4) {
        const double z = x - waistX;
        const double w = w0 * std::sqrt(1 + (z / zr) * (z / zr));
        // Screen y grows downwards, so the upper edge subtracts the half-width. The cap keeps the
        // beam no wider than it enters the lens.
        upper.lineTo(x, axis - std::min(w, 45.0));
        lower.lineTo(x, axis + std::min(w, 45.0));
    }
    QPainterPath beam = upper;
    // The lower edge is walked backwards, so the outline runs right along the top and back along
    // the bottom; joined in its own direction it would cross itself.
    beam.connectPath(lower.toReversed());
    QColor fill = kRed;
    fill.setAlpha(60);
    p.fillPath(beam, fill);
    p.setPen(QPen(kRed, 2));
    p.drawPath(upper);
    p.drawPath(lower);
    // The lens.
    p.setPen(QPen(kBlue, 2));
    p.setBrush(kSky);
    p.drawEllipse(QRectF(lensX - 8, axis - 60, 16, 120));
    // The waist and its Rayleigh range.
    p.setPen(QPen(kBlue, 1));
    p.drawLine(QPointF(waistX, axis - 30), QPointF(waistX, axis + 30));
    // Runs one zr to either side of the waist, from 400 to 540, hence the label of twice that
    // length.
    p.drawLine(QPointF(waistX - zr, axis + 38), QPointF(waistX + zr, axis + 38));
    QFont font = p.font();
    font.setPixelSize(13);
    p.setFont(font);
    p.drawText(QPointF(waistX + 4, axis - 34), QStringLiteral("z0, d0"));
    p.drawText(QPointF(waistX - 10, axis + 54), QStringLiteral("2 ZR"));
    p.drawText(QPointF(lensX - 14, axis + 76), QStringLiteral("Lens"));
    return pixmap;
}

QPixmap lensIcon() {
    QPixmap pixmap = blank(32, 32);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(kBlue, 1.5));
    p.setBrush(kSky);
    p.drawEllipse(QRectF(12, 2, 8, 28));
    p.setPen(QPen(kRed, 1.5));
    p.drawLine(QPointF(1, 9), QPointF(16, 9));
    p.drawLine(QPointF(1, 23), QPointF(16, 23));
    // The parallel rays bend at the lens and cross at its middle height, y = 16, near x = 25.5.
    p.drawLine(QPointF(16, 9), QPointF(31, 20));
    p.drawLine(QPointF(16, 23), QPointF(31, 12));
    return pixmap;
}

QPixmap activeAreaIcon() {
    QPixmap pixmap = blank(32, 32);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(kBlue, 2));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(3, 3, 26, 26));
    p.setPen(QPen(kRed, 1.5, Qt::DashLine));
    p.drawRect(QRectF(9, 9, 14, 14));
    return pixmap;
}

} // namespace

QPixmap m2Picture(int pictureId) {
    switch (pictureId) {
    case kM2DonePicture:
        return badge(true);
    case kM2CanceledPicture:
        return badge(false);
    case kM2ResultsPicture:
        return caustic();
    default:
        return {};
    }
}

QIcon m2DialogIcon(int iconId) {
    switch (iconId) {
    case kM2LensIcon:
        return QIcon(lensIcon());
    case kM2ActiveAreaIcon:
        return QIcon(activeAreaIcon());
    default:
        return {};
    }
}

} // namespace lumetra::res
