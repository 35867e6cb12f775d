/*
 * Searches an image for bright spots from left to right, or takes a rectangle from the caller, and
 * turns each spot into one record. The rectangle is first reduced to the pixels it keeps; their
 * level is read from the original image, and a masked or cropped copy goes to the host for
 * measuring. Rectangles count rows from the bottom, while pixel loops count them from the top, so
 * H - row conversions appear wherever the two meet. Both kinds of copy are built in m_scratch, so
 * a returned reference holds one spot until the next is prepared.
 */
#include "m2/M2BeamDetection.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

constexpr float kMinExposure = 6e-5f; // s
constexpr float kMaxExposure = 0.2f;

} // namespace

M2BeamDetection::M2BeamDetection(M2StepHost& host, const CImageRecord& image, float exposureMs,
                                 float threshold, Way way)
    : m_host(host), m_image(image), m_exposureMs(exposureMs), m_threshold(threshold), m_way(way) {}

// A threshold of 13.5 percent gives 552.96 at 12 bits and 138.24 at 10 bits. Other depths give 0,
// so the search then opens on any value of 0 or more.
float M2BeamDetection::Threshold(float percent, int bits) {
    if (bits == 12) {
        return percent / 100.0f * 4096.0f;
    }
    if (bits == 10) {
        return percent / 100.0f * 1024.0f;
    }
    return 0.0f;
}

void M2BeamDetection::DetectM2Beams(const std::optional<M2DetectionArea>& area,
                                    std::vector<CM2DiametersData>& records,
                                    std::vector<M2BeamRow>& rows) {
    // Emptied before the checks, so a rejected image or area leaves no old rows behind. The
    // records are appended to and not cleared.
    rows.clear();
    const int W = m_image.m_width;
    const int H = m_image.m_height;
    // The pixel count is checked against the size because the loops below index the buffer by
    // width and height alone.
    if (!area || W <= 0 || H <= 0 ||
        m_image.m_pixels.size() != static_cast<std::size_t>(W) * static_cast<std::size_t>(H)) {
        return;
    }
    const float T = Threshold(m_threshold, m_image.m_bits);
    // The stored rows count from the bottom; the search runs over image rows, inside the image.
    const int rowStart = std::clamp(H - static_cast<int>(area->rowEnd), 0, H);
    const int rowEnd = std::clamp(H - static_cast<int>(area->rowStart), 0, H);
    const int colStart = std::clamp(static_cast<int>(area->columnStart), 0, W);
    const int colEnd = std::clamp(static_cast<int>(area->columnEnd), 0, W);
    if (rowStart >= rowEnd || colStart >= colEnd) {
        return;
    }
    const std::int32_t* pixels = m_image.m_pixels.data();

    // Largest value of each column over every row of the image.
    std::vector<std::int32_t> columnPeak(static_cast<std::size_t>(W),
                                         std::numeric_limits<std::int32_t>::min());
    // Rows outside the area count as well, so a bright pixel above or below it can open a column
    // run.
    for (int y = 0; y < H; ++y) {
        const std::int32_t* row = pixels + static_cast<std::size_t>(y) * W;
        for (int x = 0; x < W; ++x) {
            columnPeak[x] = std::max(columnPeak[x], row[x]);
        }
    }
    std::vector<std::int32_t> rowPeak(static_cast<std::size_t>(H));

    int x = colStart;
    while (x < colEnd) {
        int s = x;
        // A peak equal to T opens a run, yet the loop below also ends a run at T. The row search
        // differs there: it ends below T.
        while (s < colEnd && !(static_cast<float>(columnPeak[s]) >= T)) {
            ++s;
        }
        if (s >= colEnd) {
            return;
        }
        int t = s + 1;
        while (t < colEnd && !(static_cast<float>(columnPeak[t]) <= T)) {
            ++t;
        }
        if (t >= colEnd) {
            return; // an opening column that never closes
        }
        // The run covers s up to but not including t. Runs of up to four columns are dropped, and
        // the search resumes after skipping the closing column and the one next to it.
        if (t - s < 5) {
            x = t + 2;
            continue;
        }
        if (t + 1 >= colEnd) {
            return; // closes on the area's last column
        }
        // Built anew for each column run from its own columns, so that a neighbouring spot cannot
        // shift the row limits.
        for (int y = 0; y < H; ++y) {
            const std::int32_t* row = pixels + static_cast<std::size_t>(y) * W;
            rowPeak[y] = *std::max_element(row + s, row + t);
        }
        bool taken = false;
        int y = rowStart;
        while (y < rowEnd) {
            int h = y;
            while (h < rowEnd && !(static_cast<float>(rowPeak[h]) >= T)) {
                ++h;
            }
            if (h >= rowEnd) {
                break;
            }
            int g = h + 1;
            while (g < rowEnd && !(static_cast<float>(rowPeak[g]) < T)) {
                ++g;
            }
            if (g >= rowEnd) {
                break;
            }
            // The same minimum of five applies to rows; after a shorter run the search goes on
            // further down in the same columns.
            if (g - h < 5) {
                y = g + 2;
                continue;
            }
            if (g + 1 < rowEnd) {
                // With H = 1000, h = 300 and g = 340 the spot spans rows 660 to 700 from the
                // bottom. The loop ends after this, so a column run gives one record even if more
                // spots lie below.
                AddM2BeamRecord(t, s, H - g, H - h, records, 1, 0.0f, &rows);
                taken = true;
            }
            break;
        }
        // No row run closed in time inside the area, so the spot takes the area's full height.
        if (!taken) {
            AddM2BeamRecord(t, s, H - rowEnd, H - rowStart, records, 1, 0.0f, &rows);
        }
        // Leaves out columns t to t + 10 before looking for the next spot.
        x = t + 11;
    }
}

