#pragma once

// The stage scan settings that SETTINGS, START, START ISO SCAN, CALCULATE M2 and the M2 Setup
// share, and the pure rules of the Stage Settings dialog and the setup's scan range.

inline constexpr double kStageDefaultSpacingMm = 406.4 / 29;
inline constexpr double kStageCoarseSpacingMm = 406.4 / 9;
inline constexpr double kStageMinSpacingMm = 0.1;
// A scan may reach this far past the travel (rounding of the distances it was given in).
inline constexpr double kStageTravelSlackMm = 0.001;

struct StageScanSettings {
    double start = 180.23;
    double stop = 586.63;
    double spacing = kStageDefaultSpacingMm;
    int steps = 30;
    bool lastScan = false;
    double recommendedStart = 180.23;
    double recommendedStop = 586.63;
    double isoSpacing = kStageDefaultSpacingMm;
    int isoSteps = 10;
    // Whether the recommended range differs from both defaults (a calculation has set it).
    bool hasRecommendedRange() const;
};

// The steps a spacing gives over [start, stop], and the spacing of a number of steps.
int StageStepsFromSpacing(double start, double stop, double spacing);
double StageSpacingFromSteps(double start, double stop, int steps);

// Why a scan range cannot be scanned; nullptr when it can. The travel is the stage's (mm).
const char* StageScanRangeProblem(double start, double stop, double spacing, double travelMm);

// The M2 Setup's ISO range around the waist beam: start, stop, spacing (30 positions).
struct StageIsoRange {
    double start = 180.23;
    double stop = 586.63;
    double spacing = kStageDefaultSpacingMm;
};
StageIsoRange StageSetupIsoRange(double distanceMm, double waistDiameterUm, double wavelengthNm);

// CStageSettingDlg's state and rules, without the widgets.
class StageSettingModel {
public:
    double spacing = kStageDefaultSpacingMm;
    double start = 180.23;
    double stop = 586.63;
    int spacingMode = 1; // 0 specified distance, 1 specified steps
    int steps = 30;
    bool startAfterClose = false;
    bool fromLastScan = false;

    // Each returns the warning to show ("" none) after applying the field the user left.
    const char* leaveSpacing(double typed);
    const char* leaveSteps(int typed);
    void leaveStart(double typed);
    void leaveStop(double typed);
    // The warning OK gives, or "" when the settings may be confirmed.
    const char* confirmProblem() const;
    void opened(); // the spacing follows the steps, as the dialog shows it on opening

private:
    void followSpacingMode();
};
