#include "analysis/CVuveZavfileAlgorithm.h"

#include "platform/SystemMemory.h"

#include "analysis/InternalTagReport.h"
#include "camera/CImageRecord.h"
#include "camera/PixelRunSummary.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <limits>

using lumetra::analysis::kTagNegativeColumn;
using lumetra::analysis::kTagNegativeRow;
using lumetra::analysis::reportInternalTag;

namespace {

constexpr double kPi = 3.14159265358979323846;

// Conversion to int rounding towards zero, saturated at the int range; NaN gives 0.
int truncToInt(double v) {
    if (std::isnan(v)) {
        return 0;
    }
    if (v >= 2147483647.0) {
        return INT_MAX;
    }
    if (v <= -2147483648.0) {
        return INT_MIN;
    }
    return static_cast<int>(v);
}

// Sum of one row and the count of its cells at or above `threshold`, in 32-bit lanes so that the
// pass vectorises: each cell is split into its signed high and unsigned low 16 bits, whose sums
// cannot overflow for rows up to kMaxGridSide cells.
struct RowScan {
    std::int64_t total;
    int atOrAbove;
    int negative;
};

// The hot loops are built twice on x86-64, for the baseline and for AVX2, and the AVX2 build
// runs where the processor has it. (The choice is a plain branch, not an ifunc: resolvers run
// before the sanitizer runtimes are ready.)
#if defined(__x86_64__) && defined(__GNUC__)
#define LUMETRA_AVX2_CLONES 1
#define LUMETRA_HOT [[gnu::always_inline]] inline
bool hasAvx2() {
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
}
#else
#define LUMETRA_HOT inline
#endif

LUMETRA_HOT RowScan scanRowBody(const int* row, int n, int threshold) {
    static_assert(CVuveZavfileAlgorithm::kMaxGridSide <= 16384);
    std::int32_t low = 0;
    std::int32_t high = 0;
    std::int32_t count = 0;
    std::int32_t negative = 0;
    for (int c = 0; c < n; ++c) {
        const int v = row[c];
        low += v & 0xFFFF;
        high += v >> 16;
        count += v >= threshold ? 1 : 0;
        negative += v < 0 ? 1 : 0;
    }
    return {static_cast<std::int64_t>(high) * 65536 + low, count, negative};
}

// One row of an image load: copies the row into the grid and gives what the centroid scan and
// the 86 % diameter need of it whatever its level (the row's sum, the negative cells, and for
// every run of kLoadRun cells, the last run perhaps shorter, its largest cell and the sum of the
// row before it), so that the analysis reads the grid again only where the beam is.
struct RowLoad {
    std::int64_t total;
    int negative;
};

constexpr int kLoadRun = 64;

// `to` null: the cells are read where they are, not copied. `runPrefix` gets one sum per run and
// the row's total after them. Each run is summed as scanRowBody sums a row (exact).
template <bool kCopy>
LUMETRA_HOT RowLoad loadRowBody(const std::int32_t* from, int* to, int n, int* runMaxima,
                                std::int64_t* runPrefix) {
    std::int64_t total = 0;
    std::int32_t negative = 0;
    for (int start = 0; start < n; start += kLoadRun) {
        const int end = std::min(start + kLoadRun, n);
        std::int32_t low = 0;
        std::int32_t high = 0;
        int maximum = INT_MIN;
        for (int c = start; c < end; ++c) {
            const int v = from[c];
            if constexpr (kCopy) {
                to[c] = v;
            }
            low += v & 0xFFFF;
            high += v >> 16;
            negative += v < 0 ? 1 : 0;
            maximum = std::max(maximum, v);
        }
        runMaxima[start / kLoadRun] = maximum;
        runPrefix[start / kLoadRun] = total;
        total += static_cast<std::int64_t>(high) * 65536 + low;
    }
    runPrefix[(n + kLoadRun - 1) / kLoadRun] = total;
    return {total, negative};
}

// One row of the second moments: adds each cell to its column's sum and returns the row's sum
// and its sum weighted by the column offset `firstOffset` + k.
struct MomentRow {
    std::int64_t sum;
    std::int64_t weighted;
};

LUMETRA_HOT MomentRow momentRowBody(const int* row, int n, int firstOffset, std::int64_t* columns) {
    std::int64_t sum = 0;
    std::int64_t weighted = 0;
    for (int k = 0; k < n; ++k) {
        const std::int64_t v = row[k];
        columns[k] += v;
        sum += v;
        weighted += v * (firstOffset + k);
    }
    return {sum, weighted};
}

// One row of the centroid: the sum of the cells from `first` to `last` at or above the
// threshold, and that sum weighted by the column.
struct CentroidRow {
    std::int64_t sum;
    std::int64_t weighted;
};

LUMETRA_HOT CentroidRow centroidRowBody(const int* row, int first, int last, int threshold) {
    std::int64_t sum = 0;
    std::int64_t weighted = 0;
    for (int c = first; c <= last; ++c) {
        const std::int64_t v = row[c] >= threshold ? row[c] : 0;
        sum += v;
        weighted += v * c;
    }
    return {sum, weighted};
}

#ifdef LUMETRA_AVX2_CLONES
[[gnu::target("avx2")]] CentroidRow centroidRowAvx2(const int* row, int first, int last,
                                                    int threshold) {
    return centroidRowBody(row, first, last, threshold);
}
[[gnu::target("avx2")]] RowScan scanRowAvx2(const int* row, int n, int threshold) {
    return scanRowBody(row, n, threshold);
}
template <bool kCopy>
[[gnu::target("avx2")]] RowLoad loadRowAvx2(const std::int32_t* from, int* to, int n,
                                            int* runMaxima, std::int64_t* runPrefix) {
    return loadRowBody<kCopy>(from, to, n, runMaxima, runPrefix);
}
[[gnu::target("avx2")]] MomentRow momentRowAvx2(const int* row, int n, int firstOffset,
                                                std::int64_t* columns) {
    return momentRowBody(row, n, firstOffset, columns);
}
#endif

RowScan scanRow(const int* row, int n, int threshold) {
#ifdef LUMETRA_AVX2_CLONES
    if (hasAvx2()) {
        return scanRowAvx2(row, n, threshold);
    }
#endif
    return scanRowBody(row, n, threshold);
}

RowLoad loadRow(const std::int32_t* from, int* to, int n, int* runMaxima, std::int64_t* runPrefix) {
#ifdef LUMETRA_AVX2_CLONES
    if (hasAvx2()) {
        return to != nullptr ? loadRowAvx2<true>(from, to, n, runMaxima, runPrefix)
                             : loadRowAvx2<false>(from, to, n, runMaxima, runPrefix);
    }
#endif
    return to != nullptr ? loadRowBody<true>(from, to, n, runMaxima, runPrefix)
                         : loadRowBody<false>(from, to, n, runMaxima, runPrefix);
}

CentroidRow centroidRow(const int* row, int first, int last, int threshold) {
#ifdef LUMETRA_AVX2_CLONES
    if (hasAvx2()) {
        return centroidRowAvx2(row, first, last, threshold);
    }
#endif
    return centroidRowBody(row, first, last, threshold);
}

int loadRuns(int width) {
    return (width + kLoadRun - 1) / kLoadRun;
}

MomentRow momentRow(const int* row, int n, int firstOffset, std::int64_t* columns) {
#ifdef LUMETRA_AVX2_CLONES
    if (hasAvx2()) {
        return momentRowAvx2(row, n, firstOffset, columns);
    }
#endif
    return momentRowBody(row, n, firstOffset, columns);
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The midpoint construction of ring `radius` around (cx, cy), in the order of its octants.
void buildMidpointRing(int radius, int cx, int cy, std::vector<GridPoint>& ring) {
    ring.clear();
    int x = radius;
    int y = 0;
    int d = 1 - radius;
    ring.push_back({cx, cy + radius});
    ring.push_back({cx, cy - radius});
    ring.push_back({cx + radius, cy});
    ring.push_back({cx - radius, cy});
    if (radius < 2) {
        return;
    }
    do {
        ++y;
        if (d < 0) {
            d += 2 * y + 1;
        } else {
            --x;
            d += 2 * (y - x) + 2;
        }
        ring.push_back({cx + y, cy + x});
        ring.push_back({cx + x, cy + y});
        ring.push_back({cx + x, cy - y});
        ring.push_back({cx + y, cy - x});
        ring.push_back({cx - y, cy - x});
        ring.push_back({cx - x, cy - y});
        ring.push_back({cx - x, cy + y});
        ring.push_back({cx - y, cy + x});
    } while (y < x - 1);
}

// Walks the sorted ring `current` against the sorted previous ring and hands every pixel the new
// ring adds to `add`: its own points, and one pixel of each gap left or right of the previous
// ring. The walk depends only on the points' offsets from the centre.
template <class Add>
void walkRing(const std::vector<GridPoint>& current, const std::vector<GridPoint>& previous,
              Add&& add) {
    const std::size_t nc = current.size();
    const std::size_t np = previous.size();
    if (np == 0) {
        for (const GridPoint& p : current) {
            add(p.x, p.y);
        }
        return;
    }
    std::size_t c = 0;
    std::size_t q = 0;
    while (c < nc) {
        if (q >= np) {
            for (; c < nc; ++c) {
                add(current[c].x, current[c].y);
            }
            break;
        }
        const std::size_t cStart = c;
        const std::size_t qStart = q;
        while (c < nc && previous[q].y > current[c].y) {
            add(current[c].x, current[c].y);
            ++c;
        }
        while (c < nc && current[c].x < previous[q].x) {
            add(current[c].x, current[c].y);
            ++c;
        }
        if (c >= nc) {
            break;
        }
        const int row = current[c].y;
        if (c == 0 || current[c - 1].x != previous[q].x - 1) {
            add(previous[q].x - 1, row);
        }
        while (q < np && previous[q].y == row) {
            ++q;
        }
        if (q == 0 || previous[q - 1].x != current[c].x - 1) {
            add(current[c].x - 1, row);
        }
        // Rings of the midpoint construction always advance; anything else must not spin.
        if (c == cStart && q == qStart) {
            break;
        }
    }
}

} // namespace

class CVuveZavfileAlgorithm::BusyScope {
public:
    explicit BusyScope(std::atomic<bool>& flag) : m_flag(flag) { m_flag.store(true); }
    ~BusyScope() {
        m_flag.store(false);
        m_flag.notify_all();
    }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    std::atomic<bool>& m_flag;
};

CVuveZavfileAlgorithm::CVuveZavfileAlgorithm() = default;

CVuveZavfileAlgorithm::~CVuveZavfileAlgorithm() {
    m_busy.wait(true);
}

bool CVuveZavfileAlgorithm::setGeometry(double pixelSize, int width, int height) {
    const bool sizeOk = width >= 0 && height >= 0 && width <= kMaxGridSide &&
                        height <= kMaxGridSide &&
                        static_cast<std::int64_t>(width) * height <= kMaxCellCount;
    const bool pitchOk = std::isfinite(pixelSize) && pixelSize > 0.0;
    cellsChanged();
    m_cells = nullptr;
    m_cellsInPlace = false;
    if (!sizeOk || !pitchOk) {
        m_grid.clear();
        m_gridWidth = m_gridHeight = m_cellCount = 0;
        m_gridPixelSize = 0.0;
        m_originX = m_originY = 0.0;
        m_gridReady = false;
        m_totalIntensity = 0.0;
        return false;
    }
    m_gridWidth = width;
    m_gridHeight = height;
    m_cellCount = width * height;
    m_gridPixelSize = pixelSize;
    m_originX = -(width * pixelSize) * 0.5;
    m_originY = -(height * pixelSize) * 0.5;
    m_columnSums.assign(static_cast<std::size_t>(width), 0);
    m_gridReady = true;
    m_totalIntensity = 0.0;
    return true;
}

bool CVuveZavfileAlgorithm::SetGrid(double pixelSize, int width, int height) {
    if (!setGeometry(pixelSize, width, height)) {
        return false;
    }
    m_grid.assign(static_cast<std::size_t>(m_cellCount), 0);
    m_cells = m_grid.data();
    return true;
}

void CVuveZavfileAlgorithm::KeepCells() {
    if (!m_cellsInPlace) {
        return;
    }
    m_grid.assign(m_cells, m_cells + m_cellCount);
    m_cells = m_grid.data();
    m_cellsInPlace = false;
}

void CVuveZavfileAlgorithm::ownStorage() {
    if (m_grid.size() != static_cast<std::size_t>(m_cellCount)) {
        m_grid.assign(static_cast<std::size_t>(m_cellCount), 0);
    }
    m_cells = m_grid.data();
    m_cellsInPlace = false;
}

std::span<int> CVuveZavfileAlgorithm::GridCells() {
    KeepCells();
    ownStorage();
    cellsChanged();
    return m_grid;
}

void CVuveZavfileAlgorithm::SetPeak(int index, int value) {
    m_gridPeakIndex = index;
    m_gridPeakValue = value;
}

bool CVuveZavfileAlgorithm::LoadImage(std::span<const std::int32_t> pixels, int width, int height,
                                      double pixelSize, int peakIndex, int peakValue,
                                      std::uint64_t source, Cells cells, PixelRunSummary* runs) {
    const bool inPlace = cells == Cells::InPlace;
    if (width != m_gridWidth || height != m_gridHeight || pixelSize != m_gridPixelSize ||
        (m_cells == nullptr && m_cellCount > 0)) {
        if (!(inPlace ? setGeometry(pixelSize, width, height)
                      : SetGrid(pixelSize, width, height))) {
            return false;
        }
    }
    if (pixels.size() < static_cast<std::size_t>(m_cellCount)) {
        if (m_cells == nullptr) {
            // A grid sized for cells in place that never came: zeros of its own, as SetGrid's.
            ownStorage();
        }
        return false;
    }
    const bool sameCells =
        source != 0 && source == m_loadedSource && pixels.data() == m_loadedPixels;
    if (sameCells && !inPlace) {
        // The same pixels, perhaps read in place so far: from now on they are the grid's own.
        KeepCells();
    } else if (!sameCells) {
        if (inPlace) {
            if (runs != nullptr && runs->describes(pixels.data(), width, height)) {
                takeRuns(*runs);
            } else {
                loadCells(pixels.data(), nullptr);
            }
            m_cells = pixels.data();
            m_cellsInPlace = true;
            // The grid's own storage is not needed while the cells are read where they are; it
            // goes back to the system, not just to the allocator of the thread that made it.
            if (m_grid.capacity() != 0) {
                std::vector<int>().swap(m_grid);
                lumetra::platform::returnFreedMemory();
            }
        } else {
            ownStorage();
            loadCells(pixels.data(), m_grid.data());
        }
        m_loadedSource = source;
        m_loadedPixels = pixels.data();
    }
    SetPeak(peakIndex, peakValue);
    m_gridReady = true;
    return true;
}

void CVuveZavfileAlgorithm::loadCells(const std::int32_t* pixels, int* cells) {
    const int w = m_gridWidth;
    const auto h = static_cast<std::size_t>(m_gridHeight);
    const auto runs = static_cast<std::size_t>(loadRuns(w));
    m_rowTotals.resize(h);
    m_runMaxima.resize(h * runs);
    m_runPrefix.resize(h * (runs + 1));
    bool noNegative = true;
    for (std::size_t r = 0; r < h; ++r) {
        const RowLoad row =
            loadRow(pixels + r * w, cells != nullptr ? cells + r * w : nullptr, w,
                    m_runMaxima.data() + r * runs, m_runPrefix.data() + r * (runs + 1));
        m_rowTotals[r] = row.total;
        noNegative = noNegative && row.negative == 0;
    }
    cellsChanged();
    m_rowTotalsVersion = m_cellsVersion;
    m_rowTotalsNoNegative = noNegative;
    m_runMaximaVersion = m_cellsVersion;
}

void CVuveZavfileAlgorithm::takeRuns(PixelRunSummary& runs) {
    static_assert(PixelRunSummary::kRun == kLoadRun);
    // The grid's old vectors go back to the summary's owner, to be filled by its next frame.
    m_rowTotals.swap(runs.rowTotals);
    m_runMaxima.swap(runs.runMaxima);
    m_runPrefix.swap(runs.runPrefix);
    const bool noNegative = runs.noNegative;
    runs.drop();
    cellsChanged();
    m_rowTotalsVersion = m_cellsVersion;
    m_rowTotalsNoNegative = noNegative;
    m_runMaximaVersion = m_cellsVersion;
}

bool CVuveZavfileAlgorithm::LoadImage(const CImageRecord& record) {
    return LoadImage(record.m_pixels, record.m_width, record.m_height,
                     static_cast<double>(record.m_pixelSize), record.m_peakIndex,
                     record.m_peakValue);
}

bool CVuveZavfileAlgorithm::ReadCell(int column, int row, int& value) const {
    if (column < 0 || row < 0 || column >= m_gridWidth || row >= m_gridHeight) {
        value = 0;
        return false;
    }
    value = m_cells[static_cast<std::size_t>(row) * m_gridWidth + column];
    return true;
}

int CVuveZavfileAlgorithm::GetIntensity(double x, double y) const {
    if (m_cellCount == 0 || !std::isfinite(x) || !std::isfinite(y)) {
        return 0;
    }
    const int column = truncToInt((x - m_originX) / m_gridPixelSize);
    const int row = truncToInt((y - m_originY) / m_gridPixelSize);
    if (column < 0) {
        reportInternalTag(kTagNegativeColumn);
    }
    if (row < 0) {
        reportInternalTag(kTagNegativeRow);
    }
    int value = 0;
    ReadCell(column, row, value);
    return value;
}

std::uint64_t CVuveZavfileAlgorithm::NewImageSource() {
    static std::atomic<std::uint64_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}

CentroidExtent CVuveZavfileAlgorithm::ComputeCentroid(double level) {
    BusyScope busy(m_busy);
    const CentroidMemo& memo = m_centroidMemo;
    // A NaN level never matches, so it is scanned every time.
    if (memo.cellsVersion == m_cellsVersion && memo.level == level &&
        memo.peakValue == m_gridPeakValue) {
        m_totalIntensity = memo.totalIntensity;
        return memo.result;
    }
    const CentroidExtent result = scanCentroid(level);
    m_centroidMemo = {m_cellsVersion, level, m_gridPeakValue, result, m_totalIntensity};
    return result;
}

CentroidExtent CVuveZavfileAlgorithm::scanCentroid(double level) {
    CentroidExtent result;
    result.level = level;

    const double threshold = level * static_cast<double>(m_gridPeakValue);
    // Cells are integers, so v >= threshold exactly when v >= ceil(threshold).
    bool none = std::isnan(threshold) || threshold > static_cast<double>(INT_MAX);
    int intThreshold = INT_MIN;
    if (!none && threshold > static_cast<double>(INT_MIN)) {
        intThreshold = static_cast<int>(std::ceil(threshold));
    }

    std::int64_t total = 0;
    std::int64_t sum = 0;
    std::int64_t sumColumn = 0;
    double sumRow = 0.0;
    int minColumn = INT_MAX;
    int maxColumn = -1;
    int minRow = -1;
    int maxRow = -1;
    const int w = m_gridWidth;
    // The row totals and the sign of the cells come with the scan; the enclosed-energy diameter
    // of the same cells starts from them instead of reading the grid once more. A load has
    // summed the rows already and found the largest cell of each run of cells: only the runs
    // that reach the level are read.
    const auto h = static_cast<std::size_t>(m_gridHeight);
    const int runs = loadRuns(w);
    const bool rowsLoaded = m_runMaximaVersion == m_cellsVersion &&
                            m_rowTotalsVersion == m_cellsVersion && m_rowTotals.size() == h &&
                            m_runMaxima.size() == h * static_cast<std::size_t>(runs);
    bool noNegative = rowsLoaded ? m_rowTotalsNoNegative : true;
    m_rowTotals.resize(h);
    for (int r = 0; r < m_gridHeight; ++r) {
        const int* row = m_cells + static_cast<std::size_t>(r) * w;
        // The first and last cells at or above the level, first > last for none.
        int first = 0;
        int last = -1;
        if (rowsLoaded && noNegative && m_rowTotals[static_cast<std::size_t>(r)] == 0) {
            // Without negative cells a row that sums to nothing holds only zeros: they add
            // nothing to the sums, and reach the level only when it is not above zero (a frame
            // without light, whose peak is 0). Such a row is not read.
            if (!none && intThreshold <= 0 && w > 0) {
                minColumn = 0;
                maxColumn = w - 1;
                if (minRow < 0) {
                    minRow = r;
                }
                maxRow = r;
            }
            continue;
        }
        if (rowsLoaded) {
            total += m_rowTotals[static_cast<std::size_t>(r)];
            const int* runMaxima = m_runMaxima.data() + static_cast<std::size_t>(r) * runs;
            int firstRun = 0;
            while (!none && firstRun < runs && runMaxima[firstRun] < intThreshold) {
                ++firstRun;
            }
            if (!none && firstRun < runs) {
                int lastRun = runs - 1;
                while (runMaxima[lastRun] < intThreshold) {
                    --lastRun;
                }
                // The maxima promise a cell at the level in both runs; the walks stay inside
                // them all the same, so that maxima of other cells cannot lead off the row.
                const int end = std::min(w, (firstRun + 1) * kLoadRun);
                first = firstRun * kLoadRun;
                while (first < end && row[first] < intThreshold) {
                    ++first;
                }
                last = std::min(w, (lastRun + 1) * kLoadRun) - 1;
                const int start = lastRun * kLoadRun;
                while (last >= start && row[last] < intThreshold) {
                    --last;
                }
            }
        } else {
            const RowScan scan = scanRow(row, w, intThreshold);
            total += scan.total;
            m_rowTotals[static_cast<std::size_t>(r)] = scan.total;
            noNegative = noNegative && scan.negative == 0;
            // Most rows of a beam image hold no cell at the level: the count settles them.
            if (!none && scan.atOrAbove != 0) {
                while (row[first] < intThreshold) {
                    ++first;
                }
                last = w - 1;
                while (row[last] < intThreshold) {
                    --last;
                }
            }
        }
        if (first > last) {
            continue;
        }
        const CentroidRow cells = centroidRow(row, first, last, intThreshold);
        sum += cells.sum;
        sumColumn += cells.weighted;
        sumRow += static_cast<double>(cells.sum) * r;
        minColumn = std::min(minColumn, first);
        maxColumn = std::max(maxColumn, last);
        if (minRow < 0) {
            minRow = r;
        }
        maxRow = r;
    }
    m_totalIntensity = static_cast<double>(total);
    m_rowTotalsVersion = m_cellsVersion;
    m_rowTotalsNoNegative = noNegative;
    if (sum == 0) {
        return result;
    }
    const double p = m_gridPixelSize;
    const double s = static_cast<double>(sum);
    result.centroidX = m_originX + p * (static_cast<double>(sumColumn) / s);
    result.centroidY = m_originY + p * (sumRow / s);
    result.extentX = (maxColumn * p + m_originX) - (minColumn * p + m_originX);
    result.extentY = (maxRow * p + m_originY) - (minRow * p + m_originY);
    return result;
}

PeakPosition CVuveZavfileAlgorithm::GetPeakPosition() const {
    if (m_gridWidth == 0) {
        return {};
    }
    const int column = m_gridPeakIndex % m_gridWidth;
    const int row = (m_gridPeakIndex - column) / m_gridWidth;
    return {static_cast<float>(column * m_gridPixelSize + m_originX),
            static_cast<float>(row * m_gridPixelSize + m_originY)};
}

float CVuveZavfileAlgorithm::PeakSaturation(int peakValue, int bits) {
    if (bits < 1 || bits > 31) {
        return 0.0f;
    }
    const float fullScale = static_cast<float>((std::int64_t{1} << bits) - 1);
    return static_cast<float>(peakValue) / fullScale * 100.0f;
}

MomentWindow CVuveZavfileAlgorithm::GetMomentWindow(const CentroidExtent& centroid) const {
    const double p = m_gridPixelSize;
    const double x0 = m_originX;
    const double y0 = m_originY;
    const double xLast = (m_gridWidth - 1) * p + x0;
    const double yLast = (m_gridHeight - 1) * p + y0;
    MomentWindow w;
    if (p <= 0.0) {
        return w;
    }
    w.firstColumn = truncToInt((std::max(x0, centroid.centroidX - centroid.extentX) - x0) / p);
    w.endColumn = truncToInt((std::min(xLast, centroid.centroidX + centroid.extentX) - x0) / p);
    w.firstRow = truncToInt((std::max(y0, centroid.centroidY - centroid.extentY) - y0) / p);
    w.endRow = truncToInt((std::min(yLast, centroid.centroidY + centroid.extentY) - y0) / p);
    if (w.firstColumn < 0 || w.endColumn < 0) {
        reportInternalTag(kTagNegativeColumn);
    }
    if (w.firstRow < 0 || w.endRow < 0) {
        reportInternalTag(kTagNegativeRow);
    }
    return w;
}

bool CVuveZavfileAlgorithm::ComputeSecondMomentDiameters(const CentroidExtent& centroid,
                                                         SecondMomentResult& result) {
    BusyScope busy(m_busy);
    const MomentMemo& memo = m_momentMemo;
    const auto same = [](const CentroidExtent& a, const CentroidExtent& b) {
        return a.centroidX == b.centroidX && a.centroidY == b.centroidY && a.extentX == b.extentX &&
               a.extentY == b.extentY && a.level == b.level;
    };
    if (memo.cellsVersion == m_cellsVersion && memo.totalIntensity == m_totalIntensity &&
        same(memo.centroid, centroid)) {
        result = memo.result;
        return memo.ok;
    }
    const bool ok = scanSecondMoments(centroid, result);
    m_momentMemo = {m_cellsVersion, m_totalIntensity, centroid, result, ok};
    return ok;
}

bool CVuveZavfileAlgorithm::scanSecondMoments(const CentroidExtent& centroid,
                                              SecondMomentResult& result) {
    result = {};
    if (m_totalIntensity == 0.0) {
        return true;
    }
    const double p = m_gridPixelSize;
    const double x0 = m_originX;
    const double y0 = m_originY;
    const double cx = centroid.centroidX;
    const double cy = centroid.centroidY;

    int c0 = 0;
    int c1 = m_gridWidth;
    int r0 = 0;
    int r1 = m_gridHeight;
    if (m_gridWidth * 0.5 * p * m_gridHeight * p >= centroid.extentX * centroid.extentY) {
        const MomentWindow w = GetMomentWindow(centroid);
        c0 = w.firstColumn;
        c1 = w.endColumn;
        r0 = w.firstRow;
        r1 = w.endRow;
    }
    // Cells outside the grid hold nothing; the window never reaches them in practice.
    c0 = std::max(c0, 0);
    r0 = std::max(r0, 0);
    c1 = std::min(c1, m_gridWidth);
    r1 = std::min(r1, m_gridHeight);

    double sxx = 0.0;
    double syy = 0.0;
    double sxy = 0.0;
    std::int64_t s = 0;
    if (c0 < c1 && r0 < r1) {
        // Row by row with exact integer sums: per column (for x^2), per row (for y^2) and the
        // column-weighted sum per row (for xy). Columns are counted from the one nearest the
        // centroid, so that the integer sums stay small and the products do not cancel.
        const int ref = std::clamp(truncToInt(std::round((cx - x0) / p)), c0, c1 - 1);
        const double refOffset = ref * p + x0 - cx;
        const int n = c1 - c0;
        std::int64_t* columns = m_columnSums.data();
        std::fill_n(columns, n, 0);
        for (int r = r0; r < r1; ++r) {
            const int* row = m_cells + static_cast<std::size_t>(r) * m_gridWidth + c0;
            const auto [rowSum, rowWeighted] = momentRow(row, n, c0 - ref, columns);
            const double dy = r * p + y0 - cy;
            s += rowSum;
            syy += static_cast<double>(rowSum) * dy * dy;
            sxy += dy *
                   (p * static_cast<double>(rowWeighted) + refOffset * static_cast<double>(rowSum));
        }
        for (int k = 0; k < n; ++k) {
            const double dx = (k + c0) * p + x0 - cx;
            sxx += static_cast<double>(columns[k]) * dx * dx;
        }
    }

    double varX = 0.0;
    double varY = 0.0;
    double covXY = 0.0;
    if (s != 0) {
        const double sd = static_cast<double>(s);
        varX = sxx / sd;
        varY = syy / sd;
        covXY = sxy / sd;
    }

    const double k = std::sqrt(2.0) + std::sqrt(2.0);
    double phi = 0.0;
    if (varX != varY) {
        const double delta = varX - varY;
        const double gamma = delta / std::fabs(delta);
        const double t = gamma * std::sqrt(delta * delta + 4.0 * covXY * covXY);
        result.dSigmaX = k * std::sqrt(varX + varY + t);
        result.dSigmaY = k * std::sqrt(varX + varY - t);
        phi = 0.5 * std::atan(2.0 * covXY / delta) * 180.0 / kPi;
    } else {
        result.dSigmaX = k * std::sqrt(varX + varY + 2.0 * std::fabs(covXY));
        result.dSigmaY = k * std::sqrt(varX + varY - 2.0 * std::fabs(covXY));
        if (covXY != 0.0) {
            phi = (covXY / std::fabs(covXY)) * 0.7853981633974483 * 57.29577951308232;
        }
    }
    result.dSigma = k * std::sqrt(varX + varY);
    result.phi = phi;
    for (double* d : {&result.dSigmaX, &result.dSigmaY, &result.dSigma}) {
        if (!std::isfinite(*d)) {
            *d = kNotAvailable;
        }
    }
    return std::isfinite(phi);
}

bool CVuveZavfileAlgorithm::IsAxisAligned(double angle) const {
    const double limit = std::atan2(1.0, static_cast<double>(m_gridWidth / 2)) * 180.0 / kPi;
    return std::fabs(angle) < limit;
}

int CVuveZavfileAlgorithm::CrosshairRow(double cy) const {
    const int row = truncToInt((cy - m_originY) / m_gridPixelSize);
    if (row < 0) {
        reportInternalTag(kTagNegativeRow);
    }
    return row;
}

int CVuveZavfileAlgorithm::CrosshairColumn(double cx) const {
    const int column = truncToInt((cx - m_originX) / m_gridPixelSize);
    if (column < 0) {
        reportInternalTag(kTagNegativeColumn);
    }
    return column;
}

void CVuveZavfileAlgorithm::SampleCrosshair(double angle, double cx, double cy, bool axisAligned,
                                            std::span<float> xProfile,
                                            std::span<std::uint8_t> xOnGrid,
                                            std::span<float> yProfile,
                                            std::span<std::uint8_t> yOnGrid) {
    const std::size_t nx = std::min<std::size_t>(xProfile.size(), m_gridWidth);
    const std::size_t ny = std::min<std::size_t>(yProfile.size(), m_gridHeight);
    const double p = m_gridPixelSize;
    if (axisAligned) {
        const int row = CrosshairRow(cy);
        const int column = CrosshairColumn(cx);
        for (std::size_t i = 0; i < nx; ++i) {
            int v = 0;
            const bool on = ReadCell(static_cast<int>(i), row, v);
            xProfile[i] = static_cast<float>(v);
            if (!xOnGrid.empty()) {
                xOnGrid[i] = on;
            }
        }
        for (std::size_t j = 0; j < ny; ++j) {
            int v = 0;
            const bool on = ReadCell(column, static_cast<int>(j), v);
            yProfile[j] = static_cast<float>(v);
            if (!yOnGrid.empty()) {
                yOnGrid[j] = on;
            }
        }
        return;
    }
    const double t = std::tan(angle * kPi / 180.0);
    const double xLast = (m_gridWidth - 1) * p + m_originX;
    const double yLast = (m_gridHeight - 1) * p + m_originY;
    for (std::size_t i = 0; i < nx; ++i) {
        const double x = static_cast<double>(i) * p + m_originX;
        const double y = cy + t * (x - cx);
        const bool on = y >= m_originY && y <= yLast;
        xProfile[i] = on ? static_cast<float>(GetIntensity(x, y)) : 0.0f;
        if (!xOnGrid.empty()) {
            xOnGrid[i] = on;
        }
    }
    for (std::size_t j = 0; j < ny; ++j) {
        const double y = static_cast<double>(j) * p + m_originY;
        const double x = cx - t * (y - cy);
        const bool on = x >= m_originX && x <= xLast;
        yProfile[j] = on ? static_cast<float>(GetIntensity(x, y)) : 0.0f;
        if (!yOnGrid.empty()) {
            yOnGrid[j] = on;
        }
    }
}

void CVuveZavfileAlgorithm::GetCrosshairProfiles(double angle, double cx, double cy,
                                                 std::span<float> xProfile,
                                                 std::span<float> yProfile) {
    BusyScope busy(m_busy);
    if (m_cellCount == 0) {
        std::fill(xProfile.begin(), xProfile.end(), 0.0f);
        std::fill(yProfile.begin(), yProfile.end(), 0.0f);
        return;
    }
    SampleCrosshair(angle, cx, cy, IsAxisAligned(angle), xProfile, {}, yProfile, {});
}

namespace {

struct ProfileLevel {
    double width = 0.0;
    double peakToAverage = 0.0;
};

ProfileLevel levelWidth(std::span<const float> profile, double level, double pixelOverCos) {
    ProfileLevel out;
    if (profile.empty()) {
        return out;
    }
    float maximum = profile[0];
    for (float v : profile) {
        if (v > maximum) {
            maximum = v;
        }
    }
    // A line that nowhere rises above zero misses the beam: it has no width at any level.
    if (!(maximum > 0.0f)) {
        out.width = kNotAvailable;
        return out;
    }
    const double threshold = level * static_cast<double>(maximum);
    std::size_t first = profile.size();
    std::size_t last = 0;
    for (std::size_t i = 0; i < profile.size(); ++i) {
        if (static_cast<double>(profile[i]) >= threshold) {
            if (first == profile.size()) {
                first = i;
            }
            last = i;
        }
    }
    if (first == profile.size()) {
        return out;
    }
    const std::size_t count = last - first + 1;
    out.width = static_cast<double>(count) * pixelOverCos;
    double sum = 0.0;
    for (std::size_t i = first; i <= last; ++i) {
        sum += profile[i];
    }
    const double mean = sum / static_cast<double>(count);
    if (mean != 0.0) {
        out.peakToAverage = static_cast<double>(maximum) / mean;
    }
    return out;
}

// Width between the first and last on-grid samples that pass `passes`, from a maximum that
// starts at 0. `extra` is 1 when both end samples count, 0 when the width is their distance.
template <class Passes>
double spanWidth(std::span<const float> samples, std::span<const std::uint8_t> onGrid,
                 double fraction, Passes&& passes, int extra, double pixelOverCos) {
    double maximum = 0.0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (onGrid[i] && samples[i] > maximum) {
            maximum = samples[i];
        }
    }
    // Every sample reaches a level of a maximum of 0: such a line misses the beam.
    if (!(maximum > 0.0)) {
        return kNotAvailable;
    }
    const double threshold = fraction * maximum;
    long first = -1;
    long last = -1;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (onGrid[i] && passes(static_cast<double>(samples[i]), threshold)) {
            if (first < 0) {
                first = static_cast<long>(i);
            }
            last = static_cast<long>(i);
        }
    }
    if (first < 0) {
        return 0.0;
    }
    return static_cast<double>(last - first + extra) * pixelOverCos;
}

} // namespace

