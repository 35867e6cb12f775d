/*
 * Shows the two crosshair profiles one above the other and turns toolbar commands and mouse input
 * into changes of the model and its graphs. The switches live in the model; after a change the
 * handlers refresh the toolbar from it and redraw the graphs where needed. The mouse either drags
 * a zoom that acts on both graphs together or moves a pointer that each graph can follow or hold.
 * Both graph rectangles come from the page size, and the mouse code depends on them for hit tests
 * and clamping.
 */
#include "analysis/CTabXY.h"

#include "platform/Archive.h"

#include <QAction>
#include <QMouseEvent>
#include <QPainter>

using lumetra::analysis::CrosshairPageModel;
using lumetra::analysis::GraphGlyph;
using lumetra::analysis::GraphPoint;

namespace {

// The order is shared with the on and dimmed arrays in RefreshToolbar and with the model's image
// ids, which are matched by index.
constexpr CGraphPage::ToolbarButton kButtons[] = {
    {CrosshairPageModel::kExport, GraphGlyph::Export, "Export the profiles as text"},
    {CrosshairPageModel::kZoom, GraphGlyph::Zoom, "Zoom"},
    {CrosshairPageModel::kGaussianFit, GraphGlyph::Gaussian, "Gaussian fit"},
    {CrosshairPageModel::kLogScale, GraphGlyph::LogScale, "Semi-log scale"},
    {CrosshairPageModel::kPointer, GraphGlyph::Pointer, "Pointer"},
    {CrosshairPageModel::kHalfMaximum, GraphGlyph::HalfMaximum, "FWHM level"},
    {CrosshairPageModel::kOneOverE2, GraphGlyph::OneOverE2, "1/e\u00B2 level"},
};

} // namespace

CTabXY::CTabXY(lumetra::analysis::GraphPageHost& host, QWidget* parent)
    : CGraphPage(kTemplateId, QStringLiteral("page111"), QStringLiteral("toolbar352"), host,
                 parent),
      m_model(m_graphX, m_graphY, host) {
    // Without tracking, Qt sends move events only while a button is held, and the pointer could
    // not follow a free mouse.
    setMouseTracking(true);
    addToolbarButtons(kButtons);
    for (const auto& b : kButtons) {
        // Copied into a local so that the lambda holds the number itself and not a reference to
        // the loop variable, which is gone when the action fires.
        const int command = b.command;
        connect(m_actions[command], &QAction::triggered, this, [this, command] {
            switch (command) {
            case CrosshairPageModel::kExport:
                OnExportText();
                break;
            case CrosshairPageModel::kZoom:
                OnZoomMode();
                break;
            case CrosshairPageModel::kGaussianFit:
                OnGaussianFit();
                break;
            case CrosshairPageModel::kLogScale:
                OnLogScale();
                break;
            case CrosshairPageModel::kPointer:
                OnPointerMode();
                break;
            case CrosshairPageModel::kHalfMaximum:
                OnHalfMaximum();
                break;
            case CrosshairPageModel::kOneOverE2:
                OnOneOverE2();
                break;
            default:
                break;
            }
        });
    }
    // Both start with every switch off, as after the dialog's set-up.
    const bool shown = m_shown;
    // RefreshToolbar returns at once while the page counts as hidden, so the flag is raised for
    // this call and then put back.
    m_shown = true;
    RefreshToolbar(true, -1);
    m_shown = shown;
}

void CTabXY::SetProfiles(const CrosshairProfileSet& set) {
    m_model.SetProfiles(set);
    invalidateGraphsForNewData();
}

