#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

namespace lumetra::update {

// The public key installers are signed for, fixed when the program is built (PEM).
const std::string& installerPublicKey();

// True when `signature` is the Ed25519 signature of the whole file under `publicKeyPem`.
bool verifyDetachedSignature(const std::filesystem::path& file,
                             std::span<const std::uint8_t> signature,
                             const std::string& publicKeyPem);

} // namespace lumetra::update
