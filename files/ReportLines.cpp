/*
 * Turns one image record into the texts of the report: two lists of eleven lines for the beam page
 * and a ten by four grid for the M2 page. leftLines and rightLines build their lines in a fixed
 * order, converting lengths to the chosen unit, and buildReport2D3DLines then thins them with
 * `ticked` for a custom report. Positions carry meaning, since tick boxes and page rows are
 * matched by index, so a value that does not apply yields NA or an empty string instead of a
 * missing entry.
 */
#include "files/ReportLines.h"

#include "camera/CImageRecord.h"

#include <cstdarg>
#include <cstdio>

namespace lumetra::files {

namespace {

// printf in the C locale the program runs in; report lines are short.
[[gnu::format(printf, 1, 2)]] std::string format(const char* pattern, ...) {
    // vsnprintf cuts a longer result at 255 bytes and still ends it with a zero, so building the
    // string stops inside the buffer.
    char text[256];
    va_list args;
    va_start(args, pattern);
    std::vsnprintf(text, sizeof text, pattern, args);
    va_end(args);
    return text;
}

const char* unitText(int index) {
    // The micro sign is two UTF-8 bytes. A letter from a to f right after the escape would be read
    // as part of it; the m is not a hex digit.
    static const char* texts[] = {"\xC2\xB5m", "mm", "cm", "in"};
    return index >= 0 && index < 4 ? texts[index] : texts[0];
}

// Factors from micrometres: 12700 becomes 12.7 mm, 1.27 cm or 0.5 in. An index out of range gives
// 1.0, which agrees with the unit unitText falls back to.
double unitFactor(int index) {
    static const double factors[] = {1.0, 0.001, 0.0001, 1.0 / 25400.0};
    return index >= 0 && index < 4 ? factors[index] : 1.0;
}

// An unknown choice gives an empty line, which keeps its place so that the lines after it stay in
// their rows.
const char* pick(const char* const* texts, int count, int index) {
    return index >= 0 && index < count ? texts[index] : "";
}

std::vector<std::string> leftLines(const CImageRecord& r, const ReportLineChoices& c) {
    static const char* definitions[] = {"Beam Diameter : 4 Sigma (ISO)",
                                        "Beam Diameter : FWHM along crosshair (50%)",
                                        "Beam Diameter : 1/e2 along crosshair (13.5%)",
                                        "Beam Diameter : 86% effective diameter (D86)"};
    static const char* centers[] = {"Crosshair Center: Centroid", "Crosshair Center: Peak",
                                    "Crosshair Center: Fixed"};
    static const char* orientations[] = {
        "Orientation Crosshair: Auto Orient", "Orientation Crosshair: Zero Degrees",
        "Orientation Crosshair: 45 Degrees", "Orientation Crosshair: Fixed"};
    // Used as a format with the rotation as its one argument, so an entry needs exactly one %d.
    static const char* flips[] = {"Image Orientation: %d degrees",
                                  "Image Orientation: %d degrees Horz.Flip",
                                  "Image Orientation: %d degrees Vert.Flip",
                                  "Image Orientation: %d degrees Vert.Flip Horz.Flip"};
    static const char* addressing[] = {"Pixel Addressing: None", "Pixel Addressing: Average",
                                       "Pixel Addressing: Decimate", "Pixel Addressing: Bining"};
    const double f = unitFactor(c.units);
    const std::string unit = unitText(c.units);
    // The order here is the order of the boxes in ReportLineChoices::left, so a line moved or
    // inserted shifts what a tick selects. Definition 4 lies past the end of the table and gets
    // its own text with the percentage.
    return {
        c.definition == 4 ? format("Beam Diameter : Custom along crosshair (%.3f%%)",
                                   static_cast<double>(r.m_customPercent))
                          : pick(definitions, 4, c.definition),
        pick(centers, 3, c.center),
        pick(orientations, 4, c.orientation),
        format(r.m_autoExposure ? "Exposure Time: %.2f ms (AUTO)"
                                : "Exposure Time: %.2f ms (MANUAL)",
               static_cast<double>(r.m_exposureMs)),
        r.m_flip >= 0 && r.m_flip < 4 ? format(flips[r.m_flip], r.m_rotation) : std::string(),
        r.m_averaging == 0 ? std::string("Image Averaging: None")
                           : format("Image Averaging: %d", r.m_averaging),
        format("Active Area: %d x %d", r.m_width, r.m_height),
        pick(addressing, 4, r.m_binningMode),
        format("Camera Gain: %.2f", static_cast<double>(r.m_gain)),
        format("ADC Level: %d bit", r.m_bits),
        format("Relative Position (X,Y): (%.1f,%.1f) ", r.m_relOriginX * f, r.m_relOriginY * f) +
            unit,
    };
}

std::vector<std::string> rightLines(const CImageRecord& r, const ReportLineChoices& c) {
    const double f = unitFactor(c.units);
    const std::string unit = unitText(c.units);
    const bool d86 = c.definition == 3;
    const bool peakRatio = c.definition == 2 || c.definition == 4;
    // `+` binds tighter than `?:`, so the unit follows a measured axis but not the NA text. The
    // two relative lines are parenthesised and carry the unit in both cases.
    return {
        d86 ? std::string("Axis (dSigma X, dSigma Y): (NA,NA)")
            : format("Axis (dSigma X, dSigma Y): (%.1f,%.1f) ", r.m_diameterX * f,
                     r.m_diameterY * f) +
                  unit,
        r.m_effectiveDiameter >= 0
            ? format("Effective Diameter: %.1f ", r.m_effectiveDiameter * f) + unit
            : std::string("Effective Diameter: NA"),
        format("Ellipticity: %.1f %%", static_cast<double>(r.m_ellipticity)),
        d86 ? std::string("Orientation: NA")
            : format("Orientation: %.1f degrees", static_cast<double>(r.m_orientation)),
        format("Centroid (X,Y): (%.1f,%.1f) ", r.m_centroidX * f, r.m_centroidY * f) + unit,
        format("Peak (X,Y): (%.1f,%.1f) ", r.m_peakX * f, r.m_peakY * f) + unit,
        format("Peak Saturation Level: %.1f %%", static_cast<double>(r.m_peakSaturation)),
        peakRatio ? format("Peak to Average Ratio (X,Y): (%.1f,%.1f)",
                           static_cast<double>(r.m_peakToAverageX),
                           static_cast<double>(r.m_peakToAverageY))
                  : std::string("Peak to Average Ratio (X,Y): (NA,NA)"),
        c.divergenceOn
            ? format("Divergence (X,Y): (%.1f,%.1f) mrad", static_cast<double>(r.m_divergenceX),
                     static_cast<double>(r.m_divergenceY))
            : std::string("Divergence (X,Y): (NA,NA) mrad"),
        (c.relativeOn ? format("Relative Centroid (X,Y): (%.1f,%.1f) ", r.m_relCentroidX * f,
                               r.m_relCentroidY * f)
                      : std::string("Relative Centroid (X,Y): (NA,NA) ")) +
            unit,
        (c.relativeOn
             ? format("Relative Peak (X,Y): (%.1f,%.1f) ", r.m_relPeakX * f, r.m_relPeakY * f)
             : std::string("Relative Peak (X,Y): (NA,NA) ")) +
            unit,
    };
}

std::vector<std::string> ticked(const std::vector<std::string>& all,
                                const std::array<bool, 11>& boxes) {
    std::vector<std::string> kept;
    for (std::size_t i = 0; i < all.size() && i < boxes.size(); ++i) {
        if (boxes[i]) {
            kept.push_back(all[i]);
        }
    }
    kept.resize(boxes.size());
    return kept;
}

} // namespace

ReportLines buildReport2D3DLines(const CImageRecord& record, const ReportLineChoices& choices) {
    ReportLines lines{leftLines(record, choices), rightLines(record, choices)};
    if (choices.custom) {
        lines.left = ticked(lines.left, choices.left);
        lines.right = ticked(lines.right, choices.right);
    }
    return lines;
}

// Cells not assigned stay empty, among them the whole of row 5. The painter lets a text in column
// 0 or 2 run on over an empty neighbour, which gives the long lines of rows 6 and 7 their room.
ReportM2Grid buildReportM2Lines(const CImageRecord& r, const ReportM2Choices& c) {
    ReportM2Grid g;
    struct Axis {
        double z0, d0, zr, div;
    };
    const Axis axes[4] = {{r.m_z0XBefore, r.m_d0XBefore, r.m_zrXBefore, r.m_divXBefore},
                          {r.m_z0XAfter, r.m_d0XAfter, r.m_zrXAfter, r.m_divXAfter},
                          {r.m_z0YBefore, r.m_d0YBefore, r.m_zrYBefore, r.m_divYBefore},
                          {r.m_z0YAfter, r.m_d0YAfter, r.m_zrYAfter, r.m_divYAfter}};
    for (std::size_t col = 0; col < 4; ++col) {
        const Axis& a = axes[col];
        // The factors take the record's values from metres and radians: a d0 of 0.00025 prints as
        // 250.000 in micrometres.
        g[0][col] = format("z0: %.3f mm", a.z0 * 1000.0);
        g[1][col] = format("d0: %.3f \xC2\xB5m", a.d0 * 1000000.0);
        g[2][col] = format("ZR: %.3f mm", a.zr * 1000.0);
        g[3][col] = format("Div: %.3f mrad", a.div * 1000.0);
    }
    const bool single = c.manualLayout || c.calibrationResults;
    const auto m2 = [&](double value, double reserved) {
        return single ? format("M\xC2\xB2: %.3f", value)
                      : format("M\xC2\xB2 (ISO/3P): %.3f/%.3f", value, reserved);
    };
    // In this row the columns pair up by axis, X in 0 and 1 and Y in 2 and 3, not by before and
    // after the lens.
    g[4][0] = format("BPP: %.3f mrad*mm", r.m_bppX);
    g[4][1] = m2(r.m_m2X, r.m_spareX);
    g[4][2] = format("BPP: %.3f mrad*mm", r.m_bppY);
    g[4][3] = m2(r.m_m2Y, r.m_spareY);
    g[6][0] = format("Delta Z (before lens): %.3f mm", r.m_deltaZBefore);
    g[6][2] = format("Delta Z (after lens): %.3f mm", r.m_deltaZAfter);
    g[7][0] = format("Relative Astigmatism  (before lens): %.3f %%", r.m_relAstigBefore);
    g[7][2] = format("Relative Astigmatism  (after lens): %.3f %%", r.m_relAstigAfter);
    g[8][0] = format("Wavelength: %.1f nm", static_cast<double>(r.m_lensCal0));
    static const double lenses[] = {200.0, 250.0, 300.0, 400.0, 500.0};
    // Choice 5 takes the focal length from the record, in which case it equals the corrected value
    // printed beside it; a choice outside 0 to 5 gives 1.0.
    const double focal = c.lensChoice >= 0 && c.lensChoice < 5 ? lenses[c.lensChoice]
                         : c.lensChoice == 5                   ? r.m_lensCal3
                                                               : 1.0;
    g[8][2] = format("Focal Length: % .1f mm", focal);
    g[8][3] =
        format(c.lensChoice == 5 ? "Corrected: % .1f mm" : "Corrected: % .3f mm", r.m_lensCal3);
    g[9][0] = c.manualLayout ? std::string() : format("Sensor Distance: %.3f mm", r.m_lensCal4);
    return g;
}

} // namespace lumetra::files