LevelWidths CVuveZavfileAlgorithm::ComputeLevelWidths(double angle, std::span<const float> xProfile,
                                                      std::span<const float> yProfile,
                                                      double level) {
    BusyScope busy(m_busy);
    const double pixelOverCos = m_gridPixelSize / std::cos(angle * kPi / 180.0);
    const ProfileLevel x = levelWidth(xProfile, level, pixelOverCos);
    const ProfileLevel y = levelWidth(yProfile, level, pixelOverCos);
    return {x.width, y.width, x.peakToAverage, y.peakToAverage};
}

CrosshairWidths CVuveZavfileAlgorithm::ComputeCrosshairWidthsHalfMax(double angle, double cx,
                                                                     double cy) {
    BusyScope busy(m_busy);
    if (m_cellCount == 0) {
        return {};
    }
    m_lineX.resize(m_gridWidth);
    m_lineY.resize(m_gridHeight);
    m_onGridX.resize(m_gridWidth);
    m_onGridY.resize(m_gridHeight);
    SampleCrosshair(angle, cx, cy, IsAxisAligned(angle), m_lineX, m_onGridX, m_lineY, m_onGridY);
    const double pixelOverCos = m_gridPixelSize / std::cos(angle * kPi / 180.0);
    auto atOrAbove = [](double v, double t) { return v >= t; };
    return {spanWidth(m_lineX, m_onGridX, 0.5, atOrAbove, 1, pixelOverCos),
            spanWidth(m_lineY, m_onGridY, 0.5, atOrAbove, 1, pixelOverCos)};
}

