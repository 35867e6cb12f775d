#pragma once

#include "m2/CM2ManualDiameters.h"
#include "m2/ManualM2Fit.h"
#include "shell/CColoredDialog.h"

#include <QPoint>
#include <QRect>

#include <optional>
#include <vector>

class CColoredToolBar;
class QAction;
class QPainter;

// The caustic of the manual M2 list: X and Y diameters against distance, both fitted curves,
// markers at multiples of the Rayleigh ranges and the point under the mouse. A drawing object of
// the page (it has no window of its own).
class CM2ManGraph {
public:
    enum class Axis { X, Y };
    struct Hit {
        int row = -1;
        Axis axis = Axis::X;
    };

    QRect m_plot{75, 75, 800, 600}; // left, top, right, bottom as the page sets them
    bool m_hasData = false;
    std::vector<CM2ManualDiameters> m_rows;
    std::vector<int> m_selection;
    float m_pointRadius = 5;
    bool m_showX = true;
    bool m_showY = true;
    // Hover state.
    bool m_hover = false;
    Hit m_hoverHit;
    // View ranges (mm, um) and the full view of the last scaling.
    double m_xMin = 0, m_xMax = 1, m_yMin = 0, m_yMax = 1;
    float m_fullXMin = 0, m_fullXMax = 1, m_fullYMin = 0, m_fullYMax = 1;
    ManualM2CurveFit m_fitX, m_fitY;
    double m_focalLength = 300;
    double m_magnificationX = 0, m_magnificationY = 0;

    void setFit(const ManualM2CurveFit& x, const ManualM2CurveFit& y) {
        m_fitX = x;
        m_fitY = y;
    }
    void clearRows() { m_rows.clear(); }
    void SetScales(const std::vector<CM2ManualDiameters>& rows);
    void restoreFullView();
    int xOf(double z) const;
    int yOf(double d) const;
    double zOfPixel(int x) const;
    double dOfPixel(int y) const;
    // The nearest point within 10 px of a window point inside the plot.
    std::optional<Hit> HitTest(QPoint point) const;
    // The pixel x of each shown Rayleigh marker of an axis, with its k (-3..3, not 0).
    std::vector<std::pair<int, int>> markers(Axis axis) const;
    void Draw(QPainter& painter) const;

    static inline const QColor kBackground{0, 13, 25};
    static inline const QColor kXColour{0, 174, 239};
    static inline const QColor kYColour{237, 28, 36};
};

// The outlook pane's "M² Display" page (dialog 456): the graph, a toolbar of four buttons (X
// markers, Y markers, picture, zoom), the zoom band and the point menu.
class CTabM2ManualCurve : public CColoredDialog {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 456;
    static constexpr int kXMarkers = 32836, kYMarkers = 32835, kSavePicture = 32834,
                         kZoomMode = 32833;
    static constexpr int kDeselectAll = 32984, kDeleteRow = 32982, kDeleteSelected = 32983;

    explicit CTabM2ManualCurve(QWidget* parent = nullptr);

    // Rows sorted by distance, at least one; a value other than -1 becomes the focal length.
    void SetDiameters(double focalLength, const std::vector<CM2ManualDiameters>& rows);
    void SetMagnifications(double x, double y);
    void DeselectAll();
    void SelectRow(int row);
    void OnCommand(int id);
    CM2ManGraph& graph() { return m_graph; }
    bool zoomMode() const { return m_zoomMode; }
    QAction* action(int id) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void updateToolbar();
    void openPointMenu(QPoint global);

    CM2ManGraph m_graph;
    CColoredToolBar* m_toolbar;
    bool m_zoomMode = false;
    bool m_band = false;
    QPoint m_bandStart, m_bandEnd;
    int m_menuRow = -1;
};
