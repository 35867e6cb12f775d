#include "shell/assembly/ApplicationAssembly.h"

namespace lumetra::assembly {

void installRemoteOnFrame(CMainFrame& /*frame*/) {}

} // namespace lumetra::assembly