CrosshairWidths CVuveZavfileAlgorithm::ComputeCrosshairWidthsOneOverE2(double angle, double cx,
                                                                       double cy) {
    BusyScope busy(m_busy);
    if (m_cellCount == 0) {
        return {};
    }
    m_lineX.resize(m_gridWidth);
    m_lineY.resize(m_gridHeight);
    m_onGridX.resize(m_gridWidth);
    m_onGridY.resize(m_gridHeight);
    SampleCrosshair(angle, cx, cy, true, m_lineX, m_onGridX, m_lineY, m_onGridY);
    const double pixelOverCos = m_gridPixelSize / std::cos(angle * kPi / 180.0);
    auto above = [](double v, double t) { return v > t; };
    return {spanWidth(m_lineX, m_onGridX, 0.135, above, 0, pixelOverCos),
            spanWidth(m_lineY, m_onGridY, 0.135, above, 0, pixelOverCos)};
}

bool CVuveZavfileAlgorithm::ComparePoints(const GridPoint& a, const GridPoint& b) {
    return a.y < b.y || (a.y == b.y && a.x < b.x);
}

void CVuveZavfileAlgorithm::AddTiming(EnclosedTiming which, double seconds) {
    m_timings[static_cast<std::size_t>(which)] += static_cast<float>(seconds);
}

