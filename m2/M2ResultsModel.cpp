/*
 * Turns the current M2 results into the page's read-out texts and derives the astigmatism values
 * on the way. UpdateResults does both, so GetResults runs it before copying the record to an
 * image, and SetResults runs it after loading one. While both flags are 0 the texts are dashes and
 * the derived fields keep their earlier values.
 */
#include "m2/M2ResultsModel.h"

#include "camera/CImageRecord.h"
#include "resources/TabM2MeasureIds.h"

#include <cmath>
#include <cstdio>

using namespace lumetra::res::m2measure;

namespace {

// NaN is told by its value: the formatter's text for it differs between platforms ("nan",
// "-nan", "-nan(ind)", "1.#QNAN"). Infinities show as formatted.
std::string format(const char* spec, double value) {
    if (std::isnan(value)) {
        return "NA";
    }
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, spec, value);
    return buffer;
}

std::string formatM2(double m2) {
    // Tested first because NaN also fails the comparison below and would show as "-" instead of
    // "NA".
    if (std::isnan(m2)) {
        return "NA";
    }
    if (!(m2 > 0)) {
        return "-";
    }
    return format("%.3f", m2);
}

} // namespace

M2ResultsModel::M2ResultsModel() {
    UpdateResults();
}

const std::string& M2ResultsModel::text(int controlId) const {
    // Static, so that the reference returned for an unknown id stays valid after the call.
    static const std::string none;
    const auto found = m_texts.find(controlId);
    return found == m_texts.end() ? none : found->second;
}

void M2ResultsModel::UpdateResults() {
    if (m_resultsShown == 0 && m_listResults == 0) {
        for (int id : kResultTexts) {
            m_texts[id] = "-";
        }
        if (onChanged) {
            onChanged();
        }
        return;
    }
    M2ResultRecord& r = m_results;
    const auto beforeAxis = [this](const M2AxisResult& a, int z0, int d0, int zr, int m2, int div,
                                   int bpp) {
        // Metres become mm for positions and Rayleigh lengths and um for diameters, radians become
        // mrad: 0.19 m shows as "190.00". BPP is already in mm mrad.
        m_texts[z0] = format("%.2f", a.m_dZ0Before * 1000.0);
        m_texts[d0] = format("%.2f", a.m_dD0Before * 1000000.0);
        m_texts[zr] = format("%.2f", a.m_dZRBefore * 1000.0);
        m_texts[m2] = formatM2(a.m_dM2);
        m_texts[div] = format("%.2f", a.m_dDivBefore * 1000.0);
        m_texts[bpp] = format("%.2f", a.m_dBPP);
    };
    const auto afterAxis = [this](const M2AxisResult& a, int z0, int d0, int zr, int div) {
        m_texts[z0] = format("%.2f", a.m_dZ0After * 1000.0);
        m_texts[d0] = format("%.2f", a.m_dD0After * 1000000.0);
        m_texts[zr] = format("%.2f", a.m_dZRAfter * 1000.0);
        m_texts[div] = format("%.2f", a.m_dDivAfter * 1000.0);
    };

    beforeAxis(r.m_x, kZ0BeforeX, kD0BeforeX, kZRBeforeX, kM2X, kDivBeforeX, kBppX);
    beforeAxis(r.m_y, kZ0BeforeY, kD0BeforeY, kZRBeforeY, kM2Y, kDivBeforeY, kBppY);
    r.m_dDeltaZBefore = std::abs(r.m_x.m_dZ0Before * 1000.0 - r.m_y.m_dZ0Before * 1000.0);
    m_texts[kDeltaZBefore] = format("%.3f", r.m_dDeltaZBefore);
    // Waist separation as a percentage of the focal length: 2 mm at 200 mm gives 1 %. With a focal
    // length of 0 the quotient is infinite, or NaN and shown as "NA" when the separation is 0 too.
    r.m_dFocalAstigBefore = r.m_dDeltaZBefore / r.m_dFocalLength * 100.0;
    m_texts[kFocalAstigBefore] = format("%.3f", r.m_dFocalAstigBefore);

    afterAxis(r.m_x, kZ0AfterX, kD0AfterX, kZRAfterX, kDivAfterX);
    afterAxis(r.m_y, kZ0AfterY, kD0AfterY, kZRAfterY, kDivAfterY);
    r.m_dDeltaZAfter = std::abs(r.m_x.m_dZ0After * 1000.0 - r.m_y.m_dZ0After * 1000.0);
    m_texts[kDeltaZAfter] = format("%.3f", r.m_dDeltaZAfter);
    r.m_dFocalAstigAfter = r.m_dDeltaZAfter / r.m_dFocalLength * 100.0;
    m_texts[kFocalAstigAfter] = format("%.3f", r.m_dFocalAstigAfter);

    // Waist separation over the mean Rayleigh length of the two axes, so the metres cancel: 2 mm
    // apart with lengths of 9 and 11 mm gives 2 / 10, or 20 %.
    r.m_dRelAstigBefore = std::abs((r.m_x.m_dZ0Before - r.m_y.m_dZ0Before) /
                                   ((r.m_x.m_dZRBefore + r.m_y.m_dZRBefore) * 0.5) * 100.0);
    r.m_dRelAstigAfter = std::abs((r.m_x.m_dZ0After - r.m_y.m_dZ0After) /
                                  ((r.m_x.m_dZRAfter + r.m_y.m_dZRAfter) * 0.5) * 100.0);
    m_texts[kRelAstigBefore] = format("%.3f", r.m_dRelAstigBefore);
    m_texts[kRelAstigAfter] = format("%.3f", r.m_dRelAstigAfter);
    if (onChanged) {
        onChanged();
    }
}

void M2ResultsModel::GetResults(CImageRecord& image) {
    // Refreshes the derived fields first; otherwise the image could receive astigmatism values of
    // earlier results.
    UpdateResults();
    m_results.CopyTo(image);
}

void M2ResultsModel::SetResults(const CImageRecord& image) {
    m_results.CopyFrom(image);
    // Must be set before the update, which would write dashes if neither flag were on.
    m_resultsShown = 1;
    UpdateResults();
}
