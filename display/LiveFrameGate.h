#pragma once

#include <atomic>

namespace lumetra::display {

// A view that draws at its own pace (at most ten times a second) converts the frames of a running
// capture only when it will draw them: a live frame is taken once the last converted one has
// been drawn, and the frames in between are left alone. Any thread may ask; the drawing thread
// reports each draw.
class LiveFrameGate {
public:
    bool mayConvert() const { return !m_awaitingDraw.load(std::memory_order_acquire); }
    // A converted image waits to be drawn (or, with false, nobody will draw it).
    void converted(bool drawPending = true) {
        m_awaitingDraw.store(drawPending, std::memory_order_release);
    }
    void drawn() { m_awaitingDraw.store(false, std::memory_order_release); }

private:
    std::atomic<bool> m_awaitingDraw{false};
};

} // namespace lumetra::display
