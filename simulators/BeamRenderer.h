#pragma once

#include "simulators/SimulatorScenario.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace lumetra::simulators {

// The readout the camera's control block asks for, as the simulated camera decoded it.
struct FrameGeometry {
    int sensorHeight = 2048; // 2048 or 1088; the sensor is always 2048 wide
    int bits = 12;           // 10 or 12
    int factor = 1;          // 1, or 2 in the 2 x 2 modes
    bool average = false;    // 2 x 2 mode: average the four pixels (else keep one)
    int firstRow = 0;        // first image row read (factor 1)
    int rows = 2048;         // rows in the stream

    int width() const { return 2048 / factor; }
    int taps() const { return bits == 10 ? 16 : 4; }
    std::size_t bytes() const { return static_cast<std::size_t>(rows) * width() * 2; }
    bool operator==(const FrameGeometry&) const = default;
};

// Draws the scenario's beam as the camera streams it: 16-bit values, high byte first, each row
// in tap order (the taps read interleaved, each tap from the right-hand edge of its block of
// columns). An elliptical Gaussian over a constant background with seeded Gaussian noise,
// clipped at full scale. The beam's shape is computed once per geometry and beam; each frame is
// then one sequential pass.
class BeamRenderer {
public:
    explicit BeamRenderer(std::uint32_t seed = 1);

    // Writes geometry.bytes() bytes to out. With an M2 scenario its spots are drawn instead of
    // the beam's one (the beam's background and noise stay), the camera moved back by
    // m2Offset mm more than the scenario says.
    void render(const FrameGeometry& geometry, const BeamScenario& beam, bool beamOn,
                double exposureMs, std::uint8_t* out, const M2Scenario* m2 = nullptr,
                double m2Offset = 0);

    // The image column that stream value number index of a row carries.
    static int columnOfStreamIndex(const FrameGeometry& geometry, int index);
    // The beam's relative intensity (1 at its centre) at an image position, in sensor pixels.
    static double profileAt(const BeamScenario& beam, double column, double row);
    // The M2 spots' intensity relative to the first spot's peak.
    static double m2ProfileAt(const M2Scenario& m2, double offset, double column, double row);

private:
    void prepare(const FrameGeometry& geometry, const BeamScenario& beam, const M2Scenario* m2,
                 double m2Offset);
    void prepareNoise();

    // Relative beam intensity in stream order, one per beam centre lately drawn (a moving beam
    // cycles through a few), the most recently used last.
    struct Shape {
        FrameGeometry geometry;
        BeamScenario beam;
        std::optional<M2Scenario> m2;
        double m2Offset = 0;
        std::vector<float> profile;
    };
    static constexpr std::size_t kMaxShapes = 4;
    std::vector<Shape> m_shapes;
    const float* m_profile = nullptr;
    std::vector<float> m_noise; // standard normal samples, made on the first frame
    std::uint32_t m_state;
};

} // namespace lumetra::simulators
