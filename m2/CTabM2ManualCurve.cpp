/*
 * Plots the X and Y beam diameters against distance, with the fitted curves and Rayleigh-range
 * markers, and turns mouse and toolbar input into zooming, selecting and deleting. Rows enter
 * through SetDiameters, which copies them into the graph and derives the scales; paintEvent then
 * has Draw map them into the plot rectangle that resizeEvent laid out. Mouse positions travel the
 * other way, through HitTest to a row or through the pixel inverses to a zoomed range. The
 * selection is held twice, here as row indices and in the manual page's list, so the handlers
 * change both. Toolbar and menu commands meet in OnCommand, which refreshes the buttons and
 * repaints.
 */
#include "m2/CTabM2ManualCurve.h"

#include "analysis/GraphPainting.h"
#include "files/PictureWriters.h"
#include "m2/CTabM2Manual.h"
#include "platform/FileDialog.h"
#include "platform/MessageBox.h"
#include "shell/CColoredToolBar.h"
#include "shell/CMainFrame.h"

#include <QAction>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {

// Serves both as the toolbar's icon size and as the side of the pictures drawn for it, so the two
// stay equal.
constexpr int kToolbarSide = 40;

// The picture of a Rayleigh-range marker switch: the two dashed lines at z0 - zR and z0 + zR
// round the waist of the axis's curve, in the curve's colour, with the axis letter; framed while
// the markers show, grey while there is no curve.
QIcon markerIcon(const QColor& axis, const QString& letter, bool available, bool shown, int side) {
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor colour = available ? axis : QColor(110, 110, 110);
    if (shown && available) {
        p.setPen(QPen(colour, 2));
        p.drawRoundedRect(QRectF(2, 2, side - 4, side - 4), 4, 4);
    }
    // The caustic's waist between the markers.
    QPainterPath waist;
    // Pixel y grows downward, so the low control point makes the curve sag in the middle. Its
    // lowest point is at 0.25 * 0.2 + 0.5 * 0.75 + 0.25 * 0.2 = 0.475 of the side, 19 pixels for a
    // side of 40, which lies between the ends of the dashed lines at 0.12 and 0.62.
    waist.moveTo(side * 0.18, side * 0.2);
    waist.quadTo(side * 0.5, side * 0.75, side * 0.82, side * 0.2);
    p.setPen(QPen(colour, 2));
    p.drawPath(waist);
    p.setPen(QPen(colour, 1.5, Qt::DashLine));
    p.drawLine(QPointF(side * 0.32, side * 0.12), QPointF(side * 0.32, side * 0.62));
    p.drawLine(QPointF(side * 0.68, side * 0.12), QPointF(side * 0.68, side * 0.62));
    QFont font = p.font();
    font.setBold(true);
    font.setPixelSize(side / 4);
    p.setFont(font);
    p.setPen(available ? QColor(255, 255, 255) : colour);
    p.drawText(QRect(0, side * 0.62, side, side * 0.36), Qt::AlignCenter,
               letter + QStringLiteral(" ZR"));
    p.end();
    // The grey picture is the unavailable look itself: the style must not darken it further.
    QIcon icon(pixmap);
    icon.addPixmap(pixmap, QIcon::Disabled);
    return icon;
}

// A plot coordinate as a pixel, saturated far outside any plot: a zero span or a far point
// must not turn into an undefined integer conversion.
int toPixel(double v) {
    // std::clamp would pass a NaN through unchanged, because its comparisons with NaN are false,
    // so NaN needs its own exit before the cast.
    if (std::isnan(v)) {
        return -1000000;
    }
    return static_cast<int>(std::clamp(v, -1.0e6, 1.0e6));
}

// A range that holds one value only (one beam, or every beam at one distance) is widened so
// that the plot still has a scale.
void widenEmptyRange(double& lo, double& hi) {
    if (hi > lo) {
        return;
    }
    // A tenth of the value on each side, but at least 1: a single distance of 200 becomes 180 to
    // 220, and a single 0 becomes -1 to 1.
    const double half = std::max(std::abs(lo) * 0.1, 1.0);
    lo -= half;
    hi += half;
}

