/*
 * Keeps the manual beam rows, their on-screen lines and the shared image list in step, and turns
 * sorted rows into a text export. A beam enters through AppendBeam; BuildSortedList derives
 * m_sorted from the image list's order, and RefreshList then rebuilds lines and image entries from
 * m_sorted, so those two run in that order. A line and its image entry share a row number, while
 * beams are found by image path. The export, the choice texts and the button rules hold no state
 * and work from their arguments alone.
 */
#include "m2/ManualM2List.h"

#include "m2/ManualM2Settings.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <strings.h>
#include <unordered_map>

namespace {

std::string format(const char* spec, double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, spec, value);
    return buffer;
}

bool sameIgnoringCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && ::strcasecmp(a.c_str(), b.c_str()) == 0;
}

void sortImagesOf(CBeamImageList& images) {
    if (images.inSortedOrder()) {
        return;
    }
    // Works on a copy because the list is emptied before the entries go back in. The stable sort
    // keeps entries with equal keys, such as two beams taken at one distance, in their earlier
    // order.
    std::vector<CBeamImageList::Entry> entries = images.entries();
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto& a, const auto& b) { return a.key < b.key; });
    images.RemoveAll();
    for (CBeamImageList::Entry e : entries) {
        e.sorted = true;
        images.Add(e);
    }
}

} // namespace

void ManualM2List::SortImages(CBeamImageList& images) {
    sortImagesOf(images);
}

// Distance gets two decimals and exposure one; RefreshedLine has it the other way round. A row at
// 180.23 mm reads "180.23" when added and "180.2" after RefreshList.
ManualM2List::Line ManualM2List::AddedLine(int number, const CM2ManualDiameters& row) {
    return {number,
            {std::to_string(number), format("%.2f", row.m_dDistance), format("%.1f", row.m_dWidthX),
             format("%.1f", row.m_dWidthY), format("%.1f", row.m_dExposure),
             format("%.1f", row.m_fOrientation), row.m_strImagePath}};
}

ManualM2List::Line ManualM2List::RefreshedLine(int number, const CM2ManualDiameters& row) {
    return {number,
            {std::to_string(number), format("%.1f", row.m_dDistance), format("%.1f", row.m_dWidthX),
             format("%.1f", row.m_dWidthY), format("%.2f", row.m_dExposure),
             format("%.1f", row.m_fOrientation), row.m_strImagePath}};
}

void ManualM2List::AppendBeam(const CM2ManualDiameters& row, bool fromFile, bool sortedInsert) {
    m_beams.push_back(row);
    // A row from a file gets a line and a number but no image entry here, so its beam reaches
    // m_sorted only once the image list holds its path.
    if (!fromFile) {
        m_images.Add({.id = m_nextRow,
                      .key = row.m_dDistance,
                      .sorted = sortedInsert,
                      .path = row.m_strImagePath});
    }
    m_lines.push_back(AddedLine(m_nextRow, row));
    ++m_nextRow;
}

void ManualM2List::BuildSortedList(bool swapAxes, bool advancedMode) {
    sortImagesOf(m_images);
    m_sorted.clear();
    // Exact paths are looked up first. When two beams share a path the later index overwrites the
    // earlier, so an image entry with that path yields the later beam.
    std::unordered_map<std::string, std::size_t> byPath;
    for (std::size_t i = 0; i < m_beams.size(); ++i) {
        byPath[m_beams[i].m_strImagePath] = i;
    }
    for (const CBeamImageList::Entry& e : m_images.entries()) {
        if (const auto found = byPath.find(e.path); found != byPath.end()) {
            m_sorted.push_back(m_beams[found->second]);
            continue;
        }
        // The fallback ignores letter case and takes the first matching beam. An entry that
        // matches no beam adds no row, so m_sorted can be shorter than the image list.
        const auto match = std::find_if(m_beams.begin(), m_beams.end(), [&](const auto& b) {
            return sameIgnoringCase(b.m_strImagePath, e.path);
        });
        if (match != m_beams.end()) {
            m_sorted.push_back(*match);
        }
    }
    if (!swapAxes || advancedMode) {
        return;
    }
    // The flag flips at a jump and holds until the next one. Orientations 10, 12, 80, 78, 5 jump
    // by 68 at the third row and by 73 at the fifth, so rows three and four are candidates for the
    // exchange. The widths change in m_sorted alone; m_beams keeps them as entered, so a rebuild
    // starts afresh.
    bool swap = false;
    for (std::size_t i = 0; i < m_sorted.size(); ++i) {
        CM2ManualDiameters& r = m_sorted[i];
        if (i > 0 && std::abs(m_sorted[i - 1].m_fOrientation - r.m_fOrientation) > 45.0f) {
            swap = !swap;
        }
        // The difference is a percentage of X: 200 by 150 gives 25 and may be exchanged, 100 by 97
        // gives 3 and stays. The axis of a nearly round beam is poorly defined, so a jump there
        // says little.
        const double difference = std::abs((r.m_dWidthX - r.m_dWidthY) / r.m_dWidthX) * 100.0;
        if (swap && !(r.m_fEllipticity > 95.0f) && !(difference < 5.0)) {
            std::swap(r.m_dWidthX, r.m_dWidthY);
        }
    }
}

