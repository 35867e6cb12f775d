/*
 * Stores one camera frame, its pixels together with its settings and measured results, and
 * filters, measures, exports and serialises it. Save and Load walk the same block templates, with
 * Writer or Reader as the visitor, so the stored field order is written down once for both
 * directions. Blocks that an older stored form lacks are filled by defaultBlock. The pixel
 * routines share one invariant: m_pixels holds m_width times m_height values, row by row. Those
 * that depend on it check it first and return without effect, or with zero, when it does not hold.
 */
#include "camera/CImageRecord.h"

#include "platform/Archive.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <stdexcept>
#include <utility>

using lumetra::platform::Archive;
using lumetra::platform::ArchiveException;

namespace {

// Truncates toward zero and clamps to the int32 range, because converting an out-of-range double
// to an integer is undefined behaviour in C++.
std::int32_t truncToInt32(double value) {
    constexpr double lo = std::numeric_limits<std::int32_t>::min();
    constexpr double hi = std::numeric_limits<std::int32_t>::max();
    // Written as a negated comparison so that NaN, for which every ordered comparison is false,
    // also ends here and gives the minimum.
    if (!(value > lo)) {
        return std::numeric_limits<std::int32_t>::min();
    }
    if (value >= hi) {
        return std::numeric_limits<std::int32_t>::max();
    }
    return static_cast<std::int32_t>(value);
}

// Zero sides pass. Resize and Save multiply two accepted sides in 32 bits, so kMaxSide must not
// exceed 46340, the largest integer whose square fits.
bool sizeInRange(std::int32_t width, std::int32_t height) {
    return width >= 0 && width <= CImageRecord::kMaxSide && height >= 0 &&
           height <= CImageRecord::kMaxSide;
}

// The stored blocks, each listed once for both directions. `R` is the record, const when storing;
// `io` writes a value or reads into a reference.
template <typename R, typename Io>
void headerBlock(R& r, Io& io) {
    // The order of these calls is the byte layout of the file, and each field's type picks the
    // width written. Reordering, retyping or inserting a field here breaks every stored form,
    // since all of them, the unversioned one included, carry this block.
    io(r.m_pixelSize);
    io(r.m_bits);
    io(r.m_definition);
    io(r.m_centerMode);
    io(r.m_orientationMode);
    io(r.m_diameterX);
    io(r.m_diameterY);
    io(r.m_effectiveDiameter);
    io(r.m_ellipticity);
    io(r.m_orientation);
    io(r.m_centroidX);
    io(r.m_centroidY);
    io(r.m_peakX);
    io(r.m_peakY);
    io(r.m_peakSaturation);
    io(r.m_peakIndex);
    io(r.m_peakValue);
    io(r.m_autoExposure);
    io(r.m_exposureMs);
    io(r.m_rotation);
    io(r.m_flip);
    io(r.m_averaging);
    io(r.m_binningMode);
    io(r.m_gain);
}

template <typename R, typename Io>
void block2(R& r, Io& io) {
    io(r.m_z0XBefore);
    io(r.m_d0XBefore);
    io(r.m_zrXBefore);
    io(r.m_divXBefore);
    io(r.m_z0XAfter);
    io(r.m_d0XAfter);
    io(r.m_zrXAfter);
    io(r.m_divXAfter);
    io(r.m_m2X);
    io(r.m_z0YBefore);
    io(r.m_d0YBefore);
    io(r.m_zrYBefore);
    io(r.m_divYBefore);
    io(r.m_z0YAfter);
    io(r.m_d0YAfter);
    io(r.m_zrYAfter);
    io(r.m_divYAfter);
    io(r.m_m2Y);
    io(r.m_deltaZBefore);
    io(r.m_deltaZAfter);
    // Indices 2 and 5 are absent here on purpose of layout: m_lensCal5 is stored by block3 and
    // m_lensCal2 by block4, so a record of format 2 has neither.
    io(r.m_lensCal0);
    io(r.m_lensCal1);
    io(r.m_lensCal3);
    io(r.m_lensCal4);
}

template <typename R, typename Io>
void block3(R& r, Io& io) {
    io(r.m_lensCal5);
}

template <typename R, typename Io>
void block4(R& r, Io& io) {
    io(r.m_bppX);
    io(r.m_bppY);
    io(r.m_focalAstigBefore);
    io(r.m_focalAstigAfter);
    io(r.m_spareX);
    io(r.m_spareY);
    io(r.m_lensCal2);
    io(r.m_v4Spare1);
    io(r.m_v4Spare2);
}

template <typename R, typename Io>
void block5(R& r, Io& io) {
    io(r.m_divergenceX);
    io(r.m_divergenceY);
    io(r.m_relCentroidX);
    io(r.m_relCentroidY);
    io(r.m_relPeakX);
    io(r.m_relPeakY);
    io(r.m_relOriginX);
    io(r.m_relOriginY);
}

template <typename R, typename Io>
void block6(R& r, Io& io) {
    io(r.m_v6Spare1);
    io(r.m_v6Spare2);
    io(r.m_v6SpareFlag);
}

template <typename R, typename Io>
void block7(R& r, Io& io) {
    io(r.m_v7Spare1);
    io(r.m_v7Spare2);
}

template <typename R, typename Io>
void block9(R& r, Io& io) {
    io(r.m_darkTestMinimum);
}

template <typename R, typename Io>
void block10(R& r, Io& io) {
    io(r.m_fourMegapixel);
}

template <typename R, typename Io>
void block11(R& r, Io& io) {
    io(r.m_pmf);
    io(r.m_activeAreaPreset);
    io(r.m_activeAreaCentered);
    io(r.m_customPercent);
    io(r.m_unitsIndex);
    io(r.m_optSmoothing);
    io(r.m_optDespeckle);
    io(r.m_optIrFilter);
    io(r.m_optNormalize);
    io(r.m_optExternalTrigger);
    io(r.m_optBackgroundSubtracted);
    io(r.m_serialNumber);
}

template <typename R, typename Io>
void block12(R& r, Io& io) {
    io(r.m_formatTag);
}

template <typename R, typename Io>
void block13(R& r, Io& io) {
    io(r.m_relAstigBefore);
    io(r.m_relAstigAfter);
}

// What a record read from a form older than a block gets for that block's fields.
void defaultBlock(CImageRecord& r, int block) {
    // Each case must cover the same fields as the block template of that number. Load may fill a
    // record that already holds another image's values, and a field forgotten here would keep the
    // old one.
    switch (block) {
    case 2:
        r.m_z0XBefore = r.m_d0XBefore = r.m_zrXBefore = r.m_divXBefore = 0;
        r.m_z0XAfter = r.m_d0XAfter = r.m_zrXAfter = r.m_divXAfter = r.m_m2X = 0;
        r.m_z0YBefore = r.m_d0YBefore = r.m_zrYBefore = r.m_divYBefore = 0;
        r.m_z0YAfter = r.m_d0YAfter = r.m_zrYAfter = r.m_divYAfter = r.m_m2Y = 0;
        r.m_deltaZBefore = r.m_deltaZAfter = 0;
        r.m_lensCal0 = 0;
        r.m_lensCal1 = r.m_lensCal3 = r.m_lensCal4 = 0;
        break;
    case 3:
        r.m_lensCal5 = 0;
        break;
    case 4:
        r.m_bppX = r.m_bppY = 0;
        r.m_focalAstigBefore = r.m_focalAstigAfter = 0;
        r.m_spareX = r.m_spareY = 0;
        r.m_lensCal2 = 0;
        r.m_v4Spare1 = r.m_v4Spare2 = 0;
        break;
    case 5:
        r.m_divergenceX = r.m_divergenceY = 0;
        r.m_relCentroidX = r.m_relCentroidY = 0;
        r.m_relPeakX = r.m_relPeakY = 0;
        r.m_relOriginX = r.m_relOriginY = 0;
        break;
    case 6:
        r.m_v6Spare1 = r.m_v6Spare2 = 0;
        r.m_v6SpareFlag = false;
        break;
    case 7:
        // Not every default is zero: this block gets 1.0, and blocks 9, 11 and 12 below also have
        // values of their own.
        r.m_v7Spare1 = r.m_v7Spare2 = 1.0;
        break;
    case 9:
        r.m_darkTestMinimum = 1024;
        break;
    case 10:
        r.m_fourMegapixel = false;
        break;
    case 11:
        r.m_pmf = 1.0f;
        r.m_activeAreaPreset = -1;
        r.m_activeAreaCentered = 0;
        r.m_customPercent = 13.5f;
        r.m_unitsIndex = 0;
        r.m_optSmoothing = r.m_optDespeckle = r.m_optIrFilter = false;
        r.m_optNormalize = r.m_optExternalTrigger = r.m_optBackgroundSubtracted = false;
        r.m_serialNumber = "000000";
        break;
    case 12:
        r.m_formatTag = 5;
        break;
    case 13:
        r.m_relAstigBefore = r.m_relAstigAfter = 0;
        break;
    default:
        break;
    }
}

// Overload resolution on the field's type chooses the archive call, so the block templates need no
// type information of their own.
struct Writer {
    Archive& archive;
    void operator()(std::int32_t v) { archive.writeInt32(v); }
    void operator()(float v) { archive.writeFloat(v); }
    void operator()(double v) { archive.writeDouble(v); }
    void operator()(bool v) { archive.writeBool(v); }
    void operator()(const std::string& v) { archive.writeString(v); }
};

// The non-const references bind only to exactly these types, so a field of another arithmetic type
// fails to compile here, whereas the by-value overloads of Writer could accept it through a
// conversion.
struct Reader {
    Archive& archive;
    void operator()(std::int32_t& v) { v = archive.readInt32(); }
    void operator()(float& v) { v = archive.readFloat(); }
    void operator()(double& v) { v = archive.readDouble(); }
    void operator()(bool& v) { v = archive.readBool(); }
    void operator()(std::string& v) { v = archive.readString(); }
};

// Maps a format number to the fields which that format added. A new format needs its template, a
// case here and a case in defaultBlock, besides a higher kCurrentFormat.
template <typename R, typename Io>
void serializeBlock(R& r, Io& io, int block) {
    switch (block) {
    case 2:
        block2(r, io);
        break;
    case 3:
        block3(r, io);
        break;
    case 4:
        block4(r, io);
        break;
    case 5:
        block5(r, io);
        break;
    case 6:
        block6(r, io);
        break;
    case 7:
        block7(r, io);
        break;
    case 9:
        block9(r, io);
        break;
    case 10:
        block10(r, io);
        break;
    case 11:
        block11(r, io);
        break;
    case 12:
        block12(r, io);
        break;
    case 13:
        block13(r, io);
        break;
    default: // format 8 added no block
        break;
    }
}

// Writes a number in the text export's notation ("%g" for floats) without the process locale.
void appendNumber(std::string& out, float value) {
    // Six significant digits keep the longest float text, such as -1.17549e-38, well inside the
    // buffer. to_chars writes no terminator, hence the append up to result.ptr.
    char text[32];
    auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 6);
    out.append(text, result.ptr);
}

