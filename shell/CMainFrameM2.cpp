// The M2 lens calibration of the accessory image: its state on the frame, the calibrated caustic
// fit of each image's spots, and the results the fit leaves with the image.
#include "shell/CMainFrame.h"

#include "platform/NamedEvent.h"
#include "shell/FrameServices.h"

M2CalibrationMode CMainFrame::m2CalibrationMode() const {
    if (m_m2StageCalibration != 0) {
        return M2CalibrationMode::MovingStage;
    }
    if (m_m2RealTime != 0) {
        return M2CalibrationMode::RealTime;
    }
    if (m_m2LensCalibration != 0) {
        return M2CalibrationMode::AtLens;
    }
    if (m_showSavedM2 != 0) {
        return M2CalibrationMode::ShowSaved;
    }
    return M2CalibrationMode::None;
}

CMainFrame::M2LensDiameters CMainFrame::GetM2LensDiameters() {
    if (m_m2LensCalibration != 0) {
        return {m_lensDiameterX, m_lensDiameterY};
    }
    const auto& services = frameServices();
    M2LensDiameters d{-1.0, -1.0};
    // Y is asked only when X came: a peer that is not there says so once.
    if (services.requestRemoteDiameterX) {
        d.x = services.requestRemoteDiameterX();
    }
    if (d.x != -1.0 && services.requestRemoteDiameterY) {
        d.y = services.requestRemoteDiameterY();
    }
    return d;
}

void CMainFrame::CalculateM2WithLens(const std::vector<CM2DiametersData>& records, double& mX,
                                     double& mY) {
    const M2CalibrationMode mode = m2CalibrationMode();
    const bool needsLens = mode == M2CalibrationMode::RealTime || mode == M2CalibrationMode::AtLens;
    M2LensDiameters lens;
    if (records.size() >= 5 && needsLens) {
        lens = GetM2LensDiameters();
    }
    CalculateM2WithLens(records, mX, mY, lens);
}

void CMainFrame::CalculateM2WithLens(const std::vector<CM2DiametersData>& records, double& mX,
                                     double& mY, const M2LensDiameters& lens) {
    if (records.size() < 5) {
        m_m2FitValid = 0;
        return;
    }
    m_m2FitValid = 1;
    const M2CalibrationMode mode = m2CalibrationMode();
    const bool needsLens = mode == M2CalibrationMode::RealTime || mode == M2CalibrationMode::AtLens;
    if (needsLens && lens.missing()) {
        resetM2Parameters();
        return;
    }

    M2LensFitInput in;
    in.mode = mode;
    {
        const auto lock = LockCurrentImage();
        in.pixelSize = m_currentImage.m_pixelSize;
    }
    if (needsLens) {
        in.lensDiameterX = lens.x;
        in.lensDiameterY = lens.y;
    }
    in.m2Factor = m_m2Correction != 0 ? 1.5 : 1.0;
    M2LensFitResult fit;
    {
        std::lock_guard lock(m_m2Step.Lock());
        fit = FitM2WithLens(records, m_m2Calibration, in);
    }
    mX = fit.beforeX.m;
    mY = fit.beforeY.m;
    showLensFit(fit);
}

void CMainFrame::showLensFit(const M2LensFitResult& fit) {
    m_m2LensFit = fit;
    m_m2WaistX = fit.afterX.z0;
    const M2CalibrationMode mode = m2CalibrationMode();
    // Saved results on show stay as they were saved; the fit only feeds the graph then.
    if (mode == M2CalibrationMode::ShowSaved) {
        return;
    }
    {
        std::lock_guard lock(m_m2Step.Lock());
        StoreM2LensFit(fit, m_m2Calibration, m_m2Results.m_results);
    }
    m_m2Results.m_m2L = fit.m2L;
    // GetResults on the current record, with the page's refresh outside the record's lock.
    m_m2Results.UpdateResults();
    const auto lock = LockCurrentImage();
    m_m2Results.m_results.CopyTo(m_currentImage);
}

void CMainFrame::ApplyM2Calibration(float wavelength, float focalLength, float lensSensorDistance) {
    {
        std::lock_guard lock(m_m2Step.Lock());
        m_m2Calibration.m_wavelength = wavelength;
        m_m2Calibration.m_focalLength = focalLength;
        m_m2Calibration.m_lensSensorDistance = lensSensorDistance;
        m_m2Calibration.m_calibrationActive = true;
    }
    m_m2Results.m_resultsShown = 1;
    m_m2Results.UpdateResults();

    if (GetM2LensDiameters().missing()) {
        resetM2Parameters();
        return;
    }
    if (m_bCapturing == 0 && m_animating == 0 && m_imageBuffer.GetCount() > 0) {
        ComputeM2Beams();
    }
    lumetra::platform::NamedEvent::signal("Need2DRedraw");
}

void CMainFrame::ClearM2Calibration() {
    {
        std::lock_guard lock(m_m2Step.Lock());
        m_m2Calibration.m_calibrationActive = false;
        m_m2Calibration.m_referenceFrozen = false;
    }
    m_m2LensFit.reset();
    m_m2Results.m_resultsShown = 0;
    m_m2Results.UpdateResults();
    if (m_m2AccessoryMode != 0 && m_bCapturing == 0 && m_animating == 0 &&
        m_imageBuffer.GetCount() > 0) {
        ComputeM2Beams();
        lumetra::platform::NamedEvent::signal("Need2DRedraw");
    }
    if (const auto& close = frameServices().closeM2Client) {
        close();
    }
}

void CMainFrame::RestoreSavedM2Calibration(const M2ResultRecord& results) {
    {
        std::lock_guard lock(m_m2Step.Lock());
        RestoreM2Calibration(results, m_m2Calibration);
    }
    if (m_bCapturing == 0 && m_imageBuffer.GetCount() > 0 && m_animating == 0) {
        ComputeM2Beams();
    }
    lumetra::platform::NamedEvent::signal("Need2DRedraw");
}
