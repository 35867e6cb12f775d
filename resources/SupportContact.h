#pragma once

namespace lumetra {

// The maker's support web address, quoted by the internal-error texts.
inline constexpr const char* kSupportWebAddress = "https://www.norvexa.example/support";

} // namespace lumetra
