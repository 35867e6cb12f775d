#pragma once

#include <cstdint>

namespace lumetra::display {

// Turning a frame's int pixels into what the views draw: the thinned RGB texture of the 2D view
// and the thinned height field of the 3D view. Plain data, no graphics calls.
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

    // Fills out with (width / step) × (height / step) × 3 bytes, row-major, no padding: grey
    // trunc(v × 255) or palette entry trunc(v × 1791) for v = pixel / divisor clamped to [0, 1].
    // Without pixels the texture is what a black frame gives. palette: 1,792 × 3 bytes.
    static void toRgb(const std::int32_t* pixels, int width, int height, int step, bool grey,
                      std::int64_t divisor, const std::uint8_t* palette, std::uint8_t* out);

    // Fills out with (width / step) × (height / step) values pixel / divisor, unclamped, so that
    // the field keeps the true normalised values.
    static void toHeights(const std::int32_t* pixels, int width, int height, int step,
                          std::int64_t divisor, float* out);
};

} // namespace lumetra::display
