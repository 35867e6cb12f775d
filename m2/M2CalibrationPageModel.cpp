/*
 * Leads the user through a calibration one step at a time by enabling just the controls the next
 * step needs. Both kinds of page take wavelength, focal length and lens to sensor distance in
 * turn; the parameters kind can then calibrate, while the calibration kind first averages two
 * series of waist readings with a move distance between them. Calibrate hands the values to the
 * host, and Reset clears the host's calibration and returns to the first step. Load puts a file's
 * values in place of the steps and runs the same Calibrate, so entered and loaded values take
 * effect by one path.
 */
#include "m2/M2CalibrationPageModel.h"

#include "m2/M2PageHost.h"
#include "platform/Archive.h"
#include "platform/FileDialog.h"
#include "platform/MessageBox.h"
#include "resources/TabM2CalibrationIds.h"

#include <charconv>
#include <cmath>
#include <cstdio>

using namespace lumetra::res::m2calibration;

namespace {

// snprintf limits the text to the buffer, so a longer result is cut at 63 characters.
std::string format(const char* spec, double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, spec, value);
    return buffer;
}

// A value as the page's data exchange shows it.
std::string shown(float value) {
    // Six digits hide the rounding of a float: 632.8f is stored as about 632.799988 but shows as
    // 632.8. The double overload can afford fifteen.
    return format("%.6g", value);
}

std::string shown(double value) {
    return format("%.15g", value);
}

constexpr const char* kFiveBeams = "A minimum of 5 beams must be detected to calculate M\u00b2 "
                                   "measurement. Please adjust your setup.";
constexpr const char* kSecondLower =
    "The second measurement of the z0 virtual position must be lower than the first. Please take "
    "again the first measurement and be sure that the moving distance makes the camera away from "
    "the lens.";
constexpr const char* kWrongMovingStage =
    "Wrong calibration file type. The calibration file that your choose is not configured for "
    "Moving Stage Calibration Mode.";
constexpr const char* kWrongRealTime =
    "Wrong calibration file type. The calibration file that your choose is not configured for "
    "Real Time Calibration Mode.";
constexpr const char* kWrongAtLens =
    "Wrong calibration file type. The calibration file that your choose is not configured for "
    "Calibration At Lens Mode.";

// Readings averaged in each of the two series. The guards, the final division and the unlocking of
// the next step all depend on it.
constexpr int kSamples = 10;

} // namespace

// Fills the edits from the members' initial values. The move distance, averages and counts are set
// up for the calibration kind alone, as the parameters kind takes no readings.
M2CalibrationPageModel::M2CalibrationPageModel(Kind kind, M2PageHost& host)
    : m_kind(kind), m_host(host) {
    m_controls[kWavelength].text = shown(m_wavelength);
    m_controls[kFocalLength].text = shown(m_focalLength);
    m_controls[kLensSensorDistance].text = shown(m_lensSensorDistance);
    if (m_kind == Kind::Calibration) {
        m_controls[kMoveDistance].text = shown(m_moveDistance);
        m_controls[kAverage1].text = "0.00";
        m_controls[kAverage2].text = "0.00";
        m_controls[kCount1].text = "0";
        m_controls[kCount2].text = "0";
    }
}

const char* M2CalibrationPageModel::fileFilter() {
    // Descriptions and patterns alternate between single bars, and a double bar ends the list.
    return "Norvexa M2 calibration settings Files (*.m2)|*.m2|All Files (*.*)|*.*||";
}

void M2CalibrationPageModel::InitDialog() {
    // Set before the reset, which enables the wavelength edit; editFinished accepts a wavelength
    // only while this is not 0.
    m_firstStep = 1;
    OnBnClickedReset();
}

void M2CalibrationPageModel::enable(std::initializer_list<int> ids, bool on) {
    for (int id : ids) {
        m_controls[id].enabled = on;
    }
}

