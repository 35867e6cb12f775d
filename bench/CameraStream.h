#pragma once

#include "camera/CCameraDevice.h"

#include <cstdint>

// A 4-megapixel 12-bit camera whose completed frame holds value(row, column) of a 2048 x 2048
// image, laid out as the camera streams it (four taps per row, each run mirrored).
template <typename Value>
CCameraDevice* newStreamCamera(Value value) {
    constexpr int kSide = 2048;
    constexpr int kTaps = 4;
    constexpr int kRun = kSide / kTaps;
    g_fourMegapixelSensor = true;
    auto* c = new CCameraDevice;
    c->m_bits = 12;
    c->m_rows = kSide;
    c->m_firstRow = 0;
    c->m_height = kSide;
    c->m_completedFrame.assign(CCameraDevice::FrameCapacity(), 0);
    for (int r = 0; r < kSide; ++r) {
        for (int col = 0; col < kSide; ++col) {
            const auto v = static_cast<std::uint16_t>(value(r, col));
            const int q = kSide - 1 - col;
            const int k = q / kRun + kTaps * (q % kRun);
            const std::size_t at = (static_cast<std::size_t>(r) * kSide + k) * 2;
            c->m_completedFrame[at] = static_cast<std::uint8_t>(v >> 8);
            c->m_completedFrame[at + 1] = static_cast<std::uint8_t>(v);
        }
    }
    return c;
}
