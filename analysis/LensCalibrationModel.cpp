/*
 * Derives the host's PMF from a beam move of known length. SetNow stores the measured centroid X
 * as the origin, setCurrentCentroid keeps the displacement from it current, a distance confirmed
 * by key enables Calibrate, and Calibrate scales the PMF by entered over measured distance. The
 * displacement is derived from origin and centroid, so code that changes either has to recompute
 * it.
 */
#include "analysis/LensCalibrationModel.h"

#include "platform/Archive.h"

#include <cmath>

namespace lumetra::analysis {

using namespace lenscal;

LensCalibrationModel::LensCalibrationModel(OptionPageHost& host) : m_host(host) {}

void LensCalibrationModel::InitDialog() {
    m_controls[kDistanceEdit].text = formatNumber("%.2f", m_clDistanceMm);
    m_controls[kCalibrate].enabled = false;
    m_controls[kReset].enabled = true;
}

void LensCalibrationModel::setCurrentCentroid(float x) {
    m_clCurrentX = x;
    m_clDisplacement = m_clCurrentX - m_clOriginX;
}

void LensCalibrationModel::SetNow() {
    m_clOriginX = m_host.measuredCentroidX();
    m_clDisplacement = m_clCurrentX - m_clOriginX;
}

// Both inputs are checked before the PMF is touched. With 5 mm entered and a displacement of 2500,
// the factor is 5 * 1000 / 2500, so the PMF doubles.
void LensCalibrationModel::Calibrate() {
    const double distance = m_clDistanceMm;
    const double moved = std::fabs(static_cast<double>(m_clDisplacement));
    // The negated comparison refuses NaN as well as zero and negative distances.
    if (!(distance > 0.0) || !std::isfinite(distance)) {
        m_host.showMessage(kNoDistanceText);
        return;
    }
    // The centroid of a beam at rest wanders by a fraction of a pixel: that is no move.
    if (!(moved >= m_host.imagePixelSize()) || !std::isfinite(moved)) {
        m_host.showMessage(kNoMoveText);
        return;
    }
    // The displacement was measured with the PMF in force: the new factor scales that one.
    const double pmf = m_host.pmf() * distance * 1000.0 / moved;
    m_host.setPmf(static_cast<float>(pmf));
    m_clCalibrated = 1;
}

void LensCalibrationModel::OnBnClickedReset() {
    m_controls[kDistanceEdit].text = "0";
    m_clDistanceMm = 0.0f;
    m_controls[kCalibrate].enabled = false;
    // Back to the neutral factor 1. Calibrate stays disabled until a distance is confirmed by key
    // again.
    m_host.setPmf(1.0f);
    m_clCalibrated = 0;
}

void LensCalibrationModel::click(int id) {
    switch (id) {
    case kSetNow:
        SetNow();
        return;
    case kCalibrate:
        if (m_controls[kCalibrate].enabled) {
            Calibrate();
        }
        return;
    case kReset:
        OnBnClickedReset();
        return;
    default:
        return;
    }
}

void LensCalibrationModel::editFinished(int id, const std::string& text, bool byKey) {
    if (id != kDistanceEdit) {
        return;
    }
    m_controls[id].text = text;
    if (byKey) {
        m_clDistanceMm = static_cast<float>(readNumber(text));
        m_controls[kCalibrate].enabled = true;
    }
}

void LensCalibrationModel::Serialize(platform::Archive& archive) {
    if (archive.isStoring()) {
        archive.writeFloat(m_clOriginX);
        archive.writeFloat(m_clDistanceMm);
        archive.writeUInt8(m_clCalibrated == 1 ? 1 : 0);
        return;
    }
    // The 9-byte block is read whole, in the order it was written, before a member changes.
    const float origin = archive.readFloat();
    const float distance = archive.readFloat();
    const bool calibrated = archive.readUInt8() != 0;
    if (m_clCalibrated == 1) {
        m_controls[kCalibrate].enabled = true;
        m_controls[kReset].enabled = true;
    }
    m_clOriginX = origin;
    m_clDisplacement = m_clCurrentX - m_clOriginX;
    m_controls[kDistanceEdit].text = formatNumber("%.2f", distance);
    m_clDistanceMm = distance;
    // The PMF itself comes back with the set-up page's block.
    if (calibrated) {
        m_controls[kCalibrate].enabled = false;
        m_controls[kReset].enabled = true;
    }
}

} // namespace lumetra::analysis
