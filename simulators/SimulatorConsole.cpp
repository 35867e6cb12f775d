/*
 * Gives a simulator program a line-based console, handing each input line to a callback and
 * printing through one mutex.
 */
#include "simulators/SimulatorConsole.h"

#include <iostream>
#include <mutex>
#include <unistd.h>

namespace lumetra::simulators {

namespace {
std::mutex g_console;
} // namespace

void consoleSay(const std::string& line) {
    // Held through the flush, so lines from different threads do not mix.
    std::lock_guard lock(g_console);
    std::cout << line << std::endl;
}

void runConsole(const std::function<std::optional<std::string>(const std::string&)>& answer) {
    std::string line;
    while (std::getline(std::cin, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line == "quit") {
            return;
        }
        if (line.empty()) {
            continue;
        }
        const auto reply = answer(line);
        consoleSay(reply ? *reply : "error unknown line");
    }
    // Reached at the end of input; pause() sleeps until a signal arrives.
    for (;;) {
        ::pause();
    }
}

} // namespace lumetra::simulators
