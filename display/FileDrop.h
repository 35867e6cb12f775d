#pragma once

#include <string>
#include <vector>

namespace lumetra::display {

class DisplayHost;

// A file dropped on one of the display views: one file at a time; ".lmt" anywhere in the path is
// an image file, else ".m2nvx" an M² beam file. A running capture is stopped first.
class FileDrop {
public:
    enum class Kind { TooMany, ImageFile, M2BeamFile, Unknown };

    static Kind classify(const std::vector<std::string>& paths);
    // Acts on the drop, telling the user when it cannot be opened.
    static Kind handle(const std::vector<std::string>& paths, DisplayHost& host);
};

} // namespace lumetra::display