// Needs a current m_sorted: a beam missing from it loses its line and image entry, though m_beams
// keeps it. Three sorted rows get numbers 1 to 3 and m_nextRow becomes 4.
void ManualM2List::RefreshList() {
    m_lines.clear();
    m_images.RemoveAll();
    for (std::size_t i = 0; i < m_sorted.size(); ++i) {
        const int number = static_cast<int>(i) + 1;
        m_lines.push_back(RefreshedLine(number, m_sorted[i]));
        m_images.Add({.id = number,
                      .key = m_sorted[i].m_dDistance,
                      .sorted = true,
                      .path = m_sorted[i].m_strImagePath});
    }
    if (!m_images.entries().empty()) {
        m_images.Select(m_images.entries().front().id);
    }
    m_nextRow = static_cast<int>(m_sorted.size()) + 1;
}

// Remaining rows keep their numbers, so those still to be deleted stay valid during the loop.
// m_sorted and m_nextRow are not touched; BuildSortedList and RefreshList have to follow to close
// the gaps.
void ManualM2List::DeleteNumbers(const std::vector<int>& numbers) {
    for (int number : numbers) {
        const auto line = std::find_if(m_lines.begin(), m_lines.end(),
                                       [&](const Line& l) { return l.number == number; });
        if (line != m_lines.end()) {
            m_lines.erase(line);
        }
        // No current entry after the selection counts as an unknown number. The entry's path is
        // the link from a row number to its beam.
        m_images.Select(number);
        if (!m_images.hasCurrent()) {
            continue;
        }
        const std::string path = m_images.currentPath();
        const auto beam = std::find_if(m_beams.begin(), m_beams.end(), [&](const auto& b) {
            return sameIgnoringCase(b.m_strImagePath, path);
        });
        if (beam != m_beams.end()) {
            m_beams.erase(beam);
        }
        m_images.Remove(number);
    }
    if (!m_images.entries().empty()) {
        m_images.Select(m_images.entries().front().id);
    }
}

void ManualM2List::Clear() {
    m_beams.clear();
    m_sorted.clear();
    m_lines.clear();
    m_images.RemoveAll();
    m_nextRow = 1;
}

namespace {

// The stream's default form: six significant digits.
std::string g(double v) {
    return format("%g", v);
}

} // namespace

