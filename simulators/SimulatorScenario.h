#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lumetra::simulators {

// What the simulated USB bus holds, read from a scenario file. Every key is optional; an
// unknown key, a wrong type or a value out of range is an error.
struct BeamScenario {
    double x = 1024;    // centre column, sensor pixels from the left
    double y = 1024;    // centre row, sensor pixels from the top of the shown image
    double major = 400; // 1/e² diameters in pixels
    double minor = 300;
    double angle = 30;       // major axis, degrees counter-clockwise from the horizontal
    double countsPerMs = 40; // peak signal above the background per ms of exposure (12-bit counts)
    double background = 40;
    double noise = 5; // standard deviation of the Gaussian noise
    std::uint32_t seed = 1;
    // A moving beam: frame k is centred at path[k mod length] ([x, y] in sensor pixels); empty
    // keeps the centre at (x, y).
    struct Centre {
        double x = 0;
        double y = 0;
        bool operator==(const Centre&) const = default;
    };
    std::vector<Centre> path;

    // A caustic along a bench: each frame draws the "x" and "y" diameters d(z) in place of major
    // and minor at the distance the bench file names, at constant power (the peak scaled by
    // d0x d0y / (dx dy)). No beam until the file was read.
    struct CausticAxis {
        double waistUm = 100;
        double waistAtMm = 250;
        double m2 = 1.3;
        bool operator==(const CausticAxis&) const = default;
    };
    struct Caustic {
        std::string bench; // {"distance_mm": z, "beam_on": bool}, replaced by rename
        double wavelengthNm = 1064;
        CausticAxis x;
        CausticAxis y;
        // A loaded camera: the first frame drawn after the bench moved is this late (ms).
        int lateAfterMoveMs = 0;
        // d(z) = sqrt(d0^2 + theta^2 (z - z0)^2), theta = 4 M2 lambda / (pi d0); um and mm.
        double diameter(const CausticAxis& axis, double zMm) const;
        bool operator==(const Caustic&) const = default;
    };
    std::optional<Caustic> caustic;
};

// The M2 accessory's spots of one beam side by side, drawn instead of the one beam (background,
// noise and seed stay the beam's). Spot i lies at column firstColumn + i spacing of row `row`,
// at firstDistance + cameraOffset + i step mm from the lens; its 1/e2 diameters follow the
// caustic of each axis.
struct M2AxisScenario {
    double waist = 160;   // um
    double waistAt = 195; // mm from the lens
    double m2 = 1.2;
    bool operator==(const M2AxisScenario&) const = default;
};

struct M2Scenario {
    double wavelength = 532; // nm
    int spots = 10;
    double firstColumn = 200;
    double spacing = 180;
    double row = 1024;
    double firstDistance = 120; // mm
    double step = 16;           // mm
    double cameraOffset = 0;    // mm
    double countsPerMs = 36;
    double attenuation = 1; // spot i's peak is attenuation^i of the first's
    M2AxisScenario x;
    M2AxisScenario y{200, 190, 1.6};
    bool operator==(const M2Scenario&) const = default;

    // Spot i's distance from the lens (mm), the camera moved back by `extraOffset` mm more.
    double distance(int spot, double extraOffset = 0) const;
    // The 1/e2 diameter (um) of an axis at z mm from the lens.
    double diameter(const M2AxisScenario& axis, double z) const;
};

enum class FaultKind {
    OpenFail,
    Stall,
    TransferError,
    ShortFrame,
    BadStatus,
    Unplug,
    Replug,
    BeamOff,
    BeamOn,
};

struct FaultScenario {
    FaultKind kind = FaultKind::Stall;
    std::optional<std::uint64_t> afterFrames;
    std::optional<std::uint64_t> afterMs;
    // Fires once the flash programmer has written this many pages, before its next request.
    std::optional<std::uint64_t> afterPages;
    std::uint32_t count = 1; // open_fail: how many opens fail
};

enum class DeviceState { Camera, BootLoader, Programmer };
enum class SensorKind { FourMegapixel, TwoMegapixel };
enum class BusSpeed { Super, High, Full };

struct DeviceScenario {
    DeviceState state = DeviceState::Camera;
    std::string serial = "123456";
    std::uint8_t firmwareMajor = 1;
    std::uint8_t firmwareMinor = 70;
    SensorKind sensor = SensorKind::FourMegapixel;
    BusSpeed speed = BusSpeed::Super;
    BeamScenario beam;
    std::optional<M2Scenario> m2;
    double maxFps = 0; // 0: as fast as the exposure allows
    std::vector<FaultScenario> faults;
    // The flash programmer's 4 MiB, kept in this file (created erased when missing) so that a
    // run can be checked from outside; empty keeps the flash in memory only.
    std::string flashFile;
    // The calibration jig's state file ("dark" or "lit", written by the jig simulator): when set,
    // the sensor under the jig is drawn instead of the beam.
    std::string jigFile;

    int sensorHeight() const { return sensor == SensorKind::FourMegapixel ? 2048 : 1088; }
};

struct SimulatorScenario {
    std::vector<DeviceScenario> devices;

    // One camera in its application firmware with the default beam.
    static SimulatorScenario defaultScenario();
    // Nullopt with a readable error (naming the offending key) when the text is not a valid
    // scenario.
    static std::optional<SimulatorScenario> parse(const std::string& json, std::string& error);
    static std::optional<SimulatorScenario> load(const std::string& path, std::string& error);
    static std::string faultName(FaultKind kind);
};

} // namespace lumetra::simulators
