#pragma once

#include "m2/M2PageHost.h"

namespace lumetra::shell {

// The M2 settings pages' view of the main frame (CMainFrame::instance()). GUI thread only.
class FrameM2PageHost : public M2PageHost {
public:
    M2ResultsModel& results() override;
    void restoreSavedCalibration(const M2ResultRecord& results) override;
};

} // namespace lumetra::shell
