#pragma once

#include <string>

namespace lumetra::platform {

// The state of one control of a settings page as its widget shows it: the models of the pages
// hold these and the Qt pages only mirror them.
struct ControlState {
    bool enabled = true;
    bool checked = false;
    std::string text;
};

} // namespace lumetra::platform
