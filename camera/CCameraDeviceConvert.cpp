#include "camera/CCameraDevice.h"

#include "camera/CImageRecord.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr double kIrExponentInverse = 2.1834061135371177; // 1 / 0.458
constexpr double kIrExponent = 0.458;
constexpr double kIrScale = 3603.6;
constexpr double kIrFactor = 0.026271542664985287;
constexpr int kIrThreshold = 41;

int truncateToInt(double value) {
    if (!(value > INT_MIN && value < INT_MAX)) {
        return value > 0 ? INT_MAX : (value < 0 ? INT_MIN : 0);
    }
    return static_cast<int>(value);
}

int roundToInt(double value) {
    if (!(value > INT_MIN && value < INT_MAX)) {
        return value > 0 ? INT_MAX : (value < 0 ? INT_MIN : 0);
    }
    return static_cast<int>(std::lround(value));
}

// The stream layout of one (bits, pixel factor) pair: values of a row come as `taps` interleaved
// runs of `run` pixels, each run mirrored from the right edge of the image.
struct TapLayout {
    int runs;    // taps per row
    int run;     // pixels per tap
    int columns; // pixels per row
};

TapLayout layoutFor(int bits, int factor) {
    const int columns = factor == 2 ? 1024 : 2048;
    const int taps = bits == 10 ? 16 : 4;
    return {taps, columns / taps, columns};
}

// The ten highest values of a frame in row-major order, as peak tracking keeps them: a value
// enters only above the smallest of the ten (so of equal values the first stays), and `cur` is
// always the slot of the smallest.
struct TopTen {
    std::array<int, 10> top{};
    std::array<int, 10> index{};
    int cur = 0;

    int smallest() const { return top[cur]; }
    void offer(int v, int at) {
        top[cur] = v;
        index[cur] = at;
        int m = top[0] < v ? 0 : cur;
        for (int k = 1; k < 10; ++k) {
            if (top[k] < top[m]) {
                m = k;
            }
        }
        cur = m;
    }
    // Runs of this many pixels whose maximum is not above the smallest of the ten change nothing.
    static constexpr int kRun = 64;
    // One run (or less) of a row, `at` the index of its first pixel.
    void offerRun(const std::int32_t* values, int n, int at) {
        for (int k = 0; k < n; ++k) {
            if (values[k] > top[cur]) {
                offer(values[k], at + k);
            }
        }
    }
    // Almost every pixel is below the smallest of the ten: a run whose maximum is not above it
    // is passed over whole.
    void offerRow(const std::int32_t* row, int width, int rowIndex) {
        int j = 0;
        for (; j + kRun <= width; j += kRun) {
            int runMax = row[j];
            for (int k = 1; k < kRun; ++k) {
                runMax = std::max(runMax, row[j + k]);
            }
            if (runMax > top[cur]) {
                offerRun(row + j, kRun, rowIndex * width + j);
            }
        }
        offerRun(row + j, width - j, rowIndex * width + j);
    }
};

// Reads one row of big-endian 16-bit values in tap order, mapping each through `value`. The row
// is first widened in stream order (a plain vectorised pass), then placed tap by tap: each tap
// is one descending run of columns.
template <int Taps, typename Map>
void unpackTaps(const std::uint8_t* in, std::int32_t* row, int columns, Map value) {
    alignas(64) std::int32_t wide[2048];
    for (int k = 0; k < columns; ++k) {
        std::uint16_t word;
        std::memcpy(&word, in + 2 * k, 2);
        wide[k] = static_cast<std::uint16_t>((word << 8) | (word >> 8));
    }
    const int run = columns / Taps;
    for (int t = 0; t < Taps; ++t) {
        std::int32_t* out = row + (columns - 1 - t * run);
        const std::int32_t* tap = wide + t;
        for (int j = 0; j < run; ++j) {
            out[-j] = value(tap[Taps * j]);
        }
    }
}

