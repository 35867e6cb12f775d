#pragma once

#include <ostream>

#include "driverinstaller/ProcessRunner.h"

namespace lumetra::driverinstaller {

// Exit codes: 0 done or nothing to do, 1 something could not be installed, 2 a bad command line.
inline constexpr int kExitInstalled = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

// The program: [--root DIR] NUMBER. NUMBER chooses a Windows version and processor (1-10, 12,
// 13: all install the same udev rules) or the USB-serial pair (11: nothing to install). With
// --root the rules go under DIR and udev is left alone.
int InstallerMain(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
                  ProcessRunner& runner);

} // namespace lumetra::driverinstaller
