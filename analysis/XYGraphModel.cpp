/*
 * Turns a measured curve and its fit into the lines, texts and markers of a graph, and keeps
 * ranges, zoom and pointer readout between drawings. SetData scales raw values to percent, then
 * optionally normalises them and takes logarithms, so stored points are already in the units of
 * the vertical axis. The measured curve must be stored before its fit, which is normalised by the
 * measured maximum. layout finds the visible indices through visibleRange and maps points to
 * pixels. Zooming changes the ranges and raises m_rangeChanged, which makes the next visibleRange
 * search the indices again.
 */
#include "analysis/XYGraphModel.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>

namespace lumetra::analysis {

// The inner max keeps each upper bound from falling below the lower one, which std::clamp
// requires, so an inverted rectangle yields its left or top edge.
GraphPoint GraphRect::clamp(GraphPoint p) const {
    return {std::clamp(p.x, left, std::max(left, right)),
            std::clamp(p.y, top, std::max(top, bottom))};
}

// Rewrites the range only on success; a drag without width or height, or an empty rectangle,
// leaves it untouched. The corners may come in either order.
bool zoomRangeToDrag(const GraphRect& rect, GraphPoint start, GraphPoint end, GraphRange& range) {
    if (start.x == end.x || start.y == end.y) {
        return false;
    }
    const GraphPoint upperLeft{std::min(start.x, end.x), std::min(start.y, end.y)};
    const GraphPoint lowerRight{std::max(start.x, end.x), std::max(start.y, end.y)};
    const float w = static_cast<float>(rect.width());
    const float h = static_cast<float>(rect.height());
    if (w <= 0.0f || h <= 0.0f) {
        return false;
    }
    const float xSpan = range.xMax - range.xMin;
    const float ySpan = range.yMax - range.yMin;
    const float xMin = (upperLeft.x - rect.left) / w * xSpan + range.xMin;
    const float xMax = (lowerRight.x - rect.left) / w * xSpan + range.xMin;
    // Screen y grows downwards, so the upper corner gives the maximum. The -1 makes this the
    // inverse of levelY: with bottom 100, height 100 and a range of 0 to 100, rows 20 and 60 give
    // 79 and 39.
    const float yMax = (rect.bottom - upperLeft.y - 1) / h * ySpan + range.yMin;
    const float yMin = (rect.bottom - lowerRight.y - 1) / h * ySpan + range.yMin;
    range = {xMin, xMax, yMin, yMax};
    return true;
}

std::string formatText(const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // vsnprintf returns the length it wanted, not what it wrote, so longer texts are cut to the
    // 255 characters that fit; a formatting error gives an empty string.
    return n < 0 ? std::string() : std::string(text, std::min<std::size_t>(n, sizeof text - 1));
}

namespace {

const float kOneOverE2 = static_cast<float>(1.0 / std::exp(2.0));

// Grid and label positions: a fraction of the rectangle computed in float, truncated.
int step(int origin, int extent, int i, int parts) {
    return origin + static_cast<int>(static_cast<float>(i) * (static_cast<float>(extent) / parts));
}

// Adds inner lines only, not the edges: five rows give four horizontal lines.
void addGrid(XYGraphLayout& layout, const GraphRect& r, int rows) {
    for (int i = 1; i < 5; ++i) {
        layout.gridX.push_back(step(r.left, r.width(), i, 5));
    }
    for (int i = 1; i < rows; ++i) {
        layout.gridY.push_back(step(r.top, r.height(), i, rows));
    }
}

} // namespace

XYGraphModel::XYGraphModel() = default;

// Sets the full vertical range: 0 to 100, or 0 to 1 when normalised; with logarithms -2 to 2, or
// -4 to 0 when normalised. A zoomed range is left alone.
void XYGraphModel::UpdateAxisRange() {
    if (m_zoomed != 0) {
        return;
    }
    m_top = 100.0f;
    m_bottom = 0.0f;
    if (m_normalized != 0) {
        m_top = 1.0f;
        if (logShown()) {
            m_bottom = -4.0f;
        }
    }
    if (logShown()) {
        m_top = std::log10(m_top);
        if (m_normalized == 0) {
            m_bottom = -2.0f;
        }
    }
}

void XYGraphModel::SetData(const float* values, const float* distances, int n, int, int mode,
                           double) {
    m_busy = 1;
    m_verticalUnit = "%";
    if (m_zoomed == 0) {
        UpdateAxisRange();
    }
    if (mode == kData) {
        m_maximum = 0.0f;
    }
    n = std::max(n, 0);
    const int bits = std::clamp(m_bits.load(), 1, 31);
    // Full scale is 2^bits, so at 12 bits a raw 2048 becomes 50 percent.
    const float fullScale = static_cast<float>(std::pow(2.0, bits));
    std::vector<CGraphData> points(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        const float y = values[i] / fullScale * 100.0f;
        points[i] = {distances[i], y};
        if (mode == kData && y > m_maximum) {
            m_maximum = y;
        }
    }
    // A different number of points makes the cached visible indices stale.
    if (mode == kData && n != m_pointCount) {
        m_rangeChanged = true;
        m_pointCount = n;
    }
    if (n == 0) {
        // Busy stays set: the graph shows its empty grid until a curve with points comes.
        return;
    }
    if (mode == kData && m_zoomed == 0) {
        m_xMin = points.front().x;
        m_fullLastDistance = m_xMax = points.back().x;
    }
    // Division by the maximum must come before the logarithm below, which would otherwise be taken
    // of percent.
    if (m_normalized != 0) {
        m_verticalUnit.clear();
        // A curve without a positive maximum cannot be normalised: it is kept as it is.
        if (m_maximum > 0.0f) {
            for (CGraphData& p : points) {
                p.y /= m_maximum;
            }
        }
    }
    if (m_logScale != 0) {
        // Every curve is clipped at the bottom of the logarithmic range it is drawn in, the first
        // one after the switch too.
        const float floor = m_normalized != 0 ? -4.0f : -2.0f;
        const double floorValue = std::pow(10.0, floor);
        for (CGraphData& p : points) {
            // Comparing before taking the logarithm keeps zero and negative values away from
            // log10. In percent, 10 is stored as 1 and 0.001 as -2.
            p.y = static_cast<double>(p.y) < floorValue ? floor : std::log10(p.y);
        }
        m_logApplied = 1;
    }
    (mode == kData ? m_data : m_fit) = std::move(points);
    // Cleared only once the points are stored, and before updatePointer, which does nothing while
    // busy.
    m_busy = 0;
    m_dataPresent = 1;
    if (m_zoomed == 0) {
        // Needed a second time because logShown may have just become true: for the first
        // logarithmic percent curve the earlier call set 0 to 100, this one sets -2 to 2.
        UpdateAxisRange();
    }
    computeLevels();
    if (mode == kData) {
        updatePointer();
    }
}

// Converts the two levels to the units of the stored points. m_maximum stays in linear percent: a
// maximum of 80 puts the half level at 40, or at log10(40), about 1.6, on the logarithmic scale.
// Without a positive maximum the logarithmic percent levels fall back to m_bottom, so the axis
// range has to be set first.
void XYGraphModel::computeLevels() {
    const bool normalized = m_normalized != 0;
    if (logShown()) {
        const auto logOf = [&](float fraction) {
            if (normalized) {
                return std::log10(fraction);
            }
            return m_maximum > 0.0f ? std::log10(m_maximum * fraction) : m_bottom;
        };
        m_halfMaximumLevel = logOf(0.5f);
        m_oneOverE2Level = logOf(kOneOverE2);
    } else {
        m_halfMaximumLevel = normalized ? 0.5f : m_maximum * 0.5f;
        m_oneOverE2Level = normalized ? kOneOverE2 : m_maximum * kOneOverE2;
    }
}

void XYGraphModel::ClearPoints() {
    m_data.clear();
    m_fit.clear();
    // A zero count makes layout stop after the grid although m_dataPresent stays set, and makes
    // the next curve with points count as a changed one.
    m_pointCount = 0;
    m_rangeChanged = true;
    m_drawnPointer = {};
}

void XYGraphModel::ResetRangeForScale() {
    // Has to be cleared before UpdateAxisRange, which returns at once while zoomed.
    m_zoomed = 0;
    m_xMin = 0.0f;
    m_xMax = m_fullLastDistance;
    UpdateAxisRange();
    m_rangeChanged = true;
}

void XYGraphModel::ResetZoom() {
    m_zoomed = 0;
    m_xMax = m_fullLastDistance;
    m_xMin = 0.0f;
    UpdateAxisRange();
    m_rangeChanged = true;
}

void XYGraphModel::ZoomToRect(GraphPoint end, GraphPoint start) {
    // Starts from the current ranges, so a second zoom narrows the first. Once m_zoomed is set,
    // SetData keeps these ranges for new curves.
    GraphRange range{m_xMin, m_xMax, m_bottom, m_top};
    if (!zoomRangeToDrag(m_rect, start, end, range)) {
        return;
    }
    m_xMin = range.xMin;
    m_xMax = range.xMax;
    m_top = range.yMax;
    m_bottom = range.yMin;
    m_zoomed = 1;
    m_rangeChanged = true;
}

// Bisection over distances that must ascend; for an inner key it returns the sample at or left of
// it. With distances 0 to 4 and key 2.5, lo moves to 2, hi to 3, and 2 is returned.
int XYGraphModel::FindSampleIndex(float key, int lo, int hi) const {
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        // Once lo and hi are neighbours, mid equals lo and the interval can no longer shrink;
        // without this exit the loop would not end.
        if (mid == hi || mid == lo) {
            return mid;
        }
        const float x = m_data[static_cast<std::size_t>(mid)].x;
        if (key < x) {
            hi = mid;
        } else if (key > x) {
            lo = mid;
        } else {
            return mid;
        }
    }
    return lo;
}