void CVuveZavfileAlgorithm::ResetEnclosedCircle() {
    m_ringPoints.clear();
    m_previousRingPoints.clear();
}

GridPoint CVuveZavfileAlgorithm::EnclosedCentre(double cx, double cy) const {
    // A centre far beyond the grid only ever meets pixels outside it; bounding it keeps the pixel
    // arithmetic in range and gives the same (empty) rings.
    constexpr int kFarOff = 1 << 20;
    return {m_gridWidth / 2 + std::clamp(truncToInt(cx / m_gridPixelSize), -kFarOff, kFarOff),
            m_gridHeight / 2 + std::clamp(truncToInt(cy / m_gridPixelSize), -kFarOff, kFarOff)};
}

void CVuveZavfileAlgorithm::GrowEnclosedCircle(int radius, double cx, double cy, double& enclosed) {
    if (m_gridPixelSize <= 0.0) {
        return;
    }
    const GridPoint centre = EnclosedCentre(cx, cy);
    const int centreX = centre.x;
    const int centreY = centre.y;

    auto start = std::chrono::steady_clock::now();
    buildMidpointRing(radius, centreX, centreY, m_ringPoints);
    AddTiming(EnclosedTiming::Midpoint, secondsSince(start));

    start = std::chrono::steady_clock::now();
    m_ringPoints.erase(std::unique(m_ringPoints.begin(), m_ringPoints.end()), m_ringPoints.end());
    AddTiming(EnclosedTiming::Erase, secondsSince(start));

    start = std::chrono::steady_clock::now();
    std::sort(m_ringPoints.begin(), m_ringPoints.end(), ComparePoints);
    AddTiming(EnclosedTiming::Sort, secondsSince(start));

    start = std::chrono::steady_clock::now();
    std::int64_t sum = 0;
    walkRing(m_ringPoints, m_previousRingPoints, [&](int x, int y) {
        int v = 0;
        ReadCell(x, y, v);
        sum += v;
    });
    AddTiming(EnclosedTiming::Fill, secondsSince(start));

    start = std::chrono::steady_clock::now();
    m_previousRingPoints.clear();
    std::swap(m_ringPoints, m_previousRingPoints);
    AddTiming(EnclosedTiming::Copy, secondsSince(start));

    enclosed += static_cast<double>(sum);
}

