#pragma once

#include <filesystem>
#include <string>

#include "driverinstaller/ProcessRunner.h"

namespace lumetra::driverinstaller {

inline constexpr const char* kFailureHeader = "some drivers could not be installed:\r\n";

// The failure summary's entry for an errno of the named file or command; 0 appends nothing.
void AppendErrnoEntry(std::string& failureSummary, const std::string& what, int error);
// The entry of a command that ran and ended with a non-zero status.
void AppendStatusEntry(std::string& failureSummary, const std::string& what, int status);

// Writes the udev rules file (through a temporary file in its folder, renamed when complete) and,
// when reload is set, makes udev apply it. Every failure is appended to the summary. True when the
// file is in place and every udevadm run succeeded; fileInstalled tells whether the file is.
bool InstallDriverPackage(const std::filesystem::path& rulesFile, bool reload,
                          std::string& failureSummary, ProcessRunner& runner, bool& fileInstalled);

} // namespace lumetra::driverinstaller