// Indices are searched only after m_rangeChanged and then reused by later drawings and pointer
// queries. They are clamped on each call so that they stay inside the stored curve. An empty curve
// gives a result that is not mappable.
XYGraphModel::Visible XYGraphModel::visibleRange() {
    Visible v;
    const int n = std::min(m_pointCount, static_cast<int>(m_data.size()));
    if (n <= 0) {
        return v;
    }
    if (m_lastIndex == -1) {
        m_lastIndex = n - 1;
    }
    if (m_rangeChanged) {
        m_firstIndex = FindSampleIndex(m_xMin, 0, n - 1);
        m_lastIndex = FindSampleIndex(m_xMax, 0, n - 1);
        m_rangeChanged = false;
    }
    v.first = std::clamp(m_firstIndex, 0, n - 1);
    v.last = std::clamp(m_lastIndex, 0, n - 1);
    // The mapping divides by the visible distance: under two distinct distances nothing maps.
    v.mappable = m_data[v.last].x > m_data[v.first].x;
    return v;
}

// Call only with a mappable range, since it divides by the visible distance. With left 10, right
// 210 and width 200, the middle distance lands on 110, and anything at or past the right edge on
// 211.
int XYGraphModel::mapX(float x, const Visible& v) const {
    const float x0 = m_data[v.first].x;
    const float x1 = m_data[v.last].x;
    const int sx = static_cast<int>((x - x0) / (x1 - x0) * static_cast<float>(m_rect.width()) +
                                    static_cast<float>(m_rect.left));
    return sx >= m_rect.right ? m_rect.right + 1 : sx;
}

