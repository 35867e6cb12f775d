#include "shell/assembly/ApplicationAssembly.h"

namespace lumetra::assembly {

void installBeforeFrame() {
    installAcquisitionBeforeFrame();
}

void installOnFrame(CMainFrame& frame) {
    installDisplayOnFrame(frame);
    installAcquisitionOnFrame(frame);
    installRemoteOnFrame(frame);
    installCommandsOnFrame(frame);
}

} // namespace lumetra::assembly
