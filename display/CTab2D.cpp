/*
 * Puts incoming records on the 2D view and lets the user work on them through the toolbar. A
 * record passes through convert, which joins it with a copy of the overlay geometry and the grey
 * switch and hands the result to the view; SetImage, ShowImage and BuildPicture differ in when
 * they convert and with which flags. Frames may arrive on the processing thread, so the page
 * fields read on that path are atomic or sit behind the mutex. The toggle handlers flip their
 * flag, pass the change on, and redraw the toolbar, whose icons follow from these flags and the
 * host's state.
 */
#include "display/CTab2D.h"

#include "camera/CImageRecord.h"
#include "display/DisplayHost.h"
#include "display/DisplayToolbar.h"
#include "display/ToolbarImages.h"
#include "files/PictureWriters.h"
#include "files/bitmap_image.h"
#include "platform/NamedEvent.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QImage>
#include <QResizeEvent>
#include <QWheelEvent>

using lumetra::display::DisplayHost;
using lumetra::display::ToolbarImages;
using Button = lumetra::display::ToolbarImages::Button2D;
using State = lumetra::display::ToolbarImages::State;

namespace {
constexpr float kDefaultPixelUm = 5.5f;
} // namespace

CTab2D::CTab2D(QWidget* parent) : DisplayPage(parent, "2D Display"), m_plot(this) {
    setView(&m_plot);
    using Glyph = DisplayToolbar::Glyph;
    m_actions[0] = m_toolbar->addButton(Glyph::Region, kRoiTool, "Region of interest");
    m_actions[1] = m_toolbar->addButton(Glyph::Save, kSavePicture, "Save picture");
    m_actions[2] = m_toolbar->addButton(Glyph::Reset, kResetView, "Reset view");
    m_actions[3] = m_toolbar->addButton(Glyph::Ellipse, kEllipse, "Beam ellipse");
    m_actions[4] = m_toolbar->addButton(Glyph::Crosshair, kCrosshairTool, "Move crosshair");
    m_actions[5] = m_toolbar->addButton(Glyph::GreyScale, kGreyScale, "Grey scale");
    connect(m_actions[0], &QAction::triggered, this, &CTab2D::OnRoiTool);
    connect(m_actions[1], &QAction::triggered, this, &CTab2D::OnSavePicture);
    connect(m_actions[2], &QAction::triggered, this, &CTab2D::OnResetView);
    connect(m_actions[3], &QAction::triggered, this, &CTab2D::OnEllipseToggle);
    connect(m_actions[4], &QAction::triggered, this, &CTab2D::OnCrosshairTool);
    connect(m_actions[5], &QAction::triggered, this, &CTab2D::OnGreyScale);

    // The view can end a tool by itself. Lowering the page's flag here keeps the two in step;
    // otherwise the next click would only flip a stale true to false and appear to do nothing.
    connect(&m_plot, &CPlot2D::roiToolStateCleared, this, [this] {
        m_roiToolState = false;
        UpdateToolbarImages(0);
    });
    connect(&m_plot, &CPlot2D::crosshairToolEnded, this, [this] {
        m_crosshairToolState = false;
        UpdateToolbarImages(0);
    });
    // m_plot is constructed after the base class has made the toolbar, so without this call it
    // would be stacked above it.
    m_toolbar->raise();
}

CTab2D::~CTab2D() {
    m_plot.StopRedrawThread();
}

void CTab2D::setOverlay(const lumetra::display::OverlayGeometry& geometry) {
    std::lock_guard lock(m_geometryMutex);
    m_geometry = geometry;
}

