// The program's command line as start-up reads it: the arguments (the input, split at NUL bytes)
// joined by spaces, then the service words, the qualification flag and a named image or beam
// file taken from the text.

#include "shell/CommandLine.h"
#include "tests/fuzz/FuzzSupport.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Joined as start-up joins its arguments: one space between each two.
    std::string raw;
    for (std::size_t i = 0; i < size; ++i) {
        raw.push_back(data[i] == 0 ? ' ' : static_cast<char>(data[i]));
    }
    using lumetra::shell::StartupFileMode;
    const auto words = lumetra::shell::defaultServiceWords();
    const auto info = lumetra::shell::parseCommandLine(raw, words);
    // A service word or the qualification flag is the whole text, nothing more.
    if (info.serviceMode) {
        bool whole = false;
        for (const auto& word : words) {
            whole = whole || raw.size() == word.size();
        }
        LUMETRA_FUZZ_CHECK(whole);
        LUMETRA_FUZZ_CHECK(info.fileMode == StartupFileMode::None);
    }
    if (info.qualification) {
        LUMETRA_FUZZ_CHECK(raw.size() == 14 && !info.serviceMode);
    }
    // A named file keeps the text for its opening; anything else leaves nothing to open.
    LUMETRA_FUZZ_CHECK(info.commandLineDone == (info.fileMode == StartupFileMode::None));
    if (info.fileMode == StartupFileMode::None) {
        LUMETRA_FUZZ_CHECK(info.text.empty());
    } else {
        LUMETRA_FUZZ_CHECK(info.text == raw);
        const char* extension = info.fileMode == StartupFileMode::ImageFile ? ".lmt" : ".m2nvx";
        const auto at = raw.find(extension, 1);
        LUMETRA_FUZZ_CHECK(at != std::string::npos);
    }
    return 0;
}
