/*
 * Pins down how camera pixels become colours and surface heights. The palette tests fix single
 * entries of the 2D byte palette and the 3D float palette; the conversion tests then use those 2D
 * entries as the expected colours. A frame goes through a thinning step and a divisor to levels,
 * and from levels to RGB bytes, while heights come straight from the pixels. Expected values rest
 * on truncating division, so a change to rounding breaks them.
 */
#include "display/DisplayPalette.h"
#include "display/PixelConversion.h"

#include <gtest/gtest.h>

#include <vector>

using lumetra::display::DisplayPalette;
using lumetra::display::PixelConversion;
using Rgb8 = DisplayPalette::Rgb8;

TEST(DisplayPalette, EntriesAtRampBoundaries) {
    // Entries on both sides of each ramp joint. Neighbouring ramps may repeat a colour: 511, 512
    // and 513 are all cyan, and blue first drops at 514, reaching 1 at 767 and 0 at 768. Entries
    // past 1791 stay white.
    const struct {
        int entry;
        Rgb8 colour;
    } cases[] = {
        {0, {0, 0, 0}},        {255, {0, 0, 255}},      {256, {0, 0, 255}},
        {511, {0, 255, 255}},  {512, {0, 255, 255}},    {513, {0, 255, 255}},
        {514, {0, 255, 254}},  {767, {0, 255, 1}},      {768, {0, 255, 0}},
        {1023, {255, 255, 0}}, {1024, {255, 255, 0}},   {1025, {255, 255, 0}},
        {1279, {255, 1, 0}},   {1280, {255, 0, 0}},     {1535, {255, 0, 255}},
        {1536, {255, 0, 255}}, {1791, {255, 255, 255}}, {5000, {255, 255, 255}},
    };
    for (const auto& c : cases) {
        const Rgb8 got = DisplayPalette::entry2D(c.entry);
        EXPECT_EQ(got, c.colour) << "entry " << c.entry << " got " << int(got.r) << ","
                                 << int(got.g) << "," << int(got.b);
    }
    const auto table = DisplayPalette::build2D();
    ASSERT_EQ(table.size(), 1792u * 3);
    // The table packs three bytes per entry, red first, so this is the blue of entry 767, matching
    // the case above.
    EXPECT_EQ(table[767 * 3 + 2], 1);
}

TEST(DisplayPalette, FloatPaletteStartsDarkBlueAndEndsNearWhite) {
    const auto first = DisplayPalette::entry3D(0);
    EXPECT_FLOAT_EQ(first.r, 0.0f);
    EXPECT_FLOAT_EQ(first.g, 0.05078125f);
    EXPECT_FLOAT_EQ(first.b, 0.09765625f);
    const auto last = DisplayPalette::entry3D(1791);
    EXPECT_FLOAT_EQ(last.r, 1.0f);
    EXPECT_FLOAT_EQ(last.g, 255.0f / 256.0f);
    EXPECT_FLOAT_EQ(last.b, 1.0f);
    // Float entries are not limited to 1, so code that uses them must cope with larger values.
    EXPECT_GT(DisplayPalette::entry3D(232).b, 1.0f);
    EXPECT_FLOAT_EQ(DisplayPalette::entry3D(512).b, 1.0f);
    EXPECT_FLOAT_EQ(DisplayPalette::entry3D(1024 + 128).g, 0.5f);
}

TEST(Thinning, StepByPixelCount) {
    // The step depends on the pixel count, not on either side: 640 × 390 is 249,600 pixels and
    // stays whole, 500 × 500 is 250,000 and gets step 2, and 1,000,000 gets step 4. Forcing full
    // resolution gives 1 at any size. An empty frame also gets 1, so dividing by the step stays
    // defined.
    const struct {
        int width, height;
        bool force;
        int step;
    } cases[] = {
        {640, 390, false, 1},   {500, 500, false, 2},   {999, 1000, false, 2},
        {1000, 1000, false, 4}, {2048, 2048, false, 4}, {2048, 1088, false, 4},
        {2048, 2048, true, 1},  {0, 0, false, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PixelConversion::thinningStep(c.width, c.height, c.force), c.step)
            << c.width << "x" << c.height;
    }
    const int t = PixelConversion::thinningStep(2048, 1088);
    EXPECT_EQ(2048 / t, 512);
    EXPECT_EQ(1088 / t, 272);
}

namespace {
const std::vector<std::uint8_t>& palette() {
    // Built on the first call and shared by the later tests, which only read it.
    static const auto table = DisplayPalette::build2D();
    return table;
}
Rgb8 pixelAt(const std::vector<std::uint8_t>& rgb, int index) {
    return {rgb[index * 3], rgb[index * 3 + 1], rgb[index * 3 + 2]};
}
// The colours the 2D view shows and saves for a frame: its levels, then their colours.
void toRgb(const std::int32_t* pixels, int width, int height, int step, bool grey,
           std::int64_t divisor, const std::uint8_t* palette, std::uint8_t* out) {
    // Levels need 16 bits because palette entries run up to 1791. The integer divisions drop a
    // partial last column or row, and the caller's output must hold three bytes for each level
    // kept. Both conversion calls must get the same grey flag, since a level is either a palette
    // entry or a grey value.
    std::vector<std::uint16_t> levels(static_cast<std::size_t>(width / step) * (height / step));
    PixelConversion::toLevels(pixels, width, height, step, grey, divisor, levels.data());
    PixelConversion::levelsToRgb(levels.data(), levels.size(), grey, palette, out);
}
} // namespace