// The spec must be a printf format that takes exactly one double.
QString text(const char* spec, double v) {
    return QString::asprintf(spec, v);
}

// Looked up afresh on each call, since the active view can change. The result is null without a
// main frame or when the view has no such page, so callers test it.
CTabM2Manual* manualPage() {
    CMainFrame* frame = CMainFrame::instance();
    return frame != nullptr ? manualM2PageOf(frame->GetActiveView()) : nullptr;
}

} // namespace

// ---- the graph ------------------------------------------------------------------------------

void CM2ManGraph::SetScales(const std::vector<CM2ManualDiameters>& rows) {
    // With no rows the previous ranges and m_hasData stay as they are; Draw therefore tests m_rows
    // for emptiness as well as the flag.
    if (rows.empty()) {
        return;
    }
    // The distance range is read from the first and last row alone, so the rows must arrive in
    // ascending order of distance. Within those two rows the X and Y distances may differ, hence
    // the min and max.
    double x0 = std::min(rows.front().m_dDistance, rows.front().m_dDistanceY);
    double x1 = std::max(rows.back().m_dDistance, rows.back().m_dDistanceY);
    widenEmptyRange(x0, x1);
    // The span is taken before either end moves, so that both margins are the same. Distances of
    // 100 to 300 give a span of 200 and a view of 80 to 320.
    const float xSpan = static_cast<float>(x1 - x0);
    x0 -= 0.1 * xSpan;
    x1 += 0.1 * xSpan;
    // Widths fall towards the waist and rise again, so unlike the distances their extremes can sit
    // in any row and each row has to be looked at.
    double y0 = rows.front().m_dWidthX, y1 = y0;
    for (const CM2ManualDiameters& r : rows) {
        y0 = std::min({y0, r.m_dWidthX, r.m_dWidthY});
        y1 = std::max({y1, r.m_dWidthX, r.m_dWidthY});
    }
    widenEmptyRange(y0, y1);
    const float ySpan = static_cast<float>(y1 - y0);
    y0 -= 0.1 * ySpan;
    y1 += 0.1 * ySpan;
    m_fullXMin = static_cast<float>(x0);
    m_fullXMax = static_cast<float>(x1);
    m_fullYMin = static_cast<float>(y0);
    m_fullYMax = static_cast<float>(y1);
    // New data discards a zoom, because the visible range is reset to the full one.
    restoreFullView();
    m_hasData = true;
}

// Zooming writes the visible range and leaves the full range alone, which is what makes this copy
// enough to undo it.
void CM2ManGraph::restoreFullView() {
    m_xMin = m_fullXMin;
    m_xMax = m_fullXMax;
    m_yMin = m_fullYMin;
    m_yMax = m_fullYMax;
}

int CM2ManGraph::xOf(double z) const {
    const float span = static_cast<float>(m_xMax - m_xMin);
    // Linear from m_xMin at the left edge to m_xMax at the right edge. With a plot from 75 to 725
    // and a view of 80 to 320 mm, z = 200 gives 75 + 120 / 240 * 650 = 400. A zero span divides to
    // infinity or NaN, which toPixel absorbs.
    return toPixel(m_plot.left() + (z - m_xMin) / span * (m_plot.right() - m_plot.left()));
}

int CM2ManGraph::yOf(double d) const {
    const float span = static_cast<float>(m_yMax - m_yMin);
    // Larger diameters go up the screen, so the value is subtracted from the bottom. m_yMin lands
    // one pixel above the bottom edge, and dOfPixel uses the same offset to stay its inverse.
    return toPixel(m_plot.bottom() - 1 - (d - m_yMin) / span * (m_plot.bottom() - m_plot.top()));
}