// The common case of unpackTaps: four taps, values as they come. Eight stream words (two columns
// of each tap) are swapped to host order and widened in registers, and four neighbouring columns
// are one 4 x 4 transpose away from four columns of each tap (SSE2, part of every x86-64
// processor). The 16 MB of a frame are stored around the cache: they would not stay in it, and a
// plain store first reads every line it writes. The taps fill the row backwards in four places at
// once, which write-combining handles badly (on some processors at a third of the speed of one
// forward stream), so a row is put together in a buffer that stays in the first-level cache and
// then streamed out front to back.
//
// With `runMax` and `runSum` (a tap's length a multiple of TopTen::kRun) the maximum and the sum
// of every run of TopTen::kRun columns go there too, run k covering columns k * kRun and on: peak
// tracking then reads only the runs that can change its ten values, and never the stored row, and
// the analysis finds the row's sums made.
// The widest row a frame has: the sensor's.
constexpr int kMaxRowColumns = 2048;

#if defined(__SSE2__)
constexpr bool kRunMaxWhileUnpacking = true;
#else
constexpr bool kRunMaxWhileUnpacking = false;
#endif

void unpackFourTapsPlain(const std::uint8_t* in, std::int32_t* row, int columns,
                         std::uint16_t* runMax = nullptr, std::uint32_t* runSum = nullptr) {
#if defined(__SSE2__)
    const int run = columns / 4;
    const bool aligned = (reinterpret_cast<std::uintptr_t>(row) & 15) == 0 && run % 4 == 0 &&
                         columns <= kMaxRowColumns;
    alignas(64) std::int32_t assembled[kMaxRowColumns];
    std::int32_t* const target = aligned ? assembled : row;
    std::int32_t* out[4];
    for (int t = 0; t < 4; ++t) {
        out[t] = target + (columns - 1 - t * run);
    }
    const __m128i zero = _mm_setzero_si128();
    // Unsigned words are compared as signed ones with their top bit flipped.
    const __m128i flip = _mm_set1_epi16(static_cast<short>(0x8000));
    __m128i maxima = flip;
    // Lane t: the sum of tap t's columns of the run so far (64 x 65535 fits easily).
    __m128i sums = zero;
    const int runsPerTap = run / TopTen::kRun;
    int j = 0;
    for (; j + 4 <= run; j += 4) {
        __m128i x0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 8 * j));
        __m128i x1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 8 * j + 16));
        x0 = _mm_or_si128(_mm_slli_epi16(x0, 8), _mm_srli_epi16(x0, 8));
        x1 = _mm_or_si128(_mm_slli_epi16(x1, 8), _mm_srli_epi16(x1, 8));
        const __m128i r0 = _mm_unpacklo_epi16(x0, zero);
        const __m128i r1 = _mm_unpackhi_epi16(x0, zero);
        const __m128i r2 = _mm_unpacklo_epi16(x1, zero);
        const __m128i r3 = _mm_unpackhi_epi16(x1, zero);
        if (runMax != nullptr) {
            // r0 .. r3 are columns j .. j + 3, lane t of each tap t.
            sums = _mm_add_epi32(sums, _mm_add_epi32(_mm_add_epi32(r0, r1), _mm_add_epi32(r2, r3)));
            // Word k of x0 and x1 is tap k mod 4.
            maxima = _mm_max_epi16(maxima,
                                   _mm_max_epi16(_mm_xor_si128(x0, flip), _mm_xor_si128(x1, flip)));
            if ((j + 4) % TopTen::kRun == 0) {
                const __m128i m =
                    _mm_xor_si128(_mm_max_epi16(maxima, _mm_srli_si128(maxima, 8)), flip);
                // Columns j - kRun + 4 .. j + 3 of tap t are the run (4 - t) * runsPerTap - 1 -
                // j / kRun, counted from the left.
                std::uint16_t* at = runMax + (4 * runsPerTap - 1 - j / TopTen::kRun);
                at[0] = static_cast<std::uint16_t>(_mm_extract_epi16(m, 0));
                at[-runsPerTap] = static_cast<std::uint16_t>(_mm_extract_epi16(m, 1));
                at[-2 * runsPerTap] = static_cast<std::uint16_t>(_mm_extract_epi16(m, 2));
                at[-3 * runsPerTap] = static_cast<std::uint16_t>(_mm_extract_epi16(m, 3));
                maxima = flip;
                alignas(16) std::uint32_t lane[4];
                _mm_store_si128(reinterpret_cast<__m128i*>(lane), sums);
                std::uint32_t* sumAt = runSum + (at - runMax);
                sumAt[0] = lane[0];
                sumAt[-runsPerTap] = lane[1];
                sumAt[-2 * runsPerTap] = lane[2];
                sumAt[-3 * runsPerTap] = lane[3];
                sums = zero;
            }
        }
        const __m128i a = _mm_unpacklo_epi32(r0, r1); // t0 of j, j+1; t1 of j, j+1
        const __m128i b = _mm_unpacklo_epi32(r2, r3);
        const __m128i c = _mm_unpackhi_epi32(r0, r1); // t2, t3
        const __m128i d = _mm_unpackhi_epi32(r2, r3);
        const __m128i taps[4] = {_mm_unpacklo_epi64(a, b), _mm_unpackhi_epi64(a, b),
                                 _mm_unpacklo_epi64(c, d), _mm_unpackhi_epi64(c, d)};
        for (int t = 0; t < 4; ++t) {
            // Column j of a tap lies at out[t] - j: the four columns are stored backwards.
            const __m128i v = _mm_shuffle_epi32(taps[t], _MM_SHUFFLE(0, 1, 2, 3));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out[t] - j - 3), v);
        }
    }
    for (; j < run; ++j) {
        for (int t = 0; t < 4; ++t) {
            std::uint16_t word;
            std::memcpy(&word, in + 2 * (4 * j + t), 2);
            out[t][-j] = static_cast<std::uint16_t>((word << 8) | (word >> 8));
        }
    }
    if (aligned) {
        for (int c = 0; c < columns; c += 4) {
            _mm_stream_si128(reinterpret_cast<__m128i*>(row + c),
                             _mm_load_si128(reinterpret_cast<const __m128i*>(assembled + c)));
        }
    }
