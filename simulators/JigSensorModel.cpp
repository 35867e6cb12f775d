/*
 * Computes the frames a sensor would deliver under the calibration jig. level() gives a pixel's
 * noise-free value from the registers, the light and the defect positions. render() evaluates it
 * once for even and once for odd columns, adds noise from a table built on the first call, then
 * overwrites the defect pixels. The random state lives in the object and moves on with each
 * rendered row, so equal seeds and equal calls give equal frames.
 */
#include "simulators/JigSensorModel.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <numbers>

namespace lumetra::simulators {

namespace {

constexpr std::size_t kNoiseSamples = 1 << 18;
constexpr std::size_t kMaxRowValues = 2048;

std::uint32_t xorshift(std::uint32_t& state) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

} // namespace

JigSensorModel::JigSensorModel() : JigSensorModel(Constants{}) {}

// Seed 0 is swapped for a fixed nonzero value, because xorshift would return nothing but zeros
// from it.
JigSensorModel::JigSensorModel(Constants constants)
    : m_constants(constants), m_state(constants.seed == 0 ? 0x9E3779B9u : constants.seed) {}

JigSensorModel::Readout JigSensorModel::readoutFromBlock(std::span<const std::uint8_t> block,
                                                         int bits) {
    Readout r;
    r.bits = bits;
    // Byte 103 is the last one read, so a shorter block leaves the registers at their defaults.
    // High byte 62 and low byte 134 give 62 * 256 + 134 = 16006.
    if (block.size() > 103) {
        r.vramp = block[99];
        r.offset = block[101] * 256 + block[100];
        r.pga = block[102];
        r.adc = block[103];
    }
    return r;
}

double JigSensorModel::light(const Readout& readout) const {
    if (!readout.lit) {
        return 0;
    }
    const double fs = static_cast<double>(1 << readout.bits);
    // The cap applies before the gains, so a high gain can still lift the light above lightLimit.
    // With the default constants at 12 bits, 1 ms gives 0.1 * 4096 = 409.6 counts, and PGA 2
    // raises that to 512.
    const double base =
        std::min(readout.exposureMs * m_constants.lightPerMs * fs, m_constants.lightLimit * fs);
    const double gain = (1 + m_constants.adcStep * (readout.adc - 57)) *
                        (1 + m_constants.pgaStep * (readout.pga - 1));
    return std::max(0.0, base * gain);
}

double JigSensorModel::level(const Readout& readout, int column, int sensorRow) const {
    const double fs = static_cast<double>(1 << readout.bits);
    const double dark =
        m_constants.darkFraction * fs + (readout.offset - startOffset(readout.bits));
    // With the default constants at 12 bits the start vramp is 109, so vramp 113 gives c = 0.25 +
    // 0.5 * 4 = 2.25, which puts even and odd columns 4.5 counts apart.
    const double c =
        m_constants.columnBase +
        m_constants.columnPerStep *
            std::abs(readout.vramp - (m_constants.vrampOptimum != 0 ? m_constants.vrampOptimum
                                                                    : startVramp(readout.bits)));
    double value = dark + (column % 2 == 0 ? c : -c);
    const double lit = light(readout);
    for (const Pixel& p : hotPixels(readout.width, readout.sensorHeight)) {
        if (p.column == column && p.row == sensorRow) {
            return value + m_constants.hotLevel * fs + lit;
        }
    }
    for (const Pixel& p : dustPixels(readout.width, readout.sensorHeight)) {
        if (p.column == column && p.row == sensorRow) {
            return value + m_constants.dustLight * lit;
        }
    }
    return value + lit;
}

std::vector<JigSensorModel::Pixel> JigSensorModel::hotPixels(int width, int sensorHeight) const {
    std::vector<Pixel> pixels;
    const int n = m_constants.hotPixels;
    for (int k = 0; k < n; ++k) {
        // For six pixels on a 2048 x 2048 sensor the first lands at column 2048 / 12 = 170 and row
        // 11 + 2026 / 7 = 300, in integer division. A count of 0 skips the loop and with it the
        // division by n.
        pixels.push_back(
            {width * (2 * k + 1) / (2 * n), 11 + (k + 1) * (sensorHeight - 22) / (n + 1)});
    }
    return pixels;
}

std::vector<JigSensorModel::Pixel> JigSensorModel::dustPixels(int width, int sensorHeight) const {
    std::vector<Pixel> pixels;
    const int n = m_constants.dustPixels;
    for (int k = 0; k < n; ++k) {
        // One column to the right of the even grid keeps them off the hot pixels' columns.
        pixels.push_back(
            {width * (2 * k + 1) / (2 * n) + 1, 13 + (k + 1) * (sensorHeight - 26) / (n + 1)});
    }
    return pixels;
}

void JigSensorModel::prepareNoise() {
    if (!m_noise.empty()) {
        return;
    }
    std::uint32_t state = m_state ^ 0xA511E9B3u;
    // The extra row lets a line start at any of the kNoiseSamples positions and read up to 2048
    // values without wrapping. The total must be even, as the loop fills pairs.
    m_noise.resize(kNoiseSamples + kMaxRowValues);
    for (std::size_t i = 0; i < m_noise.size(); i += 2) {
        // Box-Muller turns two uniform values into two normal samples. Adding 1 keeps u1 above 0,
        // where the logarithm would be infinite.
        const double u1 = (xorshift(state) + 1.0) / 4294967297.0;
        const double u2 = xorshift(state) / 4294967296.0;
        const double r = std::sqrt(-2.0 * std::log(u1));
        m_noise[i] = static_cast<float>(r * std::cos(2 * std::numbers::pi * u2));
        m_noise[i + 1] = static_cast<float>(r * std::sin(2 * std::numbers::pi * u2));
    }
}

void JigSensorModel::render(const Readout& readout, std::span<std::uint16_t> out) {
    prepareNoise();
    const int width = std::clamp(readout.width, 0, static_cast<int>(kMaxRowValues));
    const std::size_t w = static_cast<std::size_t>(width);
    const std::size_t rows = static_cast<std::size_t>(std::max(0, readout.rows));
    if (out.size() < w * rows) {
        return;
    }
    const double fs = static_cast<double>(1 << readout.bits);
    const float full = static_cast<float>(fs - 1);
    const float sigma =
        static_cast<float>(readout.bits == 10 ? m_constants.sigma10 : m_constants.sigma12);
    // Even and odd columns of a normal pixel, noise left out.
    const float even = static_cast<float>(level(readout, 0, -1000));
    // Row -1000 matches no defect, so level() returns the value of a normal pixel.
    const float odd = static_cast<float>(level(readout, 1, -1000));
    std::uint32_t state = m_state;
    for (std::size_t r = 0; r < rows; ++r) {
        const float* noise = m_noise.data() + (xorshift(state) % kNoiseSamples);
        std::uint16_t* line = out.data() + r * w;
        for (std::size_t x = 0; x < w; ++x) {
            // Clipped, then rounded half up: the same counts as rounding first, without a
            // call to floor for each pixel.
            const float v = ((x & 1) == 0 ? even : odd) + sigma * noise[x];
            line[x] = static_cast<std::uint16_t>(std::min(std::max(v, 0.0f), full) + 0.5f);
        }
    }
    const auto place = [&](const std::vector<Pixel>& pixels) {
        for (const Pixel& p : pixels) {
            const int r = p.row - readout.firstRow;
            if (r < 0 || r >= static_cast<int>(rows) || p.column >= width) {
                continue;
            }
            // Defects get their level without noise, replacing what the row loop wrote for a
            // normal pixel.
            const double v = std::floor(level(readout, p.column, p.row) + 0.5);
            out[static_cast<std::size_t>(r) * w + static_cast<std::size_t>(p.column)] =
                static_cast<std::uint16_t>(std::clamp(v, 0.0, fs - 1));
        }
    };
    place(hotPixels(width, readout.sensorHeight));
    place(dustPixels(width, readout.sensorHeight));
    m_state = state;
}

bool JigSensorModel::readJigLit(const std::string& path) {
    std::ifstream in(path);
    std::string word;
    in >> word;
    return word == "lit";
}

} // namespace lumetra::simulators
