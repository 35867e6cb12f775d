/*
 * Shows records as a 3D surface under a small toolbar and leaves nearly all the work to the view:
 * records, clearing, resetting and the top view are passed straight on. The page itself draws its
 * toolbar and asks for a file name when saving. Unlike the 2D page it keeps no tool flags, so its
 * buttons are plain commands, drawn as available and off.
 */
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

CTab3D::CTab3D(QWidget* parent) : DisplayPage(parent, "3D Display"), m_plot(this) {
    setView(&m_plot);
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
    // The redraw thread has to end while m_plot is still whole; members are destroyed only after
    // this body has run.
    m_plot.StopRedrawThread();
}

void CTab3D::SetImage(const CImageRecord& record, bool notShown, bool fromProcessingThread) {
    // No check of m_shown is made here; the caller's notShown tells the view instead.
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
    // 96 dpi counts as 1 and lower values are raised to it: 144 dpi gives 1.5, 72 dpi gives 1.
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

void CTab3D::OnSavePicture() {
    QString path = QFileDialog::getSaveFileName(
        this, QString(), "*.bmp", "Bitmap Files (*.bmp);;JPG files (*.jpg);;All Files (*.*)");
    if (path.isEmpty()) {
        return;
    }
    // A name typed as beam becomes beam.bmp, while beam.v2 already has a suffix and stays as it
    // is.
    if (QFileInfo(path).suffix().isEmpty()) {
        path += ".bmp";
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    savePicture(path);
    QApplication::restoreOverrideCursor();
}

bool CTab3D::savePicture(const QString& path) {
    if (path.contains("jpg")) {
        // The format is named here, so Qt does not pick it from the file's extension.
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
