#pragma once

#include <filesystem>
#include <string>

namespace lumetra::shell {

// The three start-up options kept in "PC-LumetraConfig.json".
struct StartupOptions {
    bool pipelineOn = false;
    bool autoConnect = false;
    bool minimize = false;
    friend bool operator==(const StartupOptions&, const StartupOptions&) = default;
};

struct StartupConfigResult {
    std::filesystem::path path; // empty when the folder could not be made
    StartupOptions options;
    bool rewritten = false; // the file was missing or unreadable and was written afresh
};

inline constexpr const char* kStartupConfigName = "PC-LumetraConfig.json";

// The file's text for the options: four-space indentation, keys in sorted order, LF line ends.
std::string startupConfigText(const StartupOptions& options);

// Reads the options from `folder`/PC-LumetraConfig.json, creating the folder when missing. A
// missing file is created with all options off. A file that cannot be read, does not parse, lacks
// the "startup" object or holds a key that is missing or not a boolean gives all options off and is
// rewritten, so the program always starts. Extra members are ignored.
StartupConfigResult loadStartupConfig(const std::filesystem::path& folder);

// Writes the options to `path`, truncating it; false (and nothing written) when it cannot be
// opened. An empty path writes nothing.
bool saveStartupConfig(const std::filesystem::path& path, const StartupOptions& options);

} // namespace lumetra::shell
