#pragma once

// The Utility Tools dialog doing nothing for the calibration: no progress owner, the production
// share reachable, no earlier report, no jig found, no jig command written.

#include "service/FrameCalibrationHost.h"

namespace lumetra::test {

struct NullCalibrationDialogHost : service::CalibrationDialogHost {
    QWidget* progressOwner() override { return nullptr; }
    bool checkProductionShare() override { return true; }
    bool checkExistingReport() override { return false; }
    service::CalibrationHost::JigScan findJig() override {
        return service::CalibrationHost::JigScan::Cancel;
    }
    bool sendJig(char) override { return false; }
    void closeJig() override {}
    void finishCalibrationReport() override {}
    void identityFromEdits() override {}
};

} // namespace lumetra::test
