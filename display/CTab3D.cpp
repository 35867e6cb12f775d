#include "display/CTab3D.h"

#include "display/DisplayToolbar.h"
#include "display/ToolbarImages.h"
#include "platform/NamedEvent.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QResizeEvent>
#include <QWheelEvent>

using lumetra::display::ToolbarImages;
using Button = lumetra::display::ToolbarImages::Button3D;

CTab3D::CTab3D(QWidget* parent) : QWidget(parent), m_plot(this) {
    setObjectName("3D Display");
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, QColor(222, 226, 232));
    setPalette(p);

    m_toolbar = new DisplayToolbar(this);
    using Glyph = DisplayToolbar::Glyph;
    m_actions[0] = m_toolbar->addButton(Glyph::Save, kSavePicture, "Save picture");
    m_actions[1] = m_toolbar->addButton(Glyph::Reset, kResetView, "Reset view");
    m_actions[2] = m_toolbar->addButton(Glyph::TopView, kTopView, "Top view");
    connect(m_actions[0], &QAction::triggered, this, &CTab3D::OnSavePicture);
    connect(m_actions[1], &QAction::triggered, this, &CTab3D::OnResetView);
    connect(m_actions[2], &QAction::triggered, this, &CTab3D::OnTopView);
    m_toolbar->raise();
}

CTab3D::~CTab3D() {
    m_plot.StopRedrawThread();
}

void CTab3D::setHost(lumetra::display::DisplayHost* host) {
    m_host = host;
    m_plot.setHost(host);
}

void CTab3D::SetImage(const CImageRecord& record, bool notShown, bool fromProcessingThread) {
    m_plot.SetImage(record, notShown, fromProcessingThread);
}

void CTab3D::ClearImage() {
    m_plot.ClearImage();
    UpdateToolbarImages(0);
    update();
}

void CTab3D::UpdateToolbarImages(int noInvalidate) {
    if (!m_shown.load() || m_toolbar == nullptr) {
        return;
    }
    const double scale = std::max(1.0, logicalDpiX() / 96.0);
    const int side = ToolbarImages::drawnSide(scale);
    using Glyph = DisplayToolbar::Glyph;
    m_toolbar->setImage(m_actions[0], Glyph::Save, true, false,
                        ToolbarImages::imageId(Button::SavePicture, scale), side);
    m_toolbar->setImage(m_actions[1], Glyph::Reset, true, false,
                        ToolbarImages::imageId(Button::ResetView, scale), side);
    m_toolbar->setImage(m_actions[2], Glyph::TopView, true, false,
                        ToolbarImages::imageId(Button::TopView, scale), side);
    placeToolbar();
    if (noInvalidate == 0) {
        m_toolbar->update();
    }
}

void CTab3D::placeToolbar() {
    m_toolbar->adjustSize();
    m_toolbar->move(std::max(0, width() - m_toolbar->width()), 0);
    m_toolbar->raise();
}

void CTab3D::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (m_shown.exchange(true)) {
        return;
    }
    m_plot.StartRedrawThread();
    UpdateToolbarImages(0);
}

void CTab3D::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (!m_shown.exchange(false)) {
        return;
    }
    m_plot.StopRedrawThread();
}

void CTab3D::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const QSize size = event->size();
    if (size.width() > 0 && size.height() > 0) {
        m_plot.setGeometry(0, 0, size.width(), size.height());
        lumetra::platform::NamedEvent::signal("Need3DRedraw");
    }
    placeToolbar();
}

void CTab3D::wheelEvent(QWheelEvent* event) {
    m_plot.OnMouseWheel(0, event->angleDelta().y(), event->position().toPoint());
    event->accept();
}

void CTab3D::OnSavePicture() {
    QString path = QFileDialog::getSaveFileName(
        this, QString(), "*.bmp", "Bitmap Files (*.bmp);;JPG files (*.jpg);;All Files (*.*)");
    if (path.isEmpty()) {
        return;
    }
    if (QFileInfo(path).suffix().isEmpty()) {
        path += ".bmp";
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    savePicture(path);
    QApplication::restoreOverrideCursor();
}

bool CTab3D::savePicture(const QString& path) {
    if (path.contains("jpg")) {
        return grab().save(path, "JPG");
    }
    return m_plot.SaveFrontBufferBmp(path.toLocal8Bit().toStdString()) == 1;
}

void CTab3D::OnResetView() {
    m_plot.ResetView();
}

void CTab3D::OnTopView() {
    m_plot.TopView();
}
