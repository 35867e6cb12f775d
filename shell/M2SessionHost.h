#pragma once

#include "m2/CM2DiametersData.h"
#include "m2/M2AccessoryStep.h"
#include "m2/M2CalibrationState.h"

#include <array>
#include <functional>
#include <optional>
#include <vector>

class CImageRecord;

namespace lumetra::analysis {
class MeasureModel;
}

namespace lumetra::shell {

// What the M2 session needs of the windows and of the other instance: the GUI thread, the
// capture and animation state, the camera's exposure, the measure page, the curve page, the 2D
// view, the parameters and beams pages. The program's frame implements every method; a window
// that is not there makes its calls do nothing.
class M2SessionHost {
public:
    virtual ~M2SessionHost() = default;

    // --- Threads -------------------------------------------------------------------------------
    virtual bool onGuiThread() const = 0;
    // Runs `work` on the GUI thread and waits for it (at once when called there); false when
    // shutdown has begun and it was dropped.
    virtual bool runOnGuiThread(const std::function<void()>& work) = 0;

    // --- Acquisition and pages (GUI thread) ----------------------------------------------------
    virtual bool capturing() const = 0;
    virtual bool animating() const = 0;
    // The current camera's exposure (ms).
    virtual float exposureMs() = 0;
    // The measure page's model that measures the step's spots; null without the page.
    virtual analysis::MeasureModel* measureModel() = 0;
    // The parameters page's Reset; false when there is no such page.
    virtual bool resetParametersPage() = 0;
    // The beams page's list shown again from the step's rows.
    virtual void refreshBeamsPage() = 0;
    // The 2D view drawn again.
    virtual void redraw2D() = 0;
    // The step's records, graph data and overlays were handed on.
    virtual void stepShown() = 0;

    // --- The other instance -----------------------------------------------------------------
    // Its measured diameters (um; -1 when it does not answer), and the end of the link.
    virtual double requestPeerDiameterX() = 0;
    virtual double requestPeerDiameterY() = 0;
    virtual void closePeerClient() = 0;

    // --- The curve page's caustic graph (each redraws the curve) --------------------------------
    virtual void curveLensZScales(double scaleX, double scaleY) = 0;
    // A lens calibration in force: focal length and lens-sensor distance (mm), reference position
    // and the z scales or diameters at the lens that the graph scales by.
    virtual void curveLensCalibration(float focalLength, float lensSensorDistance,
                                      float referencePosition, double scaleX, double scaleY) = 0;
    virtual void curveMovingStageCalibration(const M2CalibrationState& values) = 0;
    virtual void curveCalibrationCleared() = 0;
    // A step's graph data, drawn at the current record's pixel size and width.
    virtual void curveStepData(const M2GraphData& graph) = 0;

    // --- The mode switches' windows (GUI thread) -------------------------------------------------
    // Every optional page hidden.
    virtual void hideAllOptions() = 0;
    // The measure page's M2 choice back to its default.
    virtual void resetMeasureCombo() = 0;
    // The camera and the pages made ready for an accessory mode (manual exposure): false, with
    // the reason shown, while the live camera reads a reduced area or bins its pixels.
    virtual bool prepareAccessoryMode() = 0;
    // The normal layout of pages and tabs, or the M2 one of the mode (wasOn 1: leaving it).
    virtual void setLayout(int wasOn, int stageCalibration, int savedResults) = 0;
    // The measure page's definition, centre and orientation lists usable or not.
    virtual void enableMeasureLists(bool enable) = 0;
    // The results page shows the saved results of the current image.
    virtual void showSavedResultsOfCurrentImage() = 0;
    // The diameter link to the M2 instance ended (its command run again).
    virtual void stopSendingDiameter() = 0;
    // The shown images come from a file, not from the camera.
    virtual bool imagesFromFile() const = 0;
    // The measure page's second-moment diameters X and Y (um); none without the page.
    virtual std::optional<std::array<double, 2>> measuredDiameters() = 0;

    // --- The 2D view ----------------------------------------------------------------------------
    // The step's spots drawn over the image (X lengths as fractions of the width, Y of the
    // height, y counted downwards).
    virtual void showOverlays(const std::vector<CM2DiametersData>& overlays) = 0;
};

} // namespace lumetra::shell
