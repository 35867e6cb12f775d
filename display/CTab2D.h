#pragma once

#include "display/CPlot2D.h"
#include "display/DisplayPage.h"

#include <atomic>
#include <mutex>

class CImageRecord;
class DisplayToolbar;
class QAction;

namespace lumetra::display {
class DisplayHost;
}

// The "2D Display" page: the 2D view, its six-button toolbar and the latest measurement geometry
// the overlays need. The frame writes the geometry on the GUI thread and calls SetImage per
// frame from the processing thread.
class CTab2D : public DisplayPage {
    Q_OBJECT
public:
    // Toolbar commands.
    static constexpr int kRoiTool = 32967;
    static constexpr int kSavePicture = 32968;
    static constexpr int kResetView = 32969;
    static constexpr int kEllipse = 32970;
    static constexpr int kCrosshairTool = 32971;
    static constexpr int kGreyScale = 32972;

    explicit CTab2D(QWidget* parent = nullptr);
    ~CTab2D() override;

    CPlot2D& plot() { return m_plot; }

    // Hands the record to the view (full resolution when forced, else thinned by size); nothing
    // while the page is hidden unless an update is pending.
    // `live`: a frame of the running capture, which the view may skip while it has not drawn the
    // last one yet.
    void SetImage(const CImageRecord& record, bool forceFullResolution, bool live = false);
    // Records handed to SetImage so far, shown or not (tests count the frames the pipeline
    // displays).
    int offeredFrames() const { return m_offered.load(); }
    // The same at full resolution, converting even while hidden, then repaints at once.
    void ShowImage(const CImageRecord& record);
    // Converts the record as SetImage does, even while hidden, without a repaint: the picture the
    // picture writers save when the view has none yet.
    void BuildPicture(const CImageRecord& record);
    void ClearImage();
    void UpdateToolbarImages(int noInvalidate) override;

    // Make the next frame reach the view even while the page is hidden.
    void setNormalizePending() { m_pendingNormalize.store(true); }
    void setFilterPending() { m_pendingFilter.store(true); }
    void setGrey(bool grey) { m_grey.store(grey); }
    bool grey() const { return m_grey.load(); }
    void setM2Layout(bool on) { m_m2Layout = on; }
    bool ellipseShown() const { return m_ellipse; }
    bool roiToolState() const { return m_roiToolState; }
    bool crosshairToolState() const { return m_crosshairToolState; }

    // The overlay geometry from the analysis messages, drawn with the next frame.
    void setOverlay(const lumetra::display::OverlayGeometry& geometry);

public slots:
    void OnRoiTool();
    void OnSavePicture();
    void OnResetView();
    void OnEllipseToggle();
    void OnCrosshairTool();
    void OnGreyScale();
    // Writes the view's texture as a BMP or (".jpg" in the path) JPEG file.
    bool savePicture(const QString& path);

protected:
    void onShown() override;

private:
    void convert(const CImageRecord& record, bool force, bool noSignal, bool live = false);
    bool toolsUsable() const;
    double displayScale() const;

    CPlot2D m_plot;
    QAction* m_actions[6] = {};

    std::atomic<bool> m_pendingNormalize{false};
    std::atomic<bool> m_pendingFilter{false};
    std::atomic<bool> m_grey{false};
    std::atomic<int> m_offered{0};
    bool m_ellipse = true;
    bool m_roiToolState = false;
    bool m_crosshairToolState = false;
    bool m_m2Layout = false;

    // The geometry is read as one piece so that an overlay never mixes two frames' values.
    mutable std::mutex m_geometryMutex;
    lumetra::display::OverlayGeometry m_geometry;
};
