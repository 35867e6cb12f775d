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

// Asks the camera host at the moment of the call, so the answer belongs to the camera state of
// that moment.
bool fourMegapixel() {
    return shell::frameHosts().camera().fourMegapixelSensor();
}

// The M2 tools of the frame there is; closed before it.
class ProgramM2ToolsHost final : public shell::M2ToolsHost {
public:
    // Reads the session's own state and keeps no copy here, so it also follows tools opened or
    // closed from the ribbon.
    bool m2ToolsOpen() const override {
        const CMainFrame* frame = CMainFrame::instance();
        return frame != nullptr && frame->m2Session().toolsOpen() != 0;
    }
    // Calls the ribbon's own command, but only while the tools are closed; a second request while
    // they are open does nothing.
    void openM2Tools() override {
        if (CMainFrame* frame = CMainFrame::instance();
            frame != nullptr && frame->m2Session().toolsOpen() == 0) {
            frame->OnM2Tools();
        }
    }
};

ProgramM2ToolsHost g_m2ToolsHost;

// Serves pages whose constructor takes just the page host and the parent. The cast gives the
// lambda the QWidget pointer as its return type, which would otherwise be the concrete page's.
template <class Page>
void makePage(unsigned bit) {
    CLumetraView::setPageFactory(bit, [](const CLumetraView::PageInfo&, QWidget* parent) {
        return static_cast<QWidget*>(new Page(shell::frameM2PageHost(), parent));
    });
}

} // namespace

void installM2PagesBeforeFrame() {
    makePage<CTabM2Measure>(CLumetraView::kM2Results);
    // Calibration and parameters are one class told apart by its Kind, an extra constructor
    // argument that makePage cannot pass, hence the factories written out.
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
            // The sensor size is read when the page is made and handed over as a plain value, not
            // when the factory is set.
            return new CTabM2Beams(shell::frameM2PageHost(), fourMegapixel(), parent);
        });
}

void installM2OnFrame(CMainFrame& frame) {
    CMainFrame* f = &frame;
    using Switch = void (shell::M2Session::*)();
    // These commands act on the M2 session instead of the frame, so they need a table with another
    // member type.
    const std::pair<int, Switch> switches[] = {
        {ID_M2_STAGE_CALIBRATION, &shell::M2Session::toggleStageCalibration},
        {ID_M2_REAL_TIME, &shell::M2Session::toggleRealTime},
        {ID_M2_CALIBRATION_AT_LENS, &shell::M2Session::toggleLensCalibration},
        {ID_M2_SHOW_SAVED, &shell::M2Session::toggleShowSaved},
        {ID_M2_MODE, &shell::M2Session::leaveMode},
        {ID_M2_SAVE_LENS_DIAMETER, &shell::M2Session::saveLensDiameters},
    };
    for (const auto& [id, member] : switches) {
        // The session is fetched from the frame at each command; only the frame pointer is held.
        frame.setCommandHandler(id, [f, member] { (f->m2Session().*member)(); });
    }
    using Member = void (CMainFrame::*)();
    const std::pair<int, Member> commands[] = {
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
