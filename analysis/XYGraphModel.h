#pragma once

#include "analysis/CGraphData.h"
#include "analysis/GraphGeometry.h"

#include <atomic>
#include <optional>
#include <string>
#include <vector>

namespace lumetra::analysis {

// What one drawing of a crosshair profile graph shows, in screen coordinates: the painter only
// strokes and fills it.
struct XYGraphLayout {
    // Only the background and a 5 x 5 grid (busy, no data yet, or emptied).
    bool gridOnly = true;
    std::vector<int> gridX; // vertical grid lines
    std::vector<int> gridY; // horizontal grid lines
    std::vector<GraphText> labels;
    // Empty when fewer than two distinct distances are visible: nothing can be mapped.
    std::vector<GraphPoint> dataLine;
    std::vector<GraphPoint> fitLine;
    std::vector<GraphText> fitTexts;
    std::optional<GraphText> diameter;
    struct Cursor {
        int x = 0;
        GraphPoint marker;
        GraphText text;
    };
    std::optional<Cursor> cursor;
    struct Level {
        int y = 0;
        GraphText label;
    };
    std::optional<Level> halfMaximum;
    std::optional<Level> oneOverE2;
};

// One crosshair profile graph without its painting: the stored curve (percent of full scale,
// optionally normalised and as decimal logarithms), the fit figures, the ranges and zoom, the
// screen mapping, the level lines and the pointer readout. GUI thread, except the bit depth, which
// the processing thread may set.
class XYGraphModel {
public:
    enum Mode { kData = 0, kFit = 1 };
    static constexpr float kNoDiameter = -1.0f;

    XYGraphModel();
    virtual ~XYGraphModel() = default;

    // Stores a curve: raw values (counts of a record of `m_bits` bits) against distances in
    // pixels. `unused` and `angle` are kept for the callers' form.
    void SetData(const float* values, const float* distances, int n, int unused, int mode,
                 double angle);
    void UpdateAxisRange();
    void ZoomToRect(GraphPoint end, GraphPoint start);
    void ResetZoom();
    int FindSampleIndex(float key, int lo, int hi) const;
    // Drops the points and the fit: the graph shows its grid only, an export writes its headers.
    void ClearPoints();
    // Unzooms to the full data range and recomputes the vertical range; used when the log or the
    // normalised display is switched.
    void ResetRangeForScale();

    // The text of the fit equation, "Aexp[-2([x-%d]/%d)^2]" with centre and width in um.
    std::string equationTerm() const;

    // What a drawing shows now; also picks the point under the pointer, as the drawing does.
    XYGraphLayout layout();
    // The pointer readout without drawing (the remote queries read it with the page hidden).
    void updatePointer();

    // The readout's value as a user reads it: 10^y when the stored values are logarithms.
    float pointerPercent() const;
    bool logShown() const { return m_logScale != 0 && m_logApplied != 0; }

    // --- State (the crosshair page, the frame and the remote queries read and set it) ---------
    int m_logScale = 0;
    int m_logApplied = 0;
    int m_dataPresent = 0;
    int m_normalized = 0;
    int m_showHalfMaximum = 0;
    int m_showOneOverE2 = 0;
    int m_showFit = 0;
    std::vector<CGraphData> m_data;
    std::vector<CGraphData> m_fit;
    float m_pixelSize = 0.0f;
    CGraphData m_pointerValue;
    int m_fitCentre = 0;
    int m_fitWidth = 0;
    float m_fitPercent = 0.0f;
    float m_roughnessPercent = 0.0f;
    float m_halfMaximumLevel = 0.0f;
    float m_oneOverE2Level = 0.0f;
    GraphRect m_rect;
    GraphPoint m_pointer;
    GraphPoint m_drawnPointer;
    std::atomic<int> m_bits{12};
    float m_maximum = 0.0f;
    float m_top = 100.0f;
    float m_bottom = 0.0f;
    float m_xMax = 100.0f;
    float m_xMin = 0.0f;
    float m_fullLastDistance = 0.0f;
    std::string m_verticalUnit = "%";
    std::string m_horizontalUnit = " um";
    float m_markerRadius = 0.0f;
    int m_busy = 0;
    bool m_rangeChanged = false;
    int m_firstIndex = 0;
    int m_lastIndex = -1;
    int m_zoomed = 0;
    int m_pointCount = 0;
    float m_diameter = kNoDiameter;

private:
    struct Visible {
        int first = 0;
        int last = 0;
        bool mappable = false;
    };
    Visible visibleRange();
    int mapX(float x, const Visible& v) const;
    int mapY(float y) const;
    int levelY(float level) const;
    void computeLevels();
    // The last visible point at or left of the pointer becomes the readout.
    void pickPointer(const Visible& v);
    std::vector<GraphPoint> polyline(const std::vector<CGraphData>& points, const Visible& v,
                                     bool pick);
};

} // namespace lumetra::analysis
