#pragma once

#include <array>
#include <string>

namespace lumetra::shell {

// The three hidden words that start the program in service mode. They are a setting
// (QSettings "Service/Words"); these are the built-in values used when it is not set.
std::array<std::string, 3> defaultServiceWords();

enum class StartupFileMode { None, ImageFile, M2BeamFile };

struct CommandLineInfo {
    bool serviceMode = false;
    bool qualification = false;
    StartupFileMode fileMode = StartupFileMode::None;
    // The text handed to the file opening (quotes kept); empty when no file was named.
    std::string text;
    // m_bCommandLineDone after the parse: false while a named file still has to be opened.
    bool commandLineDone = true;
};

// Reads the raw command-line tail (everything after the program name, as one text). Service mode
// and "/QUALIFICATION" need the whole upper-cased text to be the word. A text holding ".lmt" at
// index 1 or later names an image file; otherwise one holding ".m2nvx" at index 1 or later names a
// beam file (both case-sensitive); anything else empties the text.
CommandLineInfo parseCommandLine(const std::string& raw,
                                 const std::array<std::string, 3>& serviceWords);

// The display scale factor from the system's small-icon size: size / 16 in single precision, never
// below 1.0.
double displayScaleFactor(int smallIconSize);

} // namespace lumetra::shell
