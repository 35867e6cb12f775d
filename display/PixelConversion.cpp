/*
 * Turns a frame's counts into thinned levels, RGB bytes or heights, writing into buffers the
 * caller has sized. The step from thinningStep and the divisor feed toLevels or toHeights, and
 * levelsToRgb colours what toLevels wrote. No state is kept between calls.
 */
#include "display/PixelConversion.h"

#include "display/DisplayPalette.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace lumetra::display {

int PixelConversion::thinningStep(int width, int height, bool forceFull) {
    // Widened before multiplying, so large sizes cannot overflow int. 640 × 480 is 307,200 pixels
    // and gives step 2; 1000 × 1000 gives 4.
    const std::int64_t count = static_cast<std::int64_t>(width) * height;
    if (forceFull || count < 250'000) {
        return 1;
    }
    return count >= 1'000'000 ? 4 : 2;
}

std::int64_t PixelConversion::fullScale(int bits) {
    // The clamp keeps the shift valid. 12 bits give 4096, so a count of 4095 becomes grey level
    // 4095 × 255 / 4096 = 254.
    return std::int64_t{1} << std::clamp(bits, 1, 30);
}

std::int64_t PixelConversion::divisor(int bits, bool normalise, int normaliser) {
    if (!normalise) {
        return fullScale(bits);
    }
    return normaliser > 0 ? normaliser : 1;
}

namespace {

// Exact integer form of trunc(clamp(p / d, 0, 1) × top).
inline int scaled(std::int64_t p, std::int64_t d, int top) {
    if (p <= 0) {
        return 0;
    }
    if (p >= d) {
        return top;
    }
    // Here 0 < p < d, so the result stays below top. With p = 2048, d = 4096 and top = 1791 it is
    // 895.
    return static_cast<int>(p * top / d);
}

inline std::uint16_t levelOf(std::int64_t p, std::int64_t d, bool grey) {
    return static_cast<std::uint16_t>(scaled(p, d, grey ? 255 : DisplayPalette::kLast));
}

// Frames are at most a few thousand counts deep, so a table over 0..divisor is the cheap way.
constexpr std::int64_t kMaxTable = 1 << 16;

} // namespace

void PixelConversion::toLevels(const std::int32_t* pixels, int width, int height, int step,
                               bool grey, std::int64_t divisor, std::uint16_t* out) {
    if (width <= 0 || height <= 0 || step <= 0) {
        return;
    }
    // At least 1, so that no level divides by zero.
    divisor = std::max<std::int64_t>(divisor, 1);
    // The division drops leftover columns: width 1001 at step 4 gives 250, the last read from
    // column 996.
    const int w = width / step;
    const int h = height / step;
    if (pixels == nullptr) {
        std::fill(out, out + static_cast<std::int64_t>(w) * h, levelOf(0, divisor, grey));
        return;
    }
    // The table costs divisor + 1 entries, so larger divisors compute each pixel instead, with the
    // same levels.
    if (divisor <= kMaxTable) {
        std::vector<std::uint16_t> table(static_cast<std::size_t>(divisor + 1));
        for (std::int64_t p = 0; p <= divisor; ++p) {
            table[p] = levelOf(p, divisor, grey);
        }
        for (int r = 0; r < h; ++r) {
            const std::int32_t* src = pixels + static_cast<std::int64_t>(r) * step * width;
            std::uint16_t* dst = out + static_cast<std::int64_t>(r) * w;
            for (int c = 0; c < w; ++c) {
                // Clamping keeps the index inside the table: negative counts take entry 0, those
                // above the divisor the last.
                dst[c] = table[std::clamp<std::int64_t>(src[c * step], 0, divisor)];
            }
        }
        return;
    }
    for (int r = 0; r < h; ++r) {
        const std::int32_t* src = pixels + static_cast<std::int64_t>(r) * step * width;
        std::uint16_t* dst = out + static_cast<std::int64_t>(r) * w;
        for (int c = 0; c < w; ++c) {
            dst[c] = levelOf(src[c * step], divisor, grey);
        }
    }
}

void PixelConversion::levelsToRgb(const std::uint16_t* levels, std::size_t count, bool grey,
                                  const std::uint8_t* palette, std::uint8_t* out) {
    for (std::size_t i = 0; i < count; ++i, out += 3) {
        // Levels don't record their scale, so grey must match the toLevels call. The caps below
        // keep palette reads within its last entry.
        if (grey) {
            out[0] = out[1] = out[2] = static_cast<std::uint8_t>(std::min<int>(levels[i], 255));
        } else {
            std::memcpy(out, palette + 3 * std::min<int>(levels[i], DisplayPalette::kLast), 3);
        }
    }
}

void PixelConversion::toHeights(const std::int32_t* pixels, int width, int height, int step,
                                std::int64_t divisor, float* out) {
    if (width <= 0 || height <= 0 || step <= 0) {
        return;
    }
    const double scale = 1.0 / static_cast<double>(std::max<std::int64_t>(divisor, 1));
    const int w = width / step;
    const int h = height / step;
    if (pixels == nullptr) {
        std::fill(out, out + static_cast<std::int64_t>(w) * h, 0.0f);
        return;
    }
    for (int r = 0; r < h; ++r) {
        // Source rows advance by the full width, not w × step, which would slant the picture
        // whenever width isn't a multiple of step.
        const std::int32_t* src = pixels + static_cast<std::int64_t>(r) * step * width;
        float* dst = out + static_cast<std::int64_t>(r) * w;
        for (int c = 0; c < w; ++c) {
            dst[c] = static_cast<float>(src[c * step] * scale);
        }
    }
}

} // namespace lumetra::display
