#pragma once

// Synthetic beam images for the analysis tests, on the camera's pixel grid (column from the left,
// row from the top).

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace beamtest {

struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::int32_t> pixels;
    int peakIndex = 0;
    int peakValue = 0;

    std::int32_t& at(int column, int row) {
        return pixels[static_cast<std::size_t>(row) * width + column];
    }
    void findPeak() {
        peakIndex = 0;
        peakValue = pixels.empty() ? 0 : pixels[0];
        for (std::size_t i = 0; i < pixels.size(); ++i) {
            if (pixels[i] > peakValue) {
                peakValue = pixels[i];
                peakIndex = static_cast<int>(i);
            }
        }
    }
};

inline Image blank(int width, int height) {
    Image image;
    image.width = width;
    image.height = height;
    image.pixels.assign(static_cast<std::size_t>(width) * height, 0);
    return image;
}

// Elliptical Gaussian of the given peak, centred at (cx, cy) in pixels, standard deviations
// sigmaMajor / sigmaMinor in pixels, major axis at angleDeg from the column axis towards the rows.
inline Image gaussian(int width, int height, double cx, double cy, double sigmaMajor,
                      double sigmaMinor, double angleDeg, double peak) {
    Image image = blank(width, height);
    const double a = angleDeg * std::numbers::pi / 180.0;
    const double ca = std::cos(a);
    const double sa = std::sin(a);
    for (int r = 0; r < height; ++r) {
        for (int c = 0; c < width; ++c) {
            const double dx = c - cx;
            const double dy = r - cy;
            const double u = dx * ca + dy * sa;
            const double v = -dx * sa + dy * ca;
            const double e =
                u * u / (2 * sigmaMajor * sigmaMajor) + v * v / (2 * sigmaMinor * sigmaMinor);
            if (e < 40.0) {
                image.at(c, r) = static_cast<std::int32_t>(std::lround(peak * std::exp(-e)));
            }
        }
    }
    image.findPeak();
    return image;
}

// Axis-aligned rectangle of `value` covering columns [c0, c0 + w) and rows [r0, r0 + h).
inline void fillRect(Image& image, int c0, int r0, int w, int h, std::int32_t value) {
    for (int r = r0; r < r0 + h; ++r) {
        for (int c = c0; c < c0 + w; ++c) {
            image.at(c, r) = value;
        }
    }
}

// Disc of `value`: the pixels whose centres lie within `radius` of (cx, cy).
inline void fillDisc(Image& image, double cx, double cy, double radius, std::int32_t value) {
    for (int r = 0; r < image.height; ++r) {
        for (int c = 0; c < image.width; ++c) {
            if ((c - cx) * (c - cx) + (r - cy) * (r - cy) <= radius * radius) {
                image.at(c, r) = value;
            }
        }
    }
}

} // namespace beamtest
