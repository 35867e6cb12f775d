#pragma once

#include <cstdint>
#include <filesystem>

// The M2 accessory calibration as the .m2 file keeps it: the mode decides whether the Moving
// Stage block follows (68 bytes in mode 0, 20 in modes 1 and 2; little-endian, no version).
class CM2CalibrationSettings {
public:
    enum Mode : std::int32_t { kMovingStage = 0, kRealTime = 1, kAtLens = 2 };

    // Replaces the file whole, or leaves it as it was. Raises
    // lumetra::platform::ArchiveException on failure.
    void Save(const std::filesystem::path& path) const;
    // Reads the file without changing or creating it and takes it over only when it is whole:
    // a known mode, every field its mode needs, wavelength, focal length and lens-sensor
    // distance finite and above 0. Otherwise raises lumetra::platform::ArchiveException with a
    // message that says why, and the record is unchanged. A mode 1 or 2 file leaves the Moving
    // Stage block as it was.
    void Load(const std::filesystem::path& path);

    std::int32_t m_mode = kMovingStage;
    float m_wavelength = 0;         // nm
    float m_focalLength = 0;        // mm
    float m_reserved = 0;           // written as 0, ignored on reading
    float m_lensSensorDistance = 0; // mm
    // Moving Stage block (mode 0).
    double m_waist1X = 0;           // um
    double m_waist1Y = 0;           // um
    double m_moveDistance = 0;      // mm
    double m_waist2X = 0;           // um
    double m_waist2Y = 0;           // um
    double m_referencePosition = 0; // um
};
