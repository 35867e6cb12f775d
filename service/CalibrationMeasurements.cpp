/*
 * Reduces one camera frame to single figures: mean, column steps, lowest and highest level,
 * saturated mean. The helper band() checks the frame's size and cuts ten rows off the top and
 * bottom, and the four band measurements read their pixels through it, while SaturatedMean walks
 * the whole buffer. No state is kept here; the dust and hot counters belong to the caller.
 */
#include "service/CalibrationMeasurements.h"

#include "camera/CImageRecord.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace lumetra::service {

namespace {

// Points into the frame's own pixels without owning them, so it must not outlive the frame or its
// buffer.
struct Band {
    const std::int32_t* first = nullptr;
    std::size_t width = 0;
    std::size_t rows = 0;
    bool empty() const { return first == nullptr || width == 0 || rows == 0; }
};

// The band of a frame whose pixels match its size; empty otherwise.
Band band(const CImageRecord& frame) {
    // A negative size becomes 0 before the cast; cast directly, -1 would turn into a huge unsigned
    // count.
    const std::size_t w = static_cast<std::size_t>(std::max(frame.m_width, 0));
    const std::size_t h = static_cast<std::size_t>(std::max(frame.m_height, 0));
    if (h <= 20 || w == 0 || frame.m_pixels.size() < w * h) {
        return {};
    }
    // With 1024 rows the band starts at row 10, has 1004 rows and ends at row 1013.
    return {frame.m_pixels.data() + 10 * w, w, h - 20};
}

int fullScale(const CImageRecord& frame) {
    return 1 << std::clamp(frame.m_bits, 1, 16);
}

} // namespace

double InteriorMean(const CImageRecord& frame) {
    const Band b = band(frame);
    if (b.empty()) {
        return 0;
    }
    double sum = 0;
    for (std::size_t r = 0; r < b.rows; ++r) {
        const std::int32_t* row = b.first + r * b.width;
        std::int64_t rowSum = 0;
        for (std::size_t c = 0; c < b.width; ++c) {
            rowSum += row[c];
        }
        sum += static_cast<double>(rowSum);
    }
    return sum / static_cast<double>(b.rows * b.width);
}

double SpatialNonUniformity(const CImageRecord& frame) {
    const Band b = band(frame);
    if (b.empty()) {
        return 0;
    }
    std::vector<std::int64_t> sums(b.width, 0);
    for (std::size_t r = 0; r < b.rows; ++r) {
        const std::int32_t* row = b.first + r * b.width;
        for (std::size_t c = 0; c < b.width; ++c) {
            sums[c] += row[c];
        }
    }
    double largest = 0;
    const double rows = static_cast<double>(b.rows);
    // Column sums of 5000 and 5040 over 10 rows give a step of 4 levels; a single column gives 0.
    for (std::size_t c = 1; c < b.width; ++c) {
        largest = std::max(largest, std::fabs(static_cast<double>(sums[c] - sums[c - 1]) / rows));
    }
    return largest;
}

int MinimumLevel(const CImageRecord& frame, int* dustCounter) {
    const int fs = fullScale(frame);
    const Band b = band(frame);
    int lowest = fs;
    if (b.empty()) {
        return lowest;
    }
    const int dust = frame.m_bits == 10 ? 204 : 819; // 20 %
    int count = 0;
    for (std::size_t i = 0; i < b.rows * b.width; ++i) {
        const int v = b.first[i];
        lowest = std::min(lowest, v);
        count += v < dust ? 1 : 0;
    }
    // Adds to the caller's count, so one counter can collect over several frames; its starting
    // value is up to the caller.
    if (dustCounter != nullptr) {
        *dustCounter += count;
    }
    return lowest;
}

int MaximumLevel(const CImageRecord& frame, int* hotCounter) {
    const Band b = band(frame);
    int highest = 0;
    if (b.empty()) {
        return highest;
    }
    const int hot = frame.m_bits == 10 ? 818 : 3276; // 80 %
    int count = 0;
    for (std::size_t i = 0; i < b.rows * b.width; ++i) {
        const int v = b.first[i];
        // At 12 bit, 3276 still competes for the maximum and 3277 is only counted; if every band
        // pixel is hot, the result is 0.
        if (hotCounter != nullptr && v > hot) {
            ++count;
            continue;
        }
        highest = std::max(highest, v);
    }
    if (hotCounter != nullptr) {
        *hotCounter += count;
    }
    return highest;
}

double SaturatedMean(const CImageRecord& frame, double factor) {
    const double threshold = fullScale(frame) * factor;
    std::int64_t count = 0;
    std::int64_t sum = 0;
    for (std::int32_t v : frame.m_pixels) {
        if (v > threshold) {
            ++count;
            sum += v;
        }
    }
    return count > 100 ? static_cast<double>(sum) / static_cast<double>(count) : 0.0;
}

double PercentOfFullScale(double value, int bits) {
    return value / ((1 << std::clamp(bits, 1, 16)) - 1) * 100.0;
}

} // namespace lumetra::service