// The rectangle's own edges are excluded. With H = 1000, rows 660 and 700 keep image rows 300 to
// 338, and the end values are exclusive. A rectangle outside the image ends up with a start at or
// past its end.
M2BeamDetection::Kept M2BeamDetection::kept(int rowLow, int colLow, int rowHigh,
                                            int colHigh) const {
    const int W = m_image.m_width;
    const int H = m_image.m_height;
    // Rows i from the bottom with rowLow < i < rowHigh are image rows H - 1 - i.
    return {std::max(0, H - rowHigh), std::min(H, H - 1 - rowLow), std::max(0, colLow + 1),
            std::min(W, colHigh)};
}

// Copies the record once and drops its pixels, so that building a scratch image for a spot carries
// the other fields over without copying the whole image again.
const CImageRecord& M2BeamDetection::settings() {
    if (!m_settingsReady) {
        m_settings = m_image;
        m_settings.m_pixels.clear();
        m_settings.m_pixels.shrink_to_fit();
        m_settingsReady = true;
    }
    return m_settings;
}

const CImageRecord& M2BeamDetection::maskedCopy(const Kept& k) {
    const int W = m_image.m_width;
    const std::size_t n = static_cast<std::size_t>(W) * static_cast<std::size_t>(m_image.m_height);
    // A scratch of another size, such as one left by a crop, is rebuilt at full size with zeros.
    // Otherwise wiping the previous rectangle is enough, which is cheaper than clearing the image
    // for each spot.
    if (m_scratch.m_pixels.size() != n || m_scratch.m_width != W) {
        const CImageRecord& s = settings();
        m_scratch = s;
        m_scratch.m_pixels.assign(n, 0);
    } else if (!m_lastKept.empty()) {
        // Only the last spot's pixels are not zero.
        for (int r = m_lastKept.firstRow; r < m_lastKept.endRow; ++r) {
            std::fill_n(m_scratch.m_pixels.data() + static_cast<std::size_t>(r) * W +
                            m_lastKept.firstColumn,
                        m_lastKept.endColumn - m_lastKept.firstColumn, 0);
        }
    }
    if (!k.empty()) {
        for (int r = k.firstRow; r < k.endRow; ++r) {
            const std::size_t at = static_cast<std::size_t>(r) * W + k.firstColumn;
            std::copy_n(m_image.m_pixels.data() + at, k.endColumn - k.firstColumn,
                        m_scratch.m_pixels.data() + at);
        }
    }
    // Must be stored after the wipe above, which still needs the previous rectangle.
    m_lastKept = k;
    return m_scratch;
}

