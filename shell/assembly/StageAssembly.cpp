// The manual and stage M2 list in the program: the view's "Setup" page, its ribbon commands and
// what the reports take from it.
#include "m2/CTabM2Manual.h"
#include "m2/CTabM2ManualCurve.h"
#include "resources/CommandIds.h"
#include "shell/CLumetraView.h"
#include "shell/CMainFrame.h"
#include "shell/FrameHosts.h"
#include "shell/ReportServices.h"
#include "shell/UserMessages.h"
#include "shell/assembly/ApplicationAssembly.h"

namespace lumetra::assembly {

void installStageBeforeFrame() {
    CLumetraView::setPageFactory(CLumetraView::kM2Manual,
                                 [](const CLumetraView::PageInfo&, QWidget* parent) -> QWidget* {
                                     return new CTabM2Manual(parent);
                                 });
}

void installManualM2OnFrame(CMainFrame& frame) {
    CMainFrame* f = &frame;
    const auto page = [f] { return manualM2PageOf(f->GetActiveView()); };
    const auto send = [f, page](int id, unsigned message) {
        f->setCommandHandler(id, [page, message] {
            if (CTabM2Manual* p = page()) {
                lumetra::platform::sendMessage(p->receiver(), message);
            }
        });
    };
    send(ID_BUTTON_M2_CLEAR, UM_M2_CLEAR_ALL);
    send(ID_BUTTON_M2_OPEN_FILE, UM_M2_OPEN_FILE);
    send(ID_BUTTON_M2_SAVE, UM_M2_SAVE_FILE);
    f->setCommandHandler(ID_BUTTON_M2_EXPORT, [f, page] {
        CTabM2Manual* p = page();
        if (p == nullptr) {
            return;
        }
        if (shell::frameHosts().m2Tools().m2ToolsOpen()) {
            p->OnBnClickedCalculateM2();
        }
        lumetra::platform::sendMessage(p->receiver(), UM_M2_EXPORT);
    });

    ReportServices& reports = reportServices();
    reports.calculateManualM2 = [page] {
        if (CTabM2Manual* p = page()) {
            p->OnBnClickedCalculateM2();
        }
    };
    reports.manualLensChoice = [page] {
        CTabM2Manual* p = page();
        return p != nullptr ? p->m_nFocalChoice : 0;
    };
    reports.manualFourMegapixel = [page] {
        CTabM2Manual* p = page();
        return p != nullptr && p->m_bFourMegapixel != 0;
    };
    reports.manualM2Curve = [f]() -> QWidget* { return f->displayPage(CMainFrame::kM2Page); };
}

} // namespace lumetra::assembly
