#include "camera/CCameraDevice.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr float kMinExposureMs = 0.06f;
constexpr float kMaxExposureMs = 200.0f;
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
    const float t = m_exposure;
    float ms;
    if (l0 >= 0.9f) {
        ms = t * 1000.0f / (m_bits == 10 ? 2.0f : 4.0f);
    } else if (l0 > 0.06f) {
        ms = 0.85f / l0 * t * 1000.0f;
    } else {
        ms = t * 17.0f * 1000.0f;
    }
    ms = std::clamp(ms, kMinExposureMs, kMaxExposureMs);
    m_exposure = ms / 1000.0f;
    m_lpszRegisters.setExposure(m_exposure, m_bits);
    const bool sent = SendRegisters();
    m_aeLevel = -1.0f;
    return sent;
}