const CImageRecord& M2BeamDetection::croppedCopy(const Kept& k, double& shiftX, double& shiftY) {
    // A frame of zeros, as the masked image has around the spot, so that a width searched out
    // to the rectangle's edge still meets a zero.
    constexpr int kFrame = 2;
    const int W = m_image.m_width;
    // Columns 100 to 140 (end exclusive) give a crop 44 wide that starts at image column 98.
    const int cw = k.endColumn - k.firstColumn + 2 * kFrame;
    const int ch = k.endRow - k.firstRow + 2 * kFrame;
    const int c0 = k.firstColumn - kFrame;
    const int r0 = k.firstRow - kFrame;
    const CImageRecord& s = settings();
    m_scratch = s;
    m_scratch.Resize(cw, ch);
    for (int r = k.firstRow; r < k.endRow; ++r) {
        std::copy_n(m_image.m_pixels.data() + static_cast<std::size_t>(r) * W + k.firstColumn,
                    k.endColumn - k.firstColumn,
                    m_scratch.m_pixels.data() + static_cast<std::size_t>(r - r0) * cw + kFrame);
    }
    // The image's peak, where the crop holds it (its value sets the measure's levels).
    const int peakColumn = W > 0 ? m_image.m_peakIndex % W : 0;
    const int peakRow = W > 0 ? m_image.m_peakIndex / W : 0;
    const bool peakInside =
        peakColumn >= c0 && peakColumn < c0 + cw && peakRow >= r0 && peakRow < r0 + ch;
    // The index has to be recomputed because rows are shorter in the crop. If the peak lies
    // outside, the index falls back to 0 while the value remains that of the whole image.
    m_scratch.m_peakIndex = peakInside ? (peakRow - r0) * cw + (peakColumn - c0) : 0;
    m_scratch.m_peakValue = m_image.m_peakValue;
    // Grid positions are x = column p - width p / 2 (y alike, downwards).
    const double p = m_image.m_pixelSize;
    // The difference between the two grid centres. With 1000 columns, p = 5, c0 = 98 and cw = 44
    // it is 490 - 2500 + 110 = -1900, the position of image column 120, which is the middle of the
    // crop.
    shiftX = (c0 * p - (m_image.m_width * p) * 0.5) + (cw * p) * 0.5;
    shiftY = (r0 * p - (m_image.m_height * p) * 0.5) + (ch * p) * 0.5;
    m_lastKept = Kept{0, 0, 0, 0};
    return m_scratch;
}

// Returns the third largest value as a percentage of 4096, so one or two outlying pixels do not
// set the level. Values 4000, 3900, 2048 and 2000 give 50. With fewer than three pixels above zero
// the result is 0.
float M2BeamDetection::beamLevel(const Kept& k) const {
    std::array<std::int32_t, 3> top{0, 0, 0};
    const int W = m_image.m_width;
    for (int r = k.firstRow; r < k.endRow; ++r) {
        const std::int32_t* row = m_image.m_pixels.data() + static_cast<std::size_t>(r) * W;
        for (int j = k.firstColumn; j < k.endColumn; ++j) {
            auto smallest = std::min_element(top.begin(), top.end());
            if (row[j] > *smallest) {
                *smallest = row[j];
            }
        }
    }
    const std::int32_t third = *std::min_element(top.begin(), top.end());
    return static_cast<float>(third) * (1.0f / 4096.0f) * 100.0f;
}

