#pragma once

#include "m2/CM2DiametersData.h"

#include <QRect>
#include <QString>

#include <array>
#include <mutex>
#include <vector>

class QPainter;

// The caustic of the accessory image: the X and Y diameters of its spots over their sensor
// column, the fitted parabolas, the legend and the axes, in the graph units of the step's graph
// copy (positions in sensor columns, lengths in pixels, diameters times the lens
// magnifications). Drawn by its curve page; never a window of its own.
//
// Thread context: SetData runs on the thread of the M2 step, everything else on the GUI thread.
// The records, the range, the coefficients and the flags are guarded by one lock; Draw paints
// from a copy taken under it.
class CM2Graph {
public:
    // What the graph shows and of which calibration.
    struct State {
        std::vector<CM2DiametersData> records;
        double xMin = 0, xMax = 2048, yMin = 0, yMax = 2048;
        std::array<double, 6> coefficients{}; // aX bX cX aY bY cY
        double magnificationX = 1, magnificationY = 1;
        double zScaleX = 1, zScaleY = 1; // the lens modes' z scales
        bool beforeLens = false;         // an axis before the lens
        bool yOnly = false;              // of the two, Y
        bool calibrated = false;         // the x axis in mm from the lens
        bool movingStage = false;        // its scale from the Moving Stage calibration
        bool lensZScale = false;         // its scale from the lens modes' z scale
        bool positionOverride = false;
        float overridePosition = 0;
        // The calibration (floats): waists of Measure 1 and 2, f, L, D, r.
        float waist1X = 0, waist1Y = 0, waist2X = 0, waist2Y = 0;
        float focalLength = 0, lensSensorDistance = 0, moveDistance = 0, reference = 0;
        QString unitX = QStringLiteral(" um");
        QString unitY = QStringLiteral(" um");
        bool hasData = false;
        double pixelSize = 5.5; // um
        int sensorWidth = 2048; // columns
    };

    explicit CM2Graph(int sensorHeight = 2048);

    // The step's graph copy, its largest Y diameter and the lens magnifications: y max grows to
    // 1.1 times that diameter when it is larger.
    void SetData(const std::vector<CM2DiametersData>& records, double largestY,
                 double magnificationX, double magnificationY);
    void ClearData();
    // The sensor fit's coefficients.
    void SetCoefficients(const std::array<double, 6>& coefficients);
    // Calibrations: the Moving Stage one (its eight values), a lens mode's (f, L, r and the z
    // scales), or none.
    void SetMovingStageCalibration(float w1X, float w1Y, float w2X, float w2Y, float focal,
                                   float distance, float move, float reference);
    void SetLensCalibration(float focal, float distance, float reference, double zScaleX,
                            double zScaleY);
    void SetLensZScales(double zScaleX, double zScaleY);
    void ClearCalibration();
    // The views of the toolbar: both axes after the lens, X or Y before it (only calibrated).
    bool ShowBothAxes();
    bool ShowXBeforeLens();
    bool ShowYBeforeLens();
    void SetPixelSize(double micrometres, int sensorWidth);

    // The range of a rubber band (graph-rectangle pixels, any corner order) in the current
    // range; a band without width or height changes nothing.
    bool ZoomTo(const QRect& band);
    // The range of the camera's image: columns left..left + width, y from 0 to at least the
    // image height.
    void Unzoom(int left, int width, int height);

    State state() const;
    void setState(const State& state);

    // The plot rectangle in the page and the points' radius.
    void SetGeometry(const QRect& rect, int pointRadius);
    QRect rect() const { return m_rect; }
    void Draw(QPainter* painter) const;

    // Graph values at a window point and the point of a graph value (for tests and the zoom).
    static double toScreenX(const QRect& r, const State& s, double column);
    static double toScreenY(const QRect& r, const State& s, double value);
    // The x labels: both ends and 11 inner marks.
    static std::array<double, 13> xLabels(const State& s);

private:
    mutable std::mutex m_mutex;
    State m_state;
    QRect m_rect{75, 75, 500, 300};
    int m_pointRadius = 3;
};
