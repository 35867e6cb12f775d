// The production share and the calibration report of the Utility Tools.
#include "service/CUtilityToolsDlg.h"

#include "camera/CCameraDevice.h"
#include "camera/CCameraList.h"
#include "platform/GuiMessageDispatcher.h"
#include "platform/MessageBox.h"

#include <QLineEdit>
#include <QSettings>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <locale>
#include <sstream>
#include <thread>

using lumetra::platform::BoxAnswer;
using lumetra::platform::BoxButtons;
using lumetra::platform::BoxIcon;
using lumetra::platform::messageBox;

namespace fs = std::filesystem;

namespace {

constexpr const char* kCaption = "Calibration";
constexpr const char* kNotConnected =
    "Calibration Error \n Not connected to Norvexa's internal server not foud \n Calibration "
    "interrupted!";

// The identity's firmware as its version folder names it ("1.70").
std::string versionFolderName(const CameraIdentity& identity) {
    // The numbers are not padded: 1 and 70 give "1.70", while 1 and 7 give "1.7", which is a
    // different folder.
    return std::to_string(identity[CameraIdentity::kFirmwareMajor]) + "." +
           std::to_string(identity[CameraIdentity::kFirmwareMinor]);
}

CameraIdentity currentIdentity() {
    // The identity is copied while the list is locked, so callers can open boxes or touch the disk
    // afterwards without holding the lock. A camera must be current when this is called.
    auto hold = LockCameraList();
    return GetCurrentCamera()->m_identity;
}

// The calibration asks from its worker: the widgets are read and written on the GUI thread.
void onGuiThread(const std::function<void()>& work) {
    // Runs the work directly when already on the GUI thread or when there is no dispatcher.
    // Callers capture locals by reference and read them right afterwards, so they rely on the work
    // being finished on return.
    auto* dispatcher = lumetra::platform::GuiMessageDispatcher::instance();
    if (dispatcher != nullptr && !lumetra::platform::isGuiThread()) {
        dispatcher->runOnGuiThread(work);
    } else {
        work();
    }
}

std::string withCrLf(const std::string& text) {
    std::string out;
    // Room for one added '\r' per eight characters: 800 characters reserve 900, enough for 100
    // line ends. A text with shorter lines simply grows further.
    out.reserve(text.size() + text.size() / 8);
    for (const char c : text) {
        // Expects bare "\n" line ends: "a\nb" becomes "a\r\nb", but a text that already had "\r\n"
        // would get a second '\r'.
        if (c == '\n') {
            out += '\r';
        }
        out += c;
    }
    return out;
}

} // namespace

bool CUtilityToolsDlg::IsValidSerial(const std::string& serial) {
    if (serial.size() != CameraIdentity::kSerialLength) {
        return false;
    }
    // Explicit ASCII ranges keep the result independent of the locale. Separators, dots, spaces
    // and the bytes of accented letters fail, so the text cannot lead out of the report folder:
    // "A1b2C3" passes, "A1/2C3" does not.
    for (const char c : serial) {
        const bool digit = c >= '0' && c <= '9';
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        if (!digit && !letter) {
            return false;
        }
    }
    return true;
}

fs::path CUtilityToolsDlg::ProductionRoot() {
    const QString server = QSettings().value(QStringLiteral("Service/ProductionServer")).toString();
    // Without this the appended folders would form a relative path below the working directory.
    // Callers test for the empty path instead.
    if (server.isEmpty()) {
        return {};
    }
    return fs::path(server.toStdString()) / "Production" / "Étalonnage" / "Lumetra-A30";
}

bool CUtilityToolsDlg::CheckProductionShare() {
    auto reachable = [] {
        const fs::path root = ProductionRoot();
        // The error_code overload makes an unreachable share count as missing instead of throwing.
        std::error_code ec;
        return !root.empty() && fs::is_directory(root, ec);
    };
    if (reachable()) {
        return true;
    }
    const BoxAnswer answer =
        messageBox("You are not connected to Norvexa's internal server, please connect to server.",
                   BoxButtons::RetryCancel, BoxIcon::None, kCaption);
    // Retry is offered once: after half a second the share is tested again, and a second failure
    // ends with the message below, just as Cancel does.
    if (answer == BoxAnswer::Retry) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        if (reachable()) {
            return true;
        }
    }
    messageBox(kNotConnected, BoxButtons::Ok, BoxIcon::None, kCaption);
    return false;
}

