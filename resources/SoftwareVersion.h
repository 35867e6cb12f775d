#pragma once

namespace lumetra {

// The built-in software version: about box, support message, log header, reports, the "*VER"
// reply and the update check all show or compare this text.
inline constexpr const char* kSoftwareVersion = "1.08.04";

} // namespace lumetra
