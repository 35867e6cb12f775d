/*
 * Carries out the calibration's requests on the running program. Calls that touch widgets or start
 * and stop the acquisition go through onGui, while the calls for single camera registers and flags
 * work directly on the calling thread under LockCameraList. useCalibrationProcessing stores the
 * user's settings in m_saved and restoreUserProcessing puts them back, so the two belong around a
 * calibration. Waiting for a settled frame means clearSettleFlags first, then polling
 * frameSettled, then copyFrame.
 */
#include "service/FrameCalibrationHost.h"

#include "camera/CCameraDevice.h"
#include "camera/CCameraList.h"
#include "camera/CImageRecord.h"
#include "camera/CTabCamSetup.h"
#include "platform/Archive.h"
#include "platform/GuiMessageDispatcher.h"
#include "shell/CProgressDialog.h"

#include <algorithm>

namespace lumetra::service {

FrameCalibrationHost::FrameCalibrationHost(std::unique_ptr<CalibrationProgram> program,
                                           CalibrationDialogHost& dialog)
    : m_program(std::move(program)), m_dialog(dialog) {}

FrameCalibrationHost::~FrameCalibrationHost() {
    delete m_progress.data();
}

// Runs the work on the GUI thread, or right here when no dispatcher exists. Callers such as
// isAcquiring pass references to their own locals, so the work must have finished when this
// returns.
void FrameCalibrationHost::onGui(const std::function<void()>& work) {
    if (auto* dispatcher = platform::GuiMessageDispatcher::instance()) {
        dispatcher->runOnGuiThread(work);
    } else {
        work();
    }
}

// Calls from the worker hold LockCameraList meanwhile, so that a rebuild of the list never
// destroys the camera in use; none holds it across a call to the GUI thread.
CCameraDevice& FrameCalibrationHost::camera() {
    return *GetCurrentCamera();
}

// ------------------------------------------------------------------------------ the dialog

bool FrameCalibrationHost::checkProductionShare() {
    return m_dialog.checkProductionShare();
}

bool FrameCalibrationHost::checkExistingReport() {
    return m_dialog.checkExistingReport();
}

CalibrationHost::JigScan FrameCalibrationHost::findJig() {
    return m_dialog.findJig();
}

bool FrameCalibrationHost::sendJig(char command) {
    return m_dialog.sendJig(command);
}

void FrameCalibrationHost::closeJig() {
    m_dialog.closeJig();
}

void FrameCalibrationHost::finishCalibrationReport() {
    m_dialog.finishCalibrationReport();
}

// ------------------------------------------------------------------------------ acquisition

void FrameCalibrationHost::startAcquisition() {
    onGui([this] { m_program->startAcquisition(); });
}

void FrameCalibrationHost::stopAcquisition() {
    onGui([this] {
        // Asked and stopped within one GUI call, so no other GUI work can start or end the
        // acquisition in between; with none running the call does nothing.
        if (m_program->capturing()) {
            m_program->stopAcquisition();
        }
    });
}

bool FrameCalibrationHost::isAcquiring() {
    bool capturing = false;
    onGui([&] { capturing = m_program->capturing(); });
    return capturing;
}

double FrameCalibrationHost::frameRate() {
    return m_program->framesPerSecond();
}

void FrameCalibrationHost::useCalibrationProcessing() {
    onGui([this] {
        CTabCamSetup* setup = m_program->setupPage();
        // Everything is saved before the reset further down. A second call before
        // restoreUserProcessing would save the calibration's own settings over the user's.
        m_saved = {};
        m_saved.valid = true;
        if (setup != nullptr) {
            auto archive = platform::Archive::storingToMemory();
            setup->Serialize(archive);
            m_saved.setup = archive.bytes();
        }
        m_saved.processing = m_program->takeProcessing();
        m_saved.bits = camera().m_bits;
        // The whole sensor as it comes: no area, rotation, flip, averaging or 2 x 2 mode.
        if (setup != nullptr) {
            setup->ResetToDefaults();
            setup->SetPixelAddressing(0);
            setup->refresh();
        }
    });
}

void FrameCalibrationHost::restoreUserProcessing() {
    onGui([this] {
        // Without a preceding useCalibrationProcessing there is nothing to put back; clearing the
        // mark makes a second restore a no-op too.
        if (!m_saved.valid) {
            return;
        }
        m_saved.valid = false;
        {
            auto lock = camera().LockRegisters();
            camera().m_bits = m_saved.bits;
        }
        if (CTabCamSetup* setup = m_program->setupPage();
            setup != nullptr && !m_saved.setup.empty()) {
            try {
                auto archive = platform::Archive::loadingFrom(m_saved.setup);
                setup->Serialize(archive);
            } catch (const platform::ArchiveException&) {
                // Our own bytes of a moment ago: nothing to recover from.
            }
        }
        // Also reached when the archive throws, so the processing options return even if the
        // page's settings do not.
        m_program->restoreProcessing(m_saved.processing);
    });
}

void FrameCalibrationHost::clearSettleFlags() {
    const auto hold = LockCameraList();
    CCameraDevice& cam = camera();
    // The third flag, m_settleSecond, is the one frameSettled looks at; left set from an earlier
    // frame, it would end the next wait at once.
    cam.m_registersApplied = 0;
    cam.m_settleFirst = 0;
    cam.m_settleSecond = 0;
}

bool FrameCalibrationHost::frameSettled() {
    const auto hold = LockCameraList();
    return camera().m_settleSecond.load() != 0;
}

const CImageRecord& FrameCalibrationHost::copyFrame() {
    // Made at first use and then refilled, so the returned reference shows the new frame after the
    // next call; take the figures of one frame before copying another.
    if (m_frameCopy == nullptr) {
        m_frameCopy = std::make_unique<CImageRecord>();
    }
    m_program->copyCurrentImage(*m_frameCopy);
    return *m_frameCopy;
}

// ------------------------------------------------------------------------------ camera

int FrameCalibrationHost::bitDepth() {
    const auto hold = LockCameraList();
    // The list lock comes before the register lock here and in the other register calls; taking
    // them in the opposite order elsewhere could deadlock.
    auto lock = camera().LockRegisters();
    return camera().m_bits;
}

void FrameCalibrationHost::setBitDepth(int bits) {
    const auto hold = LockCameraList();
    auto lock = camera().LockRegisters();
    camera().m_bits = bits;
}

std::uint8_t FrameCalibrationHost::identityByte(std::size_t index) {
    const auto hold = LockCameraList();
    auto lock = camera().LockRegisters();
    return camera().m_identity[std::min(index, CameraIdentity::kSize - 1)];
}

void FrameCalibrationHost::setIdentityByte(std::size_t index, std::uint8_t value) {
    const auto hold = LockCameraList();
    auto lock = camera().LockRegisters();
    camera().m_identity[std::min(index, CameraIdentity::kSize - 1)] = value;
}

void FrameCalibrationHost::setAutoExposure(bool on) {
    const auto hold = LockCameraList();
    {
        auto lock = camera().LockRegisters();
        camera().m_autoExposure = on;
    }
}

void FrameCalibrationHost::setExposureNow(double milliseconds) {
    const auto hold = LockCameraList();
    camera().ApplyExposure(static_cast<float>(milliseconds));
}

void FrameCalibrationHost::setExposurePending(double milliseconds) {
    const auto hold = LockCameraList();
    CCameraDevice& cam = camera();
    // Value first, flag second: the other way round, the running acquisition could see the flag
    // and take the previous exposure.
    cam.m_requestedExposureMs = static_cast<float>(milliseconds);
    cam.m_exposurePending = true;
}

void FrameCalibrationHost::setCalibrationFlag(bool on) {
    const auto hold = LockCameraList();
    camera().m_darkTest = on ? 1 : 0;
}

bool FrameCalibrationHost::storeIdentityInEeprom(std::chrono::milliseconds hold) {
    // Done before the list is locked: waiting for the GUI thread with the lock held could deadlock
    // if that thread wants the lock itself.
    onGui([this] { m_dialog.identityFromEdits(); });
    const auto listHold = LockCameraList();
    CCameraDevice& cam = camera();
    CameraIdentity written;
    {
        auto lock = cam.LockRegisters();
        cam.m_identity[CameraIdentity::kVersion] = 1;
        // Copied after the version is set and under the same lock, so the comparison at the end
        // covers version 1 as well.
        written = cam.m_identity;
    }
    if (!cam.StoreIdentity(static_cast<int>(hold.count()))) {
        return false;
    }
    // The camera's answer is the proof: what its EEPROM reports must be what was sent.
    if (!cam.ReadStatus()) {
        return false;
    }
    auto lock = cam.LockRegisters();
    return cam.m_identity == written;
}

// ------------------------------------------------------------------------------ the user's side

void FrameCalibrationHost::openProgress(const std::string& text) {
    onGui([this, text] {
        // A window still open from an earlier call goes first; if Qt already destroyed it, the
        // QPointer is null and the delete does nothing.
        delete m_progress.data();
        m_progressContinue = true;
        m_progress = new CProgressDialog(&m_progressContinue, m_dialog.progressOwner());
        m_progress->setWindowTitle(QStringLiteral("Calibration"));
        m_progress->setText(QString::fromStdString(text));
        m_progress->hideCancel();
        m_progress->show();
    });
}

void FrameCalibrationHost::setProgressText(const std::string& text) {
    onGui([this, text] {
        // The window can be gone while the calibration goes on; the text is then dropped.
        if (m_progress && m_progress->windowExists()) {
            m_progress->setText(QString::fromStdString(text));
        }
    });
}

void FrameCalibrationHost::setProgressBar(int position) {
    onGui([this, position] {
        if (m_progress && m_progress->windowExists()) {
            m_progress->setPosition(position);
        }
    });
}

void FrameCalibrationHost::closeProgress() {
    onGui([this] {
        delete m_progress.data();
        m_progress = nullptr;
    });
}

void FrameCalibrationHost::enableMainWindow(bool enable) {
    onGui([this, enable] { m_program->enableMainWindow(enable); });
}

} // namespace lumetra::service
