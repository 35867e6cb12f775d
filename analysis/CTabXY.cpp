#include "analysis/CTabXY.h"

#include "analysis/GraphPainting.h"
#include "platform/Archive.h"
#include "shell/CColoredToolBar.h"
#include "shell/CCustomMemDC.h"

#include <QAction>
#include <QMouseEvent>
#include <QPainter>

using lumetra::analysis::CrosshairPageModel;
using lumetra::analysis::GraphGlyph;
using lumetra::analysis::GraphPoint;

namespace {

struct Button {
    int command;
    GraphGlyph glyph;
    const char* tip;
};
constexpr Button kButtons[] = {
    {CrosshairPageModel::kExport, GraphGlyph::Export, "Export the profiles as text"},
    {CrosshairPageModel::kZoom, GraphGlyph::Zoom, "Zoom"},
    {CrosshairPageModel::kGaussianFit, GraphGlyph::Gaussian, "Gaussian fit"},
    {CrosshairPageModel::kLogScale, GraphGlyph::LogScale, "Semi-log scale"},
    {CrosshairPageModel::kPointer, GraphGlyph::Pointer, "Pointer"},
    {CrosshairPageModel::kHalfMaximum, GraphGlyph::HalfMaximum, "FWHM level"},
    {CrosshairPageModel::kOneOverE2, GraphGlyph::OneOverE2, "1/e\u00B2 level"},
};

constexpr int kToolbarBand = 50;

} // namespace

CTabXY::CTabXY(lumetra::analysis::GraphPageHost& host, QWidget* parent)
    : CColoredDialog(kTemplateId, parent), m_host(host), m_model(m_graphX, m_graphY, host) {
    m_toolbar = lumetra::analysis::setUpGraphPage(*this, QStringLiteral("page111"),
                                                  QStringLiteral("toolbar352"));
    setMouseTracking(true);
    for (const Button& b : kButtons) {
        QAction* action =
            lumetra::analysis::addGraphToolbarButton(*m_toolbar, m_actions, b.command, b.tip);
        const int command = b.command;
        connect(action, &QAction::triggered, this, [this, command] {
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
    m_shown = true;
    RefreshToolbar(true, -1);
    m_shown = shown;
}

QAction* CTabXY::toolbarAction(int command) const {
    const auto it = m_actions.find(command);
    return it != m_actions.end() ? it->second : nullptr;
}

void CTabXY::SetProfiles(const CrosshairProfileSet& set) {
    m_model.SetProfiles(set);
    invalidateGraphs();
}

void CTabXY::invalidateGraphs() {
    update(QRect(0, kToolbarBand, width(), std::max(0, height() - kToolbarBand)));
}

void CTabXY::RefreshToolbar(bool skipInvalidate, int exportState) {
    if (!m_shown || m_toolbar == nullptr) {
        return;
    }
    const double scale = m_host.displayScale();
    const int s = CrosshairPageModel::imageSide(scale);
    const int side = static_cast<int>(s * scale);
    const auto ids = m_model.toolbarImages(exportState);
    const bool on[7] = {false,
                        m_model.m_zoomMode != 0,
                        m_model.m_showFit != 0,
                        m_model.m_logScale != 0,
                        m_model.m_pointerMode != 0,
                        m_model.m_showHalfMaximum != 0,
                        m_model.m_showOneOverE2 != 0};
    const bool exportDimmed = !m_model.exportAvailable(exportState);
    m_toolbar->setIconSize(QSize(side, side));
    for (int i = 0; i < 7; ++i) {
        QAction* action = m_actions[kButtons[i].command];
        action->setIcon(lumetra::analysis::graphToolbarIcon(kButtons[i].glyph, on[i],
                                                            i == 0 && exportDimmed, side));
        action->setProperty("imageId", ids[i]);
    }
    m_toolbar->adjustSize();
    placeToolbar();
    if (!skipInvalidate) {
        update(QRect(width() - 7 * s, 0, 7 * s, kToolbarBand));
    }
}

void CTabXY::placeToolbar() {
    if (m_toolbar != nullptr) {
        m_toolbar->move(width() - m_toolbar->width(), 0);
        m_toolbar->raise();
    }
}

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
    if (archive.isLoading()) {
        RefreshToolbar(false, -1);
        UpdateGraphs();
    }
}

void CTabXY::UpdateGraphs() {
    layoutGraphs();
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

void CTabXY::resizeEvent(QResizeEvent* event) {
    CColoredDialog::resizeEvent(event);
    layoutGraphs();
    placeToolbar();
    update();
}

void CTabXY::paintEvent(QPaintEvent* event) {
    if (m_painting) {
        return;
    }
    m_painting = true;
    RefreshToolbar(true, -1);
    {
        QPainter target(this);
        CCustomMemDC dc(target, event->rect(), lumetra::analysis::kGraphBackground);
        QPainter& p = dc.painter();
        QFont font(QStringLiteral("Arial"));
        font.setPointSize(10);
        p.setFont(font);
        m_graphX.Draw(p);
        m_graphY.Draw(p);
        if (m_dragging) {
            p.setPen(QPen(Qt::white, 1));
            p.setBrush(Qt::NoBrush);
            p.drawRect(QRect(m_dragStart, m_dragEnd).normalized());
        }
    }
    placeToolbar();
    m_painting = false;
}

void CTabXY::showEvent(QShowEvent* event) {
    CColoredDialog::showEvent(event);
    m_shown = true;
    m_model.onShowChanged();
    layoutGraphs();
    RefreshToolbar(false, -1);
}

void CTabXY::hideEvent(QHideEvent* event) {
    CColoredDialog::hideEvent(event);
    m_shown = false;
    m_model.onShowChanged();
}

GraphPoint CTabXY::clampInto(const CXYGraph& graph, QPoint p) const {
    // Both graphs have the X graph's horizontal extent.
    const auto& x = m_graphX.m_rect;
    const auto& r = graph.m_rect;
    return {std::clamp(p.x(), x.left, std::max(x.left, x.right)),
            std::clamp(p.y(), r.top, std::max(r.top, r.bottom))};
}

void CTabXY::mouseMoveEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    bool changed = false;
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
        m_startX = clampInto(m_graphX, p);
        m_startY = clampInto(m_graphY, p);
        update();
    } else if (m_model.m_pointerMode != 0) {
        if (m_graphX.m_rect.contains(g)) {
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
    if (m_ignoreNextButtonUp) {
        m_ignoreNextButtonUp = false;
        m_dragging = false;
        return;
    }
    if (m_model.m_zoomMode != 0 && m_dragging) {
        const QPoint p = event->position().toPoint();
        m_dragging = false;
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
    if (m_graphX.m_rect.contains(g)) {
        m_graphX.ResetZoom();
    } else if (m_graphY.m_rect.contains(g)) {
        m_graphY.ResetZoom();
    }
    update();
}

void CTabXY::contextMenuEvent(QContextMenuEvent* event) {
    event->accept();
}
