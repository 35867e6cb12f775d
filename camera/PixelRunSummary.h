#pragma once

#include <cstdint>
#include <vector>

// What one pass over an image's pixels gives of each row, in the layout the analysis' load keeps
// it: for every run of kRun cells (the last perhaps shorter) its largest cell and the sum of the
// row before it, then the row's total. The conversion gathers it while it writes a frame, so that
// the analysis need not read the whole frame again; it describes only the array it was made of,
// and only as long as nothing has changed that array since (the owner drops it before any step
// that changes pixels, and `valid` is false from then on).
struct PixelRunSummary {
    static constexpr int kRun = 64;

    static int runsOf(int width) { return (width + kRun - 1) / kRun; }

    // Whether this is a summary of `pixels`, a `width` x `height` image.
    bool describes(const std::int32_t* of, int w, int h) const {
        if (!valid || of == nullptr || of != pixels || w != width || h != height || w <= 0 ||
            h <= 0) {
            return false;
        }
        const auto rows = static_cast<std::size_t>(h);
        const auto runs = static_cast<std::size_t>(runsOf(w));
        return rowTotals.size() == rows && runMaxima.size() == rows * runs &&
               runPrefix.size() == rows * (runs + 1);
    }
    void drop() { valid = false; }

    const std::int32_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    bool valid = false;
    // No cell below zero.
    bool noNegative = true;
    std::vector<int> runMaxima;          // height x runsOf(width), row by row
    std::vector<std::int64_t> runPrefix; // height x (runsOf(width) + 1)
    std::vector<std::int64_t> rowTotals; // height
};
