/*
 * Builds a list of serial device paths from an environment variable and from sysfs.
 * listSystemSerialPorts() keeps the tty entries that have a driver and are not empty legacy ports,
 * sorts their names and joins them to the device folder. listSerialPorts() takes the variable's
 * paths first and then adds the system's, dropping repeats and whatever exceeds the limit.
 */
#include "platform/SerialPortList.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string_view>

namespace lumetra::platform {
namespace {

namespace fs = std::filesystem;

// Names compare by their letters, then by their number: ttyS2 before ttyS10.
bool naturalLess(const std::string& a, const std::string& b) {
    // "ttyS10" becomes ("ttyS", 10) and "ttyS2" becomes ("ttyS", 2), so 2 is compared with 10 as a
    // number. A name without digits gets -1 and sorts before the same letters with a 0.
    auto split = [](const std::string& s) {
        std::size_t i = s.size();
        while (i > 0 && s[i - 1] >= '0' && s[i - 1] <= '9') {
            --i;
        }
        const std::string digits = s.substr(i);
        return std::pair{s.substr(0, i),
                         digits.empty() ? -1L : std::strtol(digits.c_str(), nullptr, 10)};
    };
    return split(a) < split(b);
}

// An 8250 port registers one node per possible UART; "type" 0 says none is there.
bool isEmptyLegacyPort(const fs::path& entry) {
    std::ifstream type(entry / "type");
    int value = -1;
    // An entry whose type is missing or unreadable fails the extraction and is kept.
    return type >> value && value == 0;
}

} // namespace

std::vector<std::string> listSystemSerialPorts(const std::string& sysClassTty,
                                               const std::string& devFolder) {
    std::vector<std::string> names;
    std::error_code ec;
    // With an error code a missing folder gives an empty loop instead of an exception.
    for (const auto& entry : fs::directory_iterator(sysClassTty, ec)) {
        const fs::path path = entry.path();
        // Virtual terminals and pseudo-terminals have no device behind them.
        std::error_code linkError;
        if (!fs::exists(path / "device" / "driver", linkError)) {
            continue;
        }
        if (isEmptyLegacyPort(path)) {
            continue;
        }
        names.push_back(path.filename().string());
    }
    std::sort(names.begin(), names.end(), naturalLess);
    std::vector<std::string> ports;
    ports.reserve(names.size());
    for (const auto& name : names) {
        ports.push_back((fs::path(devFolder) / name).string());
    }
    return ports;
}

std::vector<std::string> listSerialPorts(std::size_t limit) {
    std::vector<std::string> ports;
    auto add = [&](const std::string& path) {
        if (!path.empty() && ports.size() < limit &&
            std::find(ports.begin(), ports.end(), path) == ports.end()) {
            ports.push_back(path);
        }
    };
    if (const char* extra = std::getenv("LUMETRA_SERIAL_PORTS")) {
        std::string_view rest(extra);
        while (!rest.empty()) {
            const auto colon = rest.find(':');
            add(std::string(rest.substr(0, colon)));
            // Without a colon the whole rest was the last entry. In "a::b" the middle piece is
            // empty and add() skips it.
            rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
        }
    }
    for (const auto& path : listSystemSerialPorts()) {
        add(path);
    }
    return ports;
}

} // namespace lumetra::platform
