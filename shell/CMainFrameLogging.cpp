// Data logging's command: the run started from the Data Acquisition page's fields, or stopped.
// The per-frame step and the snapshots are the acquisition session's.
#include "camera/CCameraDevice.h"
#include "camera/CCameraList.h"
#include "display/CTab2D.h"
#include "files/CTabAcquisition.h"
#include "files/DataLog.h"
#include "platform/MessageBox.h"
#include "platform/MessageCall.h"
#include "resources/CommandIds.h"
#include "resources/TabAcquisitionIds.h"
#include "shell/CLumetraView.h"
#include "shell/CMainFrame.h"

#include <filesystem>

namespace ids = lumetra::res::acquisition;
using lumetra::files::DataLogger;
using lumetra::files::LogMode;
using lumetra::platform::BoxAnswer;
using lumetra::platform::BoxButtons;
using lumetra::platform::BoxIcon;
using lumetra::platform::messageBox;

namespace {

// Gathers the header from the camera and the page. Sampling, duration and period are passed on as
// the page's text, so it has to be called after validateAll has put those fields in order.
lumetra::files::LogHeader headerFor(const lumetra::files::AcquisitionPageModel& page,
                                    bool videoTrigger, float level, bool relative) {
    lumetra::files::LogHeader h;
    {
        // The camera pointer is used only under this lock; the values needed are copied out and
        // the lock is released before the rest is filled in.
        const auto hold = LockCameraList();
        const CCameraDevice* camera = GetCurrentCamera();
        h.serial = camera->m_identity.serialChars();
        h.firmwareMajor = camera->m_identity[CameraIdentity::kFirmwareMajor];
        h.firmwareMinor = camera->m_identity[CameraIdentity::kFirmwareMinor];
        h.bits = camera->m_bits;
    }
    h.cameraName = GetCameraModelName();
    h.description = GetCameraDescription();
    h.mode = page.mode();
    h.samplingText = page.text(ids::kSampling);
    h.duration = {page.text(ids::kDurationDays), page.text(ids::kDurationHours),
                  page.text(ids::kDurationMinutes), page.text(ids::kDurationSeconds)};
    h.period = {page.text(ids::kPeriodDays), page.text(ids::kPeriodHours),
                page.text(ids::kPeriodMinutes), page.text(ids::kPeriodSeconds)};
    h.videoTrigger = videoTrigger;
    h.triggerLevel = level;
    h.relative = relative;
    return h;
}

} // namespace

// One command for both directions, decided by m_logging. Stopping works without the acquisition
// page, starting needs it for the run's fields. All questions to the user come before the first
// change, so a refusal has nothing to undo.
void CMainFrame::OnStartStopDataAcquisition() {
    // Picture snapshots are the 2D page's picture: it must be drawing.
    if (!is2DPageShown()) {
        ShowOptionTab(k2DPage);
    }
    CTabAcquisition* page = acquisitionPage();
    if (m_acquisition.m_logging != 0) {
        m_acquisition.stopLogging();
        if (page != nullptr) {
            // The argument tells whether a run is going on: false when it has ended or could not
            // start, true when one begins.
            page->EnableControls(false);
        }
        refreshRibbon();
        return;
    }
    if (page == nullptr) {
        commandNotAvailable(ID_BUTTON_START_ACQUISITION);
        return;
    }
    auto& model = page->model();
    const std::string path = model.text(ids::kFileName);
    if (path.empty()) {
        messageBox("Please enter a file name in the Set Acquisition tab", BoxButtons::Ok,
                   BoxIcon::Information);
        if (m_pView != nullptr) {
            m_pView->setActiveTab(2);
        }
        return;
    }
    // A run with no sampling, no duration or no period would log nothing or flood the disk.
    model.validateAll();
    DataLogger::Run run;
    run.mode = model.mode();
    run.path = path;
    // Sampling is held at 1 or more and the period below at 0 or more, so a sampling text that
    // reads as 0 still gives a run with 1.
    run.sampling =
        std::max(1, lumetra::files::AcquisitionPageModel::leadingInt(model.text(ids::kSampling)));
    run.durationSeconds = model.durationSeconds();
    run.periodSeconds = std::max(0, model.periodSeconds());
    // Only runs that store more than measurements are estimated. When expectedDataVolume returns
    // nothing, the user is not asked.
    if (run.mode != LogMode::MeasurementsOnly) {
        if (const auto volume = lumetra::files::expectedDataVolume(run.mode, run.durationSeconds,
                                                                   run.periodSeconds)) {
            if (messageBox(lumetra::files::dataVolumeWarning(*volume), BoxButtons::OkCancel,
                           BoxIcon::Warning) == BoxAnswer::Cancel) {
                return;
            }
        }
    }
    // A name that came from a settings file was never agreed to be overwritten.
    std::error_code error;
    // With an error code, exists does not throw but returns false on failure. The run then goes on
    // to createLogFile, which reports a path that cannot be used.
    if (!model.fileNameAgreed() && std::filesystem::exists(path, error)) {
        if (messageBox("The acquisition file " + path +
                           " already exists. Do you want to replace it?",
                       BoxButtons::YesNo, BoxIcon::Question) != BoxAnswer::Yes) {
            return;
        }
    }
    // From here the page shows a running log, so a failure to create the file has to switch it
    // back.
    page->EnableControls(true);
    // Read once and used for both the header and the run, so that the file's heading agrees with
    // its rows.
    const bool relative = saveRelativeData();
    const auto header = lumetra::files::logHeaderText(
        headerFor(model, m_acquisition.m_videoTrigger.load(),
                  m_acquisition.m_videoTriggerLevel.load(), relative));
    // The file and its header must exist before startLogging.
    if (!lumetra::files::createLogFile(path, header)) {
        page->EnableControls(false);
        messageBox("The acquisition file " + path + " cannot be created.", BoxButtons::Ok,
                   BoxIcon::Error);
        return;
    }
    // This run's own log: starting again with the same name replaces it without asking.
    model.setChosenFileName(path);
    m_acquisition.startLogging(run, relative);
    refreshRibbon();
}

// If m_logging is set again by the time this runs, a new run is under way and its controls stay
// untouched. The message about the ended run is shown all the same.
void CMainFrame::stopLoggingOnGui(const std::string& message) {
    if (m_acquisition.m_logging == 0) {
        if (CTabAcquisition* page = acquisitionPage()) {
            page->EnableControls(false);
        }
        refreshRibbon();
    }
    if (!message.empty()) {
        messageBox(message, BoxButtons::Ok, BoxIcon::Warning);
    }
}