void appendNumber(std::string& out, std::int32_t value) {
    // The longest int32, -2147483648, takes 11 characters.
    char text[16];
    auto result = std::to_chars(text, text + sizeof text, value);
    out.append(text, result.ptr);
}

} // namespace

// The members are default-initialised before the body runs, so the move assignment finds a valid
// object to overwrite.
CImageRecord::CImageRecord(CImageRecord&& other) noexcept {
    *this = std::move(other);
}

// Being noexcept lets std::vector move records rather than copy them when it reallocates, as
// CImageBuffer::Grow can make it do. The source ends with no pixels, no serial number and zero
// sizes, so its size members still match its array; its other settings stay.
CImageRecord& CImageRecord::operator=(CImageRecord&& other) noexcept {
    if (this == &other) {
        return *this;
    }
    // Take what owns memory first, so that the member-wise copy of the rest cannot allocate.
    std::vector<std::int32_t> pixels = std::move(other.m_pixels);
    std::string serial = std::move(other.m_serialNumber);
    // The standard leaves a moved-from container in a valid but unspecified state; clearing both
    // guarantees that the member-wise copy below copies empty ones.
    other.m_pixels.clear();
    other.m_serialNumber.clear();
    // The sizes are taken out before the copy and put back afterwards, so the zeros copied from
    // the source do not remain in this record.
    const std::int32_t width = std::exchange(other.m_width, 0);
    const std::int32_t height = std::exchange(other.m_height, 0);
    const std::int32_t count = std::exchange(other.m_pixelCount, 0);
    *this = static_cast<const CImageRecord&>(other);
    m_pixels = std::move(pixels);
    m_serialNumber = std::move(serial);
    m_width = width;
    m_height = height;
    m_pixelCount = count;
    return *this;
}

