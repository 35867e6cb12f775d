#pragma once

#include <ctime>
#include <filesystem>
#include <optional>
#include <string>

namespace lumetra::update {

// What the update flows need of the program. The program's host shows its dialogs and boxes on
// the GUI thread and does its network work on workers; tests script it.
class UpdateHost {
public:
    enum class Notice {
        Reminder,          // the text: a box with OK
        UpToDate,          // UpdatedVersionDlg
        InternetError,     // UpdateInternetErrorDlg
        DownloadError,     // the text: CWarningDialog, OK only
        InstallerNotOpened // the text names the file: a box with OK
    };
    struct OfferAnswer {
        bool yes = false;
        bool dontShowAgain = false; // "Don't show this window again." ticked when it closed
    };

    virtual ~UpdateHost() = default;
    virtual bool probe() = 0;                                  // the connection test
    virtual std::string latestVersion() = 0;                   // GetLatestVersion
    virtual OfferAnswer askDownload(bool showDontShowBox) = 0; // CDonwloadDialog
    virtual void notify(Notice notice, const std::string& text) = 0;
    // DownloadInstaller: true only for a complete, verified file at `target`.
    virtual bool download(const std::string& url, const std::filesystem::path& target) = 0;
    // Hands the file to the desktop's package installer; false when nothing took it.
    virtual bool open(const std::filesystem::path& file) = 0;
    virtual void disableUpdateCheck() = 0; // m_updateCheckDisabled
    virtual void quit() = 0;               // the frame's orderly close
};

struct UpdatePlaces {
    std::filesystem::path dataFolder; // the local application-data folder + "Norvexa"
    std::filesystem::path desktop;    // where the installer lands
    std::string webHost;              // the maker's web host ("host" or "host:port")
};

// The reminder file "LumetraInstallationDate.csv": month and year of the first run, the reminder
// interval in months and the offer flag, one "%d" a line with CR LF.
struct ReminderFile {
    int month = 0, year = 0, interval = 6, offer = 1;
    std::string text() const;
};

// The start-up check (CLumetraApp::CheckForUpdates) and the "Check for updates" command
// (CMainFrame::OnCheckForUpdates), over a host. `utcNow` is the current date in UTC.
class UpdateFlows {
public:
    UpdateFlows(UpdateHost& host, UpdatePlaces places);

    void CheckForUpdates(const std::tm& utcNow);
    void OnCheckForUpdates();

    std::filesystem::path reminderPath() const;
    std::string versionUrl() const;
    std::string installerUrl(const std::string& version) const;
    std::filesystem::path installerPath(const std::string& version) const;
    std::string reminderText() const;
    std::string downloadErrorText() const;

private:
    // The offer and what follows it; true when the installer was handed over.
    bool offer(const std::string& latest, bool showDontShowBox, bool* dontShowAgain);
    void writeReminder(const ReminderFile& file);

    UpdateHost& m_host;
    UpdatePlaces m_places;
};

} // namespace lumetra::update
