// The background: taken from the last frames of a capture, loaded from or saved to a file, and
// switched on and off; while a background is subtracted the set-up page keeps the image size and
// depth fixed.
#include "camera/CCameraDevice.h"
#include "camera/CCameraList.h"
#include "camera/CTabCamSetup.h"
#include "files/ImageFile.h"
#include "platform/FileDialog.h"
#include "platform/MessageBox.h"
#include "resources/CommandIds.h"
#include "shell/CMainFrame.h"
#include "shell/CProgressDialog.h"
#include "shell/FramePages.h"
#include "shell/RibbonEditRules.h"
#include "shell/ribbon/RibbonBar.h"

using lumetra::platform::BoxAnswer;
using lumetra::platform::BoxButtons;
using lumetra::platform::BoxIcon;
using lumetra::platform::messageBox;
using lumetra::shell::setupPageOf;
namespace files = lumetra::files;
namespace fs = std::filesystem;

namespace {

// Used twice: as the smallest buffer capacity that backgroundPreconditions accepts and as the
// count that StartBackgroundCapture hands to the countdown. Raising it for one raises it for the
// other, so the countdown never asks for more frames than the accepted capacity.
constexpr int kMinimumBufferForBackground = 10;
constexpr const char* kStartCaptureFirst =
    "Please press Start Capture to enable the subtract background function or use the ribbon "
    "button arrow to see more background options.";
constexpr const char* kBlockLaser = "Please block your laser";
constexpr const char* kToggleSize = "The background must have the same dimension has the current "
                                    "buffer. Please make a subtract background again.";
constexpr const char* kLoadSize = "The background must have the same dimension has the current "
                                  "buffer. Please load a valid background.";

std::string bufferTooSmall() {
    char text[200];
    std::snprintf(text, sizeof text,
                  "The subtract background function needs at least a %d frames image buffer "
                  "size. Please change your buffer size to respect this minimum requirement.",
                  kMinimumBufferForBackground);
    return text;
}

// A background of another size or bit depth would subtract counts of another scale from the
// frames, or from pixels that are not its own.
bool fitsAsBackground(const CImageRecord& background, const CImageRecord& image) {
    // All three must match exactly: a 640 x 480 background does not fit a 480 x 640 image,
    // although both have the same number of pixels.
    return background.m_width == image.m_width && background.m_height == image.m_height &&
           background.m_bits == image.m_bits;
}

// Two decimals and a percent sign, so 12.5 becomes "12.50 %".
QString levelText(float level) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f %%", static_cast<double>(level));
    return QString::fromLatin1(text);
}

} // namespace

// Tells only the set-up page, and does nothing when there is none. m_subtractBackground is not
// touched here, so callers that switch subtraction on or off set it themselves.
void CMainFrame::lockSetupForBackground(bool lock) {
    CTabCamSetup* setup = setupPageOf(m_pView);
    if (setup == nullptr) {
        return;
    }
    setup->setBackgroundSubtraction(lock);
    setup->EnableActiveAreaControls(!lock);
    setup->EnableControls();
}

void CMainFrame::switchToManualExposure() {
    {
        // The hold on the camera list ends with this block, so the page below is called without
        // it.
        const auto hold = LockCameraList();
        if (!GetCurrentCamera()->m_autoExposure) {
            return;
        }
    }
    if (CTabCamSetup* setup = setupPageOf(m_pView)) {
        setup->SetAutoExposure(false);
    } else {
        const auto hold = LockCameraList();
        GetCurrentCamera()->m_autoExposure = false;
    }
}

// Capturing is required only while no background is subtracted, so one in use can still be
// switched off after capture has stopped. The capacity is checked in either case: 9 is refused, 10
// passes.
bool CMainFrame::backgroundPreconditions() {
    if (m_acquisition.m_subtractBackground == 0 && m_acquisition.m_bCapturing == 0) {
        messageBox(kStartCaptureFirst);
        return false;
    }
    if (m_acquisition.m_imageBuffer.GetCapacity() < kMinimumBufferForBackground) {
        messageBox(bufferTooSmall());
        return false;
    }
    return true;
}

