/*
 * Runs the M2 measurement of the current image and keeps its calibration, mode flags and last fit
 * in step with the windows. A command changes flags or calibration values, then calls runStep,
 * which gathers inputs on the GUI thread, computes under the step's lock and passes the output to
 * showStep on the GUI thread. From there a calibrated fit goes through showLensFit into the
 * results model and the current image record. attach must come before whatever uses the step, the
 * state or the host. The step's lock and the image mutex are taken one after the other, not
 * nested.
 */
#include "shell/M2Session.h"

#include "camera/ProcessingState.h"
#include "m2/M2MeasureSpots.h"
#include "m2/M2ResultRecord.h"
#include "platform/MessageBox.h"
#include "shell/M2FolderLock.h"

#include <mutex>
#include <stdexcept>

namespace lumetra::shell {

M2Session::M2Session() = default;

// Defined here, where M2FolderLock is a complete type: the unique_ptr member cannot delete a type
// that is only forward declared, as it is in the header.
M2Session::~M2Session() = default;

void M2Session::attach(ProcessingState& state, M2SessionHost& host) {
    if (m_step.has_value()) {
        throw std::logic_error("the M2 session is attached once");
    }
    m_state = &state;
    m_host = &host;
    // Filled last, because m_step having a value is what marks the session as attached. If
    // building the step throws, step(), state() and host() keep refusing.
    m_step.emplace(state);
}

M2AccessoryStep& M2Session::step() {
    if (!m_step.has_value()) {
        throw std::logic_error("the M2 step is used before its acquisition state exists");
    }
    return *m_step;
}

const M2AccessoryStep& M2Session::step() const {
    return const_cast<M2Session*>(this)->step();
}

ProcessingState& M2Session::state() {
    // Called for its check alone: it throws before attach, so the pointer below is not
    // dereferenced while null.
    step();
    return *m_state;
}

M2SessionHost& M2Session::host() {
    step();
    return *m_host;
}

// The order of the tests settles which mode counts when several flags are set: with
// m_stageCalibration and m_realTime both 1 the answer is MovingStage. The detection area, the fit
// and the graph scaling all follow this answer.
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

double M2Session::referencePosition() {
    std::lock_guard lock(step().Lock());
    return m_calibration.m_referencePosition;
}

void M2Session::freezeReference() {
    std::lock_guard lock(step().Lock());
    m_calibration.m_referenceFrozen = true;
}

bool M2Session::calibrationActive() {
    std::lock_guard lock(step().Lock());
    return m_calibration.m_calibrationActive;
}

std::vector<M2BeamRow> M2Session::beamRows() {
    std::lock_guard lock(step().Lock());
    // The copy is complete before the lock is released, so the caller can walk the rows while the
    // processing thread changes the list.
    return step().m_rows;
}

void M2Session::setBeamRow(int index, const M2BeamRow& row) {
    std::lock_guard lock(step().Lock());
    auto& rows = step().m_rows;
    // With three rows, indexes 0 to 2 replace, 3 appends, and -1 or 4 is ignored, so the list gets
    // no gaps.
    if (index >= 0 && index < static_cast<int>(rows.size())) {
        rows[static_cast<std::size_t>(index)] = row;
    } else if (index == static_cast<int>(rows.size())) {
        rows.push_back(row);
    }
}

void M2Session::setLensDiameters(double x, double y) {
    m_lensDiameterX = x;
    m_lensDiameterY = y;
}

// --- Calibrations ------------------------------------------------------------------------------

bool M2Session::stepCanRunAgain() {
    // The count is that of the acquisition state's buffer, not of the session's own m_imageBuffer.
    // An empty buffer means there is no image to run the step on.
    return !host().capturing() && !host().animating() && state().m_imageBuffer.GetCount() > 0;
}

void M2Session::applyLensCalibration(float wavelength, float focalLength,
                                     float lensSensorDistance) {
    {
        // The four values change under one lock, so a step on the processing thread sees either
        // the old calibration or the new one, not a mixture. The block ends before
        // referencePosition below, which takes the same lock itself.
        std::lock_guard lock(step().Lock());
        m_calibration.m_wavelength = wavelength;
        m_calibration.m_focalLength = focalLength;
        m_calibration.m_lensSensorDistance = lensSensorDistance;
        m_calibration.m_calibrationActive = true;
    }
    m_results.m_resultsShown = 1;
    m_results.UpdateResults();

    // Outside Calibration At Lens mode this asks the other instance and may show a box, so it runs
    // with no lock held.
    const LensDiameters lens = lensDiameters();
    if (lens.missing()) {
        resetParameters();
        return;
    }
    // The diameters are in um and the graph gets them in metres: 5000 um becomes 0.005.
    host().curveLensCalibration(focalLength, lensSensorDistance,
                                static_cast<float>(referencePosition()), lens.x / 1e6,
                                lens.y / 1e6);
    if (stepCanRunAgain()) {
        runStep();
    }
    host().redraw2D();
}

void M2Session::clearCalibration() {
    {
        std::lock_guard lock(step().Lock());
        // Cleared before the step runs again: stepInputs then builds no lens request, so the new
        // run asks for no diameters at the lens and makes no calibrated fit of its own accord.
        m_calibration.m_calibrationActive = false;
        m_calibration.m_referenceFrozen = false;
    }
    m_lensFit.reset();
    host().curveCalibrationCleared();
    m_results.m_resultsShown = 0;
    m_results.UpdateResults();
    if (state().m_m2AccessoryMode != 0 && stepCanRunAgain()) {
        runStep();
        host().redraw2D();
    }
    host().closePeerClient();
}

void M2Session::restoreSavedCalibration(const M2ResultRecord& results) {
    {
        std::lock_guard lock(step().Lock());
        RestoreM2Calibration(results, m_calibration);
    }
    // The z scales come from the saved record, so unlike applyLensCalibration this needs no
    // diameters at the lens and does not ask the other instance.
    host().curveLensCalibration(static_cast<float>(results.m_dFocalLength),
                                static_cast<float>(results.m_dLensSensorDistance),
                                static_cast<float>(results.m_dReferencePosition),
                                results.m_dZScaleX, results.m_dZScaleY);
    if (stepCanRunAgain()) {
        runStep();
    }
    host().redraw2D();
}

void M2Session::calibrateMovingStage(const M2CalibrationState& values) {
    {
        std::lock_guard lock(step().Lock());
        // Copied field by field because the calibration holds more than these inputs:
        // m_referenceFrozen, for one, keeps its present value, which assigning the whole struct
        // would overwrite.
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
    m_results.m_resultsShown = 1;
    m_results.UpdateResults();
    host().curveMovingStageCalibration(values);
    if (stepCanRunAgain()) {
        runStep();
    }
    host().redraw2D();
}

void M2Session::resetParameters() {
    if (!host().resetParametersPage()) {
        clearCalibration();
    }
}

// --- Mode switches -----------------------------------------------------------------------------

void M2Session::toggleAccessoryMode(int& flag, bool stageCalibration, bool atLens) {
    if (atLens && (m_lensDiameterX == -1.0 || m_lensDiameterY == -1.0)) {
        platform::messageBox("A beam diameter at lens must be saved before using the Calibration "
                             "at Lens Mode procedure.");
        return;
    }
    // From here `flag` still holds the old state, so 0 means the mode is being entered. It is a
    // reference to the mode's own member, and flipping it below is what changes calibrationMode.
    ProcessingState& s = state();
    if (flag == 0) {
        host().hideAllOptions();
    } else {
        std::lock_guard lock(s.m_currentImageMutex);
        // On leaving, the mark on the current record is cleared under the image mutex, which is
        // released again before the step's lock is taken.
        s.m_currentImage.m_lensCal0 = 0;
    }
    if (!host().prepareAccessoryMode()) {
        return;
    }
    {
        // The lists collected in the previous mode are dropped before the flag flips, under the
        // lock because a live frame may be using them.
        std::lock_guard lock(step().Lock());
        step().Reset();
    }
    // The layout wants the state before the switch. Entering Real Time from 0 calls setLayout(0,
    // 0, 0), then sets the flag and m_m2AccessoryMode to 1, disables the measure lists and, when
    // nothing captures, runs the step.
    host().setLayout(flag, stageCalibration ? 1 : 0, 0);
    flag = flag != 0 ? 0 : 1;
    s.m_m2AccessoryMode = flag;
    host().enableMeasureLists(s.m_m2AccessoryMode == 0);
    if (!host().capturing() && flag != 0) {
        runStep();
    }
}

void M2Session::toggleStageCalibration() {
    toggleAccessoryMode(m_stageCalibration, true, false);
}

void M2Session::toggleRealTime() {
    toggleAccessoryMode(m_realTime, false, false);
}

void M2Session::toggleLensCalibration() {
    toggleAccessoryMode(m_lensCalibration, false, true);
}

void M2Session::toggleShowSaved() {
    host().resetMeasureCombo();
    if (m_showSaved == 0) {
        host().hideAllOptions();
    }
    host().setLayout(m_showSaved, 0, 1);
    // The flag must be flipped before runStep, since the step's detection area and the handling of
    // its fit depend on calibrationMode returning ShowSaved.
    m_showSaved = m_showSaved != 0 ? 0 : 1;
    state().m_m2AccessoryMode = m_showSaved;
    if (m_showSaved != 0) {
        host().showSavedResultsOfCurrentImage();
        runStep();
    } else {
        m_results.m_resultsShown = 0;
        m_results.UpdateResults();
    }
}

void M2Session::leaveMode() {
    // One call leaves one mode, the first found in this order. The toggles switch off here because
    // their flag is known to be set.
    if (m_stageCalibration != 0) {
        toggleStageCalibration();
    } else if (m_realTime != 0) {
        toggleRealTime();
    } else if (m_sendsDiameter != 0) {
        host().stopSendingDiameter();
    } else if (m_lensCalibration != 0) {
        toggleLensCalibration();
    } else if (m_showSaved != 0) {
        toggleShowSaved();
    }
    // Needed for the branches that do not set the lists themselves, such as saved results and the
    // diameter link.
    host().enableMeasureLists(state().m_m2AccessoryMode == 0);
}

void M2Session::saveLensDiameters() {
    using platform::BoxButtons;
    using platform::BoxIcon;
    if (state().m_subtractBackground == 0 && !host().imagesFromFile()) {
        platform::messageBox("Please make a subtract background before measuring diameter for M2 "
                             "Calibration at Lens Mode.");
        return;
    }
    const auto measured = host().measuredDiameters();
    // -1 stands for no measure page. The test below is written as a negated comparison so that NaN
    // is refused along with zero and negative values.
    const double x = measured ? (*measured)[0] : -1.0;
    const double y = measured ? (*measured)[1] : -1.0;
    // An image without a measured beam (no beam, or a background taken with the beam on) has no
    // diameter to save: the one saved before stays.
    if (!(x > 0.0) || !(y > 0.0)) {
        platform::messageBox("No beam diameter is measured on the current image: the beam diameter "
                             "for the Calibration at Lens Mode was not saved.",
                             BoxButtons::Ok, BoxIcon::Warning);
        return;
    }
    setLensDiameters(x, y);
    platform::messageBox("Beam diameter has been saved for the Calibration at Lens Mode.",
                         BoxButtons::Ok, BoxIcon::Information);
}

// --- The calibrated fit ------------------------------------------------------------------------

M2Session::LensDiameters M2Session::lensDiameters() {
    if (m_lensCalibration != 0) {
        return {m_lensDiameterX, m_lensDiameterY};
    }
    LensDiameters d{-1.0, -1.0};
    // Y is asked only when X came: a peer that is not there says so once.
    d.x = host().requestPeerDiameterX();
    // -1 is the exact value for no answer, so comparing doubles for equality is reliable here. If
    // X is missing, Y stays -1 and missing() is true.
    if (d.x != -1.0) {
        d.y = host().requestPeerDiameterY();
    }
    return d;
}

void M2Session::calculateWithLens(const std::vector<CM2DiametersData>& records, double& mX,
                                  double& mY) {
    const M2CalibrationMode mode = calibrationMode();
    const bool needsLens = mode == M2CalibrationMode::RealTime || mode == M2CalibrationMode::AtLens;
    // Starts at 0, 0, which missing() does not count as missing, so modes that need no lens
    // diameter pass the check in the other overload.
    LensDiameters lens;
    // The size is tested first to spare a request to the other instance for a fit that will not be
    // made, as with four spots.
    if (records.size() >= 5 && needsLens) {
        lens = lensDiameters();
    }
    calculateWithLens(records, mX, mY, lens);
}

void M2Session::calculateWithLens(const std::vector<CM2DiametersData>& records, double& mX,
                                  double& mY, const LensDiameters& lens) {
    // With too few spots mX and mY are left as the caller set them, and so is the last calibrated
    // fit.
    if (records.size() < 5) {
        m_fitValid = 0;
        return;
    }
    m_fitValid = 1;
    const M2CalibrationMode mode = calibrationMode();
    const bool needsLens = mode == M2CalibrationMode::RealTime || mode == M2CalibrationMode::AtLens;
    if (needsLens && lens.missing()) {
        resetParameters();
        return;
    }

    M2LensFitInput in;
    in.mode = mode;
    {
        ProcessingState& s = state();
        std::lock_guard lock(s.m_currentImageMutex);
        // Copied out so that the image mutex is free again before the step's lock is taken for the
        // fit.
        in.pixelSize = s.m_currentImage.m_pixelSize;
    }
    if (needsLens) {
        in.lensDiameterX = lens.x;
        in.lensDiameterY = lens.y;
    }
    in.m2Factor = m_correction != 0 ? 1.5 : 1.0;
    M2LensFitResult fit;
    {
        std::lock_guard lock(step().Lock());
        fit = FitM2WithLens(records, m_calibration, in);
    }
    mX = fit.beforeX.m;
    mY = fit.beforeY.m;
    showLensFit(fit);
}

void M2Session::showLensFit(const M2LensFitResult& fit) {
    m_lensFit = fit;
    // Replaces the sensor fit's X waist with the one along the beam; m_waistY is not changed here.
    m_waistX = fit.afterX.z0;
    const M2CalibrationMode mode = calibrationMode();
    // The lens modes' graph takes its z scale from each fit; the Moving Stage one from the
    // calibration itself.
    if (mode != M2CalibrationMode::MovingStage && mode != M2CalibrationMode::None) {
        host().curveLensZScales(fit.scaleX, fit.scaleY);
    }
    // Saved results on show stay as they were saved; the fit only feeds the graph then.
    if (mode == M2CalibrationMode::ShowSaved) {
        return;
    }
    {
        // The lock covers the calibration, which the fit writes into. It is released before
        // UpdateResults refreshes the page and before the image mutex is taken.
        std::lock_guard lock(step().Lock());
        StoreM2LensFit(fit, m_calibration, m_results.m_results);
    }
    m_results.m_m2L = fit.m2L;
    // GetResults on the current record, with the page's refresh outside the record's lock.
    m_results.UpdateResults();
    ProcessingState& s = state();
    std::lock_guard lock(s.m_currentImageMutex);
    m_results.m_results.CopyTo(s.m_currentImage);
}

// --- The step ----------------------------------------------------------------------------------

M2Session::StepInputs M2Session::stepInputs() {
    StepInputs in;
    in.settings.multiExposure = state().m_m2MultiExposure != 0;
    in.settings.multiManualAreas = state().m_m2MultiManualAreas != 0;
    in.settings.area = detectionArea();
    in.settings.threshold = m_threshold;
    in.settings.exposureMs = host().exposureMs();
    // Without a calibration in force `lens` stays empty. With one, Real Time asks the other
    // instance for its diameters on each run of the step, so each live frame costs that request.
    if (m_calibration.m_calibrationActive) {
        const M2CalibrationMode mode = calibrationMode();
        M2LensFitRequest lens;
        lens.input.mode = mode;
        lens.input.m2Factor = m_correction != 0 ? 1.5 : 1.0;
        if (mode == M2CalibrationMode::RealTime || mode == M2CalibrationMode::AtLens) {
            const LensDiameters d = lensDiameters();
            // A missing diameter is passed on as a mark instead of being handled here: showStep
            // resets the parameters once the step is done and its lock released.
            lens.lensMissing = d.missing();
            lens.input.lensDiameterX = d.x;
            lens.input.lensDiameterY = d.y;
        }
        in.lens = lens;
    }
    in.measure = host().measureModel();
    return in;
}

void M2Session::runStep() {
    M2SessionHost& windows = host();
    // While capturing, the processing thread runs the step on the next frame anyway.
    if (windows.onGuiThread() && windows.capturing()) {
        return;
    }
    // Before the lock: the pages' state, and the other instance's diameters, asked there.
    StepInputs in;
    // No lock may be held across this wait: the GUI thread takes the step's lock in methods such
    // as beamRows, and the two threads would block each other. Capturing `in` by reference works
    // because the call returns after the work has run or been dropped.
    if (!windows.runOnGuiThread([&] { in = stepInputs(); })) {
        return; // shutting down
    }
    M2MeasureSpots spots(in.measure);
    M2StepOutput out;
    {
        std::lock_guard lock(step().Lock());
        // The processing thread owns the record while it captures, the GUI thread otherwise;
        // the step only reads it.
        out = step().ComputeM2Beams(spots, state().m_currentImage, in.settings, m_calibration,
                                    in.lens);
    }
    // Done after the lock is released, as is showStep, so neither makes the other thread wait for
    // the step.
    spots.PublishLast();
    windows.runOnGuiThread([&] { showStep(out); });
}

void M2Session::showStep(M2StepOutput& out) {
    // Nothing is handed on, so the records, graph, waists and overlays of the previous step stay
    // in place.
    if (!out.handOn) {
        return;
    }
    m_fitValid = out.fitValid;
    // An invalid fit sets m_fitValid to 0 but keeps the earlier waist positions, so readers must
    // check fitValid() first.
    if (out.fitValid != 0) {
        m_waistX = out.waistX;
        m_waistY = out.waistY;
    }
    m_records = std::move(out.records);
    m_graph = std::move(out.graph);
    host().curveStepData(m_graph);
    if (out.rows) {
        host().refreshBeamsPage();
    }
    if (out.lensMissing) {
        resetParameters();
    } else if (out.lensFit) {
        // Comes after the waists were stored above, because it overrides m_waistX with the
        // calibrated value.
        showLensFit(*out.lensFit);
    }
    host().showOverlays(out.overlays);
    host().stepShown();
}

void M2Session::holdFolder(const std::filesystem::path& lockFile,
                           const std::filesystem::path& temporaryFolder) {
    // Kept in a member because destroying the lock object closes its file and gives up the shared
    // lock: it has to live as long as the session uses the folder.
    m_folderLock = std::make_unique<M2FolderLock>(lockFile);
    // The result is not needed: when another instance is running the folder keeps its contents,
    // and this instance still asks for its shared lock.
    m_folderLock->clearIfAlone(temporaryFolder);
}

} // namespace lumetra::shell
