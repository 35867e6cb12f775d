#include "shell/assembly/ApplicationAssembly.h"

namespace lumetra::assembly {

void installAcquisitionBeforeFrame() {}

void installAcquisitionOnFrame(CMainFrame& /*frame*/) {}

} // namespace lumetra::assembly
