// The M2 session before it is attached to the acquisition's state: what needs that state is
// refused, never run on a state that is not made yet.
#include "shell/M2Session.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace {

using lumetra::shell::M2Session;

TEST(M2Session, RefusesWhatNeedsTheAcquisitionBeforeItIsAttached) {
    M2Session session;
    ASSERT_FALSE(session.attached());
    // The modes need no state: the frame's start-up reads and sets them.
    session.stageCalibration() = 1;
    EXPECT_EQ(session.calibrationMode(), M2CalibrationMode::MovingStage);

    const std::vector<CM2DiametersData> five(5);
    double mX = 1, mY = 1;
    M2CalibrationState calibration;
    const std::pair<const char*, std::function<void()>> uses[] = {
        {"step", [&] { session.step(); }},
        {"runStep", [&] { session.runStep(); }},
        {"referencePosition", [&] { session.referencePosition(); }},
        {"calibrateMovingStage", [&] { session.calibrateMovingStage(calibration); }},
        {"applyLensCalibration", [&] { session.applyLensCalibration(532, 200, 120); }},
        {"clearCalibration", [&] { session.clearCalibration(); }},
        {"calculateWithLens", [&] { session.calculateWithLens(five, mX, mY); }},
        {"toggleRealTime", [&] { session.toggleRealTime(); }},
        {"leaveMode", [&] { session.leaveMode(); }},
    };
    for (const auto& [name, use] : uses) {
        EXPECT_THROW(use(), std::logic_error) << name;
    }
    EXPECT_FALSE(session.calibration().m_calibrationActive);
    EXPECT_EQ(session.realTime(), 0);
    EXPECT_EQ(mX, 1.0);
}

} // namespace
