#pragma once

#include "shell/CameraDefaults.h"

#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

struct AboutCameraInfo;
class QWidget;

// What the frame, the application and their dialogs need of the subsystems around them, one
// interface per subsystem that implements it. The program's assembly (shell/assembly) installs an
// implementation of every one before the frame is made; a host that is not installed is an error
// the first time it is asked for, never a step silently left out.
namespace lumetra::shell {

// The camera list, the current camera and its connection (the acquisition).
class CameraHost {
public:
    virtual ~CameraHost() = default;
    // The list holds at least one camera.
    virtual bool hasCamera() const = 0;
    // The current camera's device is still there (the stand-by camera always is).
    virtual bool currentCameraPresent() const = 0;
    // The current camera does not run at SuperSpeed.
    virtual bool currentCameraOnUsb2() const = 0;
    virtual bool fourMegapixelSensor() const = 0;
    virtual void disconnectCamera() = 0;
    virtual void updateConnectionButton() = 0;
    // A camera the search has listed is still to be connected: its settings, which the
    // connection loads, are not in force yet. Asked on the GUI thread.
    virtual bool connectionPending() const = 0;
    // Waits at most `limit`, on a thread other than the GUI thread, for the pending connection
    // to end; false when it has not.
    virtual bool waitForConnection(std::chrono::milliseconds limit) = 0;
    // Stops capture and processing and joins their threads; runs on the GUI thread while
    // workers' calls are served. Called by the close before the settings are saved.
    virtual void stopAcquisition() = 0;
};

// What the start-up puts into the camera and the set-up page (the acquisition).
class StartupHost {
public:
    virtual ~StartupHost() = default;
    // The current camera for its defaults; null when the list is empty.
    virtual StartupCamera* startupCamera() = 0;
    // The set-up page's side of the defaults.
    virtual void applySetupDefaults(const CamSetupDefaults& defaults) = 0;
    // The camera's state copied into the set-up page.
    virtual void copyCameraToSetupPage() = 0;
};

// The pipe servers and the links to other instances (multi-camera master, M2 diameter client).
class RemoteLinksHost {
public:
    virtual ~RemoteLinksHost() = default;
    // The crosshair or tracking figures changed (new profiles, a centre, a switch, a clear): the
    // remote queries' copy follows. GUI thread.
    virtual void graphResultsChanged() = 0;
    // A value the measurement queries read changed without a new measurement (the focal length).
    virtual void measurementChanged() = 0;
    // The multi-camera master client: open, and the start and stop it sends with our capture.
    virtual bool multiCamMasterOpen() const = 0;
    virtual void sendMultiCamStart() = 0;
    virtual void sendMultiCamStop() = 0;
    // Ends the links to another instance. The close calls it before it stops the camera: that
    // stop is this instance's own, not a notice for a slave, and a peer that has already gone
    // must not hold the close up with a message.
    virtual void closeInstanceLinks() = 0;
    // The pipe server's start when "pipeline_on" is set.
    virtual void startPipelineOnStartup() = 0;
    // The other instance's diameters for the M2 lens calibration (um, -1 when they cannot be
    // had), and the M2 client's close.
    virtual double requestRemoteDiameterX() = 0;
    virtual double requestRemoteDiameterY() = 0;
    virtual void closeM2Client() = 0;
};

// The 2D and 3D display pages, as the keyboard filter, the wheel and the close reach them.
class DisplayPagesHost {
public:
    virtual ~DisplayPagesHost() = default;
    virtual void zoom2D(int delta) = 0;
    virtual void zoom3D(int delta) = 0;
    // A Qt arrow key.
    virtual void pan2D(int key) = 0;
    // Ends the display redraw threads.
    virtual void stopRedrawThreads() = 0;
};

// The settings file of the current camera (the files).
class SettingsFilesHost {
public:
    virtual ~SettingsFilesHost() = default;
    virtual void saveLastSettings() = 0;
    virtual void loadLastSettings() = 0;
};

// An image file dropped on a view or named on the command line (the commands).
class DocumentHost {
public:
    virtual ~DocumentHost() = default;
    virtual void openImageFile(const std::string& path) = 0;
};

// The USB 2.0 notice (the update check's dialogs).
class UsbNoticeHost {
public:
    virtual ~UsbNoticeHost() = default;
    // Shows the notice; returns the show-again answer.
    virtual bool showUsbTwoWarning() = 0;
};

// The M2 tools (the M2 accessory).
class M2ToolsHost {
public:
    virtual ~M2ToolsHost() = default;
    virtual bool m2ToolsOpen() const = 0;
    virtual void openM2Tools() = 0;
};

// What the M2 report takes from the manual M2 list (the stage), asked only while the M2 tools are
// open, except the focal-length choice, which every M2 report shows.
class ManualM2ReportHost {
public:
    virtual ~ManualM2ReportHost() = default;
    // The list's "CALCULATE M²", run before the report.
    virtual void calculateManualM2() = 0;
    // The list's focal-length choice (0 to 4: 200 to 500 mm, 5: the record's own).
    virtual int manualLensChoice() const = 0;
    // The list's camera-model flag (banner 457).
    virtual bool manualFourMegapixel() const = 0;
    // The list's curve window to picture; null when there is none.
    virtual QWidget* manualM2Curve() const = 0;
};

// Where a support request goes and how it is sent (the Contact Support page).
class ContactSupportHost {
public:
    virtual ~ContactSupportHost() = default;
    // The local time the request and its folder are dated with.
    virtual std::tm localNow() const = 0;
    // The folder the support folders are made in: the documents' "Norvexa".
    virtual std::filesystem::path documentsFolder() const = 0;
    // Hands the mailto: address to the mail program; false when nothing took it.
    virtual bool openMail(const std::string& url) = 0;
};

// What the dialogs show of the program's state (the acquisition).
class DialogsHost {
public:
    virtual ~DialogsHost() = default;
    // Results are drawn red: the frame is there and its background subtraction is off.
    virtual bool resultsInRed() const = 0;
    // The camera the About box describes: nothing when the driver reports no camera.
    virtual std::optional<AboutCameraInfo> aboutCameraInfo() const = 0;
};

// The machine the program runs on (the platform).
class SystemSourcesHost {
public:
    virtual ~SystemSourcesHost() = default;
    // Free physical memory in MB; nothing when it cannot be read.
    virtual std::optional<double> freePhysicalMegabytes() const = 0;
    // Free bytes of the volume that holds `folder` (or its nearest existing parent); nothing
    // when it cannot be read.
    virtual std::optional<std::uint64_t>
    freeDiskBytes(const std::filesystem::path& folder) const = 0;
    // 0 offline (on battery), 1 online, 255 unknown.
    virtual int acLineStatus() const = 0;
};

// Workers that may still call the frame (camera search, pipe servers): joined once shutdown has
// begun, so their calls return at once.
class ShutdownJoins {
public:
    // An empty join is refused (std::invalid_argument): every entry joins something.
    void add(std::function<void()> join);
    void joinAll() const;
    void clear() { m_joins.clear(); }

private:
    std::vector<std::function<void()>> m_joins;
};

class FrameHosts {
public:
    CameraHost& camera() const { return get<CameraHost>(); }
    StartupHost& startup() const { return get<StartupHost>(); }
    RemoteLinksHost& remoteLinks() const { return get<RemoteLinksHost>(); }
    DisplayPagesHost& displayPages() const { return get<DisplayPagesHost>(); }
    SettingsFilesHost& settingsFiles() const { return get<SettingsFilesHost>(); }
    DocumentHost& documents() const { return get<DocumentHost>(); }
    UsbNoticeHost& usbNotice() const { return get<UsbNoticeHost>(); }
    M2ToolsHost& m2Tools() const { return get<M2ToolsHost>(); }
    ManualM2ReportHost& manualM2Report() const { return get<ManualM2ReportHost>(); }
    ContactSupportHost& contactSupport() const { return get<ContactSupportHost>(); }
    DialogsHost& dialogs() const { return get<DialogsHost>(); }
    SystemSourcesHost& system() const { return get<SystemSourcesHost>(); }
    ShutdownJoins& joinAtShutdown() { return m_joins; }

