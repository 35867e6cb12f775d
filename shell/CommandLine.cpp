/*
 * Turns the raw command-line text into start-up flags and a file to open, and works out the
 * display scale. The service and qualification words are compared on an upper-cased copy, while
 * the file extensions are searched in the raw text.
 */
#include "shell/CommandLine.h"

#include <algorithm>
#include <cctype>

namespace lumetra::shell {

std::array<std::string, 3> defaultServiceWords() {
    return {"/NVXFACTORY", "/NVXSERVICE", "/NVXPRODUCTION"};
}

namespace {

std::string upper(std::string text) {
    // std::toupper is defined only for unsigned char values and EOF, hence the unsigned parameter.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

bool foundAfterFirst(const std::string& text, const char* needle) {
    const auto at = text.find(needle);
    // Only the first match counts: "a.lmt" matches at 1 and passes, ".lmt" matches at 0 and fails.
    return at != std::string::npos && at >= 1;
}

} // namespace

CommandLineInfo parseCommandLine(const std::string& raw,
                                 const std::array<std::string, 3>& serviceWords) {
    CommandLineInfo info;
    const std::string upperText = upper(raw);
    for (const auto& word : serviceWords) {
        // An empty word is skipped, or a start without arguments would match it.
        if (!word.empty() && upperText == upper(word)) {
            info.serviceMode = true;
        }
    }
    info.qualification = upperText == "/QUALIFICATION";
    if (foundAfterFirst(raw, ".lmt")) {
        info.fileMode = StartupFileMode::ImageFile;
    } else if (foundAfterFirst(raw, ".m2nvx")) {
        info.fileMode = StartupFileMode::M2BeamFile;
    }
    if (info.fileMode == StartupFileMode::None) {
        info.commandLineDone = true;
        info.text.clear();
    } else {
        info.commandLineDone = false;
        info.text = raw;
    }
    return info;
}

double displayScaleFactor(int smallIconSize) {
    // A size of 24 gives 1.5; 12 gives 0.75, which is raised to 1.0.
    const float factor = static_cast<float>(smallIconSize) * 0.0625f;
    return factor < 1.0f ? 1.0 : static_cast<double>(factor);
}

} // namespace lumetra::shell
