/*
 * Starts a program with posix_spawn, blocks until it ends and folds the outcome into one
 * RunResult. A nonzero startErrno means exitStatus says nothing about the program.
 */
#include "driverinstaller/ProcessRunner.h"

#include <cerrno>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace lumetra::driverinstaller {

RunResult PosixSpawnRunner::run(const std::vector<std::string>& argv) {
    if (argv.empty()) {
        return {EINVAL, 0};
    }
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const auto& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);

    pid_t pid = 0;
    int error = posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ);
    if (error != 0) {
        return {error, 0};
    }
    int status = 0;
    // A signal caught while waiting makes waitpid fail with EINTR, so the wait is repeated; other
    // errors are reported.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return {errno, 0};
        }
    }
    if (WIFEXITED(status)) {
        return {0, WEXITSTATUS(status)};
    }
    return {0, 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0)};
}

} // namespace lumetra::driverinstaller
