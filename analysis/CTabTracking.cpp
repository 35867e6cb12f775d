/*
 * Shows the tracked centres as a scatter plot and runs its toolbar. New centres go into the graph,
 * which then tells the host and marks the plot for redrawing. Zoom and set origin are two
 * exclusive mouse modes: a press records the start or the picked point, and the release applies
 * it. Exports ask for a path first; text is written at once, while a picture waits for a short
 * timer.
 */
#include "analysis/CTabTracking.h"

#include "analysis/CrosshairPageModel.h"
#include "display/ToolbarImages.h"
#include "files/PictureWriters.h"
#include "platform/MessageBox.h"

#include <QAction>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

using lumetra::analysis::GraphGlyph;
using lumetra::analysis::GraphPoint;

namespace {

// The order is shared with the on, dimmed and image id arrays built for the toolbar, which are
// matched to the buttons by index. A new or moved button must change in all of them.
constexpr CGraphPage::ToolbarButton kButtons[] = {
    {CTabTracking::kExport, GraphGlyph::Export, "Export the centres as text"},
    {CTabTracking::kPicture, GraphGlyph::Picture, "Save a picture of the page"},
    {CTabTracking::kClear, GraphGlyph::Clear, "Clear the history"},
    {CTabTracking::kZoom, GraphGlyph::Zoom, "Zoom"},
    {CTabTracking::kSetOrigin, GraphGlyph::SetOrigin, "Set the origin"},
};

// Point size falls as the display scale grows, so the text keeps nearly the same size on the plot:
// 10 points at 1.0, 8 at 1.25 and 7 at 1.5 give products of 10, 10 and 10.5.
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

// The one writer shared by all pages of this class, returned by reference so that the setter can
// replace it. As a local static it is initialised on first use.
std::function<bool(const QString&, QWidget&)>& pictureWriter() {
    static std::function<bool(const QString&, QWidget&)> writer = grabPage;
    return writer;
}

} // namespace

// An empty function restores the default grab, so the stored writer can be called without a check.
void CTabTracking::setPictureWriter(std::function<bool(const QString&, QWidget&)> writer) {
    pictureWriter() = writer ? std::move(writer) : grabPage;
}

CTabTracking::CTabTracking(lumetra::analysis::GraphPageHost& host, QWidget* parent)
    : CGraphPage(kTemplateId, QStringLiteral("page398"), QStringLiteral("toolbar335"), host,
                 parent),
      m_graph(host.fourMegapixelSensor()) {
    addToolbarButtons(kButtons);
    connect(m_actions[kExport], &QAction::triggered, this, &CTabTracking::OnExportText);
    connect(m_actions[kPicture], &QAction::triggered, this, &CTabTracking::OnExportPicture);
    connect(m_actions[kClear], &QAction::triggered, this, &CTabTracking::OnClearHistory);
    connect(m_actions[kZoom], &QAction::triggered, this, &CTabTracking::OnZoomMode);
    connect(m_actions[kSetOrigin], &QAction::triggered, this, &CTabTracking::OnSetOriginMode);
    m_pictureTimer = new QTimer(this);
    m_pictureTimer->setSingleShot(true);
    m_pictureTimer->setInterval(200);
    connect(m_pictureTimer, &QTimer::timeout, this, &CTabTracking::writePicture);
    // RefreshToolbar does nothing while the page counts as hidden, so the flag is raised just for
    // this first call that gives the buttons their images.
    m_shown = true;
    RefreshToolbar(true);
    m_shown = false;
}

void CTabTracking::AddCentre(float x, float y, float pixelSize) {
    // Unzoomed, the plot spans the sensor in use (the camera may have changed since).
    if (!m_graph.zoomed()) {
        m_graph.ResetRange(m_host.fourMegapixelSensor());
    }
    m_graph.AddCentre(x, y, pixelSize);
    m_host.graphsChanged();
    invalidateGraphsForNewData();
}

// The first index is the display scale set, the second the state of the button. With set 1, no
// stored image, zoom off and relative mode off the result is 637, 638, 639, 641, 642.
std::array<int, 5> CTabTracking::toolbarImages() const {
    const int set = lumetra::display::ToolbarImages::scaleSet(m_host.displayScale());
    static constexpr int kExportImages[3][2] = {{376, 366}, {636, 637}, {624, 619}};
    static constexpr int kPictureImages[3] = {32957, 638, 631};
    static constexpr int kClearImages[3] = {411, 639, 632};
    static constexpr int kZoomImages[3][2] = {{341, 340}, {640, 641}, {625, 617}};
    // On, off, and the look while the relative-position mode is off.
    static constexpr int kOriginImages[3][3] = {{432, 431, 433}, {643, 644, 642}, {634, 345, 633}};
    const bool exportOn = m_host.showingStoredImage();
    // Relative mode off wins over the page's own mode: the third image is used even if set origin
    // is switched on.
    const int origin = !m_host.relativeModeOn() ? 2 : m_setOriginMode != 0 ? 0 : 1;
    return {kExportImages[set][exportOn ? 0 : 1], kPictureImages[set], kClearImages[set],
            kZoomImages[set][m_zoomMode != 0 ? 0 : 1], kOriginImages[set][origin]};
}

