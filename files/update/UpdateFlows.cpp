/*
 * Decides when a newer version is offered and carries the offer through, leaving dialogs and
 * network work to the UpdateHost. The start-up check loads or creates the reminder file, then
 * probes the connection: offline it can only remind by elapsed months, online it compares the
 * built-in version with the latest one. The command's check ignores the file and tells the user
 * when there is no connection or nothing newer. Both meet in offer(), and its true result, meaning
 * the installer was handed over, makes the caller quit the program.
 */
#include "files/update/UpdateFlows.h"

#include "files/update/CUpdateInfo.h"
#include "files/update/UpdateVersion.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

namespace lumetra::update {

namespace {

constexpr const char* kReminderFileName = "LumetraInstallationDate.csv";
// A reminder file is four short lines; more than this is not one.
constexpr std::size_t kLargestReminder = 256;

// Leading blanks skipped, digits up to the first other character, 0 without digits.
int lineNumber(const std::string& line) {
    std::size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) {
        ++i;
    }
    long value = 0;
    // A sign is not a digit, so "-3" gives 0, while "12abc" gives 12.
    for (; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
        value = value * 10 + (line[i] - '0');
        // Tested after each digit, so value can reach 10000009 at most before the return and
        // cannot overflow; 1000000 itself is still accepted.
        if (value > 1000000) {
            return 0;
        }
    }
    return static_cast<int>(value);
}

// A final line end adds no extra line, so the text written by ReminderFile::text() gives exactly
// four entries and an empty text gives none. CheckForUpdates relies on both counts.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::string line;
    std::istringstream in(text);
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        out.push_back(line);
    }
    return out;
}

} // namespace

std::string ReminderFile::text() const {
    // Four ints of up to 11 characters, each with CR LF, and the closing zero need 53 bytes at
    // most.
    char buffer[80];
    std::snprintf(buffer, sizeof buffer, "%d\r\n%d\r\n%d\r\n%d\r\n", month, year, interval, offer);
    return buffer;
}

// The host is kept by reference and must outlive this object.
UpdateFlows::UpdateFlows(UpdateHost& host, UpdatePlaces places)
    : m_host(host), m_places(std::move(places)) {}

std::filesystem::path UpdateFlows::reminderPath() const {
    return m_places.dataFolder / kReminderFileName;
}

std::string UpdateFlows::versionUrl() const {
    return "https://" + m_places.webHost + "/dwl/software/SoftwareUpdate/Version.json";
}

std::string UpdateFlows::installerUrl(const std::string& version) const {
    return "https://" + m_places.webHost + "/dwl/software/Lumetra_Installer/Lumetra_Installer_V" +
           version + ".deb";
}

std::filesystem::path UpdateFlows::installerPath(const std::string& version) const {
    return m_places.desktop / ("Lumetra_Installer_V" + version + ".deb");
}

std::string UpdateFlows::reminderText() const {
    return "Please check regularly our website at " + m_places.webHost +
           " to make sure that you are using the latest version of PC-Lumetra.";
}

std::string UpdateFlows::downloadErrorText() const {
    return "Download error!\nPlease verify your internet connection or visit our website " +
           m_places.webHost + ".";
}

void UpdateFlows::writeReminder(const ReminderFile& file) {
    std::ofstream out(reminderPath(), std::ios::binary | std::ios::trunc);
    out << file.text();
}

