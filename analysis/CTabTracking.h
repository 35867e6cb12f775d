#pragma once

#include "analysis/CTrackingGraph.h"
#include "analysis/GraphPageHost.h"
#include "shell/CColoredDialog.h"

#include <QPoint>
#include <QString>

#include <functional>
#include <map>

class CColoredToolBar;
class QAction;
class QTimer;

// The "Beam Tracking Display" page (dialog 398): the scatter plot of the last 2000 centroids
// with their pointing figures, and its toolbar (text and picture export, clear, zoom, set origin).
// The frame appends the centres to its graph on the GUI thread.
class CTabTracking : public CColoredDialog {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 398;
    static constexpr int kToolbarId = 335;
    // Toolbar commands, in button order.
    static constexpr int kExport = 32841;
    static constexpr int kPicture = 32839;
    static constexpr int kClear = 32838;
    static constexpr int kZoom = 32837;
    static constexpr int kSetOrigin = 32840;

    explicit CTabTracking(lumetra::analysis::GraphPageHost& host, QWidget* parent = nullptr);

    CTrackingGraph& graph() { return m_graph; }
    void AddCentre(float x, float y, float pixelSize);
    void RefreshToolbar(bool skipInvalidate);
    // The bitmap ids of the five buttons for the current state.
    std::array<int, 5> toolbarImages() const;
    QAction* toolbarAction(int command) const;
    bool isShown() const { return m_shown; }
    bool zoomMode() const { return m_zoomMode != 0; }
    bool setOriginMode() const { return m_setOriginMode != 0; }

    bool exportTextTo(const QString& path);
    // Writes the page below its top 52 pixels as a picture ("jpg" in the path: JPEG, else BMP).
    static void setPictureWriter(std::function<bool(const QString&, QWidget&)> writer);

public slots:
    void OnExportText();
    void OnExportPicture();
    void OnClearHistory();
    void OnZoomMode();
    void OnSetOriginMode();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void layoutGraph();
    void placeToolbar();
    void writePicture();

    lumetra::analysis::GraphPageHost& m_host;
    CTrackingGraph m_graph;
    CColoredToolBar* m_toolbar = nullptr;
    std::map<int, QAction*> m_actions;
    unsigned char m_zoomMode = 0;
    int m_setOriginMode = 0;
    bool m_dragging = false;
    QPoint m_dragStart;
    QPoint m_dragEnd;
    lumetra::analysis::GraphPoint m_clampedStart;
    bool m_ignoreNextButtonUp = false;
    lumetra::analysis::GraphPoint m_pickedOrigin;
    QString m_picturePath;
    QTimer* m_pictureTimer = nullptr;
    bool m_shown = false;
    bool m_painting = false;
};