void CVuveZavfileAlgorithm::ExtendRingTable(int radius) {
    if (m_ringStarts.empty()) {
        m_ringStarts.push_back(0);
    }
    for (int r = static_cast<int>(m_ringStarts.size()) - 1; r <= radius; ++r) {
        buildMidpointRing(r, 0, 0, m_tableRing);
        m_tableRing.erase(std::unique(m_tableRing.begin(), m_tableRing.end()), m_tableRing.end());
        std::sort(m_tableRing.begin(), m_tableRing.end(), ComparePoints);
        walkRing(m_tableRing, m_tablePreviousRing, [&](int x, int y) {
            m_ringOffsets.push_back({static_cast<std::int16_t>(x), static_cast<std::int16_t>(y)});
        });
        m_ringStarts.push_back(m_ringOffsets.size());
        std::swap(m_tableRing, m_tablePreviousRing);
    }
}

std::span<const RingOffset> CVuveZavfileAlgorithm::RingOffsets(int radius) {
    if (radius < 0 || radius >= kEnclosedRingLimit) {
        return {};
    }
    if (static_cast<int>(m_ringStarts.size()) <= radius + 1) {
        ExtendRingTable(radius);
    }
    return std::span<const RingOffset>(m_ringOffsets)
        .subspan(m_ringStarts[radius], m_ringStarts[radius + 1] - m_ringStarts[radius]);
}