#else
    (void)runMax;
    (void)runSum;
    unpackTaps<4>(in, row, columns, [](int v) { return v; });
#endif
}

template <typename Map>
void unpackRow(const std::uint8_t* in, std::int32_t* row, const TapLayout& layout, Map value) {
    if (layout.runs == 16) {
        unpackTaps<16>(in, row, layout.columns, value);
    } else {
        unpackTaps<4>(in, row, layout.columns, value);
    }
}

} // namespace

CCameraDevice::FrameRows CCameraDevice::frameRows() const {
    const int f = m_pixelFactor == 2 ? 2 : 1;
    const TapLayout layout = layoutFor(m_bits, f);
    const int h = SensorHeight();
    const int rowsInStream = std::min(f == 2 ? h / 2 : h, m_height);
    const std::size_t rowBytes = static_cast<std::size_t>(layout.columns) * 2;
    const int firstRow = m_firstRow;
    FrameRows rows;
    rows.first = std::max(0, firstRow);
    // Both ends of the window are read, as far as the stream and the completed buffer reach.
    const long long end = std::min(
        {static_cast<long long>(rowsInStream), static_cast<long long>(firstRow) + m_rows + 1,
         rows.first + static_cast<long long>(m_completedFrame.size() / rowBytes)});
    rows.end = static_cast<int>(std::max<long long>(rows.first, end));
    rows.whole = rows.first == 0 && rows.end == m_height && layout.columns == m_width;
    return rows;
}

bool CCameraDevice::ConvertFrame(CImageRecord& record) {
    m_converting = true;
    copyFrameSettings(record);
    std::unique_lock lock(m_frameMutex);
    if (!m_newFrame) {
        m_bytesConverted = 0;
        m_converting = false;
        return false;
    }
    convertLocked(record, frameRows(), lock);
    return true;
}

CCameraDevice::WholeFrame CCameraDevice::ConvertWholeFrame(CImageRecord& record) {
    std::unique_lock lock(m_frameMutex);
    if (!m_newFrame) {
        return WholeFrame::NoFrame;
    }
    const FrameRows rows = frameRows();
    if (!rows.whole) {
        return WholeFrame::Partial;
    }
    m_converting = true;
    copyFrameSettings(record);
    convertLocked(record, rows, lock);
    return WholeFrame::Converted;
}

