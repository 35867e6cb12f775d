// The M2 accessory's settings pages in the view, in place of their stand-ins, and the accessory
// mode switches and the M2 tools on the frame.
#include "m2/CTabM2Beams.h"
#include "m2/CTabM2Calibration.h"
#include "m2/CTabM2Measure.h"
#include "resources/CommandIds.h"
#include "shell/CLumetraView.h"
#include "shell/CMainFrame.h"
#include "shell/FrameHosts.h"
#include "shell/FrameM2PageHost.h"
#include "shell/assembly/ApplicationAssembly.h"

#include <QPointer>

namespace lumetra::assembly {

namespace {

bool fourMegapixel() {
    return shell::frameHosts().camera().fourMegapixelSensor();
}

// The M2 tools of the frame there is; closed before it.
class ProgramM2ToolsHost final : public shell::M2ToolsHost {
public:
    bool m2ToolsOpen() const override {
        const CMainFrame* frame = CMainFrame::instance();
        return frame != nullptr && frame->m2Session().toolsOpen() != 0;
    }
    void openM2Tools() override {
        if (CMainFrame* frame = CMainFrame::instance();
            frame != nullptr && frame->m2Session().toolsOpen() == 0) {
            frame->OnM2Tools();
        }
    }
};

ProgramM2ToolsHost g_m2ToolsHost;

template <class Page>
void makePage(unsigned bit) {
    CLumetraView::setPageFactory(bit, [](const CLumetraView::PageInfo&, QWidget* parent) {
        return static_cast<QWidget*>(new Page(shell::frameM2PageHost(), parent));
    });
}

} // namespace

void installM2PagesBeforeFrame() {
    makePage<CTabM2Measure>(CLumetraView::kM2Results);
    CLumetraView::setPageFactory(CLumetraView::kM2Calibration,
                                 [](const CLumetraView::PageInfo&, QWidget* parent) -> QWidget* {
                                     return new CTabM2Calibration(
                                         CTabM2Calibration::Kind::Calibration,
                                         shell::frameM2PageHost(), parent);
                                 });
    CLumetraView::setPageFactory(CLumetraView::kM2Parameters,
                                 [](const CLumetraView::PageInfo&, QWidget* parent) -> QWidget* {
                                     return new CTabM2Calibration(
                                         CTabM2Calibration::Kind::Parameters,
                                         shell::frameM2PageHost(), parent);
                                 });
    CLumetraView::setPageFactory(
        CLumetraView::kM2Beams, [](const CLumetraView::PageInfo&, QWidget* parent) -> QWidget* {
            return new CTabM2Beams(shell::frameM2PageHost(), fourMegapixel(), parent);
        });
}

void installM2OnFrame(CMainFrame& frame) {
    CMainFrame* f = &frame;
    using Member = void (CMainFrame::*)();
    const std::pair<int, Member> commands[] = {
        {ID_M2_STAGE_CALIBRATION, &CMainFrame::OnM2StageCalibrationMode},
        {ID_M2_REAL_TIME, &CMainFrame::OnM2RealTimeMode},
        {ID_M2_CALIBRATION_AT_LENS, &CMainFrame::OnM2LensCalibrationMode},
        {ID_M2_SHOW_SAVED, &CMainFrame::OnShowSavedM2Data},
        {ID_M2_MODE, &CMainFrame::OnM2Mode},
        {ID_M2_SAVE_LENS_DIAMETER, &CMainFrame::OnSaveLensDiameter},
        {ID_BUTTON_M2_TOOLS, &CMainFrame::OnM2Tools},
        {ID_BUTTON_M2_ADVANCED, &CMainFrame::OnM2Advanced},
    };
    for (const auto& [id, member] : commands) {
        frame.setCommandHandler(id, [f, member] { (f->*member)(); });
    }
    installM2ToolsBeforeFrame();
}

void installM2ToolsBeforeFrame() {
    shell::frameHosts().install(g_m2ToolsHost);
}

} // namespace lumetra::assembly