TEST(PixelConversion, PaletteIndexFromBitDepthOrNormaliser) {
    // One row of a 12-bit frame: zero, negative, mid, full scale minus one, full scale, beyond.
    const std::vector<std::int32_t> row = {0, -50, 2048, 4095, 4096, 9000};
    std::vector<std::uint8_t> rgb(row.size() * 3);
    // With no normalising, 12 bits divide by 4096, so 4095 gives trunc(4095 × 1791 / 4096) = 1790
    // and only 4096 reaches the last entry. Negative pixels take entry 0 and larger ones stay at
    // 1791.
    toRgb(row.data(), int(row.size()), 1, 1, false, PixelConversion::divisor(12, false, 0),
          palette().data(), rgb.data());
    EXPECT_EQ(pixelAt(rgb, 0), DisplayPalette::entry2D(0));
    EXPECT_EQ(pixelAt(rgb, 1), DisplayPalette::entry2D(0));
    EXPECT_EQ(pixelAt(rgb, 2), DisplayPalette::entry2D(895)); // trunc(0.5 × 1791)
    EXPECT_EQ(pixelAt(rgb, 3), DisplayPalette::entry2D(1790));
    EXPECT_EQ(pixelAt(rgb, 4), DisplayPalette::entry2D(1791));
    EXPECT_EQ(pixelAt(rgb, 5), DisplayPalette::entry2D(1791));

    // Normalised to a peak of 1000: half the peak is mid-range, the peak and above stay white.
    const std::vector<std::int32_t> lit = {0, -50, 500, 1000, 1001, 4096};
    toRgb(lit.data(), int(lit.size()), 1, 1, false, PixelConversion::divisor(12, true, 1000),
          palette().data(), rgb.data());
    const int entries[] = {0, 0, 895, 1791, 1791, 1791};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(pixelAt(rgb, i), DisplayPalette::entry2D(entries[i])) << i;
    }
}

TEST(PixelConversion, GreyRampAndZeroNormaliser) {
    const std::vector<std::int32_t> row = {0, 512, 1023, 1024, 2000};
    std::vector<std::uint8_t> rgb(row.size() * 3);
    toRgb(row.data(), int(row.size()), 1, 1, true, PixelConversion::divisor(10, false, 0),
          palette().data(), rgb.data());
    // 10 bits divide by 1024: 512 × 255 / 1024 = 127.5 is cut to 127, 1023 gives 254, and 2000 is
    // held at 255.
    const std::uint8_t grey[] = {0, 127, 254, 255, 255};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(pixelAt(rgb, i), (Rgb8{grey[i], grey[i], grey[i]})) << i;
    }
    // A zero (or negative) peak must not divide by zero: every lit pixel is white.
    EXPECT_EQ(PixelConversion::divisor(10, true, 0), 1);
    EXPECT_EQ(PixelConversion::divisor(10, true, -7), 1);
}

TEST(PixelConversion, ThinningTakesEveryStepthPixelOfEveryStepthRow) {
    // A 5 × 5 frame whose pixel value is its own index; step 2 keeps rows 0, 2 and columns 0, 2.
    std::vector<std::int32_t> frame(25);
    for (int i = 0; i < 25; ++i) {
        frame[i] = i * 100;
    }
    // 5 / 2 leaves two columns and two rows, so index 4 is left out although it is a multiple of
    // the step.
    std::vector<std::uint8_t> rgb(2 * 2 * 3);
    toRgb(frame.data(), 5, 5, 2, true, 2400, palette().data(), rgb.data());
    const int kept[] = {0, 2, 10, 12};
    for (int i = 0; i < 4; ++i) {
        // The divisor 2400 equals the largest pixel, 24 × 100. Pixel 12 holds 1200, which gives
        // 127.5, cut to 127.
        const auto g = static_cast<std::uint8_t>(kept[i] * 100 * 255 / 2400);
        EXPECT_EQ(pixelAt(rgb, i), (Rgb8{g, g, g})) << i;
    }
    std::vector<float> heights(4);
    PixelConversion::toHeights(frame.data(), 5, 5, 2, 1000, heights.data());
    EXPECT_FLOAT_EQ(heights[3], 1.2f); // unclamped: 1200 / 1000
}

TEST(PixelConversion, AbsentPixelsGiveTheBlackFrame) {
    // Filled with a non-zero value first, so an output byte the conversion skipped would show; the
    // heights below start at 5 for the same reason.
    std::vector<std::uint8_t> rgb(3 * 2 * 3, 77);
    toRgb(nullptr, 3, 2, 1, false, 4096, palette().data(), rgb.data());
    for (auto b : rgb) {
        EXPECT_EQ(b, 0);
    }
    std::vector<float> heights(6, 5.0f);
    PixelConversion::toHeights(nullptr, 3, 2, 1, 4096, heights.data());
    for (float h : heights) {
        EXPECT_EQ(h, 0.0f);
    }
}
