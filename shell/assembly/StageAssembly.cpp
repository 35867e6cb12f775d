// The motorised stage in the program: the view's manual M2 "Setup" page with the stage row.
#include "shell/CLumetraView.h"
#include "shell/StageSetupPage.h"
#include "shell/assembly/ApplicationAssembly.h"

namespace lumetra::assembly {

void installStageBeforeFrame() {
    CLumetraView::setPageFactory(CLumetraView::kM2Manual,
                                 [](const CLumetraView::PageInfo&, QWidget* parent) -> QWidget* {
                                     return new StageSetupPage(parent);
                                 });
}

} // namespace lumetra::assembly
