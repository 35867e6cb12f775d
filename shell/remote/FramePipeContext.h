#pragma once

#include "platform/MessageCall.h"
#include "shell/remote/PipeCommandContext.h"
#include "shell/remote/PipeResultBoard.h"

#include <chrono>
#include <functional>
#include <string>

namespace lumetra::remote {

// The main frame as the remote commands reach it: its state questions and page actions, each run
// on the GUI thread by the context unless said otherwise.
class PipeFrameHost {
public:
    virtual ~PipeFrameHost() = default;
    // The main frame, the private messages' receiver.
    virtual platform::MessageReceiver& receiver() = 0;
    virtual bool hasCamera() = 0;
    // A listed camera is still to be connected (asked with hasCamera).
    virtual bool connectionPending() = 0;
    // Waits at most `limit`, on the server thread, for that connection to end; false when it has
    // not.
    virtual bool waitForConnection(std::chrono::milliseconds limit) = 0;
    virtual std::string currentCameraSerial() = 0;
    virtual bool isCapturing() = 0;
    virtual bool backgroundSubtractionOn() = 0;
    virtual bool handlesMessage(unsigned message) = 0;
    virtual void toggleExternalTrigger() = 0;
    virtual bool showDisplayPage(int page) = 0;
    // The crosshair page's options.
    virtual void showXYGaussianFit() = 0;
    virtual void setXYLogScale(bool logarithmic) = 0;
    virtual void showXYHalfMaximumMarks() = 0;
    virtual void showXYOneOverE2Marks() = 0;
    virtual void startBackgroundCapture() = 0;
    virtual void stopBackgroundSubtraction() = 0;
    // The current camera's exposure time in seconds, read live on the server thread (so it must
    // be safe there) so that a query right after an exposure change sees the change.
    virtual double exposureSeconds() = 0;
};

// The command context of the running program: private messages go to the main frame through the
// synchronous message call; the frame's state questions and page actions, its host's, run on the
// GUI thread the same way; value queries read the result board and never wait for the GUI
// thread.
class FramePipeContext : public PipeCommandContext {
public:
    FramePipeContext(PipeFrameHost& frame, const PipeResultBoard& board);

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

    PipeFrameHost& m_frame;
    const PipeResultBoard& m_board;
    GuiCall m_guiCall;
};

} // namespace lumetra::remote
