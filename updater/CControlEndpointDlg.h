#pragma once

#include "platform/MessageCall.h"
#include "updater/FirmwarePages.h"
#include "updater/UpdateWaits.h"

#include <QDialog>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

class QLabel;
class QProgressBar;
class QPushButton;

namespace lumetra::usb {
class CCyControlEndPoint;
class KitDevice;
class UsbBackend;
} // namespace lumetra::usb

namespace lumetra::updater {

// Set while an update runs (from the Update button until the coordinator has ended).
extern std::atomic<int> g_bBusy;

// The updater's one dialog: the firmware path, a progress bar and the Update button. The update
// runs on a coordinator thread that runs each flash step on a thread of its own; the threads reach
// the dialog only through UM_UPDATE_PROGRESS and message boxes. The dialog cannot be closed while
// an update runs, and its destruction waits for the threads.
class CControlEndpointDlg : public QDialog, public platform::MessageReceiver {
    Q_OBJECT
public:
    // The firmware path as the command line gave it; empty asks for one when the dialog opens.
    // Without a bus, the bus of this run.
    explicit CControlEndpointDlg(QString firmwarePath = {},
                                 std::shared_ptr<usb::UsbBackend> bus = nullptr,
                                 QWidget* parent = nullptr);
    ~CControlEndpointDlg() override;

    // Runs OnInitDialog, then the modal loop.
    int DoModal();
    // Asks for a firmware file when none was given. Runs once.
    virtual bool OnInitDialog();

    // Controls by resource id; null for an unknown id.
    QWidget* item(int id) const;

    void OnBnClickedUpdate();
    std::intptr_t OnProgress(std::uintptr_t wParam, std::intptr_t lParam);
    std::intptr_t handleMessage(unsigned message, std::uintptr_t wParam,
                                std::intptr_t lParam) override;

    // The flash steps (see CControlEndpointDlgUpdate.cpp).
    static unsigned UpdateThreadProc(CControlEndpointDlg* pDlg);
    bool LoadRam();
    bool IdentifyProgrammer();
    static unsigned EraseThreadProc(CControlEndpointDlg* pDlg);
    bool StartWrite();
    static unsigned WriteThreadProc(CControlEndpointDlg* pDlg);

    void setWaits(const UpdateWaits& waits) { m_waits = waits; }
    // A plain file name next to the program.
    void setProgrammingImagePath(std::string path) { m_strImagePath = std::move(path); }
    QString firmwarePath() const { return m_strFirmwarePath; }
    // Whether an update's threads are still running (they outlive the busy flag by a moment).
    bool isUpdateRunning() const { return m_coordinatorRunning.load(); }

    std::atomic<int> m_bEraseDone{0};
    std::atomic<int> m_bWriteDone{0};

signals:
    // The update's threads have ended (emitted from the coordinator, delivered on the GUI thread
    // after everything it posted before).
    void updateEnded();

public slots:
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildControls();
    void runUpdate();
    bool readFirmware();
    // Shows a step's failure (unless the dialog is going away).
    void report(const std::string& text);
    void sendProgress(int percent);
    // Sleeps up to `duration`; false when the dialog is going away.
    bool pause(UpdateWaits::Duration duration);
    // Waits until the step thread has set its done flag or ended; joins it. True when done.
    bool awaitStep(const std::atomic<int>& done);
    void startStep(unsigned (*proc)(CControlEndpointDlg*));
    void awaitProgrammer(std::chrono::steady_clock::time_point loaded);
    bool programmerOnBus() const;
    // Opens the first device for a step, refusing when more than one is on the bus.
    bool openStepDevice(usb::KitDevice& device);
    bool eraseSector(usb::CCyControlEndPoint& control, int sector);
    void wakeWaiters();

    QLabel* m_firmwareText = nullptr;
    QProgressBar* m_progress = nullptr;
    QPushButton* m_update = nullptr;
    bool m_initialised = false;

    QString m_strFirmwarePath;
    std::string m_strImagePath = "LumetraUpdater.img";
    std::shared_ptr<usb::UsbBackend> m_bus;
    UpdateWaits m_waits;

    // Written by the GUI thread before the coordinator starts, read by the update's threads.
    std::string m_firmwareToWrite;
    // Read by the coordinator before the download; the write step takes its pages from it.
    std::optional<FirmwarePages> m_pages;
    bool m_downloadStarted = false;

    std::thread m_coordinator;
    std::atomic<bool> m_coordinatorRunning{false};
    std::thread m_step; // the coordinator's
    std::atomic<bool> m_abandon{false};
    std::mutex m_waitMutex;
    std::condition_variable m_wake;
    bool m_stepEnded = false;      // under m_waitMutex
    std::uint64_t m_busEvents = 0; // under m_waitMutex
};

} // namespace lumetra::updater
