// The Data Acquisition page, the settings files (each camera's last settings included) and the
// data logging command, joined to the view and the frame.
#include "files/CTabAcquisition.h"
#include "resources/CommandIds.h"
#include "shell/CLumetraView.h"
#include "shell/CMainFrame.h"
#include "shell/FrameHosts.h"
#include "shell/assembly/ApplicationAssembly.h"

namespace lumetra::assembly {

namespace {

// The current camera's settings file, read and written by the frame there is.
class ProgramSettingsFilesHost final : public shell::SettingsFilesHost {
public:
    void saveLastSettings() override {
        if (CMainFrame* frame = CMainFrame::instance()) {
            frame->saveLastSettingsFile();
        }
    }
    void loadLastSettings() override {
        if (CMainFrame* frame = CMainFrame::instance()) {
            frame->loadLastSettingsFile();
        }
    }
};

ProgramSettingsFilesHost g_settingsFilesHost;

} // namespace

void installFilesBeforeFrame() {
    CLumetraView::setPageFactory(CLumetraView::kAcquisition,
                                 [](const CLumetraView::PageInfo&, QWidget* parent) -> QWidget* {
                                     return new CTabAcquisition(parent);
                                 });
    shell::frameHosts().install(g_settingsFilesHost);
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
