/*
 * Checks the program that installs the camera's udev rules, at three depths. A table drives
 * InstallerMain in-process and compares exit code, both output texts and the files left under a
 * temporary root. Further tests call InstallDriverPackage and the errno formatter directly, with a
 * recording runner in place of udevadm, so that reloads and their failures can be seen without
 * touching the system. The last tests start real processes, among them the built program itself.
 * Texts are compared byte for byte, line endings included.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "driverinstaller/InstallDriverPackage.h"
#include "driverinstaller/InstallerMain.h"
#include "driverinstaller/ProcessRunner.h"
#include "support/CaseNames.h"

namespace fs = std::filesystem;
using namespace lumetra::driverinstaller;

namespace {

// The file as the camera's users need it, byte for byte.
const std::string kRules =
    "# PC-Lumetra: USB access to the camera (boot loader, camera firmware, flash programmer)\n"
    "SUBSYSTEM==\"usb\", ATTR{idVendor}==\"04b4\", ATTR{idProduct}==\"00f3\", MODE=\"0660\", "
    "GROUP=\"plugdev\", TAG+=\"uaccess\"\n"
    "SUBSYSTEM==\"usb\", ATTR{idVendor}==\"04b4\", ATTR{idProduct}==\"00f1\", MODE=\"0660\", "
    "GROUP=\"plugdev\", TAG+=\"uaccess\"\n"
    "SUBSYSTEM==\"usb\", ATTR{idVendor}==\"04b4\", ATTR{idProduct}==\"00f0\", MODE=\"0660\", "
    "GROUP=\"plugdev\", TAG+=\"uaccess\"\n";
// InstallerMain puts this line before the failure entries; the summary InstallDriverPackage fills
// does not hold it, as the direct tests below show. Failure texts end in CR LF, the usage and
// success lines in LF alone.
const std::string kHeader = "some drivers could not be installed:\r\n";
// Goes to the error stream in two situations: with exit code 0 when no number is given, and with 2
// when the arguments are refused.
const std::string kUsage = "usage: LumetraDriversInstaller [--root DIR] NUMBER\n";
const std::string kSerialNote =
    "11: nothing to install: the kernel's own driver serves the USB-serial adapter as "
    "/dev/ttyUSB*; its users need the group dialout (e.g. sudo usermod -aG dialout USER)\n";

// Starts nothing: it notes each argument list in call order and gives the same answer every time.
// The default answer stands for a program that started and ended with status 0.
class RecordingRunner : public ProcessRunner {
public:
    explicit RecordingRunner(RunResult answer = {}) : m_answer(answer) {}
    RunResult run(const std::vector<std::string>& argv) override {
        calls.push_back(argv);
        return m_answer;
    }
    std::vector<std::vector<std::string>> calls;

private:
    RunResult m_answer;
};

// Owns a fresh folder and deletes it with all its contents at the end of the test. Hand it on by
// reference: a copy would delete the folder as soon as the copy goes out of scope.
class TempRoot {
public:
    TempRoot() {
        // mkdtemp replaces the X characters in place, so it needs a writable string; the name is
        // copied into m_path before that string goes.
        std::string pattern = (fs::temp_directory_path() / "lumetra-driver-XXXXXX").string();
        m_path = ::mkdtemp(pattern.data());
    }
    ~TempRoot() { fs::remove_all(m_path); }
    const fs::path& path() const { return m_path; }
    fs::path rulesFolder() const { return m_path / "etc/udev/rules.d"; }
    fs::path rulesFile() const { return rulesFolder() / "60-lumetra.rules"; }

private:
    fs::path m_path;
};

// A file that cannot be opened reads as an empty string, so a missing rules file shows up as a
// failed comparison.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Folders are left out. The iteration order is unspecified, so the result can be compared directly
// only while at most one file is expected.
std::vector<std::string> filesUnder(const fs::path& root) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file()) {
            names.push_back(fs::relative(entry.path(), root).string());
        }
    }
    return names;
}

// What stands at the rules folder's place before the run; NoRulesFolder leaves the root empty.
enum class Folder { RulesFolder, NoRulesFolder, RulesFolderIsAFile };

struct Case {
    const char* name;
    std::vector<std::string> args; // "<root>" stands for the temporary root
    Folder folder;
    // Repeated runs write to the same streams, so out and err hold the text of all of them
    // together.
    int runs; // the program is run this many times
    // 0 when the work is done or there is nothing to do, 1 when the installation fails, 2 when the
    // arguments are refused.
    int exitCode;
    std::string out; // "<file>" stands for the rules file's path
    std::string err;
    bool writesRules;
};

std::string expand(std::string text, const TempRoot& root) {
    for (auto [key, value] : {std::pair<std::string, std::string>{"<file>", root.rulesFile()},
                              {"<root>", root.path()}}) {
        // Each search starts again at the front, which ends only because no value contains its own
        // placeholder.
        for (auto at = text.find(key); at != std::string::npos; at = text.find(key)) {
            text.replace(at, key.size(), value);
        }
    }
    return text;
}

// The number is read from the front of its word: "2x" counts as 2 and " +12" as 12. Here 1 to 13
// without 11 stand for the rules file, 11 prints a note, and other values do nothing, silently. A
// dash before a digit is a number, so "-2" ends with 0 while "-r" is refused. The table copies the
// strings above during start-up, which runs from top to bottom, so it must stay below them.
const Case kCases[] = {
    {"windows10_x64",
     {"--root", "<root>", "2"},
     Folder::RulesFolder,
     1,
     0,
     "Installed <file>\n",
     "",
     true},
    {"digits_then_text",
     {"--root", "<root>", "2x"},
     Folder::RulesFolder,
     1,
     0,
     "Installed <file>\n",
     "",
     true},
    {"second_run_same_bytes",
     {"--root", "<root>", "13"},
     Folder::RulesFolder,
     2,
     0,
     "Installed <file>\nInstalled <file>\n",
     "",
     true},
    {"blank_and_sign",
     {"--root", "<root>", " +12", "ignored"},
     Folder::RulesFolder,
     1,
     0,
     "Installed <file>\n",
     "",
     true},
    {"usb_serial_pair",
     {"--root", "<root>", "11"},
     Folder::RulesFolder,
     1,
     0,
     kSerialNote,
     "",
     false},
    {"zero", {"--root", "<root>", "0"}, Folder::RulesFolder, 1, 0, "", "", false},
    {"fourteen", {"--root", "<root>", "14"}, Folder::RulesFolder, 1, 0, "", "", false},
    {"negative", {"--root", "<root>", "-2"}, Folder::RulesFolder, 1, 0, "", "", false},
    {"not_a_number", {"--root", "<root>", "abc"}, Folder::RulesFolder, 1, 0, "", "", false},
    {"no_number", {"--root", "<root>"}, Folder::RulesFolder, 1, 0, "", kUsage, false},
    {"no_rules_folder",
     {"--root", "<root>", "2"},
     Folder::NoRulesFolder,
     1,
     1,
     "",
     kHeader + "<file>: ERROR_FILE_NOT_FOUND\r\n",
     false},
    {"rules_folder_is_a_file",
     {"--root", "<root>", "4"},
     Folder::RulesFolderIsAFile,
     1,
     1,
     "",
     kHeader + "<file>:\r\nError: 14\r\nUNSPECIFY_ERROR\r\n",
     false},
    {"root_not_a_folder",
     {"--root", "<root>/missing", "2"},
     Folder::RulesFolder,
     1,
     2,
     "",
     kUsage,
     false},
    {"root_without_folder", {"--root"}, Folder::RulesFolder, 1, 2, "", kUsage, false},
    // The root holds wherever it stands: never the system's folder because of the order.
    {"number_before_root",
     {"2", "--root", "<root>"},
     Folder::RulesFolder,
     1,
     0,
     "Installed <file>\n",
     "",
     true},
    {"root_between_words",
     {"5", "--root", "<root>", "ignored"},
     Folder::RulesFolder,
     1,
     0,
     "Installed <file>\n",
     "",
     true},
    {"number_before_root_without_folder",
     {"2", "--root"},
     Folder::RulesFolder,
     1,
     2,
     "",
     kUsage,
     false},
    {"root_twice",
     {"--root", "<root>", "2", "--root", "<root>"},
     Folder::RulesFolder,
     1,
     2,
     "",
     kUsage,
     false},
    // An option the program does not know changes nothing, wherever it stands.
    {"unknown_option_first",
     {"--dry-run", "--root", "<root>", "2"},
     Folder::RulesFolder,
     1,
     2,
     "",
     kUsage,
     false},
    {"unknown_option_last",
     {"--root", "<root>", "2", "--force"},
     Folder::RulesFolder,
     1,
     2,
     "",
     kUsage,
     false},
    {"unknown_short_option", {"2", "-r", "<root>"}, Folder::RulesFolder, 1, 2, "", kUsage, false},
    {"root_with_equals", {"--root=<root>", "2"}, Folder::RulesFolder, 1, 2, "", kUsage, false},
};

class InstallerTable : public ::testing::TestWithParam<Case> {};

TEST_P(InstallerTable, ExitCodeTextsAndFiles) {
    const Case& c = GetParam();
    TempRoot root;
    if (c.folder == Folder::RulesFolder) {
        fs::create_directories(root.rulesFolder());
    } else if (c.folder == Folder::RulesFolderIsAFile) {
        // Only the parent is made as a folder; a plain file in the place of rules.d makes opening
        // anything below it fail with ENOTDIR.
        fs::create_directories(root.rulesFolder().parent_path());
        // The unnamed stream closes at the end of the statement, so the file is complete before
        // the program runs.
        std::ofstream(root.rulesFolder()) << "x";
    }
    std::vector<std::string> args{"LumetraDriversInstaller"};
    for (const auto& arg : c.args) {
        args.push_back(expand(arg, root));
    }
    // These pointers look into the strings of args, which must not change or grow from here on.
    std::vector<const char*> argv;
    for (const auto& arg : args) {
        argv.push_back(arg.c_str());
    }

    RecordingRunner runner;
    std::ostringstream out, err;
    for (int run = 0; run < c.runs; ++run) {
        EXPECT_EQ(InstallerMain(static_cast<int>(argv.size()), argv.data(), out, err, runner),
                  c.exitCode);
    }
    EXPECT_EQ(out.str(), expand(c.out, root));
    EXPECT_EQ(err.str(), expand(c.err, root));
    EXPECT_TRUE(runner.calls.empty()) << "--root never runs udevadm";

    // Stays empty for the cases that must write nothing, so any stray file fails the comparison at
    // the end.
    std::vector<std::string> expected;
    if (c.writesRules) {
        expected = {"etc/udev/rules.d/60-lumetra.rules"};
        EXPECT_EQ(readFile(root.rulesFile()), kRules);
        // The mode must be exactly 0644; a missing or an additional bit fails.
        EXPECT_EQ(fs::status(root.rulesFile()).permissions(),
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                      fs::perms::others_read);
    } else if (c.folder == Folder::RulesFolderIsAFile) {
        // The blocking file itself is a regular file and is therefore listed.
        expected = {"etc/udev/rules.d"};
    }
    EXPECT_EQ(filesUnder(root.path()), expected) << "no temporary file is left behind";
}

// The case name becomes part of the test's name, so it must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Arguments, InstallerTable, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(InstallDriverPackage, ReplacesAnOlderFileWhole) {
    TempRoot root;
    fs::create_directories(root.rulesFolder());
    // The padding makes the old file longer than kRules; overwriting it in place without cutting
    // it off would leave # signs at the end.
    std::ofstream(root.rulesFile()) << "an older, longer rules file that must not leave a tail\n"
                                    << std::string(400, '#');
    RecordingRunner runner;
    std::string summary;
    bool installed = false;
    EXPECT_TRUE(InstallDriverPackage(root.rulesFile(), false, summary, runner, installed));
    EXPECT_TRUE(installed);
    EXPECT_EQ(readFile(root.rulesFile()), kRules);
    EXPECT_EQ(summary, "");
}

TEST(InstallDriverPackage, ReloadsUdevWithTwoFixedArgumentLists) {
    TempRoot root;
    fs::create_directories(root.rulesFolder());
    RecordingRunner runner;
    std::string summary;
    bool installed = false;
    EXPECT_TRUE(InstallDriverPackage(root.rulesFile(), true, summary, runner, installed));
    // The order matters: udev has to load the new rules before the trigger replays the device
    // events, or devices already plugged in would be handled by the old ones. Every argument is an
    // element of its own, so no shell has to split them.
    EXPECT_EQ(runner.calls, (std::vector<std::vector<std::string>>{
                                {"/usr/bin/udevadm", "control", "--reload-rules"},
                                {"/usr/bin/udevadm", "trigger", "--subsystem-match=usb",
                                 "--attr-match=idVendor=04b4"}}));
    EXPECT_EQ(summary, "");
}

TEST(InstallDriverPackage, NoReloadWhenTheFileCannotBeWritten) {
    TempRoot root;
    RecordingRunner runner;
    std::string summary;
    // Starts as true to show that the function clears it on failure. The rules folder is left out
    // on purpose, so the write must fail before udevadm is reached.
    bool installed = true;
    EXPECT_FALSE(InstallDriverPackage(root.rulesFile(), true, summary, runner, installed));
    EXPECT_FALSE(installed);
    EXPECT_TRUE(runner.calls.empty());
}

TEST(InstallDriverPackage, AMissingOrFailingUdevadmIsReported) {
    TempRoot root;
    fs::create_directories(root.rulesFolder());
    // The first answer is a program that never started, the second one that ended with status 42,
    // printed in hexadecimal as 2A. Each summary has two entries, as the trigger is tried even
    // after the reload has failed.
    for (auto [answer, expected] : {
             std::pair<RunResult, std::string>{
                 {ENOENT, 0},
                 "/usr/bin/udevadm control --reload-rules: ERROR_FILE_NOT_FOUND\r\n"
                 "/usr/bin/udevadm trigger --subsystem-match=usb --attr-match=idVendor=04b4: "
                 "ERROR_FILE_NOT_FOUND\r\n"},
             {{0, 42},
              "/usr/bin/udevadm control --reload-rules:\r\nError: 2A\r\nUNSPECIFY_ERROR\r\n"
              "/usr/bin/udevadm trigger --subsystem-match=usb --attr-match=idVendor=04b4:\r\n"
              "Error: 2A\r\nUNSPECIFY_ERROR\r\n"},
         }) {
        RecordingRunner runner(answer);
        std::string summary;
        bool installed = false;
        EXPECT_FALSE(InstallDriverPackage(root.rulesFile(), true, summary, runner, installed));
        EXPECT_TRUE(installed) << "the file is in place even when udev is not told";
        EXPECT_EQ(summary, expected);
    }
}

TEST(FailureSummary, ErrnoTable) {
    // 0 adds nothing, and the two permission errors share a text. Errors without a name of their
    // own show their number in hexadecimal: ENOTDIR is 20 on Linux and so 14, ENOSPC is 28 and so
    // 1C.
    for (auto [error, expected] : {
             std::pair<int, std::string>{0, ""},
             {ENOENT, "f: ERROR_FILE_NOT_FOUND\r\n"},
             {EACCES, "f: ERROR_ACCESS_DENIED\r\n"},
             {EPERM, "f: ERROR_ACCESS_DENIED\r\n"},
             {ENOTDIR, "f:\r\nError: 14\r\nUNSPECIFY_ERROR\r\n"},
             {ENOSPC, "f:\r\nError: 1C\r\nUNSPECIFY_ERROR\r\n"},
             {EROFS, "f:\r\nError: 1E\r\nUNSPECIFY_ERROR\r\n"},
         }) {
        std::string summary;
        AppendErrnoEntry(summary, "f", error);
        EXPECT_EQ(summary, expected) << "errno " << error;
    }
}

TEST(PosixSpawnRunner, RunsByAbsolutePathOnlyAndReportsTheStatus) {
    PosixSpawnRunner runner;
    // A program that cannot be started is reported in startErrno; exitStatus counts only once
    // startErrno is 0.
    RunResult missing = runner.run({"/nonexistent/udevadm", "control", "--reload-rules"});
    EXPECT_EQ(missing.startErrno, ENOENT);
    EXPECT_EQ(runner.run({"true"}).startErrno, ENOENT) << "no PATH search";
    RunResult ok = runner.run({"/bin/sh", "-c", "exit 0"});
    EXPECT_EQ(ok.startErrno, 0);
    EXPECT_EQ(ok.exitStatus, 0);
    RunResult failed = runner.run({"/bin/sh", "-c", "exit 3"});
    EXPECT_EQ(failed.startErrno, 0);
    EXPECT_EQ(failed.exitStatus, 3);
}

TEST(LumetraDriversInstaller, TheProgramInstallsUnderARoot) {
    TempRoot root;
    fs::create_directories(root.rulesFolder());
    PosixSpawnRunner runner;
    // LUMETRA_BINARY_DIR is a string literal set by the build and joins the program's name at
    // compile time.
    RunResult result = runner.run(
        {LUMETRA_BINARY_DIR "/LumetraDriversInstaller", "--root", root.path().string(), "1"});
    EXPECT_EQ(result.startErrno, 0);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(readFile(root.rulesFile()), kRules);
    // The root given here is the rules file just written, not a folder, so the program must refuse
    // it.
    RunResult refused = runner.run(
        {LUMETRA_BINARY_DIR "/LumetraDriversInstaller", "--root", root.rulesFile().string(), "1"});
    EXPECT_EQ(refused.exitStatus, 2);
    // The number first, as a user types it: the root still holds.
    fs::remove(root.rulesFile());
    RunResult numberFirst = runner.run(
        {LUMETRA_BINARY_DIR "/LumetraDriversInstaller", "2", "--root", root.path().string()});
    EXPECT_EQ(numberFirst.exitStatus, 0);
    EXPECT_EQ(readFile(root.rulesFile()), kRules);
    // Removed again, so that its absence after the refused call proves that nothing was installed.
    fs::remove(root.rulesFile());
    RunResult unknown = runner.run({LUMETRA_BINARY_DIR "/LumetraDriversInstaller", "2", "--root",
                                    root.path().string(), "--verbose"});
    EXPECT_EQ(unknown.exitStatus, 2);
    EXPECT_FALSE(fs::exists(root.rulesFile()));
}

} // namespace
