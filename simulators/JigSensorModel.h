#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace lumetra::simulators {

// The sensor as it sits under the calibration jig: a dark frame whose level follows the offset
// registers, columns that alternate with the distance of the vramp from its start value, seeded
// noise, and in the jig's lit setting a light that grows with the exposure and the two gains.
// A few hot and dust pixels sit inside the band the calibration measures. All values are counts
// of the bit depth in use (full scale FS = 2^bits).
class JigSensorModel {
public:
    struct Constants {
        double darkFraction = 0.025; // of FS, at the start offset
        double columnBase = 0.25;    // counts, at the start vramp
        double columnPerStep = 0.5;  // counts per vramp unit away from the start
        int vrampOptimum = 0;        // the most even vramp; 0: the start value
        double sigma10 = 1;          // noise, counts
        double sigma12 = 2;
        double lightPerMs = 0.1; // of FS per ms of exposure
        double lightLimit = 0.9; // of FS
        double adcStep = 0.08;   // per ADC gain unit away from 57
        double pgaStep = 0.25;   // per PGA gain unit away from 1
        int hotPixels = 6;
        double hotLevel = 0.88; // of FS above the dark level: at least 85 % of FS
        int dustPixels = 8;
        double dustLight = 0.1; // the share of the light a dust pixel sees
        std::uint32_t seed = 1;
    };

    // What the sensor is asked for: its calibration registers and the readout.
    struct Readout {
        int bits = 12;
        int vramp = 109;     // register 99
        int offset = 15'878; // registers 101 (high) and 100 (low)
        int pga = 1;         // register 102
        int adc = 57;        // register 103
        double exposureMs = 1;
        bool lit = false;
        int width = 2048; // columns read
        int sensorHeight = 2048;
        int firstRow = 0; // first sensor row read
        int rows = 2048;
    };

    JigSensorModel();
    explicit JigSensorModel(Constants constants);

    const Constants& constants() const { return m_constants; }
    // Start values of the calibration per bit depth: vramp and the 16-bit offset.
    static int startVramp(int bits) { return bits == 10 ? 108 : 109; }
    static int startOffset(int bits) { return bits == 10 ? 63 * 256 + 139 : 62 * 256 + 134; }

    // Readout from the sensor registers of a control block (bytes 98 to 103).
    static Readout readoutFromBlock(std::span<const std::uint8_t> block, int bits);

    // One frame, row-major in image order, width x rows values; each call draws new noise.
    void render(const Readout& readout, std::span<std::uint16_t> out);

    // The value of a pixel without noise, in counts before rounding and clipping.
    double level(const Readout& readout, int column, int sensorRow) const;
    // The light a normal pixel sees, counts.
    double light(const Readout& readout) const;

    // Where the defects are for a readout's width and sensor height (sensor coordinates).
    struct Pixel {
        int column = 0;
        int row = 0;
    };
    std::vector<Pixel> hotPixels(int width, int sensorHeight) const;
    std::vector<Pixel> dustPixels(int width, int sensorHeight) const;

    // The jig's state file: true when it reads "lit" (missing or anything else: dark).
    static bool readJigLit(const std::string& path);

private:
    void prepareNoise();

    Constants m_constants;
    std::vector<float> m_noise;
    std::uint32_t m_state;
};

} // namespace lumetra::simulators
