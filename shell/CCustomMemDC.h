#pragma once

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QRect>

#include <memory>

// One paint target for screen and printer. On screen, drawing goes to an off-screen image of the
// area being painted only, which reaches the target in one transfer when the object goes out of
// scope, so graphs redrawn at the frame rate do not flicker. On a printer or PDF it draws straight
// into the target. Drawing uses the target's logical coordinates in both cases.
class CCustomMemDC {
public:
    // `target` is the painter already open on the device; `clip` the area being painted (for a
    // widget the paint event's rectangle); the area starts filled with `background`.
    CCustomMemDC(QPainter& target, const QRect& clip, const QColor& background);
    ~CCustomMemDC();
    CCustomMemDC(const CCustomMemDC&) = delete;
    CCustomMemDC& operator=(const CCustomMemDC&) = delete;

    QPainter& painter() { return m_memory ? *m_painter : m_target; }
    QPainter* operator->() { return &painter(); }

    bool isMemory() const { return m_memory; }
    // The off-screen image's size in device pixels (empty when printing).
    QSize bitmapSize() const { return m_image.size(); }
    QRect rect() const { return m_rect; }

private:
    QPainter& m_target;
    QRect m_rect;
    bool m_memory;
    bool m_valid = true;
    QImage m_image;
    QImage m_scratch;
    std::unique_ptr<QPainter> m_painter;
};
