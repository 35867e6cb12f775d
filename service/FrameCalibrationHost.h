#pragma once

#include "service/CalibrationHost.h"
#include "service/CalibrationProgram.h"

#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

class CProgressDialog;
class CCameraDevice;
class QWidget;

namespace lumetra::service {

// The calibration's host in the running program: the current camera through the program's
// acquisition, and the Utility Tools dialog for the jig, the EEPROM edits, the report and the
// progress window. Called on the calibration's worker thread; whatever touches a widget runs on
// the GUI thread through the message dispatcher.
class FrameCalibrationHost : public CalibrationHost {
public:
    // What the dialog lends the calibration (each may be empty: a no-op, or a refusal).
    struct Dialog {
        QWidget* owner = nullptr; // parent of the progress window
        std::function<bool()> checkProductionShare;
        std::function<bool()> checkExistingReport;
        std::function<JigScan()> findJig;
        std::function<bool(char)> sendJig;
        std::function<void()> closeJig;
        std::function<void()> finishCalibrationReport;
        // GUI thread: firmware and serial from the edits into the camera's identity.
        std::function<void()> identityFromEdits;
    };

    FrameCalibrationHost(std::unique_ptr<CalibrationProgram> program, Dialog dialog);
    ~FrameCalibrationHost() override;

    bool checkProductionShare() override;
    bool checkExistingReport() override;
    JigScan findJig() override;
    bool sendJig(char command) override;
    void closeJig() override;
    void finishCalibrationReport() override;

    void startAcquisition() override;
    void stopAcquisition() override;
    bool isAcquiring() override;
    double frameRate() override;
    void useCalibrationProcessing() override;
    void restoreUserProcessing() override;
    void clearSettleFlags() override;
    bool frameSettled() override;
    const CImageRecord& copyFrame() override;

    int bitDepth() override;
    void setBitDepth(int bits) override;
    std::uint8_t identityByte(std::size_t index) override;
    void setIdentityByte(std::size_t index, std::uint8_t value) override;
    void setAutoExposure(bool on) override;
    void setExposureNow(double milliseconds) override;
    void setExposurePending(double milliseconds) override;
    void setCalibrationFlag(bool on) override;
    bool storeIdentityInEeprom(std::chrono::milliseconds hold) override;

    void openProgress(const std::string& text) override;
    void setProgressText(const std::string& text) override;
    void setProgressBar(int position) override;
    void closeProgress() override;
    void enableMainWindow(bool enable) override;

private:
    CCameraDevice& camera();
    static void onGui(const std::function<void()>& work);

    std::unique_ptr<CalibrationProgram> m_program;
    Dialog m_dialog;
    // The user's settings while the calibration runs (GUI thread).
    struct Saved {
        bool valid = false;
        std::vector<std::uint8_t> setup; // the camera set-up page's settings block
        CalibrationProgram::Processing processing;
        int bits = 12;
    } m_saved;
    std::unique_ptr<CImageRecord> m_frameCopy; // the calibration's worker
    QPointer<CProgressDialog> m_progress;      // GUI thread
    bool m_progressContinue = true;
};

} // namespace lumetra::service
