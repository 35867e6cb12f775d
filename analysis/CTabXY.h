#pragma once

#include "analysis/CGraphPage.h"
#include "analysis/CXYGraph.h"
#include "analysis/CrosshairPageModel.h"

namespace lumetra::platform {
class Archive;
}

// The "Crosshair Display" page (dialog 111): the X profile above the Y profile, each with its
// Gaussian fit, and the toolbar of their display switches. The frame hands it each new profile
// block on the GUI thread; the state and texts live in CrosshairPageModel.
class CTabXY : public CGraphPage {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 111;
    static constexpr int kToolbarId = 352;

    explicit CTabXY(lumetra::analysis::GraphPageHost& host, QWidget* parent = nullptr);

    lumetra::analysis::CrosshairPageModel& model() { return m_model; }
    CXYGraph& graphX() { return m_graphX; }
    CXYGraph& graphY() { return m_graphY; }

    void SetProfiles(const CrosshairProfileSet& set);
    void RefreshToolbar(bool skipInvalidate, int exportState);
    void ToggleGaussianFit(int exportState);
    void ToggleLogScale(int exportState);
    std::string GetGaussianEquationX() const { return m_model.GetGaussianEquationX(); }
    std::string GetGaussianEquationY() const { return m_model.GetGaussianEquationY(); }
    void Serialize(lumetra::platform::Archive& archive);
    // New layout and an immediate redraw of both graphs.
    void UpdateGraphs();
    // Writes the export text; false (and a box) when the file cannot be written.
    bool exportTextTo(const QString& path);

public slots:
    void OnExportText();
    void OnGaussianFit();
    void OnLogScale();
    void OnPointerMode();
    void OnZoomMode();
    void OnHalfMaximum();
    void OnOneOverE2();

protected:
    void layoutGraphs() override;
    void drawGraphs(QPainter& painter) override;
    void refreshToolbarState(bool skipInvalidate) override { RefreshToolbar(skipInvalidate, -1); }
    void shownChanged() override { m_model.onShowChanged(); }
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    lumetra::analysis::GraphPoint clampInto(const CXYGraph& graph, QPoint p) const;

    CXYGraph m_graphX;
    CXYGraph m_graphY;
    lumetra::analysis::CrosshairPageModel m_model;
    lumetra::analysis::GraphPoint m_startX, m_startY;
};