// Does not clamp, so a value outside the range gives a row outside the rectangle. An empty range
// would divide by zero and gets the middle row instead.
int XYGraphModel::levelY(float y) const {
    if (m_top == m_bottom) {
        return m_rect.top + m_rect.height() / 2;
    }
    return static_cast<int>(static_cast<float>(m_rect.bottom - 1) -
                            (y - m_bottom) / (m_top - m_bottom) *
                                static_cast<float>(m_rect.height()));
}

// Holds curve points strictly inside the top and bottom edges, so values beyond a zoomed range run
// along the border.
int XYGraphModel::mapY(float y) const {
    const int sy = levelY(y);
    if (sy <= m_rect.top) {
        return m_rect.top + 1;
    }
    if (sy >= m_rect.bottom) {
        return m_rect.bottom - 1;
    }
    return sy;
}

std::vector<GraphPoint> XYGraphModel::polyline(const std::vector<CGraphData>& points,
                                               const Visible& v, bool pick) {
    std::vector<GraphPoint> line;
    if (pick) {
        m_drawnPointer = {0, 0};
    }
    // The fit is walked with the indices of the measured curve, so a shorter fit has to end the
    // loop early.
    const int end = std::min(v.last, static_cast<int>(points.size()));
    for (int i = v.first; i < end; ++i) {
        const CGraphData& p = points[static_cast<std::size_t>(i)];
        const GraphPoint s{mapX(p.x, v), mapY(p.y)};
        line.push_back(s);
        // Later points overwrite earlier ones, so the rightmost point not beyond the pointer wins.
        // If none qualifies, m_drawnPointer stays at 0, 0, which layout takes as no cursor.
        if (pick && s.x <= m_pointer.x) {
            m_drawnPointer = s;
            m_pointerValue = p;
        }
    }
    return line;
}

void XYGraphModel::pickPointer(const Visible& v) {
    if (!v.mappable) {
        m_drawnPointer = {0, 0};
        return;
    }
    // Run only for its effect on the pointer members; the returned line is dropped.
    polyline(m_data, v, true);
}

void XYGraphModel::updatePointer() {
    if (m_busy != 0 || m_dataPresent == 0 || m_pointCount <= 0) {
        return;
    }
    pickPointer(visibleRange());
}

float XYGraphModel::pointerPercent() const {
    return logShown() ? static_cast<float>(std::pow(10.0, m_pointerValue.y)) : m_pointerValue.y;
}