// The export state is only passed on to the model, which uses it for both the image and the
// dimming of the export button. The handlers of this page pass -1.
void CTabXY::RefreshToolbar(bool skipInvalidate, int exportState) {
    if (!m_shown || m_toolbar == nullptr) {
        return;
    }
    const int s = CrosshairPageModel::imageSide(m_host.displayScale());
    const auto ids = m_model.toolbarImages(exportState);
    const bool on[7] = {false,
                        m_model.m_zoomMode != 0,
                        m_model.m_showFit != 0,
                        m_model.m_logScale != 0,
                        m_model.m_pointerMode != 0,
                        m_model.m_showHalfMaximum != 0,
                        m_model.m_showOneOverE2 != 0};
    // Only the export button can be dimmed; the six entries left out are false by aggregate
    // initialisation.
    const bool dimmed[7] = {!m_model.exportAvailable(exportState)};
    showToolbarState(kButtons, on, dimmed, ids, s, skipInvalidate);
}

// Changes the switch and the toolbar only. OnGaussianFit adds the reload request and the redraw,
// so a caller that uses this directly must see to those itself. The log scale pair is split the
// same way.
void CTabXY::ToggleGaussianFit(int exportState) {
    m_model.ToggleGaussianFit();
    RefreshToolbar(false, exportState);
}

void CTabXY::ToggleLogScale(int exportState) {
    m_model.ToggleLogScale();
    RefreshToolbar(false, exportState);
}

void CTabXY::OnGaussianFit() {
    ToggleGaussianFit(-1);
    m_model.requestReload();
    update();
}

void CTabXY::OnLogScale() {
    ToggleLogScale(-1);
    m_model.requestReload();
    update();
}

void CTabXY::OnZoomMode() {
    // Read before the model handles the command, because the call may change the pointer mode. The
    // graphs are redrawn only if the pointer was on; the toolbar is refreshed in either case.
    const bool pointerWasOn = m_model.m_pointerMode != 0;
    m_model.OnZoomMode();
    if (pointerWasOn) {
        update();
    }
    RefreshToolbar(false, -1);
}

void CTabXY::OnPointerMode() {
    m_model.OnPointerMode();
    RefreshToolbar(false, -1);
    update();
}

void CTabXY::OnHalfMaximum() {
    m_model.OnHalfMaximum();
    RefreshToolbar(false, -1);
    update();
}

void CTabXY::OnOneOverE2() {
    m_model.OnOneOverE2();
    RefreshToolbar(false, -1);
    update();
}

void CTabXY::Serialize(lumetra::platform::Archive& archive) {
    m_model.Serialize(archive);
    // Storing changes nothing on the page; only loaded switches need to reach the toolbar and the
    // graphs.
    if (archive.isLoading()) {
        RefreshToolbar(false, -1);
        UpdateGraphs();
    }
}

void CTabXY::UpdateGraphs() {
    layoutGraphs();
    // Unlike update(), repaint() draws before it returns, so the rectangles must be set first.
    repaint();
}

bool CTabXY::exportTextTo(const QString& path) {
    return lumetra::analysis::writeExportText(path, m_model.exportText(), "The crosshair profiles");
}

void CTabXY::OnExportText() {
    const QString path = lumetra::analysis::chooseSaveFile(QStringLiteral("Text File (*.txt)"),
                                                           QStringLiteral("TXT"));
    // The button-up that follows the dialog is not the end of a zoom drag.
    m_ignoreNextButtonUp = true;
    if (path.isEmpty()) {
        return;
    }
    exportTextTo(path);
}

// Each graph gets one half of the height. On a page of 800 by 600, h is 300, so X runs from 75 to
// 265 and Y from 350 to 540, both from 75 to 725 across. The marker radius is 800 / 300, cut to 2.
void CTabXY::layoutGraphs() {
    const int cx = width();
    const int cy = height();
    const int h = cy / 2;
    m_graphX.m_rect = {75, 75, cx - 75, h - 35};
    m_graphY.m_rect = {75, h + 50, cx - 75, 2 * h - 60};
    const float radius = static_cast<float>(cx / 300);
    m_graphX.m_markerRadius = radius;
    m_graphY.m_markerRadius = radius;
}

void CTabXY::drawGraphs(QPainter& painter) {
    m_graphX.Draw(painter);
    m_graphY.Draw(painter);
}

