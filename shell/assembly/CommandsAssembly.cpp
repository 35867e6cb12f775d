#include "shell/assembly/ApplicationAssembly.h"

namespace lumetra::assembly {

void installCommandsOnFrame(CMainFrame& /*frame*/) {}

} // namespace lumetra::assembly