// True means the calibration must not go on, the opposite sense of CheckProductionShare. That
// covers an invalid serial number and the answer No; no earlier report, or the user's consent,
// gives false.
bool CUtilityToolsDlg::CheckExistingReport() {
    std::string serial;
    onGuiThread([&] { serial = m_editSerial->text().toStdString(); });
    // The typed text names the files searched: only a plain serial number may.
    if (!IsValidSerial(serial)) {
        messageBox("Invalid serial number", BoxButtons::Ok, BoxIcon::Error, kCaption);
        return true;
    }
    // The search covers the folder of the current camera's firmware version, so a report saved
    // under another version does not raise the warning.
    const fs::path folder = ProductionRoot() / versionFolderName(currentIdentity());
    bool found = false;
    std::error_code ec;
    // A missing version folder sets ec, the loop is skipped and no report is found. Stepping with
    // increment(ec) likewise turns a read error into the end of the search instead of an
    // exception.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // The length test comes first so that the prefix and the extension cannot overlap and
        // size() - 4 cannot wrap. With a six character serial the shortest match has 10
        // characters, such as "A1B2C3.txt"; the time stamp in between is not examined, and case
        // matters.
        if (name.size() >= serial.size() + 4 && name.compare(0, serial.size(), serial) == 0 &&
            name.compare(name.size() - 4, 4, ".txt") == 0) {
            found = true;
            break;
        }
    }
    if (!found) {
        return false;
    }
    const BoxAnswer answer = messageBox(
        "Avertissement \n Une calibration avec le même numéro de série exsite déjà. \n "
        "Voulez-vous tout de même continuer? \r\n \r\n Calibration Warning \n A calibration data "
        "has already been saved with the same serial number \n Do you wish to continue?",
        BoxButtons::YesNo, BoxIcon::Warning, kCaption);
    if (answer == BoxAnswer::No) {
        messageBox("Calibration Canceled by user \n Calibration interrupted!", BoxButtons::Ok,
                   BoxIcon::None, kCaption);
        return true;
    }
    return false;
}

std::string CUtilityToolsDlg::ReportStatisticsText() const {
    bool fourMegapixel = false;
    {
        // The lock covers just the reading of the model flag; the text is put together after it is
        // released.
        auto hold = LockCameraList();
        fourMegapixel = GetCurrentCamera()->m_fourMegapixel;
    }
    const bool lamp = m_nCalibrationMethod == 1;
    const auto& s10 = m_statistics[0];
    const auto& s12 = m_statistics[1];
    std::ostringstream t;
    // The classic locale fixes the decimal point and leaves out digit grouping whatever the global
    // locale is: 1234 hot pixels print as "1234". Floats keep the stream's default of six
    // significant digits, so 12.345678 prints as 12.3457.
    t.imbue(std::locale::classic());
    t << "\n\n" << std::string(52, '-') << "\n\n";
    t << "Procedure D420-190663"
      << "\n";
    t << "Calibration method:"
      << "\t" << (lamp ? "Diffuse Lamp" : "Diode Laser") << "\n";
    t << "Sensor Version:"
      << "\t\t" << (m_bV3Sensor ? "V3" : "V2") << "\n";
    t << "Lumetra Model Tye:"
      << "\t" << (fourMegapixel ? "B40" : "A30") << "\n";
    t << "Sensor Coating:"
      << "\t \t" << (m_bIRCoating ? "IR Coating" : "No Coating") << "\n";
    t << "\n";
    t << "10 bit sensor in dark setting"
      << "\n";
    t << "\t"
      << "noise level - average value \t \t" << s10.noiseAverage << " %"
      << "\n";
    t << "\t"
      << "noise level - maximum value \t \t" << s10.noiseMaximum << " %"
      << "\t (without hot pixels) \n";
    t << "\t"
      << "noise level - minimum value \t \t" << s10.noiseMinimum << " %"
      << "\n";
    t << "\t"
      << "spatial non uniformity \t \t \t" << s10.nonUniformity << " %"
      << "\n";
    t << "\t"
      << "Number of pixels over 80% \t \t" << m_nHotPixels10 << "\t \t (hot pixels) \n";
    t << "10 bit sensor in Saturation setting"
      << "\n";
    t << "\t"
      << "saturation level - average value \t" << s10.saturationAverage << " %"
      << "\n";
    t << "\t"
      << "saturation level - maximum value \t" << s10.saturationMaximum << " %"
      << "\n";
    t << "\t"
      << "saturation level - minimum value \t" << s10.saturationMinimum << " %"
      << "\n";
    // The dust count is reported for the diffuse lamp alone, so a laser report is one line shorter
    // in each bit depth section.
    if (lamp) {
        t << "\t"
          << "Number of pixels under 20% \t\t" << m_nDustPixels10 << "\t \t (dusts)\n";
    }
    t << "\n";
    t << "12 bit sensor in dark setting"
      << "\n";
    t << "\t"
      << "noise level - average value \t \t" << s12.noiseAverage << " %"
      << "\n";
    t << "\t"
      << "noise level - maximum value  \t \t" << s12.noiseMaximum << " %"
      << "\t (without hot pixels)\n";
    t << "\t"
      << "noise level - minimum value \t \t" << s12.noiseMinimum << " %"
      << "\n";
    t << "\t"
      << "spatial non uniformity \t \t \t" << s12.nonUniformity << " %"
      << "\n";
    t << "\t"
      << "Number of pixels over 80%  \t \t" << m_nHotPixels12 << "\t \t (hot pixels)\n";
    t << "12 bit sensor in Saturation setting"
      << "\n";
    t << "\t"
      << "saturation level - average value \t" << s12.saturationAverage << " %"
      << "\n";
    t << "\t"
      << "saturation level - maximum value \t" << s12.saturationMaximum << " %"
      << "\n";
    t << "\t"
      << "saturation level - minimum value \t" << s12.saturationMinimum << " %"
      << "\n";
    if (lamp) {
        t << "\t"
          << "Number of pixels under 20% \t\t" << m_nDustPixels12 << "\t \t (dusts) \n";
    }
    return t.str();
}

