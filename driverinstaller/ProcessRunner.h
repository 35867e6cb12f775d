#pragma once

#include <string>
#include <vector>

namespace lumetra::driverinstaller {

// What became of one program run: the errno of a start that failed, else the program's status.
struct RunResult {
    int startErrno = 0;
    int exitStatus = 0;
};

// Runs a program by its absolute path with a fixed argument list and waits for it. Tests put a
// recording runner in its place.
class ProcessRunner {
public:
    virtual ~ProcessRunner() = default;
    // argv[0] is the program's absolute path; nothing is searched for and no shell is involved.
    virtual RunResult run(const std::vector<std::string>& argv) = 0;
};

// posix_spawn and waitpid. A program killed by a signal reports 128 + the signal's number.
class PosixSpawnRunner final : public ProcessRunner {
public:
    RunResult run(const std::vector<std::string>& argv) override;
};

} // namespace lumetra::driverinstaller
