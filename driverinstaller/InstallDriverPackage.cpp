/*
 * Puts the udev rules file in place and, on request, runs the commands that make udev load it.
 * writeRulesFile does the file work and reports an errno; InstallDriverPackage turns that and each
 * command's outcome into text through the two Append functions. The summary is only ever appended
 * to, so the caller can put a header in it first.
 */
#include "driverinstaller/InstallDriverPackage.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "driverinstaller/UdevRules.h"

namespace lumetra::driverinstaller {

namespace {

// The code is printed in hexadecimal: errno 28 appears as 1C, and a status of -1 as FFFFFFFF with
// 32-bit integers.
void appendUnspecified(std::string& failureSummary, const std::string& what, unsigned code) {
    char number[16];
    std::snprintf(number, sizeof number, "%X", code);
    failureSummary += what + ":\r\nError: " + number + "\r\nUNSPECIFY_ERROR\r\n";
}

// write may accept only part of the bytes or be interrupted by a signal, so it is repeated from
// where it stopped. On false, errno still holds the cause for the caller.
bool writeAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// The errno of the first step that failed, or 0. A half-written temporary file is removed, so the
// rules in force are either the old file or the whole new one.
int writeRulesFile(const std::filesystem::path& rulesFile) {
    // Kept in the target's own folder because rename cannot cross file systems. The name does not
    // end in .rules, so udev ignores the file while it is being written.
    std::string temporary =
        rulesFile.parent_path() / ("." + rulesFile.filename().string() + ".XXXXXX");
    int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        return errno;
    }
    int error = 0;
    // mkostemp creates the file readable by its owner only, hence the chmod. Syncing before the
    // rename keeps a crash from leaving the final name on incomplete data. The chain stops at the
    // first failure, so errno belongs to that step.
    if (::fchmod(fd, 0644) != 0 || !writeAll(fd, udev::rulesText()) || ::fsync(fd) != 0) {
        error = errno;
    }
    // Closes after a failure too, but an earlier error is kept over one from close.
    if (::close(fd) != 0 && error == 0) {
        error = errno;
    }
    if (error == 0 && ::rename(temporary.c_str(), rulesFile.c_str()) != 0) {
        error = errno;
    }
    if (error != 0) {
        ::unlink(temporary.c_str());
    }
    return error;
}

// Joined with spaces for the summary only; arguments are not quoted, so the text is unfit for
// running in a shell.
std::string commandLine(const std::vector<std::string>& argv) {
    std::string line;
    for (const auto& arg : argv) {
        line += (line.empty() ? "" : " ") + arg;
    }
    return line;
}

} // namespace

void AppendErrnoEntry(std::string& failureSummary, const std::string& what, int error) {
    switch (error) {
    case 0:
        return;
    case ENOENT:
        failureSummary += what + ": ERROR_FILE_NOT_FOUND\r\n";
        return;
    case EACCES:
    case EPERM:
        failureSummary += what + ": ERROR_ACCESS_DENIED\r\n";
        return;
    default:
        appendUnspecified(failureSummary, what, static_cast<unsigned>(error));
    }
}

void AppendStatusEntry(std::string& failureSummary, const std::string& what, int status) {
    if (status != 0) {
        appendUnspecified(failureSummary, what, static_cast<unsigned>(status));
    }
}

bool InstallDriverPackage(const std::filesystem::path& rulesFile, bool reload,
                          std::string& failureSummary, ProcessRunner& runner, bool& fileInstalled) {
    int error = writeRulesFile(rulesFile);
    // Set before either early return, so the caller can tell a missing file from a failed reload.
    fileInstalled = error == 0;
    if (error != 0) {
        AppendErrnoEntry(failureSummary, rulesFile.string(), error);
        return false;
    }
    if (!reload) {
        return true;
    }
    bool ok = true;
    // A failed command does not stop the later ones, so one run reports each failure. The new
    // rules file stays in place even then.
    for (const auto& argv : udev::reloadCommands()) {
        RunResult result = runner.run(argv);
        // A command that could not be started is reported by its errno, and its exit status is not
        // looked at.
        if (result.startErrno != 0) {
            AppendErrnoEntry(failureSummary, commandLine(argv), result.startErrno);
            ok = false;
        } else if (result.exitStatus != 0) {
            AppendStatusEntry(failureSummary, commandLine(argv), result.exitStatus);
            ok = false;
        }
    }
    return ok;
}

} // namespace lumetra::driverinstaller
