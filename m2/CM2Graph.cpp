/*
 * Holds the plot's data, range and calibration in one State and paints it. The setters change
 * single parts of that State under the lock, and Draw takes a copy through state() so that
 * painting never holds the lock. A calibration setter has to run before the Show methods accept a
 * view, because they refuse while no calibration is set. Draw maps values through toScreenX and
 * toScreenY, ZoomTo applies the inverse mapping to a pixel band, and xLabels turns the column
 * range into the numbers under the axis.
 */
#include "m2/CM2Graph.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

const QColor kBackground(0, 13, 25);
const QColor kBlueX(0, 174, 239);
const QColor kRedY(237, 28, 36);

QString number(double value) {
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%.0f", value);
    return QString::fromLatin1(buffer);
}

// Draws the inner lines only, columns - 1 and rows - 1 of them, since the caller draws the frame.
// Positions are computed in double from the index, so rounding does not add up across the plot.
void grid(QPainter& p, const QRect& r, int columns, int rows) {
    QPen pen(Qt::white, 1, Qt::DotLine);
    p.setPen(pen);
    for (int i = 1; i < columns; ++i) {
        const double x = r.left() + r.width() * static_cast<double>(i) / columns;
        p.drawLine(QPointF(x, r.top()), QPointF(x, r.top() + r.height()));
    }
    for (int i = 1; i < rows; ++i) {
        const double y = r.top() + r.height() * static_cast<double>(i) / rows;
        p.drawLine(QPointF(r.left(), y), QPointF(r.left() + r.width(), y));
    }
}

} // namespace

CM2Graph::CM2Graph(int sensorHeight) {
    m_state.yMax = sensorHeight;
}

void CM2Graph::SetData(const std::vector<CM2DiametersData>& records, double largestY,
                       double magnificationX, double magnificationY) {
    std::lock_guard lock(m_mutex);
    m_state.magnificationX = magnificationX;
    m_state.magnificationY = magnificationY;
    // The y range only grows here. With y max at 2048, a largest diameter of 1000 gives 1100 and
    // changes nothing, while 2000 gives 2200 and is taken over.
    if (1.1 * largestY > m_state.yMax) {
        m_state.yMax = 1.1 * largestY;
    }
    m_state.unitY = QStringLiteral(" um");
    m_state.records = records;
    m_state.hasData = true;
}

void CM2Graph::ClearData() {
    std::lock_guard lock(m_mutex);
    // hasData stays set, so after clearing Draw shows the 12 x 16 grid without points rather than
    // the 10 x 10 grid of a graph that never had data.
    m_state.records.clear();
}

void CM2Graph::SetCoefficients(const std::array<double, 6>& coefficients) {
    std::lock_guard lock(m_mutex);
    m_state.coefficients = coefficients;
}

void CM2Graph::SetMovingStageCalibration(float w1X, float w1Y, float w2X, float w2Y, float focal,
                                         float distance, float move, float reference) {
    std::lock_guard lock(m_mutex);
    State& s = m_state;
    s.calibrated = true;
    // The two scale flags exclude each other: each calibration setter sets its own and resets the
    // other, and xLabels picks the scale by them. The chosen view is left as it is.
    s.movingStage = true;
    s.lensZScale = false;
    s.waist1X = w1X;
    s.waist1Y = w1Y;
    s.waist2X = w2X;
    s.waist2Y = w2Y;
    s.focalLength = focal;
    s.lensSensorDistance = distance;
    s.moveDistance = move;
    s.reference = reference;
    s.unitX = QStringLiteral(" mm");
}

void CM2Graph::SetLensCalibration(float focal, float distance, float reference, double zScaleX,
                                  double zScaleY) {
    std::lock_guard lock(m_mutex);
    State& s = m_state;
    s.calibrated = true;
    s.movingStage = false;
    s.lensZScale = true;
    s.focalLength = focal;
    s.lensSensorDistance = distance;
    s.reference = reference;
    s.zScaleX = zScaleX;
    s.zScaleY = zScaleY;
    s.unitX = QStringLiteral(" mm");
}

void CM2Graph::SetLensZScales(double zScaleX, double zScaleY) {
    // No flag changes here, so the new scales have no effect on the labels until a lens
    // calibration is active.
    std::lock_guard lock(m_mutex);
    m_state.zScaleX = zScaleX;
    m_state.zScaleY = zScaleY;
}