double CM2ManGraph::zOfPixel(int x) const {
    // Inverse of xOf, apart from the fraction of a pixel that xOf cuts off. The plot must be wider
    // than one pixel, or the division has a zero denominator.
    return m_xMin + static_cast<double>(x - m_plot.left()) / (m_plot.right() - m_plot.left()) *
                        static_cast<float>(m_xMax - m_xMin);
}

double CM2ManGraph::dOfPixel(int y) const {
    return m_yMin + static_cast<double>(m_plot.bottom() - 1 - y) /
                        (m_plot.bottom() - m_plot.top()) * static_cast<float>(m_yMax - m_yMin);
}

std::optional<CM2ManGraph::Hit> CM2ManGraph::HitTest(QPoint p) const {
    if (!m_plot.contains(p)) {
        return std::nullopt;
    }
    std::optional<Hit> best;
    // The catch radius in pixels. The comparison below is strict, so a point exactly 10 pixels
    // away is missed, and of two rows equally near the earlier one wins.
    double bestDistance = 10;
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        const CM2ManualDiameters& r = m_rows[i];
        const double dx = std::hypot(p.x() - xOf(r.m_dDistance), p.y() - yOf(r.m_dWidthX));
        const double dy = std::hypot(p.x() - xOf(r.m_dDistanceY), p.y() - yOf(r.m_dWidthY));
        // Of a row's two points at one distance the Y point is taken.
        const auto [d, axis] = dy <= dx ? std::pair{dy, Axis::Y} : std::pair{dx, Axis::X};
        if (d < bestDistance) {
            bestDistance = d;
            best = Hit{static_cast<int>(i), axis};
        }
    }
    return best;
}

std::vector<std::pair<int, int>> CM2ManGraph::markers(Axis axis) const {
    const ManualM2CurveFit& f = axis == Axis::X ? m_fitX : m_fitY;
    std::vector<std::pair<int, int>> out;
    // A fit without a finite waist position or Rayleigh range yields no markers, which Draw treats
    // as nothing to paint.
    if (!std::isfinite(f.z0) || !std::isfinite(f.zR)) {
        return out;
    }
    const int origin = xOf(f.z0);
    // The Rayleigh range is cut to whole pixels before it is multiplied, so the markers are evenly
    // spaced. For zR = 30 mm in a 240 mm view 650 pixels wide, 81.25 becomes 81; with the waist at
    // pixel 400 the markers stand at 157, 238, 319, 481, 562 and 643.
    const double length = std::trunc(f.zR / (m_xMax - m_xMin) * (m_plot.right() - m_plot.left()));
    for (int k = -3; k <= 3; ++k) {
        const double x = origin + k * length;
        // k = 0 is the waist itself and gets no marker. Markers outside a zoomed view are dropped
        // rather than moved to its edge.
        if (k != 0 && x >= m_plot.left() && x <= m_plot.right()) {
            out.emplace_back(static_cast<int>(x), k);
        }
    }
    return out;
}

