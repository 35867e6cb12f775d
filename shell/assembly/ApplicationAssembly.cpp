#include "shell/assembly/ApplicationAssembly.h"

#include "shell/ProgressDialogSink.h"

namespace lumetra::assembly {

void installBeforeFrame() {
    installAcquisitionBeforeFrame();
    installOptionPagesBeforeFrame();
    installFilesBeforeFrame();
    installStageBeforeFrame();
    installM2PagesBeforeFrame();
    installUpdateBeforeFrame();
    shell::installProgressDialogSink();
}

void installOnFrame(CMainFrame& frame) {
    installDisplayOnFrame(frame);
    installAcquisitionOnFrame(frame);
    installDeviceChangeOnFrame(frame);
    installRemoteOnFrame(frame);
    installCommandsOnFrame(frame);
    installFilesOnFrame(frame);
    installReportsOnFrame(frame);
    installM2OnFrame(frame);
    installManualM2OnFrame(frame);
    installUpdateOnFrame(frame);
}

} // namespace lumetra::assembly