void CM2Graph::ClearCalibration() {
    std::lock_guard lock(m_mutex);
    State& s = m_state;
    // Only flags and the unit are reset; the calibration numbers remain but are not read while the
    // flags are off. The before-lens views go too, since they need a calibration.
    s.calibrated = s.movingStage = s.lensZScale = s.positionOverride = false;
    s.beforeLens = s.yOnly = false;
    s.unitX = QStringLiteral(" um");
}

bool CM2Graph::ShowBothAxes() {
    std::lock_guard lock(m_mutex);
    // A refusal leaves the current view untouched.
    if (!m_state.calibrated) {
        return false;
    }
    m_state.beforeLens = false;
    m_state.yOnly = false;
    return true;
}

bool CM2Graph::ShowXBeforeLens() {
    std::lock_guard lock(m_mutex);
    if (!m_state.calibrated) {
        return false;
    }
    m_state.beforeLens = true;
    m_state.yOnly = false;
    return true;
}

bool CM2Graph::ShowYBeforeLens() {
    std::lock_guard lock(m_mutex);
    if (!m_state.calibrated) {
        return false;
    }
    m_state.beforeLens = true;
    m_state.yOnly = true;
    return true;
}

void CM2Graph::SetPixelSize(double micrometres, int sensorWidth) {
    std::lock_guard lock(m_mutex);
    // Values of 0 or below are ignored and the old ones kept; Draw divides by the pixel size.
    if (micrometres > 0) {
        m_state.pixelSize = micrometres;
    }
    if (sensorWidth > 0) {
        m_state.sensorWidth = sensorWidth;
    }
}

CM2Graph::State CM2Graph::state() const {
    std::lock_guard lock(m_mutex);
    return m_state;
}

void CM2Graph::setState(const State& state) {
    std::lock_guard lock(m_mutex);
    // Replaces everything, range and records included, so whatever was set between a call of
    // state() and this one is overwritten.
    m_state = state;
}

void CM2Graph::SetGeometry(const QRect& rect, int pointRadius) {
    m_rect = rect;
    m_pointRadius = std::max(1, pointRadius);
}

bool CM2Graph::ZoomTo(const QRect& band) {
    const QRect r = m_rect;
    QRect b = band.normalized().intersected(r);
    // A band of one pixel or less, or one outside the plot, is refused because it would leave the
    // range with almost no extent.
    if (b.width() <= 1 || b.height() <= 1 || r.width() <= 0 || r.height() <= 0) {
        return false;
    }
    std::lock_guard lock(m_mutex);
    State& s = m_state;
    const double bottom = r.top() + r.height() - 1;
    const double dx = s.xMax - s.xMin;
    const double dy = s.yMax - s.yMin;
    // With the plot at left 75 and 500 wide and a range of 0 to 2048, a band from pixel 200 with
    // width 100 gives 125/500 x 2048 = 512 and 225/500 x 2048 = 921.6. All four limits are
    // computed from the old range before any is stored.
    const double x0 = s.xMin + (b.left() - r.left()) / static_cast<double>(r.width()) * dx;
    const double x1 =
        s.xMin + (b.left() + b.width() - r.left()) / static_cast<double>(r.width()) * dx;
    // Pixels count downward and values upward, so the lower edge of the band gives y min and the
    // upper edge y max.
    const double y0 = s.yMin + (bottom - (b.top() + b.height())) / r.height() * dy;
    const double y1 = s.yMin + (bottom - b.top()) / r.height() * dy;
    s.xMin = x0;
    s.xMax = x1;
    s.yMin = y0;
    s.yMax = y1;
    return true;
}

void CM2Graph::Unzoom(int left, int width, int height) {
    std::lock_guard lock(m_mutex);
    m_state.xMin = left;
    m_state.xMax = left + width;
    m_state.yMin = 0;
    // A y max already above the image height is kept, so tall data stays in view.
    m_state.yMax = std::max<double>(height, m_state.yMax);
}

double CM2Graph::toScreenX(const QRect& r, const State& s, double column) {
    // The caller has to make sure that x max is above x min, since the range is the divisor. For a
    // plot at left 75, 500 wide, and a range of 0 to 2048, column 1024 lands at 325.
    return r.left() + (column - s.xMin) / (s.xMax - s.xMin) * r.width();
}