// Turns an edit's text into a usable length and writes the accepted value back, so the edit shows
// what is calculated with. Reading stops at the first character that does not belong to the
// number: "632.8 nm" gives 632.8.
float M2CalibrationPageModel::stepValue(int id, const std::string& text) {
    std::size_t first = text.find_first_not_of(" \t");
    double value = 0;
    bool read = false;
    if (first != std::string::npos) {
        const char* begin = text.data() + first;
        if (*begin == '+') {
            ++begin;
        }
        const auto r = std::from_chars(begin, text.data() + text.size(), value);
        read = r.ec == std::errc();
    }
    // Anything but a finite length above 0 (a word, "nan", "inf", 1e400, 0, -5) is taken as 1.
    if (!read || !std::isfinite(value) || value <= 0 || !std::isfinite(static_cast<float>(value))) {
        m_controls[id].text = "1";
        return 1.0f;
    }
    m_controls[id].text = shown(static_cast<float>(value));
    return static_cast<float>(value);
}

void M2CalibrationPageModel::editFinished(int id, const std::string& text) {
    // Each accepted value disables its own edit, so a second notification from the same edit is
    // dropped here and cannot repeat the step.
    if (!m_controls[id].enabled) {
        return;
    }
    switch (id) {
    case kWavelength:
        if (m_firstStep == 0) {
            return;
        }
        m_wavelength = stepValue(id, text);
        enable({kWavelength}, false);
        enable({kFocalLength}, true);
        break;
    case kFocalLength:
        m_focalLength = stepValue(id, text);
        enable({kFocalLength}, false);
        enable({kLensSensorDistance}, true);
        break;
    case kLensSensorDistance:
        m_lensSensorDistance = stepValue(id, text);
        enable({kLensSensorDistance}, false);
        // The two kinds part here: one goes on to the first series of readings, the other is ready
        // to calibrate.
        if (m_kind == Kind::Calibration) {
            enable({kMeasure1, kCount1}, true);
        } else {
            enable({kCalibrate}, true);
        }
        break;
    case kMoveDistance:
        if (m_kind != Kind::Calibration) {
            return;
        }
        m_moveDistance = stepValue(id, text);
        // The move distance belongs between the series: the tenth reading of the first enables it,
        // and accepting it opens the second.
        enable({kMoveDistance}, false);
        enable({kMeasure2, kCount2}, true);
        break;
    default:
        break;
    }
}

void M2CalibrationPageModel::clicked(int id) {
    switch (id) {
    case kMeasure1:
        OnBnClickedMeasure1();
        break;
    case kMeasure2:
        OnBnClickedMeasure2();
        break;
    case kCalibrate:
        OnBnClickedCalibrate();
        break;
    // Both reset buttons start the whole sequence again, not just one series.
    case kReset1:
    case kReset2:
        OnBnClickedReset();
        break;
    case kSave:
        OnBnClickedSave();
        break;
    case kLoad:
        OnBnClickedLoad();
        break;
    default:
        break;
    }
}

// Adds one reading to the first series. While the series runs, m_waist1X, m_waist1Y and
// m_reference hold sums; the tenth reading turns them into means in place. The guard on the count
// therefore matters: an eleventh reading would be added to a mean.
void M2CalibrationPageModel::OnBnClickedMeasure1() {
    if (m_kind != Kind::Calibration || m_count1 >= kSamples) {
        return;
    }
    // Without a valid fit the click costs nothing: neither the count nor the sums have changed
    // yet.
    if (m_host.fitValid() != 1) {
        lumetra::platform::messageBox(kFiveBeams);
        return;
    }
    // Counted before the average is shown, so the division below is by at least 1.
    ++m_count1;
    // On the last reading the host freezes its reference before the position is read for the sum.
    if (m_count1 == kSamples) {
        m_host.freezeReference();
    }
    m_reference += m_host.referencePosition();
    m_waist1X += m_host.waistX();
    m_waist1Y += m_host.waistY();
    m_controls[kAverage1].text = format("%0.2f", m_waist1X / m_count1);
    m_controls[kCount1].text = std::to_string(m_count1);
    if (m_count1 == kSamples) {
        // Ten waist positions of 100 have summed to 1000 and become 100 here. The average on the
        // page was already written from the sum.
        m_waist1X /= kSamples;
        m_waist1Y /= kSamples;
        m_reference /= kSamples;
        enable({kMeasure1, kCount1}, false);
        enable({kMoveDistance}, true);
    }
}