void CM2ManGraph::Draw(QPainter& painter) const {
    painter.setPen(Qt::white);
    painter.fillRect(m_plot, kBackground);
    painter.drawRect(m_plot);
    QPen grid(Qt::white, 1, Qt::DotLine);
    painter.setPen(grid);
    const int w = m_plot.width(), h = m_plot.height();
    // With data the grid has 12 by 16 cells, matching the divisors of the axis labels at the end
    // of this method; change them together or labels and lines part. The empty plot has a plain 10
    // by 10 grid and no labels.
    const int columns = m_hasData ? 12 : 10, rowsOfGrid = m_hasData ? 16 : 10;
    for (int i = 1; i < columns; ++i) {
        const int x = m_plot.left() + i * w / columns;
        painter.drawLine(x, m_plot.top(), x, m_plot.bottom());
    }
    for (int i = 1; i < rowsOfGrid; ++i) {
        const int y = m_plot.top() + i * h / rowsOfGrid;
        painter.drawLine(m_plot.left(), y, m_plot.right(), y);
    }
    if (!m_hasData || m_rows.empty()) {
        return;
    }
    const QFontMetrics metrics = painter.fontMetrics();
    // Markers: the lines end at the plot's bottom edge.
    for (Axis axis : {Axis::X, Axis::Y}) {
        if ((axis == Axis::X && !m_showX) || (axis == Axis::Y && !m_showY)) {
            continue;
        }
        const QColor colour = axis == Axis::X ? kXColour : kYColour;
        // The line tops are fixed widget coordinates, while the label rows are relative to the
        // plot. They fit together because resizeEvent puts the plot's top at 75: the X labels then
        // start at 32 and the Y labels at 57, in separate rows above the plot.
        const int lineTop = axis == Axis::X ? 48 : 75;
        const int labelRow = axis == Axis::X ? m_plot.top() - 43 : m_plot.top() - 18;
        painter.setPen(QPen(colour, 1));
        for (const auto& [x, k] : markers(axis)) {
            painter.drawLine(x, m_plot.bottom(), x, lineTop);
            const char* name = axis == Axis::X ? "ZRX" : "ZRY";
            // The first marker on either side carries the bare name without a sign; the others
            // carry their factor, such as "2ZRX" or "-3ZRX".
            const QString label =
                std::abs(k) == 1 ? QString::fromLatin1(name) : QString::asprintf("%d%s", k, name);
            painter.drawText(x, labelRow + metrics.ascent(), label);
        }
    }
    // Points.
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        // The selection holds row indices, so a selected row enlarges both its X and its Y point.
        // A base radius of 4 grows to 7.2, drawn as 7.
        const bool selected = std::find(m_selection.begin(), m_selection.end(),
                                        static_cast<int>(i)) != m_selection.end();
        const int radius = static_cast<int>(selected ? 1.8f * m_pointRadius : m_pointRadius);
        for (Axis axis : {Axis::X, Axis::Y}) {
            const double z = axis == Axis::X ? m_rows[i].m_dDistance : m_rows[i].m_dDistanceY;
            const double d = axis == Axis::X ? m_rows[i].m_dWidthX : m_rows[i].m_dWidthY;
            const int px = xOf(z), py = yOf(d);
            // Points outside a zoomed view are left out, whereas the curves below are clamped to
            // the plot's edges.
            if (z < m_xMin || z > m_xMax || !m_plot.contains(px, py)) {
                continue;
            }
            const QColor colour = axis == Axis::X ? kXColour : kYColour;
            painter.setPen(QPen(colour.darker(150), 2));
            painter.setBrush(colour);
            painter.drawEllipse(QPoint(px, py), radius, radius);
        }
    }
    painter.setBrush(Qt::NoBrush);
    const auto legend = [&](const QString& s, const QColor& colour, int below) {
        painter.setPen(colour);
        painter.drawText(m_plot.right() - 3 - metrics.horizontalAdvance(s),
                         m_plot.top() + below + metrics.ascent(), s);
    };
    legend(QStringLiteral("Blue Curve: X diameters"), kXColour, 4);
    legend(QStringLiteral("Red Curve: Y diameters"), kYColour, 20);
    // Curves at whole millimetres.
    for (Axis axis : {Axis::X, Axis::Y}) {
        const ManualM2CurveFit& f = axis == Axis::X ? m_fitX : m_fitY;
        painter.setPen(QPen(axis == Axis::X ? kXColour : kYColour, 2));
        const auto yAt = [&](double z) {
            // The fit describes the squared diameter as a quadratic in z. With a = 0.01, b = -4
            // and c = 800, z = 200 gives 400 - 800 + 800 = 400, so d = 20. A negative sum makes
            // the root NaN, and that stretch is drawn along the top edge.
            const double d = std::sqrt(f.a * z * z + f.b * z + f.c);
            if (!std::isfinite(d)) {
                return m_plot.top() + 1;
            }
            return std::clamp(yOf(d), m_plot.top() + 1, m_plot.bottom() - 1);
        };
        QPainterPath path;
        // Rounding down can put the first position left of the view, so the path starts at the
        // plot's edge and the x values are clamped. A view of 80 to 320 mm takes 240 steps.
        const double first = std::floor(m_xMin), last = std::floor(m_xMax);
        path.moveTo(m_plot.left(), yAt(first));
        for (double z = first; z < last; z += 1.0) {
            path.lineTo(std::clamp(xOf(z), m_plot.left() - 1, m_plot.right() + 1), yAt(z));
        }
        painter.drawPath(path);
    }
    // Labels.
    painter.setPen(Qt::white);
    const int labelTop = m_plot.bottom() + 6 + metrics.ascent();
    const auto centred = [&](const QString& s, int x, int baseline) {
        painter.drawText(x - metrics.horizontalAdvance(s) / 2, baseline, s);
    };
    centred(text("%.0f", m_xMin), m_plot.left(), labelTop);
    centred(text("%.0f", m_xMax) + QStringLiteral(" mm"), m_plot.right(), labelTop);
    // Inner labels show one decimal, the two ends none. From 80 to 320 mm each step is 20, so the
    // first inner label reads 100.0.
    for (int i = 1; i < 12; ++i) {
        centred(text("%.1f", m_xMin + i * (m_xMax - m_xMin) / 12), m_plot.left() + i * w / 12,
                labelTop);
    }
    const auto right = [&](const QString& s, int y) {
        painter.drawText(m_plot.left() - 3 - metrics.horizontalAdvance(s), y + metrics.ascent() / 2,
                         s);
    };
    right(text("%.0f", m_yMax), m_plot.top());
    right(text("%.0f", m_yMin), m_plot.bottom());
    for (int i = 1; i < 16; ++i) {
        right(text("%.1f", m_yMax - i * (m_yMax - m_yMin) / 16), m_plot.top() + i * h / 16);
    }
    // The point under the mouse.
    if (m_hover && m_hoverHit.row >= 0 && m_hoverHit.row < static_cast<int>(m_rows.size())) {
        const CM2ManualDiameters& r = m_rows[static_cast<std::size_t>(m_hoverHit.row)];
        const bool x = m_hoverHit.axis == Axis::X;
        const double z = x ? r.m_dDistance : r.m_dDistanceY;
        const double d = x ? r.m_dWidthX : r.m_dWidthY;
        const QPoint p(xOf(z), yOf(d));
        const QColor colour = x ? kXColour : kYColour;
        painter.setPen(QPen(colour.darker(150), 2));
        painter.setBrush(colour);
        const int radius = static_cast<int>(1.5f * m_pointRadius);
        painter.drawEllipse(p, radius, radius);
        const QString tip =
            QString::asprintf("Distance: %.2f mm\n%s Diameter: %.2f \u00b5m", z, x ? "X" : "Y", d);
        // The large rectangle gives the text room, so the measured size is that of the two lines
        // themselves. The box is then grown by 5 pixels on each side and shrunk by the same amount
        // for the text.
        const QRect measured = metrics.boundingRect(QRect(0, 0, 1000, 1000), 0, tip);
        QRect box(p.x() + 10, p.y() - 5 - measured.height(), measured.width(), measured.height());
        box.adjust(-5, -5, 5, 5);
        painter.setBrush(QColor(240, 240, 240));
        painter.setPen(QColor(128, 128, 128));
        painter.drawRect(box);
        painter.setPen(Qt::black);
        painter.drawText(box.adjusted(5, 5, -5, -5), 0, tip);
        painter.setBrush(Qt::NoBrush);
    }
}

