#include "camera/CCameraDevice.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr float kMinExposureMs = 0.06f;
constexpr float kMaxExposureMs = 200.0f;
// Lines the sensor integrates beyond the count in the control block.
constexpr double kExposureLineOffset = 4.3;
} // namespace

void CCameraDevice::ApplyExposure(float milliseconds) {
    const float t = std::min(milliseconds, kMaxExposureMs);
    auto lock = LockRegisters();
    m_exposure = t / 1000.0f;
    m_lpszRegisters.setExposure(m_exposure, m_bits);
    SendRegisters();
}

bool CCameraDevice::UpdateAutoExposure() {
    auto lock = LockRegisters();
    if (m_exposurePending) {
        const float ms = std::clamp(m_requestedExposureMs.load(), kMinExposureMs, kMaxExposureMs);
        m_exposure = ms / 1000.0f;
        m_lpszRegisters.setExposure(m_exposure, m_bits);
        const bool sent = SendRegisters();
        m_exposurePending = false;
        m_aeLevel = -1.0f;
        return sent;
    }
    if (!m_autoExposure) {
        return false;
    }
    const float level = static_cast<float>(m_peakLevel.load()) /
                        static_cast<float>(1 << std::clamp(m_bits.load(), 1, 16));
    if (m_aeLevel < -0.00000001f) {
        // -1 right after a change, -2 one frame later: the level acted on is that of the second
        // frame taken with the new exposure.
        m_aeLevel = m_aeLevel > -1.5f ? -2.0f : level;
        return false;
    }
    const float l0 = m_aeLevel;
    if (l0 >= 0.83f && l0 <= 0.87f) {
        m_aeLevel = -1.0f;
        return false;
    }
    const int bits = std::clamp(m_bits.load(), 1, 16);
    const float t = m_exposure;
    float ms;
    if (l0 >= static_cast<float>((1 << bits) - 1) / static_cast<float>(1 << bits)) {
        // A saturated peak says nothing of how much too bright the beam is.
        ms = t * 1000.0f / (bits == 10 ? 2.0f : 4.0f);
    } else if (l0 > 0.06f) {
        // The sensor integrates whole lines, 4.3 lines more than the count sent, and the level
        // follows that time: the count whose time is nearest to the one giving 85 % is sent, and
        // the exposure is held where that count is the present one. Scaling the asked-for time
        // instead misses the band at short exposures, where a line is several percent of it.
        const double period = CameraControlBlock::linePeriod(bits);
        const std::uint32_t lines = m_lpszRegisters.exposureLines();
        const double integrated = (lines + kExposureLineOffset) * period;
        const double wanted = 0.85 / static_cast<double>(l0) * integrated;
        const double nearest = std::max(1.0, std::round(wanted / period - kExposureLineOffset));
        if (nearest == static_cast<double>(lines)) {
            m_aeLevel = -1.0f;
            return false;
        }
        // Half a line above the count, so that the count's truncation cannot fall short of it.
        ms = static_cast<float>((nearest + kExposureLineOffset + 0.5) * period * 1000.0);
    } else {
        ms = t * 17.0f * 1000.0f;
    }
    ms = std::clamp(ms, kMinExposureMs, kMaxExposureMs);
    if (ms == t * 1000.0f) {
        // Already at the limit it is asked to pass.
        m_aeLevel = -1.0f;
        return false;
    }
    m_exposure = ms / 1000.0f;
    m_lpszRegisters.setExposure(m_exposure, m_bits);
    const bool sent = SendRegisters();
    m_aeLevel = -1.0f;
    return sent;
}