// Second series, built like the first but without a reference: the reference position comes from
// the first series alone.
void M2CalibrationPageModel::OnBnClickedMeasure2() {
    if (m_kind != Kind::Calibration || m_count2 >= kSamples) {
        return;
    }
    if (m_host.fitValid() != 1) {
        lumetra::platform::messageBox(kFiveBeams);
        return;
    }
    ++m_count2;
    m_waist2X += m_host.waistX();
    m_waist2Y += m_host.waistY();
    m_controls[kAverage2].text = format("%0.2f", m_waist2X / m_count2);
    m_controls[kCount2].text = std::to_string(m_count2);
    if (m_count2 == kSamples) {
        m_waist2X /= kSamples;
        m_waist2Y /= kSamples;
        enable({kMeasure2, kCount2}, false);
        // With both means available the calibration can be computed or stored.
        enable({kCalibrate, kSave}, true);
    }
}

// Puts the current values in force through the host. The parameters kind passes its three lengths;
// the calibration kind needs the means of both series and works out the reference position from
// them.
void M2CalibrationPageModel::OnBnClickedCalibrate() {
    if (m_kind == Kind::Parameters) {
        m_host.applyLensCalibration(m_wavelength, m_focalLength, m_lensSensorDistance);
        // Without the diameters at the lens the frame has reset the page: it stays reset.
        if (!m_host.calibrationActive()) {
            return;
        }
    } else {
        // Both axes must have moved to a lower position. Written as a negated comparison, the test
        // also refuses equal means and NaN. A refusal resets the page, so both series must be
        // taken again.
        if (!(m_waist2X < m_waist1X) || !(m_waist2Y < m_waist1Y)) {
            lumetra::platform::messageBox(kSecondLower);
            OnBnClickedReset();
            return;
        }
        // Shifts the measured reference by as much as the X waist moved: means of 100 and 80 with
        // a reference of 250 give (80 - 100) + 250 = 230.
        m_referencePosition = (m_waist2X - m_waist1X) + m_reference;
        M2CalibrationState values;
        values.m_waist1X = m_waist1X;
        values.m_waist2X = m_waist2X;
        values.m_waist1Y = m_waist1Y;
        values.m_waist2Y = m_waist2Y;
        values.m_wavelength = m_wavelength;
        values.m_focalLength = m_focalLength;
        values.m_lensSensorDistance = m_lensSensorDistance;
        values.m_moveDistance = m_moveDistance;
        values.m_referencePosition = m_referencePosition;
        m_host.calibrateMovingStage(values);
    }
    // Reached only when the values were accepted; both refusals above return earlier and leave
    // this at the 0 set by the reset.
    m_calibrated = 1;
    enable({kCalibrate}, false);
    enable({kReset1, kReset2, kSave}, true);
}

// Returns to the first step, with the wavelength as the only open edit. The entered lengths keep
// their values, but the sums and counts must go back to 0 because the next series adds to them.
void M2CalibrationPageModel::OnBnClickedReset() {
    m_host.clearCalibration();
    m_calibrated = 0;
    if (m_kind == Kind::Calibration) {
        m_waist1X = m_waist1Y = m_waist2X = m_waist2Y = m_reference = 0;
        m_count1 = m_count2 = 0;
        m_controls[kCount1].text = "0";
        m_controls[kCount2].text = "0";
        enable({kCount1, kCount2, kMeasure1, kMoveDistance, kMeasure2}, false);
    }
    enable({kWavelength, kReset1, kReset2, kLoad}, true);
    enable({kFocalLength, kLensSensorDistance, kCalibrate, kSave}, false);
    m_host.multipleExposureOff();
}

void M2CalibrationPageModel::OnBnClickedSave() {
    lumetra::platform::FileDialogRequest request;
    request.save = true;
    request.defaultExtension = "m2";
    request.initialName = "*.m2";
    request.filter = fileFilter();
    request.promptOverwrite = true;
    const auto path = lumetra::platform::fileDialog(request);
    // No path means the dialog was cancelled; m_settings is still untouched.
    if (!path) {
        return;
    }
    // Works on the member, so fields not set below keep what the last load or save left there. For
    // the parameters kind these are the waists, the move distance and the reference position.
    CM2CalibrationSettings& s = m_settings;
    if (m_kind == Kind::Calibration) {
        s.m_mode = CM2CalibrationSettings::kMovingStage;
        s.m_waist1X = m_waist1X;
        s.m_waist1Y = m_waist1Y;
        s.m_moveDistance = m_moveDistance;
        s.m_waist2X = m_waist2X;
        s.m_waist2Y = m_waist2Y;
        s.m_referencePosition = m_referencePosition;
    } else if (m_host.mode() == M2CalibrationMode::RealTime) {
        s.m_mode = CM2CalibrationSettings::kRealTime;
    } else if (m_host.mode() == M2CalibrationMode::AtLens) {
        s.m_mode = CM2CalibrationSettings::kAtLens;
    }
    s.m_wavelength = m_wavelength;
    s.m_focalLength = m_focalLength;
    s.m_lensSensorDistance = m_lensSensorDistance;
    try {
        s.Save(*path);
    } catch (const lumetra::platform::ArchiveException& e) {
        lumetra::platform::messageBox(e.what());
    }
}

