#pragma once

#include "simulators/BeamRenderer.h"
#include "simulators/SimulatorScenario.h"

#include <array>
#include <cstdint>
#include <span>

namespace lumetra::simulators {

// The camera's application firmware as the simulated bus plays it: it takes the 256-byte control
// block from the bulk OUT endpoint and decides what to send back, decoding the block from the
// camera's protocol tables on its own (it shares no code with the program's camera object, so
// that each checks the other). Not thread-safe; the device calls it under its lock.
class SimulatedCamera {
public:
    static constexpr std::size_t kBlockSize = 256;
    static constexpr std::size_t kIdentitySize = 40;
    using Block = std::array<std::uint8_t, kBlockSize>;
    using Identity = std::array<std::uint8_t, kIdentitySize>;

    explicit SimulatedCamera(const DeviceScenario& scenario);

    // What one control block asks of the camera.
    struct Effects {
        bool accepted = false; // a whole block (other lengths are ignored)
        bool statusRequested = false;
        bool frameRequested = false; // acquire bit newly set
        bool stopRequested = false;  // acquire bit newly cleared
        bool stored = false;         // identity written to the EEPROM
        bool erased = false;
    };
    Effects onControlBlock(std::span<const std::uint8_t> data);

    // Back to power-on (after a reset or a new enumeration); the EEPROM keeps its contents.
    void powerOn();

    Block statusBlock() const;
    FrameGeometry geometry() const;
    double exposureMs() const;
    bool externalTrigger() const;

    // Store and erase requests leave the EEPROM as it is.
    void setEepromWriteProtected(bool on) { m_eepromWriteProtected = on; }

    const Block& controlBlock() const { return m_block; }
    const Identity& identity() const { return m_identity; }
    int sensorHeight() const { return m_sensorHeight; }

    // Status byte 125: above 60 for the 2048 x 2048 sensor.
    static constexpr std::uint8_t kFourMegapixelKind = 64;
    static constexpr std::uint8_t kTwoMegapixelKind = 40;

private:
    std::uint32_t read16(std::size_t at) const;
    std::uint32_t read24(std::size_t at) const;

    int m_sensorHeight;
    Block m_block{};
    Identity m_identity{};
    bool m_eepromWriteProtected = false;
};

} // namespace lumetra::simulators
