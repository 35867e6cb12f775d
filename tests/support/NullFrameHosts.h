#pragma once

// The frame's hosts doing nothing, for a test that builds the frame without the program's
// assembly: an empty camera list, no link to another instance, no display page to zoom, no
// settings file, plenty of memory and disk and the AC line online. A test that needs one answer
// or one call counted derives from the host and installs its own with `InstalledHost`.

#include "shell/CAboutCamera.h"
#include "shell/FrameHosts.h"

#include <limits>

namespace lumetra::test {

struct NullCameraHost : shell::CameraHost {
    bool hasCamera() const override { return false; }
    bool currentCameraPresent() const override { return true; }
    bool currentCameraOnUsb2() const override { return false; }
    bool fourMegapixelSensor() const override { return true; }
    void disconnectCamera() override {}
    void updateConnectionButton() override {}
    bool connectionPending() const override { return false; }
    bool waitForConnection(std::chrono::milliseconds) override { return false; }
    void stopAcquisition() override {}
};

struct NullStartupHost : shell::StartupHost {
    shell::StartupCamera* startupCamera() override { return nullptr; }
    void applySetupDefaults(const shell::CamSetupDefaults&) override {}
    void copyCameraToSetupPage() override {}
};

struct NullRemoteLinksHost : shell::RemoteLinksHost {
    void graphResultsChanged() override {}
    void measurementChanged() override {}
    bool multiCamMasterOpen() const override { return false; }
    void sendMultiCamStart() override {}
    void sendMultiCamStop() override {}
    void closeInstanceLinks() override {}
    void startPipelineOnStartup() override {}
    double requestRemoteDiameterX() override { return -1.0; }
    double requestRemoteDiameterY() override { return -1.0; }
    void closeM2Client() override {}
};

struct NullDisplayPagesHost : shell::DisplayPagesHost {
    void zoom2D(int) override {}
    void zoom3D(int) override {}
    void pan2D(int) override {}
    void stopRedrawThreads() override {}
};

struct NullSettingsFilesHost : shell::SettingsFilesHost {
    void saveLastSettings() override {}
    void loadLastSettings() override {}
};

struct NullDocumentHost : shell::DocumentHost {
    void openImageFile(const std::string&) override {}
};

// The notice is not shown; it would be shown again.
struct NullUsbNoticeHost : shell::UsbNoticeHost {
    bool showUsbTwoWarning() override { return true; }
};

struct NullM2ToolsHost : shell::M2ToolsHost {
    bool m2ToolsOpen() const override { return false; }
    void openM2Tools() override {}
};

// No manual M2 list: nothing to calculate, the first focal length, no curve to picture.
struct NullManualM2ReportHost : shell::ManualM2ReportHost {
    void calculateManualM2() override {}
    int manualLensChoice() const override { return 0; }
    bool manualFourMegapixel() const override { return false; }
    QWidget* manualM2Curve() const override { return nullptr; }
};

// Requests dated 1 January 1970 in the system's temporary folder; no mail program.
struct NullContactSupportHost : shell::ContactSupportHost {
    std::tm localNow() const override {
        std::tm epoch{};
        epoch.tm_mday = 1;
        epoch.tm_year = 70;
        return epoch;
    }
    std::filesystem::path documentsFolder() const override {
        return std::filesystem::temp_directory_path() / "lumetra-support";
    }
    bool openMail(const std::string&) override { return false; }
};

struct NullDialogsHost : shell::DialogsHost {
    bool resultsInRed() const override { return false; }
    std::optional<AboutCameraInfo> aboutCameraInfo() const override { return std::nullopt; }
};

// The machine as the test sets it: by default memory that the system does not report (no limit),
// disks of unknown size (no limit) and the AC line online.
struct NullSystemSources : shell::SystemSourcesHost {
    std::optional<double> freePhysicalMegabytes() const override { return freeMegabytes; }
    std::optional<std::uint64_t> freeDiskBytes(const std::filesystem::path&) const override {
        return freeDisk;
    }
    int acLineStatus() const override { return acLine; }
    std::optional<double> freeMegabytes;
    std::optional<std::uint64_t> freeDisk; // every volume
    int acLine = 1;
};

// Every host of the frame replaced by its do-nothing fake, no worker to join.
inline void installNullFrameHosts() {
    static NullCameraHost camera;
    static NullStartupHost startup;
    static NullRemoteLinksHost remote;
    static NullDisplayPagesHost display;
    static NullSettingsFilesHost settings;
    static NullDocumentHost documents;
    static NullUsbNoticeHost notice;
    static NullM2ToolsHost m2;
    static NullManualM2ReportHost manualM2Report;
    static NullContactSupportHost contactSupport;
    static NullDialogsHost dialogs;
    static NullSystemSources system;
    auto& hosts = shell::frameHosts();
    hosts.clear();
    hosts.install(camera);
    hosts.install(startup);
    hosts.install(remote);
    hosts.install(display);
    hosts.install(settings);
    hosts.install(documents);
    hosts.install(notice);
    hosts.install(m2);
    hosts.install(manualM2Report);
    hosts.install(contactSupport);
    hosts.install(dialogs);
    hosts.install(system);
}

// A test's own host of kind `Host` for as long as it lives; the one before it afterwards.
template <class Host>
class InstalledHost {
public:
    explicit InstalledHost(Host& host) : m_previous(shell::frameHosts().exchange<Host>(&host)) {}
    ~InstalledHost() { shell::frameHosts().exchange<Host>(m_previous); }
    InstalledHost(const InstalledHost&) = delete;
    InstalledHost& operator=(const InstalledHost&) = delete;

private:
    Host* m_previous;
};

} // namespace lumetra::test
