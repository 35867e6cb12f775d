// The M2 accessory's settings pages in the view, in place of their stand-ins.
#include "m2/CTabM2Measure.h"
#include "shell/CLumetraView.h"
#include "shell/FrameM2PageHost.h"
#include "shell/assembly/ApplicationAssembly.h"

namespace lumetra::assembly {

namespace {

shell::FrameM2PageHost& pageHost() {
    static shell::FrameM2PageHost host;
    return host;
}

} // namespace

void installM2PagesBeforeFrame() {
    CLumetraView::setPageFactory(CLumetraView::kM2Results,
                                 [](const CLumetraView::PageInfo&, QWidget* parent) -> QWidget* {
                                     return new CTabM2Measure(pageHost(), parent);
                                 });
}

} // namespace lumetra::assembly
