#pragma once

#include "analysis/CTrackingCenterData.h"
#include "analysis/GraphGeometry.h"

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace lumetra::analysis {

// The pointing-stability figures of the tracked centres (um; azimuth in radians).
struct TrackingFigures {
    double meanX = 0, meanY = 0;
    double lastX = 0, lastY = 0;
    double azimuth = 0;
    double delta = 0, deltaX = 0, deltaY = 0;
    double rms = 0;
    int samples = 0;
};

// What one drawing of the tracking graph shows, in screen coordinates.
struct TrackingLayout {
    int middleX = 0;
    int middleY = 0;
    // Empty while the history is.
    std::vector<GraphText> labels;
    std::vector<GraphPoint> centres;  // every stored centre in range but the newest
    std::optional<GraphPoint> newest; // the newest centre
    std::optional<GraphPoint> mean;   // the mean
    std::optional<GraphPoint> origin; // the origin marker
    struct Figure {
        GraphText text;
        enum class Colour { White, Mean, Last, Origin } colour = Colour::White;
    };
    std::vector<Figure> figures;
};

// The tracking graph without its painting: the last 2000 centres, their figures, the ranges and
// zoom, the screen mapping and the set-origin click. GUI thread.
class TrackingModel {
public:
    static constexpr std::size_t kCapacity = 2000;

    explicit TrackingModel(bool fourMegapixel = true);
    virtual ~TrackingModel() = default;

    void AddCentre(float x, float y, float pixelSize);
    void Clear();
    void ZoomToRect(GraphPoint start, GraphPoint end);
    void ResetRange(bool fourMegapixel);
    void SetOrigin(float x, float y);
    // The origin (um) that a set-origin click at `p` picks; the click is not clamped.
    GraphPoint originAt(GraphPoint p) const;

    // The ranges were zoomed since the last reset.
    bool zoomed() const { return m_zoomed; }
    const std::deque<CTrackingCenterData>& history() const { return m_history; }
    const TrackingFigures& figures() const { return m_figures; }
    // The width in pixels of a text in the figures' font.
    using TextWidth = std::function<int(const std::string&)>;
    // The drawing in a pane `paneWidth` pixels wide: the figures stand in columns as wide as
    // their texts, above the graph while they fit there, the rest beside the sample count below.
    TrackingLayout layout(const TextWidth& textWidth, int paneWidth) const;

    // The tracking export's text: three header lines and a row per centre, oldest first.
    std::string exportText() const;

    GraphRect m_rect;
    float m_yMax = 1024.0f;
    float m_yMin = -1024.0f;
    float m_xMax = 1024.0f;
    float m_xMin = -1024.0f;
    std::string m_verticalUnit = " um";
    std::string m_horizontalUnit = " um";
    float m_markerRadius = 0.0f;
    float m_pixelSize = 0.0f;
    float m_originX = 0.0f;
    float m_originY = 0.0f;
    // The point size of the labels and figures (the display scale chooses it).
    int m_fontPoints = 10;

private:
    void recompute();
    std::optional<GraphPoint> map(double x, double y) const;

    std::deque<CTrackingCenterData> m_history;
    TrackingFigures m_figures;
    bool m_zoomed = false;
};

} // namespace lumetra::analysis
