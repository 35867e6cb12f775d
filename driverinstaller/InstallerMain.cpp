#include "driverinstaller/InstallerMain.h"

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "driverinstaller/InstallDriverPackage.h"
#include "driverinstaller/UdevRules.h"

namespace lumetra::driverinstaller {

namespace {

constexpr const char* kUsage = "usage: LumetraDriversInstaller [--root DIR] NUMBER\n";
constexpr const char* kSerialNote =
    "11: nothing to install: the kernel's own driver serves the USB-serial adapter as "
    "/dev/ttyUSB*; its users need the group dialout (e.g. sudo usermod -aG dialout USER)\n";

// As the setup has always passed it: leading blanks and a sign allowed, digits up to the first
// other character, 0 for a text without digits.
long packageNumber(const char* text) {
    long value = std::strtol(text, nullptr, 10);
    return (value == LONG_MIN || value == LONG_MAX) ? 0 : value;
}

bool installsRules(long number) {
    return (number >= 1 && number <= 10) || number == 12 || number == 13;
}

} // namespace

int InstallerMain(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
                  ProcessRunner& runner) {
    int next = 1;
    std::filesystem::path root;
    bool underRoot = false;
    if (next < argc && std::string_view(argv[next]) == "--root") {
        std::error_code ec;
        if (next + 1 >= argc || !std::filesystem::is_directory(argv[next + 1], ec)) {
            err << kUsage;
            return kExitUsage;
        }
        root = argv[next + 1];
        underRoot = true;
        next += 2;
    }
    if (next >= argc) {
        err << kUsage;
        return kExitInstalled;
    }

    long number = packageNumber(argv[next]);
    if (number == 11) {
        out << kSerialNote;
        return kExitInstalled;
    }
    if (!installsRules(number)) {
        return kExitInstalled;
    }

    std::filesystem::path folder = udev::kRulesFolder;
    if (underRoot) {
        folder = root / folder.relative_path();
    }
    std::filesystem::path rulesFile = folder / udev::kRulesFileName;

    std::string summary = kFailureHeader;
    bool installed = false;
    bool ok = InstallDriverPackage(rulesFile, !underRoot, summary, runner, installed);
    if (installed) {
        out << "Installed " << rulesFile.string() << "\n";
    }
    if (!ok) {
        err << summary;
        return kExitFailed;
    }
    return kExitInstalled;
}

} // namespace lumetra::driverinstaller