void CTab2D::convert(const CImageRecord& record, bool force, bool noSignal, bool live) {
    lumetra::display::OverlayGeometry g;
    {
        // Held just for the copy, so setOverlay on the GUI thread never waits for a conversion.
        std::lock_guard lock(m_geometryMutex);
        g = m_geometry;
    }
    // The extent in µm stays positive: 1600 columns at the default 5.5 give 8800, a pixel size of
    // 0 falls back to that default, and a width of 0 counts as one column.
    const float pixel = record.m_pixelSize > 0 ? record.m_pixelSize : kDefaultPixelUm;
    const float widthUm = std::max(record.m_width, 1) * pixel;
    const float heightUm = std::max(record.m_height, 1) * pixel;
    // A buffer that does not match width × height is withheld as nullptr, so it is not read past
    // its end. The empty test below catches 0 × 0, which counts as complete here.
    const bool complete =
        record.m_pixels.size() == static_cast<std::size_t>(record.m_width) * record.m_height;
    m_plot.setNormaliser(record.m_peakValue);
    m_plot.SetImage(
        {.width = record.m_width,
         .height = record.m_height,
         .bits = record.m_bits,
         .pixels = complete && !record.m_pixels.empty() ? record.m_pixels.data() : nullptr,
         .grey = m_grey.load(),
         .forceFull = force,
         .overlay = lumetra::display::FrameOverlay::of(g, widthUm, heightUm),
         .noSignal = noSignal,
         .live = live});
}

void CTab2D::SetImage(const CImageRecord& record, bool forceFullResolution, bool live) {
    m_offered.fetch_add(1);
    // Both flags must be cleared by this one frame. With || the second exchange would be skipped
    // whenever the first flag was set, and the filter flag would push another frame to a hidden
    // page.
    const bool pending = m_pendingNormalize.exchange(false) | m_pendingFilter.exchange(false);
    if (!m_shown.load() && !pending) {
        return;
    }
    if (pending) {
        m_plot.setOneShotUpdate();
    }
    // A frame that serves a pending update is not passed as live, so the view may not skip it.
    convert(record, forceFullResolution, false, live && !pending);
}

void CTab2D::ShowImage(const CImageRecord& record) {
    // The conversion below already delivers what the flags ask for; left set, they would make the
    // next SetImage convert again even with the page hidden.
    m_pendingNormalize.store(false);
    m_pendingFilter.store(false);
    convert(record, true, !m_shown.load());
    m_plot.update();
    update();
}

void CTab2D::BuildPicture(const CImageRecord& record) {
    convert(record, false, true);
}

void CTab2D::ClearImage() {
    m_plot.ClearImage();
    UpdateToolbarImages(0);
    update();
}

double CTab2D::displayScale() const {
    return std::max(1.0, logicalDpiX() / 96.0);
}

// Tested at each click because a button drawn as unavailable still fires: DisplayToolbar::setImage
// changes its icon, not its enabled state.
bool CTab2D::toolsUsable() const {
    return m_host != nullptr && !m_host->isCapturing() && m_host->bufferedImageCount() > 0 &&
           !m_host->animationRunning();
}

void CTab2D::UpdateToolbarImages(int noInvalidate) {
    // Nothing is drawn while hidden. DisplayPage::showEvent calls this again once m_shown is true,
    // so state changed in the meantime is picked up then.
    if (!m_shown.load() || m_toolbar == nullptr) {
        return;
    }
    const double scale = displayScale();
    const int side = ToolbarImages::drawnSide(scale);
    // A page that belongs to no program has no image to take a region or a crosshair from.
    const DisplayHost* host = m_host;
    const bool roiAvailable =
        host != nullptr &&
        ToolbarImages::roiToolAvailable(host->isCapturing(), host->bufferedImageCount(),
                                        host->animationRunning(), host->backgroundSubtractionOn(),
                                        host->movingStageCalibrationMode(), host->hasCameraInList(),
                                        m_m2Layout);
    const bool crossAvailable =
        host != nullptr &&
        ToolbarImages::crosshairToolAvailable(host->isCapturing(), host->bufferedImageCount(),
                                              host->animationRunning(), host->fixedCrosshairMode());
    // Unavailable wins over on: a tool that is on but cannot be used is drawn greyed, while its
    // flag is kept.
    auto state = [](bool available, bool on) {
        return !available ? State::Unavailable : on ? State::On : State::Off;
    };
    using Glyph = DisplayToolbar::Glyph;
    const State roi = state(roiAvailable, m_roiToolState);
    const State cross = state(crossAvailable, m_crosshairToolState);
    m_toolbar->setImage(m_actions[0], Glyph::Region, roiAvailable, roi == State::On,
                        ToolbarImages::imageId(Button::RoiTool, roi, scale), side);
    m_toolbar->setImage(m_actions[1], Glyph::Save, true, false,
                        ToolbarImages::imageId(Button::SavePicture, State::Off, scale), side);
    m_toolbar->setImage(m_actions[2], Glyph::Reset, true, false,
                        ToolbarImages::imageId(Button::ResetView, State::Off, scale), side);
    m_toolbar->setImage(
        m_actions[3], Glyph::Ellipse, true, m_ellipse,
        ToolbarImages::imageId(Button::Ellipse, m_ellipse ? State::On : State::Off, scale), side);
    m_toolbar->setImage(m_actions[4], Glyph::Crosshair, crossAvailable, cross == State::On,
                        ToolbarImages::imageId(Button::CrosshairTool, cross, scale), side);
    m_toolbar->setImage(
        m_actions[5], Glyph::GreyScale, true, m_grey.load(),
        ToolbarImages::imageId(Button::GreyScale, m_grey.load() ? State::On : State::Off, scale),
        side);
    placeToolbar();
    if (noInvalidate == 0) {
        m_toolbar->update();
    }
}