// ---- the page -------------------------------------------------------------------------------

CTabM2ManualCurve::CTabM2ManualCurve(QWidget* parent) : CColoredDialog(kTemplateId, parent) {
    setWindowTitle(QStringLiteral("M\u00b2 Display"));
    // Without tracking, Qt reports moves only while a button is held, and the tip for the point
    // under the mouse would not follow it.
    setMouseTracking(true);
    m_toolbar = new CColoredToolBar(this);
    m_toolbar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    m_toolbar->setIconSize(QSize(kToolbarSide, kToolbarSide));
    const auto add = [this](int id, const QString& tip, bool checkable) {
        QAction* a = m_toolbar->addAction(tip);
        // The id kept in the action's data is what action() searches for later.
        a->setData(id);
        a->setToolTip(tip);
        a->setCheckable(checkable);
        connect(a, &QAction::triggered, this, [this, id] { OnCommand(id); });
    };
    add(kXMarkers, QStringLiteral("X ZR"), true);
    add(kYMarkers, QStringLiteral("Y ZR"), true);
    add(kSavePicture, QStringLiteral("Picture"), false);
    add(kZoomMode, QStringLiteral("Zoom"), true);
    // Must come after the four buttons exist: updateToolbar uses the results of action() without
    // testing for null.
    updateToolbar();
}