void CCameraDevice::copyFrameSettings(CImageRecord& record) const {
    record.m_pixelSize = m_pixelSize;
    record.m_bits = m_bits;
    const float exposure = m_frameExposure > 0 ? m_frameExposure.load() : m_exposure.load();
    record.m_exposureMs = exposure * 1000.0f;
    record.m_autoExposure = m_autoExposure;
    {
        // The record belongs to this camera from its capture on; assigned only when it changes,
        // so that a frame allocates nothing here.
        std::lock_guard serialLock(m_recordSerialMutex);
        if (record.m_serialNumber != m_recordSerial) {
            record.m_serialNumber = m_recordSerial;
        }
    }
    if (record.m_width != m_width || record.m_height != m_height) {
        record.Resize(m_width, m_height);
    }
}

void CCameraDevice::convertLocked(CImageRecord& record, const FrameRows& rows,
                                  std::unique_lock<std::mutex>& lock) {
    const int f = m_pixelFactor == 2 ? 2 : 1;
    const int bits = record.m_bits; // as copyFrameSettings read it, once for the frame
    const TapLayout layout = layoutFor(bits, f);
    const std::size_t rowBytes = static_cast<std::size_t>(layout.columns) * 2;
    const std::uint8_t* in = m_completedFrame.data();
    std::size_t p = 0;
    // The IR curve depends on the raw value alone, so it is tabulated once per frame for every
    // value the sensor can give; larger (garbled) values are computed directly.
    const float gain = m_gain;
    std::vector<std::int32_t> curve;
    auto irValue = [&](int v) -> std::int32_t {
        if (bits == 10 || f == 2) {
            const double full = bits == 10 ? 1023.0 : 4095.0;
            return truncateToInt(std::pow(static_cast<double>(v), kIrExponentInverse) *
                                 (full / std::pow(full, kIrExponentInverse)) * gain);
        }
        const double d = v - (m_darkMean + m_darkWeight * m_darkSigma);
        if (v > kIrThreshold) {
            return roundToInt(std::pow(std::abs(std::max(d, 0.0)), kIrExponent) * kIrScale *
                              kIrFactor);
        }
        // Below the threshold the curve is -41 / d; a dark-level value itself (d = 0) reads 0.
        return d == 0.0 ? 0 : roundToInt(-kIrThreshold / d);
    };
    if (m_irCorrection) {
        curve.resize(std::size_t{1} << (bits == 10 ? 10 : 12));
        for (std::size_t v = 0; v < curve.size(); ++v) {
            curve[v] = irValue(static_cast<int>(v));
        }
    }

    // A whole frame's peak is tracked as its rows are written, in TrackPeak's order, so that the
    // frame need not be read again for it.
    m_convertedPeak.valid = false;
    const bool trackPeak = rows.whole && layout.columns == record.m_width;
    TopTen peak;
    std::array<std::uint16_t, 2048 / TopTen::kRun> runMax{};
    std::array<std::uint32_t, 2048 / TopTen::kRun> runSum{};
    const bool runMaxWhileUnpacking =
        kRunMaxWhileUnpacking && layout.runs == 4 && layout.run % TopTen::kRun == 0 &&
        layout.columns / TopTen::kRun <= static_cast<int>(runMax.size());
    // The row runs go with the frame only when every row of it has them.
    static_assert(PixelRunSummary::kRun == TopTen::kRun);
    PixelRunSummary& summary = m_convertedRuns;
    summary.drop();
    const int runs = layout.columns / TopTen::kRun;
    const bool summarise = trackPeak && runMaxWhileUnpacking && rows.first == 0 &&
                           rows.end == record.m_height &&
                           PixelRunSummary::runsOf(layout.columns) == runs;
    if (summarise) {
        const auto h = static_cast<std::size_t>(record.m_height);
        summary.runMaxima.resize(h * static_cast<std::size_t>(runs));
        summary.runPrefix.resize(h * static_cast<std::size_t>(runs + 1));
        summary.rowTotals.resize(h);
    }
    int rowsSummarised = 0;
    for (int r = rows.first; r < rows.end; ++r) {
        std::int32_t* row = record.m_pixels.data() + static_cast<std::size_t>(r) * m_width;
        bool rowTracked = false;
        if (m_irCorrection) {
            unpackRow(in + p, row, layout, [&](int v) {
                return v < static_cast<int>(curve.size()) ? curve[static_cast<std::size_t>(v)]
                                                          : irValue(v);
            });
        } else if (gain == 1.0f && layout.runs == 4 && trackPeak && runMaxWhileUnpacking) {
            unpackFourTapsPlain(in + p, row, layout.columns, runMax.data(), runSum.data());
            if (summarise) {
                const auto at = static_cast<std::size_t>(r);
                int* maxima = summary.runMaxima.data() + at * static_cast<std::size_t>(runs);
                std::int64_t* prefix =
                    summary.runPrefix.data() + at * static_cast<std::size_t>(runs + 1);
                std::int64_t total = 0;
                for (int k = 0; k < runs; ++k) {
                    maxima[k] = runMax[static_cast<std::size_t>(k)];
                    prefix[k] = total;
                    total += runSum[static_cast<std::size_t>(k)];
                }
                prefix[runs] = total;
                summary.rowTotals[at] = total;
                ++rowsSummarised;
            }
            // The stored row went around the cache; a run that can change the ten is read from
            // the stream words (column c is word 4 j + t of its tap t, run place j).
            const std::uint8_t* words = in + p;
            const int runs = layout.columns / TopTen::kRun;
            for (int k = 0; k < runs; ++k) {
                if (runMax[static_cast<std::size_t>(k)] <= peak.smallest()) {
                    continue;
                }
                for (int c = k * TopTen::kRun; c < (k + 1) * TopTen::kRun; ++c) {
                    const int mirrored = layout.columns - 1 - c;
                    const auto word = static_cast<std::size_t>(4 * (mirrored % layout.run) +
                                                               mirrored / layout.run);
                    const int v = (words[2 * word] << 8) | words[2 * word + 1];
                    if (v > peak.smallest()) {
                        peak.offer(v, r * layout.columns + c);
                    }
                }
            }
            rowTracked = true;
        } else if (gain == 1.0f && layout.runs == 4) {
            unpackFourTapsPlain(in + p, row, layout.columns);
        } else if (gain == 1.0f) {
            unpackRow(in + p, row, layout, [](int v) { return v; });
        } else {
            unpackRow(in + p, row, layout, [gain](int v) {
                return static_cast<std::int32_t>(static_cast<float>(v) * gain);
            });
        }
        if (trackPeak && !rowTracked) {
            // The row just written, still in the cache.
            peak.offerRow(row, layout.columns, r);
        }
        p += rowBytes;
    }
    if (summarise && rowsSummarised == record.m_height) {
        summary.pixels = record.m_pixels.data();
        summary.width = record.m_width;
        summary.height = record.m_height;
        summary.noNegative = true; // 16-bit words as they came
        summary.valid = true;
    }
    if (trackPeak) {
        m_convertedPeak = {peak.top,       peak.index,      peak.cur, record.m_pixels.data(),
                           record.m_width, record.m_height, true};
    }
#if defined(__SSE2__)
    // The stores around the cache are ordered before the frame is handed on.
    _mm_sfence();
#endif
    m_bytesConverted = static_cast<int>(p);

    // No clearing here: the grab thread clears every buffer before it assembles a frame in it,
    // so what lies past a frame's data always reads 0, and this thread is spared 8 MB of writes.
    m_newFrame = false;
    m_converting = false;
    lock.unlock();
    m_frameTaken.notify_all();
}