// Discards the old pixels and leaves an all-zero image. The size members are set after the
// allocation, which can throw.
void CImageRecord::Resize(std::int32_t width, std::int32_t height) {
    if (!sizeInRange(width, height)) {
        throw std::invalid_argument("image size out of range");
    }
    std::int32_t count = width * height;
    m_pixels.assign(static_cast<std::size_t>(count), 0);
    m_width = width;
    m_height = height;
    m_pixelCount = count;
}

// Replaces each pixel by the sum of its 3 x 3 neighbourhood, with the centre weighted 3, divided
// by 11. A lone pixel of 100 becomes 27 (300 / 11) and its neighbours 9. The divisor stays 11 at
// the borders, so edges darken: the corner of a uniform 100 image becomes 54 (600 / 11).
void CImageRecord::Smooth3x3() {
    const std::size_t w = std::max(m_width, 0);
    const std::size_t h = std::max(m_height, 0);
    if (w == 0 || h == 0 || m_pixels.size() != w * h) {
        return;
    }
    std::vector<std::int32_t> out(m_pixels.size());
    // Horizontal 3-sums of the rows above, at and below the current one; outside rows are zero.
    std::vector<std::int64_t> rows(3 * w, 0);
    auto horizontal = [&](std::size_t r, std::int64_t* sums) {
        const std::int32_t* p = &m_pixels[r * w];
        for (std::size_t c = 0; c < w; ++c) {
            std::int64_t s = p[c];
            if (c > 0) {
                s += p[c - 1];
            }
            if (c + 1 < w) {
                s += p[c + 1];
            }
            sums[c] = s;
        }
    };
    // Three pointers into one buffer take turns, so each row's horizontal sums are computed once
    // and serve three output rows. The row above the first is the buffer's initial zeros.
    std::int64_t* above = rows.data();
    std::int64_t* here = rows.data() + w;
    std::int64_t* below = rows.data() + 2 * w;
    horizontal(0, here);
    constexpr double kOneEleventh = 1.0 / 11.0;
    for (std::size_t r = 0; r < h; ++r) {
        if (r + 1 < h) {
            horizontal(r + 1, below);
        } else {
            std::fill(below, below + w, 0);
        }
        const std::int32_t* p = &m_pixels[r * w];
        std::int32_t* o = &out[r * w];
        for (std::size_t c = 0; c < w; ++c) {
            // The horizontal sum of the current row already has the centre once; two more give its
            // weight of 3.
            std::int64_t sum = above[c] + here[c] + below[c] + 2 * std::int64_t{p[c]};
            // The cast to float rounds sums above 2^24 before the division, so dropping it could
            // change results for bright images.
            o[c] = truncToInt32(static_cast<double>(static_cast<float>(sum)) * kOneEleventh);
        }
        // Row r becomes the one above and row r + 1 the current one; the oldest buffer ends up as
        // the next one to fill.
        std::swap(above, here);
        std::swap(here, below);
    }
    m_pixels.swap(out);
}