std::string ManualM2ExportText(const ManualM2ExportInput& in,
                               const std::vector<CM2ManualDiameters>& sorted) {
    std::string t;
    const auto line = [&t](const std::string& s) { t += s + "\r\n"; };
    const M2AxisResult& x = in.results.m_x;
    const M2AxisResult& y = in.results.m_y;
    const auto axes = [&](const char* label, double xb, double xa, double yb, double ya) {
        line(std::string(label) + "\t" + g(xb) + "\t" + g(xa) + "\t" + label + "\t" + g(yb) + "\t" +
             g(ya));
    };
    line("Lumetra-Q2 file");
    line("Serial Number:\t" + in.serial);
    line("");
    line("Wavelength (nm)\t" + g(in.wavelengthNm));
    if (in.focalChoice == kFocalChoiceCustom) {
        line("Focal Length Custom (mm)\t" + g(in.focalMm));
    } else {
        // A choice outside 0 to 4 that is not Custom prints 1 instead of reading past the table.
        const int nominal = in.focalChoice >= 0 && in.focalChoice < 5
                                ? kNominalFocalLengths[static_cast<std::size_t>(in.focalChoice)]
                                : 1;
        line("Focal Length (mm)\t" + std::to_string(nominal));
        line("Focal Length Calculated (mm)\t" + g(in.focalMm));
    }
    line("");
    line("Diameter Definition\t" + in.definition);
    line("Diameter Orientation\t" + in.orientation);
    line("");
    line("X Diameters\tBefore lens\tAfter lens\tY Diameters\tBefore lens\tAfter lens");
    // Lengths are held in metres and divergence in radians, so the factor 1000 gives mm and mrad:
    // a d0 of 0.00025 prints as 0.25.
    axes("z0 (mm)", x.m_dZ0Before * 1000, x.m_dZ0After * 1000, y.m_dZ0Before * 1000,
         y.m_dZ0After * 1000);
    axes("d0 (mm)", x.m_dD0Before * 1000, x.m_dD0After * 1000, y.m_dD0Before * 1000,
         y.m_dD0After * 1000);
    axes("ZR (mm)", x.m_dZRBefore * 1000, x.m_dZRAfter * 1000, y.m_dZRBefore * 1000,
         y.m_dZRAfter * 1000);
    axes("Div (mrad)", x.m_dDivBefore * 1000, x.m_dDivAfter * 1000, y.m_dDivBefore * 1000,
         y.m_dDivAfter * 1000);
    // BPP and M2 fill both columns from one value, as an ideal lens does not change them.
    axes("BPP (mrad*mm)", x.m_dBPP, x.m_dBPP, y.m_dBPP, y.m_dBPP);
    axes("M2", x.m_dM2, x.m_dM2, y.m_dM2, y.m_dM2);
    line("");
    line("Other measurement\tBefore lens\tAfter lens");
    line("Delta Z (mm)\t" + g(in.results.m_dDeltaZBefore) + "\t" + g(in.results.m_dDeltaZAfter));
    line("Relative Astigmatism  (%)\t" + g(in.results.m_dRelAstigBefore) + "\t" +
         g(in.results.m_dRelAstigAfter));
    line("");
    line("");
    line("Beam number\tDistance (mm)\tX Width (um)\tY Width (um)\tExposure Time (ms)\tBeam "
         "orientation (degrees)\t");
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        const CM2ManualDiameters& r = sorted[i];
        line(std::to_string(i + 1) + "\t" + g(r.m_dDistance) + "\t" + g(r.m_dWidthX) + "\t" +
             g(r.m_dWidthY) + "\t" + g(r.m_dExposure) + "\t" + g(r.m_fOrientation));
    }
    return t;
}

std::string GetDiameterDefinitionText(int itemData) {
    static const char* const texts[] = {"4 sigma", "FWHM", "1/e2", "D86", "a custom definition"};
    return itemData >= 0 && itemData < 5 ? texts[itemData] : "";
}

std::string GetDiameterOrientationText(int itemData) {
    static const char* const texts[] = {"auto", "zero", "45", "fixed"};
    return itemData >= 0 && itemData < 4 ? texts[itemData] : "";
}

// The ids match constants in StageController.cpp: 1059 is kStartIsoScan, 1101 kStart, 1103
// kSettings, 1104 kStopSetup. An id can be listed twice, but then with the same value both times.
ManualM2ButtonOutput ManualM2ButtonRules(const ManualM2ButtonInput& in) {
    ManualM2ButtonOutput out;
    out.setupState = in.setupState;
    out.runSetupVisible = in.runSetupVisible;
    out.cancelBackgroundVisible = !in.runSetupVisible;
    bool isoReady = in.isoScanReady;
    if (!in.backgroundOn) {
        out.clearIsoScanReady = true;
        isoReady = false;
        if (!in.setupRunning) {
            out.setupState = 5;
            out.runSetupVisible = true;
            out.cancelBackgroundVisible = false;
            for (int id : {1059, 1104, 1103, 1101}) {
                out.enable.emplace_back(id, false);
            }
        }
        if (out.runSetupVisible) {
            out.enable.emplace_back(1103, false);
            out.enable.emplace_back(1101, false);
        }
    } else if (in.runSetupVisible) {
        out.runSetupVisible = false;
        out.cancelBackgroundVisible = true;
        out.enable.emplace_back(1103, true);
        out.enable.emplace_back(1101, true);
    }
    out.enable.emplace_back(1059, isoReady && !in.scanRunning);
    if (in.setupRunning && out.setupState == 0 && !in.scanRunning) {
        out.endSetup = true;
        out.setupState = 5;
    }
    return out;
}
