#pragma once

// What every fuzz target shares: the input as a file (the readers under test open files, as the
// program does) and a check that stops the run with a message when a reader's result is not
// consistent.

#include "platform/MessageBox.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <unistd.h>

namespace lumetra::fuzz {

// A scratch folder of this process, made once.
inline const std::filesystem::path& scratchFolder() {
    static const std::filesystem::path folder = [] {
        // In memory where the system has it: the targets write and read files every run.
        std::error_code ec;
        const std::filesystem::path base = std::filesystem::is_directory("/dev/shm", ec)
                                               ? std::filesystem::path("/dev/shm")
                                               : std::filesystem::temp_directory_path();
        auto path = base / ("lumetra-fuzz-" + std::to_string(::getpid()));
        std::filesystem::create_directories(path);
        return path;
    }();
    return folder;
}

// Writes the input to `name` in the scratch folder and gives its path.
inline std::filesystem::path inputFile(const std::uint8_t* data, std::size_t size,
                                       const std::string& name) {
    const auto path = scratchFolder() / name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    return path;
}

inline std::string readAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Boxes a reader shows answer with their first button, silently.
inline void quietBoxes() {
    static const bool once = [] {
        platform::setMessageBoxHandler([](const platform::BoxRequest& request) {
            return platform::firstButtonAnswer(request.buttons);
        });
        platform::setNoticeHandler([](const std::string&) {});
        return true;
    }();
    (void)once;
}

[[noreturn]] inline void inconsistent(const char* what) {
    std::fprintf(stderr, "inconsistent result: %s\n", what);
    std::abort();
}

#define LUMETRA_FUZZ_CHECK(condition)                                                              \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            ::lumetra::fuzz::inconsistent(#condition);                                             \
        }                                                                                          \
    } while (false)

} // namespace lumetra::fuzz
