#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

class CImageRecord;
struct PixelRunSummary;

// Result of ComputeCentroid: the centroid of the cells at or above a fraction of the peak, the
// extent of those cells, and the fraction used. An extent of -1 means that no beam was found.
struct CentroidExtent {
    double centroidX = 0.0;
    double centroidY = 0.0;
    double extentX = -1.0;
    double extentY = -1.0;
    double level = 0.0;
};

// ISO 11146 second-moment diameters along the principal axes, the effective diameter and the
// orientation in degrees. A diameter that cannot be formed (not finite) is -1.
struct SecondMomentResult {
    double dSigmaX = 0.0;
    double dSigmaY = 0.0;
    double dSigma = 0.0;
    double phi = 0.0;
};

// Integration window of the second moments; the end bounds are exclusive.
struct MomentWindow {
    int firstColumn = 0;
    int endColumn = 0;
    int firstRow = 0;
    int endRow = 0;
};

struct CrosshairWidths {
    double widthX = 0.0;
    double widthY = 0.0;
};

struct LevelWidths {
    double widthX = 0.0;
    double widthY = 0.0;
    double peakToAverageX = 0.0;
    double peakToAverageY = 0.0;
};

// A pixel of the enclosed-energy rings: x is the column, y the row.
struct GridPoint {
    int x = 0;
    int y = 0;
    friend bool operator==(const GridPoint&, const GridPoint&) = default;
};

// Offset of a ring pixel from the circle's centre pixel.
struct RingOffset {
    std::int16_t dx = 0;
    std::int16_t dy = 0;
    friend bool operator==(const RingOffset&, const RingOffset&) = default;
};

struct PeakPosition {
    float x = 0.0f;
    float y = 0.0f;
};

// The centroid level of every measurement: 13.5 % held as a single-precision float.
inline constexpr double kCentroidLevel = static_cast<double>(0.135f);
// The enclosed-energy circle grows from radius 0 to at most this many rings.
inline constexpr int kEnclosedRingLimit = 1024;
// Share of the total intensity (percent) that the enclosed-energy circle must hold.
inline constexpr double kEnclosedSharePercent = 86.0;
// A measured value that is not available.
inline constexpr double kNotAvailable = -1.0;

// Stopwatches of the enclosed-energy computation, in seconds.
enum class EnclosedTiming { Intensity, Midpoint, Sort, Erase, Sum, Fill, Copy };

// The beam measuring engine: one image held as a grid of signed intensities on a plane in
// micrometres whose origin is the grid's centre (x to the right, y downwards with the row).
//
// Threading: no member is reentrant and none locks by itself. One computation (or re-sizing) at a
// time may run on an object; an owner that uses it from several threads (the processing thread
// and the GUI thread) holds AnalysisLock() around each load-and-measure sequence, and releases it
// before sending a synchronous message to another window. The destructor waits for a computation
// that is still marked busy.
class CVuveZavfileAlgorithm {
public:
    // Grids larger than this are refused: a garbled image size must not become a huge allocation.
    static constexpr int kMaxGridSide = 16384;
    static constexpr std::int64_t kMaxCellCount = std::int64_t{1} << 26;

    CVuveZavfileAlgorithm();
    virtual ~CVuveZavfileAlgorithm();
    CVuveZavfileAlgorithm(const CVuveZavfileAlgorithm&) = delete;
    CVuveZavfileAlgorithm& operator=(const CVuveZavfileAlgorithm&) = delete;

    std::mutex& AnalysisLock() { return m_analysisLock; }

