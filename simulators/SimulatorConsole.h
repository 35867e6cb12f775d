#pragma once

#include <functional>
#include <optional>
#include <string>

namespace lumetra::simulators {

// Prints one line to the simulator program's console, whole, from any thread.
void consoleSay(const std::string& line);

// The console of a simulator program: reads command lines until "quit". `answer` gives the reply
// to a line, printed as it is, or nothing for a line it does not know ("error unknown line").
// Without a console (started in the background, stdin at its end) it keeps running until the
// program is signalled.
void runConsole(const std::function<std::optional<std::string>(const std::string&)>& answer);

} // namespace lumetra::simulators
