/*
 * Keeps the centre and angle of a fixed crosshair and hands each applied value to the frame.
 * Typed, clicked and loaded values take one path: the edit text is parsed, limited, stored, shown
 * again and sent. SetNow, ResetCenter and ResetAngle write the members directly and then send.
 * Each send passes the value first and asks for the recompute afterwards, so the recompute can use
 * it.
 */
#include "analysis/FixedCrosshairModel.h"

#include "platform/Archive.h"
#include "shell/UserMessages.h"

#include <bit>

namespace lumetra::analysis {

using namespace fixedcrosshair;

namespace {

// Message parameters are integers, so the float travels as its bit pattern and is not converted:
// 1.0f goes as 0x3F800000.
std::uintptr_t floatBits(float value) {
    return std::bit_cast<std::uint32_t>(value);
}

} // namespace

FixedCrosshairModel::FixedCrosshairModel(OptionPageHost& host) : m_host(host) {}

// Only fills the controls and selects the centroid; nothing is sent to the frame.
void FixedCrosshairModel::InitDialog() {
    chooseCenter(kCentroid);
    m_controls[kCenterXEdit].text = formatNumber("%.2f", m_fixedCenterX);
    m_controls[kCenterYEdit].text = formatNumber("%.2f", m_fixedCenterY);
    m_controls[kAngleEdit].text = formatNumber("%.2f", m_fixedAngle);
}

// The index kept in the settings file: 0 centroid, 1 peak, 2 user-defined. With no flag set it
// falls back to 0.
int FixedCrosshairModel::centerChoice() const {
    return m_originFromCentroid != 0  ? 0
           : m_originFromPeak != 0    ? 1
           : m_originUserDefined != 0 ? 2
                                      : 0;
}

// Passing one of the three origin ids leaves exactly one flag set; any other id would clear them
// all. The stored centre is not touched.
void FixedCrosshairModel::chooseCenter(int id) {
    m_originFromCentroid = id == kCentroid ? 1 : 0;
    m_originFromPeak = id == kPeak ? 1 : 0;
    m_originUserDefined = id == kUserDefined ? 1 : 0;
    showOriginChoice(m_controls, id, {kCentroid, kPeak, kUserDefined}, kCenterXEdit, kCenterYEdit,
                     kSetNow);
}

void FixedCrosshairModel::sendCenter() {
    m_host.sendToFrame(UM_FIXED_CROSSHAIR_POS, floatBits(m_fixedCenterX),
                       static_cast<std::intptr_t>(floatBits(m_fixedCenterY)));
    m_host.sendToFrame(UM_RECOMPUTE, 0, 0);
    m_host.refreshMainView();
}

void FixedCrosshairModel::sendAngle() {
    m_host.sendToFrame(UM_FIXED_CROSSHAIR_ANGLE, floatBits(m_fixedAngle), 0);
    m_host.sendToFrame(UM_RECOMPUTE, 0, 0);
    m_host.refreshMainView();
}

void FixedCrosshairModel::applyCenter(bool xAxis) {
    const int id = xAxis ? kCenterXEdit : kCenterYEdit;
    double v = readNumber(m_controls[id].text);
    // Half the active area at the pixel size of the chosen addressing (both 2x2 modes give
    // 11 um pixels), the image's own axes once it is turned by 90 or 270 degrees.
    const int rotation = m_host.setupRotation();
    const bool turned = rotation == 90 || rotation == 270;
    // The test picks the width for x in an upright image and for y in a turned one, and the height
    // in the other two cases.
    const int extent = xAxis != turned ? m_host.setupAreaWidth() : m_host.setupAreaHeight();
    // The origin is the middle of the area, so the limit holds both ways: 1000 pixels of 5 um
    // allow -2500 to 2500 um.
    const double limit = extent * 0.5 * m_host.setupPixelSize();
    if (v > limit) {
        v = limit;
    } else if (v < -limit) {
        v = -limit;
    }
    (xAxis ? m_fixedCenterX : m_fixedCenterY) = static_cast<float>(v);
    m_controls[id].text = formatNumber("%.2f", v);
    sendCenter();
}

void FixedCrosshairModel::ApplyOriginX() {
    applyCenter(true);
}

void FixedCrosshairModel::ApplyOriginY() {
    applyCenter(false);
}

// The angle is held within 45 degrees either way, so a typed 60 is stored, shown and sent as 45.
void FixedCrosshairModel::ApplyAngle() {
    double v = readNumber(m_controls[kAngleEdit].text);
    if (v > 45.0) {
        v = 45.0;
    } else if (v < -45.0) {
        v = -45.0;
    }
    m_fixedAngle = static_cast<float>(v);
    m_controls[kAngleEdit].text = formatNumber("%.2f", v);
    sendAngle();
}

void FixedCrosshairModel::SetOriginFromClick(int x, int y) {
    // The pixel's position at the pixel size the shown image was measured with.
    const double pixel = m_host.imagePixelSize();
    const double w = m_host.imageWidth();
    const double h = m_host.imageHeight();
    // Positions count from the image's middle with y pointing up, while rows count down. In a 100
    // by 100 image with 5 um pixels, column 60 and row 20 give x = 50 and y = 150.
    m_controls[kCenterXEdit].text = formatNumber("%.2f", (x - w * 0.5) * pixel);
    ApplyOriginX();
    m_controls[kCenterYEdit].text = formatNumber("%.2f", (h * 0.5 - y) * pixel);
    ApplyOriginY();
    // With the user-defined choice in force, SetNow does not replace the picked centre with a
    // measured one.
    click(kUserDefined);
}

void FixedCrosshairModel::SetNow() {
    // Under the user-defined choice neither branch runs, and the stored centre is just shown and
    // sent again.
    if (m_originFromCentroid != 0) {
        m_fixedCenterX = m_host.measuredCentroidX();
        m_fixedCenterY = m_host.measuredCentroidY();
    } else if (m_originFromPeak != 0) {
        m_fixedCenterX = m_host.measuredPeakX();
        m_fixedCenterY = m_host.measuredPeakY();
    }
    // As stored, as typed and clicked centres are.
    m_controls[kCenterXEdit].text = formatNumber("%.3f", m_fixedCenterX);
    m_controls[kCenterYEdit].text = formatNumber("%.3f", m_fixedCenterY);
    sendCenter();
}

void FixedCrosshairModel::ResetCenter() {
    m_fixedCenterX = 0.0f;
    m_fixedCenterY = 0.0f;
    // chooseCenter does not refresh the main view; sendCenter does so at the end.
    chooseCenter(kCentroid);
    m_controls[kCenterXEdit].text = "0.0";
    m_controls[kCenterYEdit].text = "0.0";
    sendCenter();
}

void FixedCrosshairModel::ResetAngle() {
    m_fixedAngle = 0.0f;
    m_controls[kAngleEdit].text = "0.0";
    sendAngle();
}

// Works through the edit texts, so each Apply call below stores and sends its own zero.
void FixedCrosshairModel::ResetToDefaults() {
    click(kCentroid);
    for (int id : {kCenterXEdit, kCenterYEdit, kAngleEdit}) {
        m_controls[id].text = "0.0";
    }
    ApplyOriginX();
    ApplyOriginY();
    ApplyAngle();
}

void FixedCrosshairModel::click(int id) {
    switch (id) {
    case kCentroid:
    case kPeak:
    case kUserDefined:
        chooseCenter(id);
        m_host.refreshMainView();
        return;
    case kSetNow:
        SetNow();
        return;
    case kResetCenter:
        ResetCenter();
        return;
    case kResetAngle:
        ResetAngle();
        return;
    default:
        return;
    }
}

void FixedCrosshairModel::editFinished(int id, const std::string& text) {
    if (id != kCenterXEdit && id != kCenterYEdit && id != kAngleEdit) {
        return;
    }
    // The text must be stored before the Apply step, which reads it from the control and not from
    // the argument.
    m_controls[id].text = text;
    if (id == kAngleEdit) {
        ApplyAngle();
    } else {
        applyCenter(id == kCenterXEdit);
    }
}

void FixedCrosshairModel::Serialize(platform::Archive& archive) {
    if (archive.isStoring()) {
        // One 32-bit integer and three floats make up the 16 bytes of kBlockSize; loading must
        // read them in this same order.
        archive.writeInt32(centerChoice());
        archive.writeFloat(m_fixedCenterX);
        archive.writeFloat(m_fixedCenterY);
        archive.writeFloat(m_fixedAngle);
        return;
    }
    const std::int32_t choice = archive.readInt32();
    const float x = archive.readFloat();
    const float y = archive.readFloat();
    const float angle = archive.readFloat();
    // A choice outside 0 to 2 leaves the current selection alone, but the centre and angle are
    // still applied.
    if (choice >= 0 && choice <= 2) {
        click(choice == 0 ? kCentroid : choice == 1 ? kPeak : kUserDefined);
    }
    // Applied, so limited against the set-up page's area and PMF just loaded, and sent.
    m_controls[kCenterXEdit].text = formatNumber("%.2f", x);
    ApplyOriginX();
    m_controls[kCenterYEdit].text = formatNumber("%.2f", y);
    ApplyOriginY();
    m_controls[kAngleEdit].text = formatNumber("%.2f", angle);
    ApplyAngle();
}

} // namespace lumetra::analysis
