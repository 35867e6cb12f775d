#include "analysis/CTabTracking.h"

#include "analysis/CrosshairPageModel.h"
#include "analysis/GraphPainting.h"
#include "display/ToolbarImages.h"
#include "files/PictureWriters.h"
#include "platform/MessageBox.h"
#include "shell/CColoredToolBar.h"
#include "shell/CCustomMemDC.h"

#include <QAction>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

using lumetra::analysis::GraphGlyph;
using lumetra::analysis::GraphPoint;

namespace {

constexpr int kToolbarBand = 50;

struct Button {
    int command;
    GraphGlyph glyph;
    const char* tip;
};
constexpr Button kButtons[] = {
    {CTabTracking::kExport, GraphGlyph::Export, "Export the centres as text"},
    {CTabTracking::kPicture, GraphGlyph::Picture, "Save a picture of the page"},
    {CTabTracking::kClear, GraphGlyph::Clear, "Clear the history"},
    {CTabTracking::kZoom, GraphGlyph::Zoom, "Zoom"},
    {CTabTracking::kSetOrigin, GraphGlyph::SetOrigin, "Set the origin"},
};

int fontPoints(double scale) {
    if (scale < 1.25) {
        return 10;
    }
    if (scale < 1.5) {
        return 8;
    }
    return scale < 1.75 ? 7 : 6;
}

// The page below its toolbar band.
bool grabPage(const QString& path, QWidget& page) {
    return CaptureWindowToFile(path, &page);
}

std::function<bool(const QString&, QWidget&)>& pictureWriter() {
    static std::function<bool(const QString&, QWidget&)> writer = grabPage;
    return writer;
}

} // namespace

void CTabTracking::setPictureWriter(std::function<bool(const QString&, QWidget&)> writer) {
    pictureWriter() = writer ? std::move(writer) : grabPage;
}

CTabTracking::CTabTracking(lumetra::analysis::GraphPageHost& host, QWidget* parent)
    : CColoredDialog(kTemplateId, parent), m_host(host), m_graph(host.fourMegapixelSensor()) {
    m_toolbar = lumetra::analysis::setUpGraphPage(*this, QStringLiteral("page398"),
                                                  QStringLiteral("toolbar335"));
    for (const Button& b : kButtons) {
        lumetra::analysis::addGraphToolbarButton(*m_toolbar, m_actions, b.command, b.tip);
    }
    connect(m_actions[kExport], &QAction::triggered, this, &CTabTracking::OnExportText);
    connect(m_actions[kPicture], &QAction::triggered, this, &CTabTracking::OnExportPicture);
    connect(m_actions[kClear], &QAction::triggered, this, &CTabTracking::OnClearHistory);
    connect(m_actions[kZoom], &QAction::triggered, this, &CTabTracking::OnZoomMode);
    connect(m_actions[kSetOrigin], &QAction::triggered, this, &CTabTracking::OnSetOriginMode);
    m_pictureTimer = new QTimer(this);
    m_pictureTimer->setSingleShot(true);
    m_pictureTimer->setInterval(200);
    connect(m_pictureTimer, &QTimer::timeout, this, &CTabTracking::writePicture);
    m_shown = true;
    RefreshToolbar(true);
    m_shown = false;
}

QAction* CTabTracking::toolbarAction(int command) const {
    const auto it = m_actions.find(command);
    return it != m_actions.end() ? it->second : nullptr;
}

void CTabTracking::AddCentre(float x, float y, float pixelSize) {
    // Unzoomed, the plot spans the sensor in use (the camera may have changed since).
    if (!m_graph.zoomed()) {
        m_graph.ResetRange(m_host.fourMegapixelSensor());
    }
    m_graph.AddCentre(x, y, pixelSize);
    m_host.graphsChanged();
    update(QRect(0, kToolbarBand, width(), std::max(0, height() - kToolbarBand)));
}