// Box mean over 9 x 9 pixels, with pixels outside the image counted as zero. Running sums along
// rows and down columns keep the cost per pixel independent of the window size.
void CImageRecord::Smooth9x9() {
    const std::size_t w = std::max(m_width, 0);
    const std::size_t h = std::max(m_height, 0);
    if (w == 0 || h == 0 || m_pixels.size() != w * h) {
        return;
    }
    constexpr std::ptrdiff_t kRadius = 4;
    constexpr std::size_t kSpan = 2 * kRadius + 1;
    std::vector<std::int32_t> out(m_pixels.size());
    // Ring of the horizontal 9-sums of the rows in the window, and their column totals.
    std::vector<std::int64_t> ring(kSpan * w, 0);
    std::vector<std::int64_t> column(w, 0);
    auto horizontal = [&](std::size_t r, std::int64_t* sums) {
        const std::int32_t* p = &m_pixels[r * w];
        std::int64_t s = 0;
        // Preloads columns 0 to 3; the loop below adds column c + 4 and drops column c - 5, so at
        // c = 0 the sum spans columns 0 to 4.
        for (std::size_t c = 0; c < std::min<std::size_t>(kRadius, w); ++c) {
            s += p[c];
        }
        for (std::size_t c = 0; c < w; ++c) {
            if (c + kRadius < w) {
                s += p[c + kRadius];
            }
            if (c >= static_cast<std::size_t>(kRadius) + 1) {
                s -= p[c - kRadius - 1];
            }
            sums[c] = s;
        }
    };
    // Row r lives in slot r % 9, the same slot as rows r - 9 and r + 9, which are never in the
    // window together with it.
    auto slot = [&](std::size_t r) { return ring.data() + (r % kSpan) * w; };
    // Only four rows are preloaded, because the main loop adds row 4 itself when it handles row 0.
    for (std::size_t r = 0; r < std::min<std::size_t>(kRadius, h); ++r) {
        horizontal(r, slot(r));
        for (std::size_t c = 0; c < w; ++c) {
            column[c] += slot(r)[c];
        }
    }
    const float kOneEightyFirst = 0.012345679f;
    for (std::size_t r = 0; r < h; ++r) {
        std::size_t entering = r + kRadius;
        if (entering < h) {
            // The slot of the row leaving the window is reused for the entering one.
            std::int64_t* s = slot(entering);
            // The first nine rows enter unused slots. From row 9 on, the slot still holds the row
            // nine earlier: at r = 5, row 9 enters and row 0 is subtracted before being
            // overwritten.
            if (entering >= kSpan) {
                for (std::size_t c = 0; c < w; ++c) {
                    column[c] -= s[c];
                }
            }
            horizontal(entering, s);
            for (std::size_t c = 0; c < w; ++c) {
                column[c] += s[c];
            }
        } else if (r >= static_cast<std::size_t>(kRadius) + 1) {
            std::int64_t* s = slot(r - kRadius - 1);
            for (std::size_t c = 0; c < w; ++c) {
                column[c] -= s[c];
                s[c] = 0;
            }
        }
        std::int32_t* o = &out[r * w];
        for (std::size_t c = 0; c < w; ++c) {
            // The divisor is 81 even where the window is cut off: the corner of a uniform 100
            // image sums 25 pixels and becomes 30 (2500 / 81).
            o[c] = truncToInt32(static_cast<float>(column[c]) * kOneEightyFirst);
        }
    }
    m_pixels.swap(out);
}

