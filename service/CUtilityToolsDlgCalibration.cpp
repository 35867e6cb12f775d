// The sensor calibration of the Utility Tools: the button, its worker and what the dialog lends
// it (jig, EEPROM edits, report, progress window).
#include "service/CUtilityToolsDlg.h"

#include "camera/CCameraDevice.h"
#include "camera/CCameraList.h"
#include "platform/GuiMessageDispatcher.h"
#include "platform/MessageBox.h"
#include "platform/MessageCall.h"
#include "service/FrameCalibrationHost.h"
#include "service/SensorCalibration.h"
#include "shell/CLumetraApp.h"
#include "shell/CMainFrame.h"
#include "shell/FrameCalibrationProgram.h"

#include <QLineEdit>
#include <QPushButton>

using lumetra::service::CalibrationHost;
using lumetra::service::FrameCalibrationHost;
using lumetra::service::SensorCalibration;

namespace {

// The buttons that reach the camera or its blocks: none of them may run beside a calibration.
constexpr int kCameraButtons[] = {
    CUtilityToolsDlg::IDC_CALIBRATION,  CUtilityToolsDlg::IDC_READ,
    CUtilityToolsDlg::IDC_WRITE,        CUtilityToolsDlg::IDC_ERASE,
    CUtilityToolsDlg::IDC_REFRESH,      CUtilityToolsDlg::IDC_SEND_REGISTER,
    CUtilityToolsDlg::IDC_LOAD_DEFAULT, CUtilityToolsDlg::IDC_LOAD_TXT,
    CUtilityToolsDlg::IDC_REGISTERS_1,  CUtilityToolsDlg::IDC_REGISTERS_129};

} // namespace

// A second click during a run does nothing, and neither does one before the main frame exists. The
// calibration and its host are built at the first run and kept for later ones, so settings that
// can change between runs have to be passed on again at each click.
void CUtilityToolsDlg::OnBnClickedCalibration() {
    if (m_calibration != nullptr && m_calibration->running()) {
        return;
    }
    CMainFrame* frame = theApp.m_pMainFrame;
    if (frame == nullptr) {
        return;
    }
    if (m_calibration == nullptr) {
        lumetra::service::CalibrationDialogHost& dialog = *this;
        m_calibrationHost = std::make_unique<FrameCalibrationHost>(
            std::make_unique<lumetra::shell::FrameCalibrationProgram>(*frame), dialog);
        m_calibration = std::make_unique<SensorCalibration>(*m_calibrationHost, m_calibrationWaits);
    }
    // Copied at each click because the calibration object outlives a single run and would
    // otherwise keep the sensor version of the run before.
    m_calibration->m_v3 = m_bV3Sensor;
    SensorCalibration::Method method{};
    // Declining the method leaves before any button is disabled, so there is nothing to restore on
    // this path.
    if (!m_calibration->askForMethod(method)) {
        return;
    }
    // ReportStatisticsText reads this copy, so it has to be set before the run that writes the
    // report.
    m_nCalibrationMethod = m_calibration->m_method;
    EnableCameraButtons(false);
    // The end callback just posts OnCalibrationEnded, because that method joins the worker and
    // must not do so from inside the worker's own callback.
    m_calibration->start(
        method, [this](int) { lumetra::platform::postWork([this] { OnCalibrationEnded(); }); });
}

CalibrationHost::JigScan CUtilityToolsDlg::findJig() {
    const int answer = FindJig();
    // Maps 0 to Found and kAnswerRetry (4) to Retry; whatever else FindJig returns counts as
    // Cancel.
    return answer == 0              ? CalibrationHost::JigScan::Found
           : answer == kAnswerRetry ? CalibrationHost::JigScan::Retry
                                    : CalibrationHost::JigScan::Cancel;
}

bool CUtilityToolsDlg::sendJig(char command) {
    const std::uint64_t before = m_serialPort.WritesMade();
    m_serialPort.WriteLines(std::string(1, command));
    // Success is judged by the port's write counter, which must have risen by exactly one: from 7
    // to 8 counts as sent, still 7 does not.
    const bool sent = m_serialPort.WritesMade() == before + 1;
    if (m_jigCommandWritten) {
        m_jigCommandWritten(command);
    }
    return sent;
}

void CUtilityToolsDlg::closeJig() {
    m_serialPort.Close();
}

void CUtilityToolsDlg::finishCalibrationReport() {
    // The report text is built from the dialog's members, so the results must be copied into them
    // before the report is written.
    TakeCalibrationResults();
    FinishCalibrationReport();
}

void CUtilityToolsDlg::OnCalibrationEnded() {
    if (m_calibration == nullptr) {
        return;
    }
    m_calibration->join();
    // Taken again after the join so that a run which ended without writing a report also leaves
    // its figures in the dialog.
    TakeCalibrationResults();
    EnableCameraButtons(true);
}

void CUtilityToolsDlg::StopCalibration() {
    if (m_calibration == nullptr) {
        return;
    }
    if (m_calibration->running()) {
        // The worker may be waiting for the GUI thread: serve it until it has ended.
        m_calibration->requestStop();
        if (auto* dispatcher = lumetra::platform::GuiMessageDispatcher::instance()) {
            // Serving ends when the worker has ended or after 60 seconds, whichever comes first;
            // stop() below follows in both cases.
            dispatcher->serveCallsUntil([this] { return !m_calibration->running(); },
                                        std::chrono::seconds(60));
        }
    }
    m_calibration->stop();
}

bool CUtilityToolsDlg::CalibrationRunning() const {
    return m_calibration != nullptr && m_calibration->running();
}

void CUtilityToolsDlg::TakeCalibrationResults() {
    // Needs an existing m_calibration. Index 0 holds the 10 bit figures and index 1 the 12 bit
    // ones, in the source and in m_statistics alike.
    const auto stats = m_calibration->statistics();
    for (std::size_t i = 0; i < 2; ++i) {
        m_statistics[i].noiseAverage = stats.noiseAverage[i];
        m_statistics[i].noiseMaximum = stats.noiseMaximum[i];
        m_statistics[i].noiseMinimum = stats.noiseMinimum[i];
        m_statistics[i].nonUniformity = stats.nonUniformity[i];
        m_statistics[i].saturationAverage = stats.saturationAverage[i];
        m_statistics[i].saturationMaximum = stats.saturationMaximum[i];
        m_statistics[i].saturationMinimum = stats.saturationMinimum[i];
    }
    m_nHotPixels10 = stats.hotPixels[0];
    m_nHotPixels12 = stats.hotPixels[1];
    m_nDustPixels10 = stats.dustPixels[0];
    m_nDustPixels12 = stats.dustPixels[1];
    m_bIRCoating = m_calibration->m_ir;
    m_nLaserAttempts = m_calibration->m_attemptCount;
}

void CUtilityToolsDlg::EnableCameraButtons(bool enable) {
    for (int id : kCameraButtons) {
        if (QWidget* button = item(id)) {
            button->setEnabled(enable);
        }
    }
}
