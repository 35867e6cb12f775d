#pragma once

#include "m2/M2PageHost.h"

namespace lumetra::shell {

// The M2 pages' view of the main frame (CMainFrame::instance()), its M2 state, its 2D view and
// the view's other M2 pages. GUI thread only.
class FrameM2PageHost : public M2PageHost {
public:
    M2ResultsModel& results() override;
    void restoreSavedCalibration(const M2ResultRecord& results) override;

    M2CalibrationMode mode() const override;
    int fitValid() const override;
    double waistX() const override;
    double waistY() const override;
    double referencePosition() const override;
    void freezeReference() override;
    void calibrateMovingStage(const M2CalibrationState& values) override;
    void applyLensCalibration(float wavelength, float focal, float distance) override;
    bool calibrationActive() const override;
    void clearCalibration() override;
    void multipleExposureOff() override;

    std::vector<M2BeamRow> beamRows() const override;
    void setBeamRow(int index, const M2BeamRow& row) override;
    void showExposureEntry(int row) override;
    void setMultipleExposure(bool on) override;
    void setMultipleManualAreas(bool on) override;
    bool capturing() const override;
    bool bufferHoldsImages() const override;
    bool animating() const override;
    void computeM2Beams() override;
    void redraw2D() override;
    int imageLeft() const override;
    int imageWidth() const override;
    int imageHeight() const override;
    void setDetectionRegion(int left, int top, int bottom, int right) override;
};

// The one host of the frame's M2 pages.
FrameM2PageHost& frameM2PageHost();

} // namespace lumetra::shell
