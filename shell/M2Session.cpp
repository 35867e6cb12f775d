#include "shell/M2Session.h"

#include "shell/M2FolderLock.h"

#include <mutex>

namespace lumetra::shell {

M2Session::M2Session(ProcessingState& state) : m_step(state) {}

M2Session::~M2Session() = default;

M2CalibrationMode M2Session::calibrationMode() const {
    if (m_stageCalibration != 0) {
        return M2CalibrationMode::MovingStage;
    }
    if (m_realTime != 0) {
        return M2CalibrationMode::RealTime;
    }
    if (m_lensCalibration != 0) {
        return M2CalibrationMode::AtLens;
    }
    if (m_showSaved != 0) {
        return M2CalibrationMode::ShowSaved;
    }
    return M2CalibrationMode::None;
}

std::optional<M2DetectionArea> M2Session::detectionArea() const {
    switch (calibrationMode()) {
    case M2CalibrationMode::MovingStage:
        return m_calibrationArea;
    case M2CalibrationMode::RealTime:
    case M2CalibrationMode::AtLens:
    case M2CalibrationMode::ShowSaved:
        return m_beamArea;
    case M2CalibrationMode::None:
        break;
    }
    return std::nullopt;
}

void M2Session::storeDetectionArea(const M2DetectionArea& area) {
    switch (calibrationMode()) {
    case M2CalibrationMode::MovingStage:
        m_calibrationArea = area;
        break;
    case M2CalibrationMode::RealTime:
    case M2CalibrationMode::AtLens:
    case M2CalibrationMode::ShowSaved:
        m_beamArea = area;
        break;
    case M2CalibrationMode::None:
        break;
    }
}

void M2Session::applyLensCalibration(float wavelength, float focalLength,
                                     float lensSensorDistance) {
    std::lock_guard lock(m_step.Lock());
    m_calibration.m_wavelength = wavelength;
    m_calibration.m_focalLength = focalLength;
    m_calibration.m_lensSensorDistance = lensSensorDistance;
    m_calibration.m_calibrationActive = true;
}

void M2Session::deactivateCalibration() {
    {
        std::lock_guard lock(m_step.Lock());
        m_calibration.m_calibrationActive = false;
        m_calibration.m_referenceFrozen = false;
    }
    m_lensFit.reset();
}

void M2Session::restoreCalibration(const M2ResultRecord& results) {
    std::lock_guard lock(m_step.Lock());
    RestoreM2Calibration(results, m_calibration);
}

void M2Session::calibrateMovingStage(const M2CalibrationState& values) {
    std::lock_guard lock(m_step.Lock());
    M2CalibrationState& c = m_calibration;
    c.m_waist1X = values.m_waist1X;
    c.m_waist2X = values.m_waist2X;
    c.m_waist1Y = values.m_waist1Y;
    c.m_waist2Y = values.m_waist2Y;
    c.m_wavelength = values.m_wavelength;
    c.m_focalLength = values.m_focalLength;
    c.m_lensSensorDistance = values.m_lensSensorDistance;
    c.m_moveDistance = values.m_moveDistance;
    c.m_referencePosition = values.m_referencePosition;
    c.m_calibrationActive = true;
}

double M2Session::referencePosition() {
    std::lock_guard lock(m_step.Lock());
    return m_calibration.m_referencePosition;
}

void M2Session::holdFolder(const std::filesystem::path& lockFile,
                           const std::filesystem::path& temporaryFolder) {
    m_folderLock = std::make_unique<M2FolderLock>(lockFile);
    m_folderLock->clearIfAlone(temporaryFolder);
}

} // namespace lumetra::shell
