#pragma once

#include "shell/remote/PipeResultSnapshot.h"

#include <cstdint>
#include <string>

namespace lumetra::remote {

// What the remote commands may do to the program. The command handlers run on a server thread
// and reach the program only through this interface: actions run on the GUI thread (through the
// synchronous message call), queries return the latest published values without waiting for a
// new frame.
class PipeCommandContext {
public:
    virtual ~PipeCommandContext() = default;

    // Sends a private message to the main frame and waits until the GUI thread has handled it.
    virtual std::intptr_t sendToFrame(unsigned message, std::uintptr_t wParam,
                                      std::intptr_t lParam) = 0;

    // True when the camera list holds a camera besides its stand-by camera.
    virtual bool hasCamera() = 0;
    virtual std::string currentCameraSerial() = 0;
    virtual bool isCapturing() = 0;
    virtual bool backgroundSubtractionOn() = 0;
    virtual PipeResultSnapshot latestResults() = 0;
    // Whether the frame has a handler for this private message: a command whose action is not in
    // the program yet answers "ERR" instead of claiming it was done.
    virtual bool frameHandles(unsigned message) = 0;

    // Frame and page actions that have no private message of their own.
    virtual void toggleExternalTrigger() = 0;
    // Brings display page 0 (3D), 1 (2D), 2 (crosshair) or 3 (tracking) to the front; false, with
    // nothing changed, in M2 accessory mode.
    virtual bool showDisplayPage(int page) = 0;
    // The crosshair page's options; each is false, with nothing done, while the program has no
    // crosshair page.
    // Switches the crosshair graphs' Gaussian-fit overlay on (nothing when it is on already).
    virtual bool showXYGaussianFit() = 0;
    // Puts both crosshair graphs on the logarithmic or the linear scale (nothing when they are
    // on it already).
    virtual bool setXYLogScale(bool logarithmic) = 0;
    // Switches the crosshair page's half-maximum or 1/e^2 marks on (nothing when on already).
    virtual bool showXYHalfMaximumMarks() = 0;
    virtual bool showXYOneOverE2Marks() = 0;
    // Starts a background capture without the ribbon command's prompt; false, with nothing done,
    // while the program cannot capture a background.
    virtual bool startBackgroundCapture() = 0;
    virtual void stopBackgroundSubtraction() = 0;
};

} // namespace lumetra::remote