void UpdateFlows::CheckForUpdates(const std::tm& utcNow) {
    // The folder first: a first run finds none.
    CUpdateInfo().InitFolder(m_places.dataFolder);
    std::error_code ec;
    const std::filesystem::path path = reminderPath();
    // Opened for reading and writing, created when missing, never truncated.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        return;
    }
    std::string text;
    // One byte beyond the limit, so a file of 257 bytes is seen as too large instead of being cut
    // to a valid length.
    char buffer[kLargestReminder + 1];
    ssize_t n = 0;
    while (text.size() <= kLargestReminder && (n = ::read(fd, buffer, sizeof buffer)) > 0) {
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    // A read error leaves the file as it is; only content that was really read may lead to its
    // removal below.
    if (n < 0) {
        return;
    }

    ReminderFile file;
    // An oversized file is given five dummy lines, which sends it down the same removal path as a
    // wrong line count.
    const auto read = text.size() > kLargestReminder ? std::vector<std::string>(5) : lines(text);
    // Empty means the open above has just created the file, or it held nothing: the count of
    // months starts now, and the check goes on.
    if (read.empty()) {
        file.month = utcNow.tm_mon + 1;
        file.year = utcNow.tm_year + 1900;
        writeReminder(file);
    } else if (read.size() != 4) {
        std::filesystem::remove(path, ec);
        return;
    } else {
        file.month = lineNumber(read[0]);
        file.year = lineNumber(read[1]);
        file.interval = lineNumber(read[2]);
        file.offer = lineNumber(read[3]);
        // Text without digits was read as 0, so it is caught here too. The offer flag may be 0,
        // which is how a declined offer is stored.
        if (file.month <= 0 || file.year <= 0 || file.interval <= 0) {
            std::filesystem::remove(path, ec);
            return;
        }
    }

    // With file date 11/2023, interval 6 and today in June 2024, elapsed is 12 * 1 + (6 - 11) = 7,
    // so the reminder appears. The interval then becomes 12, and the next reminder waits until
    // elapsed is 13.
    if (!m_host.probe()) {
        const int elapsed =
            12 * (utcNow.tm_year + 1900 - file.year) + (utcNow.tm_mon + 1 - file.month);
        if (elapsed > file.interval) {
            m_host.notify(UpdateHost::Notice::Reminder, reminderText());
            file.interval += 6;
            writeReminder(file);
        }
        return;
    }

    const std::string latest = m_host.latestVersion();
    switch (CompareVersions(kBuiltInVersion, latest)) {
    case 2:
        m_host.disableUpdateCheck();
        return;
    case 1:
        if (file.offer == 1) {
            bool dontShowAgain = false;
            const bool handedOver = offer(latest, true, &dontShowAgain);
            // Saved whatever the answer to the offer was, and before quit(), so the choice is on
            // disk when the program closes.
            if (dontShowAgain) {
                file.offer = 0;
                writeReminder(file);
            }
            if (handedOver) {
                m_host.quit();
            }
        }
        return;
    default:
        return;
    }
}

void UpdateFlows::OnCheckForUpdates() {
    if (!m_host.probe()) {
        m_host.notify(UpdateHost::Notice::InternetError, {});
        return;
    }
    const std::string latest = m_host.latestVersion();
    switch (CompareVersions(kBuiltInVersion, latest)) {
    case 0:
        m_host.notify(UpdateHost::Notice::UpToDate, {});
        return;
    case 1:
        // No box is shown and no flag is passed, so this path works even after the start-up offer
        // was switched off and never changes that choice.
        if (offer(latest, false, nullptr)) {
            m_host.quit();
        }
        return;
    default:
        m_host.disableUpdateCheck();
        return;
    }
}

bool UpdateFlows::offer(const std::string& latest, bool showDontShowBox, bool* dontShowAgain) {
    const UpdateHost::OfferAnswer answer = m_host.askDownload(showDontShowBox);
    // Filled in before the early returns, so the caller gets the tick even when the answer is no
    // or the download fails.
    if (dontShowAgain != nullptr) {
        *dontShowAgain = showDontShowBox && answer.dontShowAgain;
    }
    if (!answer.yes) {
        return false;
    }
    // Only a version text reaches the address and the file name (CompareVersions said 1).
    const std::filesystem::path target = installerPath(latest);
    if (!m_host.download(installerUrl(latest), target)) {
        m_host.notify(UpdateHost::Notice::DownloadError, downloadErrorText());
        return false;
    }
    if (!m_host.open(target)) {
        m_host.notify(UpdateHost::Notice::InstallerNotOpened,
                      "The installer of PC-Lumetra " + latest + " was saved as " + target.string() +
                          ". Please open it with your package installer.");
        return false;
    }
    return true;
}

} // namespace lumetra::update
