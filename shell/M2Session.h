#pragma once

#include "camera/CImageBuffer.h"
#include "files/M2BufferImageNames.h"
#include "m2/CBeamImageList.h"
#include "m2/CM2DiametersData.h"
#include "m2/M2AccessoryStep.h"
#include "m2/M2CalibrationState.h"
#include "m2/M2LensFit.h"
#include "m2/M2ResultsModel.h"
#include "m2/ManualM2Session.h"
#include "shell/M2SessionHost.h"

#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

struct M2ResultRecord;
struct ProcessingState;

namespace lumetra::shell {

class M2FolderLock;

// The M2 state of the program: the accessory's modes and step, its lens calibration and last fit,
// the results the pages show, the manual list's images and the beam of the last quick save, and
// the run folder of the M2 buffer images with the lock that keeps other instances off it.
//
// GUI thread, but for what the step reads: the calibration, the step's lists and the detection
// areas are read and changed under step().Lock(), which the processing thread takes for each
// live frame.
//
// The session is made before the acquisition whose state its step works on (so that the
// acquisition's processing thread, which runs the step, is joined before the session goes), and
// is attached to that state and to the windows' host once both exist. Until then whatever needs
// the step or the host throws std::logic_error.
class M2Session {
public:
    M2Session();
    ~M2Session();
    M2Session(const M2Session&) = delete;
    M2Session& operator=(const M2Session&) = delete;

    // The acquisition state the step works on and the windows the session shows its results in;
    // once only.
    void attach(ProcessingState& state, M2SessionHost& host);
    bool attached() const { return m_step.has_value(); }

    // --- Modes ------------------------------------------------------------------------------
    // The accessory modes (1 on), saved results shown, and the M2 tools window and its advanced
    // variant open.
    int& stageCalibration() { return m_stageCalibration; }
    const int& stageCalibration() const { return m_stageCalibration; }
    int& realTime() { return m_realTime; }
    const int& realTime() const { return m_realTime; }
    int& lensCalibration() { return m_lensCalibration; }
    const int& lensCalibration() const { return m_lensCalibration; }
    int& showSaved() { return m_showSaved; }
    const int& showSaved() const { return m_showSaved; }
    int& toolsOpen() { return m_toolsOpen; }
    const int& toolsOpen() const { return m_toolsOpen; }
    int& advanced() { return m_advanced; }
    const int& advanced() const { return m_advanced; }
    // The calibration the fit uses: the first of the modes above that is on.
    M2CalibrationMode calibrationMode() const;

    // --- The accessory step and its lens calibration -------------------------------------------
    M2AccessoryStep& step();
    const M2AccessoryStep& step() const;
    M2CalibrationState& calibration() { return m_calibration; }
    const M2CalibrationState& calibration() const { return m_calibration; }
    // The diameters at the lens saved in Calibration At Lens mode (um; -1 while none is).
    double lensDiameterX() const { return m_lensDiameterX; }
    double lensDiameterY() const { return m_lensDiameterY; }
    void setLensDiameters(double x, double y);
    // Detection areas (rows from the image's bottom edge), of the Moving Stage calibration mode
    // and of the other modes; the calibration and parameters pages edit them.
    M2DetectionArea& calibrationArea() { return m_calibrationArea; }
    const M2DetectionArea& calibrationArea() const { return m_calibrationArea; }
    M2DetectionArea& beamArea() { return m_beamArea; }
    const M2DetectionArea& beamArea() const { return m_beamArea; }
    // The active mode's detection area; none outside the accessory modes.
    std::optional<M2DetectionArea> detectionArea() const;
    // `area` becomes the detection area of the mode in force (nothing outside the modes).
    void storeDetectionArea(const M2DetectionArea& area);
    float& threshold() { return m_threshold; }
    const float& threshold() const { return m_threshold; }

