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

// What the Utility Tools dialog lends the calibration: the jig, the production report and the
// EEPROM edits. Called on the calibration's worker unless said otherwise.
class CalibrationDialogHost {
public:
    virtual ~CalibrationDialogHost() = default;
    // The parent of the progress window (GUI thread).
    virtual QWidget* progressOwner() = 0;
    virtual bool checkProductionShare() = 0;
    virtual bool checkExistingReport() = 0;
    virtual CalibrationHost::JigScan findJig() = 0;
    // False when the command could not be written.
    virtual bool sendJig(char command) = 0;
    virtual void closeJig() = 0;
    virtual void finishCalibrationReport() = 0;
    // GUI thread: firmware and serial from the edits into the camera's identity.
    virtual void identityFromEdits() = 0;
};

// The calibration's host in the running program: the current camera through the program's
// acquisition, and the Utility Tools dialog for the jig, the EEPROM edits, the report and the
// progress window. Called on the calibration's worker thread; whatever touches a widget runs on
// the GUI thread through the message dispatcher.
class FrameCalibrationHost : public CalibrationHost {
public:
    // The dialog outlives the host.
    FrameCalibrationHost(std::unique_ptr<CalibrationProgram> program,
                         CalibrationDialogHost& dialog);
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
    CalibrationDialogHost& m_dialog;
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