GraphPoint CTabXY::clampInto(const CXYGraph& graph, QPoint p) const {
    // Both graphs have the X graph's horizontal extent.
    const auto& x = m_graphX.m_rect;
    const auto& r = graph.m_rect;
    // On a page under 150 pixels wide the right edge lies left of the left one, and std::clamp is
    // undefined when its bounds are reversed. The std::max makes the range a single point instead:
    // at width 100 it is 75 to 75, not 75 to 25. The height is guarded in the same way.
    return {std::clamp(p.x(), x.left, std::max(x.left, x.right)),
            std::clamp(p.y(), r.top, std::max(r.top, r.bottom))};
}

void CTabXY::mouseMoveEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    bool changed = false;
    // A drag comes first, so the pointer stands still while a zoom rectangle is drawn. Otherwise a
    // pointer moves only if the mouse is inside its graph and that graph is set to follow.
    if (m_dragging) {
        m_dragEnd = p;
        changed = true;
    } else if (m_model.m_pointerMode != 0) {
        const GraphPoint g{p.x(), p.y()};
        if (m_graphX.m_rect.contains(g) && m_model.m_pointerFollowsX != 0) {
            m_graphX.m_pointer = g;
            changed = true;
        } else if (m_graphY.m_rect.contains(g) && m_model.m_pointerFollowsY != 0) {
            m_graphY.m_pointer = g;
            changed = true;
        }
    }
    if (changed) {
        // A drag changes only the rectangle, so the readouts are not computed again and the host
        // is not told.
        if (!m_dragging) {
            // The remote readout follows the pointer also while no new profiles come.
            m_graphX.updatePointer();
            m_graphY.updatePointer();
            m_host.graphsChanged();
        }
        invalidateGraphs();
    }
}

void CTabXY::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        return;
    }
    const QPoint p = event->position().toPoint();
    const GraphPoint g{p.x(), p.y()};
    if (m_model.m_zoomMode != 0) {
        m_dragging = true;
        m_dragStart = m_dragEnd = p;
        // One press starts the zoom in both graphs, each with its own clamped corner. On the 800
        // by 600 page a press at (200, 100) gives (200, 100) for X and (200, 350) for Y.
        m_startX = clampInto(m_graphX, p);
        m_startY = clampInto(m_graphY, p);
        update();
    } else if (m_model.m_pointerMode != 0) {
        if (m_graphX.m_rect.contains(g)) {
            // A click switches between following and holding, and puts the pointer at the clicked
            // spot either way. The two graphs switch separately, so one can hold its pointer while
            // the other follows.
            m_model.m_pointerFollowsX = m_model.m_pointerFollowsX != 0 ? 0 : 1;
            m_graphX.m_pointer = g;
        } else if (m_graphY.m_rect.contains(g)) {
            m_model.m_pointerFollowsY = m_model.m_pointerFollowsY != 0 ? 0 : 1;
            m_graphY.m_pointer = g;
        }
        update();
    }
}

void CTabXY::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        return;
    }
    // Tested before the mode, so the skipped release also ends a drag and cannot zoom.
    if (m_ignoreNextButtonUp) {
        m_ignoreNextButtonUp = false;
        m_dragging = false;
        return;
    }
    if (m_model.m_zoomMode != 0 && m_dragging) {
        const QPoint p = event->position().toPoint();
        m_dragging = false;
        // Both graphs zoom over the same horizontal span, but each vertically only as far as the
        // drag crossed it. A drag that stays inside the X graph gives the Y graph two corners of
        // equal height.
        m_graphX.ZoomToRect(clampInto(m_graphX, p), m_startX);
        m_graphY.ZoomToRect(clampInto(m_graphY, p), m_startY);
        update();
    }
}

void CTabXY::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || m_model.m_zoomMode == 0) {
        return;
    }
    const QPoint p = event->position().toPoint();
    const GraphPoint g{p.x(), p.y()};
    // Resets only the graph under the mouse, although a drag zooms both. A double click in the
    // margins resets neither.
    if (m_graphX.m_rect.contains(g)) {
        m_graphX.ResetZoom();
    } else if (m_graphY.m_rect.contains(g)) {
        m_graphY.ResetZoom();
    }
    update();
}
