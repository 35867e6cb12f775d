// The Data Acquisition page, the settings files (each camera's last settings included) and the
// data logging command, joined to the view and the frame.
#include "files/CTabAcquisition.h"
#include "resources/CommandIds.h"
#include "shell/CLumetraView.h"
#include "shell/CMainFrame.h"
#include "shell/FrameServices.h"
#include "shell/assembly/ApplicationAssembly.h"

namespace lumetra::assembly {

void installFilesBeforeFrame() {
    CLumetraView::setPageFactory(CLumetraView::kAcquisition,
                                 [](const CLumetraView::PageInfo&, QWidget* parent) -> QWidget* {
                                     return new CTabAcquisition(parent);
                                 });
    FrameServices& services = frameServices();
    services.saveLastSettings = [] {
        if (CMainFrame* frame = CMainFrame::instance()) {
            frame->saveLastSettingsFile();
        }
    };
    services.loadLastSettings = [] {
        if (CMainFrame* frame = CMainFrame::instance()) {
            frame->loadLastSettingsFile();
        }
    };
}

void installFilesOnFrame(CMainFrame& frame) {
    CMainFrame* f = &frame;
    using Member = void (CMainFrame::*)();
    const std::pair<int, Member> commands[] = {
        {ID_RIBBON_SAVE_SETTINGS, &CMainFrame::OnSaveSettings},
        {ID_RIBBON_LOAD_SETTINGS, &CMainFrame::OnLoadSettings},
        {ID_RIBBON_DEFAULT_SETTINGS, &CMainFrame::OnDefaultSettings},
        {ID_BUTTON_START_ACQUISITION, &CMainFrame::OnStartStopDataAcquisition},
    };
    for (const auto& [id, member] : commands) {
        frame.setCommandHandler(id, [f, member] { (f->*member)(); });
    }
}

} // namespace lumetra::assembly