std::string XYGraphModel::equationTerm() const {
    // The products are truncated, not rounded: 101 pixels of 5.5 give 555.
    const int centre = static_cast<int>(static_cast<float>(m_fitCentre) * m_pixelSize);
    const int width = static_cast<int>(static_cast<float>(m_fitWidth) * m_pixelSize);
    return formatText("Aexp[-2([x-%d]/%d)^2]", centre, width);
}

XYGraphLayout XYGraphModel::layout() {
    XYGraphLayout out;
    const GraphRect& r = m_rect;
    if (m_busy != 0 || m_dataPresent == 0) {
        addGrid(out, r, 5);
        return out;
    }
    // The unzoomed logarithmic range spans four decades, so four rows put one decade in each.
    const int rows = logShown() ? 4 : 5;
    addGrid(out, r, rows);
    if (m_pointCount <= 0 || m_data.empty()) {
        return out;
    }
    out.gridOnly = false;
    const Visible v = visibleRange();
    using Align = GraphText::Align;

    if (v.mappable) {
        out.dataLine = polyline(m_data, v, true);
        if (!m_fit.empty() && m_showFit != 0) {
            out.fitLine = polyline(m_fit, v, false);
            const int x = r.right - 3;
            out.fitTexts.push_back(
                {"Gaussian fit Eq: " + equationTerm(), {x, r.top + 16}, Align::Right});
            out.fitTexts.push_back(
                {formatText("Gaussian fit : %.2f%%", m_fitPercent), {x, r.top + 32}, Align::Right});
            out.fitTexts.push_back({formatText("Roughness fit : %.2f%%", m_roughnessPercent),
                                    {x, r.top + 48},
                                    Align::Right});
        }
        if (m_drawnPointer.x > 0) {
            XYGraphLayout::Cursor c;
            c.x = m_drawnPointer.x;
            c.marker = m_drawnPointer;
            c.text = {formatText("Cursor at : %.2f%s, %.1f%s, (%i %s)", pointerPercent(),
                                 m_verticalUnit.c_str(), m_pointerValue.x * m_pixelSize,
                                 m_horizontalUnit.c_str(), static_cast<int>(m_pointerValue.x),
                                 "px"),
                      {r.right - 3, r.top + 1},
                      Align::Right};
            out.cursor = c;
        }
    } else {
        m_drawnPointer = {0, 0};
    }

    // Horizontal labels, 6 pixels below the rectangle.
    const float first = (m_zoomed != 0 ? m_xMin : m_data.front().x) * m_pixelSize;
    const float last = (m_zoomed != 0 ? m_xMax : m_data[m_data.size() - 1].x) * m_pixelSize;
    const int below = r.bottom + 6;
    out.labels.push_back({formatText("%.1f", first), {r.left, below}, Align::Centre});
    for (int i = 1; i < 5; ++i) {
        out.labels.push_back({formatText("%.1f", first + i * (last - first) / 5),
                              {step(r.left, r.width(), i, 5), below},
                              Align::Centre});
    }
    out.labels.push_back(
        {formatText("%.1f", last) + m_horizontalUnit, {r.right, below}, Align::Centre});
    // Vertical labels, 3 pixels left of the rectangle.
    for (int i = 0; i <= rows; ++i) {
        // Steps are even in stored units, so a logarithmic range of 2 to -2 is labelled 100, 10,
        // 1, 0.1 and 0.01.
        const float value = m_top - i * (m_top - m_bottom) / rows;
        const float shown = logShown() ? static_cast<float>(std::pow(10.0, value)) : value;
        // The last label takes the bottom edge itself, free of the truncation in step.
        const int y = i == rows ? r.bottom : step(r.top, r.height(), i, rows);
        out.labels.push_back(
            {formatText("%0.2f", shown) + m_verticalUnit, {r.left - 3, y}, Align::RightMiddle});
    }
    if (m_diameter != kNoDiameter) {
        out.diameter =
            GraphText{formatText("Diameter: %.3f um ", m_diameter), {r.left + 3, r.top + 3}};
    }
    if (v.mappable) {
        const auto level = [&](float value) {
            const int y = levelY(value);
            return XYGraphLayout::Level{
                y, {formatText("%0.2f", value) + m_verticalUnit, {r.right + 3, y - 10}}};
        };
        if (m_showHalfMaximum != 0) {
            out.halfMaximum = level(m_halfMaximumLevel);
        }
        if (m_showOneOverE2 != 0) {
            out.oneOverE2 = level(m_oneOverE2Level);
        }
    }
    return out;
}

} // namespace lumetra::analysis
