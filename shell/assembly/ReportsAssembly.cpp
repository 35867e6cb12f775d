// The printed reports joined to the frame: the report commands, the custom dialog's message and
// the print-preview command.
#include "resources/CommandIds.h"
#include "shell/CMainFrame.h"
#include "shell/UserMessages.h"
#include "shell/assembly/ApplicationAssembly.h"

namespace lumetra::assembly {

void installReportsOnFrame(CMainFrame& frame) {
    CMainFrame* f = &frame;
    using Member = void (CMainFrame::*)();
    const std::pair<int, Member> commands[] = {
        {ID_RIBBON_PRINT_REPORT, &CMainFrame::OnPrintReport},
        {ID_PRINT_REPORT_INFO, &CMainFrame::OnPrintReport},
        {ID_RIBBON_CUSTOM_REPORT, &CMainFrame::OnCustomReport},
        {ID_BUTTON_M2_REPORT, &CMainFrame::OnPrintM2Report},
        {ID_FILE_PRINT_PREVIEW, &CMainFrame::OnPrintPreviewCommand},
    };
    for (const auto& [id, member] : commands) {
        frame.setCommandHandler(id, [f, member] { (f->*member)(); });
    }
    frame.setMessageHandler(UM_PRINT_PREPARE,
                            [f](std::uintptr_t, std::intptr_t) { return f->OnPrintPrepare(); });
}

} // namespace lumetra::assembly