void CMainFrame::showWaitNotice() {
    if (m_pWaitDialog == nullptr) {
        return;
    }
    // The size is settled first, because the centring below works from the notice's frame
    // geometry.
    m_pWaitDialog->adjustSize();
    QRect area = m_pWaitDialog->frameGeometry();
    area.moveCenter(frameGeometry().center());
    m_pWaitDialog->move(area.topLeft());
    m_pWaitDialog->show();
}

void CMainFrame::StartBackgroundCapture() {
    switchToManualExposure();
    // The trigger must let the dark frames into the buffer the background is averaged from: its
    // limit stays 0 until the background is taken.
    if (m_acquisition.m_videoTrigger && !m_heldTriggerLevel) {
        m_heldTriggerLevel = m_acquisition.m_videoTriggerLevel.load();
        m_acquisition.m_videoTriggerLevel = 0.0f;
        SetRibbonEditText(ID_RIBBON_VT, levelText(0.0f));
    }
    // Started only after the limit is down, so that the first frames counted are not held back by
    // the trigger.
    m_acquisition.StartBackgroundCountdown(kMinimumBufferForBackground);
    showWaitNotice();
    // The page is locked for the countdown already, while m_subtractBackground may still be 0;
    // AbandonBackgroundCapture undoes this if the countdown is cut short.
    lockSetupForBackground(true);
}

void CMainFrame::restoreTriggerLevel() {
    if (m_heldTriggerLevel) {
        m_acquisition.m_videoTriggerLevel = *m_heldTriggerLevel;
        SetRibbonEditText(ID_RIBBON_VT, levelText(*m_heldTriggerLevel));
        // Emptying the held level makes a second call harmless and lets the next background
        // capture hold a new one.
        m_heldTriggerLevel.reset();
    }
}

void CMainFrame::backgroundCaptureEnded() {
    if (m_pWaitDialog != nullptr) {
        m_pWaitDialog->hide();
    }
    restoreTriggerLevel();
}

void CMainFrame::AbandonBackgroundCapture() {
    // Reads and clears the countdown in one step, so of several calls only the one that finds it
    // running does the clean-up. With no countdown under way, nothing changes.
    if (m_acquisition.m_backgroundCountdown.exchange(0) <= 0) {
        return;
    }
    backgroundCaptureEnded();
    // A new background can be captured while an older one is subtracted. That one stays in use, so
    // the page must stay locked.
    if (m_acquisition.m_subtractBackground == 0) {
        lockSetupForBackground(false);
    }
}

// The background image itself is kept, which lets OnToggleBackground switch it on again without a
// new capture.
void CMainFrame::SwitchBackgroundOff() {
    m_acquisition.m_subtractBackground = 0;
    lockSetupForBackground(false);
}

void CMainFrame::OnSubtractBackground() {
    // Cleared before the checks, so it is reset even when the command is refused.
    m_files.m_fileBackgroundSubtracted = false;
    if (!backgroundPreconditions()) {
        return;
    }
    if (m_acquisition.m_subtractBackground != 0) {
        SwitchBackgroundOff();
        return;
    }
    const bool trigger = m_acquisition.m_videoTrigger;
    float remembered = m_acquisition.m_videoTriggerLevel;
    if (trigger) {
        if (const RibbonElement* e =
                m_wndRibbonBar != nullptr ? m_wndRibbonBar->element(ID_RIBBON_VT) : nullptr) {
            // The number in the ribbon box takes precedence over the level in force, which serves
            // only when the box cannot be found.
            remembered = static_cast<float>(
                lumetra::shell::RibbonEditRules::parseLeadingNumber(e->text().toStdString(), 6));
        }
        SetRibbonEditText(ID_RIBBON_VT, levelText(0.0f));
        m_acquisition.m_videoTriggerLevel = 0.0f;
    }
    switchToManualExposure();
    if (messageBox(kBlockLaser, BoxButtons::OkCancel) != BoxAnswer::Ok) {
        if (trigger) {
            // The limit was lowered before the question was asked, so a Cancel has to put back
            // both the level and its text. The exposure stays manual.
            m_acquisition.m_videoTriggerLevel = remembered;
            SetRibbonEditText(ID_RIBBON_VT, levelText(remembered));
        }
        m_files.m_backgroundDeclined = 1;
        return;
    }
    m_files.m_backgroundDeclined = 0;
    if (trigger) {
        // Must come before StartBackgroundCapture: the limit is already 0, and with nothing held
        // that would be stored as the user's level. With 5 remembered, 5 is held and
        // restoreTriggerLevel brings 5 back.
        m_heldTriggerLevel = remembered;
    }
    StartBackgroundCapture();
}

