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

#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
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
class M2Session {
public:
    explicit M2Session(ProcessingState& state);
    ~M2Session();
    M2Session(const M2Session&) = delete;
    M2Session& operator=(const M2Session&) = delete;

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
    M2AccessoryStep& step() { return m_step; }
    const M2AccessoryStep& step() const { return m_step; }
    M2CalibrationState& calibration() { return m_calibration; }
    const M2CalibrationState& calibration() const { return m_calibration; }
    // The diameters at the lens saved in Calibration At Lens mode (um; -1 while none is).
    double& lensDiameterX() { return m_lensDiameterX; }
    const double& lensDiameterX() const { return m_lensDiameterX; }
    double& lensDiameterY() { return m_lensDiameterY; }
    const double& lensDiameterY() const { return m_lensDiameterY; }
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

    // Each under the step's lock: the lens calibration of the parameters page in force; none in
    // force (its reference position no longer frozen, the last calibrated fit forgotten); the
    // calibration of saved results; the Moving Stage calibration of the calibration page.
    void applyLensCalibration(float wavelength, float focalLength, float lensSensorDistance);
    void deactivateCalibration();
    void restoreCalibration(const M2ResultRecord& results);
    void calibrateMovingStage(const M2CalibrationState& values);
    double referencePosition();

    // --- What the last step or fit left ---------------------------------------------------------
    // The last fit on the sensor or along the beam: valid with five or more spots; the waist
    // positions (sensor um after the sensor fit, metres for X after the calibrated one).
    int& fitValid() { return m_fitValid; }
    const int& fitValid() const { return m_fitValid; }
    double& waistX() { return m_waistX; }
    const double& waistX() const { return m_waistX; }
    double& waistY() { return m_waistY; }
    const double& waistY() const { return m_waistY; }
    // The last calibrated fit, for the caustic graph (its z scales and coefficients).
    std::optional<M2LensFitResult>& lensFit() { return m_lensFit; }
    const std::optional<M2LensFitResult>& lensFit() const { return m_lensFit; }
    // What the last step handed on (GUI thread): its records (um) and the caustic graph's data.
    std::vector<CM2DiametersData>& records() { return m_records; }
    const std::vector<CM2DiametersData>& records() const { return m_records; }
    M2GraphData& graph() { return m_graph; }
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
    // The M2 file given on the command line, opened once the program has started.
    std::string& filePath() { return m_filePath; }
    const std::string& filePath() const { return m_filePath; }
    // The run folder of the M2 buffer images and their names.
    files::M2BufferImageNames& names() { return m_names; }
    const files::M2BufferImageNames& names() const { return m_names; }
    // The shared lock on `lockFile` for the whole run; the temporary folder is emptied first when
    // no other instance runs.
    void holdFolder(const std::filesystem::path& lockFile,
                    const std::filesystem::path& temporaryFolder);

private:
    int m_stageCalibration = 0;
    int m_realTime = 0;
    int m_lensCalibration = 0;
    int m_showSaved = 0;
    int m_toolsOpen = 0;
    int m_advanced = 0;

    M2AccessoryStep m_step;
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
    std::string m_filePath;
    files::M2BufferImageNames m_names;
    std::unique_ptr<M2FolderLock> m_folderLock;
};

} // namespace lumetra::shell