// Averages full rows, leaving out the first and last ten. An image of 20 rows or fewer has none
// left and returns 0, which also keeps the divisor from being zero.
float CImageRecord::GetBackgroundMean() const {
    if (m_height <= 20 || m_width <= 0 ||
        m_pixels.size() != static_cast<std::size_t>(m_width) * m_height) {
        return 0;
    }
    // Double: a single-precision sum of a full frame drifts by several per cent.
    double sum = 0;
    const std::size_t begin = static_cast<std::size_t>(10) * m_width;
    const std::size_t end = static_cast<std::size_t>(m_height - 10) * m_width;
    for (std::size_t i = begin; i < end; ++i) {
        sum += m_pixels[i];
    }
    return static_cast<float>(sum / static_cast<double>(end - begin));
}

// Leaves out the same ten rows at top and bottom as GetBackgroundMean. A longer span is accepted,
// and only its first m_width values are written.
void CImageRecord::GetColumnMeans(std::span<float> means) const {
    const std::size_t w = std::max(m_width, 0);
    if (means.size() < w) {
        throw std::invalid_argument("column means need one value per column");
    }
    // Zeroed before the size checks, so an unusable image gives zeros instead of whatever the
    // caller's array held.
    std::fill(means.begin(), means.begin() + w, 0.0f);
    if (m_height <= 20 || w == 0 || m_pixels.size() != w * m_height) {
        return;
    }
    std::vector<double> sums(w, 0.0);
    for (std::int32_t r = 10; r < m_height - 10; ++r) {
        const std::int32_t* p = &m_pixels[r * w];
        for (std::size_t c = 0; c < w; ++c) {
            sums[c] += p[c];
        }
    }
    for (std::size_t c = 0; c < w; ++c) {
        means[c] = static_cast<float>(sums[c] / (m_height - 20));
    }
}

