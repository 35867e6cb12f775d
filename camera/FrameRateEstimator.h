#pragma once

#include <cstdint>
#include <deque>

// The frame rate of the processing thread, from the times of the processed frames on a monotonic
// microsecond clock. Without trigger the rate is the mean over the last ceil(rate) + 1 intervals
// (about one second), recomputed every ceil(rate / 3) + 1 frames; with the external trigger it is
// the inverse of the last interval. An interval of zero or less (two frames on one clock tick)
// leaves the rate as it is, so nothing ever divides by zero.
class FrameRateEstimator {
public:
    // The longest window kept, whatever rate a garbled clock suggests.
    static constexpr int kMaxWindow = 1000;

    // Starts afresh at this time: no rate, empty window.
    void Reset(std::int64_t nowMicroseconds);
    // A frame was processed at this time; returns the rate in force afterwards.
    float AddFrame(std::int64_t nowMicroseconds, bool externalTrigger);

    float rate() const { return m_rate; }
    std::size_t windowSize() const { return m_window.size(); }

private:
    std::int64_t m_last = 0;
    std::deque<float> m_window; // intervals in seconds, oldest first
    int m_length = 0;           // f: the window holds at most f + 1 intervals
    int m_sinceRefresh = 0;     // i
    float m_rate = 0.0f;
};