QAction* CTabM2ManualCurve::action(int id) const {
    for (QAction* a : m_toolbar->actions()) {
        if (a->data().toInt() == id) {
            return a;
        }
    }
    return nullptr;
}

void CTabM2ManualCurve::updateToolbar() {
    const bool rows = !m_graph.m_rows.empty();
    action(kXMarkers)->setEnabled(rows);
    action(kYMarkers)->setEnabled(rows);
    // A click has already flipped the button's own check mark, so it is set again from the flag
    // that counts. setChecked does not emit triggered, so this does not run OnCommand a second
    // time.
    action(kXMarkers)->setChecked(m_graph.m_showX);
    action(kYMarkers)->setChecked(m_graph.m_showY);
    action(kZoomMode)->setChecked(m_zoomMode);
    using lumetra::analysis::GraphGlyph;
    action(kXMarkers)->setIcon(
        markerIcon(QColor(0, 174, 239), QStringLiteral("X"), rows, m_graph.m_showX, kToolbarSide));
    action(kYMarkers)->setIcon(
        markerIcon(QColor(237, 28, 36), QStringLiteral("Y"), rows, m_graph.m_showY, kToolbarSide));
    action(kSavePicture)
        ->setIcon(
            lumetra::analysis::graphToolbarIcon(GraphGlyph::Picture, false, false, kToolbarSide));
    action(kZoomMode)->setIcon(
        lumetra::analysis::graphToolbarIcon(GraphGlyph::Zoom, m_zoomMode, false, kToolbarSide));
    // The toolbar is sized before it is moved, because its right alignment is computed from its
    // width.
    m_toolbar->adjustSize();
    m_toolbar->move(width() - m_toolbar->width(), 0);
}

void CTabM2ManualCurve::SetDiameters(double focalLength,
                                     const std::vector<CM2ManualDiameters>& rows) {
    // A focal length of -1 means "keep the present one", so rows can be replaced without knowing
    // it.
    if (focalLength != -1.0) {
        m_graph.m_focalLength = focalLength;
    }
    m_graph.m_rows = rows;
    m_graph.SetScales(rows);
    updateToolbar();
}

void CTabM2ManualCurve::SetMagnifications(double x, double y) {
    m_graph.m_magnificationX = x;
    m_graph.m_magnificationY = y;
}

void CTabM2ManualCurve::DeselectAll() {
    // The graph's own selection is cleared even when there is no manual page.
    if (CTabM2Manual* page = manualPage()) {
        page->selectRows({});
    }
    m_graph.m_selection.clear();
    update();
}

void CTabM2ManualCurve::SelectRow(int row) {
    CTabM2Manual* page = manualPage();
    // The row is checked against the page's lines, not the graph's rows, because the page's list
    // is what gets indexed below. While a stage scan runs, selecting is refused.
    if (page == nullptr || page->stage().scanRunning() || row < 0 ||
        row >= static_cast<int>(page->list().m_lines.size())) {
        return;
    }
    std::vector<int> rows = page->selectedRows();
    // Adds to the selection without ever removing from it; a row already present is not entered
    // twice. Removing a row is done in mousePressEvent.
    if (std::find(rows.begin(), rows.end(), row) == rows.end()) {
        rows.push_back(row);
    }
    page->selectRows(rows);
    if (std::find(m_graph.m_selection.begin(), m_graph.m_selection.end(), row) ==
        m_graph.m_selection.end()) {
        m_graph.m_selection.push_back(row);
    }
    const int number = page->list().m_lines[static_cast<std::size_t>(row)].number;
    // A line numbered 0 is selected without loading an image.
    if (CMainFrame* frame = CMainFrame::instance(); frame && number != 0) {
        frame->LoadM2BufferImage(number);
    }
    update();
}