bool CUtilityToolsDlg::WriteCalibrationReport(const std::string& serial) {
    // The serial number names the file: nothing else may reach the path.
    if (!IsValidSerial(serial)) {
        messageBox("Invalid serial number", BoxButtons::Ok, BoxIcon::Error);
        return false;
    }
    // Returns false so that a failing step can show its reason and leave in one statement.
    auto failed = [](const fs::path& path, int error) {
        messageBox("The calibration report " + path.string() +
                       " could not be written: " + std::strerror(error),
                   BoxButtons::Ok, BoxIcon::Error);
        return false;
    };
    const fs::path root = ProductionRoot();
    std::error_code ec;
    if (root.empty() || !fs::is_directory(root, ec)) {
        return failed(root.empty() ? fs::path("(no production server set)") : root, ENOENT);
    }
    const fs::path folder = root / versionFolderName(currentIdentity());
    // Creates the version folder on first use. Just this last level is made; the root above it has
    // already been checked.
    if (!fs::is_directory(folder, ec) && !fs::create_directory(folder, ec)) {
        return failed(folder, ec ? ec.value() : EEXIST);
    }
    const std::time_t now = m_clock();
    std::tm local{};
    // The reentrant form fills a local structure, as this can run on the calibration's worker and
    // localtime shares one buffer in the process.
    localtime_r(&now, &local);
    char stamp[32];
    // The stamp takes 14 characters and the terminator, well within the 32. Minutes are its finest
    // unit, so the same serial within one minute gives the same path.
    std::strftime(stamp, sizeof stamp, "_%Y%m%d_%H%M", &local);
    const fs::path path = folder / (serial + stamp + ".txt");
    {
        // Created here first, so that a refusal is reported with its own reason.
        std::ofstream probe(path, std::ios::binary | std::ios::trunc);
        if (!probe) {
            return failed(path, errno);
        }
    }
    {
        auto hold = LockCameraList();
        // The probe is closed by the end of its block before the register file is written to the
        // same path. This has to come before the statistics, which are added behind it.
        GetCurrentCamera()->SaveRegisterFile(path);
    }
    // Opening with both in and out keeps the existing content, where out alone would truncate the
    // register file; ate places the statistics at its end. Binary mode leaves the "\r\n" pairs as
    // they are.
    std::ofstream out(path, std::ios::binary | std::ios::in | std::ios::out | std::ios::ate);
    if (!out) {
        return failed(path, errno);
    }
    out << withCrLf(ReportStatisticsText());
    // Flushed before the test because a full disk or a lost share may show up only when the buffer
    // is written, and the destructor would not report it.
    out.flush();
    if (!out) {
        // The stream need not have set errno, so EIO stands in when it is 0.
        return failed(path, errno != 0 ? errno : EIO);
    }
    return true;
}

void CUtilityToolsDlg::FinishCalibrationReport() {
    // The file is named after the serial in the camera's identity, not the text of the edit. The
    // date is refreshed whether or not the report could be written.
    WriteCalibrationReport(currentIdentity().serialChars());
    onGuiThread([this] { ShowCalibrationDate(); });
}
