// The relative-position, fixed-crosshair, divergence and camera-lens pages, made by the view in
// place of their stand-ins.
#include "analysis/CTabCLCalibration.h"
#include "analysis/CTabDivergence.h"
#include "analysis/CTabFixedCrosshair.h"
#include "analysis/CTabRelative.h"
#include "shell/CLumetraView.h"
#include "shell/FrameOptionPageHost.h"
#include "shell/assembly/ApplicationAssembly.h"

namespace lumetra::assembly {

namespace {

// Built on first use, when a factory makes its first page, rather than at program start. All four
// option pages share this one host.
shell::FrameOptionPageHost& pageHost() {
    static shell::FrameOptionPageHost host;
    return host;
}

template <class Page>
void makePage(unsigned bit) {
    // The host is reached inside the lambda, so setting the factories does not yet create it.
    CLumetraView::setPageFactory(bit, [](const CLumetraView::PageInfo&, QWidget* parent) {
        return static_cast<QWidget*>(new Page(pageHost(), parent));
    });
}

} // namespace

// The page class and the view's bit must match, as nothing here checks the pairing.
void installOptionPagesBeforeFrame() {
    makePage<CTabDivergence>(CLumetraView::kDivergence);
    makePage<CTabRelative>(CLumetraView::kRelative);
    makePage<CTabCLCalibration>(CLumetraView::kCameraLens);
    makePage<CTabFixedCrosshair>(CLumetraView::kFixedCrosshair);
}

} // namespace lumetra::assembly
