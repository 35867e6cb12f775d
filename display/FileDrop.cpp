/*
 * Sorts dropped paths by their count and text, then has the host open the single file or tells the
 * user why not. handle takes the kind from classify, acts on it and returns it.
 */
#include "display/FileDrop.h"

#include "display/DisplayHost.h"
#include "platform/MessageBox.h"

namespace lumetra::display {

using lumetra::platform::BoxButtons;
using lumetra::platform::BoxIcon;

FileDrop::Kind FileDrop::classify(const std::vector<std::string>& paths) {
    if (paths.size() != 1) {
        return paths.empty() ? Kind::Unknown : Kind::TooMany;
    }
    // The extensions are looked for anywhere in the path, so "x.lmt.bak" opens as an image file.
    const std::string& path = paths.front();
    // Tested first, so "a.lmt.m2nvx" is an image file. The search is case-sensitive: "A.LMT" gives
    // Unknown.
    if (path.find(".lmt") != std::string::npos) {
        return Kind::ImageFile;
    }
    if (path.find(".m2nvx") != std::string::npos) {
        return Kind::M2BeamFile;
    }
    return Kind::Unknown;
}

FileDrop::Kind FileDrop::handle(const std::vector<std::string>& paths, DisplayHost& host) {
    if (paths.empty()) {
        return Kind::Unknown;
    }
    // This comes before classify, so a drop that ends in a message box has stopped the capture
    // too; only an empty drop leaves it running.
    if (host.isCapturing()) {
        host.stopCapture();
    }
    const Kind kind = classify(paths);
    switch (kind) {
    case Kind::TooMany:
        platform::messageBox(
            "Only one file at a time can be processed. Please select and drop a single file.",
            BoxButtons::Ok, BoxIcon::Error);
        break;
    case Kind::ImageFile:
        host.openImageFile(paths.front());
        break;
    case Kind::M2BeamFile:
        host.openM2BeamFile(paths.front());
        break;
    case Kind::Unknown:
        platform::messageBox("Cannot open file", BoxButtons::Ok, BoxIcon::Warning);
        break;
    }
    return kind;
}

} // namespace lumetra::display
