#pragma once

#include <string>
#include <termios.h>

namespace lumetra::simulators {

// The device side of a simulated serial device: a non-blocking pseudo-terminal master whose
// slave end is raw from the start, so nothing the program sends is echoed back before it has
// opened the port and set its own line settings.
struct PseudoTerminal {
    int master = -1;
    std::string path; // the slave's node, which the program opens as its serial port
};

// Opens one; `speed` (0: left as the system sets it) is the slave's starting rate. On failure
// `master` is -1 and `error` says why.
PseudoTerminal openRawPseudoTerminal(speed_t speed, std::string& error);

} // namespace lumetra::simulators