void M2CalibrationPageModel::OnBnClickedLoad() {
    lumetra::platform::FileDialogRequest request;
    request.defaultExtension = "m2";
    request.initialName = "*.m2";
    request.filter = fileFilter();
    request.mustExist = true;
    const auto path = lumetra::platform::fileDialog(request);
    if (!path) {
        return;
    }
    // Read into a copy: a file that is refused changes nothing.
    CM2CalibrationSettings loaded = m_settings;
    try {
        loaded.Load(*path);
    } catch (const lumetra::platform::ArchiveException& e) {
        lumetra::platform::messageBox(e.what());
        return;
    }
    // The file's mode must match the page: the calibration kind accepts moving stage files
    // whatever the host's mode, the parameters kind goes by that mode. The test comes before the
    // reset, so a file of the wrong type leaves the page and the calibration in force as they
    // were.
    const M2CalibrationMode mode = m_host.mode();
    const char* wrong = nullptr;
    if (m_kind == Kind::Calibration || mode == M2CalibrationMode::MovingStage) {
        if (loaded.m_mode != CM2CalibrationSettings::kMovingStage) {
            wrong = kWrongMovingStage;
        }
    } else if (mode == M2CalibrationMode::RealTime) {
        if (loaded.m_mode != CM2CalibrationSettings::kRealTime) {
            wrong = kWrongRealTime;
        }
    } else if (mode == M2CalibrationMode::AtLens) {
        if (loaded.m_mode != CM2CalibrationSettings::kAtLens) {
            wrong = kWrongAtLens;
        }
    }
    if (wrong != nullptr) {
        lumetra::platform::messageBox(wrong);
        return;
    }
    m_settings = loaded;
    // Must come before the values are copied in, since it sets the waists and the reference to 0.
    OnBnClickedReset();
    m_wavelength = loaded.m_wavelength;
    m_focalLength = loaded.m_focalLength;
    m_lensSensorDistance = loaded.m_lensSensorDistance;
    // Only the text is rounded: a wavelength of 632.82 shows as 632.8 while the member keeps the
    // loaded value.
    m_controls[kWavelength].text = format("%0.1f", m_wavelength);
    m_controls[kFocalLength].text = format("%0.3f", m_focalLength);
    m_controls[kLensSensorDistance].text = format("%0.3f", m_lensSensorDistance);
    if (m_kind == Kind::Calibration) {
        m_waist1X = loaded.m_waist1X;
        m_waist1Y = loaded.m_waist1Y;
        m_moveDistance = loaded.m_moveDistance;
        m_waist2X = loaded.m_waist2X;
        m_waist2Y = loaded.m_waist2Y;
        // The file keeps the reference of the calibration in force; Calibrate shifts the
        // measured reference by the waists' move, so it starts from the unshifted one.
        m_reference = loaded.m_referencePosition - (m_waist2X - m_waist1X);
        m_controls[kAverage1].text = format("%0.3f", m_waist1X);
        m_controls[kMoveDistance].text = format("%0.3f", m_moveDistance);
        m_controls[kAverage2].text = format("%0.3f", m_waist2X);
    }
    // Applies the loaded values as if the user had pressed the button. With a stored reference of
    // 230 and waists of 100 and 80, the line above starts from 250 and the shift brings back 230.
    OnBnClickedCalibrate();
    // After a load the step controls are closed, including any that the reset opened; a reset is
    // the way back to manual entry.
    enable({kWavelength, kFocalLength, kLensSensorDistance, kMoveDistance, kMeasure1, kMeasure2,
            kCount1, kCount2, kCalibrate},
           false);
    enable({kReset1, kReset2, kLoad, kSave}, true);
}
