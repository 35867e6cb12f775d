// The M2 lens calibration of the accessory image: its state on the frame, the calibrated caustic
// fit of each image's spots, and the results the fit leaves with the image.
#include "shell/CMainFrame.h"

#include "m2/CTabM2Curve.h"
#include "platform/NamedEvent.h"
#include "shell/FrameHosts.h"

// A lens calibration held on the frame answers at once; without one the remote peer is asked. The
// value -1.0 stands for no answer, and callers test it through missing().
CMainFrame::M2LensDiameters CMainFrame::GetM2LensDiameters() {
    if (m_m2.lensCalibration() != 0) {
        return {m_m2.lensDiameterX(), m_m2.lensDiameterY()};
    }
    auto& links = lumetra::shell::frameHosts().remoteLinks();
    M2LensDiameters d{-1.0, -1.0};
    // Y is asked only when X came: a peer that is not there says so once.
    d.x = links.requestRemoteDiameterX();
    if (d.x != -1.0) {
        d.y = links.requestRemoteDiameterY();
    }
    return d;
}

// Fetches the lens diameters only when the fit will use them, which spares a request to the peer
// with fewer than five records or in a mode that needs no lens. The default lens value passed on
// is then never read.
void CMainFrame::CalculateM2WithLens(const std::vector<CM2DiametersData>& records, double& mX,
                                     double& mY) {
    const M2CalibrationMode mode = m_m2.calibrationMode();
    const bool needsLens = mode == M2CalibrationMode::RealTime || mode == M2CalibrationMode::AtLens;
    M2LensDiameters lens;
    if (records.size() >= 5 && needsLens) {
        lens = GetM2LensDiameters();
    }
    CalculateM2WithLens(records, mX, mY, lens);
}

// Needs five records or more, and lens diameters in the RealTime and AtLens modes. When either is
// lacking it returns without a fit, and mX and mY keep the caller's values.
void CMainFrame::CalculateM2WithLens(const std::vector<CM2DiametersData>& records, double& mX,
                                     double& mY, const M2LensDiameters& lens) {
    if (records.size() < 5) {
        m_m2.fitValid() = 0;
        return;
    }
    m_m2.fitValid() = 1;
    const M2CalibrationMode mode = m_m2.calibrationMode();
    const bool needsLens = mode == M2CalibrationMode::RealTime || mode == M2CalibrationMode::AtLens;
    if (needsLens && lens.missing()) {
        resetM2Parameters();
        return;
    }

    M2LensFitInput in;
    in.mode = mode;
    {
        // Held just long enough to read the pixel size, and released before the step's lock is
        // taken, so the two are never nested here.
        const auto lock = m_acquisition.lockCurrentImage();
        in.pixelSize = m_acquisition.m_currentImage.m_pixelSize;
    }
    if (needsLens) {
        in.lensDiameterX = lens.x;
        in.lensDiameterY = lens.y;
    }
    in.m2Factor = m_m2Correction != 0 ? 1.5 : 1.0;
    M2LensFitResult fit;
    {
        // Covers the records and the calibration during the fit. It is released before
        // showLensFit, which takes the same lock again.
        std::lock_guard lock(m_m2.step().Lock());
        fit = FitM2WithLens(records, m_m2.calibration(), in);
    }
    // The caller gets the values from the side before the lens, while showLensFit keeps the waist
    // from the side after it.
    mX = fit.beforeX.m;
    mY = fit.beforeY.m;
    showLensFit(fit);
}

// The fit and its waist are kept in every mode, ShowSaved included; only the stored results depend
// on the mode.
void CMainFrame::showLensFit(const M2LensFitResult& fit) {
    m_m2.lensFit() = fit;
    m_m2.waistX() = fit.afterX.z0;
    const M2CalibrationMode mode = m_m2.calibrationMode();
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
        // The results are filled under the step's lock, refreshed with no lock held, and copied to
        // the current image under that image's lock. The order matters, as CopyTo passes on what
        // the two steps before it have left.
        std::lock_guard lock(m_m2.step().Lock());
        StoreM2LensFit(fit, m_m2.calibration(), m_m2.results().m_results);
    }
    m_m2.results().m_m2L = fit.m2L;
    // GetResults on the current record, with the page's refresh outside the record's lock.
    m_m2.results().UpdateResults();
    const auto lock = m_acquisition.lockCurrentImage();
    m_m2.results().m_results.CopyTo(m_acquisition.m_currentImage);
}