    // The measurement menu's M2 correction (1 on): the fits' M2 factor 1.5 instead of 1.
    int correction() const { return m_correction; }
    void setCorrection(bool on) { m_correction = on ? 1 : 0; }
    // The multi-camera link sends this instance's diameters to the M2 instance (1 on).
    int sendsDiameter() const { return m_sendsDiameter; }
    void setSendsDiameter(bool on) { m_sendsDiameter = on ? 1 : 0; }

    // --- Calibrations (GUI thread) -------------------------------------------------------------
    // The parameters page's Calibrate (nm, mm, mm): in force, the results shown, the curve page
    // told; the step run again on the current image when nothing captures or animates. Without
    // the diameters at the lens the parameters are reset instead.
    void applyLensCalibration(float wavelength, float focalLength, float lensSensorDistance);
    // Both pages' Reset: no calibration in force (its reference no longer frozen, the last
    // calibrated fit forgotten), the curve and results pages told, the step run again in an
    // accessory mode, the link to the other instance ended.
    void clearCalibration();
    // Saved results shown: their lens calibration in force, the step run on the current image
    // when nothing captures or animates, the views redrawn.
    void restoreSavedCalibration(const M2ResultRecord& results);
    // The calibration page's Calibrate: the Moving Stage calibration in force, the results and
    // curve pages told, the step run again on the current image when nothing captures.
    void calibrateMovingStage(const M2CalibrationState& values);
    // The parameters page's reset (the calibration cleared when there is no page).
    void resetParameters();
    // Under the step's lock: the calibration's reference position, kept from now on; whether a
    // calibration is in force.
    double referencePosition();
    void freezeReference();
    bool calibrationActive();
    // Under the step's lock: the beams list; row `index` replaced, or appended when it is the
    // row after the last (any other index changes nothing).
    std::vector<M2BeamRow> beamRows();
    void setBeamRow(int index, const M2BeamRow& row);

    // The diameters at the lens (um): the saved ones in Calibration At Lens mode, else the other
    // instance's; -1 when missing. GUI thread (the request may show a box).
    struct LensDiameters {
        double x = 0, y = 0;
        bool missing() const { return x == -1.0 || y == -1.0; }
    };
    LensDiameters lensDiameters();
    // The calibrated fit of one image's spots: with five or more, the results page and the
    // current record get the beam before and after the lens, and mX, mY (1.0 on entry) become
    // the lens magnifications. A missing diameter at the lens resets the parameters instead.
    // The first form asks for the diameters at the lens in the modes that need them (0 in the
    // others).
    void calculateWithLens(const std::vector<CM2DiametersData>& records, double& mX, double& mY);
    void calculateWithLens(const std::vector<CM2DiametersData>& records, double& mX, double& mY,
                           const LensDiameters& lens);

    // --- Mode switches (GUI thread) -----------------------------------------------------------
    // Commands 32895, 32894 and 32903: the accessory mode on, or off when it is on; Calibration At
    // Lens only once the diameters at the lens are saved. Entering is refused, with the reason
    // shown, while the live camera reads a reduced area or bins its pixels; the step's lists
    // are emptied and the step runs on the current image when nothing captures.
    void toggleStageCalibration();
    void toggleRealTime();
    void toggleLensCalibration();
    // Command 32897: the saved results of the current image shown, or no longer.
    void toggleShowSaved();
    // Command 32873: whichever mode is on (the diameter link to the M2 instance included) off.
    void leaveMode();
    // Command 32874: the measure page's diameters become the diameters at the lens; refused on
    // live images without background subtraction, and on an image without a measured beam
    // (the diameters saved before stay).
    void saveLensDiameters();

    // --- The step ---------------------------------------------------------------------------
    // The step on the current image: on the processing thread for live frames, on the GUI
    // thread for commands (left to the next frame while capturing). It computes under the M2
    // lock and hands its results to the GUI thread after it; the pages' state and the other
    // instance's diameters are taken on the GUI thread before it.
    void runStep();