void CTab2D::onShown() {
    // ShowImage passes noSignal while the page is hidden, so the redraw thread that has just
    // started is woken here.
    lumetra::platform::NamedEvent::signal(m_plot.redrawEventName());
}

void CTab2D::OnRoiTool() {
    if (!toolsUsable()) {
        return;
    }
    m_roiToolState = !m_roiToolState;
    m_plot.Render();
    m_plot.setRoiTool(m_roiToolState);
    UpdateToolbarImages(0);
}

void CTab2D::OnCrosshairTool() {
    if (!toolsUsable()) {
        return;
    }
    m_crosshairToolState = !m_crosshairToolState;
    m_plot.setCrosshairTool(m_crosshairToolState);
    UpdateToolbarImages(0);
}

void CTab2D::OnSavePicture() {
    const QString path = QFileDialog::getSaveFileName(
        this, QString(), "*.bmp", "Bitmap Files (*.bmp);;JPG files (*.jpg);;All Files (*.*)");
    if (path.isEmpty()) {
        return;
    }
    QString chosen = path;
    if (QFileInfo(chosen).suffix().isEmpty()) {
        chosen += ".bmp";
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    savePicture(chosen);
    QApplication::restoreOverrideCursor();
}

bool CTab2D::savePicture(const QString& path) {
    const CPlot2D::Texture texture = m_plot.texture();
    if (texture.rgb.empty()) {
        return false;
    }
    // Only a lower-case ".jpg" selects JPEG, as the file dialog writes it.
    if (path.contains(".jpg")) {
        // The texture's first row is the bottom of the picture.
        QImage image(texture.rgb.data(), texture.width, texture.height, texture.width * 3,
                     QImage::Format_RGB888);
        // image only wraps the texture's memory, and mirrored makes a flipped copy of it. The
        // stride of width * 3 is given because Qt otherwise assumes rows padded to four bytes.
        return SaveBitmapAsJpeg(image.mirrored(false, true), path);
    }
    return bitmapFromRgbPicture(texture.rgb.data(), static_cast<unsigned>(texture.width),
                                static_cast<unsigned>(texture.height))
        .save_image(path.toLocal8Bit().toStdString());
}

void CTab2D::OnResetView() {
    m_plot.resetView();
    // In M² mode the region and both tools are reset as well, and the beams are recomputed only
    // after the region has been applied. In other modes this handler leaves the tool flags alone.
    if (m_host != nullptr && m_host->m2Mode()) {
        m_plot.ResetRoi();
        m_plot.ApplyRoiSelection();
        m_plot.setRoiTool(false);
        m_plot.setCrosshairTool(false);
        m_roiToolState = m_crosshairToolState = false;
        m_host->recomputeM2Beams();
        m_plot.Render();
    }
    lumetra::platform::NamedEvent::signal("Need2DRedraw");
}

void CTab2D::OnEllipseToggle() {
    m_ellipse = !m_ellipse;
    m_plot.setEllipseShown(m_ellipse);
    UpdateToolbarImages(0);
    if (m_host != nullptr) {
        m_host->recompute();
    }
}

void CTab2D::OnGreyScale() {
    // Flipped before the redisplay, because convert reads the flag when the host sends the current
    // record through SetImage again. Without a host the new setting shows with the next converted
    // frame.
    m_grey.store(!m_grey.load());
    if (m_host != nullptr) {
        m_host->redisplayCurrentImage2D();
    }
    UpdateToolbarImages(0);
}
