/*
 * Keeps the state behind the beams page and passes each change on to the host. The check box
 * handlers update the flags, the controls and the list's visibility, tell the host, and then ask
 * for a new computation unless the program is busy. The detection area travels both ways: a
 * finished edit is clamped, shown and sent to the host, while an area coming from the view is only
 * stored and shown, so it is not sent back.
 */
#include "m2/M2BeamsPageModel.h"

#include "m2/M2PageHost.h"
#include "resources/TabM2CalibrationIds.h"

#include <charconv>
#include <climits>

using namespace lumetra::res::m2beams;

namespace {

// The edit's whole number (the leading one; 0 without any). Out-of-range values saturate, so
// that the clamps below take them.
int readInteger(const std::string& text) {
    // from_chars accepts neither leading blanks nor a plus sign, so both are skipped by hand: "
    // +12px" gives 12.
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return 0;
    }
    const char* begin = text.data() + first;
    if (*begin == '+') {
        ++begin;
    }
    long long value = 0;
    const auto r = std::from_chars(begin, text.data() + text.size(), value);
    // Reached when the digits exceed even a long long; the sign then decides which end is taken.
    if (r.ec == std::errc::result_out_of_range) {
        return *begin == '-' ? INT_MIN : INT_MAX;
    }
    if (r.ec != std::errc()) {
        return 0;
    }
    if (value > INT_MAX) {
        return INT_MAX;
    }
    if (value < INT_MIN) {
        return INT_MIN;
    }
    return static_cast<int>(value);
}

} // namespace

M2BeamsPageModel::M2BeamsPageModel(M2PageHost& host) : m_host(host) {}

void M2BeamsPageModel::InitDialog() {
    m_listShown = false;
    m_controls[kManualAreas].enabled = false;
    m_controls[kManualAreas].checked = false;
    m_controls[kMultipleExposure].checked = false;
    SetDetectionArea(0, m_host.imageHeight(), 0, m_host.imageWidth());
}

void M2BeamsPageModel::showArea() {
    m_controls[kLeft].text = std::to_string(m_left);
    m_controls[kTop].text = std::to_string(m_top);
    m_controls[kBottom].text = std::to_string(m_bottom);
    m_controls[kRight].text = std::to_string(m_right);
}

void M2BeamsPageModel::SetDetectionArea(int top, int bottom, int left, int right) {
    m_top = top;
    m_bottom = bottom;
    m_left = left;
    m_right = right;
    showArea();
}

void M2BeamsPageModel::recomputeUnlessBusy() {
    // Computes only while nothing is being captured or animated and the buffer has images to work
    // on.
    if (!m_host.capturing() && m_host.bufferHoldsImages() && !m_host.animating()) {
        m_host.computeM2Beams();
    }
}

void M2BeamsPageModel::OnBnClickedMultipleExposure(bool checked) {
    // A pending restore is used up by this call: `checked` is ignored and the stored
    // m_multipleExposure is applied instead.
    if (m_restore != 0) {
        m_restore = 0;
    } else {
        m_multipleExposure = checked ? 1 : 0;
    }
    m_controls[kMultipleExposure].checked = m_multipleExposure == 1;
    m_listShown = m_multipleExposure == 1;
    m_controls[kManualAreas].enabled = m_multipleExposure == 1;
    m_host.setMultipleExposure(m_multipleExposure == 1);
    recomputeUnlessBusy();
}

void M2BeamsPageModel::SwitchMultipleExposureOff() {
    // Already off: nothing changes, so nothing is measured again (the calibration pages reset
    // themselves from inside a step).
    if (m_multipleExposure == 0) {
        m_host.setMultipleExposure(false);
        return;
    }
    // The restore flag makes the handler below keep the 0 stored here while it updates the
    // controls and the host.
    m_restore = 1;
    m_multipleExposure = 0;
    OnBnClickedMultipleExposure(false);
}

void M2BeamsPageModel::OnBnClickedManualAreas(bool checked) {
    // Stored inverted: 0 means manual areas are on, which is what DoubleClickEditsRow tests.
    m_manualAreasOff = checked ? 0 : 1;
    m_controls[kManualAreas].checked = checked;
    m_host.setMultipleManualAreas(checked);
    m_listShown = checked;
    recomputeUnlessBusy();
}

void M2BeamsPageModel::SelectRow(int row) {
    m_selectedRow = row;
    m_host.showExposureEntry(row);
}

void M2BeamsPageModel::AfterDoubleClick() {
    m_host.computeM2Beams();
    m_host.redraw2D();
}

void M2BeamsPageModel::editFinished(int id, const std::string& text) {
    const int value = readInteger(text);
    const int width = m_host.imageWidth();
    const int height = m_host.imageHeight();
    switch (id) {
    case kLeft:
        m_left = value < 0 ? 0 : value;
        break;
    case kTop:
        m_top = value < 0 ? 0 : value;
        break;
    case kBottom:
        // With an image 2048 rows high, 3000 becomes 2048.
        m_bottom = value > height ? height : value;
        break;
    case kRight:
        m_right = value >= width ? width : value;
        break;
    default:
        return;
    }
    // Rewrites the edits so that a clamped value replaces the typed one. The host call takes left,
    // top, bottom, right, an order different from SetDetectionArea's.
    showArea();
    m_host.setDetectionRegion(m_left, m_top, m_bottom, m_right);
}
