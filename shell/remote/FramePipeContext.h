#pragma once

#include "platform/MessageCall.h"
#include "shell/remote/PipeCommandContext.h"
#include "shell/remote/PipeResultBoard.h"

#include <chrono>
#include <functional>
#include <string>

namespace lumetra::remote {

// The command context of the running program: private messages go to the main frame through the
// synchronous message call; the frame's state questions and page actions, given as functions by
// the frame, run on the GUI thread the same way; value queries read the result board and never
// wait for the GUI thread.
class FramePipeContext : public PipeCommandContext {
public:
    struct Frame {
        platform::MessageReceiver* receiver = nullptr; // the main frame
        std::function<bool()> hasCamera;
        // A listed camera is still to be connected (asked on the GUI thread with hasCamera), and
        // the wait on the server thread for that connection to end (false when it has not).
        std::function<bool()> connectionPending;
        std::function<bool(std::chrono::milliseconds)> waitForConnection;
        std::function<std::string()> currentCameraSerial;
        std::function<bool()> isCapturing;
        std::function<bool()> backgroundSubtractionOn;
        // Asked on the GUI thread.
        std::function<bool(unsigned)> handlesMessage;
        std::function<void()> toggleExternalTrigger;
        std::function<bool(int)> showDisplayPage;
        // Left empty while the program lacks the page or action: their commands answer "ERR".
        std::function<void()> showXYGaussianFit;
        std::function<void(bool)> setXYLogScale;
        std::function<void()> showXYHalfMaximumMarks;
        std::function<void()> showXYOneOverE2Marks;
        std::function<void()> startBackgroundCapture;
        std::function<void()> stopBackgroundSubtraction;
        // The current camera's exposure time in seconds, read live on the server thread (so it
        // must be safe there) so that a query right after an exposure change sees the change.
        std::function<double()> exposureSeconds;
    };

    FramePipeContext(Frame frame, const PipeResultBoard& board);

    std::intptr_t sendToFrame(unsigned message, std::uintptr_t wParam,
                              std::intptr_t lParam) override;
    // A camera that the search has listed but not yet connected is waited for, up to
    // kConnectionWait: a command for it then acts on the settings the connection loaded. Still
    // not connected by then (the selector is still open, say), it counts as no camera. The
    // connection opens the camera, loads its settings and starts capture, which on a loaded
    // machine under a sanitizer takes well over ten seconds.
    bool hasCamera() override;
    static constexpr std::chrono::milliseconds kConnectionWait{30000};
    std::string currentCameraSerial() override;
    bool isCapturing() override;
    bool backgroundSubtractionOn() override;
    PipeResultSnapshot latestResults() override;
    bool frameHandles(unsigned message) override;
    void toggleExternalTrigger() override;
    bool showDisplayPage(int page) override;
    bool showXYGaussianFit() override;
    bool setXYLogScale(bool logarithmic) override;
    bool showXYHalfMaximumMarks() override;
    bool showXYOneOverE2Marks() override;
    bool startBackgroundCapture() override;
    void stopBackgroundSubtraction() override;

private:
    // Runs `work` on the GUI thread and waits for it; false when the program is shutting down.
    bool onGuiThread(const std::function<void()>& work);

    class GuiCall : public platform::MessageReceiver {
    public:
        std::intptr_t handleMessage(unsigned message, std::uintptr_t wParam,
                                    std::intptr_t lParam) override;
    };

    Frame m_frame;
    const PipeResultBoard& m_board;
    GuiCall m_guiCall;
};

} // namespace lumetra::remote
