// Camera operations that need no device: conversion, orientation, peak tracking, dark statistics,
// exposure, active area, addressing, register file and script.
#include "camera/CCameraDevice.h"
#include "camera/CImageRecord.h"
#include "platform/MessageBox.h"

#include "tests/support/CaseNames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numeric>
#include <random>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using lumetra::platform::ScriptedResponder;

// Keeps the process-wide sensor flag as it was.
class SensorScope {
public:
    // The old flag is saved in the initialiser list, before the body overwrites it. Build the
    // scope before the camera: the CCameraDevice constructor takes its height, rows and area from
    // this flag.
    explicit SensorScope(bool four) : m_saved(g_fourMegapixelSensor) {
        g_fourMegapixelSensor = four;
    }
    // Runs on an early return from a failed ASSERT too, so a failing test does not pass its sensor
    // on to the next one.
    ~SensorScope() { g_fourMegapixelSensor = m_saved; }

private:
    bool m_saved;
};

// A directory that lives as long as the object. The path is built from the seed and the running
// test's name, so two objects alive in the same test would share it; a loop that makes one per
// pass gets an empty directory each time because the previous pass removed it.
class TempDir {
public:
    // The name comes from current_test_info(), which is null outside a running test, so create the
    // object inside a test body.
    TempDir() {
        m_path =
            fs::temp_directory_path() /
            ("lumetra-camera-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(m_path);
    }
    ~TempDir() { fs::remove_all(m_path); }
    fs::path operator/(const std::string& name) const { return m_path / name; }

private:
    fs::path m_path;
};

// Binary mode keeps CR LF pairs as they are in the file, which the exact comparison of saved
// register files depends on. A file that cannot be opened reads as an empty string.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Replaces an existing file and writes the bytes unchanged, so a script can mix CR LF and LF line
// ends. The stream closes on return, before the camera opens the file.
void writeFile(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// A camera whose completed frame holds a stream of 16-bit big-endian values.
void putValue(CCameraDevice& camera, std::size_t index, int value) {
    // The index counts 16-bit values, not bytes, and prepareFrame must have sized the buffer
    // first. 777 = 0x0309 is stored as 3, then 9; bits above the 16th are dropped.
    camera.m_completedFrame[2 * index] = static_cast<std::uint8_t>(value >> 8);
    camera.m_completedFrame[2 * index + 1] = static_cast<std::uint8_t>(value);
}

// Zeroes the whole buffer, so values a test does not put read as 0, and raises m_newFrame, without
// which the conversions leave the record's pixels alone.
void prepareFrame(CCameraDevice& camera) {
    camera.m_completedFrame.assign(CCameraDevice::FrameCapacity(), 0);
    camera.m_newFrame = true;
}

// --- Conversion ---------------------------------------------------------------------------------

struct TapCase {
    int bits;
    // With factor 2 the stream carries 1024 values a row and 544 rows; otherwise 2048 values and
    // 1088 rows.
    int factor;
    std::size_t streamIndex; // position of the value in the row
    int column;              // where the layout puts it
};

class ConvertTapOrder : public ::testing::TestWithParam<TapCase> {};

// Puts one marked value into each of the first two stream rows, so both the place within a row and
// the step from row to row are checked.
TEST_P(ConvertTapOrder, PlacesStreamValueAtMirroredTapColumn) {
    const auto& c = GetParam();
    SensorScope sensor(false);
    CCameraDevice camera;
    camera.m_bits = c.bits;
    camera.m_pixelFactor = c.factor;
    camera.m_rows = 1088;
    camera.m_firstRow = 0;
    prepareFrame(camera);
    // The stream's row length depends on the factor, while the record's rows stay 2048 pixels
    // wide. Mixing the two up would put the second value in the wrong row.
    const std::size_t rowValues = c.factor == 2 ? 1024 : 2048;
    putValue(camera, c.streamIndex, 777);             // row 0
    putValue(camera, rowValues + c.streamIndex, 555); // row 1
    CImageRecord record;
    camera.ConvertFrame(record);
    ASSERT_EQ(record.m_width, 2048);
    ASSERT_EQ(record.m_height, 1088);
    EXPECT_EQ(record.m_pixels[static_cast<std::size_t>(c.column)], 777);
    // Row 1 of the record starts at 2048 for factor 2 as well, although its stream row started at
    // value 1024.
    EXPECT_EQ(record.m_pixels[2048 + static_cast<std::size_t>(c.column)], 555);
    EXPECT_FALSE(camera.m_newFrame);
    // The count covers the stream bytes read: 1088 x 2048 x 2 = 4456448 at factor 1, and 544 x
    // 1024 x 2 = 1114112 at factor 2.
    EXPECT_EQ(camera.m_bytesConverted,
              static_cast<int>((c.factor == 2 ? 544 : 1088) * rowValues * 2));
}

// Value k of a row is tap t = k mod taps, run position j = k / taps.
INSTANTIATE_TEST_SUITE_P(Layouts, ConvertTapOrder,
                         ::testing::Values(TapCase{12, 1, 0, 2047}, TapCase{12, 1, 1, 2047 - 512},
                                           TapCase{12, 1, 3, 2047 - 1536}, TapCase{12, 1, 4, 2046},
                                           TapCase{12, 1, 2047, 0}, TapCase{10, 1, 0, 2047},
                                           TapCase{10, 1, 1, 2047 - 128},
                                           TapCase{10, 1, 15, 2047 - 15 * 128},
                                           TapCase{10, 1, 16, 2046}, TapCase{10, 1, 2047, 0},
                                           TapCase{12, 2, 1, 1023 - 256}, TapCase{12, 2, 4, 1022},
                                           TapCase{12, 2, 1023, 0}, TapCase{10, 2, 1, 1023 - 64},
                                           TapCase{10, 2, 16, 1022}, TapCase{10, 2, 1023, 0},
                                           // Any depth other than 10 takes the 12-bit layout.
                                           TapCase{8, 1, 1, 2047 - 512}),
                         [](const auto& info) {
                             const auto& c = info.param;
                             return lumetra::test::caseName(c.bits, "bit", "factor", c.factor,
                                                            "value", c.streamIndex);
                         });

// Every value of two whole rows lands where its tap and run position put it, for each layout.
TEST(ConvertFrame, WholeRowsFollowTheTapLayout) {
    const struct { int bits, factor; } layouts[] = {{12, 1}, {12, 2}, {10, 1}, {10, 2}};
    for (const auto& c : layouts) {
        SCOPED_TRACE(std::to_string(c.bits) + " bits, factor " + std::to_string(c.factor));
        SensorScope sensor(false);
        CCameraDevice camera;
        camera.m_bits = c.bits;
        camera.m_pixelFactor = c.factor;
        camera.m_rows = 1088;
        camera.m_firstRow = 0;
        prepareFrame(camera);
        const int columns = c.factor == 2 ? 1024 : 2048;
        const int taps = c.bits == 10 ? 16 : 4;
        // Columns per tap: 512 or 128 for a full row with 4 or 16 taps, 256 or 64 for a binned
        // one.
        const int run = columns / taps;
        for (int row = 0; row < 2; ++row) {
            for (int k = 0; k < columns; ++k) {
                // Row 0 holds 1 to the row length and row 1 starts at 3001, so no value occurs
                // twice and none equals the 0 of an unwritten pixel. The largest, 5048, still fits
                // 16 bits.
                putValue(camera, static_cast<std::size_t>(row * columns + k), 1 + k + 3000 * row);
            }
        }
        CImageRecord record;
        camera.ConvertFrame(record);
        for (int row = 0; row < 2; ++row) {
            for (int k = 0; k < columns; ++k) {
                // Taps take turns in the stream and each fills its run from the right. With 4 taps
                // of 512, value 5 is tap 1, position 1: 2047 - 512 - 1 = column 1534.
                const int column = columns - 1 - (k % taps) * run - k / taps;
                ASSERT_EQ(record.m_pixels[static_cast<std::size_t>(row * 2048 + column)],
                          1 + k + 3000 * row)
                    << "row " << row << ", stream value " << k;
            }
        }
    }
}

// The window runs from m_firstRow to m_firstRow + m_rows with both ends included, so 512 rows
// asked for give 513 converted, 100 to 612.
TEST(ConvertFrame, ReadsOnlyTheWindowRowsBothEndsIncluded) {
    SensorScope sensor(false);
    CCameraDevice camera;
    camera.m_firstRow = 100;
    camera.m_rows = 512;
    prepareFrame(camera);
    // More rows are filled than the window takes, so reading too far would put 514 in row 613
    // instead of leaving the mark there.
    for (std::size_t row = 0; row < 520; ++row) {
        putValue(camera, row * 2048, static_cast<int>(row + 1)); // column 2047 of each stream row
    }
    CImageRecord record;
    // The record already has the sensor's size, so the conversion keeps its pixels outside the
    // window rather than starting from zeros.
    record.Resize(2048, 1088);
    // Stream words are not negative, so a pixel still at -5 was not written.
    std::fill(record.m_pixels.begin(), record.m_pixels.end(), -5);
    camera.ConvertFrame(record);
    auto at = [&](int row) { return record.m_pixels[static_cast<std::size_t>(row) * 2048 + 2047]; };
    EXPECT_EQ(at(99), -5);
    EXPECT_EQ(at(100), 1);
    // Stream row 512 holds 513 and lands in row 100 + 512 = 612, the last of the window.
    EXPECT_EQ(at(612), 513);
    EXPECT_EQ(at(613), -5);
    // Each of the 513 rows is 2048 values of two bytes.
    EXPECT_EQ(camera.m_bytesConverted, 513 * 4096);
}

TEST(ConvertFrame, ResizesZeroedAndCopiesSettings) {
    SensorScope sensor(true);
    CCameraDevice camera;
    camera.m_exposure = 0.0125f;
    camera.m_autoExposure = false;
    camera.m_pixelSize = 11.0f;
    camera.m_bits = 10;
    CImageRecord record;
    record.Resize(3, 2);
    // Old pixels of 9 show that a change of size clears the record; with no new frame nothing else
    // would overwrite them.
    record.m_pixels.assign(6, 9);
    camera.ConvertFrame(record); // no new frame: pixels stay as the resize left them
    EXPECT_EQ(record.m_width, 2048);
    EXPECT_EQ(record.m_height, 2048);
    EXPECT_EQ(record.m_pixelCount, 2048 * 2048);
    EXPECT_EQ(record.m_pixels[0], 0);
    // The camera keeps its exposure in seconds and the record in milliseconds: 0.0125 becomes
    // 12.5.
    EXPECT_FLOAT_EQ(record.m_exposureMs, 12.5f);
    EXPECT_FALSE(record.m_autoExposure);
    EXPECT_FLOAT_EQ(record.m_pixelSize, 11.0f);
    EXPECT_EQ(record.m_bits, 10);
    // Settings are copied even without a new frame, but the byte count for that call is 0.
    EXPECT_EQ(camera.m_bytesConverted, 0);
}

TEST(ConvertFrame, LeavesPixelsWithoutNewFrame) {
    SensorScope sensor(false);
    CCameraDevice camera;
    prepareFrame(camera);
    putValue(camera, 0, 100);
    CImageRecord record;
    camera.ConvertFrame(record);
    EXPECT_EQ(record.m_pixels[2047], 100);
    EXPECT_FALSE(camera.m_newFrame);
    // Marks the pixel the first call wrote. The stream bytes still hold 100, so a second
    // conversion of the same frame would bring it back.
    record.m_pixels[2047] = 42;
    camera.ConvertFrame(record);
    EXPECT_EQ(record.m_pixels[2047], 42);
}

// Straight into a record that holds an earlier, processed image only when every pixel is
// written; otherwise neither the record nor the frame is touched, and ConvertFrame still can.
TEST(ConvertFrame, WholeFrameConversionOnlyWhenEveryPixelIsWritten) {
    using Result = CCameraDevice::WholeFrame;
    // One window and factor with the result expected from ConvertWholeFrame.
    struct Case {
        const char* what;
        int firstRow, rows, factor;
        bool newFrame;
        Result expected;
    };
    // Rows firstRow to firstRow + rows are written, cut at the sensor's edge. Starting at row 1
    // leaves row 0 unwritten, 0 with 1086 ends at row 1086 and leaves row 1087, and factor 2 fills
    // half the columns and rows.
    const Case cases[] = {{"the whole sensor", 0, 1088, 1, true, Result::Converted},
                          {"no new frame", 0, 1088, 1, false, Result::NoFrame},
                          {"window below the first row", 1, 1088, 1, true, Result::Partial},
                          {"window above the last row", 0, 1086, 1, true, Result::Partial},
                          {"pixel factor 2", 0, 1088, 2, true, Result::Partial}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SensorScope sensor(false);
        CCameraDevice camera;
        camera.m_firstRow = c.firstRow;
        camera.m_rows = c.rows;
        camera.m_pixelFactor = c.factor;
        camera.m_exposure = 0.002f;
        prepareFrame(camera);
        // Values 1 to 4000 at every 4093rd place. Two rows are 4096 values, so the place moves by
        // three every second row and the marks spread over many columns.
        for (std::size_t k = 0; k < 1088 * 2048; k += 4093) {
            putValue(camera, k, static_cast<int>(k % 4000) + 1);
        }
        // Set after prepareFrame, which would raise the flag again.
        camera.m_newFrame = c.newFrame;
        CImageRecord processed;
        processed.Resize(2048, 1088);
        std::fill(processed.m_pixels.begin(), processed.m_pixels.end(), -5);
        processed.m_exposureMs = 99.0f;
        // The untouched copy is what a refused conversion is compared with, pixel by pixel.
        CImageRecord record = processed;
        ASSERT_EQ(camera.ConvertWholeFrame(record), c.expected);
        if (c.expected != Result::Converted) {
            EXPECT_EQ(record.m_pixels, processed.m_pixels);
            EXPECT_EQ(record.m_exposureMs, 99.0f);
            EXPECT_EQ(camera.m_newFrame, c.newFrame);
            // The refused frame must still be there for the ordinary path. ConvertFrame returns
            // whether it had a new frame: true after Partial, false after NoFrame.
            EXPECT_EQ(camera.ConvertFrame(record), c.newFrame);
            continue;
        }
        EXPECT_FALSE(camera.m_newFrame);
        EXPECT_FLOAT_EQ(record.m_exposureMs, 2.0f);
        // The stream bytes are still in m_completedFrame, so raising the flag again lets
        // ConvertFrame convert the same frame for comparison.
        camera.m_newFrame = true;
        CImageRecord fresh;
        ASSERT_TRUE(camera.ConvertFrame(fresh));
        EXPECT_EQ(record.m_pixels, fresh.m_pixels);
    }
}

// A stream value, the gain applied to it and the pixel expected.
struct GainCase {
    int raw;
    float gain;
    int expected;
};

class ConvertGain : public ::testing::TestWithParam<GainCase> {};

// The product is cut towards zero and not limited to the 12-bit range: 4095 x 1.5 = 6142.5 gives
// 6142, and 3 x 0.5 = 1.5 gives 1.
TEST_P(ConvertGain, TruncatesScaledValue) {
    SensorScope sensor(false);
    CCameraDevice camera;
    camera.m_gain = GetParam().gain;
    prepareFrame(camera);
    putValue(camera, 0, GetParam().raw);
    CImageRecord record;
    camera.ConvertFrame(record);
    EXPECT_EQ(record.m_pixels[2047], GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Values, ConvertGain,
                         ::testing::Values(GainCase{4095, 1.0f, 4095}, GainCase{4095, 1.5f, 6142},
                                           GainCase{3, 0.5f, 1}, GainCase{0, 2.0f, 0}),
                         [](const auto& info) {
                             const auto& c = info.param;
                             return lumetra::test::caseName("raw", c.raw, "gain", c.gain);
                         });

// The conversion of each raw value, one value a row (the row's first stream value, which lands in
// its last column), over as many frames as the values need.
std::vector<int> convertRaw(CCameraDevice& camera, const std::vector<int>& raw) {
    // The caller's depth, gain and correction settings are used as they stand; the pixel factor
    // decides how many values fit in a frame.
    const bool binned = camera.m_pixelFactor == 2;
    const std::size_t rowValues = binned ? 1024 : 2048;
    const std::size_t rowsPerFrame = binned ? 544 : 1088;
    const std::size_t column = binned ? 1023 : 2047;
    std::vector<int> out;
    for (std::size_t first = 0; first < raw.size(); first += rowsPerFrame) {
        // Needed on each pass: the conversion clears m_newFrame, and the last frame may be only
        // partly filled.
        prepareFrame(camera);
        // The last frame takes what is left. The 4054 values from 42 to 4095 need four full-size
        // frames: three of 1088 and one of 790.
        const std::size_t n = std::min(rowsPerFrame, raw.size() - first);
        for (std::size_t i = 0; i < n; ++i) {
            putValue(camera, i * rowValues, raw[first + i]);
        }
        CImageRecord record;
        camera.ConvertFrame(record);
        for (std::size_t i = 0; i < n; ++i) {
            // The record is 2048 pixels wide whatever the factor, so i * 2048 is right for binned
            // rows too. Results come out in the order of the input.
            out.push_back(record.m_pixels[i * 2048 + column]);
        }
    }
    return out;
}

// The IR response correction, checked on points worked out by hand from its definition, and
// over every value the sensor gives for rising without a jump. Gain 1.25; dark level 30 + 2 x 2.5
// = 35 for the 12-bit full-frame curve, which takes no gain.
struct IrCase {
    // One depth and factor with hand-worked points and the limits for the sweep over all raw
    // values.
    const char* name;
    int bits;
    int factor;
    std::vector<std::pair<int, int>> points; // raw value, converted value
    // For the 12-bit full-frame curve this is 42. Below it another branch applies, which is
    // negative just above the dark level, so the sweep has to start after it.
    int risingFrom;                          // the curve rises from this raw value to full scale
    int largestStep;                         // between neighbouring raw values
};

class ConvertIrCurve : public ::testing::TestWithParam<IrCase> {};

// Two passes: the listed points fix the curve's values, then the sweep checks that neighbouring
// raw values neither fall nor differ by more than largestStep.
TEST_P(ConvertIrCurve, FollowsItsPointsAndRisesWithoutJumps) {
    const IrCase& c = GetParam();
    SensorScope sensor(false);
    CCameraDevice camera;
    camera.m_bits = c.bits;
    camera.m_pixelFactor = c.factor;
    camera.m_irCorrection = true;
    // A gain other than 1 shows which curves use it: full scale gives 5118 = 4095 x 1.25 for the
    // binned 12-bit curve, but 4255 for the full-frame one, which ignores it.
    camera.m_gain = 1.25f;
    camera.m_darkMean = 30;
    camera.m_darkSigma = 2.5;
    camera.m_darkWeight = 2.0;

    std::vector<int> raw;
    for (const auto& [v, expected] : c.points) {
        raw.push_back(v);
    }
    // The results are in the order of the points, which lets both be read with the same index.
    const std::vector<int> anchors = convertRaw(camera, raw);
    for (std::size_t i = 0; i < c.points.size(); ++i) {
        EXPECT_EQ(anchors[i], c.points[i].second) << "raw " << c.points[i].first;
    }

    // The sweep ends at the depth's full scale; larger stream words are covered by the points
    // alone.
    const int full = c.bits == 10 ? 1023 : 4095;
    raw.clear();
    for (int v = c.risingFrom; v <= full; ++v) {
        raw.push_back(v);
    }
    const std::vector<int> curve = convertRaw(camera, raw);
    for (std::size_t i = 1; i < curve.size(); ++i) {
        // Truncation can repeat a value, so a step of 0 is accepted. Element i of the curve
        // belongs to raw[i].
        const int step = curve[i] - curve[i - 1];
        ASSERT_GE(step, 0) << "falls at raw " << raw[i];
        ASSERT_LE(step, c.largestStep) << "jumps at raw " << raw[i];
    }
}

// Power curves v^e x (full / full^e) x gain with e = 1 / 0.458: 0 stays 0, full scale goes to
// full x gain (1023 x 1.25 = 1278.75, 4095 x 1.25 = 5118.75, truncated), half scale to
// (1/2)^2.1834 = 0.2203 of it; the slope at full scale is e x gain = 2.73 counts a raw count.
// The 12-bit full-frame curve: d = v - 35; d^0.458 x 94.672 from raw 42 on (d = 7 gives 230.7,
// d = 4060 at full scale 4255.0), -41 / d up to raw 41 (raw 0: 41 / 35 = 1.17; d = 0 gives 0);
// its slope is largest at raw 42, 0.458 x 7^-0.542 x 94.672 = 15.1.
INSTANTIATE_TEST_SUITE_P(
    AllCurves, ConvertIrCurve,
    ::testing::Values(IrCase{"twelve_bit_full_frame",
                             12,
                             1,
                             {{0, 1},
                              {1, 1},
                              {34, 41},
                              {35, 0},
                              {36, -41},
                              {41, -7},
                              {42, 231},
                              {43, 245},
                              {100, 641},
                              {2048, 3086},
                              {4095, 4255},
                              {4102, 4259},
                              {65535, 15208}},
                             42,
                             16},
                      IrCase{
                          "twelve_bit_binned",
                          12,
                          2,
                          {{0, 0}, {1, 0}, {2048, 1127}, {4094, 5116}, {4095, 5118}, {4102, 5137}},
                          0,
                          3},
                      IrCase{"ten_bit_full_frame",
                             10,
                             1,
                             {{0, 0}, {1, 0}, {512, 282}, {1022, 1276}, {1023, 1278}, {1030, 1297}},
                             0,
                             3},
                      IrCase{"ten_bit_binned",
                             10,
                             2,
                             {{0, 0}, {1, 0}, {512, 282}, {1022, 1276}, {1023, 1278}, {1030, 1297}},
                             0,
                             3}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Orientation --------------------------------------------------------------------------------

CImageRecord asymmetric(int w, int h) {
    // Each pixel holds its own source place as row x 100 + column, for example 203 for row 2,
    // column 3. The values stay distinct for widths up to 100.
    CImageRecord record;
    record.Resize(w, h);
    for (int r = 0; r < h; ++r) {
        for (int c = 0; c < w; ++c) {
            record.m_pixels[static_cast<std::size_t>(r * w + c)] = r * 100 + c;
        }
    }
    return record;
}

struct OrientCase {
    int rotation;
    int flip;
    // Where source pixel (r, c) lands, with W', H' the source size.
    int (*destRow)(int r, int c, int w, int h);
    // Destination column for the same source pixel; both functions take the size before rotation.
    int (*destCol)(int r, int c, int w, int h);
};

// Builds a lambda without captures, so it converts to the plain function pointers in OrientCase.
// The void casts keep the parameters an expression does not use from raising warnings.
#define MAP(expr)                                                                                  \
    [](int r, int c, int w, int h) { return (void)r, (void)c, (void)w, (void)h, (expr); }

class Orientation : public ::testing::TestWithParam<OrientCase> {};

// The source is 5 by 3, so a swap of width and height cannot go unnoticed, and each source pixel
// is looked up at its own destination.
TEST_P(Orientation, MovesEveryPixelAsTabled) {
    const auto& c = GetParam();
    const int w = 5;
    const int h = 3;
    CImageRecord record = asymmetric(w, h);
    CCameraDevice camera;
    camera.m_rotation = c.rotation;
    camera.m_flip = c.flip;
    // The pipeline passes one scratch array for every frame: it then holds an earlier frame.
    std::vector<std::int32_t> scratch;
    // Fills the scratch array through a first call with an image of -7. Anything left over from it
    // would show up in the second image.
    CImageRecord earlier = asymmetric(w, h);
    std::fill(earlier.m_pixels.begin(), earlier.m_pixels.end(), -7);
    camera.OrientImage(earlier, scratch);
    camera.OrientImage(record, scratch);
    // A quarter turn swaps width and height. The destination index must therefore use the new
    // width dw, not w.
    const bool quarter = c.rotation == 90 || c.rotation == 270;
    const int dw = quarter ? h : w;
    ASSERT_EQ(record.m_width, dw);
    ASSERT_EQ(record.m_height, quarter ? w : h);
    for (int r = 0; r < h; ++r) {
        for (int col = 0; col < w; ++col) {
            const int dr = c.destRow(r, col, w, h);
            const int dc = c.destCol(r, col, w, h);
            EXPECT_EQ(record.m_pixels[static_cast<std::size_t>(dr * dw + dc)], r * 100 + col)
                << "rotation " << c.rotation << " flip " << c.flip << " source " << r << "," << col;
        }
    }
}

// The flip acts on the rotated image: 1 reverses its rows, 2 its columns, 3 both. For the 5 by 3
// source turned by 90, pixel (0, 0) goes to (4, 0), and with flip 1 to (0, 0). A half turn with
// flip 3 cancels out and leaves the image as it was.
INSTANTIATE_TEST_SUITE_P(
    SixteenCases, Orientation,
    ::testing::Values(
        OrientCase{0, 0, MAP(r), MAP(c)}, OrientCase{0, 1, MAP(h - 1 - r), MAP(c)},
        OrientCase{0, 2, MAP(r), MAP(w - 1 - c)}, OrientCase{0, 3, MAP(h - 1 - r), MAP(w - 1 - c)},
        OrientCase{180, 0, MAP(h - 1 - r), MAP(w - 1 - c)},
        OrientCase{180, 1, MAP(r), MAP(w - 1 - c)}, OrientCase{180, 2, MAP(h - 1 - r), MAP(c)},
        OrientCase{180, 3, MAP(r), MAP(c)}, OrientCase{90, 0, MAP(w - 1 - c), MAP(r)},
        OrientCase{90, 1, MAP(c), MAP(r)}, OrientCase{90, 2, MAP(w - 1 - c), MAP(h - 1 - r)},
        OrientCase{90, 3, MAP(c), MAP(h - 1 - r)}, OrientCase{270, 0, MAP(c), MAP(h - 1 - r)},
        OrientCase{270, 1, MAP(w - 1 - c), MAP(h - 1 - r)}, OrientCase{270, 2, MAP(c), MAP(r)},
        OrientCase{270, 3, MAP(w - 1 - c), MAP(r)}),
    [](const auto& info) {
        const auto& c = info.param;
        return lumetra::test::caseName("rotation", c.rotation, "flip", c.flip);
    });

TEST(Orientation, ThreeByTwoRotated90) {
    CImageRecord record = asymmetric(3, 2);
    CCameraDevice camera;
    camera.m_rotation = 90;
    // Uses the call without a scratch array; the 3 by 2 image becomes 2 wide and 3 high.
    camera.OrientImage(record);
    EXPECT_EQ(record.m_width, 2);
    EXPECT_EQ(record.m_height, 3);
    EXPECT_EQ(record.m_pixels[2 * 2 + 0], 0); // source (0, 0) at (2, 0)
}

// An angle that is not one of the tabled rotations, with no flip, must change neither the pixels
// nor the size.
TEST(Orientation, OtherRotationLeavesImage) {
    CImageRecord record = asymmetric(4, 3);
    const auto before = record.m_pixels;
    CCameraDevice camera;
    camera.m_rotation = 45;
    camera.m_flip = 0;
    camera.OrientImage(record);
    EXPECT_EQ(record.m_pixels, before);
    EXPECT_EQ(record.m_width, 4);
}

// --- Peak tracking ------------------------------------------------------------------------------

TEST(TrackPeak, ReportsTenthHighestValue) {
    CCameraDevice camera;
    CImageRecord record;
    record.Resize(40, 30);
    // Nine pixels from 1001 to 1009 are one too few: the tenth highest is still one of the zeros,
    // so the peak stays 0.
    for (int k = 0; k < 9; ++k) {
        record.m_pixels[static_cast<std::size_t>(k * 37)] = 1001 + k;
    }
    camera.TrackPeak(record);
    EXPECT_EQ(record.m_peakValue, 0);
    EXPECT_EQ(camera.m_peakLevel, 0);

    // With 900 added there are ten pixels above zero, and the lowest of them is the reported peak,
    // not 1009.
    record.m_pixels[600] = 900; // now the tenth highest: its index is kept
    camera.TrackPeak(record);
    EXPECT_EQ(record.m_peakValue, 900);
    EXPECT_EQ(record.m_peakIndex, 600);
    EXPECT_EQ(camera.m_peakLevel, 900);
}

// A pixel has to exceed the lowest entry of the list to enter it. Pixels 0 to 9 push out the
// initial zeros; the 7s after them are equal and stay out, which leaves index 9.
TEST(TrackPeak, IgnoresEqualValuesAfterTheFirst) {
    CCameraDevice camera;
    CImageRecord record;
    record.Resize(20, 20);
    std::fill(record.m_pixels.begin(), record.m_pixels.end(), 7);
    camera.TrackPeak(record);
    EXPECT_EQ(record.m_peakValue, 7);
    EXPECT_EQ(record.m_peakIndex, 9); // first ten pixels fill the list
}

// Rows of 150 pixels: two whole runs of the fast scan and a tail of 22. Distinct values in a
// shuffled order put the ten highest anywhere, the tail and run edges included.
TEST(TrackPeak, TenthHighestWhereverTheHighestLie) {
    constexpr int kWidth = 150;
    constexpr int kHeight = 40;
    std::vector<int> values(kWidth * kHeight);
    // The 6000 values run from -1000 to 4999 without a repeat, so the tenth highest has one
    // possible index.
    std::iota(values.begin(), values.end(), -1000);
    // A fixed seed gives the same order on each run of a build.
    std::mt19937 generator(7);
    const struct {
        const char* name;
        std::vector<int> highAt; // where the eleven highest go, in falling order
    } cases[] = {
        {"shuffled", {}},
        {"run edges and tail", {63, 64, 127, 128, 149, 150 + 149, 5999, 5850, 5977, 6000 - 23, 0}},
        {"rising along one row",
         {3000, 3001, 3002, 3003, 3004, 3005, 3006, 3007, 3008, 3009, 3010}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::shuffle(values.begin(), values.end(), generator);
        if (!c.highAt.empty()) {
            // Move the eleven highest values to the chosen places, the highest first.
            for (std::size_t k = 0; k < c.highAt.size(); ++k) {
                // The k-th highest value: 4999 for k = 0 down to 4989 for k = 10.
                const int value = kWidth * kHeight - 1001 - static_cast<int>(k);
                const auto from = std::find(values.begin(), values.end(), value);
                // Swapping keeps the array a permutation of the same values. The chosen places are
                // distinct, so a later swap does not move a value that was already placed.
                std::iter_swap(from, values.begin() + c.highAt[k]);
            }
        }
        CImageRecord record;
        record.Resize(kWidth, kHeight);
        std::copy(values.begin(), values.end(), record.m_pixels.begin());
        CCameraDevice camera;
        camera.TrackPeak(record);
        // 6000 - 1001 - 9 = 4990, nine below the highest.
        const int tenth = kWidth * kHeight - 1001 - 9;
        EXPECT_EQ(record.m_peakValue, tenth);
        EXPECT_EQ(camera.m_peakLevel, tenth);
        EXPECT_EQ(record.m_pixels[static_cast<std::size_t>(record.m_peakIndex)], tenth);
        if (!c.highAt.empty()) {
            // Place 9 in the falling order holds the tenth highest. The eleventh, at place 10,
            // must not be the one reported.
            EXPECT_EQ(record.m_peakIndex, c.highAt[9]);
        }
    }
}

// A whole frame's peak is tracked while it is converted. Its pixels are cleared after the
// conversion, so that only the tracked figures can give the peak, which must be what a scan of
// the converted pixels finds, for every way a row is converted.
TEST(TrackPeak, TrackedWhileConvertingAsAScanFindsIt) {
    SensorScope sensor(false);
    constexpr int kWidth = 2048;
    constexpr int kHeight = 1088;
    // The three ways a row is converted: 4 taps, 16 taps, and 4 taps with a gain.
    const struct Layout {
        const char* name;
        int bits;
        float gain;
    } layouts[] = {{"12 bits", 12, 1.0f}, {"10 bits, 16 taps", 10, 1.0f}, {"gain", 12, 1.5f}};
    // Stream place of column c in a row of `taps` mirrored runs.
    const auto streamIndex = [](int taps, int c) {
        // The inverse of the tap layout: it says which stream value ends up in column c. With 4
        // taps, column 1535 gives mirrored = 512, which is position 0 of tap 1, so stream value 1.
        const int run = kWidth / taps;
        const int mirrored = kWidth - 1 - c;
        return taps * (mirrored % run) + mirrored / run;
    };
    std::mt19937 generator(11);
    const struct Frame {
        const char* name;
        // A std::function, because the random frame captures the generator by reference; it must
        // be called once for each pixel, as each call draws a new word.
        std::function<int(int row, int column)> value;
    } frames[] = {
        {"ties on a flat frame: the first ten stay",
         [](int row, int column) { return (row % 97 == 5 && column % 301 == 63) ? 3000 : 100; }},
        {"the highest in the last row, at run edges",
         [](int row, int column) {
             // The high values sit on both sides of 64-pixel and tap edges, and in the last row,
             // so the list fills up late and a scan that stops short would miss them.
             if (row == kHeight - 1 && (column == 63 || column == 64 || column == 1535 ||
                                        column == 2047 || column % 128 == 127)) {
                 return 4000 + column % 5;
             }
             return (row * 7 + column * 3) % 200;
         }},
        {"rising row by row", [](int row, int column) { return 2 * row + column % 7; }},
        {"random words, the top bit included",
         [&](int, int) { return static_cast<int>(generator() & 0xFFFF); }},
    };
    for (const Layout& layout : layouts) {
        for (const Frame& frame : frames) {
            SCOPED_TRACE(std::string(layout.name) + ", " + frame.name);
            CCameraDevice camera;
            camera.m_bits = layout.bits;
            camera.m_gain = layout.gain;
            camera.m_rows = kHeight;
            camera.m_firstRow = 0;
            prepareFrame(camera);
            const int taps = layout.bits == 10 ? 16 : 4;
            for (int r = 0; r < kHeight; ++r) {
                for (int c = 0; c < kWidth; ++c) {
                    putValue(camera,
                             static_cast<std::size_t>(r) * kWidth +
                                 static_cast<std::size_t>(streamIndex(taps, c)),
                             frame.value(r, c));
                }
            }
            CImageRecord record;
            record.Resize(kWidth, kHeight);
            ASSERT_EQ(camera.ConvertWholeFrame(record), CCameraDevice::WholeFrame::Converted);
            // A copy of the converted pixels goes to a second camera that converted nothing, so
            // its peak comes from a plain scan and serves as the reference.
            CImageRecord scanned = record;
            CCameraDevice reference;
            reference.TrackPeak(scanned);
            std::fill(record.m_pixels.begin(), record.m_pixels.end(), 0);
            // Passing true says the pixels are unchanged since the conversion, which lets the
            // camera use its tracked figures. They were cleared one line earlier, so a scan here
            // would report 0.
            camera.TrackPeak(record, true);
            EXPECT_EQ(record.m_peakValue, scanned.m_peakValue);
            EXPECT_EQ(record.m_peakIndex, scanned.m_peakIndex);
            EXPECT_EQ(record.m_darkTestMinimum, scanned.m_darkTestMinimum);
            EXPECT_EQ(camera.m_peakLevel, reference.m_peakLevel);
            // The whole list is compared, not just its lowest entry, so the order in which ties
            // entered it must agree too.
            EXPECT_EQ(camera.m_topValues, reference.m_topValues);
            EXPECT_EQ(camera.m_topIndices, reference.m_topIndices);
            // Rules out agreement by accident, such as both cameras reporting 0.
            EXPECT_GT(scanned.m_peakValue, 100);
            // Pixels changed after the conversion are read again.
            camera.TrackPeak(record, false);
            // With false the tracked figures are dropped and the cleared pixels are scanned, hence
            // 0.
            EXPECT_EQ(record.m_peakValue, 0);
        }
    }
}

// The row runs the conversion gathers for the analysis are those of the pixels it wrote, and
// describe only that array while the caller says it is unchanged.
TEST(ConvertFrame, RowRunsAreThoseOfThePixelsWritten) {
    SensorScope sensor(false);
    constexpr int kWidth = 2048;
    constexpr int kHeight = 1088;
    // The checks below step 64 pixels a run and rely on kRun being 64, which makes 32 runs a row.
    constexpr int kRuns = kWidth / PixelRunSummary::kRun;
    const auto streamIndex = [](int taps, int c) {
        const int run = kWidth / taps;
        const int mirrored = kWidth - 1 - c;
        return taps * (mirrored % run) + mirrored / run;
    };
    std::mt19937 generator(5);
    const struct Case {
        const char* name;
        int bits;
        float gain;
        // Expected for 12 bits without gain; the 16-tap layout and a gain give no summary.
        bool runs; // whether the conversion makes them
        std::function<int(int row, int column)> value;
    } cases[] = {
        {"random words, the top bit included", 12, 1.0f, true,
         [&](int, int) { return static_cast<int>(generator() & 0xFFFF); }},
        {"every word at its largest", 12, 1.0f, true, [](int, int) { return 0xFFFF; }},
        {"one value per run, at tap edges", 12, 1.0f, true,
         [](int row, int column) {
             // One value in each run, at its first pixel in even rows and at its last in odd ones,
             // from 1000 to 1031. A run boundary off by one pixel would count it in the
             // neighbouring run.
             return column % 64 == (row % 2 == 0 ? 0 : 63) ? 1000 + column / 64 : 0;
         }},
        {"10 bits, 16 taps", 10, 1.0f, false, [](int row, int column) { return row + column; }},
        {"gain", 12, 1.5f, false, [](int row, int column) { return row + column; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CCameraDevice camera;
        camera.m_bits = c.bits;
        camera.m_gain = c.gain;
        camera.m_rows = kHeight;
        camera.m_firstRow = 0;
        prepareFrame(camera);
        const int taps = c.bits == 10 ? 16 : 4;
        for (int r = 0; r < kHeight; ++r) {
            for (int col = 0; col < kWidth; ++col) {
                putValue(camera,
                         static_cast<std::size_t>(r) * kWidth +
                             static_cast<std::size_t>(streamIndex(taps, col)),
                         c.value(r, col));
            }
        }
        CImageRecord record;
        record.Resize(kWidth, kHeight);
        ASSERT_EQ(camera.ConvertWholeFrame(record), CCameraDevice::WholeFrame::Converted);
        const PixelRunSummary* runs = camera.ConvertedRuns(record, true);
        // A null result is right for the layouts without runs; those cases end here, since there
        // is nothing to compare.
        ASSERT_EQ(runs != nullptr, c.runs);
        if (runs == nullptr) {
            continue;
        }
        EXPECT_TRUE(runs->noNegative);
        for (int r = 0; r < kHeight; ++r) {
            const std::int32_t* row = record.m_pixels.data() + static_cast<std::size_t>(r) * kWidth;
            // Being 64 bits wide, this also makes std::accumulate add in 64 bits, as the sum takes
            // the type of its start value.
            std::int64_t total = 0;
            for (int k = 0; k < kRuns; ++k) {
                // The maxima take 32 entries a row. The prefix sums below take 33, one more for
                // the row's end, so the two arrays need different row steps.
                const std::size_t at = static_cast<std::size_t>(r) * kRuns + k;
                ASSERT_EQ(runs->runMaxima[at], *std::max_element(row + 64 * k, row + 64 * k + 64))
                    << "row " << r << " run " << k;
                // Entry k is the sum of the runs before run k, so entry 0 is 0 and the sum of run
                // k is entry k + 1 minus entry k.
                ASSERT_EQ(runs->runPrefix[static_cast<std::size_t>(r) * (kRuns + 1) + k], total)
                    << "row " << r << " run " << k;
                total = std::accumulate(row + 64 * k, row + 64 * k + 64, total);
            }
            // The extra entry closes the row and equals rowTotals; without it the last run's sum
            // could not be taken as a difference.
            ASSERT_EQ(runs->runPrefix[static_cast<std::size_t>(r) * (kRuns + 1) + kRuns], total);
            ASSERT_EQ(runs->rowTotals[static_cast<std::size_t>(r)], total) << "row " << r;
        }
        // Not for a changed array, nor for a copy of it.
        EXPECT_EQ(camera.ConvertedRuns(record, false), nullptr);
        // Equal pixels are not enough: the summary belongs to the array that was converted, and
        // the copy has its own.
        const CImageRecord copy = record;
        EXPECT_EQ(camera.ConvertedRuns(copy, true), nullptr);
        // Nor once the next conversion has begun elsewhere.
        CImageRecord other;
        camera.m_newFrame = true;
        // With a gain the next conversion makes no runs, so neither the old record nor the new one
        // may get the earlier summary.
        camera.m_gain = 1.5f;
        ASSERT_TRUE(camera.ConvertFrame(other));
        EXPECT_EQ(camera.ConvertedRuns(record, true), nullptr);
        EXPECT_EQ(camera.ConvertedRuns(other, true), nullptr);
    }
}

// The dark test reads the pixels whatever the conversion tracked.
TEST(TrackPeak, DarkTestReadsTheConvertedPixels) {
    SensorScope sensor(false);
    CCameraDevice camera;
    camera.m_rows = 1088;
    camera.m_firstRow = 0;
    prepareFrame(camera);
    for (std::size_t k = 0; k < 2048 * 1088; ++k) {
        // Values run from 3 to 19, all under the 12-bit dark threshold of 20, and 3 occurs far
        // more than ten times, so the dark minimum is 3.
        putValue(camera, k, static_cast<int>(k % 17) + 3);
    }
    CImageRecord record;
    record.Resize(2048, 1088);
    ASSERT_EQ(camera.ConvertWholeFrame(record), CCameraDevice::WholeFrame::Converted);
    CImageRecord scanned = record;
    // The reference camera converted nothing and so scans; it must find the minimum before the
    // other camera's result means anything.
    CCameraDevice reference;
    reference.m_darkTest = 1;
    reference.TrackPeak(scanned);
    ASSERT_EQ(scanned.m_darkTestMinimum, 3);
    camera.m_darkTest = 1;
    // Although the caller says the pixels are unchanged, the tracked figures describe the highest
    // values only, and the minimum has to come from the pixels.
    camera.TrackPeak(record, true);
    EXPECT_EQ(record.m_darkTestMinimum, 3);
    EXPECT_EQ(record.m_peakIndex, scanned.m_peakIndex);
}

TEST(TrackPeak, AllBelowZeroKeepsZero) {
    CCameraDevice camera;
    CImageRecord record;
    // Rows of 130 are two runs of 64 and a tail of 2, so the negative values pass through both
    // parts of the scan.
    record.Resize(130, 3);
    std::fill(record.m_pixels.begin(), record.m_pixels.end(), -5);
    camera.TrackPeak(record);
    // The list starts with zeros at index 0, and -5 does not exceed them.
    EXPECT_EQ(record.m_peakValue, 0);
    EXPECT_EQ(record.m_peakIndex, 0);
}

// What to put inside the margin and the minimum it must give.
struct DarkCase {
    const char* name;
    int lowCount; // pixels at 1..lowCount inside the margin
    int zeros;    // zero pixels inside the margin
    int bright;   // pixels above the threshold inside the margin
    bool ir;
    int expected;
};

class DarkTest : public ::testing::TestWithParam<DarkCase> {};

// The test builds an image with a known number of dark pixels inside the margin and expects the
// largest of the ten lowest, or 0 when there are too many zeros.
TEST_P(DarkTest, MinimumOfTheDarkestPixels) {
    const auto& c = GetParam();
    CCameraDevice camera;
    camera.m_darkTest = 1;
    camera.m_irCorrection = c.ir;
    CImageRecord record;
    record.m_bits = 12;
    // Of the 60 rows and columns, 11 to 49 count, an inner square of 39 x 39 = 1521 pixels.
    record.Resize(60, 60);
    // Threshold at 12 bits: truncate(4096 x 0.005) = 20 (80 with the IR correction).
    std::fill(record.m_pixels.begin(), record.m_pixels.end(), 3000);
    // The margin (rows and columns 0..10 and the last 10) never counts.
    for (int r = 0; r < 60; ++r) {
        for (int col = 0; col < 60; ++col) {
            if (r <= 10 || r >= 50 || col <= 10 || col >= 50) {
                // A margin of 1 lies below the low values used inside, so counting margin pixels
                // would pull the result down to 1.
                record.m_pixels[static_cast<std::size_t>(r * 60 + col)] = 1;
            }
        }
    }
    int k = 0;
    // Places successive values row by row in the inner square; k is the number placed so far.
    // Value 40, with k = 39, goes to row 12, column 11.
    auto inside = [&](int value) {
        const int r = 11 + k / 39;
        const int col = 11 + k % 39;
        record.m_pixels[static_cast<std::size_t>(r * 60 + col)] = value;
        ++k;
    };
    for (int i = 0; i < c.lowCount; ++i) {
        // Counts down from 20, so twelve values reach 9 and three stop at 18.
        inside(20 - i);
    }
    for (int i = 0; i < c.zeros; ++i) {
        inside(0);
    }
    if (c.bright == 0) {
        // Everything else inside is dark too, at a value above the list.
        while (k < 39 * 39) {
            // 79 is just under the raised threshold of 80 and would be ignored without the
            // correction. In the other case the rest becomes zeros, 1521 in all and well over the
            // 100 allowed.
            inside(c.ir ? 79 : 0);
        }
    }
    camera.TrackPeak(record);
    EXPECT_EQ(record.m_darkTestMinimum, c.expected) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DarkTest,
    ::testing::Values(
        // Twelve low values 20..9: the ten lowest are 9..18, the largest of them 18.
        DarkCase{"twelve low", 12, 0, 1, false, 18},
        // Fewer than ten low values: the list still holds full scale.
        DarkCase{"three low", 3, 0, 1, false, 4096},
        // More than 100 zeros: no minimum.
        DarkCase{"many zeros", 12, 101, 1, false, 0}, DarkCase{"100 zeros", 12, 100, 1, false, 18},
        // All inside pixels zero: nothing seen, full scale kept, and too many zeros anyway.
        DarkCase{"all zero", 0, 0, 0, false, 0},
        // With the IR correction the threshold is four times higher (79 counts).
        DarkCase{"ir threshold", 0, 0, 0, true, 79}),
    [](const auto& info) {
        const auto& c = info.param;
        return lumetra::test::caseName(c.name);
    });

// --- Dark statistics ----------------------------------------------------------------------------

TEST(ComputeDarkStatistics, FourCornerPatches) {
    SensorScope sensor(false);
    CCameraDevice camera;
    // The rest of the frame is 200, far from the patch values, so a patch read from the wrong
    // place would move the mean. Patches are written one byte a pixel, with m_width bytes to a
    // row.
    camera.m_rawFrame.assign(static_cast<std::size_t>(camera.m_width) * camera.m_height * 2, 200);
    const int w = camera.m_width;
    const int h = camera.m_height;
    // Sets one 20 by 20 patch, 400 bytes, given its top left corner.
    auto fill = [&](int top, int left, int value) {
        for (int r = top; r < top + 20; ++r) {
            for (int c = left; c < left + 20; ++c) {
                camera.m_rawFrame[static_cast<std::size_t>(r) * w + c] =
                    static_cast<std::uint8_t>(value);
            }
        }
    };
    fill(0, 0, 10);
    fill(0, w - 20, 20);
    fill(h - 20, 0, 30);
    fill(h - 20, w - 20, 41);
    // Patch means 10, 20, 30, 41: M = 25.25, mean 25, sigma = sqrt(mean of (b - M)^2).
    camera.ComputeDarkStatistics();
    // The mean of 25.25 is stored as a whole number, cut to 25.
    EXPECT_EQ(camera.m_darkMean, 25);
    const double m = 25.25;
    // The deviation is taken from 25.25, not from the stored 25. The squares add up to 530.75, a
    // quarter of it is 132.6875, and the root is about 11.52.
    const double expected = std::sqrt(
        ((10 - m) * (10 - m) + (20 - m) * (20 - m) + (30 - m) * (30 - m) + (41 - m) * (41 - m)) /
        4.0);
    EXPECT_NEAR(camera.m_darkSigma, expected, 1e-12);
}

TEST(ComputeDarkStatistics, PatchMeanTruncated) {
    SensorScope sensor(false);
    CCameraDevice camera;
    camera.m_rawFrame.assign(static_cast<std::size_t>(camera.m_width) * camera.m_height * 2, 0);
    camera.m_rawFrame[0] = 255; // 255 / 400 truncates to 0 in its patch mean
    camera.ComputeDarkStatistics();
    EXPECT_EQ(camera.m_darkMean, 0);
    // All patch means are 0, so the deviation is taken about 0 over the 1600 patch pixels: 255 /
    // 40 = 6.375. Taking it about the true mean of 0.16 would miss the tolerance.
    EXPECT_NEAR(camera.m_darkSigma, std::sqrt(255.0 * 255.0 / 1600.0), 1e-12);
}

// --- Exposure -----------------------------------------------------------------------------------

TEST(Exposure, ApplyCapsAt200ms) {
    CCameraDevice camera;
    // The argument is in milliseconds and m_exposure in seconds; 500 is cut to 200 before the line
    // count is worked out.
    camera.ApplyExposure(500.0f);
    EXPECT_FLOAT_EQ(camera.m_exposure, 0.2f);
    EXPECT_EQ(camera.m_lpszRegisters.exposureLines(), 19375u);
    camera.ApplyExposure(1.0f);
    // Lines are not proportional to the time: 19375 / 200 would give about 97 for 1 ms, while the
    // register holds 92.
    EXPECT_EQ(camera.m_lpszRegisters.exposureLines(), 92u);
    camera.m_bits = 10;
    // The depth is read when the exposure is applied, so changing m_bits calls for another
    // ApplyExposure; 1 ms is then 111 lines.
    camera.ApplyExposure(1.0f);
    EXPECT_EQ(camera.m_lpszRegisters.exposureLines(), 111u);
}

// An exposure and a peak going in, and the exposure after one decision.
struct AeCase {
    const char* name;
    int bits;
    float exposureMs;
    int peak;
    float expectedMs;
};

class AutoExposureStep : public ::testing::TestWithParam<AeCase> {};

// One decision takes three frames: -1 -> -2 -> level -> act.
TEST_P(AutoExposureStep, ActsOnTheLevelOfTheSecondFrame) {
    const auto& c = GetParam();
    CCameraDevice camera;
    camera.m_bits = c.bits;
    camera.m_exposure = c.exposureMs / 1000.0f;
    // The test sets m_exposure directly, so the register is brought into line by hand before the
    // first step.
    camera.m_lpszRegisters.setExposure(camera.m_exposure, c.bits);
    camera.m_peakLevel = c.peak;
    EXPECT_FALSE(camera.UpdateAutoExposure());
    EXPECT_FLOAT_EQ(camera.m_aeLevel, -2.0f);
    EXPECT_FALSE(camera.UpdateAutoExposure());
    // The peak is stored as a fraction of 2 to the power of the depth, for example 2048 / 4096 =
    // 0.5.
    EXPECT_FLOAT_EQ(camera.m_aeLevel, static_cast<float>(c.peak) / float(1 << c.bits));
    camera.m_peakLevel = 0; // later frames do not count for this decision
    camera.UpdateAutoExposure();
    // The tolerance is relative, 0.00001 of the expected value, so it is as strict at 0.06 ms as
    // at 200 ms.
    EXPECT_NEAR(camera.m_exposure * 1000.0f, c.expectedMs, c.expectedMs * 1e-5) << c.name;
    // Back at -1, so the next decision again waits for frames taken with the new exposure.
    EXPECT_FLOAT_EQ(camera.m_aeLevel, -1.0f);
    // The register must hold the line count of the new exposure, or the camera would go on with
    // the old one.
    EXPECT_EQ(camera.m_lpszRegisters.exposureLines(),
              CameraControlBlock::exposureLines(camera.m_exposure, c.bits));
}

// The target is 85 % of full scale. Half scale at 10 ms asks for 10 x 0.85 / 0.5 = 17 ms and gets
// the nearest line, 16.994976. The dark case multiplies by 17, so 12 ms would be 204 and is cut to
// 200. Quartering 0.1 ms gives 0.025, which is raised to the lower limit of 0.06.
INSTANTIATE_TEST_SUITE_P(
    Steps, AutoExposureStep,
    ::testing::Values(AeCase{"saturated 12 bit quarters", 12, 100.0f, 4095, 25.0f},
                      AeCase{"saturated 10 bit halves", 10, 100.0f, 1023, 50.0f},
                      AeCase{"dark x17", 12, 1.0f, 0, 17.0f},
                      AeCase{"dark capped", 12, 12.0f, 0, 200.0f},
                      AeCase{"in band", 12, 10.0f, 3482, 10.0f}, // 0.85
                      // The line count nearest to 85 %, 1642, and half a line above it.
                      AeCase{"half scale", 12, 10.0f, 2048, 16.994976f},
                      // Bright but below saturation: scaled down, not quartered, which would
                      // land at 23 % and come back here.
                      AeCase{"bright, not saturated", 12, 0.234f, 3760, 0.214656f},
                      AeCase{"shortest and dim", 12, 0.06f, 893, 0.214656f},
                      // At one line the next would overshoot more than this is too bright.
                      AeCase{"nearest line is the present one", 12, 0.06f, 3768, 0.06f},
                      AeCase{"quarter quartered to limit", 12, 0.1f, 4095, 0.06f}),
    [](const auto& info) {
        const auto& c = info.param;
        return lumetra::test::caseName(c.name);
    });

TEST(Exposure, ManualModeOnlyAppliesPendingRequest) {
    CCameraDevice camera;
    camera.m_autoExposure = false;
    camera.m_peakLevel = 4095;
    // Four calls are one more than an automatic decision takes, and the peak is saturated, so any
    // automatic step would have shortened the exposure.
    for (int i = 0; i < 4; ++i) {
        camera.UpdateAutoExposure();
    }
    EXPECT_FLOAT_EQ(camera.m_exposure, 0.2f);
    EXPECT_FLOAT_EQ(camera.m_aeLevel, -1.0f);
    camera.m_requestedExposureMs = 500.0f;
    camera.m_exposurePending = true;
    camera.UpdateAutoExposure();
    // A request is used once. The flag goes down when it is applied, and later frames do not apply
    // it again.
    EXPECT_FALSE(camera.m_exposurePending);
    EXPECT_FLOAT_EQ(camera.m_exposure, 0.2f);
    camera.m_requestedExposureMs = 0.01f;
    camera.m_exposurePending = true;
    camera.UpdateAutoExposure();
    // 0.01 ms is raised to the shortest exposure, 0.06 ms, which is one line.
    EXPECT_FLOAT_EQ(camera.m_exposure, 0.00006f);
    EXPECT_EQ(camera.m_lpszRegisters.exposureLines(), 1u);
}

TEST(Exposure, PendingRequestWinsInAutomaticModeAndRestartsCycle) {
    CCameraDevice camera;
    camera.m_peakLevel = 4095;
    camera.UpdateAutoExposure();
    camera.UpdateAutoExposure(); // level stored
    camera.m_requestedExposureMs = 5.0f;
    camera.m_exposurePending = true;
    // This third call would otherwise act on the stored saturated level and quarter 200 ms to 50.
    // The request takes its place, and the level goes back to -1 because it was measured at the
    // old exposure.
    camera.UpdateAutoExposure();
    EXPECT_FLOAT_EQ(camera.m_exposure, 0.005f);
    EXPECT_FLOAT_EQ(camera.m_aeLevel, -1.0f);
}

// --- Active area and addressing -----------------------------------------------------------------

TEST(RegionOfInterest, RoundsRowsAndCountsFirstLineFromBottom) {
    SensorScope sensor(false);
    CCameraDevice camera;
    // The arguments are top, left, bottom, right. The 100 rows are rounded up to a multiple of 32,
    // 128, in the word at byte 1; the word at byte 3 is the first line counted from the bottom,
    // 1088 - 1088 = 0.
    camera.SetRegionOfInterest(988, 0, 1088, 100);
    EXPECT_EQ(camera.m_lpszRegisters.u16(1), 128);
    EXPECT_EQ(camera.m_lpszRegisters.u16(3), 0);
    EXPECT_TRUE(camera.m_areaActive);
    EXPECT_FALSE(camera.m_areaChanged);
    camera.SetRegionOfInterest(0, 0, 1088, 2048);
    // The whole sensor does not count as an active area, so choosing it turns the windowing off
    // again.
    EXPECT_FALSE(camera.m_areaActive);
    EXPECT_EQ(camera.m_lpszRegisters.u16(1), 1088);
}

TEST(RegionOfInterest, NeverReachesPastTheSensor) {
    SensorScope sensor(false);
    CCameraDevice camera;
    // A 20-line area at the top of the image: 32 lines are read, ending at the last line.
    camera.SetRegionOfInterest(0, 0, 20, 64);
    EXPECT_EQ(camera.m_lpszRegisters.u16(1), 32);
    EXPECT_EQ(camera.m_lpszRegisters.u16(3), 1088 - 32);
    // An area below the sensor's edge is cut at the edge.
    camera.SetRegionOfInterest(1000, 1900, 1200, 2300);
    EXPECT_EQ(camera.m_area, (CameraRect{1900, 1000, 2048, 1088}));
    // After the cut, rows 1000 to 1088 are 88 lines, rounded up to 96.
    EXPECT_EQ(camera.m_lpszRegisters.u16(1), 96);
    EXPECT_EQ(camera.m_lpszRegisters.u16(3), 0);
}

// With a pixel factor of 2 the request for a 100 by 100 area is ignored: area and row count stay
// those of the full sensor.
TEST(RegionOfInterest, KeptInTwoByTwoModes) {
    SensorScope sensor(false);
    CCameraDevice camera;
    camera.m_pixelFactor = 2;
    camera.SetRegionOfInterest(0, 0, 100, 100);
    EXPECT_EQ(camera.m_area, (CameraRect{0, 0, 2048, 1088}));
    EXPECT_EQ(camera.m_lpszRegisters.u16(1), 1088);
}

// Register values and active area expected after a change to the mode. The field sub is the value
// expected in both bytes 35 and 37.
struct BinningCase {
    int mode;
    std::uint16_t rows;
    std::uint8_t mode134;
    std::uint8_t factor140;
    std::uint8_t sub;
    CameraRect area;
};

class Binning : public ::testing::TestWithParam<BinningCase> {};

TEST_P(Binning, WritesAddressingAndResetsWindow) {
    const auto& c = GetParam();
    SensorScope sensor(true);
    CCameraDevice camera;
    // A former active area.
    camera.SetRegionOfInterest(0, 0, 100, 100);
    // Leaves a small window in the fields, 128 rows from 2048 - 128 = 1920, so the test can tell
    // that the mode change resets it.
    camera.m_rows = 128;
    camera.m_firstRow = 1920;
    // A new camera is already in mode 0, and a request equal to the applied mode does nothing.
    // Mode 2 is applied first so that going back to 0 is a real change.
    if (c.mode == 0) {
        camera.m_requestedAddressingMode = 2;
        camera.m_requestedPixelFactor = 2;
        camera.ApplyBinningMode();
    }
    camera.m_requestedAddressingMode = c.mode;
    camera.m_requestedPixelFactor = c.mode == 0 ? 1 : 2;
    camera.ApplyBinningMode();
    EXPECT_EQ(camera.m_lpszRegisters.u16(1), c.rows);
    EXPECT_EQ(camera.m_lpszRegisters[134], c.mode134);
    EXPECT_EQ(camera.m_lpszRegisters[140], c.factor140);
    EXPECT_EQ(camera.m_lpszRegisters[35], c.sub);
    EXPECT_EQ(camera.m_lpszRegisters[37], c.sub);
    EXPECT_EQ(camera.m_area, c.area);
    EXPECT_TRUE(camera.m_areaChanged);
    // The window is checked for the two 2x2 modes, where the small window set above must give way
    // to the full sensor.
    if (c.mode != 0) {
        EXPECT_EQ(camera.m_rows, 2048);
        EXPECT_EQ(camera.m_firstRow, 0);
        EXPECT_EQ(camera.m_lpszRegisters.u16(3), 0);
        // A whole 2x2 frame is H x 1024 bytes.
        EXPECT_EQ(camera.FrameLength(), 2048u * 1024u);
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, Binning,
                         ::testing::Values(BinningCase{0, 2048, 1, 1, 0, {0, 0, 2048, 2048}},
                                           BinningCase{1, 2048, 0x81, 1, 0, {0, 1024, 1024, 2048}},
                                           BinningCase{2, 1024, 1, 2, 1, {0, 1024, 1024, 2048}}),
                         [](const auto& info) {
                             const auto& c = info.param;
                             return lumetra::test::caseName("mode", c.mode);
                         });

TEST(Binning, NothingWhenRequestEqualsApplied) {
    CCameraDevice camera;
    // An area no reset would produce, so it shows whether ApplyBinningMode took any action.
    camera.m_area = {5, 5, 50, 50};
    camera.ApplyBinningMode();
    EXPECT_EQ(camera.m_area, (CameraRect{5, 5, 50, 50}));
    EXPECT_FALSE(camera.m_areaChanged);
}

TEST(CameraDevice, StartWithoutDirtySettingsSendsNothing) {
    CCameraDevice camera;
    // With no settings waiting there is no control block to send, and StartAcquisition returns
    // false. It still marks a frame as requested and leaves register 128 at 0.
    camera.m_settingsDirty = false;
    EXPECT_FALSE(camera.StartAcquisition(false));
    EXPECT_TRUE(camera.m_frameRequested);
    EXPECT_EQ(camera.m_lpszRegisters[128], 0);
}

TEST(CameraDevice, SerialNumberKeepsDigitsOnly) {
    CCameraDevice camera;
    camera.m_identity.setSerialChars("12A456");
    // The A is dropped rather than replaced, which makes the number one character shorter than the
    // field.
    EXPECT_EQ(camera.GetSerialNumber(), "12456");
}

TEST(CameraDevice, DescriptionAndModelName) {
    EXPECT_EQ(GetCameraDescription(), "USB3.0 Beam Profiling Camera");
    {
        // The inner block ends the first scope, and restores the flag, before the second scope
        // saves it.
        SensorScope sensor(true);
        EXPECT_EQ(GetCameraModelName(), "Lumetra-B40");
    }
    SensorScope sensor(false);
    EXPECT_EQ(GetCameraModelName(), "Lumetra-A30");
}

TEST(CameraDevice, ConstructionFollowsSensorFlag) {
    SensorScope sensor(true);
    // Built after the scope, since the sensor's size is taken during construction; a later change
    // of the flag is not what this test covers.
    CCameraDevice camera;
    EXPECT_EQ(camera.m_height, 2048);
    EXPECT_EQ(camera.m_rows, 2048);
    EXPECT_EQ(camera.m_area, (CameraRect{0, 0, 2048, 2048}));
    EXPECT_EQ(camera.m_lpszRegisters[86], 14);
    EXPECT_EQ(camera.m_registersApplied, 1);
    // The default exposure of 200 ms is already in the control block before any ApplyExposure
    // call.
    EXPECT_EQ(camera.m_lpszRegisters.exposureLines(), 19375u);
}

// --- Register file and script -------------------------------------------------------------------

TEST(RegisterFile, SavesFixedLinesWithCrLfAndNoFinalLineEnd) {
    TempDir dir;
    CCameraDevice camera;
    // Bytes 2 and 3 are written as the two parts of the firmware number, 1.70, and bytes 32 and 33
    // as Register121 for 10 and 12 bits. The other register lines come from the values a new
    // camera starts with.
    camera.m_identity[2] = 1;
    camera.m_identity[3] = 70;
    camera.m_identity.setSerialChars("123456");
    camera.m_identity[32] = 5;
    camera.m_identity[33] = 6;
    camera.m_identity.setCalibrationTime(1700000000);
    camera.SaveRegisterFile(dir / "cal.txt");
    // The whole text is compared, so a change in the order of the lines, the spacing or the
    // missing last line end breaks it.
    EXPECT_EQ(readFile(dir / "cal.txt"),
              "Version: 2\r\nFirmware: 1.70\r\n"
              "Register98_10: 108\r\nRegister99_10: 108\r\nRegister100_10: 139\r\n"
              "Register101_10: 63\r\nRegister102_10: 1\r\nRegister103_10: 57\r\n"
              "Register121_10: 5\r\n"
              "Register98_12: 109\r\nRegister99_12: 109\r\nRegister100_12: 134\r\n"
              "Register101_12: 62\r\nRegister102_12: 1\r\nRegister103_12: 57\r\n"
              "Register121_12: 6\r\n"
              "SerialNumber: 123456\r\nCalibrationTime: 1700000000");
}

TEST(RegisterFile, RoundTripKeepsEveryField) {
    TempDir dir;
    CCameraDevice source;
    // Twelve distinct values, 205 to 216, so two fields swapped between saving and loading would
    // not compare equal.
    for (std::size_t i = 5; i <= 16; ++i) {
        source.m_identity[i] = static_cast<std::uint8_t>(200 + i);
    }
    source.m_identity[0] = 1;
    source.m_identity[2] = 2;
    source.m_identity[3] = 5;
    source.m_identity[32] = 77;
    source.m_identity[33] = 88;
    source.m_identity.setSerialChars("654321");
    // Above 2^31: saved as its low 32 bits, a negative number, and loaded back as that.
    source.m_identity.setCalibrationTime(3000000000LL);
    source.SaveRegisterFile(dir / "cal.txt");
    // 3000000000 - 4294967296 = -1294967296, the low 32 bits read as a signed number.
    EXPECT_NE(readFile(dir / "cal.txt").find("CalibrationTime: -1294967296"), std::string::npos);

    CCameraDevice target;
    target.LoadRegisterFile(dir / "cal.txt");
    // The time is the one field that does not survive unchanged, so it is replaced in the copy.
    // The comparison covers the whole identity, including bytes the file does not carry.
    auto expected = source.m_identity;
    expected.setCalibrationTime(-1294967296LL);
    EXPECT_EQ(target.m_identity, expected);
}

TEST(RegisterFile, MissingFileChangesNothing) {
    TempDir dir;
    CCameraDevice camera;
    const auto before = camera.m_identity;
    camera.LoadRegisterFile(dir / "absent.txt");
    EXPECT_EQ(camera.m_identity, before);
    // Saving into a directory that does not exist must fail quietly and must not create it.
    camera.SaveRegisterFile(dir / "no-such-dir" / "x.txt");
    EXPECT_FALSE(fs::exists(dir / "no-such-dir" / "x.txt"));
}

TEST(RegisterScript, AppliesLowBytesAndReportsBadLines) {
    TempDir dir;
    ScriptedResponder responder;
    CCameraDevice camera;
    writeFile(dir / "script.txt", "m_lpszRegisters[42] = 300\r\n"
                                  "m_lpszRegisters[0x2B]=0x10\n"
                                  "garbage\n"
                                  "m_lpszRegisters[256] = 1\n"
                                  "m_lpszRegisters[255] = 9\n"
                                  "m_lpszRegisters[7] =\n"
                                  "\n");
    // Index and value may be decimal or hexadecimal, with or without blanks around the equals
    // sign. A bad line is reported and skipped, and the lines after it still apply.
    camera.LoadRegisterScript(dir / "script.txt");
    // The low byte is kept: 300 - 256 = 44. The next line writes 0x10 = 16 to byte 0x2B = 43.
    EXPECT_EQ(camera.m_lpszRegisters[42], 44);
    EXPECT_EQ(camera.m_lpszRegisters[43], 16);
    EXPECT_EQ(camera.m_lpszRegisters[7], 0);
    // Lines are counted from 0. The reports are for the text without an assignment, index 256
    // beyond the block, the missing value and the empty line.
    EXPECT_EQ(responder.texts(), (std::vector<std::string>{"Error line : 2", "Error line : 3",
                                                           "Error line : 5", "Error line : 6"}));
    // The identity follows the block's top bytes.
    EXPECT_EQ(camera.m_identity[0], 9);
    // The script set byte 255 of the block, which is identity byte 0; nothing in it reached
    // identity byte 1.
    EXPECT_EQ(camera.m_identity[1], 0);
}

// A line may hold 1024 characters besides its CR; one more and it is a bad line, whatever it
// says, and the lines after it are read as before. The last value given to a byte holds.
TEST(RegisterScript, LinesOfMoreThan1024CharactersAreBadLines) {
    const std::string assignment = "m_lpszRegisters[5] = 3";
    // Pads the assignment with blanks to an exact length. The length must not be less than the
    // assignment's own, as the subtraction is unsigned.
    const auto padded = [&](std::size_t length) {
        return assignment + std::string(length - assignment.size(), ' ');
    };
    struct Case {
        std::string line;
        bool applies;
    } cases[] = {
        {padded(1024) + "\r", true}, {padded(1024), true},  {padded(1025) + "\r", false},
        {padded(1025), false},       {padded(5000), false},
    };
    // The directory, responder and camera are new on each pass, so reports and register values do
    // not carry over between lengths.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.size());
        TempDir dir;
        ScriptedResponder responder;
        CCameraDevice camera;
        writeFile(dir / "script.txt",
                  "m_lpszRegisters[5] = 1\n" + c.line + "\nm_lpszRegisters[6] = 2\n");
        camera.LoadRegisterScript(dir / "script.txt");
        // The first line set byte 5 to 1. A rejected long line leaves that value, and an accepted
        // one replaces it with 3.
        EXPECT_EQ(camera.m_lpszRegisters[5], c.applies ? 3 : 1);
        // Shows that the rest of an overlong line is skipped up to its end and the following line
        // is read whole.
        EXPECT_EQ(camera.m_lpszRegisters[6], 2);
        // One report for the long line, even at 5000 characters; it is not split into several bad
        // lines.
        EXPECT_EQ(responder.texts(), c.applies ? std::vector<std::string>{}
                                               : std::vector<std::string>{"Error line : 1"});
    }
}

} // namespace
