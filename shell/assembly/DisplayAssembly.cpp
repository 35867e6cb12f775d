#include "shell/assembly/ApplicationAssembly.h"

namespace lumetra::assembly {

void installDisplayOnFrame(CMainFrame& /*frame*/) {}

} // namespace lumetra::assembly
