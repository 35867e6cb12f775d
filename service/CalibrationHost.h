#pragma once

#include <chrono>
#include <cstdint>
#include <string>

class CImageRecord;

namespace lumetra::service {

// The waits of the sensor calibration, in one place so that tests can shorten them.
struct CalibrationWaits {
    using ms = std::chrono::milliseconds;
    ms captureStart{2000};     // acquisition started, before the frame rate is read
    ms initialRegisters{1000}; // after the start values and their settled frame
    ms bitDepthChange{2000};   // laser: a new bit depth and exposure
    ms jigLitLaser{200};       // laser: after "J", and after "G" before the dark statistics
    ms registerWrite{1};       // laser: a vramp written, before its settled frame
    ms settleStart{1};         // before the settle flags are cleared
    ms settlePoll{1};          // between two looks at the third flag
    ms settleLimit{10000};     // frames stopped coming: the calibration ends
    ms bitDepthToStore{5};     // bit depth 12 set before the store
    ms eepromHold{2000};       // each half of the EEPROM write request
    ms jigDark{3000};          // lamp: after "G"
    ms jigLit{3000};           // lamp: after "J"
    ms lampSetup{1000};        // lamp: first exposure of a bit depth set
    ms lampSettle{200};        // lamp: between the settled frames of an attempt
    ms exposureFound{1000};    // lamp: after the exposure step
};

// What the calibration needs of the program around it: the camera through its acquisition, the
// jig, the progress window and the report. Every call may come from the calibration's worker
// thread; an implementation marshals to the GUI thread what belongs there.
class CalibrationHost {
public:
    virtual ~CalibrationHost() = default;

    // --- pre-checks, jig and report (the Utility Tools dialog)
    virtual bool checkProductionShare() = 0;
    virtual bool checkExistingReport() = 0; // true when the user cancelled
    enum class JigScan { Found, Retry, Cancel };
    virtual JigScan findJig() = 0;
    // One command to the jig; false when the port did not take it (the link is gone).
    virtual bool sendJig(char command) = 0;
    virtual void closeJig() = 0;
    virtual void finishCalibrationReport() = 0;

    // --- acquisition
    virtual void startAcquisition() = 0;
    virtual void stopAcquisition() = 0;
    virtual bool isAcquiring() = 0;
    virtual double frameRate() = 0;
    // Full sensor and neutral processing for the calibration; the user's settings back.
    virtual void useCalibrationProcessing() = 0;
    virtual void restoreUserProcessing() = 0;
    // Clears the three frame-settle flags; whether the third is set.
    virtual void clearSettleFlags() = 0;
    virtual bool frameSettled() = 0;
    // A copy of the current frame taken now, kept by the host until the next call: its buffers
    // are reused, so that a measurement neither allocates a frame nor holds up the pipeline
    // longer than the copy takes.
    virtual const CImageRecord& copyFrame() = 0;

    // --- camera registers (the identity block's calibration bytes) and exposure
    virtual int bitDepth() = 0;
    virtual void setBitDepth(int bits) = 0;
    // Identity byte `index`, written atomically with respect to the frame requests.
    virtual std::uint8_t identityByte(std::size_t index) = 0;
    virtual void setIdentityByte(std::size_t index, std::uint8_t value) = 0;
    virtual void setAutoExposure(bool on) = 0;
    // At once: clamped, converted to exposure lines and sent. Pending: handed to the running
    // acquisition for its next frame.
    virtual void setExposureNow(double milliseconds) = 0;
    virtual void setExposurePending(double milliseconds) = 0;
    virtual void setCalibrationFlag(bool on) = 0;
    // The EEPROM write with the dialog's firmware and serial edits, the identity version 1 and
    // `hold` for each half; true when the camera reads back what was written.
    virtual bool storeIdentityInEeprom(std::chrono::milliseconds hold) = 0;

    // --- the user's side
    virtual void openProgress(const std::string& text) = 0;
    virtual void setProgressText(const std::string& text) = 0;
    virtual void setProgressBar(int position) = 0;
    virtual void closeProgress() = 0;
    virtual void enableMainWindow(bool enable) = 0;
};

} // namespace lumetra::service
