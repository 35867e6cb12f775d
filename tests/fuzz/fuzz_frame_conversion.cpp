// The camera's frame data as the processing thread turns it into an image: the completed
// stream converted under the camera's bit depth, addressing (pixel factor), active-area rows,
// IR correction and gain, then oriented (every rotation and flip) and its peak tracked. The input
// is a 12-byte head choosing those settings, then the stream as the camera sent it (any length:
// a frame cut short is converted as far as it reaches).

#include "camera/CCameraDevice.h"
#include "camera/CImageRecord.h"
#include "tests/fuzz/FuzzSupport.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace {

// The checks over a whole image go without coverage hooks: they are the harness, not the reader,
// and with them every run would cost several times over.
__attribute__((no_sanitize("coverage"))) bool withinSixteenBits(const std::int32_t* pixels,
                                                                std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        if (pixels[i] < 0 || pixels[i] > 0xFFFF) {
            return false;
        }
    }
    return true;
}

// The sum of the values and the sum of their squares, both modulo 2^64: moving pixels keeps them.
__attribute__((no_sanitize("coverage"))) std::array<std::uint64_t, 2>
moments(const std::int32_t* pixels, std::size_t count) {
    std::array<std::uint64_t, 2> m{};
    for (std::size_t i = 0; i < count; ++i) {
        const auto v = static_cast<std::uint64_t>(static_cast<std::int64_t>(pixels[i]));
        m[0] += v;
        m[1] += v * v;
    }
    return m;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    constexpr std::size_t kHead = 12;
    if (size < kHead) {
        return 0;
    }
    const auto u16 = [&](std::size_t at) { return data[at] | (data[at + 1] << 8); };
    static const int kBits[] = {8, 10, 12, 10};
    static const int kRotations[] = {0, 90, 180, 270};
    const int bits = kBits[data[0] & 3];
    const int factor = (data[1] & 1) != 0 ? 2 : 1;
    const int rotation = kRotations[data[2] & 3];
    const int flip = (data[2] >> 2) & 3;
    const bool ir = (data[3] & 1) != 0;
    const bool fourMegapixel = (data[3] & 2) != 0;
    const float gain = (data[3] & 4) != 0 ? 1.0f + static_cast<float>(data[4]) / 16.0f : 1.0f;
    const int firstRow = u16(5) % 2100;
    const int rows = u16(7) % 2100;
    const bool whole = (data[9] & 1) != 0;

    g_fourMegapixelSensor = fourMegapixel;
    CCameraDevice camera;
    camera.m_bits = bits;
    camera.m_pixelFactor = factor;
    camera.m_addressingMode = factor == 2 ? 1 : 0;
    camera.m_rotation = rotation;
    camera.m_flip = flip;
    camera.m_irCorrection = ir;
    camera.m_gain = gain;
    camera.m_darkMean = data[10];
    camera.m_darkSigma = data[11] / 8.0;
    camera.m_firstRow = firstRow;
    camera.m_rows = rows;
    camera.m_completedFrame.assign(data + kHead, data + size);
    camera.m_newFrame = true;

    CImageRecord record;
    bool converted = false;
    if (whole) {
        const auto result = camera.ConvertWholeFrame(record);
        converted = result == CCameraDevice::WholeFrame::Converted;
        if (result == CCameraDevice::WholeFrame::Partial) {
            converted = camera.ConvertFrame(record);
        }
    } else {
        converted = camera.ConvertFrame(record);
    }
    LUMETRA_FUZZ_CHECK(converted);
    LUMETRA_FUZZ_CHECK(!camera.m_newFrame);
    const int sensorRows = fourMegapixel ? 2048 : 1088;
    LUMETRA_FUZZ_CHECK(record.m_width == 2048 && record.m_height == sensorRows);
    LUMETRA_FUZZ_CHECK(record.m_pixels.size() >= std::size_t{2048} * sensorRows);
    // No more is read than the stream holds.
    LUMETRA_FUZZ_CHECK(camera.m_bytesConverted >= 0 &&
                       static_cast<std::size_t>(camera.m_bytesConverted) <= size - kHead);
    const std::size_t pixels = std::size_t{2048} * static_cast<std::size_t>(sensorRows);
    if (!ir && gain == 1.0f) {
        LUMETRA_FUZZ_CHECK(withinSixteenBits(record.m_pixels.data(), pixels));
    }
    // Orienting moves pixels, never changes one.
    const auto before = moments(record.m_pixels.data(), pixels);
    std::vector<std::int32_t> scratch;
    camera.OrientImage(record, scratch);
    const bool quarter = rotation == 90 || rotation == 270;
    LUMETRA_FUZZ_CHECK(record.m_width == (quarter ? sensorRows : 2048));
    LUMETRA_FUZZ_CHECK(record.m_height == (quarter ? 2048 : sensorRows));
    LUMETRA_FUZZ_CHECK(moments(record.m_pixels.data(), pixels) == before);

    camera.TrackPeak(record, rotation == 0 && flip == 0);
    LUMETRA_FUZZ_CHECK(record.m_peakIndex >= 0 &&
                       record.m_peakIndex < record.m_width * record.m_height);
    return 0;
}