    void install(CameraHost& host) { set(host); }
    void install(StartupHost& host) { set(host); }
    void install(RemoteLinksHost& host) { set(host); }
    void install(DisplayPagesHost& host) { set(host); }
    void install(SettingsFilesHost& host) { set(host); }
    void install(DocumentHost& host) { set(host); }
    void install(UsbNoticeHost& host) { set(host); }
    void install(M2ToolsHost& host) { set(host); }
    void install(ManualM2ReportHost& host) { set(host); }
    void install(ContactSupportHost& host) { set(host); }
    void install(DialogsHost& host) { set(host); }
    void install(SystemSourcesHost& host) { set(host); }

    // The host of this kind installed now, or null; installs `host` (null: none) in its place.
    template <class Host>
    Host* exchange(Host* host) {
        return std::exchange(std::get<Host*>(m_hosts), host);
    }

    // The names of the hosts not installed.
    std::vector<std::string> missing() const;
    // Throws std::logic_error naming every host not installed.
    void requireAll() const;
    // No host installed, no worker to join.
    void clear();

private:
    template <class Host>
    Host& get() const {
        Host* host = std::get<Host*>(m_hosts);
        if (host == nullptr) {
            failMissing(nameOf<Host>());
        }
        return *host;
    }
    template <class Host>
    void set(Host& host) {
        std::get<Host*>(m_hosts) = &host;
    }
    template <class Host>
    static constexpr const char* nameOf() {
        if constexpr (std::is_same_v<Host, CameraHost>) {
            return "camera";
        } else if constexpr (std::is_same_v<Host, StartupHost>) {
            return "start-up";
        } else if constexpr (std::is_same_v<Host, RemoteLinksHost>) {
            return "remote links";
        } else if constexpr (std::is_same_v<Host, DisplayPagesHost>) {
            return "display pages";
        } else if constexpr (std::is_same_v<Host, SettingsFilesHost>) {
            return "settings files";
        } else if constexpr (std::is_same_v<Host, DocumentHost>) {
            return "documents";
        } else if constexpr (std::is_same_v<Host, UsbNoticeHost>) {
            return "USB notice";
        } else if constexpr (std::is_same_v<Host, M2ToolsHost>) {
            return "M2 tools";
        } else if constexpr (std::is_same_v<Host, ManualM2ReportHost>) {
            return "manual M2 report";
        } else if constexpr (std::is_same_v<Host, ContactSupportHost>) {
            return "contact support";
        } else if constexpr (std::is_same_v<Host, DialogsHost>) {
            return "dialogs";
        } else {
            static_assert(std::is_same_v<Host, SystemSourcesHost>);
            return "system sources";
        }
    }
    [[noreturn]] static void failMissing(const char* name);

    std::tuple<CameraHost*, StartupHost*, RemoteLinksHost*, DisplayPagesHost*, SettingsFilesHost*,
               DocumentHost*, UsbNoticeHost*, M2ToolsHost*, ManualM2ReportHost*,
               ContactSupportHost*, DialogsHost*, SystemSourcesHost*>
        m_hosts{};
    ShutdownJoins m_joins;
};

FrameHosts& frameHosts();

} // namespace lumetra::shell