void CCameraDevice::ResetFrameHandOff() {
    {
        std::lock_guard lock(m_frameMutex);
        m_newFrame = false;
    }
    m_frameTaken.notify_all();
}

namespace {

// Writes every source pixel (r, c) of a w x h image to dest[map(r, c)] in a destination of
// `destWidth` columns.
template <typename Map>
void remap(const std::int32_t* src, std::int32_t* dest, int w, int h, int destWidth, Map map) {
    for (int r = 0; r < h; ++r) {
        const std::int32_t* row = src + static_cast<std::size_t>(r) * w;
        for (int c = 0; c < w; ++c) {
            const auto [dr, dc] = map(r, c);
            dest[static_cast<std::size_t>(dr) * destWidth + dc] = row[c];
        }
    }
}

} // namespace

bool CCameraDevice::OrientImage(CImageRecord& record) const {
    std::vector<std::int32_t> scratch;
    return OrientImage(record, scratch);
}

bool CCameraDevice::OrientImage(CImageRecord& record, std::vector<std::int32_t>& scratch) const {
    if (m_rotation == 0 && m_flip == 0) {
        return false;
    }
    const int w = record.m_width;
    const int h = record.m_height;
    if (w <= 0 || h <= 0 ||
        record.m_pixels.size() < static_cast<std::size_t>(w) * static_cast<std::size_t>(h)) {
        return false;
    }
    const bool quarter = m_rotation == 90 || m_rotation == 270;
    if (!quarter && m_rotation != 0 && m_rotation != 180) {
        return false;
    }
    using P = std::pair<int, int>;
    const int code = m_rotation * 4 + (m_flip & 3);
    if (code == 0 * 4 + 0 || code == 180 * 4 + 3) {
        return true; // the image is its own result
    }
    const int dw = quarter ? h : w;
    // Every pixel of the image is written below; an array of the same size is reused, not
    // allocated again. Cells past the image (an array larger than it) keep their values.
    const std::size_t n = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    scratch.resize(record.m_pixels.size());
    std::copy(record.m_pixels.begin() + static_cast<std::ptrdiff_t>(n), record.m_pixels.end(),
              scratch.begin() + static_cast<std::ptrdiff_t>(n));
    const std::int32_t* s = record.m_pixels.data();
    std::int32_t* d = scratch.data();
    switch (code) {
    case 0 * 4 + 1:
        remap(s, d, w, h, dw, [&](int r, int c) { return P{h - 1 - r, c}; });
        break;
    case 0 * 4 + 2:
        remap(s, d, w, h, dw, [&](int r, int c) { return P{r, w - 1 - c}; });
        break;
    case 0 * 4 + 3:
    case 180 * 4 + 0:
        remap(s, d, w, h, dw, [&](int r, int c) { return P{h - 1 - r, w - 1 - c}; });
        break;
    case 180 * 4 + 1:
        remap(s, d, w, h, dw, [&](int r, int c) { return P{r, w - 1 - c}; });
        break;
    case 180 * 4 + 2:
        remap(s, d, w, h, dw, [&](int r, int c) { return P{h - 1 - r, c}; });
        break;
    case 90 * 4 + 0:
        remap(s, d, w, h, dw, [&](int r, int c) { return P{w - 1 - c, r}; });
        break;
    case 90 * 4 + 1:
        remap(s, d, w, h, dw, [&](int r, int c) { return P{c, r}; });
        break;
    case 90 * 4 + 2:
        remap(s, d, w, h, dw, [&](int r, int c) { return P{w - 1 - c, h - 1 - r}; });
        break;
    case 90 * 4 + 3:
        remap(s, d, w, h, dw, [&](int r, int c) { return P{c, h - 1 - r}; });
        break;
    case 270 * 4 + 0:
        remap(s, d, w, h, dw, [&](int r, int c) { return P{c, h - 1 - r}; });
        break;
    case 270 * 4 + 1:
        remap(s, d, w, h, dw, [&](int r, int c) { return P{w - 1 - c, h - 1 - r}; });
        break;
    case 270 * 4 + 2:
        remap(s, d, w, h, dw, [&](int r, int c) { return P{c, r}; });
        break;
    case 270 * 4 + 3:
        remap(s, d, w, h, dw, [&](int r, int c) { return P{w - 1 - c, r}; });
        break;
    }
    // The old array is kept for the next frame.
    record.m_pixels.swap(scratch);
    if (quarter) {
        record.m_width = h;
        record.m_height = w;
    }
    return true;
}

