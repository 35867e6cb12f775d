#pragma once

#include "analysis/MeasureModel.h"

namespace lumetra::test {

// A measure page's host without a frame: no window to publish to, nothing captured, a 12-bit
// 4-megapixel camera, no video trigger, no tracking, no 2D page, no background.
struct NullMeasureHost : analysis::MeasureHost {
    platform::MessageReceiver* mainWindow() override { return nullptr; }
    bool capturing() const override { return false; }
    bool videoTriggerHolds(float) const override { return false; }
    bool centreEntersTracking(float) const override { return false; }
    int currentCameraBits() const override { return 12; }
    bool fourMegapixelSensor() const override { return true; }
    bool twoDPageShown() const override { return false; }
    void refresh2DToolbar() override {}
    void focusMainFrame() override {}
    void setCurrentRecordCustomPercent(float) override {}
    bool backgroundSubtraction() const override { return false; }
};

} // namespace lumetra::test
