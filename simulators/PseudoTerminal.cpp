/*
 * Creates the terminal pair and sets up its slave end before the path is handed out. The caller
 * owns the returned master descriptor and must close it; the error returns leave nothing open.
 */
#include "simulators/PseudoTerminal.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace lumetra::simulators {

PseudoTerminal openRawPseudoTerminal(speed_t speed, std::string& error) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
        // The message is built before close(), which may change errno.
        error = std::string("cannot open a pseudo-terminal: ") + std::strerror(errno);
        if (master >= 0) {
            ::close(master);
        }
        return {};
    }
    char name[128] = {};
    if (::ptsname_r(master, name, sizeof name) != 0) {
        error = "cannot name the pseudo-terminal";
        ::close(master);
        return {};
    }
    // The slave is opened only to change its line settings, which the terminal keeps while the
    // master stays open.
    const int slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave >= 0) {
        termios tio{};
        if (::tcgetattr(slave, &tio) == 0) {
            ::cfmakeraw(&tio);
            if (speed != 0) {
                ::cfsetispeed(&tio, speed);
                ::cfsetospeed(&tio, speed);
            }
            ::tcsetattr(slave, TCSANOW, &tio);
        }
        ::close(slave);
    }
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    return {master, name};
}

} // namespace lumetra::simulators
