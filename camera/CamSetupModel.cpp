/*
 * Keeps the state of the settings page as plain data and turns clicks and entries into camera
 * calls. ReadControls carries the edit texts into the members and WriteControls carries the
 * members back, so the order of the two decides whether a new entry or the old value survives.
 * Area changes are computed in page coordinates, shifted by rowShift when pixel addressing is on,
 * and limited to the sensor before the camera gets them. LoadBlock and ResetToDefaults replay
 * settings through the same setters, and there the order matters: addressing before area, area
 * size before offsets. The values that frame records need are published separately under a lock.
 */
#include "camera/CamSetupModel.h"

#include "camera/CImageRecord.h"
#include "platform/Archive.h"
#include "platform/MessageBox.h"
#include "resources/TabCamSetupIds.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace lumetra::camera {

using namespace lumetra::res::camsetup;
using platform::messageBox;

namespace {

// Limits in milliseconds, applied by ApplyExposureTime. Its message spells the two numbers out
// again, so a change here must be made there too.
constexpr float kMinExposureMs = 0.06f;
constexpr float kMaxExposureMs = 200.0f;
// Width in sensor pixels without addressing; both sensor heights share it. areaColumns divides it
// by the pixel factor.
constexpr int kSensorColumns = 2048;

const std::vector<int> kExposureRadios = {kAuto, kManual};
// SetRotation picks the radio by position, so the order must stay 0, 90, 180, 270 degrees.
const std::vector<int> kRotationRadios = {kRotate0, kRotate90, kRotate180, kRotate270};
// Same rule as for the rotation: SetAveraging maps the counts 0, 2, 5 and 10 to the positions 0 to
// 3.
const std::vector<int> kAveragingRadios = {kAverageNone, kAverage2, kAverage5, kAverage10};
// In preset order: 0 128, 1 256, 2 512, 3 768, 4 1024, 5 full sensor, 6 custom.
const std::vector<int> kAreaRadios = {kArea128,  kArea256,  kArea512,   kArea768,
                                      kArea1024, kAreaFull, kAreaCustom};
const std::vector<int> kAddressingRadios = {kAddressingNone, kAddressingAverage,
                                            kAddressingDecimate};
const std::vector<int> kAdcRadios = {kAdc12, kAdc10};
// Enabled as one group, and only while the custom area is selected; the offset fields follow a
// rule of their own in offsetFieldsAllowed.
const std::vector<int> kCustomFields = {kWidthEdit, kHeightEdit, kWidthLabel, kHeightLabel,
                                        kTimesLabel};
const std::vector<int> kOffsetFields = {kTopEdit, kLeftEdit, kLeftLabel, kTopLabel};
// EnableControls leaves these frames enabled when it disables the rest of the page for lack of a
// camera.
const std::vector<int> kGroupBoxes = {kGroupExposure,   kGroupOrientation, kGroupAveraging,
                                      kGroupActiveArea, kGroupAddressing,  kGroupGain,
                                      kGroupAdc,        kGroupPmf};

// The pattern must hold exactly one floating-point conversion. The largest float printed with
// "%.3f" takes 43 characters, so the buffer holds any float at the precisions used here.
std::string format(const char* pattern, double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, pattern, value);
    return buffer;
}

std::string formatInt(int value) {
    return std::to_string(value);
}

// The class library's float form of a bound edit (six significant digits).
std::string formatBoundFloat(float value) {
    // 1.0 comes out as "1" and 12.3456789 as "12.3457", so a value read back from its edit can
    // differ from the member in the later digits.
    return format("%.6g", value);
}

// The cast to unsigned char is needed because isspace is undefined for negative char values, which
// accented letters can have.
std::string trim(const std::string& text) {
    std::size_t first = 0;
    std::size_t last = text.size();
    while (first < last && std::isspace(static_cast<unsigned char>(text[first]))) {
        ++first;
    }
    while (last > first && std::isspace(static_cast<unsigned char>(text[last - 1]))) {
        --last;
    }
    return text.substr(first, last - first);
}

// Strict form for ReadControls: the whole trimmed text must be a number that fits an int.
// from_chars takes neither leading blanks nor a plus sign, hence the trimming and the skip. For
// "12x" value is already 12 when false is returned, so use it only after true.
bool parseWholeInt(const std::string& text, int& value) {
    const std::string t = trim(text);
    if (t.empty()) {
        return false;
    }
    const char* begin = t.data();
    if (*begin == '+') {
        ++begin;
    }
    const auto [end, error] = std::from_chars(begin, t.data() + t.size(), value);
    return error == std::errc() && end == t.data() + t.size();
}

bool parseWholeFloat(const std::string& text, float& value) {
    const std::string t = trim(text);
    // strtod converts nothing in an empty text and leaves end at its start, which is also its end;
    // without this test an empty edit would count as 0.
    if (t.empty()) {
        return false;
    }
    char* end = nullptr;
    const double v = std::strtod(t.c_str(), &end);
    // Rejects trailing characters as well as "inf", "nan" and numbers too large for a double, all
    // of which strtod itself accepts.
    if (end != t.c_str() + t.size() || !std::isfinite(v)) {
        return false;
    }
    value = static_cast<float>(v);
    return true;
}

// The run-time library's lenient conversion: the leading number, 0 when there is none.
double leadingNumber(const std::string& text) {
    // "1.5 ms" gives 1.5. The word "nan" is converted too, which is why the callers test for it
    // before they compare with limits.
    return std::strtod(text.c_str(), nullptr);
}

int leadingInt(const std::string& text) {
    // "12px" gives 12 and "px" gives 0.
    return std::atoi(text.c_str());
}

// Writes the bit pattern with the lowest byte first whatever the byte order of the machine: 1.0 is
// 0x3F800000 and becomes 00 00 80 3F.
void putFloat(std::uint8_t* out, float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, 4);
    for (int i = 0; i < 4; ++i) {
        out[i] = static_cast<std::uint8_t>(bits >> (8 * i));
    }
}

void putInt(std::uint8_t* out, std::int32_t value) {
    // The shifts work on the unsigned form, so negative values are well defined: -1 becomes four
    // FF bytes.
    const auto bits = static_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i) {
        out[i] = static_cast<std::uint8_t>(bits >> (8 * i));
    }
}

std::uint32_t getWord(const std::uint8_t* in) {
    // Each byte is widened before its shift; as a plain int, a top byte of 0x80 or more would be
    // shifted into the sign bit.
    return std::uint32_t(in[0]) | std::uint32_t(in[1]) << 8 | std::uint32_t(in[2]) << 16 |
           std::uint32_t(in[3]) << 24;
}

float getFloat(const std::uint8_t* in) {
    const std::uint32_t bits = getWord(in);
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}

std::int32_t getInt(const std::uint8_t* in) {
    return static_cast<std::int32_t>(getWord(in));
}