// The threshold follows the bit depth: at 12 bits, `high` counts values from 3892 (above 3891.2)
// and otherwise from 3687 (above 3686.4).
float CImageRecord::GetSaturatedMean(bool high) const {
    const float threshold = std::ldexp(1.0f, m_bits) * (high ? 0.95f : 0.9f);
    std::int64_t count = 0;
    std::int64_t sum = 0; // a saturated 4-megapixel frame overflows 32 bits
    for (std::int32_t v : m_pixels) {
        if (static_cast<float>(v) > threshold) {
            ++count;
            sum += v;
        }
    }
    // At least 101 pixels must pass the threshold; with fewer, the frame does not count as
    // saturated and the result is 0.
    if (count <= 100) {
        return 0;
    }
    return static_cast<float>(static_cast<double>(sum) / static_cast<double>(count));
}

// Both ends of each range are exclusive: rowLow 2 and rowHigh 5 keep rows 3 and 4. Keeping row 0
// therefore takes a rowLow of -1. GetPeakPercent, by contrast, includes its low bounds.
void CImageRecord::MaskOutsideRegion(int rowLow, int colLow, int rowHigh, int colHigh) {
    const std::size_t w = std::max(m_width, 0);
    const std::size_t h = std::max(m_height, 0);
    if (m_pixels.size() != w * h) {
        return;
    }
    // Row i counts from the bottom of this image, whatever its height.
    for (std::size_t i = 0; i < h; ++i) {
        std::int32_t* row = &m_pixels[(h - 1 - i) * w];
        // The casts to a signed type matter for negative bounds, which would turn into huge values
        // if compared with an unsigned index.
        const bool rowInside = rowLow < static_cast<long>(i) && static_cast<long>(i) < rowHigh;
        for (std::size_t j = 0; j < w; ++j) {
            const bool inside =
                rowInside && colLow < static_cast<long>(j) && static_cast<long>(j) < colHigh;
            if (!inside) {
                row[j] = 0;
            }
        }
    }
}

