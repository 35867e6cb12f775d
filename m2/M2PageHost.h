#pragma once

#include "m2/M2BeamDetection.h"
#include "m2/M2CalibrationState.h"

#include <vector>

class M2ResultsModel;
struct M2ResultRecord;

// What the M2 settings pages need of the rest of the program: the frame's M2 state, the curve
// page and the 2D view. GUI thread only.
class M2PageHost {
public:
    virtual ~M2PageHost() = default;

    // --- Results page ----------------------------------------------------------------------
    // The results the results page shows; the fits write them.
    virtual M2ResultsModel& results() = 0;
    // Saved results shown: their lens calibration in force again on the frame, the curve page
    // told that a calibration is in force, the step run on the current image when nothing
    // captures or animates, and the 2D view and the caustic graph redrawn.
    virtual void restoreSavedCalibration(const M2ResultRecord& results) = 0;

    // --- Calibration and parameters pages ---------------------------------------------------
    // The accessory mode in force.
    virtual M2CalibrationMode mode() const = 0;
    // The last sensor fit: valid with five spots or more; its waists and the reference position
    // (sensor um).
    virtual int fitValid() const = 0;
    virtual double waistX() const = 0;
    virtual double waistY() const = 0;
    virtual double referencePosition() const = 0;
    virtual void freezeReference() = 0;
    // The Moving Stage calibration in force: `values`' waists, wavelength, focal length,
    // lens-sensor distance, move distance and reference position; the results and the curve
    // pages follow, the step runs again on the current image when nothing captures or animates.
    virtual void calibrateMovingStage(const M2CalibrationState& values) = 0;
    // The parameters page's Calibrate (nm, mm, mm): the lens calibration in force.
    virtual void applyLensCalibration(float wavelength, float focal, float distance) = 0;
    virtual bool calibrationActive() const = 0;
    // No calibration in force: the curve and results pages told, the step run again.
    virtual void clearCalibration() = 0;
    // The beams page's multiple automatic exposure switched off.
    virtual void multipleExposureOff() = 0;

    // --- Beams page ---------------------------------------------------------------------------
    // The beams list (the frame's, under its M2 lock).
    virtual std::vector<M2BeamRow> beamRows() const = 0;
    virtual void setBeamRow(int index, const M2BeamRow& row) = 0;
    // The row selected in the list: in multiple-exposure mode the frames of its exposure entry
    // are the ones displayed.
    virtual void showExposureEntry(int row) = 0;
    // The frame's ways of taking beams.
    virtual void setMultipleExposure(bool on) = 0;
    virtual void setMultipleManualAreas(bool on) = 0;
    virtual bool capturing() const = 0;
    virtual bool bufferHoldsImages() const = 0;
    virtual bool animating() const = 0;
    // The M2 step on the current image.
    virtual void computeM2Beams() = 0;
    // The 2D view drawn again.
    virtual void redraw2D() = 0;
    // The current camera's image (its custom active area when one is in use, else the sensor).
    virtual int imageLeft() const = 0;
    virtual int imageWidth() const = 0;
    virtual int imageHeight() const = 0;
    // The 2D view's detection area set from the beams page (CPlot2D::SetRoiRect): stored for
    // the mode in force, shown back on the page, the step run again.
    virtual void setDetectionRegion(int left, int top, int bottom, int right) = 0;
};
