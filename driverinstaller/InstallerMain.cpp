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

// An option begins with "-" followed by anything but a digit; "-2" and " +12" are numbers.
bool isOption(std::string_view arg) {
    return arg.size() >= 2 && arg[0] == '-' && !(arg[1] >= '0' && arg[1] <= '9');
}

} // namespace

int InstallerMain(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
                  ProcessRunner& runner) {
    // Every argument is read before anything is done: an option stands anywhere, and one that is
    // not known, or a "--root" without a folder, changes nothing.
    std::filesystem::path root;
    bool underRoot = false;
    const char* numberText = nullptr;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg(argv[i]);
        if (arg == "--root") {
            std::error_code ec;
            if (underRoot || i + 1 >= argc || !std::filesystem::is_directory(argv[i + 1], ec)) {
                err << kUsage;
                return kExitUsage;
            }
            root = argv[i + 1];
            underRoot = true;
            ++i;
        } else if (isOption(arg)) {
            err << kUsage;
            return kExitUsage;
        } else if (numberText == nullptr) {
            numberText = argv[i];
        }
        // Words after the number are ignored, as the setup has always been free to pass them.
    }
    if (numberText == nullptr) {
        err << kUsage;
        return kExitInstalled;
    }

    long number = packageNumber(numberText);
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