// The calibration is stored and the results are shown even if no lens diameters can be had. In
// that case the parameters are reset and the graph, the step and the redraw are left out.
void CMainFrame::ApplyM2Calibration(float wavelength, float focalLength, float lensSensorDistance) {
    m_m2.applyLensCalibration(wavelength, focalLength, lensSensorDistance);
    m_m2.results().m_resultsShown = 1;
    m_m2.results().UpdateResults();

    const M2LensDiameters lens = GetM2LensDiameters();
    if (lens.missing()) {
        resetM2Parameters();
        return;
    }
    if (m_pTabM2Curve != nullptr) {
        const auto reference = static_cast<float>(m_m2.referencePosition());
        // The diameters are scaled down by a million for the graph: 5000 becomes 0.005.
        m_pTabM2Curve->graph().SetLensCalibration(focalLength, lensSensorDistance, reference,
                                                  lens.x / 1e6, lens.y / 1e6);
        updateM2Curve();
    }
    // The step is run by hand only when no capture or animation is bringing frames and the buffer
    // has an image to work on.
    if (m_acquisition.m_bCapturing == 0 && m_acquisition.animating() == 0 &&
        m_acquisition.m_imageBuffer.GetCount() > 0) {
        RunM2Step();
    }
    lumetra::platform::NamedEvent::signal("Need2DRedraw");
}

void CMainFrame::ClearM2Calibration() {
    m_m2.deactivateCalibration();
    if (m_pTabM2Curve != nullptr) {
        m_pTabM2Curve->graph().ClearCalibration();
        updateM2Curve();
    }
    m_m2.results().m_resultsShown = 0;
    m_m2.results().UpdateResults();
    // Unlike the calibrating methods, this one runs the step only in accessory mode, and signals
    // the redraw only together with it.
    if (m_acquisition.m_m2AccessoryMode != 0 && m_acquisition.m_bCapturing == 0 &&
        m_acquisition.animating() == 0 && m_acquisition.m_imageBuffer.GetCount() > 0) {
        RunM2Step();
        lumetra::platform::NamedEvent::signal("Need2DRedraw");
    }
    // Done whatever the state above, since without a calibration the peer's lens diameters are no
    // longer needed.
    lumetra::shell::frameHosts().remoteLinks().closeM2Client();
}

// Asks no peer for lens diameters: the z scales saved with the results go to the graph in the
// place where ApplyM2Calibration passes the scaled diameters.
void CMainFrame::RestoreSavedM2Calibration(const M2ResultRecord& results) {
    m_m2.restoreCalibration(results);
    if (m_pTabM2Curve != nullptr) {
        m_pTabM2Curve->graph().SetLensCalibration(static_cast<float>(results.m_dFocalLength),
                                                  static_cast<float>(results.m_dLensSensorDistance),
                                                  static_cast<float>(results.m_dReferencePosition),
                                                  results.m_dZScaleX, results.m_dZScaleY);
        updateM2Curve();
    }
    if (m_acquisition.m_bCapturing == 0 && m_acquisition.m_imageBuffer.GetCount() > 0 &&
        m_acquisition.animating() == 0) {
        RunM2Step();
    }
    lumetra::platform::NamedEvent::signal("Need2DRedraw");
}

// Works from the two waists and the distance moved, so no lens diameters are fetched and there is
// no early return. The graph takes floats, hence the narrowing.
void CMainFrame::CalibrateM2MovingStage(const M2CalibrationState& values) {
    m_m2.calibrateMovingStage(values);
    m_m2.results().m_resultsShown = 1;
    m_m2.results().UpdateResults();
    if (m_pTabM2Curve != nullptr) {
        const auto f = [](double v) { return static_cast<float>(v); };
        m_pTabM2Curve->graph().SetMovingStageCalibration(
            f(values.m_waist1X), f(values.m_waist1Y), f(values.m_waist2X), f(values.m_waist2Y),
            f(values.m_focalLength), f(values.m_lensSensorDistance), f(values.m_moveDistance),
            f(values.m_referencePosition));
        updateM2Curve();
    }
    if (m_acquisition.m_bCapturing == 0 && m_acquisition.animating() == 0 &&
        m_acquisition.m_imageBuffer.GetCount() > 0) {
        RunM2Step();
    }
    lumetra::platform::NamedEvent::signal("Need2DRedraw");
}

// The curve is worked out before it is painted. Callers change the graph's calibration first, then
// call this.
void CMainFrame::updateM2Curve() {
    if (m_pTabM2Curve != nullptr) {
        m_pTabM2Curve->UpdateCurve();
        m_pTabM2Curve->repaintGraph();
    }
}
