/*
 * Picks buffered or direct drawing at construction, and the destructor finishes the job: it copies
 * the image to the target or restores the target's saved state. The target painter must therefore
 * stay open for the object's whole life.
 */
#include "shell/CCustomMemDC.h"

#include <QPagedPaintDevice>
#include <QPaintDevice>

namespace {

bool isPrinting(const QPainter& painter) {
    const QPaintDevice* device = painter.device();
    if (device == nullptr) {
        return false;
    }
    // Printers and PDF writers are paged devices.
    return device->devType() == QInternal::Printer ||
           dynamic_cast<const QPagedPaintDevice*>(device) != nullptr;
}

} // namespace

CCustomMemDC::CCustomMemDC(QPainter& target, const QRect& clip, const QColor& background)
    : m_target(target), m_rect(clip), m_memory(!isPrinting(target)) {
    if (m_memory) {
        const qreal ratio = target.device() != nullptr ? target.device()->devicePixelRatioF() : 1.0;
        // A 200 by 100 clip at ratio 2 gives a 400 by 200 image, still addressed in logical units.
        m_image = QImage(clip.size() * ratio, QImage::Format_ARGB32_Premultiplied);
        if (!m_image.isNull()) {
            m_image.setDevicePixelRatio(ratio);
            m_painter = std::make_unique<QPainter>(&m_image);
            // Maps the clip's top left corner to the image's origin.
            m_painter->translate(-clip.topLeft());
            m_painter->setFont(target.font());
        } else {
            // Nothing can be drawn; the picture stays as it was until the next paint.
            m_valid = false;
            // Gives painter() something valid to return.
            m_scratch = QImage(1, 1, QImage::Format_ARGB32_Premultiplied);
            m_painter = std::make_unique<QPainter>(&m_scratch);
        }
    } else {
        m_target.save();
        m_target.setClipRect(clip);
    }
    painter().fillRect(clip, background);
}

CCustomMemDC::~CCustomMemDC() {
    if (m_memory) {
        // Painting must end before the image is read.
        m_painter->end();
        if (m_valid) {
            m_target.drawImage(m_rect.topLeft(), m_image);
        }
    } else {
        m_target.restore();
    }
}
