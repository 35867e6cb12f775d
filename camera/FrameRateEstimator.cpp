/*
 * Estimates the frame rate as the number of recent intervals divided by their sum, over a window
 * resized to about one second of frames, up to a cap; under an external trigger the latest
 * interval alone gives the rate.
 */
#include "camera/FrameRateEstimator.h"

#include <algorithm>
#include <cmath>
#include <numeric>

void FrameRateEstimator::Reset(std::int64_t nowMicroseconds) {
    m_last = nowMicroseconds;
    m_window.clear();
    m_length = 0;
    m_sinceRefresh = 0;
    m_rate = 0.0f;
}

float FrameRateEstimator::AddFrame(std::int64_t nowMicroseconds, bool externalTrigger) {
    const std::int64_t elapsed = nowMicroseconds - m_last;
    // A repeated or earlier time would give a zero or negative interval; m_last stays, so the next
    // interval still starts there.
    if (elapsed <= 0) {
        return m_rate;
    }
    const float interval = static_cast<float>(static_cast<double>(elapsed) / 1e6);
    m_last = nowMicroseconds;
    if (externalTrigger) {
        m_rate = 1.0f / interval;
        return m_rate;
    }
    m_window.push_back(interval);
    while (static_cast<int>(m_window.size()) > m_length + 1) {
        m_window.pop_front();
    }
    // At 10 frames per second the threshold is 4, so every fifth frame refreshes; after a reset it
    // is 0 and the first interval sets the rate.
    if (m_sinceRefresh >= (m_length + 2) / 3) { // ceil(f / 3)
        const double sum = std::accumulate(m_window.begin(), m_window.end(), 0.0);
        m_rate = static_cast<float>(static_cast<double>(m_window.size()) / sum);
        m_sinceRefresh = 0;
    } else {
        ++m_sinceRefresh;
    }
    m_length = static_cast<int>(std::min<double>(std::ceil(m_rate), kMaxWindow));
    return m_rate;
}
