/*
 * Keeps the last accepted control block as raw bytes and decodes geometry, bit depth, exposure and
 * trigger mode from it at each call, so they cannot drift from what the host sent. A new block is
 * compared with the one it replaces, because acquire, store and erase act when a bit changes, not
 * while it stays set. The identity lives apart from the block, which is how it survives powerOn().
 */
#include "simulators/SimulatedCamera.h"

#include <algorithm>

namespace lumetra::simulators {

namespace {

// Control block bytes.
constexpr std::size_t kLines = 1;     // 16 bit
constexpr std::size_t kFirstLine = 3; // 16 bit
constexpr std::size_t kExternalExposure = 41;
constexpr std::size_t kExposureLines = 42; // 24 bit
constexpr std::size_t kCommand = 128;
constexpr std::size_t kRequests = 129;
constexpr std::size_t kModes = 134;
constexpr std::size_t kPixelFactor = 140;
constexpr std::size_t kTriggerExposure = 144; // 24 bit
constexpr std::size_t kIdentityEnd = 255;     // identity byte k at 255 - k
constexpr std::size_t kSensorKind = 125;      // status block

constexpr std::uint8_t kAcquire = 0x01;
constexpr std::uint8_t kStatusAtOpen = 0x02;
constexpr std::uint8_t kSendStatus = 0x01;
constexpr std::uint8_t kStoreIdentity = 0x02;
constexpr std::uint8_t kEraseEeprom = 0x04;
constexpr std::uint8_t kTenBitOutput = 0x08;
constexpr std::uint8_t kTriggerRequest = 0x40;
constexpr std::uint8_t kTriggerMode = 0x20;
constexpr std::uint8_t kAverage2x2 = 0x80;

// One sensor line period is 129 pixel clocks of the bit depth at 150 MHz.
double linePeriodSeconds(int bits) {
    return 129.0 * bits / 150'000'000.0;
}

} // namespace

SimulatedCamera::SimulatedCamera(const DeviceScenario& scenario)
    : m_sensorHeight(scenario.sensorHeight()) {
    m_identity.fill(0);
    m_identity[0] = 2;
    m_identity[2] = scenario.firmwareMajor;
    m_identity[3] = scenario.firmwareMinor;
    const std::uint8_t tenBit[] = {108, 108, 139, 63, 1, 57};
    const std::uint8_t twelveBit[] = {109, 109, 134, 62, 1, 57};
    std::copy(std::begin(tenBit), std::end(tenBit), m_identity.begin() + 5);
    std::copy(std::begin(twelveBit), std::end(twelveBit), m_identity.begin() + 11);
    std::string serial = scenario.serial;
    // Pads with leading zeros so that the copy below has six characters to read: "123" becomes
    // "000123". A longer serial keeps only its first six.
    serial.insert(0, 6 - std::min<std::size_t>(6, serial.size()), '0');
    std::copy(serial.begin(), serial.begin() + 6, m_identity.begin() + 17);
    powerOn();
}

void SimulatedCamera::powerOn() {
    m_block.fill(0);
    // Multi-byte fields are low byte first: 2048 (0x0800) is stored as 0x00, 0x08.
    m_block[kLines] = static_cast<std::uint8_t>(m_sensorHeight);
    m_block[kLines + 1] = static_cast<std::uint8_t>(m_sensorHeight >> 8);
    m_block[kModes] = 1;
    m_block[kPixelFactor] = 1;
}

std::uint32_t SimulatedCamera::read16(std::size_t at) const {
    return m_block[at] | static_cast<std::uint32_t>(m_block[at + 1]) << 8;
}

std::uint32_t SimulatedCamera::read24(std::size_t at) const {
    return read16(at) | static_cast<std::uint32_t>(m_block[at + 2]) << 16;
}

SimulatedCamera::Effects SimulatedCamera::onControlBlock(std::span<const std::uint8_t> data) {
    Effects effects;
    if (data.size() != kBlockSize) {
        return effects;
    }
    // The old bytes must be read before the copy overwrites them. A block resent with acquire
    // still set asks for no second frame: the bit has to be cleared by one block and set by a
    // later one. A status request has no such test and counts in each block that carries it.
    const std::uint8_t oldCommand = m_block[kCommand];
    const std::uint8_t oldRequests = m_block[kRequests];
    std::copy(data.begin(), data.end(), m_block.begin());
    const std::uint8_t command = m_block[kCommand];
    const std::uint8_t requests = m_block[kRequests];
    effects.accepted = true;
    effects.statusRequested = (requests & kSendStatus) != 0 || command == kStatusAtOpen;
    effects.frameRequested = (command & kAcquire) != 0 && (oldCommand & kAcquire) == 0;
    effects.stopRequested = (command & kAcquire) == 0 && (oldCommand & kAcquire) != 0;
    if ((requests & kStoreIdentity) != 0 && (oldRequests & kStoreIdentity) == 0 &&
        !m_eepromWriteProtected) {
        for (std::size_t k = 0; k < kIdentitySize; ++k) {
            m_identity[k] = m_block[kIdentityEnd - k];
        }
        effects.stored = true;
    }
    // Tested after the store, so a block that newly sets both bits reports both and leaves the
    // identity filled with 0xFF.
    if ((requests & kEraseEeprom) != 0 && (oldRequests & kEraseEeprom) == 0 &&
        !m_eepromWriteProtected) {
        m_identity.fill(0xFF);
        effects.erased = true;
    }
    return effects;
}

SimulatedCamera::Block SimulatedCamera::statusBlock() const {
    Block status{};
    status[kSensorKind] = m_sensorHeight == 2048 ? kFourMegapixelKind : kTwoMegapixelKind;
    for (std::size_t k = 0; k < kIdentitySize; ++k) {
        // Mirrored as in the control block: identity byte 0 lands at 255 and byte 39 at 216.
        status[kIdentityEnd - k] = m_identity[k];
    }
    return status;
}

bool SimulatedCamera::externalTrigger() const {
    return m_block[kExternalExposure] == 1 || (m_block[kModes] & kTriggerMode) != 0 ||
           (m_block[kRequests] & kTriggerRequest) != 0;
}

FrameGeometry SimulatedCamera::geometry() const {
    FrameGeometry g;
    g.sensorHeight = m_sensorHeight;
    g.bits = (m_block[kRequests] & kTenBitOutput) != 0 ? 10 : 12;
    const bool average = (m_block[kModes] & kAverage2x2) != 0;
    const bool decimate = m_block[kPixelFactor] == 2;
    g.factor = average || decimate ? 2 : 1;
    g.average = average && !decimate;
    const int lines = static_cast<int>(read16(kLines));
    if (g.factor == 1) {
        // Clamping the first row keeps the row count from going negative: with 2048 rows and 100
        // lines asked for, a first line of 2000 leaves 48 rows and one of 3000 leaves 0.
        g.firstRow = std::min(static_cast<int>(read16(kFirstLine)), m_sensorHeight);
        g.rows = std::min(lines, m_sensorHeight - g.firstRow);
    } else {
        // Averaging reads every line and halves them; sub-sampling reads every other line.
        g.firstRow = 0;
        g.rows =
            decimate ? std::min(lines, m_sensorHeight / 2) : std::min(lines, m_sensorHeight) / 2;
    }
    return g;
}

double SimulatedCamera::exposureMs() const {
    const int bits = geometry().bits;
    if (externalTrigger()) {
        const std::uint32_t clocks = read24(kTriggerExposure);
        // Zero clocks fall through to the line-based exposure. Otherwise 12500 clocks at 12 bits
        // give 12500 * 12 / 150e6 s = 1 ms.
        if (clocks > 0) {
            return clocks * static_cast<double>(bits) / 150'000'000.0 * 1000.0;
        }
    }
    const std::uint32_t lines = read24(kExposureLines);
    // 100 lines at 12 bits: 104.3 * 10.32 us, about 1.08 ms.
    return (lines + 4.3) * linePeriodSeconds(bits) * 1000.0;
}

} // namespace lumetra::simulators
