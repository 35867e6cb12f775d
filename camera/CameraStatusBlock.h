#pragma once

#include <array>
#include <cstdint>

// The 256-byte block the camera sends on request. Only the sensor kind, the echo range and the
// identity mean something to the program.
class CameraStatusBlock {
public:
    static constexpr std::size_t kSize = 256;
    static constexpr std::size_t kSensorKind = 125;
    static constexpr std::size_t kEchoFirst = 148;
    static constexpr std::size_t kEchoLast = 223;
    static constexpr std::size_t kIdentityFirst = 216;

    std::uint8_t& operator[](std::size_t i) { return m_bytes[i]; }
    std::uint8_t operator[](std::size_t i) const { return m_bytes[i]; }
    std::uint8_t* data() { return m_bytes.data(); }
    const std::uint8_t* data() const { return m_bytes.data(); }

    void clear() { m_bytes.fill(0); }

    // The 2048 x 2048 sensor reports a kind above 60; the 2048 x 1088 one 60 or less.
    bool fourMegapixel() const { return m_bytes[kSensorKind] > 60; }

    friend bool operator==(const CameraStatusBlock&, const CameraStatusBlock&) = default;

private:
    std::array<std::uint8_t, kSize> m_bytes{};
};