void CVuveZavfileAlgorithm::ExtendRingMap(int radius) {
    if (radius <= m_ringMapRadius) {
        return;
    }
    const int side = 2 * radius + 1;
    m_ringMap.assign(static_cast<std::size_t>(side) * side, kNoRing);
    for (int r = 0; r <= radius; ++r) {
        for (const RingOffset& o : RingOffsets(r)) {
            m_ringMap[static_cast<std::size_t>(o.dy + radius) * side + (o.dx + radius)] =
                static_cast<std::uint16_t>(r);
        }
    }
    m_ringMapRadius = radius;
    if (radius >= kEnclosedRingLimit - 1) {
        // The map now answers every ring the measurement sums, and never grows again: the table
        // it was built from (some 13 MB) goes. RingOffsets builds it anew when asked.
        std::vector<RingOffset>().swap(m_ringOffsets);
        std::vector<std::size_t>().swap(m_ringStarts);
        std::vector<GridPoint>().swap(m_tableRing);
        std::vector<GridPoint>().swap(m_tablePreviousRing);
        lumetra::platform::returnFreedMemory();
    }
}

void CVuveZavfileAlgorithm::SumRings(int radius, int centreX, int centreY) {
    ExtendRingMap(radius);
    m_ringSums.assign(static_cast<std::size_t>(radius) + 1, 0);
    const int mapRadius = m_ringMapRadius;
    const std::size_t side = static_cast<std::size_t>(2 * mapRadius + 1);
    // The square of the rings, clipped to the grid; pixels outside the grid hold nothing.
    const int x0 = std::max(centreX - radius, 0);
    const int x1 = std::min(centreX + radius, m_gridWidth - 1);
    const int y0 = std::max(centreY - radius, 0);
    const int y1 = std::min(centreY + radius, m_gridHeight - 1);
    std::int64_t* sums = m_ringSums.data();
    const auto limit = static_cast<unsigned>(radius);
    for (int y = y0; y <= y1; ++y) {
        const int* row = m_cells + static_cast<std::size_t>(y) * m_gridWidth + x0;
        const std::uint16_t* rings = m_ringMap.data() +
                                     static_cast<std::size_t>(y - centreY + mapRadius) * side +
                                     static_cast<std::size_t>(x0 - centreX + mapRadius);
        const int n = x1 - x0 + 1;
        for (int k = 0; k < n; ++k) {
            const unsigned ring = rings[k];
            if (ring <= limit) {
                sums[ring] += row[k];
            }
        }
    }
}

bool CVuveZavfileAlgorithm::SumOutsideRingLimit(int centreX, int centreY, std::int64_t& outside) {
    constexpr int kLimit = kEnclosedRingLimit - 1;
    if (m_limitDiskRows.empty()) {
        ExtendRingMap(kLimit);
        const int side = 2 * m_ringMapRadius + 1;
        const int mid = m_ringMapRadius;
        m_limitDiskRows.assign(static_cast<std::size_t>(side), {1, 0});
        m_limitDiskRuns = true;
        for (int y = 0; y < side; ++y) {
            const std::uint16_t* rings = m_ringMap.data() + static_cast<std::size_t>(y) * side;
            int first = side;
            int last = -1;
            for (int x = 0; x < side; ++x) {
                if (rings[x] <= kLimit) {
                    first = std::min(first, x);
                    last = x;
                }
            }
            for (int x = first; x <= last; ++x) {
                m_limitDiskRuns = m_limitDiskRuns && rings[x] <= kLimit;
            }
            if (last >= first) {
                m_limitDiskRows[static_cast<std::size_t>(y)] = {first - mid, last - mid};
            }
        }
    }
    if (!m_limitDiskRuns) {
        return false;
    }
    const int mid = m_ringMapRadius;
    outside = 0;
    for (int y = 0; y < m_gridHeight; ++y) {
        const int dy = y - centreY;
        const std::int64_t rowTotal = m_rowTotals[static_cast<std::size_t>(y)];
        if (dy < -mid || dy > mid) {
            outside += rowTotal;
            continue;
        }
        const auto [first, last] = m_limitDiskRows[static_cast<std::size_t>(dy + mid)];
        const int x0 = std::max(centreX + first, 0);
        const int x1 = std::min(centreX + last, m_gridWidth - 1);
        if (x0 > x1) {
            outside += rowTotal;
            continue;
        }
        const int* row = m_cells + static_cast<std::size_t>(y) * m_gridWidth;
        outside += scanRow(row, x0, INT_MAX).total;
        outside += scanRow(row + x1 + 1, m_gridWidth - 1 - x1, INT_MAX).total;
    }
    return true;
}

