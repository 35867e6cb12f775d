/*
 * Builds and edits the 256-byte block sent to the camera: register defaults, bit-depth presets,
 * exposure, echoed status and identity. Multi-byte fields go through the 16-bit and 24-bit
 * helpers, low byte first. The line count for an exposure depends on the bit depth through the
 * line period, and applying a preset does not recompute it, so the exposure has to be set again
 * after a change of depth.
 */
#include "camera/CameraControlBlock.h"

#include "camera/CameraIdentity.h"
#include "camera/CameraStatusBlock.h"

#include <cmath>
#include <utility>

namespace {

// Sensor register defaults shared by both sensors (12-bit preset values included).
constexpr std::pair<std::uint8_t, std::uint8_t> kSensorDefaults[] = {
    {39, 1},   {42, 175}, {43, 75},  {48, 1},  {51, 1},  {54, 1},   {55, 1},   {56, 175},
    {57, 75},  {62, 1},   {65, 1},   {68, 1},  {69, 1},  {70, 1},   {72, 2},   {73, 10},
    {74, 1},   {75, 8},   {76, 8},   {78, 85}, {80, 34}, {81, 34},  {82, 7},   {83, 8},
    {84, 4},   {85, 1},   {87, 12},  {88, 64}, {89, 96}, {90, 96},  {91, 64},  {92, 96},
    {93, 96},  {94, 101}, {95, 106}, {96, 96}, {97, 96}, {98, 109}, {99, 109}, {100, 134},
    {101, 62}, {102, 1},  {103, 57}, {104, 8}, {105, 8}, {106, 8},  {107, 8},  {108, 2},
    {109, 4},  {112, 2},  {113, 1},  {114, 1}, {115, 1}, {116, 43}, {117, 4},  {123, 98},
};

} // namespace

CameraControlBlock::CameraControlBlock(bool fourMegapixel) {
    for (auto [index, value] : kSensorDefaults) {
        m_bytes[index] = value;
    }
    setU16(kRows, fourMegapixel ? 2048 : 1088);
    m_bytes[86] = fourMegapixel ? 14 : 8;
    m_bytes[kMode] = 1;
    m_bytes[kPixelFactor] = 1;
}

std::uint16_t CameraControlBlock::u16(std::size_t at) const {
    return static_cast<std::uint16_t>(m_bytes[at] | (m_bytes[at + 1] << 8));
}

void CameraControlBlock::setU16(std::size_t at, std::uint16_t value) {
    m_bytes[at] = static_cast<std::uint8_t>(value);
    m_bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

std::uint32_t CameraControlBlock::u24(std::size_t at) const {
    return m_bytes[at] | (m_bytes[at + 1] << 8) |
           (static_cast<std::uint32_t>(m_bytes[at + 2]) << 16);
}

// Bits above 23 are dropped, so a value has to be limited first, as exposureLines does; the
// position must not exceed 253.
void CameraControlBlock::setU24(std::size_t at, std::uint32_t value) {
    m_bytes[at] = static_cast<std::uint8_t>(value);
    m_bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
    m_bytes[at + 2] = static_cast<std::uint8_t>(value >> 16);
}

void CameraControlBlock::applyBitDepthPreset(int bits, const CameraIdentity& identity) {
    m_bytes[74] = 1;
    m_bytes[82] = 7;
    m_bytes[113] = 1;
    m_bytes[114] = 1;
    m_bytes[115] = 1;
    // Any other depth leaves the calibration, the request byte and the remaining preset rows as
    // they were.
    if (bits != 10 && bits != 12) {
        return;
    }
    const bool ten = bits == 10;
    m_bytes[72] = ten ? 0 : 2;
    m_bytes[80] = ten ? 0xFF : 0x22;
    m_bytes[81] = ten ? 0xFF : 0x22;
    for (std::size_t n = 0; n < CameraIdentity::kCalibrationCount; ++n) {
        m_bytes[kCalibration + n] = identity.calibration(bits, n);
    }
    m_bytes[111] = ten ? 1 : 0;
    m_bytes[112] = ten ? 0 : 2;
    setU16(116, ten ? 0x0829 : 0x042B);
    m_bytes[kRegister121] = identity.register121(bits);
    // Assigns the whole byte, so status, identity or trigger requests set earlier are cleared.
    m_bytes[kRequests] = ten ? kRequestTenBit : 0;
}

double CameraControlBlock::linePeriod(int bits) {
    // The line time is held in single precision, as the camera's timing tables are.
    return static_cast<float>(129.0f * static_cast<float>(bits) / 150000000.0f);
}

// For 0.2 s at 12 bits the period is 10.32 us; 0.2 / 0.00001032 - 4.3 is about 19375.5, truncated
// to 19375. That equals the constructor's default in bytes 42 and 43: 175 + 75 * 256.
std::uint32_t CameraControlBlock::exposureLines(double seconds, int bits) {
    const double lines = std::trunc(seconds / linePeriod(bits) - 4.3);
    // Written as a negated test so that NaN also gives one line, like zero, negative and very
    // short times.
    if (!(lines >= 1.0)) {
        return 1;
    }
    return lines > 0xFFFFFF ? 0xFFFFFF : static_cast<std::uint32_t>(lines);
}

void CameraControlBlock::copyEcho(const CameraStatusBlock& status) {
    // Both ends are included. Bytes 216 to 223 also belong to the reversed identity, so the echo
    // replaces identity bytes 39 down to 32.
    for (std::size_t i = kEchoFirst; i <= kEchoLast; ++i) {
        m_bytes[i] = status[i];
    }
}

void CameraControlBlock::setIdentity(const CameraIdentity& identity) {
    for (std::size_t k = 0; k < CameraIdentity::kSize; ++k) {
        m_bytes[kSize - 1 - k] = identity[k];
    }
}

CameraIdentity CameraControlBlock::identity() const {
    CameraIdentity identity;
    for (std::size_t k = 0; k < CameraIdentity::kSize; ++k) {
        identity[k] = m_bytes[kSize - 1 - k];
    }
    return identity;
}
