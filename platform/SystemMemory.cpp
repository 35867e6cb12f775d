/*
 * Reads the available memory from /proc/meminfo and tunes how the C library's heap returns memory.
 * The reading is split in two: one function fetches the text, the other parses it and works on any
 * string. The two heap functions do nothing without glibc.
 */
#include "platform/SystemMemory.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <charconv>
#include <fstream>
#include <sstream>
#include <string>

namespace lumetra::platform {

std::optional<double> availableMegabytesFromMeminfo(std::string_view meminfo) {
    constexpr std::string_view key = "MemAvailable:";
    std::size_t at = 0;
    while (at < meminfo.size()) {
        // A last line without a newline gives npos, which min() turns into the end of the text;
        // the step past it then ends the loop.
        const std::size_t end = std::min(meminfo.find('\n', at), meminfo.size());
        std::string_view line = meminfo.substr(at, end - at);
        at = end + 1;
        if (line.substr(0, key.size()) != key) {
            continue;
        }
        line.remove_prefix(key.size());
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
            line.remove_prefix(1);
        }
        unsigned long long kilobytes = 0;
        const auto [ptr, error] =
            std::from_chars(line.data(), line.data() + line.size(), kilobytes);
        if (error != std::errc() || ptr == line.data()) {
            return std::nullopt;
        }
        // The kernel's kB are 1024 bytes: 123456 kB is 126418944 bytes, or about 126.4 MB.
        return static_cast<double>(kilobytes) * 1024.0 / 1e6;
    }
    return std::nullopt;
}

std::optional<double> availablePhysicalMegabytes() {
    std::ifstream file("/proc/meminfo");
    if (!file) {
        return std::nullopt;
    }
    std::ostringstream text;
    text << file.rdbuf();
    return availableMegabytesFromMeminfo(text.str());
}

void returnFreedMemory() {
#if defined(__GLIBC__)
    ::malloc_trim(0);
#endif
}

void keepLargeBlocksApart() {
#if defined(__GLIBC__)
    // A threshold set here also stops it sliding.
    ::mallopt(M_MMAP_THRESHOLD, 1 << 20);
#endif
}

} // namespace lumetra::platform
