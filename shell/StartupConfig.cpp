/*
 * Loading makes the folder, then tries an all-or-nothing read of the JSON file; if that fails,
 * defaults go out through the same save function that callers use. The keys written by
 * startupConfigText must match those readOptions looks up, or each load would end in a rewrite.
 * File and JSON errors come back as return values.
 */
#include "shell/StartupConfig.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>
#include <system_error>

namespace lumetra::shell {

namespace {

// A start-up file is a few dozen bytes; anything far larger is not ours and is not read whole.
constexpr std::uintmax_t kMaxConfigBytes = 64 * 1024;

bool readOptions(const std::filesystem::path& path, StartupOptions& options) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec || size > kMaxConfigBytes) {
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    try {
        // The last two arguments make bad syntax throw and count comments as bad syntax, so a
        // commented file is rejected.
        const nlohmann::json root = nlohmann::json::parse(in, nullptr, true, false);
        const auto& startup = root.at("startup");
        // Filled apart from the caller's options: if "minimize" is missing, a "pipeline_on"
        // already read as true is dropped too.
        StartupOptions read;
        read.pipelineOn = startup.at("pipeline_on").get<bool>();
        read.autoConnect = startup.at("auto_connect").get<bool>();
        read.minimize = startup.at("minimize").get<bool>();
        options = read;
        return true;
    } catch (const nlohmann::json::exception&) {
        return false;
    }
}

} // namespace

std::string startupConfigText(const StartupOptions& options) {
    nlohmann::json root;
    root["startup"]["pipeline_on"] = options.pipelineOn;
    root["startup"]["auto_connect"] = options.autoConnect;
    root["startup"]["minimize"] = options.minimize;
    std::ostringstream out;
    out << std::setw(4) << root << '\n';
    return out.str();
}

StartupConfigResult loadStartupConfig(const std::filesystem::path& folder) {
    StartupConfigResult result;
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // An existing folder makes create_directories return false without an error, so the error code
    // is tested instead.
    if (ec || !std::filesystem::is_directory(folder, ec)) {
        return result;
    }
    result.path = folder / kStartupConfigName;
    if (std::filesystem::exists(result.path, ec) && readOptions(result.path, result.options)) {
        return result;
    }
    result.options = StartupOptions{};
    result.rewritten = saveStartupConfig(result.path, result.options);
    return result;
}

bool saveStartupConfig(const std::filesystem::path& path, const StartupOptions& options) {
    if (path.empty()) {
        return false;
    }
    // Binary mode keeps LF from becoming CRLF on Windows.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) {
        return false;
    }
    out << startupConfigText(options);
    // Closing flushes the buffer, so a late write failure shows in the state tested next.
    out.close();
    return static_cast<bool>(out);
}

} // namespace lumetra::shell
