/*
 * Derives one AC status number from the `type` and `online` files of each entry in a directory.
 */
#include "platform/PowerStatus.h"

#include <fstream>
#include <string>
#include <system_error>

namespace lumetra::platform {

namespace {

std::string firstLine(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string line;
    // A file that cannot be opened gives an empty line, so its supply is skipped or counts as not
    // online.
    std::getline(in, line);
    return line;
}

} // namespace

int acLineStatus(const std::filesystem::path& root) {
    std::error_code error;
    std::filesystem::directory_iterator it(root, error);
    if (error) {
        return 255;
    }
    bool mains = false;
    for (const auto& entry : it) {
        if (firstLine(entry.path() / "type") != "Mains") {
            continue;
        }
        mains = true;
        if (firstLine(entry.path() / "online") == "1") {
            return 1;
        }
    }
    return mains ? 0 : 255;
}

} // namespace lumetra::platform
