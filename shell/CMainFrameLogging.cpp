// Data logging: the start and stop command, the per-frame step on the processing thread and its
// snapshots. The processing thread never waits for the GUI here: page and box work is posted.
#include "camera/CCameraDevice.h"
#include "camera/CCameraList.h"
#include "display/CTab2D.h"
#include "files/CTabAcquisition.h"
#include "files/DataLog.h"
#include "files/PictureWriters.h"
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

struct CMainFrame::LoggingRun {
    explicit LoggingRun(lumetra::files::LogEnvironment environment)
        : logger(std::move(environment)) {}
    DataLogger logger;
    bool relative = false;
};

std::shared_ptr<CMainFrame::LoggingRun> CMainFrame::loggingRun() const {
    std::lock_guard lock(m_loggingRunMutex);
    return m_loggingRun;
}

void CMainFrame::setLogEnvironment(lumetra::files::LogEnvironment environment) {
    m_logEnvironment = std::move(environment);
}

void CMainFrame::drainLogSnapshots() {
    if (m_snapshotWriter) {
        m_snapshotWriter->drain();
    }
}

namespace {

lumetra::files::LogHeader headerFor(const lumetra::files::AcquisitionPageModel& page,
                                    bool videoTrigger, float level, bool relative) {
    lumetra::files::LogHeader h;
    {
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

void CMainFrame::OnStartStopDataAcquisition() {
    // Picture snapshots are the 2D page's picture: it must be drawing.
    if (!is2DPageShown()) {
        ShowOptionTab(k2DPage);
    }
    CTabAcquisition* page = acquisitionPage();
    if (m_logging != 0) {
        {
            std::lock_guard lock(m_loggingRunMutex);
            m_logging = 0;
        }
        if (page != nullptr) {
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
    run.sampling =
        std::max(1, lumetra::files::AcquisitionPageModel::leadingInt(model.text(ids::kSampling)));
    run.durationSeconds = model.durationSeconds();
    run.periodSeconds = std::max(0, model.periodSeconds());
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
    if (!model.fileNameAgreed() && std::filesystem::exists(path, error)) {
        if (messageBox("The acquisition file " + path +
                           " already exists. Do you want to replace it?",
                       BoxButtons::YesNo, BoxIcon::Question) != BoxAnswer::Yes) {
            return;
        }
    }
    page->EnableControls(true);
    const bool relative = saveRelativeData();
    const auto header = lumetra::files::logHeaderText(
        headerFor(model, m_videoTrigger.load(), m_videoTriggerLevel.load(), relative));
    if (!lumetra::files::createLogFile(path, header)) {
        page->EnableControls(false);
        messageBox("The acquisition file " + path + " cannot be created.", BoxButtons::Ok,
                   BoxIcon::Error);
        return;
    }
    // This run's own log: starting again with the same name replaces it without asking.
    model.setChosenFileName(path);
    if (!m_snapshotWriter) {
        m_snapshotWriter = std::make_unique<lumetra::files::LmtSnapshotWriter>();
        m_snapshotWriter->onFailure = [](const std::string& file, const std::string& why) {
            lumetra::platform::notice("The snapshot " + file + " was not written: " + why);
        };
    }
    auto next = std::make_shared<LoggingRun>(m_logEnvironment);
    next->relative = relative;
    next->logger.start(run);
    {
        std::lock_guard lock(m_loggingRunMutex);
        m_loggingRun = std::move(next);
        m_logging = 1; // last: the processing thread takes the run once it sees the flag
    }
    refreshRibbon();
}

void CMainFrame::LogProcessedFrame() {
    const std::shared_ptr<LoggingRun> run = loggingRun();
    if (!run || m_logging == 0) {
        return;
    }
    const DataLogger::Run& settings = run->logger.run();
    DataLogger::Sink sink;
    sink.writeRow = [this, &run, &settings](std::time_t wall, std::uint64_t elapsedMs) {
        return lumetra::files::appendLogRow(
            settings.path,
            lumetra::files::logRowText(wall, elapsedMs, m_currentImage, run->relative));
    };
    sink.writeSnapshot = [this, &settings](int number) {
        const std::string file = lumetra::files::snapshotPath(settings.path, number, settings.mode);
        if (settings.mode == LogMode::Lmt) {
            m_snapshotWriter->push(file, m_currentImage);
            return;
        }
        // The picture writers read the 2D page: they run on the GUI thread, which this thread
        // does not wait for.
        const bool jpeg = settings.mode == LogMode::Jpg;
        lumetra::platform::postWork([file, jpeg, record = m_currentImage] {
            CMainFrame* frame = CMainFrame::instance();
            if (frame == nullptr || frame->m_pTab2D == nullptr) {
                return;
            }
            if (jpeg) {
                SaveImageAsJpeg(*frame->m_pTab2D, record, QString::fromStdString(file));
            } else {
                SaveImageAsBmp(*frame->m_pTab2D, record, file);
            }
        });
    };
    const DataLogger::Outcome outcome = run->logger.tick(sink);
    if (outcome == DataLogger::Outcome::Continue) {
        return;
    }
    {
        std::lock_guard lock(m_loggingRunMutex);
        if (m_loggingRun != run) {
            return; // a new run has started meanwhile
        }
        m_logging = 0;
    }
    std::string message;
    if (outcome == DataLogger::Outcome::LowDisk) {
        message = lumetra::files::lowDiskMessage(run->logger.freeGiB());
    } else if (outcome == DataLogger::Outcome::RowFailed) {
        message = "The acquisition file " + settings.path +
                  " cannot be written. Data acquisition has stopped.";
    }
    lumetra::platform::postWork([message] {
        if (CMainFrame* frame = CMainFrame::instance()) {
            frame->stopLoggingOnGui(message);
        }
    });
}

void CMainFrame::stopLoggingOnGui(const std::string& message) {
    if (m_logging == 0) {
        if (CTabAcquisition* page = acquisitionPage()) {
            page->EnableControls(false);
        }
        refreshRibbon();
    }
    if (!message.empty()) {
        messageBox(message, BoxButtons::Ok, BoxIcon::Warning);
    }
}
