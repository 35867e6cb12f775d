/*
 * Holds the arithmetic and the checks behind a stage scan's range, spacing and number of steps,
 * with no widgets and no link to the stage. Spacing and steps describe the same range, so the
 * model keeps one as the user's choice and derives the other each time a field is left. Values out
 * of bounds are replaced at once, and confirmProblem() judges the result as a whole.
 */
#include "m2/StageScanSettings.h"

#include "m2/StageLink.h"

#include <cmath>

// Both ends must have moved, so a range that still has one end at its default counts as not
// recommended. Exact comparison works because the defaults are the same literals.
bool StageScanSettings::hasRecommendedRange() const {
    return recommendedStart != 180.23 && recommendedStop != 586.63;
}

// Counts positions, both ends included, hence the + 1: 406.4 mm at a spacing of 100 is 5.064 and
// gives 5. The spacing must not be 0.
int StageStepsFromSpacing(double start, double stop, double spacing) {
    // Rounded down at the thousandth so that a spacing that divides the range exactly is not
    // lost to the binary fraction.
    return static_cast<int>(std::floor(1000.0 * ((stop - start) / spacing + 1.0)) / 1000.0);
}

// Needs at least 2 steps, as 1 would divide by zero. 30 steps over 406.4 mm have 29 gaps of about
// 14.01 mm.
double StageSpacingFromSteps(double start, double stop, int steps) {
    return (stop - start) / (steps - 1);
}

const char* StageScanRangeProblem(double start, double stop, double spacing, double travelMm) {
    // The negated tests here and for the spacing also reject NaN, for which every ordered
    // comparison is false.
    if (!(start < stop)) {
        return "Maximum Distance must be higher than the Minimum Distance.";
    }
    if (!(spacing >= kStageMinSpacingMm)) {
        return "Please change the settings.\nMinimum Distance is 0.1 mm.";
    }
    if (start < kStageShortestDistanceMm - kStageTravelSlackMm ||
        stop > kStageShortestDistanceMm + travelMm + kStageTravelSlackMm) {
        return "Please change the settings.\nThe scan range must lie inside the stage's travel.";
    }
    return nullptr;
}

// Reaches 3.5 Rayleigh lengths to each side of the waist. A 200 µm waist at 1064 nm has zR of
// about 29.5 mm, so half is about 103.3 mm; at distance 400 the range is about 296.7 to 503.3 with
// a spacing of 7.13.
StageIsoRange StageSetupIsoRange(double distanceMm, double waistDiameterUm, double wavelengthNm) {
    StageIsoRange range;
    const double radiusUm = waistDiameterUm / 2;
    const double zR = M_PI * radiusUm * radiusUm / (wavelengthNm / 1000.0); // µm
    const double half = 3.5 * zR / 1000.0;                                  // mm
    // A zero waist or wavelength fails this test and leaves the full default range.
    if (half > 0 && std::isfinite(half)) {
        range.start = std::max(distanceMm - half, 180.23);
        const double far = distanceMm + half;
        range.stop = far > 180.23 && far < 586.63 ? far : 586.63;
    }
    range.spacing = (range.stop - range.start) / 29;
    return range;
}

void StageSettingModel::opened() {
    spacingMode = 1;
    spacing = StageSpacingFromSteps(start, stop, steps);
}

const char* StageSettingModel::leaveSpacing(double typed) {
    const char* warning = "";
    spacing = typed;
    // Written as a negation so that NaN is raised to the minimum too.
    if (!(spacing >= kStageMinSpacingMm)) {
        warning = "Minimum Distance is 0.1 mm.";
        spacing = kStageMinSpacingMm;
    }
    steps = StageStepsFromSpacing(start, stop, spacing);
    return warning;
}

const char* StageSettingModel::leaveSteps(int typed) {
    const char* warning = "";
    steps = typed;
    if (steps < 2) {
        warning = "Minimum number of steps is 2.";
        steps = 2;
    }
    spacing = StageSpacingFromSteps(start, stop, steps);
    return warning;
}

// After a range change the field the user specified stays and the other is recomputed: steps are
// kept in mode 1, spacing otherwise.
void StageSettingModel::followSpacingMode() {
    if (spacingMode == 1) {
        spacing = StageSpacingFromSteps(start, stop, steps);
    } else {
        steps = StageStepsFromSpacing(start, stop, spacing);
    }
}

void StageSettingModel::leaveStart(double typed) {
    // An entry out of range becomes the default end, not the nearest limit: 600 typed as the start
    // gives 180.23. The 0.0001 margin lets a rounded limit pass.
    start = typed < 180.2299 || typed > 586.6301 || !std::isfinite(typed) ? 180.23 : typed;
    followSpacingMode();
}

void StageSettingModel::leaveStop(double typed) {
    stop = typed < 180.2299 || typed > 586.6301 || !std::isfinite(typed) ? 586.63 : typed;
    followSpacingMode();
}

// Equal ends pass the first test but fail a later one: in mode 1 their spacing is 0, in mode 0
// they give a single step.
const char* StageSettingModel::confirmProblem() const {
    if (start > stop) {
        return "Maximum Distance must be higher than the Minimum Distance.";
    }
    if (!(spacing >= kStageMinSpacingMm)) {
        return "Please change the settings.\nMinimum Distance is 0.1 mm.";
    }
    if (steps < 2) {
        return "Please change the settings.\nMinium number of steps is 2.";
    }
    return "";
}
