#pragma once

#include <array>
#include <cstdint>

class CameraIdentity;
class CameraStatusBlock;

// The 256-byte block the program writes to the camera. Bytes 0..127 mirror the sensor's 8-bit
// registers, bytes 128..255 are the controller's commands and settings. Multi-byte values are
// little-endian. The block is always sent whole.
class CameraControlBlock {
public:
    static constexpr std::size_t kSize = 256;

    // Byte positions the program writes.
    static constexpr std::size_t kRows = 1;     // 16 bit: sensor lines to read
    static constexpr std::size_t kFirstRow = 3; // 16 bit: first sensor line (bottom-up)
    static constexpr std::size_t kSubsampleA = 35;
    static constexpr std::size_t kSubsampleB = 37;
    static constexpr std::size_t kExternalExposure = 41;
    static constexpr std::size_t kExposureLines = 42; // 24 bit
    static constexpr std::size_t kCalibration = 98;   // 98..103
    static constexpr std::size_t kRegister121 = 121;
    static constexpr std::size_t kCommand = 128;
    static constexpr std::size_t kRequests = 129;
    static constexpr std::size_t kMode = 134;
    static constexpr std::size_t kPixelFactor = 140;
    static constexpr std::size_t kTriggerExposure = 144; // 24 bit
    static constexpr std::size_t kEchoFirst = 148;
    static constexpr std::size_t kEchoLast = 223;
    static constexpr std::size_t kIdentityFirst = 216;

    // Command byte values and bits.
    static constexpr std::uint8_t kCommandIdle = 0x00;
    static constexpr std::uint8_t kCommandAcquire = 0x01;
    static constexpr std::uint8_t kCommandStatusAtOpen = 0x02;
    static constexpr std::uint8_t kCommandArm = 0x80;
    // Request byte bits.
    static constexpr std::uint8_t kRequestStatus = 0x01;
    static constexpr std::uint8_t kRequestStoreIdentity = 0x02;
    static constexpr std::uint8_t kRequestEraseEeprom = 0x04;
    static constexpr std::uint8_t kRequestTenBit = 0x08;
    static constexpr std::uint8_t kRequestExternalTrigger = 0x40;
    // Mode byte bits.
    static constexpr std::uint8_t kModeExternalTrigger = 0x20;
    static constexpr std::uint8_t kModeAverage2x2 = 0x80;

    // The block of a new camera object for the given sensor: the sensor register defaults (with
    // 200 ms exposure at 12 bits) and the controller defaults. The 12-bit preset is not applied.
    explicit CameraControlBlock(bool fourMegapixel = false);

    std::uint8_t& operator[](std::size_t i) { return m_bytes[i]; }
    std::uint8_t operator[](std::size_t i) const { return m_bytes[i]; }
    std::uint8_t* data() { return m_bytes.data(); }
    const std::uint8_t* data() const { return m_bytes.data(); }
    const std::array<std::uint8_t, kSize>& bytes() const { return m_bytes; }

    std::uint16_t u16(std::size_t at) const;
    void setU16(std::size_t at, std::uint16_t value);
    std::uint32_t u24(std::size_t at) const;
    void setU24(std::size_t at, std::uint32_t value);

    // Writes the preset rows of a bit depth (10 or 12) with that depth's calibration from the
    // identity; any other depth writes only the rows both share.
    void applyBitDepthPreset(int bits, const CameraIdentity& identity);

    // Sensor line period in seconds: 129 pixel clocks of bits / 150 MHz.
    static double linePeriod(int bits);
    // Exposure lines for an exposure time: truncate(T / period - 4.3), at least 1, within 24 bits.
    static std::uint32_t exposureLines(double seconds, int bits);
    void setExposure(double seconds, int bits) {
        setU24(kExposureLines, exposureLines(seconds, bits));
    }
    std::uint32_t exposureLines() const { return u24(kExposureLines); }

    // Copies status bytes 148..223 into the same positions.
    void copyEcho(const CameraStatusBlock& status);
    // Identity in its reversed form in bytes 216..255.
    void setIdentity(const CameraIdentity& identity);
    CameraIdentity identity() const;

    friend bool operator==(const CameraControlBlock&, const CameraControlBlock&) = default;

private:
    std::array<std::uint8_t, kSize> m_bytes{};
};
