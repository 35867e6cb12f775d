#include "display/CTab2D.h"
#include "display/CTab3D.h"
#include "shell/CMainFrame.h"
#include "shell/FrameHosts.h"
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

// The 2D and 3D pages of the frame there is; none before it.
class ProgramDisplayPagesHost final : public shell::DisplayPagesHost {
public:
    void zoom2D(int delta) override {
        if (CTab2D* page = tab2D()) {
            page->plot().OnMouseWheel(0, delta, QPoint(0, 0));
        }
    }
    void zoom3D(int delta) override {
        if (CTab3D* page = tab3D()) {
            page->plot().OnMouseWheel(0, delta, QPoint(0, 0));
        }
    }
    void pan2D(int key) override {
        const unsigned code = arrowCode(key);
        if (CTab2D* page = tab2D(); code != 0 && page != nullptr) {
            page->plot().OnMouseMove(code, QPoint(0, 0));
        }
    }
    void stopRedrawThreads() override {
        if (CTab2D* page = tab2D()) {
            page->plot().StopRedrawThread();
        }
        if (CTab3D* page = tab3D()) {
            page->plot().StopRedrawThread();
        }
    }

private:
    static CTab2D* tab2D() {
        CMainFrame* frame = CMainFrame::instance();
        return frame != nullptr ? frame->tab2D() : nullptr;
    }
    static CTab3D* tab3D() {
        CMainFrame* frame = CMainFrame::instance();
        return frame != nullptr ? frame->tab3D() : nullptr;
    }
};

ProgramDisplayPagesHost g_displayPagesHost;

} // namespace

void installDisplayBeforeFrame() {
    shell::frameHosts().install(g_displayPagesHost);
}

void installDisplayOnFrame(CMainFrame& frame) {
    if (frame.tab3D() != nullptr) {
        new PageShownTracker(frame, *frame.tab3D());
    }
    installDisplayBeforeFrame();
}

} // namespace lumetra::assembly