void CTabTracking::RefreshToolbar(bool skipInvalidate) {
    if (!m_shown || m_toolbar == nullptr) {
        return;
    }
    const double scale = m_host.displayScale();
    const auto ids = toolbarImages();
    const bool on[5] = {false, false, false, m_zoomMode != 0, m_setOriginMode != 0};
    const bool dimmed[5] = {!m_host.showingStoredImage(), false, false, false,
                            !m_host.relativeModeOn()};
    // The graph's font follows the scale here too, so a change of scale reaches the plot's text
    // only through a toolbar refresh while the page is shown.
    m_graph.m_fontPoints = fontPoints(scale);
    showToolbarState(kButtons, on, dimmed, ids,
                     lumetra::analysis::CrosshairPageModel::imageSide(scale), skipInvalidate);
}

bool CTabTracking::exportTextTo(const QString& path) {
    return lumetra::analysis::writeExportText(path, m_graph.exportText(), "The tracked centres");
}

void CTabTracking::OnExportText() {
    const QString path = lumetra::analysis::chooseSaveFile(QStringLiteral("Text File (*.txt)"),
                                                           QStringLiteral("TXT"));
    // Set for a cancelled dialog too, since the flag concerns the mouse release and not the file.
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
    // Starting a running timer begins the wait again, so a second request within 200 ms replaces
    // the path of the first and one picture is written.
    m_pictureTimer->start();
}

void CTabTracking::writePicture() {
    if (m_picturePath.isEmpty()) {
        return;
    }
    // The member is cleared before the writing and the message box, so a later timeout without a
    // new request finds an empty path and returns.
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
    // Each mode switches the other off, so at most one of them decides what the mouse does.
    m_setOriginMode = 0;
    m_zoomMode = m_zoomMode != 0 ? 0 : 1;
    RefreshToolbar(false);
}

void CTabTracking::OnSetOriginMode() {
    m_zoomMode = 0;
    m_setOriginMode = m_setOriginMode != 0 ? 0 : 1;
    RefreshToolbar(false);
}

void CTabTracking::layoutGraphs() {
    m_graph.m_rect = {75, 125, width() - 75, height() - 75};
    // Integer division: a page 1000 pixels wide gets radius 2, and one narrower than 400 gets 0.
    m_graph.m_markerRadius = static_cast<float>(width() / 400);
}

void CTabTracking::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        return;
    }
    const QPoint p = event->position().toPoint();
    if (m_zoomMode != 0) {
        m_dragStart = m_dragEnd = p;
        m_dragging = true;
        // The raw position is kept for the drag and a clamped one for the zoom, so a drag begun in
        // the margin still zooms from the edge of the plot.
        m_clampedStart = m_graph.m_rect.clamp({p.x(), p.y()});
        update();
    } else if (m_setOriginMode != 0) {
        m_pickedOrigin = m_graph.originAt({p.x(), p.y()});
    }
}

void CTabTracking::mouseMoveEvent(QMouseEvent* event) {
    if (m_dragging) {
        m_dragEnd = event->position().toPoint();
        invalidateGraphs();
    }
}

void CTabTracking::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        return;
    }
    const QPoint p = event->position().toPoint();
    // While the ignore flag is set a zoom release falls through to the last branch, which drops
    // the drag and clears the flag without zooming.
    if (m_zoomMode != 0 && !m_ignoreNextButtonUp && m_dragging) {
        m_dragging = false;
        m_graph.ZoomToRect(m_clampedStart, m_graph.m_rect.clamp({p.x(), p.y()}));
        update();
    } else if (m_setOriginMode != 0) {
        if (m_ignoreNextButtonUp) {
            m_ignoreNextButtonUp = false;
            return;
        }
        // The origin is the point under the press, not under the release. The graph takes it
        // first, then the host, and the mode ends after one pick.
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
        // A double click inside the plot undoes the zoom by returning to the range of the sensor
        // now in use.
        m_graph.ResetRange(m_host.fourMegapixelSensor());
        update();
    }
}
