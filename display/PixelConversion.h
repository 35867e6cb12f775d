#pragma once

#include <cstddef>
#include <cstdint>

namespace lumetra::display {

// Turning a frame's int pixels into what the views draw: the thinned palette levels of the 2D
// view (which its texture holds, and whose colours the pictures save) and the thinned height
// field of the 3D view. Plain data, no graphics calls.
class PixelConversion {
public:
    // Thinning step by pixel count: 1 below 250,000 pixels (or when full resolution is forced),
    // 4 from 1,000,000, else 2. Every step-th pixel of every step-th row is kept, no averaging.
    static int thinningStep(int width, int height, bool forceFull = false);

    // 2^bits, the full scale of a frame of that bit depth (bits kept within 1..30).
    static std::int64_t fullScale(int bits);

    // The divisor that maps a pixel to [0, 1]: the full scale, or with normalisation the
    // normaliser (the record's peak), 1 when that is not positive.
    static std::int64_t divisor(int bits, bool normalise, int normaliser);

    // Fills out with (width / step) × (height / step) levels, row-major, no padding: the grey
    // level trunc(v × 255), or the palette entry trunc(v × 1791), for v = pixel / divisor
    // clamped to [0, 1]. Without pixels every level is what a black frame gives, 0.
    static void toLevels(const std::int32_t* pixels, int width, int height, int step, bool grey,
                         std::int64_t divisor, std::uint16_t* out);

    // The colours of count levels, 3 bytes each: a grey level as grey, else the palette's
    // entry. palette: 1,792 × 3 bytes.
    static void levelsToRgb(const std::uint16_t* levels, std::size_t count, bool grey,
                            const std::uint8_t* palette, std::uint8_t* out);

    // Fills out with (width / step) × (height / step) values pixel / divisor, unclamped, so that
    // the field keeps the true normalised values.
    static void toHeights(const std::int32_t* pixels, int width, int height, int step,
                          std::int64_t divisor, float* out);
};

} // namespace lumetra::display