PixelRunSummary* CCameraDevice::ConvertedRuns(const CImageRecord& record, bool asConverted) {
    if (!asConverted ||
        !m_convertedRuns.describes(record.m_pixels.data(), record.m_width, record.m_height)) {
        return nullptr;
    }
    return &m_convertedRuns;
}

void CCameraDevice::TrackPeak(CImageRecord& record, bool asConverted) {
    const ConvertedPeak& converted = m_convertedPeak;
    if (asConverted && converted.valid && m_darkTest == 0 &&
        converted.pixels == record.m_pixels.data() && converted.width == record.m_width &&
        converted.height == record.m_height) {
        // What the scan below gives without the dark test.
        m_topValues = converted.top;
        m_topIndices = converted.index;
        m_peakLevel = converted.top[static_cast<std::size_t>(converted.slot)];
        record.m_peakValue = converted.top[static_cast<std::size_t>(converted.slot)];
        record.m_peakIndex = converted.index[static_cast<std::size_t>(converted.slot)];
        record.m_darkTestMinimum = 0;
        return;
    }
    const int bits = std::clamp(record.m_bits, 1, 30);
    const int full = 1 << bits;
    m_topValues.fill(0);
    m_topIndices.fill(0);
    const bool darkTest = m_darkTest != 0; // one frame, one answer
    if (darkTest) {
        m_lowValues.fill(full);
    }
    int threshold = static_cast<int>(full * 0.005);
    if (m_irCorrection) {
        threshold *= 4;
    }
    int lowMax = full;
    bool seen = false;
    int zeros = 0;
    int lowCur = 0;
    const int width = record.m_width;
    const int height = record.m_height;
    const std::int32_t* pixels = record.m_pixels.data();
    if (record.m_pixels.size() < static_cast<std::size_t>(std::max(0, width)) *
                                     static_cast<std::size_t>(std::max(0, height))) {
        return;
    }
    // Ten highest values, kept locally.
    TopTen peak;
    for (int i = 0; i < height; ++i) {
        const std::int32_t* row = pixels + static_cast<std::size_t>(i) * width;
        const bool darkRow = darkTest && i > 10 && i < height - 10;
        if (!darkRow) {
            peak.offerRow(row, width, i);
            continue;
        }
        for (int j = 0; j < width; ++j) {
            const int v = row[j];
            if (v > peak.smallest()) {
                peak.offer(v, i * width + j);
            }
            if (j > 10 && j < width - 10) {
                if (v > 0 && v <= threshold) {
                    seen = true;
                    if (v < m_lowValues[lowCur]) {
                        m_lowValues[lowCur] = v;
                        int m = m_lowValues[0] > v ? 0 : lowCur;
                        for (int k = 1; k < 10; ++k) {
                            if (m_lowValues[k] > m_lowValues[m]) {
                                m = k;
                            }
                        }
                        lowCur = m;
                        lowMax = m_lowValues[lowCur];
                    }
                } else if (v == 0) {
                    ++zeros;
                } else {
                    seen = true;
                }
            }
        }
    }
    m_topValues = peak.top;
    m_topIndices = peak.index;
    m_peakLevel = m_topValues[static_cast<std::size_t>(peak.cur)];
    record.m_peakValue = m_topValues[static_cast<std::size_t>(peak.cur)];
    record.m_peakIndex = m_topIndices[static_cast<std::size_t>(peak.cur)];
    record.m_darkTestMinimum = ((lowMax != full || seen) && zeros < 101) ? lowMax : 0;
}

