// The texts of the printed reports: the beam report's two lists, the M2 results grid and the
// custom report's option boxes.
#include "files/ReportLines.h"
#include "camera/CImageRecord.h"
#include "files/CustomReportOptions.h"

#include <gtest/gtest.h>

using namespace lumetra::files;

namespace {

// A record with a value for the lines of the beam report. X and Y differ in each printed pair, so
// swapping them would change the text. Lengths are held in micrometres: they print unchanged with
// the default units.
CImageRecord measured() {
    CImageRecord r;
    r.m_width = 2048;
    r.m_height = 1088;
    r.m_bits = 12;
    r.m_autoExposure = false;
    r.m_exposureMs = 1.25f;
    r.m_rotation = 90;
    r.m_flip = 2;
    r.m_averaging = 4;
    r.m_binningMode = 3;
    r.m_gain = 1.5f;
    r.m_relOriginX = 100.0f;
    r.m_relOriginY = -50.0f;
    // Prints as 2200.0, since lengths are shown with one decimal.
    r.m_diameterX = 2200.04f;
    r.m_diameterY = 1640.0f;
    r.m_effectiveDiameter = 1900.0f;
    r.m_ellipticity = 75.0f;
    r.m_orientation = -12.5f;
    r.m_centroidX = 1000.0f;
    r.m_centroidY = 2000.0f;
    r.m_peakX = 10.0f;
    r.m_peakY = -20.0f;
    // Exactly halfway between two decimals; the expected text is 61.2, not 61.3, because the tie
    // goes to the even digit.
    r.m_peakSaturation = 61.25f;
    r.m_peakToAverageX = 1.9f;
    r.m_peakToAverageY = 2.1f;
    r.m_divergenceX = 1.5f;
    r.m_divergenceY = 2.5f;
    r.m_relCentroidX = 3.0f;
    r.m_relCentroidY = 4.0f;
    r.m_relPeakX = 5.0f;
    r.m_relPeakY = 6.0f;
    return r;
}

} // namespace

TEST(ReportLines, StandardReportHasEveryLine) {
    // The numbers pick the wording of the first three lines: definition 2 is the 1/e2 width,
    // center 1 the peak, and orientation 3 a fixed crosshair. The two switches further down fill
    // in the divergence and the relative lines, which print NA when they are off.
    ReportLineChoices c;
    c.definition = 2;
    c.center = 1;
    c.orientation = 3;
    c.divergenceOn = true;
    c.relativeOn = true;
    const ReportLines lines = buildReport2D3DLines(measured(), c);
    EXPECT_EQ(lines.left, (std::vector<std::string>{
                              "Beam Diameter : 1/e2 along crosshair (13.5%)",
                              "Crosshair Center: Peak",
                              "Orientation Crosshair: Fixed",
                              "Exposure Time: 1.25 ms (MANUAL)",
                              "Image Orientation: 90 degrees Vert.Flip",
                              "Image Averaging: 4",
                              "Active Area: 2048 x 1088",
                              "Pixel Addressing: Bining",
                              "Camera Gain: 1.50",
                              "ADC Level: 12 bit",
                              "Relative Position (X,Y): (100.0,-50.0) \u00B5m",
                          }));
    EXPECT_EQ(lines.right, (std::vector<std::string>{
                               "Axis (dSigma X, dSigma Y): (2200.0,1640.0) \u00B5m",
                               "Effective Diameter: 1900.0 \u00B5m",
                               "Ellipticity: 75.0 %",
                               "Orientation: -12.5 degrees",
                               "Centroid (X,Y): (1000.0,2000.0) \u00B5m",
                               "Peak (X,Y): (10.0,-20.0) \u00B5m",
                               "Peak Saturation Level: 61.2 %",
                               "Peak to Average Ratio (X,Y): (1.9,2.1)",
                               "Divergence (X,Y): (1.5,2.5) mrad",
                               "Relative Centroid (X,Y): (3.0,4.0) \u00B5m",
                               "Relative Peak (X,Y): (5.0,6.0) \u00B5m",
                           }));
}

