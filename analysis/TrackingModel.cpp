/*
 * Turns a bounded history of centres into statistics, a drawing plan and an export text. AddCentre
 * and Clear recompute the figures at once, so layout and exportText only read. The ranges are in
 * pixels from the centre while positions are in um; the latest pixel size links the two in map,
 * originAt and the axis labels. Zooming alters the ranges and leaves the history and figures
 * alone.
 */
#include "analysis/TrackingModel.h"

#include <algorithm>
#include <cmath>
#include <locale>
#include <numbers>
#include <sstream>

namespace lumetra::analysis {

TrackingModel::TrackingModel(bool fourMegapixel) {
    ResetRange(fourMegapixel);
}

void TrackingModel::AddCentre(float x, float y, float pixelSize) {
    m_verticalUnit = " um";
    // The latest pixel size scales the whole graph, older centres included.
    m_pixelSize = pixelSize;
    // The oldest centre goes before the new one is stored, so the history stays within kCapacity.
    if (m_history.size() >= kCapacity) {
        m_history.pop_front();
    }
    m_history.push_back({static_cast<double>(x), static_cast<double>(y), pixelSize});
    recompute();
}

// Recomputing on the empty history sets the figures to zero; zoom, origin and pixel size stay.
void TrackingModel::Clear() {
    m_history.clear();
    recompute();
}

// The figures of the whole history, in double: the zoom decides only what is drawn.
void TrackingModel::recompute() {
    TrackingFigures f;
    const std::size_t n = m_history.size();
    f.samples = static_cast<int>(n);
    // Without centres there is no mean to divide out, so the zeroed figures are stored.
    if (n == 0) {
        m_figures = f;
        return;
    }
    double sumX = 0;
    double sumY = 0;
    for (const CTrackingCenterData& c : m_history) {
        sumX += c.x;
        sumY += c.y;
    }
    f.meanX = sumX / static_cast<double>(n);
    f.meanY = sumY / static_cast<double>(n);
    f.lastX = m_history.back().x;
    f.lastY = m_history.back().y;
    // The sums of squares are taken about the mean, which is why a second pass is needed.
    double sxx = 0;
    double syy = 0;
    double sxy = 0;
    for (const CTrackingCenterData& c : m_history) {
        const double dx = c.x - f.meanX;
        const double dy = c.y - f.meanY;
        sxx += dx * dx;
        syy += dy * dy;
        sxy += dx * dy;
    }
    // This divides by n, the spreads below by n - 1. Centres (0,0) and (2,0) have sxx = 2, so rms
    // is 1, delta is 4 and deltaX about 5.66.
    f.rms = std::sqrt((sxx + syy) / static_cast<double>(n));
    // Spreads need two centres; a 0/0 azimuth (a round scatter) is 0.
    if (n >= 2) {
        const double m = static_cast<double>(n - 1);
        const double num = 2.0 * (sxy / m);
        const double den = sxx / m - syy / m;
        // atan keeps the azimuth within 45 degrees of the x axis, so deltaX belongs to the axis
        // nearer x even when the scatter is longer along y. With equal variances the quotient has
        // no value and the sign of the covariance picks plus or minus 45 degrees: (0,0) and (2,2)
        // give +45.
        if (den != 0.0) {
            f.azimuth = 0.5 * std::atan(num / den);
        } else if (num != 0.0) {
            f.azimuth = std::copysign(std::numbers::pi / 4.0, num);
        }
        // Each centre is turned onto the axes of the scatter, so that the spreads are measured
        // along and across it.
        const double c = std::cos(f.azimuth);
        const double s = std::sin(f.azimuth);
        double suu = 0;
        double svv = 0;
        for (const CTrackingCenterData& p : m_history) {
            const double dx = p.x - f.meanX;
            const double dy = p.y - f.meanY;
            const double u = dx * c + dy * s;
            const double v = dy * c - dx * s;
            suu += u * u;
            svv += v * v;
        }
        // The axis spreads are four standard deviations. The factor 2 * sqrt(2) on the summed
        // variances makes delta equal to both of them when the scatter is round.
        f.delta = 2.0 * std::numbers::sqrt2 * std::sqrt((sxx + syy) / m);
        f.deltaX = 4.0 * std::sqrt(suu / m);
        f.deltaY = 4.0 * std::sqrt(svv / m);
    }
    m_figures = f;
}

void TrackingModel::ZoomToRect(GraphPoint start, GraphPoint end) {
    // A copy is handed over, so a refused drag leaves the ranges and the zoom flag untouched.
    GraphRange range{m_xMin, m_xMax, m_yMin, m_yMax};
    if (!zoomRangeToDrag(m_rect, start, end, range)) {
        return;
    }
    m_xMin = range.xMin;
    m_xMax = range.xMax;
    m_yMax = range.yMax;
    m_yMin = range.yMin;
    m_zoomed = true;
}

// Ranges are in pixels about the centre: a height of 2048 gives -1024 to 1024, 1088 gives -544 to
// 544. The width is 2048 for both.
void TrackingModel::ResetRange(bool fourMegapixel) {
    const float h = fourMegapixel ? 2048.0f : 1088.0f;
    m_xMax = 1024.0f;
    m_xMin = -1024.0f;
    m_yMax = h / 2;
    m_yMin = -h / 2;
    m_zoomed = false;
}

void TrackingModel::SetOrigin(float x, float y) {
    m_originX = x;
    m_originY = y;
}

// Goes from screen to um: in a graph 400 pixels wide with its left at 0, the range -1024 to 1024
// and 5 um pixels, column 300 is 0.75 of the way, pixel 512, thus 2560 um. Fractions of a um are
// cut off, and an empty rectangle gives (0, 0).
GraphPoint TrackingModel::originAt(GraphPoint p) const {
    const float w = static_cast<float>(m_rect.width());
    const float h = static_cast<float>(m_rect.height());
    if (w <= 0.0f || h <= 0.0f) {
        return {0, 0};
    }
    const float x = ((p.x - m_rect.left) / w * (m_xMax - m_xMin) + m_xMin) * m_pixelSize;
    // Screen rows grow downwards, so y is counted up from the last row, bottom - 1.
    const float y = ((m_rect.bottom - p.y - 1) / h * (m_yMax - m_yMin) + m_yMin) * m_pixelSize;
    return {static_cast<int>(x), static_cast<int>(y)};
}

// The way back from originAt: its 2560 um lands on column 300 again. A point outside the ranges
// gives no value.
std::optional<GraphPoint> TrackingModel::map(double x, double y) const {
    const double p = m_pixelSize;
    const double xLow = p * m_xMin;
    const double xHigh = p * m_xMax;
    const double yLow = p * m_yMin;
    const double ySpan = p * (m_yMax - m_yMin);
    const double xSpan = xHigh - xLow;
    // Written as negations so that a NaN span is refused too. Before the first centre the pixel
    // size is 0, both spans are 0 and nothing is mapped.
    if (!(xSpan > 0) || !(ySpan > 0) || x < xLow || x > xHigh) {
        return std::nullopt;
    }
    const int sx = static_cast<int>((x - xLow) / xSpan * m_rect.width() + m_rect.left);
    const int sy = static_cast<int>((m_rect.bottom - 1) - (y - yLow) / ySpan * m_rect.height());
    if (sy < m_rect.top || sy > m_rect.bottom) {
        return std::nullopt;
    }
    return GraphPoint{sx, sy};
}

// Changes no state; the caller supplies the text measurement. An empty history yields just the
// middle of the graph.
TrackingLayout TrackingModel::layout(const TextWidth& textWidth, int paneWidth) const {
    TrackingLayout out;
    const GraphRect& r = m_rect;
    out.middleX = static_cast<int>(r.width() * 0.5 + r.left);
    out.middleY = static_cast<int>(r.height() * 0.5 + r.top);
    if (m_history.empty()) {
        return out;
    }
    using Align = GraphText::Align;
    // Range limits times the pixel size give um: 1024 pixels of 5 um are labelled 5120.
    const float p = m_pixelSize;
    const int below = r.bottom + 6;
    out.labels.push_back(
        {formatText("%.0f", p * m_xMin) + m_horizontalUnit, {r.left, below}, Align::Centre});
    out.labels.push_back({formatText("%.0f", (p * m_xMin + p * m_xMax) / 2) + m_horizontalUnit,
                          {out.middleX, below},
                          Align::Centre});
    out.labels.push_back(
        {formatText("%.0f", p * m_xMax) + m_horizontalUnit, {r.right, below}, Align::Centre});
    out.labels.push_back(
        {formatText("%.0f", p * m_yMax) + m_verticalUnit, {r.left - 3, r.top}, Align::RightMiddle});
    out.labels.push_back({formatText("%.0f", (p * m_yMax + p * m_yMin) / 2) + m_verticalUnit,
                          {r.left - 3, out.middleY},
                          Align::RightMiddle});
    out.labels.push_back({formatText("%.0f", p * m_yMin) + m_verticalUnit,
                          {r.left - 3, r.bottom},
                          Align::RightMiddle});

    // Stops one short because the newest centre is returned on its own.
    for (std::size_t i = 0; i + 1 < m_history.size(); ++i) {
        if (const auto s = map(m_history[i].x, m_history[i].y)) {
            out.centres.push_back(*s);
        }
    }
    out.newest = map(m_history.back().x, m_history.back().y);
    const TrackingFigures& f = m_figures;
    out.mean = map(f.meanX, f.meanY);
    out.origin = map(m_originX, m_originY);

    using Colour = TrackingLayout::Figure::Colour;
    struct Entry {
        std::string text;
        Colour colour;
    };
    // Columns of two figures, upper and lower row.
    const std::vector<std::pair<Entry, Entry>> columns = {
        {{formatText("Mean: %.3f , %.3f", f.meanX, f.meanY), Colour::Mean},
         {formatText("Last:   %.3f , %.3f", f.lastX, f.lastY), Colour::Last}},
        {{formatText("Azimuth: %.3f\u00B0", f.azimuth * 180.0 / std::numbers::pi), Colour::White},
         {formatText("\u0394: %.3f", f.delta), Colour::White}},
        {{formatText("\u0394x: %.3f", f.deltaX), Colour::White},
         {formatText("\u0394y: %.3f", f.deltaY), Colour::White}},
        {{formatText("RMS: %.3f", f.rms), Colour::White},
         {formatText("Origin: (%.3f,%.3f)", m_originX, m_originY), Colour::Origin}},
    };
    const Entry samples{formatText("Number of Samples : %d//2000", f.samples), Colour::White};
    const auto add = [&](const Entry& e, int x, int y) {
        out.figures.push_back({{e.text, {x, y}, Align::Left}, e.colour});
    };
    const auto columnWidth = [&](const std::pair<Entry, Entry>& c) {
        return std::max(textWidth(c.first.text), textWidth(c.second.text));
    };
    const int gap = std::max(12, textWidth("  "));
    const int rightEdge = paneWidth - 4;
    const int left = std::max(4, r.left - 30);

    // Above the graph, from the left, while a whole column fits before the pane's edge.
    int x = left;
    // Shared by both loops, so each column is placed exactly once.
    std::size_t placed = 0;
    for (; placed < columns.size(); ++placed) {
        const int w = columnWidth(columns[placed]);
        // The first column is placed even if it is too wide. With a pane of 400, left 4, gap 12
        // and columns of 150, they start at 4 and 166; a third at 328 would end at 478, past 396,
        // and moves below.
        if (placed > 0 && x + w > rightEdge) {
            break;
        }
        add(columns[placed].first, x, r.top - 55);
        add(columns[placed].second, x, r.top - 35);
        x += w + gap;
    }
    // Below the graph: the sample count, then the columns that did not fit above.
    add(samples, left, r.bottom + 35);
    x = left + textWidth(samples.text) + gap;
    // Takes up the columns where the upper loop stopped and does not test the pane's edge.
    for (; placed < columns.size(); ++placed) {
        add(columns[placed].first, x, r.bottom + 35);
        add(columns[placed].second, x, r.bottom + 55);
        x += columnWidth(columns[placed]) + gap;
    }
    return out;
}

std::string TrackingModel::exportText() const {
    std::ostringstream out;
    // The classic locale keeps the decimal point a dot and adds no digit grouping, whatever the
    // global locale is.
    out.imbue(std::locale::classic());
    out << "Lumetra tracking file\n";
    out << "X Centroid position\tY Centroid position\n";
    out << std::string(63, '_') << "\n";
    for (const CTrackingCenterData& c : m_history) {
        // The stream's default precision is six significant digits: 1234.5678 is written as
        // 1234.57.
        out << c.x << '\t' << c.y << '\n';
    }
    return out.str();
}

} // namespace lumetra::analysis
