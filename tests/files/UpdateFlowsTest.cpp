/*
 * Runs the update check against a scripted host, which gives preset answers and logs each call, so
 * a whole flow is compared as a list of strings. The start-up check is driven by a table of cases
 * that give the reminder file before, the date, the host's answers, the expected calls and the
 * reminder file after. Each of them gets a fresh temporary home. The check started by the user is
 * tested separately: it reports an internet error or an up-to-date program, asks without the box,
 * and leaves the reminder file alone.
 */
#include "files/update/UpdateFlows.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using lumetra::update::UpdateFlows;
using lumetra::update::UpdateHost;
using lumetra::update::UpdatePlaces;

namespace {

// Answers as scripted and records every call in order.
class ScriptedHost : public UpdateHost {
public:
    // A test sets these before it starts a flow. A default host is offline, knows no version and
    // answers the offer with the default answer, while downloads and opening succeed.
    bool online = false;
    std::string latest;
    OfferAnswer answer;
    bool downloadSucceeds = true;
    bool opens = true;
    std::vector<std::string> calls;

    bool probe() override {
        calls.push_back("probe");
        return online;
    }
    std::string latestVersion() override {
        calls.push_back("latest");
        return latest;
    }
    // Logs whether the offer came with the box, which the start-up check shows and the user's own
    // check does not. In the answer the first value is yes or no and the second the box's tick.
    OfferAnswer askDownload(bool box) override {
        calls.push_back(box ? "ask with box" : "ask");
        return answer;
    }
    void notify(Notice notice, const std::string& text) override {
        // Indexed by the notice's numeric value, so the names must stand in the order of the
        // enumerators, and a new notice needs a name here.
        static const char* names[] = {"reminder", "up to date", "internet error", "download error",
                                      "not opened"};
        calls.push_back(std::string(names[static_cast<int>(notice)]) +
                        (text.empty() ? "" : ": " + text));
    }
    // Nothing is written, even when the answer is success. The flow is therefore tested without a
    // network, and the file it then asks to open does not exist. Just the target's file name is
    // logged, as its folder changes with each run.
    bool download(const std::string& url, const fs::path& target) override {
        calls.push_back("download " + url + " to " + target.filename().string());
        return downloadSucceeds;
    }
    bool open(const fs::path& file) override {
        calls.push_back("open " + file.filename().string());
        return opens;
    }
    void disableUpdateCheck() override { calls.push_back("disable"); }
    void quit() override { calls.push_back("quit"); }
};

// Takes the year and month as people write them and converts them to tm's counting from 1900 and
// from 0. The day is always the 15th; the other fields stay 0.
std::tm utc(int year, int month) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = 15;
    return t;
}

// The part before the first colon is the name notify() logs; the rest is the exact text the user
// gets.
const std::string kReminder = "reminder: Please check regularly our website at www.norvexa.example "
                              "to make sure that you are using the latest version of PC-Lumetra.";
const std::string kDownloadError =
    "download error: Download error!\nPlease verify your internet connection or visit our website "
    "www.norvexa.example.";
const std::string kUrl =
    "https://www.norvexa.example/dwl/software/Lumetra_Installer/Lumetra_Installer_V1.08.05.deb";

// One start-up run. The two optional texts tell a missing reminder file from an existing one, so
// "no file yet" and "file deleted" can both be expressed.
struct Case {
    const char* name;
    std::optional<std::string> fileBefore; // none: no file (nor folder)
    std::tm now;
    bool online;
    std::string latest;
    UpdateHost::OfferAnswer answer;
    bool downloadSucceeds, opens;
    std::vector<std::string> calls;
    std::optional<std::string> fileAfter; // none: deleted
};

// The reminder file after a first run in March 2026: month, year, a number of months, and a flag.
// An offline start reminds once more months than the third line have passed: September is 6 and
// stays silent, October is 7 and reminds, and the line goes up to 12. With 12, April 2027 is month
// 13, and the line becomes 18. The flag turns to 0 when the user ticks the box; start-up offers
// then stop, but offline reminders still come.
const std::string kMarch = "3\r\n2026\r\n6\r\n1\r\n";

