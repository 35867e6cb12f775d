/*
 * Turns the two beam diameters into full divergence angles, diameter over focal length, for the
 * page and for image records. A new focal length, whether typed, set or loaded, is stored, copied
 * to the shared atomic and then used to renew both angles. setDiameters only stores its values, so
 * UpdateDivergence must run before the angles follow them.
 */
#include "analysis/DivergenceModel.h"

#include "camera/CImageRecord.h"
#include "platform/Archive.h"

#include <cmath>

namespace lumetra::analysis {

using namespace divergence;

namespace {

// Any negative angle counts as not available and shows as a dash; 0.025 rad shows as 25.000.
std::string angleText(double radians) {
    return radians < 0 ? std::string("-") : formatNumber("%.3f", radians * 1000.0);
}

float milliradians(double radians) {
    return radians < 0 ? -1.0f : static_cast<float>(radians * 1000.0);
}

} // namespace

DivergenceModel::DivergenceModel(OptionPageHost& host) : m_host(host) {}

void DivergenceModel::InitDialog() {
    m_controls[kFocalLengthEdit].text = formatNumber("%.2f", m_focalLengthMm);
    m_controls[kDivergenceX].text = angleText(m_divergenceX);
    m_controls[kDivergenceY].text = angleText(m_divergenceY);
}

double DivergenceModel::Divergence(double diameterUm, double focalLengthMm) {
    // A NaN diameter passes the sign test and is stopped by isfinite.
    if (!(focalLengthMm > 0.0) || !std::isfinite(focalLengthMm) || diameterUm < 0.0 ||
        !std::isfinite(diameterUm)) {
        return -1.0;
    }
    // Both lengths go to metres first: 5000 um at 200 mm is 0.005 / 0.2 = 0.025 rad.
    return (diameterUm / 1e6) / (focalLengthMm / 1000.0);
}

void DivergenceModel::UpdateDivergence() {
    m_divergenceX = Divergence(m_diameterX, m_focalLengthMm);
    m_divergenceY = Divergence(m_diameterY, m_focalLengthMm);
    // The angles are renewed even while results may not show; only the texts stay as they were.
    if (m_host.resultsMayShow()) {
        m_controls[kDivergenceX].text = angleText(m_divergenceX);
        m_controls[kDivergenceY].text = angleText(m_divergenceY);
    }
}

void DivergenceModel::ApplyFocalLength() {
    m_focalLengthMm = static_cast<float>(readNumber(m_controls[kFocalLengthEdit].text));
    m_sharedFocal = m_focalLengthMm;
    UpdateDivergence();
}

void DivergenceModel::SetFocalLength(float mm) {
    m_controls[kFocalLengthEdit].text = formatNumber("%.2f", mm);
    m_focalLengthMm = mm;
    m_sharedFocal = mm;
    UpdateDivergence();
}

void DivergenceModel::setDiameters(double x, double y) {
    m_diameterX = x;
    m_diameterY = y;
}

void DivergenceModel::editFinished(int id, const std::string& text) {
    if (id == kFocalLengthEdit) {
        m_controls[id].text = text;
        ApplyFocalLength();
    }
}

void DivergenceModel::Serialize(platform::Archive& archive) {
    if (archive.isStoring()) {
        archive.writeFloat(m_focalLengthMm);
        return;
    }
    const float focal = archive.readFloat();
    // The text comes first because ApplyFocalLength reads it back.
    m_controls[kFocalLengthEdit].text = formatNumber("%.2f", focal);
    ApplyFocalLength();
}

void DivergenceModel::FillImageRecord(CImageRecord& record, float focalLengthMm) {
    record.m_divergenceX = milliradians(Divergence(record.m_diameterX, focalLengthMm));
    record.m_divergenceY = milliradians(Divergence(record.m_diameterY, focalLengthMm));
}

} // namespace lumetra::analysis
