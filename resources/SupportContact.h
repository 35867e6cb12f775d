#pragma once

namespace lumetra {

// The maker's support web address, quoted by the internal-error texts.
inline constexpr const char* kSupportWebAddress = "https://www.norvexa.example/support";
// The maker's web address, where firmware and drivers are downloaded.
inline constexpr const char* kMakerWebAddress = "https://www.norvexa.example";

} // namespace lumetra