// Must stay below the string constants it uses, as objects in one file are initialised from top to
// bottom. A reminder file with three or five lines, or with a first line that is 0 or no number,
// is deleted without a single host call. Online, an empty or malformed version disables the check
// and leaves the file unchanged. A failed download or an installer that can't be opened ends in a
// notice without quitting.
const Case kStartup[] = {
    {"first_run_offline", std::nullopt, utc(2026, 3), false, "", {}, true, true, {"probe"}, kMarch},
    {"first_run_online_offers",
     std::nullopt,
     utc(2026, 3),
     true,
     "1.08.05",
     {},
     true,
     true,
     {"probe", "latest", "ask with box"},
     kMarch},
    {"offline_september_nothing",
     kMarch,
     utc(2026, 9),
     false,
     "",
     {},
     true,
     true,
     {"probe"},
     kMarch},
    {"offline_october_reminds",
     kMarch,
     utc(2026, 10),
     false,
     "",
     {},
     true,
     true,
     {"probe", kReminder},
     "3\r\n2026\r\n12\r\n1\r\n"},
    {"offline_after_two_reminders",
     "3\r\n2026\r\n12\r\n0\r\n",
     utc(2027, 4),
     false,
     "",
     {},
     true,
     true,
     {"probe", kReminder},
     "3\r\n2026\r\n18\r\n0\r\n"},
    {"three_lines",
     "3\r\n2026\r\n6\r\n",
     utc(2026, 10),
     true,
     "1.08.05",
     {},
     true,
     true,
     {},
     std::nullopt},
    {"five_lines",
     kMarch + "1\r\n",
     utc(2026, 10),
     true,
     "1.08.05",
     {},
     true,
     true,
     {},
     std::nullopt},
    {"first_line_zero",
     "0\r\n2026\r\n6\r\n1\r\n",
     utc(2026, 10),
     true,
     "1.08.05",
     {},
     true,
     true,
     {},
     std::nullopt},
    {"first_line_no_number",
     "x\r\n2026\r\n6\r\n1\r\n",
     utc(2026, 10),
     true,
     "1.08.05",
     {},
     true,
     true,
     {},
     std::nullopt},
    {"newer_but_flag_0",
     "3\r\n2026\r\n6\r\n0\r\n",
     utc(2026, 4),
     true,
     "1.08.05",
     {},
     true,
     true,
     {"probe", "latest"},
     "3\r\n2026\r\n6\r\n0\r\n"},
    {"up_to_date",
     kMarch,
     utc(2026, 4),
     true,
     "1.08.04",
     {},
     true,
     true,
     {"probe", "latest"},
     kMarch},
    {"request_failing",
     kMarch,
     utc(2026, 4),
     true,
     "",
     {},
     true,
     true,
     {"probe", "latest", "disable"},
     kMarch},
    {"malformed_version",
     kMarch,
     utc(2026, 4),
     true,
     "../../x",
     {},
     true,
     true,
     {"probe", "latest", "disable"},
     kMarch},
    {"no_with_box_ticked",
     kMarch,
     utc(2026, 4),
     true,
     "1.08.05",
     {false, true},
     true,
     true,
     {"probe", "latest", "ask with box"},
     "3\r\n2026\r\n6\r\n0\r\n"},
    {"yes_good_package",
     kMarch,
     utc(2026, 4),
     true,
     "1.08.05",
     {true, false},
     true,
     true,
     {"probe", "latest", "ask with box", "download " + kUrl + " to Lumetra_Installer_V1.08.05.deb",
      "open Lumetra_Installer_V1.08.05.deb", "quit"},
     kMarch},
    {"yes_ticked_good_package",
     kMarch,
     utc(2026, 4),
     true,
     "1.08.05",
     {true, true},
     true,
     true,
     {"probe", "latest", "ask with box", "download " + kUrl + " to Lumetra_Installer_V1.08.05.deb",
      "open Lumetra_Installer_V1.08.05.deb", "quit"},
     "3\r\n2026\r\n6\r\n0\r\n"},
    {"yes_download_fails",
     kMarch,
     utc(2026, 4),
     true,
     "1.08.05",
     {true, false},
     false,
     true,
     {"probe", "latest", "ask with box", "download " + kUrl + " to Lumetra_Installer_V1.08.05.deb",
      kDownloadError},
     kMarch},
    {"yes_nothing_opens_it",
     kMarch,
     utc(2026, 4),
     true,
     "1.08.05",
     {true, false},
     true,
     false,
     {"probe", "latest", "ask with box", "download " + kUrl + " to Lumetra_Installer_V1.08.05.deb",
      "open Lumetra_Installer_V1.08.05.deb", "<not opened>"},
     kMarch},
};

// Gives each test its own folder and removes it with its content when the test ends, also after a
// failed ASSERT. mkdtemp writes the unique letters into the pattern itself, so it needs a
// modifiable string.
class TempFolder {
public:
    TempFolder() {
        std::string pattern = (fs::temp_directory_path() / "lumetra-flows-XXXXXX").string();
        m_path = ::mkdtemp(pattern.data());
    }
    ~TempFolder() { fs::remove_all(m_path); }
    const fs::path& path() const { return m_path; }

private:
    fs::path m_path;
};

