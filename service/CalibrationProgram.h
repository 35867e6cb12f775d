#pragma once

class CImageRecord;
class CTabCamSetup;

namespace lumetra::service {

// What the factory calibration needs of the running program: its acquisition, the processing
// options it measures without, the current image, the camera set-up page and the main window.
// GUI thread, but for the frame rate and the copy of the current image, which any thread takes.
class CalibrationProgram {
public:
    // The per-frame processing options the calibration switches off while it measures.
    struct Processing {
        int subtractBackground = 0;
        int smoothing = 0;
        int despeckle = 0;
        int irFilter = 0;
        int normalize = 0;
    };

    virtual ~CalibrationProgram() = default;

    // The acquisition's start and stop without ribbon change or warnings.
    virtual void startAcquisition() = 0;
    virtual void stopAcquisition() = 0;
    virtual bool capturing() const = 0;
    virtual double framesPerSecond() const = 0;
    // The options as they were; each is off from now on.
    virtual Processing takeProcessing() = 0;
    virtual void restoreProcessing(const Processing& options) = 0;
    // The current image, copied under its lock.
    virtual void copyCurrentImage(CImageRecord& into) const = 0;
    // The camera set-up page; null when the view has none.
    virtual CTabCamSetup* setupPage() = 0;
    virtual void enableMainWindow(bool enable) = 0;
};

} // namespace lumetra::service
