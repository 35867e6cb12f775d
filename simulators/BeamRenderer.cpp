#include "simulators/BeamRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace lumetra::simulators {

namespace {

constexpr std::size_t kNoiseSamples = 1 << 18;
// Every row width (2048, or 1024 in the 2 x 2 modes) is a multiple of it.
constexpr std::size_t kBlock = 16;
// The longest row of values: the sensor's width.
constexpr std::size_t kMaxRowValues = 2048;

std::uint32_t xorshift(std::uint32_t& state) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

bool sameBeam(const BeamScenario& a, const BeamScenario& b) {
    return a.x == b.x && a.y == b.y && a.major == b.major && a.minor == b.minor &&
           a.angle == b.angle;
}

} // namespace

BeamRenderer::BeamRenderer(std::uint32_t seed) : m_state(seed == 0 ? 0x9E3779B9u : seed) {}

int BeamRenderer::columnOfStreamIndex(const FrameGeometry& geometry, int index) {
    const int taps = geometry.taps();
    const int tapWidth = geometry.width() / taps;
    const int j = index / taps;
    const int t = index % taps;
    return geometry.width() - 1 - (t * tapWidth + j);
}

double BeamRenderer::profileAt(const BeamScenario& beam, double column, double row) {
    const double angle = beam.angle * std::numbers::pi / 180.0;
    const double dx = column - beam.x;
    const double dy = beam.y - row; // counter-clockwise as shown: rows grow downwards
    const double u = dx * std::cos(angle) + dy * std::sin(angle);
    const double v = -dx * std::sin(angle) + dy * std::cos(angle);
    const double wu = beam.major / 2;
    const double wv = beam.minor / 2;
    return std::exp(-2.0 * (u * u / (wu * wu) + v * v / (wv * wv)));
}

double BeamRenderer::m2ProfileAt(const M2Scenario& m2, double offset, double column, double row) {
    constexpr double kPitch = 5.5; // um
    double sum = 0;
    double peak = 1;
    for (int i = 0; i < m2.spots; ++i, peak *= m2.attenuation) {
        const double z = m2.distance(i, offset);
        const double wx = m2.diameter(m2.x, z) / kPitch / 2;
        const double wy = m2.diameter(m2.y, z) / kPitch / 2;
        const double dx = column - (m2.firstColumn + i * m2.spacing);
        const double dy = row - m2.row;
        // Beyond four radii a spot adds less than e^-32.
        if (std::fabs(dx) > 4 * wx || std::fabs(dy) > 4 * wy) {
            continue;
        }
        sum += peak * std::exp(-2.0 * (dx * dx / (wx * wx) + dy * dy / (wy * wy)));
    }
    return sum;
}

void BeamRenderer::prepare(const FrameGeometry& geometry, const BeamScenario& beam,
                           const M2Scenario* m2, double m2Offset) {
    const auto sameSpots = [&](const Shape& shape) {
        return m2 == nullptr ? !shape.m2.has_value()
                             : shape.m2 == *m2 && shape.m2Offset == m2Offset;
    };
    for (auto it = m_shapes.begin(); it != m_shapes.end(); ++it) {
        if (it->geometry == geometry && sameBeam(it->beam, beam) && sameSpots(*it)) {
            std::rotate(it, it + 1, m_shapes.end());
            m_profile = m_shapes.back().profile.data();
            return;
        }
    }
    // One shape for a still beam; one per path entry (up to a few) for a moving one.
    const std::size_t limit = std::clamp<std::size_t>(beam.path.size(), 1, kMaxShapes);
    while (m_shapes.size() >= limit) {
        m_shapes.erase(m_shapes.begin());
    }
    m_shapes.push_back({geometry, beam, {}, m2Offset, {}});
    if (m2 != nullptr) {
        m_shapes.back().m2 = *m2;
    }
    std::vector<float>& profile = m_shapes.back().profile;
    const auto at = [&](double column, double row) {
        return m2 != nullptr ? m2ProfileAt(*m2, m2Offset, column, row)
                             : profileAt(beam, column, row);
    };
    const int width = geometry.width();
    std::vector<int> columns(static_cast<std::size_t>(width));
    for (int s = 0; s < width; ++s) {
        columns[static_cast<std::size_t>(s)] = columnOfStreamIndex(geometry, s);
    }
    profile.assign(static_cast<std::size_t>(geometry.rows) * width, 0.0f);
    for (int r = 0; r < geometry.rows; ++r) {
        float* line = profile.data() + static_cast<std::size_t>(r) * width;
        for (int s = 0; s < width; ++s) {
            const int x = columns[static_cast<std::size_t>(s)];
            double value;
            if (geometry.factor == 1) {
                value = at(x, geometry.firstRow + r);
            } else if (geometry.average) {
                value = (at(2 * x, 2 * r) + at(2 * x + 1, 2 * r) + at(2 * x, 2 * r + 1) +
                         at(2 * x + 1, 2 * r + 1)) /
                        4;
            } else {
                value = at(2 * x, 2 * r);
            }
            line[s] = static_cast<float>(value);
        }
    }
    m_profile = profile.data();
}

