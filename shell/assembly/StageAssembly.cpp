// The manual and stage M2 list in the program: the view's "Setup" page, its ribbon commands and
// what the reports take from it.
#include "m2/CTabM2Manual.h"
#include "m2/CTabM2ManualCurve.h"
#include "resources/CommandIds.h"
#include "shell/CLumetraView.h"
#include "shell/CMainFrame.h"
#include "shell/FrameHosts.h"
#include "shell/UserMessages.h"
#include "shell/assembly/ApplicationAssembly.h"

namespace lumetra::assembly {

namespace {

CTabM2Manual* manualM2Page() {
    CMainFrame* frame = CMainFrame::instance();
    return frame != nullptr ? manualM2PageOf(frame->GetActiveView()) : nullptr;
}

// The manual M2 list of the frame there is, as the M2 report reads it; before the frame (or
// without the list's page) nothing to calculate, the first focal length and the list's default
// camera model.
class ProgramManualM2ReportHost final : public shell::ManualM2ReportHost {
public:
    void calculateManualM2() override {
        if (CTabM2Manual* p = manualM2Page()) {
            p->OnBnClickedCalculateM2();
        }
    }
    int manualLensChoice() const override {
        const CTabM2Manual* p = manualM2Page();
        return p != nullptr ? p->m_nFocalChoice : 0;
    }
    bool manualFourMegapixel() const override {
        const CTabM2Manual* p = manualM2Page();
        return p != nullptr && p->m_bFourMegapixel != 0;
    }
    QWidget* manualM2Curve() const override {
        CMainFrame* frame = CMainFrame::instance();
        return frame != nullptr ? frame->displayPage(CMainFrame::kM2Page) : nullptr;
    }
};

ProgramManualM2ReportHost g_manualM2ReportHost;

} // namespace

void installStageBeforeFrame() {
    shell::frameHosts().install(g_manualM2ReportHost);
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

    shell::frameHosts().install(g_manualM2ReportHost);
}

} // namespace lumetra::assembly
