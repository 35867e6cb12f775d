#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace lumetra::platform {
class Archive;
}

// One image with the acquisition settings, the measurement results and the M2 results that go
// with it. A plain value: copies are deep. Invariant whenever a record is handed on:
// m_pixelCount == m_width * m_height == m_pixels.size(); pixel values may be negative.
class CImageRecord {
public:
    // The archive form written by Save.
    static constexpr std::int32_t kCurrentFormat = 13;
    // The largest image a record holds: the 2048 x 2048 sensor.
    static constexpr std::int32_t kMaxSide = 2048;
    // m_formatTag of records made by this program.
    static constexpr std::int32_t kDefaultFormatTag = 5;

    // Cleared by a load of an older form; copy construction starts it true and assignment keeps
    // the target's own value, so a flag set before a load is not lost by copying records around.
    class FormatFlag {
    public:
        FormatFlag() = default;
        FormatFlag(bool value) : m_value(value) {}
        FormatFlag(const FormatFlag&) {}
        FormatFlag& operator=(const FormatFlag&) { return *this; }
        FormatFlag& operator=(bool value) {
            m_value = value;
            return *this;
        }
        operator bool() const { return m_value; }

    private:
        bool m_value = true;
    };

    std::vector<std::int32_t> m_pixels;
    std::int32_t m_width = 0;
    std::int32_t m_height = 0;
    float m_pixelSize = 0;
    std::int32_t m_bits = 12;
    std::int32_t m_pixelCount = 0;
    std::int32_t m_definition = 0;
    std::int32_t m_centerMode = 0;
    std::int32_t m_orientationMode = 0;
    float m_diameterX = 0;
    float m_diameterY = 0;
    float m_effectiveDiameter = 0;
    float m_ellipticity = 0;
    float m_orientation = 0;
    float m_centroidX = 0;
    float m_centroidY = 0;
    float m_peakX = 0;
    float m_peakY = 0;
    float m_peakSaturation = 0;
    float m_peakToAverageX = 0; // in memory only
    float m_peakToAverageY = 0; // in memory only
    std::int32_t m_peakIndex = 0;
    std::int32_t m_peakValue = 1;
    float m_divergenceX = 0;
    float m_divergenceY = 0;
    float m_relCentroidX = 0;
    float m_relCentroidY = 0;
    float m_relPeakX = 0;
    float m_relPeakY = 0;
    bool m_autoExposure = true;
    float m_exposureMs = 0;
    std::int32_t m_rotation = 0;
    std::int32_t m_flip = 0;
    std::int32_t m_averaging = 0;
    std::int32_t m_binningMode = 0;
    float m_gain = 0;
    FormatFlag m_isCurrentFormat;
    float m_relOriginX = 0;
    float m_relOriginY = 0;

    // M2 results and lens calibration (SI units before/after the lens).
    double m_z0XBefore = 0;
    double m_d0XBefore = 0;
    double m_zrXBefore = 0;
    double m_divXBefore = 0;
    double m_bppX = 0;
    double m_z0XAfter = 0;
    double m_d0XAfter = 0;
    double m_zrXAfter = 0;
    double m_divXAfter = 0;
    double m_m2X = 0;
    double m_spareX = 0;
    double m_z0YBefore = 0;
    double m_d0YBefore = 0;
    double m_zrYBefore = 0;
    double m_divYBefore = 0;
    double m_bppY = 0;
    double m_z0YAfter = 0;
    double m_d0YAfter = 0;
    double m_zrYAfter = 0;
    double m_divYAfter = 0;
    double m_m2Y = 0;
    double m_spareY = 0;
    double m_deltaZBefore = 0;
    double m_deltaZAfter = 0;
    double m_focalAstigBefore = 0;
    double m_focalAstigAfter = 0;
    double m_relAstigBefore = 0;
    double m_relAstigAfter = 0;
    float m_lensCal0 = 0;
    double m_lensCal1 = 0;
    double m_lensCal2 = 0;
    double m_lensCal3 = 0;
    double m_lensCal4 = 0;
    double m_lensCal5 = 0;

    double m_v6Spare1 = 0;
    double m_v6Spare2 = 0;
    bool m_v6SpareFlag = false;
    double m_v4Spare1 = 0;
    double m_v4Spare2 = 0;
    double m_v7Spare1 = 0;
    double m_v7Spare2 = 0;
    std::int32_t m_darkTestMinimum = 1;
    bool m_fourMegapixel = false;
    float m_pmf = 1.0f;
    float m_customPercent = 13.5f;
    std::int32_t m_activeAreaPreset = -1;
    std::int32_t m_activeAreaCentered = 0;
    std::int32_t m_unitsIndex = 0;
    bool m_optSmoothing = false;
    bool m_optDespeckle = false;
    bool m_optIrFilter = false;
    bool m_optNormalize = false;
    bool m_optExternalTrigger = false;
    bool m_optBackgroundSubtracted = false;
    std::string m_serialNumber; // UTF-8
    std::int32_t m_formatTag = kDefaultFormatTag;

    CImageRecord() = default;
    // Assignment copies the pixels first: when that allocation fails the target is unchanged.
    CImageRecord(const CImageRecord&) = default;
    CImageRecord& operator=(const CImageRecord&) = default;
    // Moves take the pixels; the source is left an empty record (no pixels, size 0).
    CImageRecord(CImageRecord&& other) noexcept;
    CImageRecord& operator=(CImageRecord&& other) noexcept;

    // Gives the record a zeroed image of the given size (0..kMaxSide each).
    void Resize(std::int32_t width, std::int32_t height);

    // "Smoothing": 3 x 3 weighted mean (centre 3, neighbours 1, divisor 11; outside counts 0).
    void Smooth3x3();
    // "Despeckle": 9 x 9 box mean (divisor 81; outside counts 0).
    void Smooth9x9();

    // Mean of the image without its first and last ten rows; 0 for 20 rows or fewer.
    float GetBackgroundMean() const;
    // One mean per column, first and last ten rows left out; `means` holds at least m_width.
    void GetColumnMeans(std::span<float> means) const;
    // Mean of the pixels above 95 % (high) or 90 % of full scale when more than 100 exist, else 0.
    float GetSaturatedMean(bool high) const;
    // Zeroes every pixel outside the open rectangle; rows count from the bottom image row.
    void MaskOutsideRegion(int rowLow, int colLow, int rowHigh, int colHigh);
    // Third-highest value of the rectangle (rows from the bottom) as a percentage of 4096.
    float GetPeakPercent(int rowLow, int colLow, int rowHigh, int colHigh) const;

    // Writes the "PC-Lumetra Text file" export; false when the file cannot be written.
    bool ExportText(const std::filesystem::path& path) const;

    // Format 13, or the pixel values alone.
    void Save(bool pixelsOnly, lumetra::platform::Archive& archive) const;
    // Reads format 13, 1..12, the unversioned form (returns 0) or, with pixelsOnly, the pixels of
    // the current m_width x m_height (returns 0). Throws ArchiveException on a short or corrupt
    // archive; the record then stays valid, its image unchanged or partly read.
    std::int32_t Load(bool pixelsOnly, lumetra::platform::Archive& archive);
};
