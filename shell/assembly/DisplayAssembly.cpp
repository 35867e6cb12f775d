#include "display/CTab2D.h"
#include "display/CTab3D.h"
#include "shell/CMainFrame.h"
#include "shell/FrameServices.h"
#include "shell/assembly/ApplicationAssembly.h"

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

} // namespace

void installDisplayOnFrame(CMainFrame& frame) {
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
