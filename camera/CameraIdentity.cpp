/*
 * Holds a camera's identity as one flat byte array and gives typed access to it by offset, so that
 * reading a field means picking bytes and writing one means storing them back. The constructor
 * fills in defaults; fromStatus starts from those and overwrites all 40 bytes from a status block.
 */
#include "camera/CameraIdentity.h"

#include "camera/CameraStatusBlock.h"

#include <cstring>

namespace {
constexpr std::array<std::uint8_t, 6> kFactory10{108, 108, 139, 63, 1, 57};
constexpr std::array<std::uint8_t, 6> kFactory12{109, 109, 134, 62, 1, 57};
} // namespace

CameraIdentity::CameraIdentity() {
    m_bytes[kVersion] = 2;
    m_bytes[kFirmwareMajor] = 1;
    m_bytes[kFirmwareMinor] = 0;
    std::memcpy(&m_bytes[kCalibration10], kFactory10.data(), kFactory10.size());
    std::memcpy(&m_bytes[kCalibration12], kFactory12.data(), kFactory12.size());
    std::memset(&m_bytes[kSerial], '0', kSerialLength);
}

// The caller keeps n below 6: at 10 bits, n = 6 would land on offset 11, the first 12-bit value.
std::uint8_t CameraIdentity::calibration(int bits, std::size_t n) const {
    return m_bytes[(bits == 10 ? kCalibration10 : kCalibration12) + n];
}

std::uint8_t CameraIdentity::register121(int bits) const {
    return m_bytes[bits == 10 ? kRegister121_10 : kRegister121_12];
}

std::int64_t CameraIdentity::calibrationTime() const {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < 8; ++i) {
        // Lowest byte first whatever the host's byte order: stored bytes 2, 1, 0, ... give 2 + 256
        // = 258.
        value |= static_cast<std::uint64_t>(m_bytes[kCalibrationTime + i]) << (8 * i);
    }
    return static_cast<std::int64_t>(value);
}

void CameraIdentity::setCalibrationTime(std::int64_t seconds) {
    auto value = static_cast<std::uint64_t>(seconds);
    for (std::size_t i = 0; i < 8; ++i) {
        m_bytes[kCalibrationTime + i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

std::string CameraIdentity::serialChars() const {
    return std::string(reinterpret_cast<const char*>(&m_bytes[kSerial]), kSerialLength);
}

void CameraIdentity::setSerialChars(const std::string& serial) {
    for (std::size_t i = 0; i < kSerialLength; ++i) {
        // "12" is stored as "120000"; characters past the sixth are dropped.
        m_bytes[kSerial + i] = static_cast<std::uint8_t>(i < serial.size() ? serial[i] : '0');
    }
}

CameraIdentity CameraIdentity::fromStatus(const CameraStatusBlock& status) {
    CameraIdentity identity;
    for (std::size_t k = 0; k < kSize; ++k) {
        identity.m_bytes[k] = status[CameraStatusBlock::kSize - 1 - k];
    }
    // The version is itself one of the copied bytes, so this test has to follow the loop.
    if (identity.m_bytes[kVersion] != 2) {
        identity.m_bytes[kRegister121_10] = 0;
        identity.m_bytes[kRegister121_12] = 0;
    }
    return identity;
}