    // Sizes the grid (zero-filled, the previous storage reused when large enough), sets the origin
    // and the ready flag and clears the total intensity. Refuses (false, grid left empty) a
    // negative or oversized grid and a pixel size that is not a positive finite number.
    bool SetGrid(double pixelSize, int width, int height);
    // The cells, row-major, for the owner to fill after SetGrid. The grid counts as changed from
    // this call on, so nothing computed or loaded before it is reused.
    // Cells read in place become the grid's own first.
    std::span<int> GridCells();
    std::span<const int> GridCells() const {
        return {m_cells, m_cells != nullptr ? static_cast<std::size_t>(m_cellCount) : 0};
    }
    void SetPeak(int index, int value);
    // How a load takes the image: its cells copied into the grid, or read where they are. In
    // place, the caller keeps the pixels alive and unchanged until the next load or SetGrid, or
    // until it calls KeepCells; the grid meanwhile holds no storage of its own (16 MB at 2048 x
    // 2048) and a load costs one read of the image instead of a copy.
    enum class Cells { Copy, InPlace };
    // One image at once: re-sizes the grid when its geometry differs, takes the cells and the
    // peak and sets the ready flag. False when the size is refused or `pixels` is too short.
    //
    // `source` names the pixels for a caller that measures one image several times: a nonzero
    // value promises that the same value is given again only for the same, unchanged pixels. A
    // load of the same source and array onto a grid that nothing has changed since its last load
    // copies no cell (a frame is 16 MB).
    //
    // `runs`, when it describes `pixels` (PixelRunSummary::describes) and they are read in place,
    // is what the load would gather of each row: it is taken instead of reading the image (its
    // vectors are exchanged with the grid's, and it is dropped). Anything else is ignored.
    bool LoadImage(std::span<const std::int32_t> pixels, int width, int height, double pixelSize,
                   int peakIndex, int peakValue, std::uint64_t source = 0,
                   Cells cells = Cells::Copy, PixelRunSummary* runs = nullptr);
    // Cells read in place are copied into the grid's own storage: their owner is about to change
    // or free them. Nothing else changes (results remembered of them stay valid).
    void KeepCells();
    bool CellsInPlace() const { return m_cellsInPlace; }
    // The same from an image record: its pixels, size, pixel size (widened from float) and peak.
    bool LoadImage(const CImageRecord& record);

    int GetGridWidth() const { return m_gridWidth; }
    int GetGridHeight() const { return m_gridHeight; }
    int GetCellCount() const { return m_cellCount; }
    int GetGridPeakIndex() const { return m_gridPeakIndex; }
    int GetGridPeakValue() const { return m_gridPeakValue; }
    double GetGridPixelSize() const { return m_gridPixelSize; }
    double GetOriginX() const { return m_originX; }
    double GetOriginY() const { return m_originY; }
    bool IsGridReady() const { return m_gridReady; }
    void ClearGridReady() { m_gridReady = false; }
    double GetTotalIntensity() const { return m_totalIntensity; }
    bool IsBusy() const { return m_busy.load(); }

    // Grid value at a point in micrometres. Coordinates are truncated towards zero to a cell, so a
    // point less than a pixel left of or above the first cell still reads column or row 0. A point
    // off the grid reads 0; one left of or above it also reports an internal-consistency tag.
    int GetIntensity(double x, double y) const;

    // Centroid and extent of the cells at or above level x peak value; also sets the total
    // intensity of the grid (all cells, signed). Asked again of unchanged cells, peak and level
    // (the second pass over a frame), it gives the same figures without a scan.
    CentroidExtent ComputeCentroid(double level);
    // A fresh number for LoadImage's `source`, never 0 and never given twice in a run.
    static std::uint64_t NewImageSource();

    // Position of the peak cell (from the peak index) in micrometres.
    PeakPosition GetPeakPosition() const;
    // Peak value as a percentage of the full scale of `bits`; 0 for a bit depth outside 1..31.
    static float PeakSaturation(int peakValue, int bits);

    MomentWindow GetMomentWindow(const CentroidExtent& centroid) const;
    // Second moments about the given 13.5 % centroid. Needs ComputeCentroid on the current grid
    // (it reads the total intensity). False when the orientation is not finite. Asked again of
    // unchanged cells and centroid, it gives the same figures without a scan.
    bool ComputeSecondMomentDiameters(const CentroidExtent& centroid, SecondMomentResult& result);

    // Samples the crosshair at `angle` degrees through (cx, cy): the X line once per column into
    // xProfile, the perpendicular Y line once per row into yProfile. Samples off the grid are 0.
    // Fills at most the spans' sizes.
    void GetCrosshairProfiles(double angle, double cx, double cy, std::span<float> xProfile,
                              std::span<float> yProfile);
    // Widths (micrometres) of two profiles between the first and last samples at or above
    // level x the profile's maximum, and the peak-to-average ratios over those spans. A line
    // with no sample above zero misses the beam: its width is kNotAvailable, here and below.
    LevelWidths ComputeLevelWidths(double angle, std::span<const float> xProfile,
                                   std::span<const float> yProfile, double level);
    // Widths at half of each crosshair line's maximum.
    CrosshairWidths ComputeCrosshairWidthsHalfMax(double angle, double cx, double cy);
    // Widths at 13.5 % along the row and the column through the centre.
    CrosshairWidths ComputeCrosshairWidthsOneOverE2(double angle, double cx, double cy);

