#pragma once

#include <array>
#include <optional>
#include <vector>

namespace lumetra::files {

// Rectangles and points in the printer's device units (left, top, width, height).
struct ReportRect {
    int x = 0, y = 0, w = 0, h = 0;
    bool operator==(const ReportRect&) const = default;
};
struct ReportPoint {
    int x = 0, y = 0;
    bool operator==(const ReportPoint&) const = default;
};
// A picture's or bitmap's size in pixels; empty when it is missing or could not be read.
struct ReportSize {
    int w = 0, h = 0;
    bool empty() const { return w <= 0 || h <= 0; }
};

enum class ReportKind {
    Beam,        // the 2D/3D report, one or two pages
    M2Manual,    // the M2 page with the manual M2 curve
    M2Accessory, // the M2 page with the accessory image and its curve
};

struct ReportLayoutInput {
    ReportRect area; // the printable area
    ReportKind kind = ReportKind::Beam;
    int page = 1; // 1 or 2 (the beam report's profiles page)
    ReportSize banner;
    ReportSize picture3D;
    ReportSize picture2D;
    // Custom beam report: which pictures page 1 carries.
    bool custom = false;
    bool print3D = true;
    bool print2D = true;
};

// Where everything of one report page goes. Pictures and templates that are not drawn are absent.
struct ReportLayout {
    int hw = 0, hh = 0, margin = 0, fontHeight = 0;
    ReportRect banner;
    std::optional<ReportRect> pageTemplate; // 386 on the beam page 1, 442 on the M2 page
    std::optional<ReportRect> picture3D;
    std::optional<ReportRect> picture2D;
    std::optional<ReportRect> profiles; // page 2: the crosshair picture, inverted
    std::optional<ReportRect> m2Curve;  // the M2 curve picture, inverted
    ReportPoint date;
    // Beam report page 1: the tops of the eleven rows of each list.
    std::vector<ReportPoint> leftRows;
    std::vector<ReportPoint> rightRows;
    // M2 page: the four columns and ten rows of the results grid, and the manual version line.
    std::array<int, 4> m2Columns{};
    std::array<int, 10> m2Rows{};
    // The right end of each column's text: the template's divider or border, kept clear by a
    // margin. A cell whose right neighbour in its half is empty may run on to that one's end.
    std::array<int, 4> m2Limits{};
    std::optional<ReportPoint> versionLine;
};

inline constexpr int kReportRows = 11;

// The geometry of one page. A missing picture leaves its area empty and never divides; the 2D
// picture keeps its proportions inside the area it is given.
ReportLayout layoutReportPage(const ReportLayoutInput& in);

// The largest rectangle of `picture`'s proportions inside `box`, centred in it; none for an empty
// picture or box.
std::optional<ReportRect> fitInside(const ReportRect& box, ReportSize picture);

// One page for the M2 report and for a custom report without the profiles page, else two.
int reportPageCount(bool m2Report, bool custom, bool printProfiles);

} // namespace lumetra::files