std::array<int, 5> CTabTracking::toolbarImages() const {
    const int set = lumetra::display::ToolbarImages::scaleSet(m_host.displayScale());
    static constexpr int kExportImages[3][2] = {{376, 366}, {636, 637}, {624, 619}};
    static constexpr int kPictureImages[3] = {32957, 638, 631};
    static constexpr int kClearImages[3] = {411, 639, 632};
    static constexpr int kZoomImages[3][2] = {{341, 340}, {640, 641}, {625, 617}};
    // On, off, and the look while the relative-position mode is off.
    static constexpr int kOriginImages[3][3] = {{432, 431, 433}, {643, 644, 642}, {634, 345, 633}};
    const bool exportOn = m_host.showingStoredImage();
    const int origin = !m_host.relativeModeOn() ? 2 : m_setOriginMode != 0 ? 0 : 1;
    return {kExportImages[set][exportOn ? 0 : 1], kPictureImages[set], kClearImages[set],
            kZoomImages[set][m_zoomMode != 0 ? 0 : 1], kOriginImages[set][origin]};
}

void CTabTracking::RefreshToolbar(bool skipInvalidate) {
    if (!m_shown || m_toolbar == nullptr) {
        return;
    }
    const double scale = m_host.displayScale();
    const int s = lumetra::analysis::CrosshairPageModel::imageSide(scale);
    const int side = static_cast<int>(s * scale);
    const auto ids = toolbarImages();
    const bool on[5] = {false, false, false, m_zoomMode != 0, m_setOriginMode != 0};
    const bool dimmed[5] = {!m_host.showingStoredImage(), false, false, false,
                            !m_host.relativeModeOn()};
    m_toolbar->setIconSize(QSize(side, side));
    for (int i = 0; i < 5; ++i) {
        QAction* action = m_actions[kButtons[i].command];
        action->setIcon(
            lumetra::analysis::graphToolbarIcon(kButtons[i].glyph, on[i], dimmed[i], side));
        action->setProperty("imageId", ids[i]);
    }
    m_graph.m_fontPoints = fontPoints(scale);
    m_toolbar->adjustSize();
    placeToolbar();
    if (!skipInvalidate) {
        update(QRect(width() - 7 * s, 0, 7 * s, kToolbarBand));
    }
}

void CTabTracking::placeToolbar() {
    if (m_toolbar != nullptr) {
        m_toolbar->move(width() - m_toolbar->width(), 0);
        m_toolbar->raise();
    }
}

bool CTabTracking::exportTextTo(const QString& path) {
    return lumetra::analysis::writeExportText(path, m_graph.exportText(), "The tracked centres");
}

void CTabTracking::OnExportText() {
    const QString path = lumetra::analysis::chooseSaveFile(QStringLiteral("Text File (*.txt)"),
                                                           QStringLiteral("TXT"));
    m_ignoreNextButtonUp = true;
    if (!path.isEmpty()) {
        exportTextTo(path);
    }
}

void CTabTracking::OnExportPicture() {
    const QString path = lumetra::analysis::chooseSaveFile(
        QStringLiteral("Bitmap Files (*.bmp);;JPG files (*.jpg);;All Files (*)"),
        QStringLiteral("bmp"));
    if (path.isEmpty()) {
        return;
    }
    // The dialog's window must be gone from the screen before the page is taken.
    m_picturePath = path;
    m_pictureTimer->start();
}

void CTabTracking::writePicture() {
    if (m_picturePath.isEmpty()) {
        return;
    }
    const QString path = m_picturePath;
    m_picturePath.clear();
    if (!pictureWriter()(path, *this)) {
        lumetra::platform::messageBox(
            "The picture could not be written to " + path.toStdString() + ".",
            lumetra::platform::BoxButtons::Ok, lumetra::platform::BoxIcon::Error);
    }
}

void CTabTracking::OnClearHistory() {
    m_graph.Clear();
    m_host.graphsChanged();
    RefreshToolbar(false);
    update();
}

