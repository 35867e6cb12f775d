#pragma once

// A GUI or end-to-end test program started with no X display (as the check starts them) starts
// a virtual X server of its own for its lifetime, which the programs it starts share. No test
// then meets another's windows, focus or grabs, nor a shared server's limit of clients or its
// end under load. A program started with DISPLAY set uses that display.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace lumetra::test {

class OwnDisplay {
public:
    OwnDisplay() {
        const char* display = std::getenv("DISPLAY");
        if (display != nullptr && *display != '\0') {
            return;
        }
        int fds[2];
        if (::pipe(fds) != 0) {
            std::perror("OwnDisplay: pipe");
            return;
        }
        ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
        // The server is a system program: it takes neither a test's preloads (an emulated usbfs,
        // the sanitizers' runtime) nor the emulation's device tree. Made before the fork, which
        // leaves the child nothing to allocate.
        std::vector<char*> serverEnvironment;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            const std::string_view text(*entry);
            if (!text.starts_with("LD_PRELOAD=") && !text.starts_with("UMOCKDEV_DIR=")) {
                serverEnvironment.push_back(*entry);
            }
        }
        serverEnvironment.push_back(nullptr);
        const std::string fd = std::to_string(fds[1]);
        const pid_t parent = ::getpid();
        m_server = ::fork();
        if (m_server == 0) {
            // The server goes with the test program, however that ends.
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent) {
                ::_exit(127);
            }
            const int quiet = ::open("/dev/null", O_WRONLY);
            ::dup2(quiet, STDOUT_FILENO);
            ::dup2(quiet, STDERR_FILENO);
            const char* const arguments[] = {"Xvfb",     "-displayfd",   fd.c_str(),  "-screen",
                                             "0",        "1920x1200x24", "-nolisten", "tcp",
                                             "-noreset", nullptr};
            ::execvpe("Xvfb", const_cast<char* const*>(arguments), serverEnvironment.data());
            ::_exit(127);
        }
        ::close(fds[1]);
        if (m_server < 0) {
            std::perror("OwnDisplay: fork");
            ::close(fds[0]);
            return;
        }
        // The server writes its display number once it accepts clients.
        std::string number;
        pollfd ready{fds[0], POLLIN, 0};
        char c = 0;
        while (::poll(&ready, 1, 30000) == 1 && ::read(fds[0], &c, 1) == 1 && c != '\n') {
            number += c;
        }
        ::close(fds[0]);
        if (number.empty()) {
            std::fprintf(stderr, "OwnDisplay: the virtual X server did not start\n");
            return;
        }
        ::setenv("DISPLAY", (":" + number).c_str(), 1);
    }

    ~OwnDisplay() {
        if (m_server > 0) {
            ::kill(m_server, SIGTERM);
            ::waitpid(m_server, nullptr, 0);
        }
    }

    OwnDisplay(const OwnDisplay&) = delete;
    OwnDisplay& operator=(const OwnDisplay&) = delete;

private:
    pid_t m_server = -1;
};

} // namespace lumetra::test
