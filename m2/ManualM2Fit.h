#pragma once

#include "m2/CM2ManualDiameters.h"
#include "m2/M2ResultRecord.h"

#include <span>

// The nearest and farthest lens-to-sensor distances of the stage (mm): they bound the lens
// advice, the ISO scan and the distance entries.
inline constexpr double kManualNearestMm = 180.23;
inline constexpr double kManualFarthestMm = 586.63;

struct ManualM2FitOptions {
    bool setup = false;    // an M2 Setup runs: lens advice and the caustic-complete test
    bool refit = false;    // the waist refit (CALCULATE only)
    bool messages = false; // the fewer-than-five message may show
    double wavelengthNm = 1064;
    double focalMm = 300;
    bool advancedMode = false;
    // The camera set-up's "1024x1024" active area is chosen.
    bool activeArea1024 = false;
};

// d^2 = a z^2 + b z + c in the list's units (um^2, mm), for the curve.
struct ManualM2CurveFit {
    double a = 0, b = 0, c = 0;
    double z0 = 0; // mm
    double zR = 0; // mm
};

struct ManualM2FitOutcome {
    enum class Advice { None, ShorterLens, LongerLens, SetActiveArea };
    bool tooFew = false;
    Advice advice = Advice::None;
    bool causticComplete = false;
    // Results were computed (`results`, `magnificationX/Y` are valid).
    bool resultsStored = false;
    // The result-ready flag the frame keeps.
    bool resultReady = false;
    // "M2 cannot be calculated." (M2 below 1 from the CALCULATE button outside a setup).
    bool showBelowOneMessage = false;
    // The first fit was invalid (4ac - b^2 <= 0 on an axis).
    bool invalid = false;
    // Caustic range, mm.
    double rangeLow = 0, rangeHigh = 0, highestWaist = 0;
    // Set once the first fit ran (the curve gets it and the rows even when no results follow).
    bool curveFitted = false;
    ManualM2CurveFit curveX, curveY;
    // Axis fields, wavelength, z scales and focal length filled; the rest left at 0.
    M2ResultRecord results;
    double magnificationX = 0, magnificationY = 0;
};

// The ISO 11146 caustic of the manual list, rows in ascending distance: both fits, the waist
// refit, the lens advice and the caustic-complete test, M2 and the values before the lens.
// Every fit solves about the mean abscissa so that exact data give exact M2.
ManualM2FitOutcome CalculateManualM2(std::span<const CM2ManualDiameters> rows,
                                     const ManualM2FitOptions& options);

// The ISO scan's recommended range from a caustic range (mm): {start, stop}.
struct IsoScanRange {
    double start = kManualNearestMm;
    double stop = kManualFarthestMm;
};
IsoScanRange IsoScanRangeFromCaustic(double low, double high);

// The long "M2 cannot be calculated." text.
extern const char* const kM2CannotBeCalculatedText;
