// The M2 lens calibration of the accessory image: its state on the frame, the calibrated caustic
// fit of each image's spots, and the results the fit leaves with the image.
#include "shell/CMainFrame.h"

#include "m2/CTabM2Curve.h"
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
        const auto lock = m_acquisition.LockCurrentImage();
        in.pixelSize = m_acquisition.m_currentImage.m_pixelSize;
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
    // The lens modes' graph takes its z scale from each fit; the Moving Stage one from the
    // calibration itself.
    if (m_pTabM2Curve != nullptr && mode != M2CalibrationMode::MovingStage &&
        mode != M2CalibrationMode::None) {
        m_pTabM2Curve->graph().SetLensZScales(fit.scaleX, fit.scaleY);
    }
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
    const auto lock = m_acquisition.LockCurrentImage();
    m_m2Results.m_results.CopyTo(m_acquisition.m_currentImage);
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

    const M2LensDiameters lens = GetM2LensDiameters();
    if (lens.missing()) {
        resetM2Parameters();
        return;
    }
    if (m_pTabM2Curve != nullptr) {
        float reference = 0;
        {
            std::lock_guard lock(m_m2Step.Lock());
            reference = static_cast<float>(m_m2Calibration.m_referencePosition);
        }
        m_pTabM2Curve->graph().SetLensCalibration(focalLength, lensSensorDistance, reference,
                                                  lens.x / 1e6, lens.y / 1e6);
        updateM2Curve();
    }
    if (m_acquisition.m_bCapturing == 0 && m_animating == 0 &&
        m_acquisition.m_imageBuffer.GetCount() > 0) {
        RunM2Step();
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
    if (m_pTabM2Curve != nullptr) {
        m_pTabM2Curve->graph().ClearCalibration();
        updateM2Curve();
    }
    m_m2Results.m_resultsShown = 0;
    m_m2Results.UpdateResults();
    if (m_acquisition.m_m2AccessoryMode != 0 && m_acquisition.m_bCapturing == 0 &&
        m_animating == 0 && m_acquisition.m_imageBuffer.GetCount() > 0) {
        RunM2Step();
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
    if (m_pTabM2Curve != nullptr) {
        m_pTabM2Curve->graph().SetLensCalibration(static_cast<float>(results.m_dFocalLength),
                                                  static_cast<float>(results.m_dLensSensorDistance),
                                                  static_cast<float>(results.m_dReferencePosition),
                                                  results.m_dZScaleX, results.m_dZScaleY);
        updateM2Curve();
    }
    if (m_acquisition.m_bCapturing == 0 && m_acquisition.m_imageBuffer.GetCount() > 0 &&
        m_animating == 0) {
        RunM2Step();
    }
    lumetra::platform::NamedEvent::signal("Need2DRedraw");
}

void CMainFrame::CalibrateM2MovingStage(const M2CalibrationState& values) {
    {
        std::lock_guard lock(m_m2Step.Lock());
        M2CalibrationState& c = m_m2Calibration;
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
    m_m2Results.m_resultsShown = 1;
    m_m2Results.UpdateResults();
    if (m_pTabM2Curve != nullptr) {
        const auto f = [](double v) { return static_cast<float>(v); };
        m_pTabM2Curve->graph().SetMovingStageCalibration(
            f(values.m_waist1X), f(values.m_waist1Y), f(values.m_waist2X), f(values.m_waist2Y),
            f(values.m_focalLength), f(values.m_lensSensorDistance), f(values.m_moveDistance),
            f(values.m_referencePosition));
        updateM2Curve();
    }
    if (m_acquisition.m_bCapturing == 0 && m_animating == 0 &&
        m_acquisition.m_imageBuffer.GetCount() > 0) {
        RunM2Step();
    }
    lumetra::platform::NamedEvent::signal("Need2DRedraw");
}

void CMainFrame::updateM2Curve() {
    if (m_pTabM2Curve != nullptr) {
        m_pTabM2Curve->UpdateCurve();
        m_pTabM2Curve->repaintGraph();
    }
}