TEST(ReportLines, DefinitionsUnitsAndOptions) {
    // Each row pairs one diameter definition with one unit, so four rows cover all four units;
    // definition 2 is covered by the standard report above.
    const struct {
        int definition, units;
        // Definition 3 yields one effective diameter and no axes, so axis and orientation print
        // NA. Peak to average is given for definition 4, as for 2 above, and is NA for the others.
        // In the inch row 1000 and 2000 micrometres are 0.039 and 0.079 in, which one decimal
        // turns into 0.0 and 0.1.
        const char *first, *axis, *orientation, *peakRatio, *centroid;
    } cases[] = {
        {0, 0, "Beam Diameter : 4 Sigma (ISO)",
         "Axis (dSigma X, dSigma Y): (2200.0,1640.0) \u00B5m", "Orientation: -12.5 degrees",
         "Peak to Average Ratio (X,Y): (NA,NA)", "Centroid (X,Y): (1000.0,2000.0) \u00B5m"},
        {1, 1, "Beam Diameter : FWHM along crosshair (50%)",
         "Axis (dSigma X, dSigma Y): (2.2,1.6) mm", "Orientation: -12.5 degrees",
         "Peak to Average Ratio (X,Y): (NA,NA)", "Centroid (X,Y): (1.0,2.0) mm"},
        {3, 2, "Beam Diameter : 86% effective diameter (D86)", "Axis (dSigma X, dSigma Y): (NA,NA)",
         "Orientation: NA", "Peak to Average Ratio (X,Y): (NA,NA)", "Centroid (X,Y): (0.1,0.2) cm"},
        {4, 3, "Beam Diameter : Custom along crosshair (20.000%)",
         "Axis (dSigma X, dSigma Y): (0.1,0.1) in", "Orientation: -12.5 degrees",
         "Peak to Average Ratio (X,Y): (1.9,2.1)", "Centroid (X,Y): (0.0,0.1) in"},
    };
    CImageRecord r = measured();
    // Appears only in the row with definition 4, with three decimals: 20.000%.
    r.m_customPercent = 20.0f;
    // A negative diameter stands for no result and must print as NA, not as a number.
    r.m_effectiveDiameter = -1.0f;
    r.m_autoExposure = true;
    // Zero averaging prints the word None, and the zero flip below leaves the orientation line
    // without a suffix.
    r.m_averaging = 0;
    r.m_flip = 0;
    for (const auto& c : cases) {
        ReportLineChoices choices;
        choices.definition = c.definition;
        choices.units = c.units;
        const ReportLines lines = buildReport2D3DLines(r, choices);
        EXPECT_EQ(lines.left[0], c.first);
        EXPECT_EQ(lines.left[3], "Exposure Time: 1.25 ms (AUTO)");
        EXPECT_EQ(lines.left[4], "Image Orientation: 90 degrees");
        EXPECT_EQ(lines.left[5], "Image Averaging: None");
        EXPECT_EQ(lines.right[0], c.axis);
        EXPECT_EQ(lines.right[1], "Effective Diameter: NA");
        EXPECT_EQ(lines.right[3], c.orientation);
        EXPECT_EQ(lines.right[4], c.centroid);
        EXPECT_EQ(lines.right[7], c.peakRatio);
        // Both options off.
        EXPECT_EQ(lines.right[8], "Divergence (X,Y): (NA,NA) mrad");
        // Only the numbers are replaced by NA; the unit stays and follows the chosen one.
        EXPECT_EQ(lines.right[9],
                  std::string("Relative Centroid (X,Y): (NA,NA) ") + (c.units == 0   ? "\u00B5m"
                                                                      : c.units == 1 ? "mm"
                                                                      : c.units == 2 ? "cm"
                                                                                     : "in"));
    }
}

TEST(ReportLines, CustomReportKeepsTheTickedLinesAtTheTop) {
    CustomReportOptions options;
    // Options are addressed by the number of their check box, and the ticks are handed on through
    // leftLines and rightLines, which are therefore read after both are set.
    options.setChecked(1222, true); // "Exposure Time"
    options.setChecked(1233, true); // "Centroid (X,Y)"
    ReportLineChoices c;
    c.custom = true;
    c.left = options.leftLines();
    c.right = options.rightLines();
    const ReportLines lines = buildReport2D3DLines(measured(), c);
    // Both lists keep their 11 entries, with empty strings after the ticked lines. Exposure Time
    // moves up from index 3 and Centroid from index 4, so no gaps are left above them.
    std::vector<std::string> left(11), right(11);
    left[0] = "Exposure Time: 1.25 ms (MANUAL)";
    right[0] = "Centroid (X,Y): (1000.0,2000.0) \u00B5m";
    EXPECT_EQ(lines.left, left);
    EXPECT_EQ(lines.right, right);
}

