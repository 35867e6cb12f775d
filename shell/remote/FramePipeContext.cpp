/*
 * Carries remote commands from a server thread to the main frame. Frame questions and page actions
 * are wrapped in a function that onGuiThread posts through m_guiCall and waits for, so the frame
 * is touched on the GUI thread alone. Private messages take the same synchronous call straight to
 * the frame's receiver. Only latestResults stays on the calling thread, reading the result board
 * and the live exposure.
 */
#include "shell/remote/FramePipeContext.h"

#include "platform/GuiMessageDispatcher.h"

#include <algorithm>

namespace lumetra::remote {

namespace {
// Private to this receiver: lParam points to the function to run.
constexpr unsigned kRunWork = 1;
} // namespace

FramePipeContext::FramePipeContext(PipeFrameHost& frame, const PipeResultBoard& board)
    : m_frame(frame), m_board(board) {}

std::intptr_t FramePipeContext::GuiCall::handleMessage(unsigned message, std::uintptr_t,
                                                       std::intptr_t lParam) {
    // lParam is a bare pointer to the sender's function object, valid only while the sender waits,
    // so no other message may reach the cast.
    if (message != kRunWork) {
        return 0;
    }
    (*reinterpret_cast<const std::function<void()>*>(lParam))();
    // The 1 tells onGuiThread that the work ran; any other result counts as not run.
    return 1;
}

// The call returns after the work is done, which is why callers may capture their locals by
// reference. When it returns false the work did not run and those locals keep their initial
// values.
bool FramePipeContext::onGuiThread(const std::function<void()>& work) {
    return platform::sendMessage(&m_guiCall, kRunWork, 0, reinterpret_cast<std::intptr_t>(&work)) ==
           1;
}

std::intptr_t FramePipeContext::sendToFrame(unsigned message, std::uintptr_t wParam,
                                            std::intptr_t lParam) {
    return platform::sendMessage(&m_frame.receiver(), message, wParam, lParam);
}

bool FramePipeContext::hasCamera() {
    // Fixed once before the loop, so repeated slices cannot stretch the total wait.
    const auto deadline = std::chrono::steady_clock::now() + kConnectionWait;
    for (;;) {
        bool listed = false;
        bool pending = false;
        // Both answers are taken in one GUI call, so they describe the same moment.
        if (!onGuiThread([&] {
                listed = m_frame.hasCamera();
                pending = m_frame.connectionPending();
            })) {
            return false;
        }
        if (!pending) {
            return listed;
        }
        // In slices, so that a shutdown begun meanwhile ends the wait soon.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // The GUI thread itself cannot wait: it is the one that connects.
        if (left.count() <= 0 || platform::shutdownBegun() || platform::isGuiThread()) {
            return false;
        }
        // The result is not needed because the next round asks the frame again. With 40 ms left
        // the slice is 40 ms, not 100.
        m_frame.waitForConnection(std::min(left, std::chrono::milliseconds(100)));
    }
}

std::string FramePipeContext::currentCameraSerial() {
    std::string result;
    onGuiThread([&] { result = m_frame.currentCameraSerial(); });
    return result;
}

bool FramePipeContext::isCapturing() {
    bool result = false;
    onGuiThread([&] { result = m_frame.isCapturing(); });
    return result;
}

bool FramePipeContext::backgroundSubtractionOn() {
    bool result = false;
    onGuiThread([&] { result = m_frame.backgroundSubtractionOn(); });
    return result;
}

PipeResultSnapshot FramePipeContext::latestResults() {
    PipeResultSnapshot results = m_board.snapshot();
    // Replaces the board's exposure, which may predate a change just made by a command.
    results.exposureSeconds = m_frame.exposureSeconds();
    return results;
}

bool FramePipeContext::frameHandles(unsigned message) {
    bool result = false;
    onGuiThread([&] { result = m_frame.handlesMessage(message); });
    return result;
}

void FramePipeContext::toggleExternalTrigger() {
    onGuiThread([this] { m_frame.toggleExternalTrigger(); });
}

bool FramePipeContext::showDisplayPage(int page) {
    bool shown = false;
    onGuiThread([&] { shown = m_frame.showDisplayPage(page); });
    return shown;
}

bool FramePipeContext::showXYGaussianFit() {
    onGuiThread([this] { m_frame.showXYGaussianFit(); });
    // The host's action returns nothing, so the answer is constant.
    return true;
}

bool FramePipeContext::setXYLogScale(bool logarithmic) {
    onGuiThread([&] { m_frame.setXYLogScale(logarithmic); });
    return true;
}

bool FramePipeContext::showXYHalfMaximumMarks() {
    onGuiThread([this] { m_frame.showXYHalfMaximumMarks(); });
    return true;
}

bool FramePipeContext::showXYOneOverE2Marks() {
    onGuiThread([this] { m_frame.showXYOneOverE2Marks(); });
    return true;
}

bool FramePipeContext::startBackgroundCapture() {
    onGuiThread([this] { m_frame.startBackgroundCapture(); });
    return true;
}

void FramePipeContext::stopBackgroundSubtraction() {
    onGuiThread([this] { m_frame.stopBackgroundSubtraction(); });
}

} // namespace lumetra::remote
