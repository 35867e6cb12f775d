/*
 * Lets M2 page code run without a beam measurement: queries return constants and commands are
 * dropped, so nothing the page sets shows up in a later answer. The results() method is not
 * overridden here, so a test supplies it in a derived host.
 */
#pragma once

#include "m2/M2PageHost.h"

namespace lumetra::test {

// An M2 page's host without an accessory image: no fit, no mode, nothing buffered, a 2048 x 2048
// image; the results (results()) are the test's own.
struct NullM2PageHost : M2PageHost {
    void restoreSavedCalibration(const M2ResultRecord&) override {}
    M2CalibrationMode mode() const override { return M2CalibrationMode::None; }
    int fitValid() const override { return 0; }
    // With fitValid() at 0, this zero and the two below mean that there is no value, not a
    // measured waist or position at zero.
    double waistX() const override { return 0; }
    double waistY() const override { return 0; }
    double referencePosition() const override { return 0; }
    void freezeReference() override {}
    void calibrateMovingStage(const M2CalibrationState&) override {}
    void applyLensCalibration(float, float, float) override {}
    bool calibrationActive() const override { return false; }
    void clearCalibration() override {}
    void multipleExposureOff() override {}
    // Stays empty after setBeamRow(), which discards its row.
    std::vector<M2BeamRow> beamRows() const override { return {}; }
    void setBeamRow(int, const M2BeamRow&) override {}
    void showExposureEntry(int) override {}
    void setMultipleExposure(bool) override {}
    void setMultipleManualAreas(bool) override {}
    bool capturing() const override { return false; }
    bool bufferHoldsImages() const override { return false; }
    bool animating() const override { return false; }
    void computeM2Beams() override {}
    void redraw2D() override {}
    int imageLeft() const override { return 0; }
    int imageWidth() const override { return 2048; }
    int imageHeight() const override { return 2048; }
    void setDetectionRegion(int, int, int, int) override {}
};

} // namespace lumetra::test