bool CVuveZavfileAlgorithm::BuildDiskRuns() {
    constexpr int kLimit = kEnclosedRingLimit - 1;
    ExtendRingMap(kLimit);
    const int side = 2 * m_ringMapRadius + 1;
    const int mid = m_ringMapRadius;
    // Per map row: the row's smallest ring, and for every r the first and last column of the
    // cells of rings up to r, with their count (a run when the count fills the span).
    std::vector<int> minRing(static_cast<std::size_t>(side), kEnclosedRingLimit);
    std::vector<int> first(kEnclosedRingLimit);
    std::vector<int> last(kEnclosedRingLimit);
    std::vector<int> count(kEnclosedRingLimit);
    for (int y = 0; y < side; ++y) {
        const std::uint16_t* rings = m_ringMap.data() + static_cast<std::size_t>(y) * side;
        for (int x = 0; x < side; ++x) {
            if (rings[x] <= kLimit) {
                minRing[static_cast<std::size_t>(y)] =
                    std::min<int>(minRing[static_cast<std::size_t>(y)], rings[x]);
            }
        }
    }
    // Disk r covers the map rows whose smallest ring is at most r: they must be one run.
    m_diskFirstRow.assign(kEnclosedRingLimit, 0);
    m_diskStarts.assign(kEnclosedRingLimit + 1, 0);
    for (int r = 0; r <= kLimit; ++r) {
        int lo = side;
        int hi = -1;
        int n = 0;
        for (int y = 0; y < side; ++y) {
            if (minRing[static_cast<std::size_t>(y)] <= r) {
                lo = std::min(lo, y);
                hi = y;
                ++n;
            }
        }
        if (n == 0 || n != hi - lo + 1) {
            return false;
        }
        m_diskFirstRow[static_cast<std::size_t>(r)] = lo;
        m_diskStarts[static_cast<std::size_t>(r) + 1] =
            m_diskStarts[static_cast<std::size_t>(r)] + static_cast<std::size_t>(n);
    }
    m_diskRuns.assign(m_diskStarts.back(), {0, -1});
    for (int y = 0; y < side; ++y) {
        const std::uint16_t* rings = m_ringMap.data() + static_cast<std::size_t>(y) * side;
        std::fill(first.begin(), first.end(), side);
        std::fill(last.begin(), last.end(), -1);
        std::fill(count.begin(), count.end(), 0);
        for (int x = 0; x < side; ++x) {
            const int ring = rings[x];
            if (ring <= kLimit) {
                first[static_cast<std::size_t>(ring)] =
                    std::min(first[static_cast<std::size_t>(ring)], x);
                last[static_cast<std::size_t>(ring)] = x;
                ++count[static_cast<std::size_t>(ring)];
            }
        }
        int runFirst = side;
        int runLast = -1;
        int cells = 0;
        for (int r = 0; r <= kLimit; ++r) {
            runFirst = std::min(runFirst, first[static_cast<std::size_t>(r)]);
            runLast = std::max(runLast, last[static_cast<std::size_t>(r)]);
            cells += count[static_cast<std::size_t>(r)];
            if (r < minRing[static_cast<std::size_t>(y)]) {
                continue;
            }
            if (cells != runLast - runFirst + 1) {
                std::vector<std::pair<std::int16_t, std::int16_t>>().swap(m_diskRuns);
                return false;
            }
            m_diskRuns[m_diskStarts[static_cast<std::size_t>(r)] +
                       static_cast<std::size_t>(y - m_diskFirstRow[static_cast<std::size_t>(r)])] =
                {static_cast<std::int16_t>(runFirst - mid),
                 static_cast<std::int16_t>(runLast - mid)};
        }
    }
    return true;
}

std::int64_t CVuveZavfileAlgorithm::SumRowSpan(int row, int first, int last) const {
    const int w = m_gridWidth;
    const int runs = loadRuns(w);
    const std::int64_t* prefix =
        m_runPrefix.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(runs + 1);
    const int* cells = m_cells + static_cast<std::size_t>(row) * w;
    // The sum of the row before column c: from the nearer edge of c's run.
    const auto before = [&](int c) {
        const int run = c / kLoadRun;
        const int lo = run * kLoadRun;
        const int hi = std::min(lo + kLoadRun, w);
        std::int64_t sum = 0;
        if (c - lo <= hi - c) {
            for (int k = lo; k < c; ++k) {
                sum += cells[k];
            }
            return prefix[run] + sum;
        }
        for (int k = c; k < hi; ++k) {
            sum += cells[k];
        }
        return prefix[run + 1] - sum;
    };
    const std::int64_t end = last + 1 >= w ? prefix[runs] : before(last + 1);
    return end - before(first);
}

std::int64_t CVuveZavfileAlgorithm::SumDisk(int r, int centreX, int centreY) const {
    const int mid = m_ringMapRadius;
    const auto ur = static_cast<std::size_t>(r);
    const int firstRow = m_diskFirstRow[ur] - mid;
    const int rows = static_cast<int>(m_diskStarts[ur + 1] - m_diskStarts[ur]);
    const auto* runs = m_diskRuns.data() + m_diskStarts[ur];
    const int y0 = std::max(centreY + firstRow, 0);
    const int y1 = std::min(centreY + firstRow + rows - 1, m_gridHeight - 1);
    std::int64_t sum = 0;
    // A frame read in place straight after its conversion is not in the cache, and rows a frame
    // width apart defeat the processor's prefetching: the two ends of a row some rows on are
    // asked for while this row is summed.
    constexpr int kRowsAhead = 8;
    for (int y = y0; y <= y1; ++y) {
        if (y + kRowsAhead <= y1) {
            const auto [ax0, ax1] = runs[y + kRowsAhead - centreY - firstRow];
            const int* ahead = m_cells + static_cast<std::size_t>(y + kRowsAhead) * m_gridWidth;
            __builtin_prefetch(ahead + std::clamp(centreX + ax0, 0, m_gridWidth - 1));
            __builtin_prefetch(ahead + std::clamp(centreX + ax1, 0, m_gridWidth - 1));
        }
        const auto [dx0, dx1] = runs[y - centreY - firstRow];
        const int x0 = std::max(centreX + dx0, 0);
        const int x1 = std::min(centreX + dx1, m_gridWidth - 1);
        if (x0 <= x1) {
            sum += SumRowSpan(y, x0, x1);
        }
    }
    return sum;
}

std::int64_t CVuveZavfileAlgorithm::SumRingByRuns(int r, int centreX, int centreY) const {
    if (r == 0) {
        return SumDisk(0, centreX, centreY);
    }
    const int mid = m_ringMapRadius;
    const auto ur = static_cast<std::size_t>(r);
    const int firstRow = m_diskFirstRow[ur] - mid;
    const int rows = static_cast<int>(m_diskStarts[ur + 1] - m_diskStarts[ur]);
    const auto* runs = m_diskRuns.data() + m_diskStarts[ur];
    const int innerFirstRow = m_diskFirstRow[ur - 1] - mid;
    const int innerRows = static_cast<int>(m_diskStarts[ur] - m_diskStarts[ur - 1]);
    const auto* innerRuns = m_diskRuns.data() + m_diskStarts[ur - 1];
    const int y0 = std::max(centreY + firstRow, 0);
    const int y1 = std::min(centreY + firstRow + rows - 1, m_gridHeight - 1);
    const int xMax = m_gridWidth - 1;
    std::int64_t sum = 0;
    const auto addCells = [&](const int* row, int x0, int x1) {
        for (int x = std::max(x0, 0); x <= std::min(x1, xMax); ++x) {
            sum += row[x];
        }
    };
    for (int y = y0; y <= y1; ++y) {
        const int dy = y - centreY;
        const auto [dx0, dx1] = runs[dy - firstRow];
        const int inner = dy - innerFirstRow;
        if (inner < 0 || inner >= innerRows) {
            // A row the smaller disk does not reach: the ring holds its whole run.
            const int x0 = std::max(centreX + dx0, 0);
            const int x1 = std::min(centreX + dx1, xMax);
            if (x0 <= x1) {
                sum += SumRowSpan(y, x0, x1);
            }
            continue;
        }
        // The smaller disk's run lies inside this one's: the ring holds the cells at its ends.
        const auto [in0, in1] = innerRuns[inner];
        const int* row = m_cells + static_cast<std::size_t>(y) * m_gridWidth;
        addCells(row, centreX + dx0, centreX + in0 - 1);
        addCells(row, centreX + in1 + 1, centreX + dx1);
    }
    return sum;
}