// Searches rows rowLow to rowHigh - 1 and columns likewise, clamped to the image, with rows
// counted from the bottom as in MaskOutsideRegion.
float CImageRecord::GetPeakPercent(int rowLow, int colLow, int rowHigh, int colHigh) const {
    const std::int32_t w = std::max(m_width, 0);
    const std::int32_t h = std::max(m_height, 0);
    if (m_pixels.size() != static_cast<std::size_t>(w) * h) {
        return 0;
    }
    // The three highest values seen; the lowest of them is the result, so two hot pixels are
    // ignored.
    std::array<std::int32_t, 3> top{0, 0, 0};
    const int iEnd = std::min(rowHigh, h);
    const int jEnd = std::min(colHigh, w);
    for (int i = std::max(rowLow, 0); i < iEnd; ++i) {
        const std::int32_t* row = &m_pixels[static_cast<std::size_t>(h - 1 - i) * w];
        for (int j = std::max(colLow, 0); j < jEnd; ++j) {
            // Replacing the smallest of the three keeps the three highest so far: 4000, 100, 3900,
            // 2048 leaves 4000, 3900 and 2048, so the result is based on 2048.
            auto smallest = std::min_element(top.begin(), top.end());
            if (row[j] > *smallest) {
                *smallest = row[j];
            }
        }
    }
    // Stays 0 when fewer than three pixels in the region are positive.
    const std::int32_t third = *std::min_element(top.begin(), top.end());
    // Full scale is 4096 counts, so 2048 gives 50.
    return static_cast<float>(third) * (1.0f / 4096.0f) * 100.0f;
}

// Returns false if opening, writing or closing fails; a failure after the opening can leave a
// partial file behind. Binary mode keeps the explicit line endings as they are on every platform.
bool CImageRecord::ExportText(const std::filesystem::path& path) const {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        return false;
    }
    std::string text;
    text += "PC-Lumetra Text file\r\n";
    text += "Serial Number: " + m_serialNumber + "\r\n";
    text += "Pixel Size: ";
    appendNumber(text, m_pixelSize);
    text += "\r\nWidth: ";
    appendNumber(text, m_width);
    text += "\r\nHeight: ";
    appendNumber(text, m_height);
    text += m_autoExposure ? "\r\nAuto Exposure Time to " : "\r\nManual Exposure Time to ";
    appendNumber(text, m_exposureMs);
    text += " ms\r\nImage Orientation to ";
    appendNumber(text, m_rotation);
    text += " degrees\r\n";
    static const char* const kFlipLines[] = {"No Image Orientation Flip", "Horizontally Image Flip",
                                             "Vertically Image Flip",
                                             "Horizontally and Vertically Image Flip"};
    // The check guards the table index; any other value leaves the line out.
    if (m_flip >= 0 && m_flip <= 3) {
        text += kFlipLines[m_flip];
        text += "\r\n";
    }
    text += "Camera Gain: ";
    appendNumber(text, m_gain);
    text += "\r\n\r\n";

    bool ok = true;
    const std::size_t w = std::max(m_width, 0);
    const std::size_t h = std::max(m_height, 0);
    // Limited to complete rows really held, so an inconsistent record is not read past its array;
    // a zero width must not reach the division.
    const std::size_t rows = w == 0 ? 0 : std::min(h, m_pixels.size() / w);
    for (std::size_t r = 0; r < rows && ok; ++r) {
        for (std::size_t c = 0; c < w; ++c) {
            appendNumber(text, m_pixels[r * w + c]);
            text += ';';
        }
        text += "\r\n";
        // Flushing beyond 64 KiB keeps the memory small, since the text of a whole frame can run
        // to many megabytes.
        if (text.size() > 1 << 16) {
            ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
            text.clear();
        }
    }
    ok = ok && std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // fclose comes first in the expression so that the file is closed even after a failed write.
    // Its result counts too, because buffered data may fail to reach the disk only then.
    return std::fclose(file) == 0 && ok;
}