    // --- What the last step or fit left ---------------------------------------------------------
    // The last fit on the sensor or along the beam: valid with five or more spots; the waist
    // positions (sensor um after the sensor fit, metres for X after the calibrated one).
    int fitValid() const { return m_fitValid; }
    double waistX() const { return m_waistX; }
    double waistY() const { return m_waistY; }
    // The last calibrated fit, for the caustic graph (its z scales and coefficients).
    const std::optional<M2LensFitResult>& lensFit() const { return m_lensFit; }
    // What the last step handed on (GUI thread): its records (um) and the caustic graph's data.
    const std::vector<CM2DiametersData>& records() const { return m_records; }
    const M2GraphData& graph() const { return m_graph; }
    // What the M2 results page shows.
    M2ResultsModel& results() { return m_results; }
    const M2ResultsModel& results() const { return m_results; }

    // --- Images ---------------------------------------------------------------------------------
    // The manual list's beams and their files; the file of the last load and the index shown.
    CBeamImageList& imageList() { return m_imageList; }
    const CBeamImageList& imageList() const { return m_imageList; }
    std::filesystem::path& currentImageFile() { return m_currentImageFile; }
    const std::filesystem::path& currentImageFile() const { return m_currentImageFile; }
    int& imageIndex() { return m_imageIndex; }
    const int& imageIndex() const { return m_imageIndex; }
    CImageBuffer& imageBuffer() { return m_imageBuffer; }
    const CImageBuffer& imageBuffer() const { return m_imageBuffer; }
    // Where the last quick save or M2 buffer image went (empty before the first), with the
    // image's results that the manual M2 list copies right after asking for a save.
    ManualM2Session::SavedBeam& lastSaved() { return m_lastSaved; }
    const ManualM2Session::SavedBeam& lastSaved() const { return m_lastSaved; }
    // The run folder of the M2 buffer images and their names.
    files::M2BufferImageNames& names() { return m_names; }
    const files::M2BufferImageNames& names() const { return m_names; }
    // The shared lock on `lockFile` for the whole run; the temporary folder is emptied first when
    // no other instance runs.
    void holdFolder(const std::filesystem::path& lockFile,
                    const std::filesystem::path& temporaryFolder);

private:
    // What the step takes on the GUI thread before it runs.
    struct StepInputs {
        M2StepSettings settings;
        std::optional<M2LensFitRequest> lens;
        analysis::MeasureModel* measure = nullptr;
    };
    StepInputs stepInputs();
    void showStep(M2StepOutput& out);
    // A calibrated fit into the results page and the current record (GUI thread).
    void showLensFit(const M2LensFitResult& fit);
    // The step run again on the current image when nothing captures or animates and the buffer
    // holds an image.
    bool stepCanRunAgain();
    void toggleAccessoryMode(int& flag, bool stageCalibration, bool atLens);
    ProcessingState& state();
    M2SessionHost& host();

    ProcessingState* m_state = nullptr;
    M2SessionHost* m_host = nullptr;
    int m_correction = 0;
    int m_sendsDiameter = 0;

    int m_stageCalibration = 0;
    int m_realTime = 0;
    int m_lensCalibration = 0;
    int m_showSaved = 0;
    int m_toolsOpen = 0;
    int m_advanced = 0;

    std::optional<M2AccessoryStep> m_step;
    M2CalibrationState m_calibration;
    double m_lensDiameterX = -1.0;
    double m_lensDiameterY = -1.0;
    M2DetectionArea m_calibrationArea;
    M2DetectionArea m_beamArea;
    float m_threshold = 13.5f;

    int m_fitValid = 0;
    double m_waistX = 0;
    double m_waistY = 0;
    std::optional<M2LensFitResult> m_lensFit;
    std::vector<CM2DiametersData> m_records;
    M2GraphData m_graph;
    M2ResultsModel m_results;

    CBeamImageList m_imageList;
    std::filesystem::path m_currentImageFile;
    int m_imageIndex = 0;
    CImageBuffer m_imageBuffer;
    ManualM2Session::SavedBeam m_lastSaved;
    files::M2BufferImageNames m_names;
    std::unique_ptr<M2FolderLock> m_folderLock;
};

} // namespace lumetra::shell
