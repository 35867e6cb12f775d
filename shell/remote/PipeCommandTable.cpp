/*
 * Turns the text of one remote request into one reply text. dispatchPipeRequest upper-cases the
 * request, finds the first row of kTable whose name begins it, and calls that row's handler with
 * the context and the whole request. Value handlers format fields of a snapshot; action handlers
 * make their checks first, then send a message to the frame or call the context. A refusal is
 * answered with ERR, and nothing is kept here between requests.
 */
#include "shell/remote/PipeCommandTable.h"

#include "resources/SoftwareVersion.h"
#include "shell/UserMessages.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>

namespace lumetra::remote {

namespace {

using Snapshot = PipeResultSnapshot;
using Profile = PipeResultSnapshot::Profile;

const std::string kAck = "ACK";
const std::string kErr = "ERR";

// Numbers are formatted like "%f" and "%.3f" in the C locale, whatever the user's locale.
std::string fixed(double value, int decimals) {
    // The buffer limits what can be reported. 1e60 with six decimals needs 61 digits, a point and
    // 6 more digits, 68 characters, so the conversion fails and the reply is ERR instead of a cut
    // number.
    char text[64];
    const auto result =
        std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    if (result.ec != std::errc()) {
        return kErr;
    }
    return std::string(text, result.ptr);
}

// The number that follows a command name: a plain decimal floating-point text, spaces around it
// allowed. Anything else (no digits, trailing garbage, infinities, NaN) is no number.
std::optional<double> numberAfter(std::string_view request, std::size_t nameLength) {
    // nameLength must be the length of the matched name; a request shorter than that would make
    // substr throw. From "*SNDMAN +250 " with 7, the trimming below leaves "250".
    std::string_view text = request.substr(nameLength);
    while (!text.empty() && text.front() == ' ') {
        text.remove_prefix(1);
    }
    while (!text.empty() && text.back() == ' ') {
        text.remove_suffix(1);
    }
    // std::from_chars accepts a leading minus but no plus, so the plus is taken off by hand.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return std::nullopt;
    }
    double value = 0;
    const auto result =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    // A pointer short of the end means trailing text: "12MM" parses as 12, stops at the first M
    // and is refused. Infinity and NaN are texts from_chars accepts, hence the separate test.
    if (result.ec != std::errc() || result.ptr != text.data() + text.size() ||
        !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

// Message parameters are integers, so the number travels as a packed float. Callers must keep it
// within float range beforehand, because narrowing a larger double is undefined.
std::uintptr_t floatParam(double value) {
    return shell::floatToWParam(static_cast<float>(value));
}

// Family 1: identity and fixed texts.
std::string version(PipeCommandContext&, std::string_view) {
    return std::string("Version ") + kSoftwareVersion;
}
std::string showGui(PipeCommandContext&, std::string_view) {
    return "Show GUI";
}
std::string hideGui(PipeCommandContext&, std::string_view) {
    return "Hide GUI";
}
// There is no camera check, so the reply is whatever serial the context gives, even an empty text.
std::string serialNumber(PipeCommandContext& c, std::string_view) {
    return c.currentCameraSerial();
}

// Family 2: the latest published values.
template <double Snapshot::*Field>
std::string value(PipeCommandContext& c, std::string_view) {
    // The field is a template argument, which gives each table row its own function with the
    // common handler signature. A published 1.5 is answered as "1.500000".
    return fixed(c.latestResults().*Field, 6);
}
// A value of a page the program does not have is no value.
template <bool Snapshot::*Publishes, double Snapshot::*Field>
std::string pageValue(PipeCommandContext& c, std::string_view) {
    // The flag and the number are read from one copy. Two calls of latestResults could fall on
    // either side of a new publication.
    const Snapshot s = c.latestResults();
    return s.*Publishes ? fixed(s.*Field, 6) : kErr;
}
template <Profile Snapshot::*Graph, double Profile::*Field>
std::string profileValue(PipeCommandContext& c, std::string_view) {
    const Snapshot s = c.latestResults();
    if (!s.crosshairPagePublishes) {
        return kErr;
    }
    // The operators group from the left: Graph picks the X or Y profile out of the snapshot, then
    // Field picks the number out of that profile.
    return fixed(s.*Graph.*Field, 6);
}
template <Profile Snapshot::*Graph>
std::string pointerValue(PipeCommandContext& c, std::string_view) {
    // On a logarithmic graph with data, a stored 2 is raised to 10 to the power 2 and answered as
    // "100.000000", so the reply does not depend on the chosen scale. Without data the stored
    // number passes unchanged; a 0 would otherwise read as 1.
    const Snapshot s = c.latestResults();
    if (!s.crosshairPagePublishes) {
        return kErr;
    }
    const Profile& p = s.*Graph;
    // The log-scale graph holds the log10 of its values.
    return fixed(p.hasData && p.logScale ? std::pow(10.0, p.pointerValue) : p.pointerValue, 6);
}
template <Profile Snapshot::*Graph>
std::string pointerPosition(PipeCommandContext& c, std::string_view) {
    const Snapshot s = c.latestResults();
    if (!s.crosshairPagePublishes) {
        return kErr;
    }
    const Profile& p = s.*Graph;
    return fixed(p.pointerDistance, 6);
}
template <Profile Snapshot::*Graph>
std::string gaussianEquation(PipeCommandContext& c, std::string_view) {
    const Snapshot s = c.latestResults();
    return s.crosshairPagePublishes ? (s.*Graph).gaussianEquation : kErr;
}
template <double Snapshot::*Field>
std::string trackingValue(PipeCommandContext& c, std::string_view request) {
    return pageValue<&Snapshot::trackingPagePublishes, Field>(c, request);
}
template <double Snapshot::*Field>
std::string divergenceValue(PipeCommandContext& c, std::string_view request) {
    return pageValue<&Snapshot::divergencePagePublishes, Field>(c, request);
}
std::string majorAxis(PipeCommandContext& c, std::string_view) {
    const Snapshot s = c.latestResults();
    // The axes are told apart by size alone: with an X diameter of 3 and a Y diameter of 5, the
    // major axis is "5.000000" and the minor "3.000000". The commands *MEASIXAX and *MEASIYAX keep
    // the direction.
    return fixed(std::max(s.diameterX, s.diameterY), 6);
}
std::string minorAxis(PipeCommandContext& c, std::string_view) {
    const Snapshot s = c.latestResults();
    return fixed(std::min(s.diameterX, s.diameterY), 6);
}
std::string sampleCount(PipeCommandContext& c, std::string_view) {
    const Snapshot s = c.latestResults();
    // A count is answered as a whole number, without the decimals of the other tracking values.
    return s.trackingPagePublishes ? std::to_string(s.trackSamples) : kErr;
}
std::string exposureTime(PipeCommandContext& c, std::string_view) {
    // Seconds become milliseconds with three decimals: 0.0125 is answered as "12.500".
    return fixed(c.latestResults().exposureSeconds * 1000.0, 3);
}

// Family 3: frame actions without a camera check.
std::string run(PipeCommandContext& c, std::string_view) {
    // Without a camera there is nothing to run: the start would reach for the stand-by camera.
    if (!c.hasCamera()) {
        return kErr;
    }
    // A start request only starts: with capture running it must not become a stop.
    if (!c.isCapturing()) {
        c.sendToFrame(UM_REMOTE_CAPTURE, 1, 1);
    }
    return kAck;
}
template <std::uintptr_t Item>
std::string diameterMethod(PipeCommandContext& c, std::string_view) {
    // Item is both the message parameter and the index here, so the order of the names must follow
    // the method numbers and Item must stay below 4. *MD1 sends 1 and answers "FWHM". *CTLFWHM
    // sends the same message but demands a camera and answers ACK.
    static constexpr const char* kNames[] = {"4 Sigma", "FWHM", "1/e2", "D86"};
    c.sendToFrame(UM_SET_DIAMETER_METHOD, Item, 0);
    return kNames[Item];
}

// Family 4: frame actions that need a camera.
template <unsigned Message, std::uintptr_t WParam = 0, std::intptr_t LParam = 0>
std::string cameraAction(PipeCommandContext& c, std::string_view) {
    // Both checks precede the message, so ERR means nothing was sent. The frame's own result is
    // not looked at: ACK says the message was passed on, not that the action succeeded.
    if (!c.hasCamera() || !c.frameHandles(Message)) {
        return kErr;
    }
    c.sendToFrame(Message, WParam, LParam);
    return kAck;
}
std::string startCapture(PipeCommandContext& c, std::string_view) {
    if (!c.hasCamera()) {
        return kErr;
    }
    // Asked after hasCamera, which may wait for a connection that itself starts capture. In the
    // other order, a stale "not capturing" could lead to a second start request.
    if (!c.isCapturing()) {
        c.sendToFrame(UM_REMOTE_CAPTURE, 1, 1);
    }
    return kAck;
}
std::string stopCapture(PipeCommandContext& c, std::string_view) {
    if (!c.hasCamera()) {
        return kErr;
    }
    // With capture already stopped nothing is sent, yet the reply is still ACK, so a repeated stop
    // has no further effect.
    if (c.isCapturing()) {
        c.sendToFrame(UM_REMOTE_CAPTURE, 2, 2);
    }
    return kAck;
}
std::string externalTrigger(PipeCommandContext& c, std::string_view) {
    if (!c.hasCamera()) {
        return kErr;
    }
    // This flips the state, unlike start and stop: the same request sent twice flips it twice, and
    // the reply does not tell which state resulted.
    c.toggleExternalTrigger();
    return kAck;
}

// Family 5: display pages and crosshair graph options.
template <int Page>
std::string displayPage(PipeCommandContext& c, std::string_view) {
    // The context decides whether the page can be shown; its false becomes ERR. The crosshair
    // handlers below map their results the same way.
    return c.showDisplayPage(Page) ? kAck : kErr;
}
std::string xyGaussian(PipeCommandContext& c, std::string_view) {
    return c.showXYGaussianFit() ? kAck : kErr;
}
std::string xyLog(PipeCommandContext& c, std::string_view) {
    return c.setXYLogScale(true) ? kAck : kErr;
}
std::string xyLinear(PipeCommandContext& c, std::string_view) {
    return c.setXYLogScale(false) ? kAck : kErr;
}
std::string xyHalfMaximum(PipeCommandContext& c, std::string_view) {
    return c.showXYHalfMaximumMarks() ? kAck : kErr;
}
std::string xyOneOverE2(PipeCommandContext& c, std::string_view) {
    return c.showXYOneOverE2Marks() ? kAck : kErr;
}

// Family 6: background subtraction.
std::string startBackground(PipeCommandContext& c, std::string_view) {
    // The background is the mean of the next frames: without capture none would ever come.
    if (!c.isCapturing()) {
        return kErr;
    }
    return c.startBackgroundCapture() ? kAck : kErr;
}
std::string stopBackground(PipeCommandContext& c, std::string_view) {
    // Refused only when subtraction is off and capture is stopped as well. During capture the stop
    // is passed on even if subtraction is not on yet.
    if (!c.backgroundSubtractionOn() && !c.isCapturing()) {
        return kErr;
    }
    c.stopBackgroundSubtraction();
    return kAck;
}

// Family 7: setters with an argument.
constexpr double kMinExposureMs = 0.06;
// Both limits are inclusive. In the request's hundredths of a millisecond they correspond to 6 and
// 20000.
constexpr double kMaxExposureMs = 200.0;

std::string manualExposure(PipeCommandContext& c, std::string_view request) {
    // The number is the exposure in hundredths of a millisecond.
    const auto number = numberAfter(request, 7);
    if (!number) {
        return kErr;
    }
    // "*SNDMAN1000" gives 1000 / 100 = 10 ms, which is in range; "*SNDMAN5" gives 0.05 ms and is
    // refused before anything is sent.
    const double ms = *number / 100.0;
    if (ms < kMinExposureMs || ms > kMaxExposureMs) {
        return kErr;
    }
    c.sendToFrame(UM_SET_EXPOSURE, floatParam(ms), shell::floatToLParam(100.0f));
    return kAck;
}
std::string divergenceFocalLength(PipeCommandContext& c, std::string_view request) {
    const auto mm = numberAfter(request, 11);
    // The upper limit protects the narrowing to float in floatParam. Zero and negative lengths are
    // refused, as is the whole command while the frame has no handler for the message.
    if (!mm || *mm <= 0 || *mm > std::numeric_limits<float>::max() ||
        !c.frameHandles(UM_SET_FOCAL_LENGTH)) {
        return kErr;
    }
    c.sendToFrame(UM_SET_FOCAL_LENGTH, floatParam(*mm), 1);
    return kAck;
}

// Short names for the two profile members, usable as template arguments in the table because they
// are constant expressions.
constexpr auto X = &Snapshot::profileX;
constexpr auto Y = &Snapshot::profileY;

// Names must be upper case, since the request is upper-cased before the comparison. The first row
// that begins the request wins, so a name that starts with another row's name has to stand above
// it. Handlers that read an argument hold the length of their name as a number, 7 for *SNDMAN and
// 11 for *SNDFLDIVER, which must change with the name. The array size is written out and has to
// grow with each added row.
constexpr std::array<PipeCommand, 96> kTable = {{
    {"*VER", version},
    {"*RUN", run},
    {"*GV1", value<&Snapshot::centroidX>},
    {"*GV2", value<&Snapshot::centroidY>},
    {"*GV3", value<&Snapshot::peakSaturation>},
    {"*GV4", value<&Snapshot::diameterX>},
    {"*GV5", value<&Snapshot::diameterY>},
    {"*MD0", diameterMethod<0>},
    {"*MD1", diameterMethod<1>},
    {"*MD2", diameterMethod<2>},
    {"*MD3", diameterMethod<3>},
    {"*SHW", showGui},
    {"*HID", hideGui},
    {"*CAM", serialNumber},
    {"*M2X", value<&Snapshot::measureDiameterX>},
    {"*M2Y", value<&Snapshot::measureDiameterY>},
    {"*CTLSTART", startCapture},
    {"*CTLSTOP", stopCapture},
    {"*CTL4SIG", cameraAction<UM_SET_DIAMETER_METHOD, 0>},
    {"*CTLFWHM", cameraAction<UM_SET_DIAMETER_METHOD, 1>},
    {"*CTL1OVRE", cameraAction<UM_SET_DIAMETER_METHOD, 2>},
    {"*CTL86", cameraAction<UM_SET_DIAMETER_METHOD, 3>},
    {"*CTLCENT", cameraAction<UM_SET_CENTER_MODE, 0>},
    {"*CTLPEAK", cameraAction<UM_SET_CENTER_MODE, 1>},
    {"*CTLAUTO", cameraAction<UM_SET_ORIENTATION_MODE, 0>},
    {"*CTLZERO", cameraAction<UM_SET_ORIENTATION_MODE, 1>},
    {"*CTL45", cameraAction<UM_SET_ORIENTATION_MODE, 2>},
    {"*CTLETAUTO", cameraAction<UM_SET_EXPOSURE_MODE, 0>},
    {"*CTLETMANU", cameraAction<UM_SET_EXPOSURE_MODE, 1>},
    {"*CTLIMGSAVE", cameraAction<UM_SAVE_IMAGE_LMT>},
    {"*CTLTXTSAVE", cameraAction<UM_SAVE_IMAGE_TXT>},
    {"*CTLDATSAVE", cameraAction<UM_EXPORT_PIXEL_MATRIX>},
    {"*CTLBMPSAVE", cameraAction<UM_SAVE_IMAGE_BMP>},
    {"*CTLJPGSAVE", cameraAction<UM_SAVE_IMAGE_JPG>},
    {"*ACTGSCALE", cameraAction<UM_TOGGLE_2D_PALETTE>},
    {"*MEASNM", serialNumber},
    {"*MEAPERX", pointerValue<X>},
    {"*MEAPOSX", pointerPosition<X>},
    {"*MEAEQUX", gaussianEquation<X>},
    {"*MEAGFITX", profileValue<X, &Profile::gaussianFit>},
    {"*MEARFITX", profileValue<X, &Profile::roughness>},
    {"*MEAFWHMX", profileValue<X, &Profile::fwhm>},
    {"*MEA1OVREX", profileValue<X, &Profile::oneOverE2>},
    {"*MEAPERY", pointerValue<Y>},
    {"*MEAPOSY", pointerPosition<Y>},
    {"*MEAEQUY", gaussianEquation<Y>},
    {"*MEAGFITY", profileValue<Y, &Profile::gaussianFit>},
    {"*MEARFITY", profileValue<Y, &Profile::roughness>},
    {"*MEAFWHMY", profileValue<Y, &Profile::fwhm>},
    {"*MEA1OVREY", profileValue<Y, &Profile::oneOverE2>},
    {"*MEABEAMX", trackingValue<&Snapshot::trackMeanX>},
    {"*MEABEAMY", trackingValue<&Snapshot::trackMeanY>},
    {"*MEALASTX", trackingValue<&Snapshot::trackLastX>},
    {"*MEALASTY", trackingValue<&Snapshot::trackLastY>},
    {"*MEAAZMTH", trackingValue<&Snapshot::trackAzimuth>},
    {"*MEADELTA", trackingValue<&Snapshot::trackDelta>},
    {"*MEADELTX", trackingValue<&Snapshot::trackDeltaX>},
    {"*MEADELTY", trackingValue<&Snapshot::trackDeltaY>},
    {"*MEARMS", trackingValue<&Snapshot::trackRms>},
    {"*MEANSMPL", sampleCount},
    {"*MEAMAJAX", majorAxis},
    {"*MEAMINAX", minorAxis},
    {"*MEAEFFDIA", value<&Snapshot::effectiveDiameter>},
    {"*MEAELLIP", value<&Snapshot::ellipticity>},
    {"*MEAORIEN", value<&Snapshot::orientation>},
    {"*MEACENTX", value<&Snapshot::centroidX>},
    {"*MEACENTY", value<&Snapshot::centroidY>},
    {"*MEAPEAKX", value<&Snapshot::peakX>},
    {"*MEAPEAKY", value<&Snapshot::peakY>},
    {"*MEAPKSAT", value<&Snapshot::peakSaturation>},
    {"*MEAPKRAX", value<&Snapshot::peakToAverageX>},
    {"*MEAPKRAY", value<&Snapshot::peakToAverageY>},
    {"*MEASIXAX", value<&Snapshot::diameterX>},
    {"*MEASIYAX", value<&Snapshot::diameterY>},
    {"*MEAXDIVER", divergenceValue<&Snapshot::divergenceX>},
    {"*MEAYDIVER", divergenceValue<&Snapshot::divergenceY>},
    {"*MEAEXPTIME", exposureTime},
    {"*DIS3D", displayPage<0>},
    {"*DIS2D", displayPage<1>},
    {"*DISXY", displayPage<2>},
    {"*DISTRACK", displayPage<3>},
    {"*ACTXYGAUSS", xyGaussian},
    {"*ACTXYLOG", xyLog},
    {"*ACTXYFWHM", xyHalfMaximum},
    {"*ACTXYE2", xyOneOverE2},
    {"*ACTXYLIN", xyLinear},
    {"*ACTBACK", startBackground},
    {"*DACTBACK", stopBackground},
    {"*ACTTRIG", externalTrigger},
    {"*ACTDIVER", cameraAction<UM_TOGGLE_DIVERGENCE, 1, 1>},
    {"*ACTIRF", cameraAction<UM_TOGGLE_IR_FILTER>},
    {"*ACTSMOOTF", cameraAction<UM_TOGGLE_SMOOTHING>},
    {"*ACTDESPECF", cameraAction<UM_TOGGLE_DESPECKLE>},
    {"*ACTNORMALI", cameraAction<UM_TOGGLE_NORMALIZE>},
    {"*SNDMAN", manualExposure},
    {"*SNDFLDIVER", divergenceFocalLength},
}};

// Counts the bytes that do not continue a UTF-8 character, those whose top two bits are not 10. An
// accented letter stored as C3 A9 counts once: C3 is counted, A9 is skipped.
std::size_t codePoints(std::string_view utf8) {
    std::size_t count = 0;
    for (const char byte : utf8) {
        count += (static_cast<unsigned char>(byte) & 0xC0) != 0x80;
    }
    return count;
}

} // namespace

std::span<const PipeCommand> PipeCommandTable() {
    // The span views static storage and stays valid after the call.
    return kTable;
}

std::string dispatchPipeRequest(PipeCommandContext& context, std::string_view request) {
    // The command ends at the first NUL, as on the wire.
    request = request.substr(0, request.find('\0'));
    // The shortest names have four characters, so a shorter request cannot match. The count is in
    // characters, not bytes.
    if (codePoints(request) < 4) {
        return kErr;
    }
    std::string upper(request);
    // Only ASCII letters change, independent of the locale, and the length stays the same, so
    // argument offsets still fit. An exponent such as "1e3" reaches the handler as "1E3", which
    // still parses.
    for (char& ch : upper) {
        if (ch >= 'a' && ch <= 'z') {
            ch = static_cast<char>(ch - 'a' + 'A');
        }
    }
    for (const PipeCommand& command : kTable) {
        // Only the beginning has to match, which lets an argument follow the name directly. Text
        // after a command without an argument is ignored: "*ver?" is answered like "*VER".
        if (std::string_view(upper).starts_with(command.name)) {
            return command.handler(context, upper);
        }
    }
    return kErr;
}

} // namespace lumetra::remote