// Returns nullopt for a missing file and an empty string for an empty one. Binary mode keeps the
// CR LF pairs as they are on disk.
std::optional<std::string> fileText(const fs::path& path) {
    if (!fs::exists(path)) {
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

class StartupCheck : public ::testing::TestWithParam<Case> {};

TEST_P(StartupCheck, CallsAndReminderFile) {
    const Case& c = GetParam();
    TempFolder home;
    // Neither folder exists yet. In the first-run cases the flow has to create the data folder
    // itself before it can write the reminder file.
    const UpdatePlaces places{home.path() / "data/Norvexa", home.path() / "Desktop",
                              "www.norvexa.example"};
    if (c.fileBefore) {
        fs::create_directories(places.dataFolder);
        // The temporary stream closes at the end of the statement, so the file is complete before
        // the flow reads it.
        std::ofstream(places.dataFolder / "LumetraInstallationDate.csv", std::ios::binary)
            << *c.fileBefore;
    }
    ScriptedHost host;
    host.online = c.online;
    host.latest = c.latest;
    host.answer = c.answer;
    host.downloadSucceeds = c.downloadSucceeds;
    host.opens = c.opens;
    UpdateFlows flows(host, places);
    flows.CheckForUpdates(c.now);

    std::vector<std::string> expected = c.calls;
    // The notice for an installer that didn't open contains the path on the desktop, which lies in
    // the temporary home and is known only now. The table holds a marker in its place, replaced
    // here by the full text.
    for (auto& call : expected) {
        if (call == "<not opened>") {
            call = "not opened: The installer of PC-Lumetra 1.08.05 was saved as " +
                   (places.desktop / "Lumetra_Installer_V1.08.05.deb").string() +
                   ". Please open it with your package installer.";
        }
    }
    EXPECT_EQ(host.calls, expected);
    EXPECT_EQ(fileText(flows.reminderPath()), c.fileAfter);
}

// Names each run after its case. googletest accepts letters, digits and underscores in such names
// and wants them unique, which binds the names in the table.
INSTANTIATE_TEST_SUITE_P(Flows, StartupCheck, ::testing::ValuesIn(kStartup),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(StartupCheck, AReminderFileThatCannotBeOpenedEndsSilently) {
    TempFolder home;
    const UpdatePlaces places{home.path() / "Norvexa", home.path() / "Desktop", "h"};
    // A folder with the reminder file's name can't be opened as a file. The check must then stop
    // before its first host call, without even a probe.
    fs::create_directories(places.dataFolder / "LumetraInstallationDate.csv");
    ScriptedHost host;
    UpdateFlows(host, places).CheckForUpdates(utc(2026, 3));
    EXPECT_TRUE(host.calls.empty());
}

TEST(ManualCheck, TellsTheUserInEveryCase) {
    TempFolder home;
    const UpdatePlaces places{home.path() / "Norvexa", home.path() / "Desktop",
                              "www.norvexa.example"};
    // The offline case has a newer version ready, yet the log shows that it is never asked for. A
    // no with the ticked box ends after the question, and a yes takes the same download, open and
    // quit path as at start-up.
    const struct {
        bool online;
        std::string latest;
        UpdateHost::OfferAnswer answer;
        std::vector<std::string> calls;
    } cases[] = {
        {false, "1.08.05", {}, {"probe", "internet error"}},
        {true, "1.08.04", {}, {"probe", "latest", "up to date"}},
        {true, "", {}, {"probe", "latest", "disable"}},
        {true, "1.08.05", {false, true}, {"probe", "latest", "ask"}},
        {true,
         "1.08.05",
         {true, false},
         {"probe", "latest", "ask", "download " + kUrl + " to Lumetra_Installer_V1.08.05.deb",
          "open Lumetra_Installer_V1.08.05.deb", "quit"}},
    };
    // All cases share one home, so the single check after the loop covers them together, including
    // the one with the ticked box.
    for (const auto& c : cases) {
        ScriptedHost host;
        host.online = c.online;
        host.latest = c.latest;
        host.answer = c.answer;
        UpdateFlows(host, places).OnCheckForUpdates();
        EXPECT_EQ(host.calls, c.calls) << c.latest;
    }
    // The command never touches the reminder file.
    EXPECT_FALSE(fs::exists(places.dataFolder));
}

} // namespace
