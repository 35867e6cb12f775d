/*
 * Paints the graph with its toolbar and turns mouse drags into zooms. The graph object holds the
 * chosen view: a toolbar slot asks it to change and, if it agrees, the icons and the graph area
 * are redrawn. A zoom runs from press through move to release, with m_banding set in between.
 * Saving a picture only stores the path and starts a timer, whose timeout captures the page and
 * emits the result. m_visible keeps icon work to the time the page is shown.
 */
#include "m2/CTabM2Curve.h"

#include "analysis/GraphPainting.h"
#include "files/PictureWriters.h"
#include "m2/M2PageHost.h"
#include "platform/FileDialog.h"
#include "shell/CColoredToolBar.h"
#include "shell/CCustomMemDC.h"

#include <QAction>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

namespace {

// Height of the strip at the top that repaintGraph leaves out and the toolbar's own repaint
// covers.
constexpr int kToolbarBand = 50;

// The view buttons' pictures: the axis letters in their curve colours, grey until the axis is
// calibrated, framed while chosen.
QIcon viewIcon(const QString& letters, bool available, bool chosen, int side) {
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    if (chosen) {
        p.setPen(QPen(QColor(0, 174, 239), 2));
        p.drawRoundedRect(QRectF(2, 2, side - 4, side - 4), 4, 4);
    }
    QFont font = p.font();
    font.setBold(true);
    font.setPixelSize(side / 3);
    p.setFont(font);
    const QColor x = available ? QColor(0, 174, 239) : QColor(90, 90, 90);
    const QColor y = available ? QColor(237, 28, 36) : QColor(90, 90, 90);
    const QRect area(0, 0, side, side);
    if (letters == "XY") {
        p.setPen(x);
        // With side 40, X is right-aligned in pixels 0 to 19 and Y left-aligned from 20, so the
        // letters meet in the middle in their two colours.
        p.drawText(area.adjusted(0, 0, -side / 2, 0), Qt::AlignRight | Qt::AlignVCenter, "X");
        p.setPen(y);
        p.drawText(area.adjusted(side / 2, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, "Y");
    } else {
        p.setPen(letters == "X" ? x : y);
        p.drawText(area, Qt::AlignCenter, letters + QStringLiteral("'"));
    }
    return QIcon(pixmap);
}

} // namespace

CTabM2Curve::CTabM2Curve(M2PageHost& host, int sensorHeight, QWidget* parent)
    : CColoredDialog(kTemplateId, parent), m_host(host), m_graph(sensorHeight) {
    m_toolbar = lumetra::analysis::setUpGraphPage(*this, QStringLiteral("page381"),
                                                  QStringLiteral("toolbar335"));
    // Lets mouseMoveEvent follow the pointer with no button held.
    setMouseTracking(true);
    struct Button {
        int command;
        const char* tip;
        void (CTabM2Curve::*slot)();
    };
    // UpdateCurve looks up all five commands in m_actions and uses the pointers at once, so a
    // command dropped here must go there too.
    const Button buttons[] = {
        {kBothAxes, "X and Y diameters after the lens", &CTabM2Curve::OnBothAxes},
        {kXBeforeLens, "X diameters before the lens", &CTabM2Curve::OnXBeforeLens},
        {kYBeforeLens, "Y diameters before the lens", &CTabM2Curve::OnYBeforeLens},
        {kZoom, "Zoom", &CTabM2Curve::OnZoomMode},
        {kPicture, "Save as picture", &CTabM2Curve::OnSavePicture},
    };
    for (const Button& b : buttons) {
        QAction* action =
            lumetra::analysis::addGraphToolbarButton(*m_toolbar, m_actions, b.command, b.tip);
        connect(action, &QAction::triggered, this, b.slot);
    }
    m_pictureTimer = new QTimer(this);
    m_pictureTimer->setSingleShot(true);
    m_pictureTimer->setInterval(200);
    connect(m_pictureTimer, &QTimer::timeout, this, &CTabM2Curve::writePicture);
    // UpdateCurve does nothing while the page is hidden, so the flag is raised for one call to
    // give the buttons their first icons, then put back.
    const bool shown = m_visible;
    m_visible = true;
    UpdateCurve(true);
    m_visible = shown;
}

QAction* CTabM2Curve::toolbarAction(int command) const {
    // find() and not [], which would add a null entry for an unknown command.
    const auto it = m_actions.find(command);
    return it != m_actions.end() ? it->second : nullptr;
}

void CTabM2Curve::UpdateCurve(bool noRepaint) {
    if (!m_visible || m_toolbar == nullptr) {
        return;
    }
    const CM2Graph::State s = m_graph.state();
    const int side = 40;
    m_toolbar->setIconSize(QSize(side, side));
    using lumetra::analysis::GraphGlyph;
    m_actions[kPicture]->setIcon(
        lumetra::analysis::graphToolbarIcon(GraphGlyph::Picture, false, false, side));
    m_actions[kZoom]->setIcon(
        lumetra::analysis::graphToolbarIcon(GraphGlyph::Zoom, m_zoomMode, false, side));
    // Exactly one of the three is true, so one view button is framed. yOnly counts only before the
    // lens: beforeLens false gives both, whatever yOnly says.
    const bool both = !s.beforeLens;
    const bool xOnly = s.beforeLens && !s.yOnly;
    const bool yOnly = s.beforeLens && s.yOnly;
    m_actions[kBothAxes]->setIcon(viewIcon(QStringLiteral("XY"), s.calibrated, both, side));
    m_actions[kXBeforeLens]->setIcon(viewIcon(QStringLiteral("X"), s.calibrated, xOnly, side));
    m_actions[kYBeforeLens]->setIcon(viewIcon(QStringLiteral("Y"), s.calibrated, yOnly, side));
    for (int command : {kBothAxes, kXBeforeLens, kYBeforeLens}) {
        m_actions[command]->setEnabled(s.calibrated);
    }
    // The toolbar takes its final width first, because placeToolbar works out the position from
    // it.
    m_toolbar->adjustSize();
    placeToolbar();
    if (!noRepaint) {
        // Five buttons of 40 pixels: in a page 900 wide this repaints x from 700 to 900.
        update(QRect(width() - 5 * side, 0, 5 * side, kToolbarBand));
    }
}

void CTabM2Curve::repaintGraph() {
    update(QRect(0, kToolbarBand, width(), std::max(0, height() - kToolbarBand)));
}

void CTabM2Curve::placeToolbar() {
    if (m_toolbar != nullptr) {
        m_toolbar->move(width() - m_toolbar->width(), 0);
        m_toolbar->raise();
    }
}

void CTabM2Curve::OnBothAxes() {
    // The graph decides whether the view changes; on false nothing is redrawn. The two slots below
    // work the same way.
    if (m_graph.ShowBothAxes()) {
        UpdateCurve();
        repaintGraph();
    }
}

void CTabM2Curve::OnXBeforeLens() {
    if (m_graph.ShowXBeforeLens()) {
        UpdateCurve();
        repaintGraph();
    }
}

void CTabM2Curve::OnYBeforeLens() {
    if (m_graph.ShowYBeforeLens()) {
        UpdateCurve();
        repaintGraph();
    }
}

void CTabM2Curve::OnZoomMode() {
    m_zoomMode = !m_zoomMode;
    // Drops a band still being dragged, so its release no longer zooms. The zoom already applied
    // stays until a double click.
    m_banding = false;
    UpdateCurve();
}

void CTabM2Curve::OnSavePicture() {
    lumetra::platform::FileDialogRequest request;
    request.save = true;
    // A name typed without an extension becomes a bitmap, as the filter's first entry says.
    request.defaultExtension = "bmp";
    request.initialName = "*.bmp";
    request.filter = "Bitmap Files (*.bmp)|*.bmp|JPG files (*.jpg)|*.jpg|All Files (*.*)|*.*||";
    request.promptOverwrite = true;
    const auto path = lumetra::platform::fileDialog(request);
    if (!path) {
        return;
    }
    m_picturePath = QString::fromStdString(path->string());
    // The dialog's window leaves the screen first.
    m_pictureTimer->start();
}

void CTabM2Curve::writePicture() {
    m_pictureTimer->stop();
    const bool ok = CaptureWindowToFile(m_picturePath, this);
    // Emitted on failure as well, so a listener gets an answer for every picture started.
    emit pictureWritten(m_picturePath, ok);
}

void CTabM2Curve::paintEvent(QPaintEvent* event) {
    // A paint that arrives while another is running is dropped; m_painting is cleared at the end.
    if (m_painting) {
        return;
    }
    m_painting = true;
    // Must not ask for a repaint here, or each paint would schedule the next.
    UpdateCurve(true);
    QPainter target(this);
    {
        CCustomMemDC dc(target, event->rect(), CColoredToolBar::kBackground);
        QPainter& p = dc.painter();
        QFont font(QStringLiteral("Arial"));
        font.setPointSize(10);
        p.setFont(font);
        p.setPen(Qt::white);
        m_graph.Draw(&p);
        if (m_banding) {
            p.setPen(QPen(Qt::white, 1));
            p.setBrush(Qt::NoBrush);
            // Drawn after the graph so that it lies on top. A drag up or to the left gives a
            // rectangle of negative size, which normalized() turns round.
            p.drawRect(QRect(m_bandStart, m_bandEnd).normalized());
        }
    }
    placeToolbar();
    m_painting = false;
}

void CTabM2Curve::resizeEvent(QResizeEvent* event) {
    CColoredDialog::resizeEvent(event);
    const int w = width();
    const int h = height();
    // Margins are 75 left, top and right and 35 below. At 800 by 600 the corners are (75, 75) and
    // (724, 564), a rectangle of 650 by 490; the -1 is there because QRect's corners are
    // inclusive. The second argument is then 4, and 0 for a page under 200 wide.
    m_graph.SetGeometry(QRect(QPoint(75, 75), QPoint(w - 75 - 1, h - 35 - 1)), w / 200);
    placeToolbar();
}

void CTabM2Curve::showEvent(QShowEvent* event) {
    CColoredDialog::showEvent(event);
    // Set before UpdateCurve, which would otherwise return at once.
    m_visible = true;
    UpdateCurve(true);
}

void CTabM2Curve::hideEvent(QHideEvent* event) {
    CColoredDialog::hideEvent(event);
    m_visible = false;
}

QPoint CTabM2Curve::clampToGraph(const QPoint& point) const {
    // The upper limits lie one pixel past right() and bottom(): with left 75 and width 650, x may
    // reach 725 while right() is 724.
    const QRect r = m_graph.rect();
    return {std::clamp(point.x(), r.left(), r.left() + r.width()),
            std::clamp(point.y(), r.top(), r.top() + r.height())};
}

void CTabM2Curve::mousePressEvent(QMouseEvent* event) {
    if (m_zoomMode && event->button() == Qt::LeftButton) {
        m_banding = true;
        // A press outside the graph also starts a band, from the nearest point of its edge.
        m_bandStart = m_bandEnd = clampToGraph(event->position().toPoint());
        return;
    }
    CColoredDialog::mousePressEvent(event);
}

void CTabM2Curve::mouseMoveEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    if (m_banding) {
        m_bandEnd = clampToGraph(at);
        update();
    } else if (m_graph.rect().contains(at)) {
        // Outside the graph the last position inside it is kept.
        m_lastMouse = at;
    }
}

void CTabM2Curve::mouseReleaseEvent(QMouseEvent* event) {
    if (m_banding && event->button() == Qt::LeftButton) {
        m_banding = false;
        m_bandEnd = clampToGraph(event->position().toPoint());
        // The corners go over in the order of the drag, not normalised; a click without movement
        // gives the same point twice.
        m_graph.ZoomTo(QRect(m_bandStart, m_bandEnd));
        update();
        return;
    }
    CColoredDialog::mouseReleaseEvent(event);
}

void CTabM2Curve::mouseDoubleClickEvent(QMouseEvent* event) {
    if (m_graph.rect().contains(event->position().toPoint())) {
        // Works whether or not zoom mode is on, with the image's left edge and size as the host
        // gives them at that moment.
        m_graph.Unzoom(m_host.imageLeft(), m_host.imageWidth(), m_host.imageHeight());
        update();
    }
}