void M2BeamDetection::AddM2BeamRecord(int xRight, int xLeft, int yLow, int yHigh,
                                      std::vector<CM2DiametersData>& records, int marginMode,
                                      float growth, std::vector<M2BeamRow>* rows) {
    double a = xRight;
    double b = xLeft;
    double c = yLow;
    double d = yHigh;
    float m = 0.0f;
    int rect[4]; // y-low, x-left, y-high, x-right
    if (marginMode != 0) {
        // Half the spot's width at a threshold of 13.5, in proportion for others: a spot 40 wide
        // gets 20 on each side, above and below too. Rounding goes outwards, so the rectangle
        // never falls short of the margin.
        m = static_cast<float>(xRight - xLeft) * 0.5f * (m_threshold / 13.5f);
        rect[0] = static_cast<int>(std::floor(c - m));
        rect[1] = static_cast<int>(std::floor(b - m));
        rect[2] = static_cast<int>(std::ceil(d + m));
        rect[3] = static_cast<int>(std::ceil(a + m));
        if (rows != nullptr) {
            rows->push_back({rect[0], rect[2], rect[1], rect[3], true});
        }
    } else {
        // Growth is a ratio of areas, hence the square root for the sides: 4 doubles them, so a
        // width of 40 gains 20 on either side. A ratio of 1 or less, or one that is not finite,
        // leaves the rectangle alone.
        if (std::isfinite(growth) && growth > 1.0f) {
            const double g = std::sqrt(static_cast<double>(growth)) - 1.0;
            const double dy = d - c;
            const double dx = a - b;
            c += std::trunc(-0.5 * dy * g);
            d += std::trunc(0.5 * dy * g);
            b += std::trunc(-0.5 * dx * g);
            a += std::trunc(0.5 * dx * g);
            // A huge ratio must not leave the int range; the mask ends at the image anyway.
            const double W = m_image.m_width;
            const double H = m_image.m_height;
            c = std::clamp(c, -H, 2 * H);
            d = std::clamp(d, -H, 2 * H);
            b = std::clamp(b, -W, 2 * W);
            a = std::clamp(a, -W, 2 * W);
        }
        rect[0] = static_cast<int>(c);
        rect[1] = static_cast<int>(b);
        rect[2] = static_cast<int>(d);
        rect[3] = static_cast<int>(a);
    }

    const Kept k = kept(rect[0], rect[1], rect[2], rect[3]);
    const float level = beamLevel(k);
    std::optional<M2SpotMeasurement> spot;
    // An empty rectangle goes to the masked branch, where the host receives an image of zeros.
    if (m_way == Way::Cropped && !k.empty() && m_host.measuresCropped()) {
        double shiftX = 0;
        double shiftY = 0;
        spot = m_host.measureSpot(croppedCopy(k, shiftX, shiftY));
        // Positions come back on the image; the measure's float results are widened first.
        if (spot) {
            // Only positions depend on where the grid's centre lies; diameters and angles are the
            // same in the crop.
            spot->centerX += shiftX;
            spot->centerY += shiftY;
            spot->crosshairX += shiftX;
            spot->crosshairY += shiftY;
        }
    } else {
        spot = m_host.measureSpot(maskedCopy(k));
    }

    CM2DiametersData r;
    const int ia = static_cast<int>(a);
    const int ib = static_cast<int>(b);
    // The middle column in whole pixels, after any growth: 100 and 141 give 120.
    r.m_dPosition = ib + (ia - ib) / 2;
    // Without a measurement these fields keep their defaults, but the record is still appended,
    // which keeps records and rows in step.
    if (spot) {
        r.m_dDiameterX = spot->diameterX;
        r.m_dDiameterY = spot->diameterY;
        r.m_dCenterX = spot->centerX;
        r.m_dCenterY = spot->centerY;
        r.m_dOrientation = spot->orientation;
        r.m_dCrosshairX = spot->crosshairX;
        r.m_dCrosshairY = spot->crosshairY;
        r.m_dCrosshairAngle = spot->crosshairAngle;
    }
    const float peak = spot ? spot->peakPercent : 0.0f;
    // A level of 0 (an area over nothing) gives no ratio: it counts as 1, so that neither the
    // exposure nor a later growth becomes a NaN or an infinity.
    float ratio = peak / level;
    if (!std::isfinite(ratio)) {
        ratio = 1.0f;
    }
    r.m_fPeakRatio = ratio;
    // Converts milliseconds to seconds: 10 ms with a peak of 80 over a level of 50 gives 0.016 s.
    // Without a measurement the peak is 0, so a level above 0 leads to the minimum exposure.
    float exposure = (m_exposureMs / 1000.0f) * ratio;
    if (!(exposure > kMinExposure)) {
        exposure = kMinExposure;
    } else if (exposure > kMaxExposure) {
        exposure = kMaxExposure;
    }
    r.m_fExposure = exposure;
    const double W = m_image.m_width;
    const double H = m_image.m_height;
    const double p = m_image.m_pixelSize;
    // Edges as lengths from the image centre; the minus turns rows counted from the bottom into
    // downward positions. With H = 1000, p = 5, c = 660 and m = 20 this is -700. For a caller's
    // rectangle m is 0, as growth has already moved the edges.
    r.m_dTop = -((c - m) - H / 2) * p;
    r.m_dBottom = -((d + m) - H / 2) * p;
    r.m_dLeft = ((b - m) - W / 2) * p;
    r.m_dRight = ((a + m) - W / 2) * p;
    records.push_back(r);
}