void CCameraDevice::ComputeDarkStatistics() {
    constexpr int kPatch = 20;
    const int w = m_width;
    const int h = m_height;
    if (w < kPatch || h < kPatch ||
        m_rawFrame.size() < static_cast<std::size_t>(w) * static_cast<std::size_t>(h)) {
        return;
    }
    const std::uint8_t* bytes = m_rawFrame.data();
    const int rows[2] = {0, h - kPatch};
    const int cols[2] = {0, w - kPatch};
    int patchMean[4];
    int n = 0;
    for (int pr : rows) {
        for (int pc : cols) {
            int sum = 0;
            for (int r = pr; r < pr + kPatch; ++r) {
                for (int c = pc; c < pc + kPatch; ++c) {
                    sum += bytes[static_cast<std::size_t>(r) * w + c];
                }
            }
            patchMean[n++] = sum / (kPatch * kPatch);
        }
    }
    const double mean = (patchMean[0] + patchMean[1] + patchMean[2] + patchMean[3]) / 4.0;
    double squares = 0;
    for (int pr : rows) {
        for (int pc : cols) {
            for (int r = pr; r < pr + kPatch; ++r) {
                for (int c = pc; c < pc + kPatch; ++c) {
                    const double d = bytes[static_cast<std::size_t>(r) * w + c] - mean;
                    squares += d * d;
                }
            }
        }
    }
    m_darkMean = static_cast<int>(mean);
    m_darkSigma = std::sqrt(squares / (4 * kPatch * kPatch));
}
