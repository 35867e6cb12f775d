#pragma once

// The measure page's model with a recording main frame and a plain host, and test images.

#include "analysis/MeasureModel.h"
#include "camera/CImageRecord.h"
#include "platform/MessageCall.h"
#include "shell/UserMessages.h"
#include "support/NullMeasureHost.h"

#include <cmath>
#include <functional>
#include <limits>
#include <mutex>
#include <vector>

namespace lumetra::analysis::test {

using lumetra::shell::paramToFloat;

// The main frame as a recorder of the messages it receives.
struct RecordingFrame : lumetra::platform::MessageReceiver {
    struct Received {
        unsigned code;
        float w;
        float l;
    };
    mutable std::mutex mutex;
    std::vector<Received> received;
    std::vector<float> lastProfileX;
    std::vector<float> lastProfileY;
    // The fits' curves as they came (empty: the set came without them).
    std::vector<float> lastFitX;
    std::vector<float> lastFitY;
    CrosshairProfileSet lastSet;

    std::intptr_t handleMessage(unsigned code, std::uintptr_t w, std::intptr_t l) override {
        std::lock_guard lock(mutex);
        if (code == UM_CROSSHAIR_PROFILES) {
            lastSet = *reinterpret_cast<const CrosshairProfileSet*>(w);
            lastProfileX.assign(lastSet.profileX, lastSet.profileX + lastSet.countX);
            lastProfileY.assign(lastSet.profileY, lastSet.profileY + lastSet.countY);
            lastFitX.clear();
            lastFitY.clear();
            if (lastSet.fitX.curve != nullptr) {
                lastFitX.assign(lastSet.fitX.curve, lastSet.fitX.curve + lastSet.countX);
            }
            if (lastSet.fitY.curve != nullptr) {
                lastFitY.assign(lastSet.fitY.curve, lastSet.fitY.curve + lastSet.countY);
            }
            received.push_back({code, 0, 0});
        } else {
            received.push_back({code, paramToFloat(w), paramToFloat(l)});
        }
        return 0;
    }
    std::vector<unsigned> codes() const {
        std::lock_guard lock(mutex);
        std::vector<unsigned> out;
        for (const auto& r : received) {
            out.push_back(r.code);
        }
        return out;
    }
    Received last(unsigned code) const {
        std::lock_guard lock(mutex);
        for (auto it = received.rbegin(); it != received.rend(); ++it) {
            if (it->code == code) {
                return *it;
            }
        }
        return {0, NAN, NAN};
    }
    void clear() {
        std::lock_guard lock(mutex);
        received.clear();
    }
};

struct Host : lumetra::test::NullMeasureHost {
    RecordingFrame frame;
    bool capture = false;
    float videoLimit = -1.0f; // below 0: video trigger off
    float customPercent = -1.0f;
    int focusCalls = 0;
    lumetra::platform::MessageReceiver* mainWindow() override { return &frame; }
    bool capturing() const override { return capture; }
    bool videoTriggerHolds(float saturation) const override {
        return videoLimit >= 0 && saturation < videoLimit;
    }
    bool fourMegapixelSensor() const override { return false; }
    // Set before a measuring thread starts; null: no centre enters the tracking history.
    std::function<bool(float saturation)> tracking;
    bool centreEntersTracking(float saturation) const override {
        return tracking && tracking(saturation);
    }
    void focusMainFrame() override { ++focusCalls; }
    void setCurrentRecordCustomPercent(float percent) override { customPercent = percent; }
};

inline CImageRecord makeImage(int width, int height, float pixel,
                              const std::function<int(int, int)>& f) {
    CImageRecord r;
    r.m_width = width;
    r.m_height = height;
    r.m_pixelCount = width * height;
    r.m_pixelSize = pixel;
    r.m_bits = 12;
    r.m_pixels.resize(static_cast<std::size_t>(width) * height);
    r.m_peakValue = std::numeric_limits<int>::min();
    for (int row = 0; row < height; ++row) {
        for (int col = 0; col < width; ++col) {
            const int v = f(col, row);
            const int index = row * width + col;
            r.m_pixels[index] = v;
            if (v > r.m_peakValue) {
                r.m_peakValue = v;
                r.m_peakIndex = index;
            }
        }
    }
    return r;
}

// A 100 x 50 pixel top-hat of 1000 counts on a 128 x 128 grid of 10 um pixels: its centroid is
// (-5, -5) um, its widths along the row and column through the centroid 1000 and 500 um.
inline CImageRecord rectangle() {
    return makeImage(128, 128, 10.0f, [](int c, int r) {
        return c >= 14 && c <= 113 && r >= 39 && r <= 88 ? 1000 : 0;
    });
}

// The messages of one publication, in order.
inline const std::vector<unsigned> kPublication = {
    UM_CROSSHAIR_PROFILES, UM_SENSOR_EXTENT, UM_CROSSHAIR_ANGLE, UM_CROSSHAIR_CENTER,
    UM_BEAM_ORIENTATION,   UM_BEAM_CENTROID, UM_BEAM_DIAMETERS};

} // namespace lumetra::analysis::test