void CTabM2ManualCurve::OnCommand(int id) {
    switch (id) {
    case kXMarkers:
    case kYMarkers:
        // Without rows the flag keeps its value, so the choice returns when data does.
        if (!m_graph.m_rows.empty()) {
            bool& flag = id == kXMarkers ? m_graph.m_showX : m_graph.m_showY;
            flag = !flag;
        }
        break;
    case kZoomMode:
        m_zoomMode = !m_zoomMode;
        break;
    case kSavePicture: {
        const auto path = lumetra::platform::fileDialog(
            {.save = true,
             .defaultExtension = "bmp",
             .initialName = "*.bmp",
             .filter = "Bitmap Files (*.bmp)|*.bmp|JPG files (*.jpg)|*.jpg|All Files (*.*)|*.*||",
             .promptOverwrite = true});
        if (path) {
            // After the dialog has gone from the screen.
            const QString file = QString::fromStdString(path->string());
            // Passing this as the context cancels the call if the page is destroyed during the
            // wait.
            QTimer::singleShot(200, this, [this, file] {
                if (!CaptureWindowToFile(file, this)) {
                    lumetra::platform::messageBox(
                        "The picture " + file.toStdString() + " could not be saved.",
                        lumetra::platform::BoxButtons::Ok, lumetra::platform::BoxIcon::Error);
                }
            });
        }
        break;
    }
    case kDeselectAll:
        DeselectAll();
        break;
    case kDeleteRow:
        if (CTabM2Manual* page = manualPage()) {
            // m_menuRow was set by the right click that opened the menu, so the row under that
            // click goes, whatever else is selected.
            page->DeleteRow(m_menuRow);
        }
        break;
    case kDeleteSelected:
        if (CTabM2Manual* page = manualPage()) {
            page->DeleteSelectedRows();
        }
        break;
    default:
        break;
    }
    updateToolbar();
    update();
}

void CTabM2ManualCurve::resizeEvent(QResizeEvent* event) {
    CColoredDialog::resizeEvent(event);
    // Leaves 75 pixels on the left, top and right for labels and marker names, and 35 below.
    // QRect's corners are inclusive: a page of 800 by 600 gives a plot from 75 to 725 across and
    // 75 to 565 down.
    m_graph.m_plot = QRect(QPoint(75, 75), QPoint(width() - 75, height() - 35));
    // Integer division: 800 pixels of width give a radius of 4, and so do 999.
    m_graph.m_pointRadius = static_cast<float>(width() / 200);
    updateToolbar();
}

void CTabM2ManualCurve::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), CM2ManGraph::kBackground);
    QFont font(QStringLiteral("Arial"));
    font.setPointSize(10);
    // Set before Draw, which measures its labels with the painter's font.
    painter.setFont(font);
    m_graph.Draw(painter);
    if (m_band) {
        painter.setPen(Qt::white);
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRect(m_bandStart, m_bandEnd).normalized());
    }
}