double CM2Graph::toScreenY(const QRect& r, const State& s, double value) {
    const double bottom = r.top() + r.height();
    // y min falls on the last pixel row of the plot: for top 75 and height 300 that is 374. ZoomTo
    // uses the same offset, so the two must change together.
    return bottom - 1 - (value - s.yMin) / (s.yMax - s.yMin) * r.height();
}

std::array<double, 13> CM2Graph::xLabels(const State& s) {
    std::array<double, 13> labels{};
    const double p = s.pixelSize;
    const auto column = [&](int i) { return s.xMin + (s.xMax - s.xMin) * i / 12.0; };
    if (!s.calibrated) {
        for (int i = 0; i < 13; ++i) {
            // Without a calibration the labels are plain sensor positions in um: column 2048 at
            // 5.5 um reads 11264.
            labels[static_cast<std::size_t>(i)] = p * column(i);
        }
        return labels;
    }
    double e = 1.0;
    if (s.movingStage) {
        // The waists are in um and the move in mm, hence the 1000. Waists at 4000 and 5000 um with
        // a move of 50 mm give 50 / 1 = 50, so 1 mm on the sensor stands for 50 mm along the beam.
        // Equal waists would divide by zero and fall back to 1.
        const double w = (static_cast<double>(s.waist2X) - s.waist1X) / 1000.0;
        e = w != 0 ? std::abs(s.moveDistance / w) : 1.0;
    } else if (s.lensZScale) {
        e = s.zScaleX;
    }
    const double l = s.positionOverride ? s.overridePosition : s.lensSensorDistance;
    // The reference position maps exactly to the lens distance; other columns are offset from it,
    // scaled by e. A column 1000 um past the reference with e = 50 lies 50 mm further on.
    const auto along = [&](double col) { return l + (col * p - s.reference) / 1000.0 * e; };
    double first = along(s.xMin);
    double last = along(s.xMax);
    if (s.beforeLens) {
        const double m = s.yOnly ? s.magnificationY : s.magnificationX;
        const double f = s.focalLength;
        // Distances from the focal length scale with the square of the magnification: f = 200, m =
        // 2 and 250 mm after the lens give 50 x 4 + 200 = 400 mm.
        first = (first - f) * m * m + f;
        last = (last - f) * m * m + f;
    }
    for (int i = 0; i < 13; ++i) {
        // Both mappings are linear in the column, so interpolating between the two ends gives the
        // same inner labels as mapping each one.
        labels[static_cast<std::size_t>(i)] = first + (last - first) * i / 12.0;
    }
    return labels;
}

