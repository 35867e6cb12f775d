/*
 * Keeps an origin and gives the centroid and peak relative to it. Measured positions are merely
 * stored when they arrive; UpdateRelativePositions subtracts the origin and, if asked, writes the
 * texts. A new origin, whether typed, measured, picked or reset, goes through setOrigin, which
 * also feeds the atomic copy for the processing thread. The relative values, the main view and the
 * tracking marker are then brought up to date, in that order. Choosing a radio button alone leaves
 * the origin as it is.
 */
#include "analysis/RelativeModel.h"

#include "camera/CImageRecord.h"
#include "platform/Archive.h"

namespace lumetra::analysis {

using namespace relative;

RelativeModel::RelativeModel(OptionPageHost& host) : m_host(host) {}

// Sets the controls and flags only: the stored origin is left alone and the host is told nothing.
void RelativeModel::InitDialog() {
    chooseOrigin(kCentroid);
    m_controls[kOriginXEdit].text = "0.00";
    m_controls[kOriginYEdit].text = "0.00";
    m_controls[kSaveInFile].checked = false;
    m_saveInAcquisitionFile = 0;
    for (int id : {kCentroidX, kCentroidY, kPeakX, kPeakY}) {
        m_controls[id].text = "0.0";
    }
}

// The first flag set wins and no flag at all reads as 0, so Serialize stores a number that its
// loading branch accepts.
int RelativeModel::originChoice() const {
    return m_originFromCentroid != 0  ? 0
           : m_originFromPeak != 0    ? 1
           : m_originUserDefined != 0 ? 2
                                      : 0;
}

// With an origin at 100 um, a centroid at 120 um gives 20. When `show` is false the values still
// change but the texts stay.
void RelativeModel::UpdateRelativePositions(bool show) {
    m_relCentroidX = m_centroidX - m_relOriginX;
    m_relCentroidY = m_centroidY - m_relOriginY;
    m_relPeakX = m_peakX - m_relOriginX;
    m_relPeakY = m_peakY - m_relOriginY;
    if (show && m_host.resultsMayShow()) {
        // Shown as measured: the positions already carry the PMF through the pixel size.
        m_controls[kCentroidX].text = formatNumber("%.1f", m_relCentroidX);
        m_controls[kCentroidY].text = formatNumber("%.1f", m_relCentroidY);
        m_controls[kPeakX].text = formatNumber("%.1f", m_relPeakX);
        m_controls[kPeakY].text = formatNumber("%.1f", m_relPeakY);
    }
}

void RelativeModel::setMeasuredPositions(float centroidX, float centroidY, float peakX,
                                         float peakY) {
    m_centroidX = centroidX;
    m_centroidY = centroidY;
    m_peakX = peakX;
    m_peakY = peakY;
}

// Both copies must change together, or the page and the records filled on the processing thread
// would use different origins.
void RelativeModel::setOrigin(float x, float y) {
    m_relOriginX = x;
    m_relOriginY = y;
    m_shared.x = x;
    m_shared.y = y;
}

// Takes one axis from its edit's text, limits it and applies it; the other axis keeps its value.
void RelativeModel::applyOrigin(bool xAxis) {
    const int id = xAxis ? kOriginXEdit : kOriginYEdit;
    double v = readNumber(m_controls[id].text);
    // Half the connected camera's active area at the pixel size of its addressing and PMF, the
    // image's own axes once it is turned by 90 or 270 degrees. The image record would do once a
    // frame has come, but settings are loaded before the first frame, when the record still has
    // its start-up size.
    const int rotation = m_host.setupRotation();
    const bool turned = rotation == 90 || rotation == 270;
    const int extent = xAxis != turned ? m_host.setupAreaWidth() : m_host.setupAreaHeight();
    // With an area of 2000 x 1000 pixels of 5 um, the x limit is 5000 um; turned by 90 degrees, x
    // takes the height and the limit is 2500 um.
    const double limit = extent * 0.5 * m_host.setupPixelSize();
    if (v > limit) {
        v = limit;
    } else if (v < -limit) {
        v = -limit;
    }
    if (xAxis) {
        setOrigin(static_cast<float>(v), m_relOriginY);
    } else {
        setOrigin(m_relOriginX, static_cast<float>(v));
    }
    // Writes back what was stored, so the user sees the effect of the limit, and text without a
    // number becomes "0.00".
    m_controls[id].text = formatNumber("%.2f", xAxis ? m_relOriginX : m_relOriginY);
    UpdateRelativePositions(false);
    m_host.refreshMainView();
    m_host.setTrackingOrigin(m_relOriginX, m_relOriginY);
}

void RelativeModel::ApplyOriginX() {
    applyOrigin(true);
}

void RelativeModel::ApplyOriginY() {
    applyOrigin(false);
}

void RelativeModel::chooseOrigin(int id) {
    m_originFromCentroid = id == kCentroid ? 1 : 0;
    m_originFromPeak = id == kPeak ? 1 : 0;
    m_originUserDefined = id == kUserDefined ? 1 : 0;
    showOriginChoice(m_controls, id, {kCentroid, kPeak, kUserDefined}, kOriginXEdit, kOriginYEdit,
                     kSetNow);
}

// With the user-defined choice neither branch runs: the origin stays and its texts are written
// afresh.
void RelativeModel::SetNow() {
    if (m_originFromCentroid != 0) {
        setOrigin(m_host.measuredCentroidX(), m_host.measuredCentroidY());
    } else if (m_originFromPeak != 0) {
        setOrigin(m_host.measuredPeakX(), m_host.measuredPeakY());
    }
    // As stored: a second PMF factor here would multiply the origin again once the edit is left.
    m_controls[kOriginXEdit].text = formatNumber("%.3f", m_relOriginX);
    m_controls[kOriginYEdit].text = formatNumber("%.3f", m_relOriginY);
    UpdateRelativePositions(false);
    m_host.refreshMainView();
    m_host.setTrackingOrigin(m_relOriginX, m_relOriginY);
}

void RelativeModel::ResetOrigin() {
    setOrigin(0.0f, 0.0f);
    chooseOrigin(kCentroid);
    m_controls[kOriginXEdit].text = "0.0";
    m_controls[kOriginYEdit].text = "0.0";
    UpdateRelativePositions(false);
    m_host.refreshMainView();
    m_host.setTrackingOrigin(0.0f, 0.0f);
}

// The edits are filled first because ApplyOriginX and ApplyOriginY read their value from them. The
// host hears about the save flag only if it was on.
void RelativeModel::ResetToDefaults() {
    chooseOrigin(kCentroid);
    m_controls[kOriginXEdit].text = "0.0";
    ApplyOriginX();
    m_controls[kOriginYEdit].text = "0.0";
    ApplyOriginY();
    if (m_saveInAcquisitionFile != 0) {
        m_saveInAcquisitionFile = 0;
        m_controls[kSaveInFile].checked = false;
        m_host.setSaveRelativeData(false);
    }
}

// The point comes from the caller, so the edits are written from it and not read. Choosing
// user-defined last opens them for typing and does not alter the origin.
void RelativeModel::applyPickedOrigin(float x, float y) {
    setOrigin(x, y);
    m_controls[kOriginXEdit].text = formatNumber("%.3f", x);
    m_controls[kOriginYEdit].text = formatNumber("%.3f", y);
    UpdateRelativePositions(false);
    m_host.refreshMainView();
    m_host.setTrackingOrigin(x, y);
    chooseOrigin(kUserDefined);
}

void RelativeModel::click(int id) {
    switch (id) {
    case kCentroid:
    case kPeak:
    case kUserDefined:
        chooseOrigin(id);
        return;
    case kSetNow:
        SetNow();
        return;
    case kResetOrigin:
        ResetOrigin();
        return;
    case kSaveInFile:
        // The flag is the state and the check mark follows it, so each click flips the flag.
        m_saveInAcquisitionFile = m_saveInAcquisitionFile != 0 ? 0 : 1;
        m_controls[kSaveInFile].checked = m_saveInAcquisitionFile != 0;
        m_host.setSaveRelativeData(m_saveInAcquisitionFile != 0);
        return;
    default:
        return;
    }
}

void RelativeModel::editFinished(int id, const std::string& text) {
    if (id != kOriginXEdit && id != kOriginYEdit) {
        return;
    }
    // The text must be stored first, since applyOrigin reads it from the control.
    m_controls[id].text = text;
    applyOrigin(id == kOriginXEdit);
}

// The block is a choice, x, y and the save flag, 4 + 4 + 4 + 1 = 13 bytes (kBlockSize). Both
// branches must keep the same order.
void RelativeModel::Serialize(platform::Archive& archive) {
    if (archive.isStoring()) {
        archive.writeInt32(originChoice());
        archive.writeFloat(m_relOriginX);
        archive.writeFloat(m_relOriginY);
        archive.writeUInt8(m_saveInAcquisitionFile == 1 ? 1 : 0);
        return;
    }
    // Everything is read before anything changes: a short block leaves the page as it was.
    const std::int32_t choice = archive.readInt32();
    const float x = archive.readFloat();
    const float y = archive.readFloat();
    const bool save = archive.readUInt8() != 0;
    // An unknown choice leaves the radios as they are, while the origin and save flag are still
    // loaded.
    if (choice >= 0 && choice <= 2) {
        click(choice == 0 ? kCentroid : choice == 1 ? kPeak : kUserDefined);
    }
    // Loading takes the same path as typing: 12.346 becomes 12.35 and is then limited. The host's
    // camera area, rotation and pixel size must therefore be set before this runs; an area of 0
    // would force the origin to 0.
    m_controls[kOriginXEdit].text = formatNumber("%.2f", x);
    ApplyOriginX();
    m_controls[kOriginYEdit].text = formatNumber("%.2f", y);
    ApplyOriginY();
    // Set directly, because click() would flip the flag instead of giving it the loaded value.
    m_saveInAcquisitionFile = save ? 1 : 0;
    m_controls[kSaveInFile].checked = save;
    m_host.setSaveRelativeData(save);
}

// Static, with the origin passed in, so it touches no page state and one record uses the same
// origin for both positions.
void RelativeModel::FillImageRecord(CImageRecord& record, float originX, float originY) {
    record.m_relOriginX = originX;
    record.m_relOriginY = originY;
    record.m_relCentroidX = record.m_centroidX - originX;
    record.m_relCentroidY = record.m_centroidY - originY;
    record.m_relPeakX = record.m_peakX - originX;
    record.m_relPeakY = record.m_peakY - originY;
}

} // namespace lumetra::analysis