// Both checks come before the first write, so a refused record leaves nothing in the archive.
void CImageRecord::Save(bool pixelsOnly, Archive& archive) const {
    if (!sizeInRange(m_width, m_height) || m_pixelCount != m_width * m_height ||
        m_pixels.size() != static_cast<std::size_t>(m_pixelCount)) {
        throw std::logic_error("image record with inconsistent size cannot be stored");
    }
    if (!archive.isStoring()) {
        throw ArchiveException(ArchiveException::Cause::ReadOnly,
                               "the archive is loading and cannot be written");
    }
    if (!pixelsOnly) {
        Writer io{archive};
        // Records are stored in the current format only; the older forms exist for loading.
        archive.writeInt32(kCurrentFormat);
        archive.writeInt32(m_width);
        archive.writeInt32(m_height);
        headerBlock(*this, io);
        for (int block = 2; block <= kCurrentFormat; ++block) {
            serializeBlock(*this, io, block);
        }
    }
    // No pixel count is written by this function: Load works it out from the width and height,
    // which for pixelsOnly must already be set in the loading record.
    archive.writeInt32Array(m_pixels);
}

// Returns the format read, or 0 for the unversioned form and for pixelsOnly. m_isCurrentFormat is
// only ever cleared here, so the caller sets it to true beforehand, as CImageBuffer::Serialize
// does.
std::int32_t CImageRecord::Load(bool pixelsOnly, Archive& archive) {
    if (!archive.isLoading()) {
        throw ArchiveException(ArchiveException::Cause::WriteOnly,
                               "the archive is storing and cannot be read");
    }
    std::int32_t format = 0;
    std::int32_t width = m_width;
    std::int32_t height = m_height;
    if (!pixelsOnly) {
        Reader io{archive};
        const std::int32_t first = archive.readInt32();
        if (first == kCurrentFormat) {
            format = kCurrentFormat;
        } else {
            m_isCurrentFormat = false;
            // The unversioned form starts directly with the width, so a first value outside the
            // known formats is taken as one: 2048 means format 0 and a width of 2048, while 9
            // means format 9 with the width next.
            format = (first >= 1 && first < kCurrentFormat) ? first : 0;
        }
        // Width and height take effect only with the pixels, so a failed load leaves a record
        // whose size members still describe its pixel array.
        width = format == 0 ? first : archive.readInt32();
        height = archive.readInt32();
        headerBlock(*this, io);
        for (int block = 2; block <= kCurrentFormat; ++block) {
            // A format 9 record reads blocks 2 to 9 and gets defaults for the later ones. These
            // settings are overwritten even if the pixels then fail to load.
            if (block <= format) {
                serializeBlock(*this, io, block);
            } else {
                defaultBlock(*this, block);
            }
        }
    }
    if (!sizeInRange(width, height)) {
        throw ArchiveException(ArchiveException::Cause::BadFormat,
                               "image size " + std::to_string(width) + " x " +
                                   std::to_string(height) + " is beyond the sensor");
    }
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    // Compared with what the archive has left before allocating, so a damaged size cannot ask for
    // memory that the file could never fill.
    if (count * sizeof(std::int32_t) > archive.remaining()) {
        throw ArchiveException(ArchiveException::Cause::EndOfFile,
                               "the file ends inside the pixels of a " + std::to_string(width) +
                                   " x " + std::to_string(height) + " image");
    }
    if (count == m_pixels.size()) {
        archive.readInt32Array(m_pixels);
    } else {
        // A different size is read into a separate array, so a failed read leaves the old pixels
        // matching the old size members. With an equal count the existing array is reused, without
        // an allocation.
        std::vector<std::int32_t> pixels(count);
        archive.readInt32Array(pixels);
        m_pixels.swap(pixels);
    }
    m_width = width;
    m_height = height;
    m_pixelCount = static_cast<std::int32_t>(count);
    return format;
}
