#pragma once

#include "m2/CM2DiametersData.h"
#include "m2/CausticFit.h"
#include "m2/M2CalibrationState.h"

#include <span>

struct M2ResultRecord;

// The calibrated caustic fit of the accessory image: spots at sensor columns become distances
// from the lens, and the caustic of each axis is fitted there and carried back through the lens.
struct M2LensFitInput {
    M2CalibrationMode mode = M2CalibrationMode::None;
    double pixelSize = 5.5; // um
    // Diameters at the lens U (X) and V (Y), um, in the Real Time and Calibration At Lens modes;
    // 0 otherwise.
    double lensDiameterX = 0;
    double lensDiameterY = 0;
    // 1.5 with the M2 correction on.
    double m2Factor = 1.0;
};

struct M2LensFitResult {
    // z = ((p P - r) / 1e6) s + L / 1000 + o, in metres.
    double scaleX = 1, scaleY = 1;
    double offsetX = 0, offsetY = 0;
    CausticFit::Parabola parabolaX, parabolaY;
    CausticFit::Beam afterX, afterY;
    CausticFit::LensBeam beforeX, beforeY;
    // A second M2 of Y from the lens geometry.
    double m2L = 0;
};

// Needs at least two records (the Real Time scale reads the first two); callers fit five or more.
M2LensFitResult FitM2WithLens(std::span<const CM2DiametersData> records,
                              const M2CalibrationState& calibration, const M2LensFitInput& input);

// The fit's values into the results (the derived astigmatism fields are the results page's).
void StoreM2LensFit(const M2LensFitResult& fit, const M2CalibrationState& calibration,
                    M2ResultRecord& results);

// Saved results put their lens calibration back in force (Show Saved): wavelength, focal length,
// lens-sensor distance, z scales and reference position; the calibration becomes active.
void RestoreM2Calibration(const M2ResultRecord& results, M2CalibrationState& calibration);
