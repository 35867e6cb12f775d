/*
 * Paints one profile graph from the layout its model computes. Draw asks for that layout once and
 * then paints back to front, so the labels and level lines land on top of the curves and the
 * cursor. The painter's state is saved first and restored at the end, so the caller's pen and
 * brush survive.
 */
#include "analysis/CXYGraph.h"

#include "analysis/GraphPainting.h"

#include <QPainter>
#include <QPolygon>

#include <algorithm>

using namespace lumetra::analysis;

namespace {

// Segments per stroke of a profile line. A wide pen's outline of a whole profile (thousands of
// points) is one polygon the raster engine fills several times slower than the same line drawn
// in short runs; runs share their end points, so the line stays unbroken.
constexpr int kStrokeRun = 32;

void drawPolyline(QPainter& p, const std::vector<GraphPoint>& points, const QColor& colour) {
    if (points.empty()) {
        return;
    }
    QPolygon polygon;
    polygon.reserve(static_cast<int>(points.size()));
    for (const GraphPoint& s : points) {
        polygon << QPoint(s.x, s.y);
    }
    p.setPen(QPen(colour, 2));
    const int count = static_cast<int>(polygon.size());
    // A single point has no segment, so the loop below would draw nothing for it; it is drawn here
    // on its own.
    if (count == 1) {
        p.drawPolyline(polygon.constData(), 1);
        return;
    }
    // Each run takes one point more than the step, which is the next run's first point. With 100
    // points the runs cover 0-32, 32-64, 64-96 and 96-99; with 33 points the loop ends after one
    // run.
    for (int first = 0; first + 1 < count; first += kStrokeRun) {
        p.drawPolyline(polygon.constData() + first, std::min(kStrokeRun + 1, count - first));
    }
}

} // namespace

void CXYGraph::Draw(QPainter& p) {
    const XYGraphLayout out = layout();
    const GraphRect& r = m_rect;
    p.save();
    drawGraphBackground(p, r);
    p.setPen(QPen(Qt::white, 1, Qt::DotLine));
    // Right and bottom are exclusive bounds, hence the - 1 at those ends.
    for (int x : out.gridX) {
        p.drawLine(x, r.bottom - 1, x, r.top);
    }
    for (int y : out.gridY) {
        p.drawLine(r.left, y, r.right - 1, y);
    }
    drawPolyline(p, out.dataLine, kGraphBlue);
    drawPolyline(p, out.fitLine, Qt::white);
    for (const GraphText& t : out.fitTexts) {
        drawGraphText(p, t, Qt::white);
    }
    if (out.cursor) {
        p.setPen(QPen(kGraphYellow, 1));
        p.drawLine(out.cursor->x, r.bottom - 1, out.cursor->x, r.top);
        drawGraphText(p, out.cursor->text, kGraphYellow);
        const int radius = static_cast<int>(m_markerRadius);
        p.setPen(QPen(kGraphYellow, 3));
        p.setBrush(kGraphYellow);
        p.drawEllipse(QPoint(out.cursor->marker.x, out.cursor->marker.y), radius, radius);
        p.setBrush(Qt::NoBrush);
    }
    for (const GraphText& t : out.labels) {
        drawGraphText(p, t, Qt::white);
    }
    if (out.diameter) {
        drawGraphText(p, *out.diameter, kGraphBlue);
    }
    const auto level = [&](const XYGraphLayout::Level& l, const QColor& colour) {
        p.setPen(QPen(colour, 2));
        p.drawLine(r.left, l.y, r.right - 1, l.y);
        drawGraphText(p, l.label, colour);
    };
    if (out.halfMaximum) {
        level(*out.halfMaximum, kGraphGreen);
    }
    if (out.oneOverE2) {
        level(*out.oneOverE2, kGraphRed);
    }
    p.restore();
}