void CTabM2ManualCurve::mousePressEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    if (event->button() == Qt::RightButton) {
        if (const auto hit = m_graph.HitTest(p)) {
            SelectRow(hit->row);
            // Stored before the menu opens, since the menu's delete command reads it.
            m_menuRow = hit->row;
            openPointMenu(event->globalPosition().toPoint());
        }
        return;
    }
    if (event->button() != Qt::LeftButton || CMainFrame::instance() == nullptr) {
        return;
    }
    // In zoom mode a left press starts a rubber band and does not reach the selection code.
    if (m_zoomMode) {
        m_band = true;
        m_bandStart = m_bandEnd = p;
        update();
        return;
    }
    if (const auto hit = m_graph.HitTest(p)) {
        auto& sel = m_graph.m_selection;
        const auto found = std::find(sel.begin(), sel.end(), hit->row);
        if (found != sel.end()) {
            m_menuRow = hit->row;
            // A click on a selected point deselects it, so the row is taken out of the graph's
            // selection and, by value, out of the page's.
            sel.erase(found);
            if (CTabM2Manual* page = manualPage()) {
                std::vector<int> rows = page->selectedRows();
                std::erase(rows, hit->row);
                page->selectRows(rows);
            }
            update();
        } else {
            SelectRow(hit->row);
        }
    }
}

void CTabM2ManualCurve::mouseReleaseEvent(QMouseEvent* event) {
    if (!m_zoomMode || !m_band || event->button() != Qt::LeftButton) {
        return;
    }
    const QRect plot = m_graph.m_plot;
    QPoint p = event->position().toPoint();
    // Both ends are pulled into the plot, so a drag that begins or finishes in the margins selects
    // up to the edge and cannot zoom beyond the current view.
    p.setX(std::clamp(p.x(), plot.left(), plot.right()));
    p.setY(std::clamp(p.y(), plot.top(), plot.bottom()));
    QPoint start = m_bandStart;
    start.setX(std::clamp(start.x(), plot.left(), plot.right()));
    start.setY(std::clamp(start.y(), plot.top(), plot.bottom()));
    m_band = false;
    const QRect band = QRect(start, p).normalized();
    // A plain click or a perfectly straight drag would give a zero span, so it leaves the view
    // unchanged.
    if (start.x() != p.x() && start.y() != p.y()) {
        // All four conversions finish before the view is changed, because they depend on it. In a
        // plot from 75 to 725 showing 80 to 320 mm, dragging from pixel 205 to 400 gives 128 to
        // 200 mm. The band's bottom is the smaller diameter, as pixels count downward.
        const double x0 = m_graph.zOfPixel(band.left()), x1 = m_graph.zOfPixel(band.right());
        const double y0 = m_graph.dOfPixel(band.bottom()), y1 = m_graph.dOfPixel(band.top());
        m_graph.m_xMin = static_cast<float>(x0);
        m_graph.m_xMax = static_cast<float>(x1);
        m_graph.m_yMin = static_cast<float>(y0);
        m_graph.m_yMax = static_cast<float>(y1);
    }
    update();
}

void CTabM2ManualCurve::mouseDoubleClickEvent(QMouseEvent* event) {
    // Qt sends this event instead of the second press, so no new band is begun here.
    if (m_zoomMode && m_graph.m_plot.contains(event->position().toPoint())) {
        m_graph.restoreFullView();
        update();
    }
}

void CTabM2ManualCurve::mouseMoveEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    // While a band is drawn the hover state is left alone and just the moving corner follows the
    // mouse.
    if (m_band) {
        m_bandEnd = p;
    } else if (m_graph.m_plot.contains(p)) {
        const auto hit = m_graph.HitTest(p);
        m_graph.m_hover = hit.has_value();
        if (hit) {
            m_graph.m_hoverHit = *hit;
        }
    }
    update();
}

void CTabM2ManualCurve::openPointMenu(QPoint global) {
    QMenu menu(this);
    menu.addAction(QStringLiteral("Deselect all"), this, [this] { OnCommand(kDeselectAll); });
    menu.addSeparator();
    menu.addAction(QStringLiteral("Delete"), this, [this] { OnCommand(kDeleteRow); });
    menu.addAction(QStringLiteral("Delete all selected"), this,
                   [this] { OnCommand(kDeleteSelected); });
    // Blocks until the menu closes, so the chosen command has run before this returns and the
    // local menu is destroyed.
    menu.exec(global);
}