TEST(ReportLines, M2Grid) {
    CImageRecord r;
    // The positions, d0, ZR and the divergence are held in metres and radians and scaled for
    // printing: 0.1234 becomes 123.400 mm and 0.000512 becomes 512.000 micrometres. BPP, Delta Z
    // and the lens values are printed as they are.
    r.m_z0XBefore = 0.1234;
    r.m_d0XBefore = 0.000512;
    r.m_zrXBefore = 0.002;
    r.m_divXBefore = 0.0031;
    r.m_bppX = 0.5;
    r.m_m2X = 1.234;
    r.m_spareX = 1.3;
    r.m_z0YAfter = -0.01;
    r.m_m2Y = 1.1;
    r.m_spareY = 1.2;
    r.m_deltaZBefore = 2.5;
    r.m_relAstigAfter = 12.0;
    r.m_lensCal0 = 632.8f;
    r.m_lensCal3 = 201.25;
    r.m_lensCal4 = 350.5;

    ReportM2Grid g = buildReportM2Lines(r, {});
    // Column 0 shows the X value before the lens and column 3 the Y value after it.
    EXPECT_EQ(g[0][0], "z0: 123.400 mm");
    EXPECT_EQ(g[0][3], "z0: -10.000 mm");
    EXPECT_EQ(g[1][0], "d0: 512.000 \u00B5m");
    EXPECT_EQ(g[2][0], "ZR: 2.000 mm");
    EXPECT_EQ(g[3][0], "Div: 3.100 mrad");
    EXPECT_EQ(g[4][0], "BPP: 0.500 mrad*mm");
    // The first number comes from the m_m2 field and the second from the m_spare field of the same
    // axis; X stands in column 1 and Y in column 3.
    EXPECT_EQ(g[4][1], "M\u00B2 (ISO/3P): 1.234/1.300");
    EXPECT_EQ(g[4][3], "M\u00B2 (ISO/3P): 1.100/1.200");
    // This row stays blank and separates the per-axis results from the lines on the whole setup.
    EXPECT_EQ(g[5], (std::array<std::string, 4>{}));
    EXPECT_EQ(g[6][0], "Delta Z (before lens): 2.500 mm");
    EXPECT_EQ(g[6][1], "");
    EXPECT_EQ(g[7][2], "Relative Astigmatism  (after lens): 12.000 %");
    EXPECT_EQ(g[8][0], "Wavelength: 632.8 nm");
    // The nominal focal length follows from the lens choice, here the default one, while the
    // corrected length beside it is the record's own 201.25.
    EXPECT_EQ(g[8][2], "Focal Length:  200.0 mm");
    EXPECT_EQ(g[8][3], "Corrected:  201.250 mm");
    EXPECT_EQ(g[9][0], "Sensor Distance: 350.500 mm");

    // The manual layout: one M2 per axis, no sensor distance; the custom lens is the record's.
    g = buildReportM2Lines(r, {.manualLayout = true, .lensChoice = 5});
    EXPECT_EQ(g[4][1], "M\u00B2: 1.234");
    // The record's 201.25 stands in for a nominal length with this choice. One decimal makes it
    // 201.2, the tie going to the even digit, and in this call the corrected length also has one
    // decimal instead of three.
    EXPECT_EQ(g[8][2], "Focal Length:  201.2 mm");
    EXPECT_EQ(g[8][3], "Corrected:  201.2 mm");
    EXPECT_EQ(g[9][0], "");
    // Calibration results alone, without the manual layout, also reduce the line to one M2 value
    // per axis. Lens choice 3 prints 400.0 mm.
    g = buildReportM2Lines(r, {.calibrationResults = true, .lensChoice = 3});
    EXPECT_EQ(g[4][3], "M\u00B2: 1.100");
    EXPECT_EQ(g[8][2], "Focal Length:  400.0 mm");
    // A choice of 9 still gives a complete line, with 1.0 mm as the focal length.
    EXPECT_EQ(buildReportM2Lines(r, {.lensChoice = 9})[8][2], "Focal Length:  1.0 mm");
}

TEST(CustomReportOptions, CheckAllThenUncheckAllLeavesEverythingClear) {
    CustomReportOptions o;
    // Ticking one of the two "all" boxes must clear the other, so they are checked separately from
    // the line boxes in the loop.
    o.OnCheckAll(true);
    for (int id : CustomReportOptions::kIds) {
        EXPECT_TRUE(o.checked(id)) << id;
    }
    EXPECT_TRUE(o.checked(CustomReportOptions::kCheckAll));
    EXPECT_FALSE(o.checked(CustomReportOptions::kUncheckAll));
    // Starts from the fully ticked state left by the call above, so each box really has to change
    // for the loop to pass.
    o.OnUncheckAll(true);
    for (int id : CustomReportOptions::kIds) {
        EXPECT_FALSE(o.checked(id)) << id;
    }
    EXPECT_TRUE(o.checked(CustomReportOptions::kUncheckAll));
    EXPECT_FALSE(o.checked(CustomReportOptions::kCheckAll));
    // Clearing an "all" box clears everything.
    o.OnCheckAll(true);
    o.OnCheckAll(false);
    for (int id : CustomReportOptions::kIds) {
        EXPECT_FALSE(o.checked(id)) << id;
    }
    // The lines look the same as after OnUncheckAll(true), but that box itself must stay clear:
    // unticking "check all" does not tick its counterpart.
    EXPECT_FALSE(o.checked(CustomReportOptions::kUncheckAll));
}