    // Diameter (micrometres) of the digital circle around the centroid pixel that holds 86 % of
    // the total intensity; kNotAvailable when the total is not positive, the centroid is not
    // finite or the ring limit is reached first.
    double ComputeEnclosedEnergyDiameter(const CentroidExtent& centroid);
    // One ring of the growing circle, by the midpoint construction and the walk against the
    // previous ring: adds the ring's (and the gap pixels') intensity to `enclosed`.
    void GrowEnclosedCircle(int radius, double cx, double cy, double& enclosed);
    // Empties the two ring vectors, so that the next GrowEnclosedCircle starts a new circle.
    void ResetEnclosedCircle();
    // The ring added by the last GrowEnclosedCircle, sorted by row then column.
    const std::vector<GridPoint>& GetLastRing() const { return m_previousRingPoints; }
    static bool ComparePoints(const GridPoint& a, const GridPoint& b);
    const std::array<float, 7>& GetTimings() const { return m_timings; }

    // Offsets from the centre pixel of every pixel that ring `radius` adds (ring points and gap
    // pixels), in the order the walk adds them. Built once per object, up to the largest radius
    // asked for. Exposed so that the tables can be checked against the walk.
    std::span<const RingOffset> RingOffsets(int radius);

private:
    class BusyScope;

    // What ComputeCentroid found for the cells of m_cellsVersion.
    struct CentroidMemo {
        std::uint64_t cellsVersion = 0;
        double level = 0.0;
        int peakValue = 0;
        CentroidExtent result;
        double totalIntensity = 0.0;
    };

    // What ComputeSecondMomentDiameters found for the cells of m_cellsVersion.
    struct MomentMemo {
        std::uint64_t cellsVersion = 0;
        double totalIntensity = 0.0;
        CentroidExtent centroid;
        SecondMomentResult result;
        bool ok = false;
    };

    // Every change of the cells (or of the grid's geometry) gets a new version.
    void cellsChanged() {
        ++m_cellsVersion;
        m_loadedSource = 0;
    }

    // SetGrid without the storage: the geometry, origin and ready flag, no cells.
    bool setGeometry(double pixelSize, int width, int height);
    // The cells become the grid's own storage, sized to the cell count (new cells zero).
    void ownStorage();
    // The row totals, the cells' sign and the run maxima of the new cells `pixels` (at least the
    // cell count), copied into `cells` on the way unless that is null (cells read in place).
    void loadCells(const std::int32_t* pixels, int* cells);
    // The same from a summary of the cells made elsewhere.
    void takeRuns(PixelRunSummary& runs);
    bool ReadCell(int column, int row, int& value) const;
    CentroidExtent scanCentroid(double level);
    bool scanSecondMoments(const CentroidExtent& centroid, SecondMomentResult& result);
    double LineSampleMaximum(std::span<const float> samples, std::span<const std::uint8_t> onGrid);
    int CrosshairRow(double cy) const;
    int CrosshairColumn(double cx) const;
    void SampleCrosshair(double angle, double cx, double cy, bool axisAligned,
                         std::span<float> xProfile, std::span<std::uint8_t> xOnGrid,
                         std::span<float> yProfile, std::span<std::uint8_t> yOnGrid);
    bool IsAxisAligned(double angle) const;
    void ExtendRingTable(int radius);
    GridPoint EnclosedCentre(double cx, double cy) const;
    void ExtendRingMap(int radius);
    void SumRings(int radius, int centreX, int centreY);
    // The sum of the grid outside every ring up to the limit around the centre, from the row
    // totals; false when the disk of those rings is not one run of columns per row.
    bool SumOutsideRingLimit(int centreX, int centreY, std::int64_t& outside);
    // The row runs of every disk of rings 0 .. r up to the limit; false (and nothing kept) when
    // some disk is not one run of columns per row over one run of rows.
    bool BuildDiskRuns();
    // The sum of the cells of `row` from column `first` to `last` (inside the grid), from the
    // load's run sums and the few cells between a run's edge and the ends.
    std::int64_t SumRowSpan(int row, int first, int last) const;
    // The sum of the grid inside the disk of rings 0 .. r around the centre, row run by row run.
    std::int64_t SumDisk(int r, int centreX, int centreY) const;
    // The sum of ring r alone: what the disk of rings 0 .. r adds to that of rings 0 .. r - 1.
    std::int64_t SumRingByRuns(int r, int centreX, int centreY) const;
    // The 86 % search on a grid without negative cells, from the load's run sums: the first ring
    // whose disk holds the share, -1 when the disk of the ring limit does not.
    int FindEnclosedRing(double total, int guess, int centreX, int centreY) const;
    void AddTiming(EnclosedTiming which, double seconds);

