#include "display/CTab2D.h"
#include "display/CTab3D.h"
#include "shell/CMainFrame.h"
#include "shell/FrameServices.h"
#include "shell/assembly/ApplicationAssembly.h"

#include <QEvent>

namespace lumetra::assembly {

namespace {

// The keyboard filter passes Qt's arrow keys; the 2D view takes the key codes it was written for.
unsigned arrowCode(int key) {
    switch (key) {
    case Qt::Key_Left:
        return CPlot2D::kKeyLeft;
    case Qt::Key_Up:
        return CPlot2D::kKeyUp;
    case Qt::Key_Right:
        return CPlot2D::kKeyRight;
    case Qt::Key_Down:
        return CPlot2D::kKeyDown;
    default:
        return 0;
    }
}

// Keeps the frame's "3D page active" flag, which the processing thread reads per frame, in step
// with the 3D page being shown or hidden.
class PageShownTracker : public QObject {
public:
    PageShownTracker(CMainFrame& frame, QWidget& page) : QObject(&page), m_frame(frame) {
        page.installEventFilter(this);
        m_frame.acquisition().m_3dPageActive = page.isVisible() ? 1 : 0;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show || event->type() == QEvent::Hide) {
            m_frame.acquisition().m_3dPageActive = event->type() == QEvent::Show ? 1 : 0;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    CMainFrame& m_frame;
};

} // namespace

void installDisplayOnFrame(CMainFrame& frame) {
    if (frame.m_pTab3D != nullptr) {
        new PageShownTracker(frame, *frame.m_pTab3D);
    }
    auto& services = frameServices();
    CMainFrame* f = &frame;
    services.zoom2D = [f](int delta) {
        if (f->m_pTab2D != nullptr) {
            f->m_pTab2D->plot().OnMouseWheel(0, delta, QPoint(0, 0));
        }
    };
    services.zoom3D = [f](int delta) {
        if (f->m_pTab3D != nullptr) {
            f->m_pTab3D->plot().OnMouseWheel(0, delta, QPoint(0, 0));
        }
    };
    services.pan2D = [f](int key) {
        const unsigned code = arrowCode(key);
        if (code != 0 && f->m_pTab2D != nullptr) {
            f->m_pTab2D->plot().OnMouseMove(code, QPoint(0, 0));
        }
    };
    services.stopRedrawThreads = [f] {
        if (f->m_pTab2D != nullptr) {
            f->m_pTab2D->plot().StopRedrawThread();
        }
        if (f->m_pTab3D != nullptr) {
            f->m_pTab3D->plot().StopRedrawThread();
        }
    };
}

} // namespace lumetra::assembly
