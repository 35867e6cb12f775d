#pragma once

#include "m2/CM2DiametersData.h"
#include "m2/M2BeamDetection.h"
#include "m2/M2CalibrationState.h"
#include "m2/M2LensFit.h"

#include <array>
#include <mutex>
#include <optional>
#include <vector>

class CImageRecord;
struct ProcessingState;

// What one run of the step reads once: the two ways of taking beams, the active mode's
// detection area (none outside the accessory modes), the exposure the set-up page shows.
struct M2StepSettings {
    bool multiExposure = false;
    bool multiManualAreas = false;
    std::optional<M2DetectionArea> area;
    float exposureMs = 0;
    float threshold = 13.5f;
};

// The records as the caustic graph draws them: lengths in pixels, diameters times the lens
// magnifications; the sensor fit's coefficients aX, bX, cX, aY, bY, cY (d^2 in um^2 over the
// sensor position in um).
struct M2GraphData {
    std::vector<CM2DiametersData> records;
    double largestDiameterY = 0;
    double magnificationX = 1;
    double magnificationY = 1;
    std::array<double, 6> coefficients{};
    int fitValid = 0;
};

// What a run leaves for the GUI thread, which hands it on after the M2 lock is released.
struct M2StepOutput {
    // False while a multiple-exposure cycle gathers its areas: nothing changes then.
    bool handOn = false;
    // The list the automatic detection left (it replaces the beams page's rows).
    std::optional<std::vector<M2BeamRow>> rows;
    std::vector<CM2DiametersData> records;
    M2GraphData graph;
    // The 2D view's overlays: X lengths as fractions of the image width, Y of its height.
    std::vector<CM2DiametersData> overlays;
    // The calibrated fit, when a calibration is active and five records or more came.
    std::optional<M2LensFitResult> lensFit;
    // A calibration of the Real Time or Calibration At Lens mode without the diameters at the
    // lens: the parameters are to be reset.
    bool lensMissing = false;
    // The sensor fit (or the calibrated one, which replaces the waist X by its z0 in metres).
    int fitValid = 0;
    double waistX = 0;
    double waistY = 0;
};

// The calibrated fit's inputs, gathered on the GUI thread before the step (the other instance's
// diameters may have to be asked for there).
struct M2LensFitRequest {
    M2LensFitInput input;
    bool lensMissing = false;
};

// The M2 accessory step of one image: its spots taken (detected, or the beams list's areas, in
// one pass or over a multiple-exposure cycle), their waist fitted on the sensor, the calibrated
// fit run, and the records scaled for the graph and the overlays.
//
// Thread context: the processing thread for live frames, the GUI thread for commands; every run
// and every change of the state below holds Lock(), which is also the lock under which the
// processing thread reads the exposure list, the beam count and the area index of
// ProcessingState. Nothing under the lock sends a message or waits for the GUI thread.
class M2AccessoryStep {
public:
    explicit M2AccessoryStep(ProcessingState& state);

    std::mutex& Lock();

    // One run over `image` (a copy of the current record), under Lock(). `lens` is given while
    // a calibration is active.
    M2StepOutput ComputeM2Beams(M2StepHost& host, const CImageRecord& image,
                                const M2StepSettings& settings, M2CalibrationState& calibration,
                                const std::optional<M2LensFitRequest>& lens);
    // The parabolas of the squared diameters over the sensor position; fewer than five records
    // only clear the fit-valid flag. Sets the reference position unless it is frozen.
    void FitM2Waist(const std::vector<CM2DiametersData>& records, double pixelSize,
                    M2CalibrationState& calibration);
    // The graph's and the overlays' copies of the records.
    static void ScaleM2Diameters(const std::vector<CM2DiametersData>& records, double mX, double mY,
                                 const CImageRecord& image, M2GraphData& graph,
                                 std::vector<CM2DiametersData>& overlays);
    // The calibrated fit of the records (five or more): the fit, or none when the lens
    // diameters are missing; the fit-valid flag and the waist follow.
    std::optional<M2LensFitResult> CalculateM2WithLens(const std::vector<CM2DiametersData>& records,
                                                       const M2CalibrationState& calibration,
                                                       const M2LensFitRequest& lens);
    // Entering or leaving a mode: the accumulator and both lists empty, no beam.
    void Reset();

    // The beams list (the beams page shows it): the detection's rectangles, or the user's.
    std::vector<M2BeamRow> m_rows;
    std::vector<CM2DiametersData> m_accumulator;
    std::vector<float> m_peakRatios;
    int m_smallestExposureIndex = 0;
    int m_fitValid = 0;
    double m_waistX = 0;
    double m_waistY = 0;
    std::array<double, 6> m_coefficients{};

private:
    ProcessingState& m_state;
};