// Weight of the dark level in the conversion for an area side: larger areas hold more of the
// sensor's own dark pixels.
double darkWeightFor(int side) {
    // The caller passes the longer side of the area: 1500 by 900 gives 0.3, 700 by 900 gives 0.5.
    if (side >= 2048) {
        return 0.1;
    }
    if (side >= 1024) {
        return 0.3;
    }
    return 0.5;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The settings block

std::array<std::uint8_t, CamSetupBlock::kSize> CamSetupBlock::encode() const {
    // The fields follow one another without padding and take 52 bytes: four flags of one byte and
    // twelve values of four. decode walks the same order, so a field that is added or moved must
    // change in both, and existing settings files would no longer match.
    std::array<std::uint8_t, kSize> out{};
    std::uint8_t* p = out.data();
    *p++ = autoExposure ? 1 : 0;
    putFloat(p, exposureMs);
    p += 4;
    putInt(p, rotation);
    p += 4;
    *p++ = flipHorizontal ? 1 : 0;
    *p++ = flipVertical ? 1 : 0;
    for (std::int32_t v : {averaging, areaPreset, left, top}) {
        putInt(p, v);
        p += 4;
    }
    *p++ = center ? 1 : 0;
    for (std::int32_t v : {areaWidth, areaHeight, pixelAddressing}) {
        putInt(p, v);
        p += 4;
    }
    putFloat(p, gain);
    p += 4;
    putInt(p, bits);
    p += 4;
    putFloat(p, pmf);
    return out;
}

std::optional<CamSetupBlock> CamSetupBlock::decode(std::span<const std::uint8_t> bytes) {
    // A short buffer yields no block at all rather than a partly filled one; bytes beyond kSize
    // are ignored.
    if (bytes.size() < kSize) {
        return std::nullopt;
    }
    const std::uint8_t* p = bytes.data();
    CamSetupBlock b;
    b.autoExposure = *p++ != 0;
    b.exposureMs = getFloat(p);
    p += 4;
    b.rotation = getInt(p);
    p += 4;
    b.flipHorizontal = *p++ != 0;
    b.flipVertical = *p++ != 0;
    // p stays on the first of the four words while they are read and moves past all 16 bytes
    // afterwards. The last six words below are read by offset in the same way.
    b.averaging = getInt(p);
    b.areaPreset = getInt(p + 4);
    b.left = getInt(p + 8);
    b.top = getInt(p + 12);
    p += 16;
    b.center = *p++ != 0;
    b.areaWidth = getInt(p);
    b.areaHeight = getInt(p + 4);
    b.pixelAddressing = getInt(p + 8);
    b.gain = getFloat(p + 12);
    b.bits = getInt(p + 16);
    b.pmf = getFloat(p + 20);
    return b;
}

// ---------------------------------------------------------------------------------------------
// Construction and controls

CamSetupModel::CamSetupModel(CamSetupHost& host) : m_host(host) {
    m_exposureText = format("%.2f", 1.5);
    // The starting height depends on the sensor the host reports, 2048 or 1088 rows, so it cannot
    // be a fixed default.
    m_areaHeight = sensorRows();
    for (int id : controlIds()) {
        // The subscript creates the entry. EnableControls loops over the map, so a control has to
        // be in it to be disabled when no camera is listed.
        m_controls[id];
    }
    // The template disables "Average 2x2"; the timer enables it once a camera allows it.
    ctl(kAddressingAverage).enabled = false;
    SetAreaLabels(false);
    // Gives a record taken before the first input valid fields: no area radio is checked yet, and
    // shownAreaPreset then reports 5, the full sensor.
    publishRecordFields();
}

const std::vector<int>& CamSetupModel::controlIds() {
    // Built on the first call and not as another global, which keeps it independent of when the
    // lists above are constructed relative to other globals.
    static const std::vector<int> ids = [] {
        std::vector<int> all = kGroupBoxes;
        for (const auto* group :
             {&kExposureRadios, &kRotationRadios, &kAveragingRadios, &kAreaRadios,
              &kAddressingRadios, &kAdcRadios, &kCustomFields, &kOffsetFields}) {
            all.insert(all.end(), group->begin(), group->end());
        }
        for (int id : {kExposureEdit, kFlipHorizontal, kFlipVertical, kCenter, kGainEdit, kPmfEdit,
                       kLensCalibration}) {
            all.push_back(id);
        }
        return all;
    }();
    return ids;
}

const ControlState& CamSetupModel::control(int id) const {
    // An unknown id gets this shared default state; a lookup through the const interface does not
    // add to the map.
    static const ControlState none;
    const auto it = m_controls.find(id);
    return it == m_controls.end() ? none : it->second;
}

// Unlike control, this creates a missing entry, so a wrong id here shows up as an additional
// control and not as an error.
ControlState& CamSetupModel::ctl(int id) {
    return m_controls[id];
}

// An id that is not in the group clears the whole group. Only the check marks change; the camera
// is the caller's business.
void CamSetupModel::checkOnly(const std::vector<int>& group, int id) {
    for (int member : group) {
        ctl(member).checked = member == id;
    }
    // Compares addresses, not contents: the preset is republished only when the caller passes
    // kAreaRadios itself, not a copy of it.
    if (&group == &kAreaRadios) {
        publishRecordFields();
    }
}

// Must follow each change of m_pmf, the area radios or m_centered, or records go on naming the
// older values. The set is assembled before the lock is taken, so a reader waits only for the copy
// and sees the three values together.
void CamSetupModel::publishRecordFields() {
    const RecordFields fields{m_pmf, shownAreaPreset(), m_centered};
    const std::lock_guard lock(m_recordFieldsLock);
    m_recordFields = fields;
}

int CamSetupModel::sensorRows() const {
    return m_host.fourMegapixelSensor() ? 2048 : 1088;
}

// Height in addressed pixels: with a factor of 2, 1088 sensor rows become 544. The lower bound of
// 1 keeps a factor of 0 from dividing by zero.
int CamSetupModel::areaRows() const {
    return sensorRows() / std::max(1, camera().requestedPixelFactor());
}

int CamSetupModel::areaColumns() const {
    return kSensorColumns / std::max(1, camera().requestedPixelFactor());
}

// The custom size is limited by the listed camera's addressing; the stand-by camera's factor
// does not count.
int CamSetupModel::dataExchangeRows() const {
    return m_host.cameraCount() > 0 ? areaRows() : sensorRows();
}

int CamSetupModel::dataExchangeColumns() const {
    return m_host.cameraCount() > 0 ? areaColumns() : kSensorColumns;
}

// With addressing on, the area is handed over in the second half of the sensor rows: an offset of
// 0 on the page becomes row 1024 on a sensor of 2048 rows, and 544 on one of 1088. Page offsets
// never include this shift.
int CamSetupModel::rowShift(int mode) const {
    return mode != 0 ? sensorRows() / 2 : 0;
}

// Sets only the page's own state and sends nothing to the camera.
void CamSetupModel::InitDialog() {
    WriteControls();
    m_areaTop = 0;
    m_areaLeft = 0;
    checkOnly(kAddressingRadios, kAddressingNone);
    checkOnly(kAreaRadios, kAreaFull);
    setCustomFieldsEnabled(false);
    checkOnly(kExposureRadios, kAuto);
    setEnabled(kExposureEdit, false);
    m_autoExposureUi = 1;
    checkOnly(kRotationRadios, kRotate0);
    checkOnly(kAveragingRadios, kAverageNone);
    checkOnly(kAdcRadios, kAdc12);
    SetAreaLabels(false);
    RefreshOffsetFields();
    // Needed a second time because the offsets were set to 0 after the first call.
    WriteControls();
}

// Takes the entries one by one and stops at the first bad one with a message. Fields read before
// it keep their new values and later ones their old: a bad gain still lets height and width
// through, but not the factor, the offsets, the exposure text or the flips. The callers here carry
// on whatever the result.
bool CamSetupModel::ReadControls() {
    int height = 0;
    if (!parseWholeInt(text(kHeightEdit), height)) {
        messageBox("Enter a number.");
        return false;
    }
    // The limit follows the pixel addressing only while a camera is listed, so the same entry can
    // be valid without a camera and too large with one.
    const int maxRows = dataExchangeRows();
    if (height < 1 || height > maxRows) {
        messageBox("Enter an integer between 1 and " + formatInt(maxRows) + ".");
        return false;
    }
    m_areaHeight = height;

    int width = 0;
    if (!parseWholeInt(text(kWidthEdit), width)) {
        messageBox("Enter a number.");
        return false;
    }
    const int maxColumns = dataExchangeColumns();
    if (width < 1 || width > maxColumns) {
        messageBox("Enter an integer between 1 and " + formatInt(maxColumns) + ".");
        return false;
    }
    m_areaWidth = width;

    float value = 0.0f;
    if (!parseWholeFloat(text(kGainEdit), value)) {
        messageBox("Enter a number.");
        return false;
    }
    m_gain = value;
    if (!parseWholeFloat(text(kPmfEdit), value)) {
        messageBox("Enter a number.");
        return false;
    }
    m_pmf = value;
    // Published before the offsets are read, so a bad offset does not hold back the new factor.
    publishRecordFields();

    int offset = 0;
    if (!parseWholeInt(text(kTopEdit), offset)) {
        messageBox("Enter a number.");
        return false;
    }
    m_areaTop = offset;
    if (!parseWholeInt(text(kLeftEdit), offset)) {
        messageBox("Enter a number.");
        return false;
    }
    m_areaLeft = offset;

    // Taken over unchecked; ApplyExposureTime does the parsing and limiting.
    m_exposureText = text(kExposureEdit);
    m_flipHorizontal = isChecked(kFlipHorizontal) ? 1 : 0;
    m_flipVertical = isChecked(kFlipVertical) ? 1 : 0;
    return true;
}

// Replaces each edit text by its member, so an entry that has not been read yet is lost. Radio
// groups are left alone.
void CamSetupModel::WriteControls() {
    ctl(kHeightEdit).text = formatInt(m_areaHeight);
    ctl(kWidthEdit).text = formatInt(m_areaWidth);
    ctl(kGainEdit).text = formatBoundFloat(m_gain);
    ctl(kPmfEdit).text = formatBoundFloat(m_pmf);
    ctl(kTopEdit).text = formatInt(m_areaTop);
    ctl(kLeftEdit).text = formatInt(m_areaLeft);
    ctl(kExposureEdit).text = m_exposureText;
    ctl(kFlipHorizontal).checked = m_flipHorizontal != 0;
    ctl(kFlipVertical).checked = m_flipVertical != 0;
    // This goes one way only: ReadControls does not read the box, so m_center has to be changed by
    // code and the box follows here.
    ctl(kCenter).checked = m_center != 0;
}

void CamSetupModel::setEditText(int id, const std::string& text) {
    // The text takes effect only when ReadControls or one of the Apply methods reads it.
    ctl(id).text = text;
}

// ---------------------------------------------------------------------------------------------
// Exposure

void CamSetupModel::updateRibbonExposure() {
    // 199.94 is the span from 0.06 to 200 ms. The shortest time gives position 0, 100 ms gives 50,
    // and 200 ms gives 100.03, which floors to 100.
    const int slider = static_cast<int>(std::floor(m_exposureMs * 100.0 / 199.94));
    m_host.showRibbonExposure(format("%0.2f", m_exposureMs), slider);
}

// With apply set, the time comes from the edit and goes to the camera; without it, only the
// present member is limited and shown again. The sign is dropped, so "-5" means 5 ms, and a text
// without a number becomes 0 and is raised to the minimum with a message.
void CamSetupModel::ApplyExposureTime(bool apply) {
    if (apply) {
        m_exposureMs = static_cast<float>(std::fabs(leadingNumber(text(kExposureEdit))));
    }
    // "nan" typed into the edit would otherwise reach the exposure-line arithmetic.
    bool clamped = false;
    if (std::isnan(m_exposureMs) || m_exposureMs < kMinExposureMs) {
        m_exposureMs = kMinExposureMs;
        clamped = true;
    } else if (m_exposureMs > kMaxExposureMs) {
        m_exposureMs = kMaxExposureMs;
        clamped = true;
    }

    if (apply) {
        CamSetupCamera& cam = camera();
        // A running camera only gets a request for the new time. A stopped one has seconds and
        // lines set directly and its registers sent.
        if (cam.running()) {
            cam.requestExposure(m_exposureMs);
        } else {
            const double seconds = m_exposureMs / 1000.0;
            cam.setExposureSeconds(static_cast<float>(seconds));
            const int bits = std::max(1, cam.bits());
            // One line lasts 129 * bits / 1.5e8 seconds, which is 10.32 microseconds at 12 bit.
            // 200 ms is then 19379.8 lines, less 4.3 and truncated 19375; at 10 bit the same time
            // gives 23251. The result depends on the bit depth, so changing the depth means
            // calling this again.
            const double lines = std::trunc(seconds / (129.0 * bits / 1.5e8) - 4.3);
            // The upper bound is the largest 24-bit number. The lower one matters because
            // converting a negative double to an unsigned type is undefined.
            cam.setExposureLines(static_cast<std::uint32_t>(std::clamp(lines, 0.0, 16777215.0)));
            cam.sendRegisters();
        }
    }

    // Brings the entry to two decimals, so "7" is shown as "7.00", and replaces a limited entry by
    // the limit.
    m_exposureText = format("%0.2f", m_exposureMs);
    ctl(kExposureEdit).text = m_exposureText;
    // Reported only after the camera and the edit have the limited value.
    if (clamped) {
        char message[96];
        std::snprintf(message, sizeof message, "Exposure time must be between %.2f ms and %.2f ms.",
                      0.06, 200.0);
        messageBox(message);
    }
    updateRibbonExposure();
}

// Goes through the edit text, so the camera gets the time rounded to two decimals: 1.234 ms is
// applied as 1.23 ms.
void CamSetupModel::SetExposureTime(float ms, bool flag) {
    ctl(kExposureEdit).text = format("%.2f", ms);
    ApplyExposureTime(true);
    WriteControls();
}

void CamSetupModel::SetAutoExposure(bool on) {
    // Radio buttons that show the mode prove nothing about the camera, which a connection may
    // have put back in automatic mode behind them.
    if (isChecked(kAuto) == on && isChecked(kManual) == !on && camera().autoExposure() == on) {
        return;
    }
    checkOnly(kExposureRadios, on ? kAuto : kManual);
    camera().setAutoExposure(on);
    m_autoExposureUi = on ? 1 : 0;
    setEnabled(kExposureEdit, !on);
}

// An automatic exposure is switched to manual whichever way the trigger changes. Switching the
// trigger off makes the Auto radio available again but does not bring automatic exposure back.
void CamSetupModel::SetVideoTrigger(bool on) {
    m_videoTrigger = on ? 1 : 0;
    setEnabled(kAuto, !on);
    if (camera().autoExposure()) {
        camera().setAutoExposure(false);
        m_autoExposureUi = 0;
        setEnabled(kExposureEdit, true);
        checkOnly(kExposureRadios, kManual);
    }
}

int CamSetupModel::OnToggleAutoExposure() {
    // Starts from the camera's mode and not from the radios, which may lag behind it.
    SetAutoExposure(!camera().autoExposure());
    return 0;
}

void CamSetupModel::OnTimer() {
    if (m_host.currentCameraIndex() >= 0) {
        ApplyAdcRule(true);
    }
    if (m_host.cameraCount() > 0) {
        const CamSetupCamera& cam = camera();
        // The time is read back only in automatic mode, where the camera chooses it. In manual
        // mode this would overwrite what the user is typing.
        if (cam.autoExposure() && cam.deviceOpen()) {
            m_exposureMs = cam.exposureSeconds() * 1000.0f;
            m_exposureText = format("%0.2f", m_exposureMs);
            ctl(kExposureEdit).text = m_exposureText;
            updateRibbonExposure();
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Gain and pixel multiplication factor

void CamSetupModel::ApplyGain() {
    // Limits without a message: the edit simply shows the gain that was applied. A text without a
    // number counts as 0 and is then limited like any other value.
    float gain = static_cast<float>(leadingNumber(text(kGainEdit)));
    if (std::isnan(gain) || gain < m_gainMin) {
        gain = m_gainMin;
    } else if (gain > m_gainMax) {
        gain = m_gainMax;
    }
    m_gain = gain;
    camera().setGain(gain);
    WriteControls();
}

void CamSetupModel::ApplyPixelMultiplicationFactor() {
    double v = leadingNumber(text(kPmfEdit));
    // The lower limit itself also brings the message, while 1000 is accepted.
    if (std::isnan(v) || v <= 0.001) {
        ctl(kPmfEdit).text = "0.001";
        v = 0.001;
        messageBox("Please enter a value bigger than 0.001.");
    } else if (v > 1000.0) {
        ctl(kPmfEdit).text = "1000.0";
        v = 1000.0;
        messageBox("Please enter a value less than 1000.0.");
    }
    m_pmf = static_cast<float>(v);
    publishRecordFields();
    // With addressing on, one image pixel covers two sensor pixels per side, so the pitch doubles
    // from 5.5 to 11. A factor of 2 gives 11 or 22. The addressing must therefore be known before
    // the factor is applied.
    const float pixelSize = m_pmf * (m_pixelAddressing == 0 ? 5.5f : 11.0f);
    camera().setPixelSize(pixelSize);
    m_host.reapplyFixedCrosshairOrigin();
    m_host.setProfileGraphPixelSize(pixelSize);
}

// The text is the input of all three calls and carries three decimals, so 0.0004 becomes "0.000"
// and is raised to 0.001. The second read brings the members in line with a text that was limited.
void CamSetupModel::SetPixelMultiplicationFactor(float pmf) {
    ctl(kPmfEdit).text = format("%.3f", pmf);
    ReadControls();
    ApplyPixelMultiplicationFactor();
    ReadControls();
}

// ---------------------------------------------------------------------------------------------
// Orientation, averaging, bit depth

void CamSetupModel::SetRotation(int degrees) {
    const int index = degrees == 0     ? 0
                      : degrees == 90  ? 1
                      : degrees == 180 ? 2
                      : degrees == 270 ? 3
                                       : -1;
    // Other angles, such as 45, leave both the page and the camera as they are.
    if (index < 0) {
        return;
    }
    checkOnly(kRotationRadios, kRotationRadios[index]);
    camera().setRotation(degrees);
}

void CamSetupModel::OnBnClickedFlipHorizontally() {
    m_flipHorizontal = m_flipHorizontal ? 0 : 1;
    ctl(kFlipHorizontal).checked = m_flipHorizontal != 0;
    // Bit 0 is the horizontal flip and bit 1 the vertical one, so both together give 3. Both
    // handlers send the combined value; sending one flip alone would clear the other. As the
    // handlers toggle, callers that want a certain state must compare first.
    camera().setFlip((m_flipHorizontal ? 1 : 0) + (m_flipVertical ? 2 : 0));
}

void CamSetupModel::OnBnClickedFlipVertically() {
    m_flipVertical = m_flipVertical ? 0 : 1;
    ctl(kFlipVertical).checked = m_flipVertical != 0;
    camera().setFlip((m_flipHorizontal ? 1 : 0) + (m_flipVertical ? 2 : 0));
}

void CamSetupModel::SetAveraging(int count) {
    const int index = count == 0 ? 0 : count == 2 ? 1 : count == 5 ? 2 : count == 10 ? 3 : -1;
    // Counts other than 0, 2, 5 and 10 are ignored.
    if (index < 0) {
        return;
    }
    checkOnly(kAveragingRadios, kAveragingRadios[index]);
    camera().setAveraging(count);
}

void CamSetupModel::SelectAdc(int bits) {
    checkOnly(kAdcRadios, bits == 10 ? kAdc10 : kAdc12);
    camera().setBits(bits);
    // The exposure lines depend on the bit depth.
    if (!camera().autoExposure()) {
        ApplyExposureTime(true);
    }
}

void CamSetupModel::SetAdcBits(int bits) {
    // Filtered here because SelectAdc would check the 12 bit radio for any value but 10 and still
    // send that value to the camera.
    if (bits != 10 && bits != 12) {
        return;
    }
    SelectAdc(bits);
}

// Average 2x2 needs 12 bit, and 10 bit excludes Average 2x2.
void CamSetupModel::ApplyAdcRule(bool fromTimer) {
    // Changes only which radios can be clicked; the selected depth and addressing stay. The timer
    // judges the M2 condition for averaging by the page's layout flag, EnableControls by the
    // host's tools state.
    const CamSetupCamera& cam = camera();
    const bool background = m_backgroundSubtraction != 0;
    setEnabled(kAdc10, cam.superSpeed() && m_averagePixelsSelected == 0 && !m_host.m2ToolsOpen() &&
                           !background && !m_host.irFilterOn());
    const bool m2 = fromTimer ? m_m2Layout != 0 : m_host.m2ToolsOpen();
    setEnabled(kAddressingAverage, cam.bits() == 12 && !background && !m2);
}

// ---------------------------------------------------------------------------------------------
// Active area

void CamSetupModel::SetAreaLabels(bool binned) {
    // The labels give sizes in image pixels, which are half as large per side with addressing on.
    // The order must match the first five entries of kAreaRadios.
    static const char* unbinned[] = {"128x128", "256x256", "512x512", "768x768", "1024x1024"};
    static const char* halved[] = {"64x64", "128x128", "256x256", "384x384", "512x512"};
    for (int i = 0; i < 5; ++i) {
        ctl(kAreaRadios[i]).text = binned ? halved[i] : unbinned[i];
    }
    const bool four = m_host.fourMegapixelSensor();
    ctl(kAreaFull).text =
        binned ? (four ? "1024x1024" : "1024x544") : (four ? "2048x2048" : "2048x1088");
    ctl(kAreaCustom).text = "Custom";
}

void CamSetupModel::setCustomFieldsEnabled(bool on) {
    for (int id : kCustomFields) {
        setEnabled(id, on);
    }
}

bool CamSetupModel::offsetFieldsAllowed(bool backgroundFree) const {
    // The caller supplies the last condition: RefreshOffsetFields passes the background state,
    // EnableActiveAreaControls its own enable argument.
    return !isChecked(kAreaFull) && !isChecked(kCenter) && m_m2Layout == 0 && backgroundFree;
}

void CamSetupModel::RefreshOffsetFields() {
    const bool on = offsetFieldsAllowed(m_backgroundSubtraction == 0);
    for (int id : kOffsetFields) {
        setEnabled(id, on);
    }
}

// Whatever the entries, the rectangle handed over lies on the sensor.
AreaRect CamSetupModel::ClampToSensor(AreaRect area) const {
    const int rows = sensorRows();
    // The size is limited before the offset so that the upper bound of the offset cannot be
    // negative, which std::clamp does not allow. A width of 512 at left 1900 keeps its size and
    // moves to 1536.
    const int width = std::clamp(area.width(), 1, kSensorColumns);
    const int height = std::clamp(area.height(), 1, rows);
    const int left = std::clamp(area.left, 0, kSensorColumns - width);
    const int top = std::clamp(area.top, 0, rows - height);
    return {left, top, left + width, top + height};
}

// A camera that is stopped or about to stop gets the rectangle as pending; otherwise it becomes
// the active area at once. ApplyAreaOffset and OnBnClickedCenter look at the pending area first
// for this reason.
void CamSetupModel::HandAreaToCamera(AreaRect area) {
    area = ClampToSensor(area);
    CamSetupCamera& cam = camera();
    if (!cam.running() || cam.grabStopRequest()) {
        cam.setPendingArea(area);
    } else {
        cam.setActiveArea(area);
    }
}

// Not a pure calculation: the limited size and the final offsets are stored in the members and
// written to the edits. The members stay in page coordinates, and only the returned rectangle has
// the row shift. With 2048 sensor rows and addressing on, a centred 256 by 256 area gets top 384
// on the page and 1408 in the result.
AreaRect CamSetupModel::ComputeAreaRect(int height, int width, int mode) {
    const int rows = areaRows();
    const int columns = areaColumns();
    height = std::clamp(height, 1, rows);
    width = std::clamp(width, 1, columns);
    int top = m_areaTop;
    int left = m_areaLeft;
    int bottom = top + height;
    int right = left + width;
    if (m_center) {
        // Both edges are rounded down alike, so the size survives odd values: 255 of 1024 rows run
        // from 384 to 639.
        top = (rows - height) / 2;
        left = (columns - width) / 2;
        bottom = (rows + height) / 2;
        right = (columns + width) / 2;
    } else {
        // An area that sticks out is moved, not cut: 256 rows at top 900 of 1024 start at 768. The
        // height is already limited to rows, so this cannot make the offset negative.
        if (top + height > rows) {
            top = rows - height;
            bottom = rows;
        }
        if (left + width > columns) {
            left = columns - width;
            right = columns;
        }
        // Offsets are limited from below as well.
        if (top < 0) {
            top = 0;
            bottom = height;
        }
        if (left < 0) {
            left = 0;
            right = width;
        }
    }
    m_areaTop = top;
    m_areaLeft = left;
    m_areaHeight = height;
    m_areaWidth = width;
    const int shift = rowShift(mode);
    WriteControls();
    return {left, top + shift, right, bottom + shift};
}

// Takes presets 0 to 4 only, the range of the size table; full sensor and custom have handlers of
// their own.
void CamSetupModel::SelectActiveAreaPreset(int preset) {
    static const int sizes[] = {128, 256, 512, 768, 1024};
    // Callers other than the page's own radios (the M2 tools, the remote control) choose a size
    // too: the page shows the size the camera gets.
    checkOnly(kAreaRadios, kAreaRadios[preset]);
    m_areaPreset = preset;
    setCustomFieldsEnabled(false);
    const int mode = camera().requestedAddressingMode();
    // The table holds sensor pixels, and addressing halves them: preset 2 is 512 pixels, or 256
    // with addressing on.
    const int size = mode != 0 ? sizes[preset] / 2 : sizes[preset];
    HandAreaToCamera(ComputeAreaRect(size, size, mode));
    m_host.reapplyFixedCrosshairOrigin();
    camera().setDarkWeight(preset == 4 ? 0.3 : 0.5);
    m_fullOrCustomArea = 0;
    RefreshOffsetFields();
}

void CamSetupModel::SelectFullSensor() {
    m_areaPreset = 5;
    setCustomFieldsEnabled(false);
    const CamSetupCamera& cam = camera();
    // During a capture the mode in force counts; otherwise the one requested for the next start.
    const int mode = m_host.capturing() ? cam.addressingMode() : cam.requestedAddressingMode();
    const int rows = sensorRows();
    // With addressing on, the full area is 1024 columns by the second half of the rows: 1024 to
    // 2048, or 544 to 1088 on the smaller sensor.
    const AreaRect full =
        mode != 0 ? AreaRect{0, rows / 2, 1024, rows} : AreaRect{0, 0, kSensorColumns, rows};
    // The members describe the area in page coordinates, so the offset is 0 even when the
    // rectangle starts at the shifted row.
    m_areaTop = 0;
    m_areaLeft = 0;
    m_areaHeight = areaRows();
    m_areaWidth = areaColumns();
    HandAreaToCamera(full);
    m_host.reapplyFixedCrosshairOrigin();
    camera().setDarkWeight(0.1);
    m_fullOrCustomArea = 1;
    RefreshOffsetFields();
    WriteControls();
}

void CamSetupModel::ApplyCustomSize() {
    const int rows = dataExchangeRows();
    const int columns = dataExchangeColumns();
    m_areaHeight = std::clamp(m_areaHeight, 1, rows);
    m_areaWidth = std::clamp(m_areaWidth, 1, columns);
    ctl(kWidthEdit).text = formatInt(m_areaWidth);
    ctl(kHeightEdit).text = formatInt(m_areaHeight);
    // Must come before the dark weight, because it can reduce the size members further when the
    // addressed sensor is smaller than the limits used above.
    const AreaRect area = ComputeAreaRect(m_areaHeight, m_areaWidth, camera().addressingMode());
    camera().setDarkWeight(darkWeightFor(std::max(m_areaWidth, m_areaHeight)));
    HandAreaToCamera(area);
}

void CamSetupModel::OnBnClickedCustom() {
    m_areaPreset = 6;
    // The radio itself is left to the caller; this enables the size fields and applies the size
    // held in the members, not the texts.
    setCustomFieldsEnabled(true);
    ApplyCustomSize();
    m_host.reapplyFixedCrosshairOrigin();
    m_fullOrCustomArea = 1;
    RefreshOffsetFields();
    ReadControls();
}

void CamSetupModel::ApplyAreaOffset() {
    const CamSetupCamera& cam = camera();
    // The size comes from the area waiting for the camera, if there is one, or else from the
    // active area. Only the position changes here.
    const AreaRect current = cam.pendingArea().empty() ? cam.area() : cam.pendingArea();
    const int width = current.width();
    const int height = current.height();
    const int rows = areaRows();
    const int columns = areaColumns();
    char message[80];
    // In 64 bits: a settings file may hold any offset, up to the largest int.
    if (static_cast<long long>(m_areaTop) + height > rows) {
        // With 1088 rows and a height of 512, a top of 700 is reported with a maximum of 576 and
        // set to it.
        std::snprintf(message, sizeof message, "Invalid Top value. Maximum value is %d.",
                      rows - height);
        messageBox(message);
        m_areaTop = rows - height;
        WriteControls();
    }
    // Tested after the maximum on purpose: an area taller than the addressed rows makes rows -
    // height negative, and this brings the offset back to 0.
    if (m_areaTop < 0) {
        messageBox("Invalid Top value. Minimum value is 0.");
        m_areaTop = 0;
        WriteControls();
    }
    if (static_cast<long long>(m_areaLeft) + width > columns) {
        std::snprintf(message, sizeof message, "Invalid Left value. Maximum value is %d.",
                      columns - width);
        messageBox(message);
        m_areaLeft = columns - width;
        WriteControls();
    }
    if (m_areaLeft < 0) {
        messageBox("Invalid Left value. Minimum value is 0.");
        m_areaLeft = 0;
        WriteControls();
    }
    const int shift = rowShift(camera().requestedAddressingMode());
    HandAreaToCamera(
        {m_areaLeft, m_areaTop + shift, m_areaLeft + width, m_areaTop + height + shift});
}

void CamSetupModel::OnBnClickedCenter() {
    // Toggles the member and ignores the box, which WriteControls sets at the end. The size stays
    // that of the camera's area.
    m_center = m_center ? 0 : 1;
    const CamSetupCamera& cam = camera();
    const AreaRect current = cam.pendingArea().empty() ? cam.area() : cam.pendingArea();
    const int width = current.width();
    const int height = current.height();
    const int shift = rowShift(cam.requestedAddressingMode());
    if (m_center) {
        m_centered = 1;
        publishRecordFields();
        const int rows = areaRows();
        const int columns = areaColumns();
        const AreaRect centred{(columns - width) / 2, (rows - height) / 2 + shift,
                               (columns + width) / 2, (rows + height) / 2 + shift};
        HandAreaToCamera(centred);
        m_areaLeft = centred.left;
        // The shift is taken off again, as the members hold page coordinates. Since the centred
        // offsets are stored, clearing the box later leaves the area where it is.
        m_areaTop = centred.top - shift;
    } else {
        m_centered = 0;
        publishRecordFields();
        HandAreaToCamera(
            {m_areaLeft, m_areaTop + shift, m_areaLeft + width, m_areaTop + height + shift});
    }
    WriteControls();
    RefreshOffsetFields();
}

void CamSetupModel::SetActiveArea(int preset, int width, int height) {
    if (preset >= 0 && preset <= 3) {
        SelectActiveAreaPreset(preset);
    } else if (preset == 4) {
        SelectActiveArea1024();
    } else if (preset == 5) {
        SelectFullSensor();
    } else if (preset == 6) {
        // The height is applied before the width text is set, because OnBnClickedCustom rewrites
        // both texts from the members and would discard a width that had not been read.
        ctl(kHeightEdit).text = formatInt(height);
        ReadControls();
        OnBnClickedCustom();
        ctl(kWidthEdit).text = formatInt(width);
        ReadControls();
        OnBnClickedCustom();
    } else {
        return;
    }
    // The offset fields depend on the full sensor radio, so they are refreshed only after the
    // radio is right.
    checkOnly(kAreaRadios, kAreaRadios[preset]);
    RefreshOffsetFields();
}

// ---------------------------------------------------------------------------------------------
// Pixel addressing

void CamSetupModel::SelectAddressingNone() {
    // The requested mode and factor must be set before SelectFullSensor, which derives the
    // rectangle and the size from them. Any earlier area choice is replaced by the full sensor.
    CamSetupCamera& cam = camera();
    cam.setRequestedAddressingMode(0);
    cam.setPixelSize(m_pmf * 5.5f);
    cam.setRequestedPixelFactor(1);
    m_pixelAddressing = 0;
    SetAreaLabels(false);
    checkOnly(kAreaRadios, kAreaFull);
    m_areaWidth = kSensorColumns;
    m_areaHeight = sensorRows();
    SelectFullSensor();
    setEnabled(kAdc10, !m_host.irFilterOn());
    m_averagePixelsSelected = 0;
    m_decimateSelected = 0;
}

void CamSetupModel::OnCameraConnected() {
    // Rebuilds the labels and the area from the host's present sensor, whose row count may differ
    // from the one used at construction.
    checkOnly(kAddressingRadios, kAddressingNone);
    SelectAddressingNone();
}

void CamSetupModel::ApplyRegionAsCustomArea(int top, int left, int width, int height) {
    // Centring would move the region elsewhere: the box is cleared without its handler.
    ctl(kCenter).checked = false;
    m_center = 0;
    checkOnly(kAreaRadios, kAreaCustom);
    // The region is given relative to the area now shown, so its offsets add up: an area at 200
    // with a region at 50 starts at 250. ComputeAreaRect moves the result back if it sticks out.
    m_areaTop += top;
    m_areaLeft += left;
    m_areaHeight = height;
    m_areaWidth = width;
    WriteControls();
    OnBnClickedCustom();
    WriteControls();
}

void CamSetupModel::SelectAddressingAverage() {
    CamSetupCamera& cam = camera();
    cam.setPixelSize(m_pmf * 11.0f);
    cam.setRequestedPixelFactor(2);
    cam.setRequestedAddressingMode(1);
    m_pixelAddressing = 1;
    SetAreaLabels(true);
    checkOnly(kAreaRadios, kAreaFull);
    SelectFullSensor();
    // ApplyAdcRule reads this flag and keeps 10 bit disabled while averaging is selected; the
    // other two addressing choices clear it.
    m_averagePixelsSelected = 1;
    m_decimateSelected = 0;
}

// Runs the same sequence as averaging with mode 2, but leaves 10 bit available unless the host
// reports the IR filter as on.
void CamSetupModel::SelectAddressingDecimate() {
    CamSetupCamera& cam = camera();
    cam.setPixelSize(m_pmf * 11.0f);
    cam.setRequestedPixelFactor(2);
    cam.setRequestedAddressingMode(2);
    m_pixelAddressing = 2;
    SetAreaLabels(true);
    checkOnly(kAreaRadios, kAreaFull);
    SelectFullSensor();
    setEnabled(kAdc10, !m_host.irFilterOn());
    m_averagePixelsSelected = 0;
    m_decimateSelected = 1;
}

void CamSetupModel::SetPixelAddressing(int mode) {
    switch (mode) {
    case 0:
        checkOnly(kAddressingRadios, kAddressingNone);
        SelectAddressingNone();
        break;
    case 1:
        checkOnly(kAddressingRadios, kAddressingAverage);
        SelectAddressingAverage();
        break;
    case 2:
        checkOnly(kAddressingRadios, kAddressingDecimate);
        SelectAddressingDecimate();
        break;
    // Mode 3 can come from stored settings; it is reported and the current addressing stays. Other
    // unknown modes are ignored silently.
    case 3:
        messageBox("Load settings detected a binning settings. This functionality is not "
                   "implemented. Please contact the support team.");
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------------------------------------
// Enable rules

void CamSetupModel::EnableControls() {
    if (m_host.cameraCount() <= 0) {
        for (auto& [id, state] : m_controls) {
            if (std::find(kGroupBoxes.begin(), kGroupBoxes.end(), id) == kGroupBoxes.end()) {
                state.enabled = false;
            }
        }
        // The one exception to the disabling above: without a camera, 10 bit still follows the
        // tools and filter states.
        setEnabled(kAdc10, !m_host.m2ToolsOpen() && !m_host.irFilterOn());
        return;
    }
    // Two different M2 conditions apply: the layout flag locks orientation and area, while the
    // host's open tools lock the addressing and the multiplication factor.
    const bool m2 = m_m2Layout != 0;
    const bool background = m_backgroundSubtraction != 0;
    const bool m2Tools = m_host.m2ToolsOpen();
    // Automatic exposure would change the frames under a taken background.
    setEnabled(kAuto, m_videoTrigger == 0 && !background);
    setEnabled(kManual, true);
    setEnabled(kExposureEdit, m_autoExposureUi == 0);
    for (int id : kRotationRadios) {
        setEnabled(id, !m2 && !background);
    }
    setEnabled(kFlipHorizontal, !m2 && !background);
    setEnabled(kFlipVertical, !m2 && !background);
    for (int i = 0; i < 5; ++i) {
        setEnabled(kAreaRadios[i], !m2 && !background);
    }
    setEnabled(kAreaCustom, !m2 && !background);
    setEnabled(kCenter, !m2 && !background);
    setEnabled(kAreaFull, !background);
    for (int id : kAveragingRadios) {
        setEnabled(id, true);
    }
    // Sets 10 bit and Average 2x2, which are therefore missing from the assignments around it.
    ApplyAdcRule(false);
    setCustomFieldsEnabled(isChecked(kAreaCustom) && !m2 && !background);
    RefreshOffsetFields();
    setEnabled(kAddressingNone, !m2Tools && !background);
    setEnabled(kAddressingDecimate, !m2Tools && !background);
    setEnabled(kGainEdit, true);
    setEnabled(kAdc12, !background);
    setEnabled(kPmfEdit, !m2Tools);
    setEnabled(kLensCalibration, true);
}

void CamSetupModel::EnableActiveAreaControls(bool enable) {
    for (int id : kAreaRadios) {
        setEnabled(id, enable);
    }
    setEnabled(kCenter, enable);
    setCustomFieldsEnabled(enable && isChecked(kAreaCustom));
    // Passing enable as the background condition turns the offset fields off with the rest; when
    // it is true, full sensor, centring and the M2 layout can still keep them disabled.
    const bool offsets = offsetFieldsAllowed(enable);
    for (int id : kOffsetFields) {
        setEnabled(id, offsets);
    }
}

void CamSetupModel::EnableAveragingChoices(bool enable) {
    // "No averaging" is left out, so it stays available as a way back.
    for (int id : {kAverage2, kAverage5, kAverage10}) {
        setEnabled(id, enable);
    }
}

void CamSetupModel::LockOrientationControls(bool locked) {
    // Unlocking does not override the M2 layout, which keeps these controls disabled by itself.
    const bool on = !locked && m_m2Layout == 0;
    for (int id : kRotationRadios) {
        setEnabled(id, on);
    }
    setEnabled(kFlipHorizontal, on);
    setEnabled(kFlipVertical, on);
}

// ---------------------------------------------------------------------------------------------
// User input

void CamSetupModel::click(int id) {
    // The model moves the radio marks itself, so the page only reports the id. Flips and centring
    // toggle inside their handlers, and unknown ids do nothing.
    switch (id) {
    case kAuto:
    case kManual: {
        const bool on = id == kAuto;
        checkOnly(kExposureRadios, id);
        camera().setAutoExposure(on);
        m_autoExposureUi = on ? 1 : 0;
        setEnabled(kExposureEdit, !on);
        return;
    }
    case kRotate0:
    case kRotate90:
    case kRotate180:
    case kRotate270: {
        checkOnly(kRotationRadios, id);
        const int degrees = id == kRotate0     ? 0
                            : id == kRotate90  ? 90
                            : id == kRotate180 ? 180
                                               : 270;
        camera().setRotation(degrees);
        return;
    }
    case kFlipHorizontal:
        OnBnClickedFlipHorizontally();
        return;
    case kFlipVertical:
        OnBnClickedFlipVertically();
        return;
    case kAverageNone:
    case kAverage2:
    case kAverage5:
    case kAverage10: {
        checkOnly(kAveragingRadios, id);
        const int count = id == kAverageNone ? 0 : id == kAverage2 ? 2 : id == kAverage5 ? 5 : 10;
        camera().setAveraging(count);
        return;
    }
    case kArea128:
    case kArea256:
    case kArea512:
    case kArea768:
    case kArea1024: {
        checkOnly(kAreaRadios, id);
        // The position in kAreaRadios is the preset number, so 512 pixels gives 2. The five case
        // labels are all in the list, so the search succeeds.
        const auto preset = std::find(kAreaRadios.begin(), kAreaRadios.end(), id);
        SelectActiveAreaPreset(static_cast<int>(preset - kAreaRadios.begin()));
        return;
    }
    case kAreaFull:
        checkOnly(kAreaRadios, id);
        SelectFullSensor();
        return;
    case kAreaCustom:
        checkOnly(kAreaRadios, id);
        OnBnClickedCustom();
        return;
    case kCenter:
        OnBnClickedCenter();
        return;
    case kAddressingNone:
        checkOnly(kAddressingRadios, id);
        SelectAddressingNone();
        return;
    case kAddressingAverage:
        checkOnly(kAddressingRadios, id);
        SelectAddressingAverage();
        return;
    case kAddressingDecimate:
        checkOnly(kAddressingRadios, id);
        SelectAddressingDecimate();
        return;
    case kAdc12:
        SelectAdc(12);
        return;
    case kAdc10:
        SelectAdc(10);
        return;
    case kLensCalibration:
        m_host.showLensCalibration();
        return;
    default:
        return;
    }
}

// The edit must already hold the value, because ReadControls reads the offsets from the texts
// again. Setting the member first keeps the number when that read fails: "12px" brings a message,
// yet 12 is applied and shown.
void CamSetupModel::applyOffsetEdit(int id, int value) {
    (id == kLeftEdit ? m_areaLeft : m_areaTop) = value;
    ReadControls();
    ApplyAreaOffset();
    m_host.settleAfterOffset();
    WriteControls();
}

void CamSetupModel::editFinished(int id, const std::string& value, bool byKey) {
    ctl(id).text = value;
    switch (id) {
    case kExposureEdit:
        // Confirming by key also checks and takes over the other entries; leaving the field
        // applies only the exposure.
        if (byKey) {
            ReadControls();
        }
        ApplyExposureTime(true);
        return;
    case kWidthEdit:
    case kHeightEdit:
        // After a rejected entry the member still has its old value, and OnBnClickedCustom writes
        // it back: a width of 5000 brings a message and the former width returns.
        ReadControls();
        OnBnClickedCustom();
        return;
    case kLeftEdit:
    case kTopEdit:
        applyOffsetEdit(id, leadingInt(value));
        return;
    case kGainEdit:
        ApplyGain();
        return;
    case kPmfEdit:
        // The strict read may complain about "2x", but the lenient conversion that follows still
        // applies 2, and WriteControls then shows it.
        ReadControls();
        ApplyPixelMultiplicationFactor();
        WriteControls();
        return;
    default:
        return;
    }
}

// ---------------------------------------------------------------------------------------------
// Snapshot, settings, defaults

int CamSetupModel::shownAreaPreset() const {
    for (int i = 0; i < static_cast<int>(kAreaRadios.size()); ++i) {
        if (isChecked(kAreaRadios[i])) {
            return i;
        }
    }
    // Reached while no area radio is checked, as before InitDialog.
    return 5;
}

void CamSetupModel::GetSettingsSnapshot(CamSetupSnapshot& snapshot) const {
    // These values come from the camera, not from the page. The rest is read from the published
    // copy under the lock, so this method does not touch the control map.
    const CamSetupCamera& cam = camera();
    snapshot.autoExposure = cam.autoExposure();
    snapshot.exposureMs = cam.exposureSeconds() * 1000.0f;
    snapshot.rotation = cam.rotation();
    snapshot.flip = cam.flip();
    snapshot.averaging = cam.averaging();
    snapshot.binningMode = cam.addressingMode();
    snapshot.gain = cam.gain();
    // The radio the page shows: before the user picks one it is the full sensor, which a frame's
    // record must name too (an image file opened later brings that area back).
    const std::lock_guard lock(m_recordFieldsLock);
    snapshot.pmf = m_recordFields.pmf;
    snapshot.activeAreaPreset = m_recordFields.areaPreset;
    snapshot.activeAreaCentered = m_recordFields.centered;
}

void CamSetupModel::GetSettingsSnapshot(CImageRecord& record) const {
    CamSetupSnapshot s;
    // The lock is released when this call returns, before the record is filled.
    GetSettingsSnapshot(s);
    record.m_autoExposure = s.autoExposure;
    record.m_exposureMs = s.exposureMs;
    record.m_rotation = s.rotation;
    record.m_flip = s.flip;
    record.m_averaging = s.averaging;
    record.m_binningMode = s.binningMode;
    record.m_gain = s.gain;
    record.m_pmf = s.pmf;
    record.m_activeAreaPreset = s.activeAreaPreset;
    record.m_activeAreaCentered = s.activeAreaCentered;
}

void CamSetupModel::Serialize(platform::Archive& archive) {
    if (archive.isStoring()) {
        const auto bytes = StoreBlock().encode();
        archive.writeBytes(bytes.data(), bytes.size());
        return;
    }
    std::array<std::uint8_t, CamSetupBlock::kSize> bytes{};
    archive.readBytes(bytes.data(), bytes.size());
    // decode fails only on fewer than kSize bytes, and the array has exactly that size, so the
    // result holds a block.
    LoadBlock(*CamSetupBlock::decode(bytes));
}

CamSetupBlock CamSetupModel::StoreBlock() const {
    // Draws on three sources: the camera for its modes and depth, the members for exposure, size,
    // gain and factor, and the controls for preset, offsets and centring. Offsets typed but not
    // yet applied are therefore stored.
    const CamSetupCamera& cam = camera();
    CamSetupBlock b;
    b.autoExposure = cam.autoExposure();
    b.exposureMs = m_exposureMs;
    b.rotation = cam.rotation();
    b.flipHorizontal = m_flipHorizontal == 1;
    b.flipVertical = m_flipVertical == 1;
    b.averaging = cam.averaging();
    b.areaPreset = shownAreaPreset();
    b.left = leadingInt(text(kLeftEdit));
    b.top = leadingInt(text(kTopEdit));
    b.center = isChecked(kCenter);
    b.areaWidth = m_areaWidth;
    b.areaHeight = m_areaHeight;
    b.pixelAddressing = m_pixelAddressing;
    b.gain = m_gain;
    b.bits = cam.bits();
    b.pmf = m_pmf;
    return b;
}

void CamSetupModel::LoadBlock(const CamSetupBlock& b) {
    // Starts from a known state, so that values the setters ignore, such as an unknown rotation,
    // end at their defaults and not at the previous settings.
    ResetToDefaults();

    SetAutoExposure(b.autoExposure);
    ctl(kExposureEdit).text = format("%.2f", b.exposureMs);
    ApplyExposureTime(true);
    WriteControls();

    SetRotation(b.rotation);

    // The handlers toggle, so they may run only when the stored state differs.
    if (b.flipHorizontal != (m_flipHorizontal != 0)) {
        OnBnClickedFlipHorizontally();
    }
    if (b.flipVertical != (m_flipVertical != 0)) {
        OnBnClickedFlipVertically();
    }
    SetAveraging(b.averaging);

    // 10 bit is taken only by a camera that reports superSpeed; others get 12 bit whatever the
    // block says. An unknown depth on a superSpeed camera leaves the 12 bit of the reset.
    if (b.bits == 10 && camera().superSpeed()) {
        checkOnly(kAdcRadios, kAdc10);
        camera().setBits(10);
    } else if (b.bits == 12 || !camera().superSpeed()) {
        checkOnly(kAdcRadios, kAdc12);
        camera().setBits(12);
    }
    if (!camera().autoExposure()) {
        ApplyExposureTime(true);
    }

    // Has to precede the area: choosing the addressing selects the full sensor and fixes the
    // limits for size and offsets.
    SetPixelAddressing(b.pixelAddressing);
    WriteControls();

    const AreaRect full =
        ComputeAreaRect(areaRows(), areaColumns(), camera().requestedAddressingMode());

    // The size goes first because the offsets below are limited against it; a left of 1000 would
    // be refused while the area still spans the full width.
    SetActiveArea(b.areaPreset, b.areaWidth, b.areaHeight);
    WriteControls();

    ctl(kLeftEdit).text = formatInt(b.left);
    applyOffsetEdit(kLeftEdit, b.left);
    ctl(kTopEdit).text = formatInt(b.top);
    applyOffsetEdit(kTopEdit, b.top);

    // Centring comes after the offsets because it replaces them with its own.
    if (b.center != isChecked(kCenter)) {
        ctl(kCenter).checked = b.center;
        OnBnClickedCenter();
    }

    m_gain = b.gain;
    // ApplyGain works from the text, so a stored gain is rounded to three decimals and limited to
    // the range of the camera page.
    ctl(kGainEdit).text = format("%.3f", b.gain);
    ApplyGain();

    SetPixelMultiplicationFactor(b.pmf);

    camera().setActiveArea(ClampToSensor(full));
    WriteControls();
}

void CamSetupModel::ResetToDefaults() {
    SetAutoExposure(true);
    // Exactly the upper limit, so it passes without a message.
    ctl(kExposureEdit).text = format("%.2f", 200.0);
    ApplyExposureTime(true);

    checkOnly(kRotationRadios, kRotate0);
    camera().setRotation(0);
    if (m_flipHorizontal) {
        OnBnClickedFlipHorizontally();
    }
    if (m_flipVertical) {
        OnBnClickedFlipVertically();
    }
    checkOnly(kAveragingRadios, kAverageNone);
    camera().setAveraging(0);

    checkOnly(kAdcRadios, kAdc12);
    camera().setBits(12);
    if (!camera().autoExposure()) {
        ApplyExposureTime(true);
    }

    checkOnly(kAddressingRadios, kAddressingNone);
    CamSetupCamera& cam = camera();
    cam.setRequestedAddressingMode(0);
    cam.setPixelSize(m_pmf * 5.5f);
    // The factor must be 1 before ComputeAreaRect is called below, or the full area would come out
    // at half size.
    cam.setRequestedPixelFactor(1);
    m_pixelAddressing = 0;
    setEnabled(kAdc10, !m_host.irFilterOn());
    SetAreaLabels(false);
    m_averagePixelsSelected = 0;
    m_decimateSelected = 0;

    // The radio shows the full sensor from here on, so the preset reported in records does too.
    checkOnly(kAreaRadios, kAreaFull);
    m_areaPreset = 5;
    m_fullOrCustomArea = 1;
    setCustomFieldsEnabled(false);
    const AreaRect full = ComputeAreaRect(areaRows(), areaColumns(), 0);
    camera().setActiveArea(ClampToSensor(full));
    // A stopped camera would otherwise take its old pending area back at the next stop, and the
    // offsets below would keep that area's size.
    HandAreaToCamera(full);

    ctl(kLeftEdit).text = formatInt(0);
    applyOffsetEdit(kLeftEdit, 0);
    ctl(kTopEdit).text = formatInt(0);
    applyOffsetEdit(kTopEdit, 0);

    // Clears the box through its handler, which also updates m_center and the published record
    // fields; changing the check mark alone would leave both behind.
    if (isChecked(kCenter)) {
        OnBnClickedCenter();
    }

    // ApplyGain parses this text and sets m_gain from it, so the text must be set before the call.
    ctl(kGainEdit).text = "1.0";
    m_gain = 1.0f;
    ApplyGain();
    // Comes after the addressing was reset, since the pixel size it sends depends on it.
    SetPixelMultiplicationFactor(1.0f);
    RefreshOffsetFields();
}

} // namespace lumetra::camera
