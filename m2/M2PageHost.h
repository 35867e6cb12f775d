#pragma once

#include "m2/M2BeamDetection.h"
#include "m2/M2CalibrationState.h"

#include <vector>

class M2ResultsModel;
struct M2ResultRecord;

// What the M2 settings pages need of the rest of the program: the frame's M2 state, the curve
// page and the 2D view. GUI thread only. The defaults describe a frame without an accessory
// image: no fit, no mode, nothing buffered.
class M2PageHost {
public:
    virtual ~M2PageHost() = default;

    // --- Results page ----------------------------------------------------------------------
    // The results the results page shows; the fits write them.
    virtual M2ResultsModel& results() = 0;
    // Saved results shown: their lens calibration in force again on the frame, the curve page
    // told that a calibration is in force, the step run on the current image when nothing
    // captures or animates, and the 2D view and the caustic graph redrawn.
    virtual void restoreSavedCalibration(const M2ResultRecord& /*results*/) {}

    // --- Calibration and parameters pages ---------------------------------------------------
    // The accessory mode in force.
    virtual M2CalibrationMode mode() const { return M2CalibrationMode::None; }
    // The last sensor fit: valid with five spots or more; its waists and the reference position
    // (sensor um).
    virtual int fitValid() const { return 0; }
    virtual double waistX() const { return 0; }
    virtual double waistY() const { return 0; }
    virtual double referencePosition() const { return 0; }
    virtual void freezeReference() {}
    // The Moving Stage calibration in force: `values`' waists, wavelength, focal length,
    // lens-sensor distance, move distance and reference position; the results and the curve
    // pages follow, the step runs again on the current image when nothing captures or animates.
    virtual void calibrateMovingStage(const M2CalibrationState& /*values*/) {}
    // CMainFrame::ApplyM2Calibration (nm, mm, mm).
    virtual void applyLensCalibration(float /*wavelength*/, float /*focal*/, float /*distance*/) {}
    virtual bool calibrationActive() const { return false; }
    // CMainFrame::ClearM2Calibration.
    virtual void clearCalibration() {}
    // The beams page's multiple automatic exposure switched off.
    virtual void multipleExposureOff() {}

    // --- Beams page ---------------------------------------------------------------------------
    // The beams list (the frame's, under its M2 lock).
    virtual std::vector<M2BeamRow> beamRows() const { return {}; }
    virtual void setBeamRow(int /*index*/, const M2BeamRow& /*row*/) {}
    // The frame's ways of taking beams.
    virtual void setMultipleExposure(bool /*on*/) {}
    virtual void setMultipleManualAreas(bool /*on*/) {}
    virtual bool capturing() const { return false; }
    virtual bool bufferHoldsImages() const { return false; }
    virtual bool animating() const { return false; }
    // CMainFrame::RunM2Step on the current image.
    virtual void computeM2Beams() {}
    // The 2D view drawn again.
    virtual void redraw2D() {}
    // The current camera's image (its custom active area when one is in use, else the sensor).
    virtual int imageLeft() const { return 0; }
    virtual int imageWidth() const { return 2048; }
    virtual int imageHeight() const { return 2048; }
    // The 2D view's detection area set from the beams page (CPlot2D::SetRoiRect): stored for
    // the mode in force, shown back on the page, the step run again.
    virtual void setDetectionRegion(int /*left*/, int /*top*/, int /*bottom*/, int /*right*/) {}
};