    // The grid's own storage, and the cells measured: m_grid's, or an image's read in place.
    std::vector<int> m_grid;
    const int* m_cells = nullptr;
    bool m_cellsInPlace = false;
    std::uint64_t m_cellsVersion = 1;
    // The source and the array the cells were last loaded from (0: none, or changed since).
    std::uint64_t m_loadedSource = 0;
    const std::int32_t* m_loadedPixels = nullptr;
    CentroidMemo m_centroidMemo;
    MomentMemo m_momentMemo;
    int m_gridWidth = 0;
    int m_gridHeight = 0;
    int m_cellCount = 0;
    int m_gridPeakIndex = 0;
    int m_gridPeakValue = 0;
    double m_gridPixelSize = 0.0;
    double m_originX = 0.0;
    double m_originY = 0.0;
    bool m_gridReady = false;
    double m_totalIntensity = 0.0;
    std::array<float, 7> m_timings{};
    std::atomic<bool> m_busy{false};
    std::vector<GridPoint> m_ringPoints;
    std::vector<GridPoint> m_previousRingPoints;

    std::mutex m_analysisLock;
    // Per-column sums of the second moments, sized with the grid.
    std::vector<std::int64_t> m_columnSums;
    // Scratch of the crosshair widths, sized with the grid.
    std::vector<float> m_lineX;
    std::vector<float> m_lineY;
    std::vector<std::uint8_t> m_onGridX;
    std::vector<std::uint8_t> m_onGridY;
    // Ring-offset tables: offsets of ring r are m_ringOffsets[m_ringStarts[r] ..
    // m_ringStarts[r+1]).
    std::vector<RingOffset> m_ringOffsets;
    std::vector<std::size_t> m_ringStarts;
    // Ring number of every offset within m_ringMapRadius of the centre (kNoRing for none), and
    // the per-ring sums of the last sweep.
    static constexpr std::uint16_t kNoRing = 0xFFFF;
    std::vector<std::uint16_t> m_ringMap;
    int m_ringMapRadius = -1;
    std::vector<std::int64_t> m_ringSums;
    // Per row offset of the disk of rings 0 .. kEnclosedRingLimit - 1: its first and last column
    // offset (first > last for none); built once with the whole map.
    std::vector<std::pair<int, int>> m_limitDiskRows;
    bool m_limitDiskRuns = false;
    // The disks' row runs: disk r covers the row offsets m_diskFirstRow[r] onwards, one entry
    // (first and last column offset) per row in m_diskRuns[m_diskStarts[r] .. m_diskStarts[r+1]).
    std::vector<std::pair<std::int16_t, std::int16_t>> m_diskRuns;
    std::vector<std::size_t> m_diskStarts;
    std::vector<int> m_diskFirstRow;
    bool m_diskRunsTried = false;
    std::vector<std::int64_t> m_rowTotals;
    // The cells version m_rowTotals were summed from (0: none), and whether no cell was negative.
    std::uint64_t m_rowTotalsVersion = 0;
    bool m_rowTotalsNoNegative = true;
    // The largest cell of every run of 64 cells of a row, row by row, from the load of the cells
    // of m_runMaximaVersion (0: none).
    std::vector<int> m_runMaxima;
    std::uint64_t m_runMaximaVersion = 0;
    // From the same load, per row: the sum of the row before each of its runs, then the row's
    // total (one more entry than the runs).
    std::vector<std::int64_t> m_runPrefix;
    std::vector<GridPoint> m_tableRing;
    std::vector<GridPoint> m_tablePreviousRing;
};
