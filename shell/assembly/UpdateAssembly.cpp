// The update check (start-up and command), the USB 2.0 notice and the Contact Support page.
#include "files/CTabContactSupport.h"
#include "files/update/UpdateDialogs.h"
#include "resources/CommandIds.h"
#include "shell/CLumetraView.h"
#include "shell/CMainFrame.h"
#include "shell/FrameHosts.h"
#include "shell/assembly/ApplicationAssembly.h"

namespace lumetra::assembly {

namespace {

class ProgramUsbNoticeHost final : public shell::UsbNoticeHost {
public:
    bool showUsbTwoWarning() override {
        CUsbTwoWarning warning(CMainFrame::instance());
        warning.m_showAgain = true;
        warning.DoModal();
        return warning.m_showAgain;
    }
};

ProgramUsbNoticeHost g_usbNoticeHost;

} // namespace

void installUpdateBeforeFrame() {
    CLumetraView::setPageFactory(CLumetraView::kContactSupport,
                                 [](const CLumetraView::PageInfo&, QWidget* parent) -> QWidget* {
                                     return new CTabContactSupport(parent);
                                 });
    shell::frameHosts().install(g_usbNoticeHost);
}

void installUpdateOnFrame(CMainFrame& frame) {
    CMainFrame* f = &frame;
    frame.setCommandHandler(ID_BUTTON_UPDATE, [f] { f->OnCheckForUpdates(); });
}

} // namespace lumetra::assembly