int CVuveZavfileAlgorithm::FindEnclosedRing(double total, int guess, int centreX,
                                            int centreY) const {
    constexpr int kLimit = kEnclosedRingLimit - 1;
    // The same expression as the ring-by-ring growth decides on the same (exact) sum.
    const auto holds = [&](std::int64_t enclosed) {
        return static_cast<double>(enclosed) / total * 100.0 >= kEnclosedSharePercent;
    };
    // Without negative cells the disk's sum only grows with r: keep a bracket (lo fails, hi
    // holds) and narrow it with disk sums, each a pass over the disk's rows rather than its cells.
    int lo = -1;
    std::int64_t loSum = 0;
    int hi = std::clamp(guess, 0, kLimit);
    std::int64_t hiSum = SumDisk(hi, centreX, centreY);
    if (!holds(hiSum)) {
        if (hi == kLimit) {
            return -1;
        }
        lo = hi;
        loSum = hiSum;
        hi = kLimit;
        hiSum = SumDisk(hi, centreX, centreY);
        if (!holds(hiSum)) {
            return -1;
        }
    }
    // Below this width the rings are summed one by one from the bracket's inner disk.
    constexpr int kRingByRing = 12;
    const double target = kEnclosedSharePercent / 100.0 * total;
    bool bisect = false;
    while (hi - lo > kRingByRing) {
        int probe = lo + (hi - lo) / 2;
        if (!bisect) {
            // The disks' sums grow about with their area: aim at the share by the area between.
            const double aLo = (lo + 0.5) * (lo + 0.5);
            const double aHi = (hi + 0.5) * (hi + 0.5);
            const double f = std::clamp((target - static_cast<double>(loSum)) /
                                            static_cast<double>(hiSum - loSum),
                                        0.0, 1.0);
            const double r = std::sqrt(aLo + f * (aHi - aLo)) - 0.5;
            probe = std::clamp(static_cast<int>(std::lround(r)), lo + 1, hi - 1);
        }
        const int width = hi - lo;
        const std::int64_t sum = SumDisk(probe, centreX, centreY);
        if (holds(sum)) {
            hi = probe;
            hiSum = sum;
        } else {
            lo = probe;
            loSum = sum;
        }
        // An aim that did not halve the bracket is followed by a halving.
        bisect = !bisect && 2 * (hi - lo) > width;
    }
    std::int64_t enclosed = loSum;
    for (int r = lo + 1; r < hi; ++r) {
        enclosed += SumRingByRuns(r, centreX, centreY);
        if (holds(enclosed)) {
            return r;
        }
    }
    return hi;
}

double CVuveZavfileAlgorithm::ComputeEnclosedEnergyDiameter(const CentroidExtent& centroid) {
    BusyScope busy(m_busy);
    m_timings.fill(0.0f);
    ResetEnclosedCircle();
    if (m_cellCount == 0 || !std::isfinite(centroid.centroidX) ||
        !std::isfinite(centroid.centroidY)) {
        return kNotAvailable;
    }

    auto start = std::chrono::steady_clock::now();
    std::int64_t totalSum = 0;
    bool noNegative = true;
    if (m_rowTotalsVersion == m_cellsVersion &&
        m_rowTotals.size() == static_cast<std::size_t>(m_gridHeight)) {
        // The centroid scan of these very cells has summed every row already.
        for (const std::int64_t rowTotal : m_rowTotals) {
            totalSum += rowTotal;
        }
        noNegative = m_rowTotalsNoNegative;
    } else {
        m_rowTotals.resize(static_cast<std::size_t>(m_gridHeight));
        for (int r = 0; r < m_gridHeight; ++r) {
            const RowScan scan =
                scanRow(m_cells + static_cast<std::size_t>(r) * m_gridWidth, m_gridWidth, 0);
            m_rowTotals[static_cast<std::size_t>(r)] = scan.total;
            totalSum += scan.total;
            noNegative = noNegative && scan.negative == 0;
        }
        m_rowTotalsVersion = m_cellsVersion;
        m_rowTotalsNoNegative = noNegative;
    }
    const double total = static_cast<double>(totalSum);
    AddTiming(EnclosedTiming::Intensity, secondsSince(start));
    if (total <= 0.0) {
        return kNotAvailable;
    }

    const GridPoint centre = EnclosedCentre(centroid.centroidX, centroid.centroidY);
    const int centreX = centre.x;
    const int centreY = centre.y;

    // Without negative pixels the enclosed share only grows with the circle, so the share of the
    // whole disk up to the ring limit bounds it: a frame whose background outside that disk
    // already holds more than 14 % (a background frame) ends here instead of summing every ring
    // only to miss. The same expression as below decides, so no result changes.
    // The 13.5 % extent spans about the 86 % circle of a Gaussian beam.
    const double guess = 0.55 * std::max(centroid.extentX, centroid.extentY) / m_gridPixelSize + 4;
    int radius = kEnclosedRingLimit - 1;
    if (guess < radius) {
        radius = std::max(16, truncToInt(guess));
    }

    // A load that summed the rows run by run lets the search read only the rows' ends of a few
    // disks. Partial sums stay below 2^53, so adding them as doubles ring by ring (as below) and
    // converting the exact sum give the same share.
    constexpr double kExactSums = 9007199254740992.0;
    const bool runSums =
        m_runMaximaVersion == m_cellsVersion &&
        m_runPrefix.size() == static_cast<std::size_t>(m_gridHeight) *
                                  static_cast<std::size_t>(loadRuns(m_gridWidth) + 1);
    if (noNegative && runSums && total < kExactSums) {
        if (!m_diskRunsTried) {
            m_diskRunsTried = true;
            if (!BuildDiskRuns()) {
                std::vector<std::pair<std::int16_t, std::int16_t>>().swap(m_diskRuns);
            }
        }
        if (!m_diskRuns.empty()) {
            start = std::chrono::steady_clock::now();
            const int ring = FindEnclosedRing(total, radius, centreX, centreY);
            AddTiming(EnclosedTiming::Fill, secondsSince(start));
            if (ring < 0) {
                return kNotAvailable;
            }
            const int rings = ring + 1;
            return (rings - 0.5) * m_gridPixelSize * 2.0;
        }
    }

    std::int64_t outside = 0;
    if (noNegative && SumOutsideRingLimit(centreX, centreY, outside)) {
        const double most = static_cast<double>(totalSum - outside);
        if (!(most / total * 100.0 >= kEnclosedSharePercent)) {
            return kNotAvailable;
        }
    }

    // Each ring's sum depends only on the pixels at its offsets, so the rings are summed in one
    // row-major sweep over their square (through the map of ring numbers) and then added ring by
    // ring, exactly as growing the circle one ring at a time would add them. The sweep starts at
    // a radius guessed from the extent and doubles until the share is reached.
    start = std::chrono::steady_clock::now();
    double enclosed = 0.0;
    double share = 0.0;
    int rings = 0;
    while (true) {
        SumRings(radius, centreX, centreY);
        enclosed = 0.0;
        share = 0.0;
        rings = 0;
        while (share < kEnclosedSharePercent && rings <= radius) {
            enclosed += static_cast<double>(m_ringSums[rings]);
            share = enclosed / total * 100.0;
            ++rings;
        }
        if (share >= kEnclosedSharePercent || radius == kEnclosedRingLimit - 1) {
            break;
        }
        radius = std::min(2 * radius, kEnclosedRingLimit - 1);
    }
    AddTiming(EnclosedTiming::Fill, secondsSince(start));
    if (!(share >= kEnclosedSharePercent)) {
        return kNotAvailable;
    }
    return (rings - 0.5) * m_gridPixelSize * 2.0;
}
