/*
 * Paints the beam tracking history back to front, so later marks cover earlier ones. Draw first
 * has laidOut turn the model's state into pixel positions and texts, then only paints that result.
 * Both take their font from figureFont, so the widths measured for the layout match the texts as
 * drawn.
 */
#include "analysis/CTrackingGraph.h"

#include "analysis/GraphPainting.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>

using namespace lumetra::analysis;

namespace {

// Leaves its pen set on the painter, so a caller must set its own pen before drawing on.
void cross(QPainter& p, GraphPoint c, int reach, int width, const QColor& colour) {
    p.setPen(QPen(colour, width));
    p.drawLine(c.x - reach, c.y, c.x + reach, c.y);
    p.drawLine(c.x, c.y - reach, c.x, c.y + reach);
}

QColor figureColour(TrackingLayout::Figure::Colour colour) {
    switch (colour) {
    case TrackingLayout::Figure::Colour::Mean:
        return kGraphRed;
    case TrackingLayout::Figure::Colour::Last:
        return kGraphYellow;
    case TrackingLayout::Figure::Colour::Origin:
        return kGraphGreen;
    // Leaves the switch for the white return below, which also catches a value outside the
    // enumeration.
    case TrackingLayout::Figure::Colour::White:
        break;
    }
    return Qt::white;
}

} // namespace

QFont CTrackingGraph::figureFont() const {
    QFont font(QStringLiteral("Arial"));
    font.setPointSize(m_fontPoints);
    return font;
}

TrackingLayout CTrackingGraph::laidOut(QPaintDevice* device, int paneWidth) const {
    const QFontMetrics metrics(figureFont(), device);
    // The callback is valid only during this call, as it captures the local metrics by reference.
    return layout(
        [&](const std::string& text) {
            return metrics.horizontalAdvance(QString::fromStdString(text));
        },
        paneWidth);
}

void CTrackingGraph::Draw(QPainter& p, int paneWidth) {
    const QFont font = figureFont();
    const TrackingLayout out = laidOut(p.device(), paneWidth);
    const GraphRect& r = m_rect;
    p.save();
    drawGraphBackground(p, r);
    p.setPen(QPen(Qt::white, 1, Qt::DotLine));
    p.drawLine(out.middleX, r.bottom - 1, out.middleX, r.top);
    p.drawLine(r.left, out.middleY, r.right - 1, out.middleY);
    p.setFont(font);
    for (const GraphText& t : out.labels) {
        drawGraphText(p, t, Qt::white);
    }
    // Drops the fraction: a marker radius of 2.9 draws as 2.
    const int radius = static_cast<int>(m_markerRadius);
    p.setPen(QPen(kGraphBlue, 2));
    p.setBrush(kGraphBlue);
    for (const GraphPoint& c : out.centres) {
        p.drawEllipse(QPoint(c.x, c.y), radius, radius);
    }
    p.setBrush(Qt::NoBrush);
    if (out.newest) {
        cross(p, *out.newest, 5, 2, kGraphYellow);
    }
    if (out.mean) {
        cross(p, *out.mean, 5, 3, kGraphRed);
    }
    if (out.origin) {
        cross(p, *out.origin, 7, 2, Qt::white);
        // Both discs share one radius, but this pen reaches 1.5 pixels beyond it and the green one
        // 1, leaving a thin white rim.
        p.setPen(QPen(Qt::white, 3));
        p.setBrush(Qt::white);
        p.drawEllipse(QPoint(out.origin->x, out.origin->y), radius, radius);
        p.setPen(QPen(kGraphGreen, 2));
        p.setBrush(kGraphGreen);
        p.drawEllipse(QPoint(out.origin->x, out.origin->y), radius, radius);
        p.setBrush(Qt::NoBrush);
    }
    for (const auto& figure : out.figures) {
        drawGraphText(p, figure.text, figureColour(figure.colour));
    }
    p.restore();
}