void CM2Graph::Draw(QPainter* painter) const {
    if (painter == nullptr) {
        return;
    }
    // The records may be replaced meanwhile: the drawing works on its own copy.
    const State s = state();
    QPainter& p = *painter;
    const QRect r = m_rect;
    p.save();
    p.fillRect(r, kBackground);
    p.setPen(QPen(Qt::white, 1));
    p.drawRect(r);
    if (!s.hasData) {
        grid(p, r, 10, 10);
        p.restore();
        return;
    }
    grid(p, r, 12, 16);
    // Written as negated comparisons so that a NaN limit is caught along with an empty range;
    // either would spoil the divisions in the screen mapping.
    if (s.records.empty() || !(s.xMax > s.xMin) || !(s.yMax > s.yMin)) {
        p.restore();
        return;
    }
    const bool showX = !s.yOnly;
    // After the lens both axes are drawn; before it exactly one is, chosen by yOnly.
    const bool showY = !s.beforeLens || s.yOnly;
    // After the lens one axis serves both curves and its labels divide by the X magnification, so
    // Y is rescaled to match. With magnifications 2 and 4, a true Y of 100 is stored as 400, drawn
    // at 200 and labelled 100.
    const double yFactor = s.beforeLens ? 1.0 : s.magnificationX / s.magnificationY;
    const double top = r.top();
    const double bottom = r.top() + r.height();

    // Points.
    p.setRenderHint(QPainter::Antialiasing);
    const auto point = [&](double x, double value, const QColor& colour) {
        const double y = toScreenY(r, s, value);
        // A point above or below the plot is left out, not moved to the edge, so it cannot pass
        // for a measured value there.
        if (!std::isfinite(y) || y < top || y > bottom) {
            return;
        }
        p.setPen(QPen(colour, 2));
        p.setBrush(colour);
        p.drawEllipse(QPointF(x, y), m_pointRadius, m_pointRadius);
    };
    for (const CM2DiametersData& d : s.records) {
        if (d.m_dPosition < s.xMin || d.m_dPosition > s.xMax) {
            continue;
        }
        const double x = toScreenX(r, s, d.m_dPosition);
        if (showX) {
            point(x, d.m_dDiameterX, kBlueX);
        }
        if (showY) {
            point(x, d.m_dDiameterY * yFactor, kRedY);
        }
    }
    // drawPath fills with the current brush, so without this reset the curves would be painted as
    // filled shapes.
    p.setBrush(Qt::NoBrush);

    // Legend at the top right.
    const QFontMetrics metrics(p.font());
    const auto legend = [&](int dy, const QString& text, const QColor& colour) {
        p.setPen(colour);
        const int w = metrics.horizontalAdvance(text);
        // drawText takes the baseline, so the ascent is added to place the top of the text at dy.
        p.drawText(QPointF(r.left() + r.width() - w - 6, top + dy + metrics.ascent()), text);
    };
    if (!s.beforeLens) {
        legend(4, QStringLiteral("Blue Curve: X diameters after lens"), kBlueX);
        legend(20, QStringLiteral("Red Curve: Y diameters after lens"), kRedY);
    } else if (s.yOnly) {
        legend(4, QStringLiteral("Red Curve: Y diameters before lens"), kRedY);
    } else {
        legend(4, QStringLiteral("Blue Curve: X diameters before lens"), kBlueX);
    }

    // Curves: the fitted parabolas column by column; a column where the fit has no real
    // diameter breaks the line.
    const auto curve = [&](double a, double b, double c, double factor, const QColor& colour) {
        QPainterPath path;
        bool drawing = false;
        for (int col = static_cast<int>(std::ceil(s.xMin)); col < s.xMax; ++col) {
            const double z = col * s.pixelSize;
            const double d2 = a * z * z + b * z + c;
            // The fit gives the squared diameter in um²; a negative one turns into NaN and ends
            // the current stretch of line. For 3025 the diameter is 55 um, or 10 pixels at 5.5 um,
            // and a factor of 2 draws it at 20.
            const double value = std::sqrt(d2) / s.pixelSize * factor;
            if (!std::isfinite(value)) {
                drawing = false;
                continue;
            }
            const double x = toScreenX(r, s, col);
            // Unlike the points, the curve is held at the plot's edge when it leaves the range,
            // because no clipping is set.
            const double y = std::clamp(toScreenY(r, s, value), top, bottom - 1);
            if (!drawing) {
                path.moveTo(x, y);
                drawing = true;
            } else {
                path.lineTo(x, y);
            }
        }
        p.setPen(QPen(colour, 2));
        p.drawPath(path);
    };
    const auto& k = s.coefficients;
    if (showX) {
        curve(k[0], k[1], k[2], s.magnificationX, kBlueX);
    }
    if (showY) {
        // After the lens the Y magnification cancels out and the X magnification remains, the same
        // scale as the Y points have.
        curve(k[3], k[4], k[5], s.magnificationY * yFactor, kRedY);
    }

    // Labels.
    p.setPen(Qt::white);
    // 17 labels, one for each line of the 16-row grid and both edges of the frame.
    for (int i = 0; i <= 16; ++i) {
        const double value = s.yMin + (s.yMax - s.yMin) * i / 16.0;
        double shown = s.pixelSize * value;
        if (!s.beforeLens) {
            shown /= s.magnificationX;
        }
        const QString t = number(shown);
        const double y = toScreenY(r, s, value);
        p.drawText(QPointF(r.left() - 6 - metrics.horizontalAdvance(t), y + metrics.ascent() / 2.0),
                   t);
    }
    const auto labels = xLabels(s);
    for (int i = 0; i < 13; ++i) {
        const QString t = number(labels[static_cast<std::size_t>(i)]);
        const double x = r.left() + r.width() * i / 12.0;
        p.drawText(QPointF(x - metrics.horizontalAdvance(t) / 2.0, bottom + 4 + metrics.ascent()),
                   t);
    }
    p.drawText(QPointF(r.left() + r.width() + 6, bottom + 4 + metrics.ascent()), s.unitX.trimmed());
    p.drawText(QPointF(r.left() - 40, top - 8), s.unitY.trimmed());
    p.restore();
}
