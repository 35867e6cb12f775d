#pragma once

#include <array>
#include <cstdint>
#include <string>

class CameraStatusBlock;

// The 40-byte identity block the camera keeps in its EEPROM: layout version, firmware version,
// the sensor calibration of both bit depths, the serial number and the calibration time. On the
// wire it travels reversed at the top of the status and control blocks (block byte 255 - k holds
// identity byte k).
class CameraIdentity {
public:
    static constexpr std::size_t kSize = 40;
    // Offsets inside the block.
    static constexpr std::size_t kVersion = 0;
    static constexpr std::size_t kFirmwareMajor = 2;
    static constexpr std::size_t kFirmwareMinor = 3;
    static constexpr std::size_t kCalibration10 = 5;
    static constexpr std::size_t kCalibration12 = 11;
    static constexpr std::size_t kCalibrationCount = 6;
    static constexpr std::size_t kSerial = 17;
    static constexpr std::size_t kSerialLength = 6;
    static constexpr std::size_t kCalibrationTime = 24;
    static constexpr std::size_t kRegister121_10 = 32;
    static constexpr std::size_t kRegister121_12 = 33;

    // The identity of a new camera object: version 2, firmware 1.0, serial "000000" and the
    // factory calibration of the sensor.
    CameraIdentity();

    std::uint8_t& operator[](std::size_t i) { return m_bytes[i]; }
    std::uint8_t operator[](std::size_t i) const { return m_bytes[i]; }
    const std::array<std::uint8_t, kSize>& bytes() const { return m_bytes; }
    std::array<std::uint8_t, kSize>& bytes() { return m_bytes; }

    // Calibration value n (0..5: sensor registers 98..103) of the given bit depth; any depth
    // other than 10 uses the 12-bit set.
    std::uint8_t calibration(int bits, std::size_t n) const;
    // Sensor register 121 of the given bit depth.
    std::uint8_t register121(int bits) const;

    std::int64_t calibrationTime() const;
    void setCalibrationTime(std::int64_t seconds);

    // The six serial characters as stored (not filtered).
    std::string serialChars() const;
    // Stores up to six characters; missing ones become '0'.
    void setSerialChars(const std::string& serial);

    // Identity as carried by a status block (reversed in bytes 216..255). Bytes 32-33 only mean
    // something in layout version 2; in any other layout they are cleared.
    static CameraIdentity fromStatus(const CameraStatusBlock& status);

    friend bool operator==(const CameraIdentity&, const CameraIdentity&) = default;

private:
    std::array<std::uint8_t, kSize> m_bytes{};
};