// Takes a new background even while one is subtracted, where OnSubtractBackground would switch it
// off. The trigger is left alone until StartBackgroundCapture, so a Cancel has no level to
// restore.
void CMainFrame::OnCaptureBackground() {
    if (!backgroundPreconditions()) {
        return;
    }
    switchToManualExposure();
    if (messageBox(kBlockLaser, BoxButtons::OkCancel) != BoxAnswer::Ok) {
        return;
    }
    StartBackgroundCapture();
}

// Reuses the stored background without a countdown; its fit is checked anew each time, as the
// image size or depth may have changed since it was taken.
void CMainFrame::OnToggleBackground() {
    if (m_acquisition.m_subtractBackground != 0) {
        SwitchBackgroundOff();
        return;
    }
    bool fits = false;
    {
        // The processing thread rewrites the working record's size and depth while capturing.
        const auto lock = m_acquisition.lockCurrentImage();
        fits = fitsAsBackground(m_acquisition.m_backgroundImage, m_acquisition.m_currentImage);
    }
    if (!fits) {
        // Shown after the image lock is released, so the processing thread is not held up while
        // the box waits for an answer.
        messageBox(kToggleSize);
        return;
    }
    lockSetupForBackground(true);
    m_acquisition.m_subtractBackground = 1;
    switchToManualExposure();
}

void CMainFrame::OnLoadBackground() {
    lumetra::platform::FileDialogRequest request;
    request.defaultExtension = "LMT";
    request.initialName = "*.lmt";
    request.filter = "Lumetra File (*.lmt)|*.lmt|All Files|*.*||";
    request.mustExist = true;
    const auto chosen = lumetra::platform::fileDialog(request);
    if (!chosen) {
        return;
    }
    files::ImageFileContent content = files::readImageFile(*chosen);
    if (!content.ok) {
        messageBox("The file " + chosen->string() + " cannot be opened: " + content.error,
                   BoxButtons::Ok, BoxIcon::Error);
        return;
    }
    // Refers into content, which must therefore live until the record is assigned below. Of a file
    // with several images, only the one at the buffer's current index is used.
    const CImageRecord& loaded = content.buffer.GetAt(content.buffer.m_index);
    if (!fitsAsBackground(loaded, m_acquisition.m_currentImage)) {
        messageBox(kLoadSize);
        return;
    }
    m_acquisition.m_backgroundImage = loaded;
    // Set after the image is in place, so subtraction is not switched on with the previous
    // background.
    m_acquisition.m_subtractBackground = 1;
    m_acquisition.m_haveBackground = 1;
    lockSetupForBackground(true);
}

void CMainFrame::OnSaveBackground() {
    lumetra::platform::FileDialogRequest request;
    request.save = true;
    request.defaultExtension = "LMT";
    request.initialName = "*.lmt";
    request.filter =
        "Lumetra File (*.lmt)|*.lmt|Text File (*.txt)|*.txt|Binary File (*.bin)|*.bin||";
    request.promptOverwrite = true;
    const auto chosen = lumetra::platform::fileDialog(request);
    if (!chosen) {
        return;
    }
    // The returned text is the error message; the box appears only when there is one.
    if (const std::string error = files::saveRecordAs(*chosen, m_acquisition.m_backgroundImage);
        !error.empty()) {
        messageBox("The file " + chosen->string() + " could not be written: " + error,
                   BoxButtons::Ok, BoxIcon::Error);
    }
}
