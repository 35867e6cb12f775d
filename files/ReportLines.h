#pragma once

#include <array>
#include <string>
#include <vector>

class CImageRecord;

namespace lumetra::files {

// What the beam report's lines read besides the image record: the measure page's list choices,
// the frame's two options and, for a custom report, which lines are ticked.
struct ReportLineChoices {
    int definition = 0;  // 0 4 Sigma, 1 FWHM, 2 1/e2, 3 D86, 4 custom level
    int center = 0;      // 0 centroid, 1 peak, 2 fixed
    int orientation = 0; // 0 auto, 1 zero, 2 45 degrees, 3 fixed
    int units = 0;       // 0 um, 1 mm, 2 cm, 3 in
    bool divergenceOn = false;
    bool relativeOn = false;
    bool custom = false;
    std::array<bool, 11> left{};
    std::array<bool, 11> right{};
};

struct ReportLines {
    std::vector<std::string> left;  // parameters
    std::vector<std::string> right; // measurements
};

// The two lists of the beam report: every line of a standard report; for a custom report only the
// ticked ones, each list then filled with empty rows to eleven.
ReportLines buildReport2D3DLines(const CImageRecord& record, const ReportLineChoices& choices);

// The M2 page's results grid: ten rows of four columns (X before and after the lens, Y before and
// after); empty cells are empty strings.
using ReportM2Grid = std::array<std::array<std::string, 4>, 10>;
struct ReportM2Choices {
    bool manualLayout = false;       // the curve of the M2 list (no sensor distance)
    bool calibrationResults = false; // the Moving Stage calibration: one M2 per axis
    int lensChoice = 0;              // the M2 list's focal-length choice (5: the record's own)
};
ReportM2Grid buildReportM2Lines(const CImageRecord& record, const ReportM2Choices& choices);

} // namespace lumetra::files
