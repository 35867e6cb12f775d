#pragma once

#include "analysis/CGraphPage.h"
#include "analysis/CTrackingGraph.h"

#include <QString>

#include <functional>

class QTimer;

// The "Beam Tracking Display" page (dialog 398): the scatter plot of the last 2000 centroids
// with their pointing figures, and its toolbar (text and picture export, clear, zoom, set origin).
// The frame appends the centres to its graph on the GUI thread.
class CTabTracking : public CGraphPage {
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
    void layoutGraphs() override;
    void drawGraphs(QPainter& painter) override { m_graph.Draw(painter, width()); }
    void refreshToolbarState(bool skipInvalidate) override { RefreshToolbar(skipInvalidate); }
    // The centres are tracked from every frame whether the page is shown or not, so a show or a
    // hide changes nothing here but the band and the graph, which the base redraws.
    void shownChanged() override {}
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void writePicture();

    CTrackingGraph m_graph;
    unsigned char m_zoomMode = 0;
    int m_setOriginMode = 0;
    lumetra::analysis::GraphPoint m_clampedStart;
    lumetra::analysis::GraphPoint m_pickedOrigin;
    QString m_picturePath;
    QTimer* m_pictureTimer = nullptr;
};