void BeamRenderer::prepareNoise() {
    if (!m_noise.empty()) {
        return;
    }
    // Box-Muller on our own generator, so that a seed gives the same noise everywhere. Each row
    // reads a run of the table from a random start, so the per-frame work is a sequential pass.
    std::uint32_t state = m_state ^ 0xA511E9B3u;
    m_noise.resize(kNoiseSamples + kMaxRowValues);
    for (std::size_t i = 0; i < m_noise.size(); i += 2) {
        const double u1 = (xorshift(state) + 1.0) / 4294967297.0;
        const double u2 = xorshift(state) / 4294967296.0;
        const double r = std::sqrt(-2.0 * std::log(u1));
        m_noise[i] = static_cast<float>(r * std::cos(2 * std::numbers::pi * u2));
        m_noise[i + 1] = static_cast<float>(r * std::sin(2 * std::numbers::pi * u2));
    }
}

void BeamRenderer::render(const FrameGeometry& geometry, const BeamScenario& beam, bool beamOn,
                          double exposureMs, std::uint8_t* out, const M2Scenario* m2,
                          double m2Offset) {
    prepare(geometry, beam, m2, m2Offset);
    prepareNoise();
    // Counts are given on the 12-bit scale; the 10-bit readout sees a quarter of them.
    const float scale = geometry.bits == 10 ? 0.25f : 1.0f;
    const double countsPerMs = m2 != nullptr ? m2->countsPerMs : beam.countsPerMs;
    const float amplitude = beamOn ? static_cast<float>(countsPerMs * exposureMs) * scale : 0.0f;
    const float background = static_cast<float>(beam.background) * scale + 0.5f;
    // Averaging four pixels halves the noise.
    const float sigma = static_cast<float>(beam.noise) * scale *
                        (geometry.factor == 2 && geometry.average ? 0.5f : 1.0f);
    const float full = static_cast<float>((1 << geometry.bits) - 1);
    const std::size_t width = static_cast<std::size_t>(geometry.width());
    std::uint32_t state = m_state;
    for (int r = 0; r < geometry.rows; ++r) {
        const float* profile = m_profile + static_cast<std::size_t>(r) * width;
        const float* noise = m_noise.data() + (xorshift(state) % kNoiseSamples);
        std::uint8_t* line = out + static_cast<std::size_t>(r) * width * 2;
        // Rows are whole blocks of kBlock values; a fixed inner count into a local block lets
        // the compiler use vector instructions at every optimisation level.
        for (std::size_t b = 0; b < width; b += kBlock) {
            std::uint16_t block[kBlock];
            for (std::size_t i = 0; i < kBlock; ++i) {
                float v = background + amplitude * profile[b + i] + sigma * noise[b + i];
                v = std::min(std::max(v, 0.0f), full);
                const auto value = static_cast<std::uint16_t>(static_cast<std::int32_t>(v));
                // High byte first, as the camera streams it.
                block[i] = static_cast<std::uint16_t>((value >> 8) | (value << 8));
            }
            std::memcpy(line + 2 * b, block, sizeof block);
        }
    }
    m_state = state;
}

} // namespace lumetra::simulators
