/*
 * Gives the option pages image geometry, measured figures and set-up values, and carries their
 * commands back to the frame. Each call looks up the frame again, and through its active view the
 * measure or set-up page, so no pointer can go stale between calls. Where the frame or page is
 * missing, a getter returns a fallback and a command to the frame does nothing. The current
 * record's geometry is read under the acquisition's image lock.
 */
#include "shell/FrameOptionPageHost.h"

#include "analysis/CTabTracking.h"
#include "camera/CCameraDevice.h"
#include "platform/MessageBox.h"
#include "platform/MessageCall.h"
#include "resources/TabCamSetupIds.h"
#include "shell/CMainFrame.h"
#include "shell/FramePages.h"
#include "shell/UserMessages.h"

namespace lumetra::shell {

namespace {

CMainFrame* frame() {
    return CMainFrame::instance();
}

// Before the frame and its set-up page exist the pages see the whole sensor of the camera model,
// unbinned.
constexpr int kSensorWidth = 2048;
// In micrometres. setupPixelSize has the same 5.5 as a literal, so the two change together.
constexpr float kUnbinnedPixelUm = 5.5f;
int sensorHeight() {
    return g_fourMegapixelSensor ? 2048 : 1088;
}

// Returns a copy of the whole result set, or a default-constructed one without a measure page.
// Each getter calls this afresh, so an X and a Y fetched by two calls are two separate reads.
analysis::MeasureResults measured() {
    CMainFrame* f = frame();
    CTabMeasure* page = f != nullptr ? measurePageOf(f->GetActiveView()) : nullptr;
    return page != nullptr ? page->model().results() : analysis::MeasureResults{};
}

// The pointer leads into the page's own model and is valid only while that page lives; callers use
// it at once and do not store it.
const camera::CamSetupModel* setup() {
    CMainFrame* f = frame();
    CTabCamSetup* page = f != nullptr ? setupPageOf(f->GetActiveView()) : nullptr;
    return page != nullptr ? &page->model() : nullptr;
}

} // namespace

int FrameOptionPageHost::imageWidth() const {
    CMainFrame* f = frame();
    if (f == nullptr) {
        return kSensorWidth;
    }
    // Held until the function returns: the width is read into the return value before the lock is
    // released.
    const auto lock = f->acquisition().lockCurrentImage();
    return f->acquisition().m_currentImage.m_width;
}

int FrameOptionPageHost::imageHeight() const {
    CMainFrame* f = frame();
    if (f == nullptr) {
        return sensorHeight();
    }
    const auto lock = f->acquisition().lockCurrentImage();
    return f->acquisition().m_currentImage.m_height;
}

float FrameOptionPageHost::imagePixelSize() const {
    CMainFrame* f = frame();
    if (f == nullptr) {
        return kUnbinnedPixelUm;
    }
    const auto lock = f->acquisition().lockCurrentImage();
    return f->acquisition().m_currentImage.m_pixelSize;
}

float FrameOptionPageHost::measuredCentroidX() const {
    return measured().centroidX;
}

float FrameOptionPageHost::measuredCentroidY() const {
    return measured().centroidY;
}

float FrameOptionPageHost::measuredPeakX() const {
    return measured().peakX;
}

float FrameOptionPageHost::measuredPeakY() const {
    return measured().peakY;
}

int FrameOptionPageHost::setupAreaWidth() const {
    const auto* m = setup();
    return m != nullptr ? m->m_areaWidth : kSensorWidth;
}

int FrameOptionPageHost::setupAreaHeight() const {
    const auto* m = setup();
    return m != nullptr ? m->m_areaHeight : sensorHeight();
}

float FrameOptionPageHost::setupPixelSize() const {
    const auto* m = setup();
    if (m == nullptr) {
        return kUnbinnedPixelUm;
    }
    // The base size is 5.5 for addressing mode 0 and 11 for any other, then scaled by the factor.
    // With m_pmf 0.5 and a non-zero mode the result is 0.5 * 11 = 5.5.
    return m->m_pmf * (m->m_pixelAddressing == 0 ? 5.5f : 11.0f);
}

int FrameOptionPageHost::setupRotation() const {
    const auto* m = setup();
    if (m == nullptr) {
        return 0;
    }
    using namespace res::camsetup;
    // The boxes are tested in this order and the first checked one wins: with both 90 and 270
    // checked the answer is 90. With none checked it is 0.
    return m->isChecked(kRotate90)    ? 90
           : m->isChecked(kRotate180) ? 180
           : m->isChecked(kRotate270) ? 270
                                      : 0;
}

float FrameOptionPageHost::pmf() const {
    const auto* m = setup();
    return m != nullptr ? m->m_pmf : 1.0f;
}

// Without a set-up page the value is dropped, and pmf() goes on returning 1.
void FrameOptionPageHost::setPmf(float value) {
    CMainFrame* f = frame();
    if (CTabCamSetup* page = f != nullptr ? setupPageOf(f->GetActiveView()) : nullptr) {
        page->SetPixelMultiplicationFactor(value);
    }
}

// Without a frame there is no trigger to hold results back, so they may show. Otherwise the latest
// peak saturation decides.
bool FrameOptionPageHost::resultsMayShow() const {
    CMainFrame* f = frame();
    return f == nullptr || !f->acquisition().videoTriggerHolds(measured().peakSaturation);
}

void FrameOptionPageHost::sendToFrame(unsigned message, std::uintptr_t wParam,
                                      std::intptr_t lParam) {
    if (CMainFrame* f = frame()) {
        platform::sendMessage(f, message, wParam, lParam);
    }
}

void FrameOptionPageHost::refreshMainView() {
    CMainFrame* f = frame();
    // The buffered image is reloaded only when nothing else is supplying images: no capture, no
    // processing thread and no animation. The buffer must also hold at least one image. The null
    // test stands first because the other conditions go through f.
    if (f == nullptr || f->acquisition().m_bCapturing != 0 ||
        f->acquisition().processingThreadRunning() ||
        f->acquisition().m_imageBuffer.GetCount() < 1 || f->acquisition().animating() != 0) {
        return;
    }
    platform::sendMessage(f, UM_RELOAD_BUFFER_IMAGE, 0, 0);
}

void FrameOptionPageHost::setTrackingOrigin(float x, float y) {
    CMainFrame* f = frame();
    if (f != nullptr && f->tabTracking() != nullptr) {
        f->tabTracking()->graph().SetOrigin(x, y);
        // Follows SetOrigin so that the page is redrawn with the new origin.
        f->tabTracking()->update();
    }
}

void FrameOptionPageHost::setSaveRelativeData(bool on) {
    if (CMainFrame* f = frame()) {
        f->optionPages().saveRelativeData = on ? 1 : 0;
    }
}

void FrameOptionPageHost::showMessage(const std::string& text) {
    platform::messageBox(text, platform::BoxButtons::Ok, platform::BoxIcon::Warning);
}

} // namespace lumetra::shell