void CTabTracking::OnZoomMode() {
    m_setOriginMode = 0;
    m_zoomMode = m_zoomMode != 0 ? 0 : 1;
    RefreshToolbar(false);
}

void CTabTracking::OnSetOriginMode() {
    m_zoomMode = 0;
    m_setOriginMode = m_setOriginMode != 0 ? 0 : 1;
    RefreshToolbar(false);
}

void CTabTracking::layoutGraph() {
    m_graph.m_rect = {75, 125, width() - 75, height() - 75};
    m_graph.m_markerRadius = static_cast<float>(width() / 400);
}

void CTabTracking::resizeEvent(QResizeEvent* event) {
    CColoredDialog::resizeEvent(event);
    layoutGraph();
    placeToolbar();
    update();
}

void CTabTracking::paintEvent(QPaintEvent* event) {
    if (m_painting) {
        return;
    }
    m_painting = true;
    RefreshToolbar(true);
    {
        QPainter target(this);
        CCustomMemDC dc(target, event->rect(), lumetra::analysis::kGraphBackground);
        QPainter& p = dc.painter();
        QFont font(QStringLiteral("Arial"));
        font.setPointSize(10);
        p.setFont(font);
        m_graph.Draw(p);
        if (m_dragging) {
            p.setPen(QPen(Qt::white, 1));
            p.setBrush(Qt::NoBrush);
            p.drawRect(QRect(m_dragStart, m_dragEnd).normalized());
        }
    }
    placeToolbar();
    m_painting = false;
}

void CTabTracking::showEvent(QShowEvent* event) {
    CColoredDialog::showEvent(event);
    m_shown = true;
    layoutGraph();
    RefreshToolbar(false);
}

void CTabTracking::hideEvent(QHideEvent* event) {
    CColoredDialog::hideEvent(event);
    m_shown = false;
}

void CTabTracking::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        return;
    }
    const QPoint p = event->position().toPoint();
    if (m_zoomMode != 0) {
        m_dragStart = m_dragEnd = p;
        m_dragging = true;
        m_clampedStart = m_graph.m_rect.clamp({p.x(), p.y()});
        update();
    } else if (m_setOriginMode != 0) {
        m_pickedOrigin = m_graph.originAt({p.x(), p.y()});
    }
}

void CTabTracking::mouseMoveEvent(QMouseEvent* event) {
    if (m_dragging) {
        m_dragEnd = event->position().toPoint();
        update(QRect(0, kToolbarBand, width(), std::max(0, height() - kToolbarBand)));
    }
}

void CTabTracking::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        return;
    }
    const QPoint p = event->position().toPoint();
    if (m_zoomMode != 0 && !m_ignoreNextButtonUp && m_dragging) {
        m_dragging = false;
        m_graph.ZoomToRect(m_clampedStart, m_graph.m_rect.clamp({p.x(), p.y()}));
        update();
    } else if (m_setOriginMode != 0) {
        if (m_ignoreNextButtonUp) {
            m_ignoreNextButtonUp = false;
            return;
        }
        m_graph.SetOrigin(static_cast<float>(m_pickedOrigin.x),
                          static_cast<float>(m_pickedOrigin.y));
        m_host.applyOrigin(m_pickedOrigin.x, m_pickedOrigin.y);
        m_setOriginMode = 0;
        RefreshToolbar(false);
        update();
    } else {
        m_ignoreNextButtonUp = false;
        m_dragging = false;
    }
}

void CTabTracking::mouseDoubleClickEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    if (event->button() == Qt::LeftButton && m_zoomMode != 0 &&
        m_graph.m_rect.contains({p.x(), p.y()})) {
        m_graph.ResetRange(m_host.fourMegapixelSensor());
        update();
    }
}

void CTabTracking::contextMenuEvent(QContextMenuEvent* event) {
    event->accept();
}
