#pragma once

#include "camera/CImageRecord.h"
#include "m2/CM2DiametersData.h"

#include <optional>
#include <vector>

// One row of the M2 beams list: a spot's rectangle in display coordinates (x the column, y the
// image height minus the row, so Top is the lower y and Bottom the higher), with its check box.
struct M2BeamRow {
    int top = 0;
    int bottom = 0;
    int left = 0;
    int right = 0;
    bool checked = true;
    bool operator==(const M2BeamRow&) const = default;
};

// The detection area as the 2D view stores it: columns, and rows counted from the image's bottom
// edge (rowStart the lower bound). The defaults cover the 2048 x 2048 sensor.
struct M2DetectionArea {
    float rowStart = 0;
    float rowEnd = 2048;
    float columnStart = 0;
    float columnEnd = 2048;
    bool operator==(const M2DetectionArea&) const = default;
};

// What one spot measured: the measure page's results for the masked image (um, degrees) and its
// peak level in percent.
struct M2SpotMeasurement {
    double diameterX = 0;
    double diameterY = 0;
    double centerX = 0;
    double centerY = 0;
    double orientation = 0;
    double crosshairX = 0;
    double crosshairY = 0;
    double crosshairAngle = 0;
    float peakPercent = 0;
};

// The rest of the program as the M2 step sees it.
class M2StepHost {
public:
    virtual ~M2StepHost() = default;
    // The measure page's analysis of one masked image; none without a measure page. Runs under
    // the M2 lock: it must neither send a message nor wait for the GUI thread.
    virtual std::optional<M2SpotMeasurement> measureSpot(const CImageRecord& masked) = 0;
    // Whether a spot may be measured on its rectangle alone: the results of a masked copy of
    // the whole image do not depend on where that image ends (a centre at the centroid).
    virtual bool measuresCropped() const = 0;
};

// The spots of the accessory image found and measured, one record each.
//
// Rows and columns: image rows count from the top of the stored image; rectangles and list rows
// use display y = H - row with H the image's own height (a file image may be smaller than the
// sensor). Thread context: the thread of the M2 step, under the M2 lock.
class M2BeamDetection {
public:
    // How a spot is measured when the host allows a crop: Cropped measures the rectangle's
    // pixels (with a frame of zeros) and moves the positions back onto the image; FullCopy
    // always measures a masked copy of the whole image, the plain way the other is checked
    // against.
    enum class Way { Cropped, FullCopy };

    M2BeamDetection(M2StepHost& host, const CImageRecord& image, float exposureMs,
                    float threshold = 13.5f, Way way = Way::Cropped);

    // Finds the spots inside `area` (none: no record) and appends one record per spot; `rows`
    // becomes the list of their rectangles.
    void DetectM2Beams(const std::optional<M2DetectionArea>& area,
                       std::vector<CM2DiametersData>& records, std::vector<M2BeamRow>& rows);
    // Measures the rectangle x-left..x-right, y-low..y-high and appends its record. Margin mode
    // (the detection's) widens it by half the column width on every side and lists it in
    // `rows`; otherwise a growth factor above 1 enlarges it by sqrt(growth) about its centre.
    void AddM2BeamRecord(int xRight, int xLeft, int yLow, int yHigh,
                         std::vector<CM2DiametersData>& records, int marginMode, float growth,
                         std::vector<M2BeamRow>* rows = nullptr);

    // The detection threshold in counts (float) for a bit depth; 0 for depths other than 10, 12.
    static float Threshold(float percent, int bits);

private:
    // The rectangle's pixels kept (bounds exclusive, rows from the bottom), as image rows and
    // columns [first, end).
    struct Kept {
        int firstRow, endRow, firstColumn, endColumn;
        bool empty() const { return firstRow >= endRow || firstColumn >= endColumn; }
    };
    Kept kept(int rowLow, int colLow, int rowHigh, int colHigh) const;
    // The image's settings and results without its pixels, copied once.
    const CImageRecord& settings();
    // The whole image with only the kept pixels, written into a zeroed buffer.
    const CImageRecord& maskedCopy(const Kept& k);
    // The kept pixels in a frame of zeros, and where its grid centre lies on the image's (um).
    const CImageRecord& croppedCopy(const Kept& k, double& shiftX, double& shiftY);
    // Third-highest kept value in percent of 4096, as CImageRecord::GetPeakPercent on the
    // masked copy gives it.
    float beamLevel(const Kept& k) const;

    M2StepHost& m_host;
    const CImageRecord& m_image;
    float m_exposureMs;
    float m_threshold;
    Way m_way;
    CImageRecord m_settings;
    bool m_settingsReady = false;
    CImageRecord m_scratch;
    Kept m_lastKept{0, 0, 0, 0};
};
