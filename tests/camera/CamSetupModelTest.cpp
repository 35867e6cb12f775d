/*
 * These tests drive CamSetupModel as a user would, through clicks and finished edits, and also
 * through its setters, its timer call and its settings block. A fake host hands the model one fake
 * camera whose plain fields and call log show what reached the device, while a ScriptedResponder
 * collects the message texts that a step raised. A Page joins the two: it builds the host for a 4-
 * or 2-megapixel sensor, then the model on that host, then runs InitDialog, so a test starts from
 * an initialised page. The fake camera applies nothing by itself: a requested addressing mode or
 * pending area stays a request until the test copies it over. Expectations are then read from
 * three places: the camera's fields, the model's members and controls, and the responder's texts.
 */
#include "camera/CamSetupModel.h"
#include "camera/CImageRecord.h"
#include "platform/Archive.h"
#include "platform/MessageBox.h"
#include "resources/TabCamSetupIds.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace lumetra::camera;
using namespace lumetra::res::camsetup;
using lumetra::platform::ScriptedResponder;

namespace {

// A camera whose fields are plain values, with a log of the calls that change acquisition.
struct FakeCamera : CamSetupCamera {
    // The starting values describe a stopped camera on automatic exposure with 12 bits and no
    // addressing. Tests rely on them: 19375 lines, for example, is also what a 12-bit camera gets
    // for 200 ms, which matches the 0.2 seconds below.
    bool m_autoExposure = true;
    float m_exposure = 0.2f;
    // Milliseconds here but seconds in m_exposure above, as in the two setters. A test that mixes
    // them up is off by a factor of 1000.
    float m_requestedExposureMs = 100.0f;
    bool m_exposurePending = false;
    std::uint32_t m_lines = 19375;
    int m_sends = 0;
    int m_bits = 12;
    bool m_superSpeed = true;
    int m_rotation = 0;
    int m_flip = 0;
    int m_averaging = 0;
    int m_addressingMode = 0;
    // Kept apart from m_addressingMode on purpose: a request does not change the mode the camera
    // reports. A test that needs the mode in effect has to assign m_addressingMode itself.
    int m_requestedAddressingMode = 0;
    int m_requestedPixelFactor = 1;
    float m_pixelSize = 5.5f;
    float m_gain = 1.0f;
    bool m_running = false;
    bool m_grabStopRequest = false;
    AreaRect m_area{0, 0, 2048, 2048};
    AreaRect m_pendingArea{};
    // Set by setActiveArea and not cleared again by the fake, so it tells whether an area was ever
    // handed over as the current one.
    bool m_areaChanged = false;
    double m_darkWeight = 1.0;
    bool m_device = true;
    std::vector<std::string> log;

    bool autoExposure() const override { return m_autoExposure; }
    void setAutoExposure(bool on) override {
        m_autoExposure = on;
        // The log records mode, bits, orientation, averaging, addressing, gain and area calls.
        // Exposure times, line counts, the pixel factor, pixel size and dark weight leave no
        // entry, so the log cannot prove that those stayed untouched.
        log.push_back(on ? "auto" : "manual");
    }
    float exposureSeconds() const override { return m_exposure; }
    void setExposureSeconds(float s) override { m_exposure = s; }
    // Leaves m_exposure and m_sends alone, which lets a test tell this path from a direct set
    // followed by sendRegisters.
    void requestExposure(float ms) override {
        m_requestedExposureMs = ms;
        m_exposurePending = true;
    }
    void setExposureLines(std::uint32_t lines) override { m_lines = lines; }
    bool sendRegisters() override {
        // Counting the sends lets a test demand exactly one transfer for one edit, by comparing
        // the count before and after.
        ++m_sends;
        return true;
    }
    int bits() const override { return m_bits; }
    void setBits(int bits) override {
        m_bits = bits;
        log.push_back("bits " + std::to_string(bits));
    }
    bool superSpeed() const override { return m_superSpeed; }
    int rotation() const override { return m_rotation; }
    void setRotation(int d) override {
        m_rotation = d;
        log.push_back("rotation " + std::to_string(d));
    }
    int flip() const override { return m_flip; }
    void setFlip(int f) override {
        m_flip = f;
        log.push_back("flip " + std::to_string(f));
    }
    int averaging() const override { return m_averaging; }
    void setAveraging(int n) override {
        m_averaging = n;
        log.push_back("averaging " + std::to_string(n));
    }
    int addressingMode() const override { return m_addressingMode; }
    int requestedAddressingMode() const override { return m_requestedAddressingMode; }
    void setRequestedAddressingMode(int m) override {
        m_requestedAddressingMode = m;
        log.push_back("addressing " + std::to_string(m));
    }
    int requestedPixelFactor() const override { return m_requestedPixelFactor; }
    void setRequestedPixelFactor(int f) override { m_requestedPixelFactor = f; }
    void setPixelSize(float um) override { m_pixelSize = um; }
    float gain() const override { return m_gain; }
    void setGain(float g) override {
        m_gain = g;
        log.push_back("gain");
    }
    bool running() const override { return m_running; }
    bool grabStopRequest() const override { return m_grabStopRequest; }
    AreaRect area() const override { return m_area; }
    AreaRect pendingArea() const override { return m_pendingArea; }
    void setPendingArea(const AreaRect& a) override {
        // Storing here leaves m_area unchanged, so a test can see whether a rectangle was queued
        // for later or made current through setActiveArea.
        m_pendingArea = a;
        log.push_back("pending");
    }
    void setActiveArea(const AreaRect& a) override {
        m_area = a;
        m_areaChanged = true;
        log.push_back("area");
    }
    void setDarkWeight(double w) override { m_darkWeight = w; }
    bool deviceOpen() const override { return m_device; }
};

struct FakeHost : CamSetupHost {
    FakeCamera camera;
    int count = 1;
    bool four = true;
    bool capture = false;
    bool ir = false;
    bool m2Tools = false;
    int originReapplied = 0;
    float graphPixelSize = 0;
    std::string ribbonText;
    // -1 lies below the slider positions the tests expect, so a value of -1 means that the ribbon
    // was never updated.
    int ribbonSlider = -1;
    int settles = 0;

    CamSetupCamera& currentCamera() override { return camera; }
    int cameraCount() const override { return count; }
    // Follows count, so a test that sets count to 0 also gets the index -1 without a second step.
    int currentCameraIndex() const override { return count > 0 ? 0 : -1; }
    bool fourMegapixelSensor() const override { return four; }
    bool capturing() const override { return capture; }
    bool irFilterOn() const override { return ir; }
    bool m2ToolsOpen() const override { return m2Tools; }
    void reapplyFixedCrosshairOrigin() override { ++originReapplied; }
    void setProfileGraphPixelSize(float um) override { graphPixelSize = um; }
    void showRibbonExposure(const std::string& text, int slider) override {
        ribbonText = text;
        ribbonSlider = slider;
    }
    // Counts instead of waiting, which keeps the tests fast and lets one of them check how many
    // offsets were applied.
    void settleAfterOffset() override { ++settles; }
    void showLensCalibration() override { ++lensCalibrationShown; }
    int lensCalibrationShown = 0;
};

// A page freshly created on a camera of the given sensor.
FakeHost makeHost(bool fourMegapixel) {
    FakeHost host;
    host.four = fourMegapixel;
    // The fake camera's default area is 2048 rows high and suits the 4-megapixel sensor; the other
    // sensor has 1088 rows. Width is 2048 on both.
    host.camera.m_area = {0, 0, 2048, fourMegapixel ? 2048 : 1088};
    return host;
}

struct Page {
    // InitDialog runs in the constructor body, after both members exist, so it can already call
    // through the host into the camera.
    explicit Page(bool fourMegapixel) : host(makeHost(fourMegapixel)) { model.InitDialog(); }
    // host must stay declared before model. Members are built in declaration order whatever the
    // initialiser list says, and model is constructed from host.
    FakeHost host;
    CamSetupModel model{host};
};

} // namespace

// --- active area -------------------------------------------------------------------------------

struct AreaCase {
    const char* name;
    bool four;
    int addressing; // radio clicked first: 0 none, 1 average, 2 decimate
    // A control id, not the preset number that the settings block stores. The two differ: the
    // block holds 0 for the 128 area, 5 for the full one and 6 for a custom one.
    int presetRadio;
    std::string custom;    // "WxH" when the custom area is used
    // Strings rather than numbers, so that an empty one can mean "not typed" while "0" or "-10"
    // remains a real entry.
    std::string left, top; // offsets typed after the area, when given
    bool center;
    AreaRect expected;
    std::vector<std::string> messages;
};

// Rectangles are left, top, right, bottom with right and bottom exclusive. With average or
// decimate, sizes halve and the top is moved down by half the sensor height. Centring the 256 area
// on the 2-megapixel sensor with decimate gives a 128 square: left (1024-128)/2 = 448, top
// (544-128)/2 = 208, and 208+544 = 752, hence {448, 752, 576, 880}.
TEST(CamSetupModelArea, RectanglesHandedToTheCamera) {
    // Offset limits are the sensor size less the area size: 1088-512 = 576 for the top, 2048-256 =
    // 1792 for the left, and 1088-200 = 888 for the custom height of 200. An offset beyond its
    // limit is moved to the limit and reported, while a negative one becomes 0 and is reported
    // too.
    const std::vector<AreaCase> cases = {
        {"4MP full", true, 0, kAreaFull, "", "", "", false, {0, 0, 2048, 2048}, {}},
        {"2MP full", false, 0, kAreaFull, "", "", "", false, {0, 0, 2048, 1088}, {}},
        {"2MP decimate full", false, 2, kAreaFull, "", "", "", false, {0, 544, 1024, 1088}, {}},
        {"4MP average full", true, 1, kAreaFull, "", "", "", false, {0, 1024, 1024, 2048}, {}},
        {"4MP 512", true, 0, kArea512, "", "", "", false, {0, 0, 512, 512}, {}},
        {"4MP average 1024 halves",
         true,
         1,
         kArea1024,
         "",
         "",
         "",
         false,
         {0, 1024, 512, 1536},
         {}},
        {"2MP 768", false, 0, kArea768, "", "", "", false, {0, 0, 768, 768}, {}},
        {"2MP 512 top 700",
         false,
         0,
         kArea512,
         "",
         "",
         "700",
         false,
         {0, 576, 512, 1088},
         {"Invalid Top value. Maximum value is 576."}},
        {"4MP 256 left 1900",
         true,
         0,
         kArea256,
         "",
         "1900",
         "",
         false,
         {1792, 0, 2048, 256},
         {"Invalid Left value. Maximum value is 1792."}},
        {"2MP 256 offsets", false, 0, kArea256, "", "100", "50", false, {100, 50, 356, 306}, {}},
        {"negative left",
         true,
         0,
         kArea128,
         "",
         "-10",
         "",
         false,
         {0, 0, 128, 128},
         {"Invalid Left value. Minimum value is 0."}},
        {"negative top",
         false,
         0,
         kArea128,
         "",
         "",
         "-3",
         false,
         {0, 0, 128, 128},
         {"Invalid Top value. Minimum value is 0."}},
        {"2MP 256 center", false, 0, kArea256, "", "", "", true, {896, 416, 1152, 672}, {}},
        {"2MP decimate 256 center", false, 2, kArea256, "", "", "", true, {448, 752, 576, 880}, {}},
        {"4MP custom", true, 0, kAreaCustom, "1500x800", "", "", false, {0, 0, 1500, 800}, {}},
        {"2MP custom offsets",
         false,
         0,
         kAreaCustom,
         "300x200",
         "1000",
         "1000",
         false,
         {1000, 888, 1300, 1088},
         {"Invalid Top value. Maximum value is 888."}},
        {"4MP decimate custom",
         true,
         2,
         kAreaCustom,
         "1024x1024",
         "",
         "",
         false,
         {0, 1024, 1024, 2048},
         {}},
    };
    for (const AreaCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Created before the page and renewed for every case, so the texts compared at the end
        // belong to this case alone.
        ScriptedResponder responder;
        Page page(c.four);
        CamSetupModel& m = page.model;
        if (c.addressing == 1) {
            m.click(kAddressingAverage);
        } else if (c.addressing == 2) {
            m.click(kAddressingDecimate);
        }
        // Decimate and Average modes are applied to a stopped camera as requested.
        page.host.camera.m_addressingMode = page.host.camera.m_requestedAddressingMode;
        // The order of the steps matters. Addressing comes first because it sets the scale of the
        // sizes, then the size, then the offsets, whose limits depend on that size.
        m.click(c.presetRadio);
        if (!c.custom.empty()) {
            const auto x = c.custom.find('x');
            // Width and height are committed one after the other, as a user would do it, so the
            // model passes through a state with the new width and the old height.
            m.editFinished(kWidthEdit, c.custom.substr(0, x), false);
            m.editFinished(kHeightEdit, c.custom.substr(x + 1), false);
        }
        if (!c.left.empty()) {
            m.editFinished(kLeftEdit, c.left, false);
        }
        if (!c.top.empty()) {
            m.editFinished(kTopEdit, c.top, false);
        }
        if (c.center) {
            m.click(kCenter);
        }
        // The camera is stopped in every case, so the rectangle is looked for in the pending area.
        EXPECT_EQ(page.host.camera.m_pendingArea, c.expected);
        EXPECT_EQ(responder.texts(), c.messages);
        const AreaRect& a = page.host.camera.m_pendingArea;
        // These bounds hold for every case whatever its expected rectangle says, so a mistaken row
        // added to the table that leaves the sensor still fails.
        EXPECT_GE(a.left, 0);
        EXPECT_GE(a.top, 0);
        EXPECT_LE(a.right, 2048);
        EXPECT_LE(a.bottom, c.four ? 2048 : 1088);
    }
}

// The model keeps offsets relative to the reduced image, while the camera gets them moved down.
// Here m_areaTop is 208 and the pending top is 208+544 = 752. Mixing the two would add the 544
// twice when a stored offset is applied again.
TEST(CamSetupModelArea, CenterStoresUnshiftedOffsetsAndLocksTheOffsetFields) {
    Page page(false);
    CamSetupModel& m = page.model;
    // The test leaves the camera's reported mode at 0, yet the rectangle below is the decimated
    // one: the requested mode is enough to scale and shift it.
    m.click(kAddressingDecimate);
    m.click(kArea256);
    m.click(kCenter);
    EXPECT_EQ(m.m_areaLeft, 448);
    EXPECT_EQ(m.m_areaTop, 208);
    EXPECT_EQ(m.m_centered, 1);
    // A centred area has computed offsets, so the fields and their labels are locked until
    // centring is switched off again.
    EXPECT_FALSE(m.isEnabled(kLeftEdit));
    EXPECT_FALSE(m.isEnabled(kTopLabel));
    m.click(kCenter);
    EXPECT_EQ(m.m_centered, 0);
    EXPECT_TRUE(m.isEnabled(kLeftEdit));
    // Turning it off keeps the centred place.
    EXPECT_EQ(page.host.camera.m_pendingArea, (AreaRect{448, 752, 576, 880}));
}

// A running camera takes a new area through setActiveArea, a stopped one through the pending area.
// The choice is made at the moment of the click from running() and grabStopRequest().
TEST(CamSetupModelArea, RunningCameraGetsTheAreaAsChanged) {
    Page page(true);
    page.host.camera.m_running = true;
    page.model.click(kArea512);
    EXPECT_TRUE(page.host.camera.m_areaChanged);
    EXPECT_EQ(page.host.camera.m_area, (AreaRect{0, 0, 512, 512}));
    // An area left pending here would be a second copy of the request, applied later on top of the
    // current one.
    EXPECT_TRUE(page.host.camera.m_pendingArea.empty());
    // While the grab thread is asked to stop, the area waits for the stop.
    page.host.camera.m_grabStopRequest = true;
    page.model.click(kArea256);
    EXPECT_EQ(page.host.camera.m_pendingArea, (AreaRect{0, 0, 256, 256}));
}

// Sizes are forced into 1 to sensor size, so 3000x0 becomes 2048x1. The larger side picks the dark
// weight: below 1024 it is 0.5, from 1024 it is 0.3, and at 2048 it is 0.1. That is why 100x1024
// gives 0.3 although it has few pixels, and 1023x1023 still gives 0.5.
TEST(CamSetupModelArea, CustomSizeClampsAndDarkWeights) {
    struct Case {
        bool four;
        int width, height;
        int appliedWidth, appliedHeight;
        double weight;
    };
    const Case cases[] = {
        {true, 3000, 0, 2048, 1, 0.1},        {true, 1500, 800, 1500, 800, 0.3},
        {true, 800, 800, 800, 800, 0.5},      {false, 2048, 1088, 2048, 1088, 0.1},
        {false, 1023, 1023, 1023, 1023, 0.5}, {false, 100, 1024, 100, 1024, 0.3},
        {false, 2048, 5000, 2048, 1088, 0.1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        Page page(c.four);
        page.model.click(kAreaCustom);
        // The members are written directly because the edit fields would refuse values outside the
        // sensor with a message. This way ApplyCustomSize has to do the clamping itself.
        page.model.m_areaWidth = c.width;
        page.model.m_areaHeight = c.height;
        page.model.ApplyCustomSize();
        EXPECT_EQ(page.model.m_areaWidth, c.appliedWidth);
        EXPECT_EQ(page.model.m_areaHeight, c.appliedHeight);
        // The clamped number must return to the edit field, or the page would go on showing a size
        // that the camera does not use.
        EXPECT_EQ(page.model.text(kWidthEdit), std::to_string(c.appliedWidth));
        EXPECT_DOUBLE_EQ(page.host.camera.m_darkWeight, c.weight);
    }
}

// The presets follow the same size steps as the custom areas: 768 is still below 1024 and gets
// 0.5, 1024 gets 0.3, and the full sensor gets 0.1.
TEST(CamSetupModelArea, PresetDarkWeights) {
    const std::pair<int, double> cases[] = {{kArea128, 0.5}, {kArea256, 0.5},  {kArea512, 0.5},
                                            {kArea768, 0.5}, {kArea1024, 0.3}, {kAreaFull, 0.1}};
    for (auto [radio, weight] : cases) {
        Page page(true);
        page.model.click(radio);
        EXPECT_DOUBLE_EQ(page.host.camera.m_darkWeight, weight) << radio;
        // Among the presets, the full area alone raises this flag.
        EXPECT_EQ(page.model.m_fullOrCustomArea, radio == kAreaFull ? 1 : 0);
    }
}

// An edit outside the range is refused rather than clamped: the message names the range and the
// member keeps its previous value. This differs from ApplyCustomSize, which clamps silently.
TEST(CamSetupModelArea, DataExchangeRefusesSizesOutsideTheSensor) {
    ScriptedResponder responder;
    Page page(false);
    page.model.click(kAreaCustom);
    page.model.editFinished(kHeightEdit, "2000", false);
    page.model.editFinished(kWidthEdit, "abc", false);
    EXPECT_EQ(responder.texts(), (std::vector<std::string>{"Enter an integer between 1 and 1088.",
                                                           "Enter a number."}));
    // Both members still hold the full 2048x1088 that the page had before the two refused entries.
    EXPECT_EQ(page.model.m_areaHeight, 1088);
    EXPECT_EQ(page.model.m_areaWidth, 2048);

    // The earlier messages are dropped so that the next comparison sees the new one alone.
    responder.clear();
    page.model.click(kAddressingDecimate);
    page.model.click(kAreaCustom);
    // With decimate the largest width is 2048/2 = 1024, so 1025 is the first value refused.
    page.model.editFinished(kWidthEdit, "1025", false);
    EXPECT_EQ(responder.texts(),
              (std::vector<std::string>{"Enter an integer between 1 and 1024."}));
}

// --- labels
// ---------------------------------------------------------------------------------------

TEST(CamSetupModelLabels, FollowAddressingAndSensor) {
    // Labels show the size of the resulting image, so they halve with average and decimate. The
    // last label also follows the sensor: 2048x1088 becomes 1024x544 on the smaller one.
    struct Case {
        bool four;
        int radio;
        std::vector<std::string> labels;
    };
    const Case cases[] = {
        {true,
         kAddressingNone,
         {"128x128", "256x256", "512x512", "768x768", "1024x1024", "2048x2048"}},
        {false,
         kAddressingNone,
         {"128x128", "256x256", "512x512", "768x768", "1024x1024", "2048x1088"}},
        {false,
         kAddressingDecimate,
         {"64x64", "128x128", "256x256", "384x384", "512x512", "1024x544"}},
        {true,
         kAddressingAverage,
         {"64x64", "128x128", "256x256", "384x384", "512x512", "1024x1024"}},
    };
    // The ids are in the same order as the labels of a case, since the loop pairs them by index.
    const int radios[] = {kArea128, kArea256, kArea512, kArea768, kArea1024, kAreaFull};
    for (const Case& c : cases) {
        Page page(c.four);
        // Going through decimate first makes the labels change before the tested click. Without
        // it, the cases without addressing would pass even if the labels were never restored.
        page.model.click(kAddressingDecimate);
        page.model.click(c.radio);
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(page.model.text(radios[i]), c.labels[i]);
        }
        // Two changes of addressing must leave the selected area selected; they change its scale,
        // not the choice.
        EXPECT_TRUE(page.model.isChecked(kAreaFull));
    }
}

// --- exposure
// -------------------------------------------------------------------------------------

TEST(CamSetupModelExposure, TypedValuesAreClampedAndSent) {
    // The range is 0.06 to 200 ms. A minus sign is dropped without a message, so "-5" means 5 ms,
    // whereas 0, 500, "nan" and plain text are brought into range with a message. The line count
    // depends on the bit depth too: 200 ms is 19375 lines at 12 bits and 23251 at 10 bits.
    struct Case {
        const char* typed;
        int bits;
        float applied;
        std::uint32_t lines;
        bool message;
    };
    const Case cases[] = {
        {"-5", 12, 5.0f, 480, false},         {"0", 12, 0.06f, 1, true},
        {"500", 12, 200.0f, 19375, true},     {"200", 12, 200.0f, 19375, false},
        {"200", 10, 200.0f, 23251, false},    {"0.06", 12, 0.06f, 1, false},
        {"nan", 12, 0.06f, 1, true},          {"junk", 12, 0.06f, 1, true},
        {"12.345", 12, 12.345f, 1191, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        ScriptedResponder responder;
        Page page(true);
        // Has to precede the edit, because the line count is worked out from the bit depth that
        // the camera reports at that time.
        page.host.camera.m_bits = c.bits;
        page.model.click(kManual);
        // Read after the click on manual, since switching the mode may send registers of its own
        // and the edit alone is being counted.
        const int sends = page.host.camera.m_sends;
        page.model.editFinished(kExposureEdit, c.typed, true);
        EXPECT_FLOAT_EQ(page.model.m_exposureMs, c.applied);
        EXPECT_FLOAT_EQ(page.host.camera.m_exposure, c.applied / 1000.0f);
        EXPECT_EQ(page.host.camera.m_lines, c.lines);
        EXPECT_EQ(page.host.camera.m_sends, sends + 1);
        char shown[32];
        // The expected text goes through the same format as the display, so a value such as 12.345
        // needs no assumption about how its last digit rounds.
        std::snprintf(shown, sizeof shown, "%0.2f", c.applied);
        EXPECT_EQ(page.model.text(kExposureEdit), shown);
        EXPECT_EQ(page.host.ribbonText, shown);
        if (c.message) {
            EXPECT_EQ(
                responder.texts(),
                (std::vector<std::string>{"Exposure time must be between 0.06 ms and 200.00 ms."}));
        } else {
            EXPECT_TRUE(responder.texts().empty());
        }
    }
}

// With a running camera the new exposure is left as a request in milliseconds, and no registers
// are sent from the page. The value is rounded to two decimals first, so 12.3456 arrives as 12.35.
TEST(CamSetupModelExposure, RunningCameraGetsARequestInsteadOfABlock) {
    Page page(true);
    page.host.camera.m_running = true;
    const int sends = page.host.camera.m_sends;
    page.model.SetExposureTime(12.3456f, false);
    EXPECT_TRUE(page.host.camera.m_exposurePending);
    EXPECT_FLOAT_EQ(page.host.camera.m_requestedExposureMs, 12.35f);
    EXPECT_EQ(page.host.camera.m_sends, sends);
    // The divisor is the width of the exposure range, 200.00 - 0.06 = 199.94, and the quotient of
    // about 6.18 is cut down to 6.
    EXPECT_EQ(page.host.ribbonSlider, 6); // floor(12.35 * 100 / 199.94)
}

// A new bit depth changes how many lines a given time takes, so a manual exposure has to be worked
// out again after it. Under automatic exposure the camera owns the line count and the page must
// not overwrite it.
TEST(CamSetupModelExposure, BitDepthReappliesManualExposureOnly) {
    Page page(true);
    page.model.click(kAdc10);
    EXPECT_EQ(page.host.camera.m_bits, 10);
    EXPECT_EQ(page.host.camera.m_lines, 19375u) << "automatic exposure leaves the lines alone";
    page.model.click(kManual);
    page.model.editFinished(kExposureEdit, "200", false);
    // Starting from 200 ms typed at 10 bits, the change to 12 gives 19375 lines and the change
    // back gives 23251, while the exposure time itself stays the same.
    page.model.SetAdcBits(12);
    EXPECT_EQ(page.host.camera.m_lines, 19375u);
    page.model.SetAdcBits(10);
    EXPECT_EQ(page.host.camera.m_lines, 23251u);
    // 11 is neither of the two supported depths, so both the camera and the radio keep 10.
    page.model.SetAdcBits(11);
    EXPECT_EQ(page.host.camera.m_bits, 10);
    EXPECT_TRUE(page.model.isChecked(kAdc10));
}

// The exposure field can be edited in manual mode alone. In automatic mode it is a display that
// OnTimer refills from the camera, here from 0.0421 seconds to "42.10" ms.
TEST(CamSetupModelExposure, AutoExposureToggleAndTimerDisplay) {
    Page page(true);
    EXPECT_FALSE(page.model.isEnabled(kExposureEdit));
    page.model.OnToggleAutoExposure();
    EXPECT_FALSE(page.host.camera.m_autoExposure);
    EXPECT_TRUE(page.model.isChecked(kManual));
    EXPECT_TRUE(page.model.isEnabled(kExposureEdit));
    // The toggle must bring the page back to automatic, since the timer display below is checked
    // in that mode.
    page.model.OnToggleAutoExposure();
    EXPECT_TRUE(page.model.isChecked(kAuto));

    page.host.camera.m_exposure = 0.0421f;
    page.model.OnTimer();
    EXPECT_EQ(page.model.text(kExposureEdit), "42.10");
    EXPECT_EQ(page.host.ribbonText, "42.10");
    // Without an open device the display keeps its value.
    page.host.camera.m_device = false;
    page.host.camera.m_exposure = 0.1f;
    page.model.OnTimer();
    EXPECT_EQ(page.model.text(kExposureEdit), "42.10");
}

// A camera connected behind a page that already shows manual exposure comes up automatic: the
// page's manual mode must still reach it.
TEST(CamSetupModelExposure, ModeReachesACameraTheRadiosDoNotDescribe) {
    for (const bool on : {false, true}) {
        SCOPED_TRACE(on);
        Page page(true);
        page.model.SetAutoExposure(on);
        // Changes the camera behind the model's back, so the radios and the camera now disagree.
        page.host.camera.m_autoExposure = !on;
        // The same call as before must not be skipped as already done. A shortcut that compares
        // with the radios instead of the camera would leave the camera in the other mode.
        page.model.SetAutoExposure(on);
        EXPECT_EQ(page.host.camera.m_autoExposure, on);
        EXPECT_EQ(page.model.isChecked(kAuto), on);
        EXPECT_EQ(page.model.isEnabled(kExposureEdit), !on);
    }
}

// --- gain and PMF
// ---------------------------------------------------------------------------------

TEST(CamSetupModelGain, ClampedSilently) {
    // Gain is held between 1 and 10. Text that is not a number, and NaN, which fails every
    // ordinary comparison, both end at 1.
    const std::pair<const char*, float> cases[] = {
        {"25", 10.0f}, {"0.2", 1.0f}, {"3.5", 3.5f}, {"nan", 1.0f}, {"x", 1.0f}};
    for (auto [typed, applied] : cases) {
        ScriptedResponder responder;
        Page page(true);
        page.model.editFinished(kGainEdit, typed, false);
        EXPECT_FLOAT_EQ(page.host.camera.m_gain, applied) << typed;
        EXPECT_FLOAT_EQ(page.model.m_gain, applied);
        // Unlike exposure and PMF, gain is corrected without telling the user.
        EXPECT_TRUE(responder.texts().empty());
    }
}

// The pixel size is PMF x 5.5 x pixel factor, where average and decimate have a factor of 2: a PMF
// of 2 gives 11 without addressing and 2 x 5.5 x 2 = 22 with it. The limits 0.001 and 1000 are
// themselves allowed, so 1000.0 raises no message and 1000.5 does.
TEST(CamSetupModelPmf, ClampsWithMessagesAndScalesThePixel) {
    struct Case {
        const char* typed;
        int addressingRadio;
        float pmf;
        float pixelSize;
        const char* message;
    };
    const Case cases[] = {
        {"0", kAddressingNone, 0.001f, 0.0055f, "Please enter a value bigger than 0.001."},
        {"-3", kAddressingNone, 0.001f, 0.0055f, "Please enter a value bigger than 0.001."},
        {"1000.0", kAddressingNone, 1000.0f, 5500.0f, nullptr},
        {"1000.5", kAddressingNone, 1000.0f, 5500.0f, "Please enter a value less than 1000.0."},
        {"2", kAddressingDecimate, 2.0f, 22.0f, nullptr},
        {"2", kAddressingNone, 2.0f, 11.0f, nullptr},
        {"2", kAddressingAverage, 2.0f, 22.0f, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        ScriptedResponder responder;
        Page page(true);
        page.model.click(c.addressingRadio);
        page.model.editFinished(kPmfEdit, c.typed, true);
        EXPECT_FLOAT_EQ(page.model.m_pmf, c.pmf);
        EXPECT_FLOAT_EQ(page.host.camera.m_pixelSize, c.pixelSize);
        // The profile graph must receive the same pixel size as the camera, or its scale would no
        // longer match the image.
        EXPECT_FLOAT_EQ(page.host.graphPixelSize, c.pixelSize);
        if (c.message) {
            EXPECT_EQ(responder.texts(), std::vector<std::string>{c.message});
        } else {
            EXPECT_TRUE(responder.texts().empty());
        }
    }
}

// The pixel size is computed from the rounded factor, not from the argument: 1.23456 becomes
// 1.235, and 1.235 x 5.5 is what the camera gets.
TEST(CamSetupModelPmf, SetterRoundsToThreeDecimals) {
    Page page(true);
    page.model.SetPixelMultiplicationFactor(1.23456f);
    EXPECT_FLOAT_EQ(page.model.m_pmf, 1.235f);
    EXPECT_FLOAT_EQ(page.host.camera.m_pixelSize, 1.235f * 5.5f);
}

// --- setters with invalid values
// -------------------------------------------------------------------

TEST(CamSetupModelSetters, IgnoreValuesOutsideTheirSets) {
    ScriptedResponder responder;
    Page page(true);
    // A valid value other than the default comes first. If the bad value that follows were turned
    // into the default instead of being ignored, the check would notice.
    page.model.SetRotation(90);
    page.model.SetRotation(45);
    EXPECT_EQ(page.host.camera.m_rotation, 90);
    EXPECT_TRUE(page.model.isChecked(kRotate90));
    page.model.SetAveraging(5);
    page.model.SetAveraging(3);
    EXPECT_EQ(page.host.camera.m_averaging, 5);
    EXPECT_TRUE(page.model.isChecked(kAverage5));
    // Area codes run from 0 to 6, so 7 is the first one outside the set and the full area stays
    // selected.
    page.model.SetActiveArea(7, 10, 10);
    EXPECT_TRUE(page.model.isChecked(kAreaFull));
    // Addressing 3 is the one rejected value here that tells the user. The request to the camera
    // still stays at 0.
    page.model.SetPixelAddressing(3);
    EXPECT_EQ(responder.texts(),
              (std::vector<std::string>{"Load settings detected a binning settings. This "
                                        "functionality is not implemented. Please contact the "
                                        "support team."}));
    EXPECT_EQ(page.host.camera.m_requestedAddressingMode, 0);
}

// The flip code adds 1 for horizontal and 2 for vertical, and a click toggles its own part: 1,
// then 1+2 = 3, then 3-1 = 2. The vertical flip therefore survives when the horizontal one is
// switched off.
TEST(CamSetupModelSetters, FlipCodes) {
    Page page(true);
    page.model.click(kFlipHorizontal);
    EXPECT_EQ(page.host.camera.m_flip, 1);
    page.model.click(kFlipVertical);
    EXPECT_EQ(page.host.camera.m_flip, 3);
    page.model.click(kFlipHorizontal);
    EXPECT_EQ(page.host.camera.m_flip, 2);
    EXPECT_FALSE(page.model.isChecked(kFlipHorizontal));
    EXPECT_TRUE(page.model.isChecked(kFlipVertical));
}

// Code 6 selects the custom area and takes its size from the two further arguments. The setter
// must leave the page as clicks would: radio moved, fields enabled and rectangle sent.
TEST(CamSetupModelSetters, CustomAreaThroughTheSetter) {
    Page page(true);
    page.model.SetActiveArea(6, 640, 480);
    EXPECT_TRUE(page.model.isChecked(kAreaCustom));
    EXPECT_FALSE(page.model.isChecked(kAreaFull));
    EXPECT_EQ(page.host.camera.m_pendingArea, (AreaRect{0, 0, 640, 480}));
    EXPECT_EQ(page.model.m_areaPreset, 6);
    EXPECT_TRUE(page.model.isEnabled(kWidthEdit));
}

// --- enable rules ------------------------------------------------------------------------------

TEST(CamSetupModelEnable, RulesAsAFunctionOfState) {
    // The defaults describe the plain page with one fast camera at 12 bits, so a case names just
    // what departs from it and its expectations can be put down to that change.
    struct State {
        const char* name;
        int cameras = 1;
        bool background = false;
        bool m2Layout = false;
        bool m2Tools = false;
        bool ir = false;
        bool superSpeed = true;
        int bits = 12;
        bool average = false;
        bool custom = false;
        bool center = false;
    };
    struct Expect {
        int id;
        bool enabled;
    };
    // Several conditions can each disable a control. The 10-bit radio needs a fast link, no IR
    // filter, no averaging by addressing, no background subtraction and no open M2 tools. The
    // 10-bit and average settings exclude each other, which two of the cases check from either
    // side.
    const std::vector<std::pair<State, std::vector<Expect>>> cases = {
        {{"plain"},
         {{kAuto, true},
          {kExposureEdit, false},
          {kRotate90, true},
          {kArea512, true},
          {kAreaFull, true},
          {kWidthEdit, false},
          {kTopEdit, false},
          {kAdc10, true},
          {kAddressingAverage, true},
          {kAdc12, true},
          {kPmfEdit, true}}},
        {{.name = "background", .background = true},
         {{kRotate90, false},
          {kFlipVertical, false},
          {kArea512, false},
          {kAreaFull, false},
          {kAdc10, false},
          {kAdc12, false},
          {kAddressingAverage, false},
          {kAddressingNone, false},
          {kAverage5, true},
          {kGainEdit, true}}},
        {{.name = "m2 layout", .m2Layout = true},
         {{kRotate90, false},
          {kArea1024, false},
          {kAreaFull, true},
          {kCenter, false},
          {kAddressingNone, true}}},
        {{.name = "m2 tools", .m2Tools = true},
         {{kAddressingNone, false},
          {kAddressingDecimate, false},
          {kPmfEdit, false},
          {kAdc10, false},
          {kAddressingAverage, false},
          {kRotate90, true}}},
        {{.name = "usb2", .superSpeed = false}, {{kAdc10, false}, {kAdc12, true}}},
        {{.name = "ir", .ir = true}, {{kAdc10, false}}},
        {{.name = "10 bit", .bits = 10}, {{kAddressingAverage, false}, {kAdc10, true}}},
        {{.name = "average", .average = true}, {{kAdc10, false}}},
        {{.name = "custom", .custom = true},
         {{kWidthEdit, true}, {kTimesLabel, true}, {kLeftEdit, true}, {kTopLabel, true}}},
        {{.name = "custom centred", .custom = true, .center = true},
         {{kWidthEdit, true}, {kLeftEdit, false}}},
        {{.name = "custom background", .background = true, .custom = true},
         {{kWidthEdit, false}, {kLeftEdit, false}}},
        {{.name = "no camera", .cameras = 0},
         {{kAuto, false}, {kGainEdit, false}, {kAreaFull, false}, {kAdc10, true}}},
        {{.name = "no camera ir", .cameras = 0, .ir = true}, {{kAdc10, false}}},
    };
    for (const auto& [s, expects] : cases) {
        SCOPED_TRACE(s.name);
        Page page(true);
        FakeHost& h = page.host;
        // The clicks come before the state is changed below, so they act on a page whose controls
        // are still in the plain state.
        if (s.average) {
            page.model.click(kAddressingAverage);
        }
        if (s.custom) {
            page.model.click(kAreaCustom);
        }
        if (s.center) {
            page.model.click(kCenter);
        }
        // These values change without the model being told, as they can in the program.
        // EnableControls must therefore work out the whole state afresh instead of adjusting what
        // it had.
        h.count = s.cameras;
        h.m2Tools = s.m2Tools;
        h.ir = s.ir;
        h.camera.m_superSpeed = s.superSpeed;
        h.camera.m_bits = s.bits;
        page.model.m_backgroundSubtraction = s.background;
        page.model.m_m2Layout = s.m2Layout;
        page.model.EnableControls();
        for (const Expect& e : expects) {
            EXPECT_EQ(page.model.isEnabled(e.id), e.enabled) << "control " << e.id;
        }
    }
}

// Controls can also change outside EnableControls. The average radio begins disabled and is
// enabled by the first timer call, which checks the layout flag again on later calls, so a change
// of the flag shows at the next tick.
TEST(CamSetupModelEnable, TimerUsesTheLayoutFlagAndActiveAreaSwitch) {
    Page page(true);
    EXPECT_FALSE(page.model.isEnabled(kAddressingAverage)) << "disabled in the template";
    page.model.OnTimer();
    EXPECT_TRUE(page.model.isEnabled(kAddressingAverage));
    page.model.m_m2Layout = 1;
    page.model.OnTimer();
    EXPECT_FALSE(page.model.isEnabled(kAddressingAverage));
    // Put back before the next part, because the layout flag also disables area controls and would
    // hide what EnableActiveAreaControls does.
    page.model.m_m2Layout = 0;

    page.model.click(kAreaCustom);
    page.model.EnableActiveAreaControls(false);
    EXPECT_FALSE(page.model.isEnabled(kAreaCustom));
    EXPECT_FALSE(page.model.isEnabled(kWidthEdit));
    EXPECT_FALSE(page.model.isEnabled(kLeftEdit));
    // Switching the group on again does not enable everything blindly: the width and offset fields
    // return because a custom, uncentred area is still selected.
    page.model.EnableActiveAreaControls(true);
    EXPECT_TRUE(page.model.isEnabled(kWidthEdit));
    EXPECT_TRUE(page.model.isEnabled(kLeftEdit));

    // Locks rotation and flip together, since both change how the image lies.
    page.model.LockOrientationControls(true);
    EXPECT_FALSE(page.model.isEnabled(kRotate180));
    EXPECT_FALSE(page.model.isEnabled(kFlipHorizontal));
    page.model.LockOrientationControls(false);
    EXPECT_TRUE(page.model.isEnabled(kRotate180));
}

// --- settings block
// --------------------------------------------------------------------------------

TEST(CamSetupBlockCodec, FiftyTwoLittleEndianBytes) {
    // The values are picked to expose mistakes in the layout: the top offset has four different
    // bytes, which shows their order, the left one is negative, and the two flips differ, so
    // swapped flags would be seen.
    CamSetupBlock b;
    b.autoExposure = false;
    b.exposureMs = 1.0f;
    b.rotation = 270;
    b.flipHorizontal = true;
    b.averaging = 10;
    b.areaPreset = 6;
    b.left = -2;
    b.top = 0x01020304;
    b.center = true;
    b.areaWidth = 640;
    b.areaHeight = 480;
    b.pixelAddressing = 2;
    b.gain = 2.5f;
    b.bits = 10;
    b.pmf = 0.5f;
    const auto bytes = b.encode();
    // The bytes are written out because a round trip alone would still pass if encode and decode
    // changed together, and saved settings would then no longer load.
    const std::array<std::uint8_t, 52> golden = {
        0x00, 0x00, 0x00, 0x80, 0x3F, 0x0E, 0x01, 0x00, 0x00, 0x01, 0x00, 0x0A, 0x00,
        0x00, 0x00, 0x06, 0x00, 0x00, 0x00, 0xFE, 0xFF, 0xFF, 0xFF, 0x04, 0x03, 0x02,
        0x01, 0x01, 0x80, 0x02, 0x00, 0x00, 0xE0, 0x01, 0x00, 0x00, 0x02, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x20, 0x40, 0x0A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x3F};
    EXPECT_EQ(bytes, golden);
    const auto back = CamSetupBlock::decode(bytes);
    ASSERT_TRUE(back);
    // Encoding the decoded block again compares all stored fields at once.
    EXPECT_EQ(back->encode(), golden);
    // A block one byte short yields no value at all rather than a partly filled one.
    EXPECT_FALSE(CamSetupBlock::decode(std::span(bytes).first(51)));
}

// Settings made by hand on one page go through the encoded bytes into a fresh page, which must
// then store the same bytes. Everything is moved off its default first, because a setting lost on
// the way would otherwise look correct.
TEST(CamSetupModelSettings, StoreThenLoadRestoresThePage) {
    ScriptedResponder responder;
    Page first(false);
    CamSetupModel& m = first.model;
    m.click(kManual);
    m.editFinished(kExposureEdit, "12.5", true);
    m.click(kRotate180);
    m.click(kFlipVertical);
    m.click(kAverage10);
    m.click(kAdc10);
    m.click(kAddressingDecimate);
    // The fake keeps a request apart from the mode in effect, so the test plays the part of the
    // camera here.
    first.host.camera.m_addressingMode = 2;
    m.click(kAreaCustom);
    m.editFinished(kWidthEdit, "300", false);
    m.editFinished(kHeightEdit, "200", false);
    m.editFinished(kLeftEdit, "40", false);
    m.editFinished(kTopEdit, "30", false);
    m.editFinished(kGainEdit, "2.25", false);
    m.editFinished(kPmfEdit, "1.5", false);
    const CamSetupBlock stored = m.StoreBlock();
    EXPECT_EQ(stored.areaPreset, 6);
    EXPECT_EQ(stored.left, 40);
    // Stored offsets are the ones the user typed. The shift for decimate is added when they are
    // applied, so the expected rectangle further down has its top at 544+30 = 574 and its bottom
    // at 574+200 = 774.
    EXPECT_EQ(stored.top, 30);
    EXPECT_EQ(stored.pixelAddressing, 2);

    Page second(false);
    second.host.camera.m_addressingMode = 2; // a stopped camera reports its requested mode back
    const auto decoded = CamSetupBlock::decode(stored.encode());
    ASSERT_TRUE(decoded);
    second.model.LoadBlock(*decoded);
    // The streamed text is evaluated on failure alone, when there is a message to take; on an
    // empty list front() would be undefined.
    EXPECT_TRUE(responder.texts().empty()) << responder.texts().front();
    const FakeCamera& c = second.host.camera;
    EXPECT_FALSE(c.m_autoExposure);
    EXPECT_FLOAT_EQ(second.model.m_exposureMs, 12.5f);
    EXPECT_EQ(c.m_rotation, 180);
    EXPECT_EQ(c.m_flip, 2);
    EXPECT_EQ(c.m_averaging, 10);
    EXPECT_EQ(c.m_bits, 10);
    EXPECT_EQ(c.m_requestedAddressingMode, 2);
    EXPECT_EQ(c.m_pendingArea, (AreaRect{40, 574, 340, 774}));
    EXPECT_FLOAT_EQ(c.m_gain, 2.25f);
    EXPECT_FLOAT_EQ(second.model.m_pmf, 1.5f);
    // PMF 1.5 x 5.5 x 2 for decimate gives 16.5, so the factor must be in place by the end of the
    // load.
    EXPECT_FLOAT_EQ(c.m_pixelSize, 16.5f);
    // The last step hands the full sensor to the camera as its current area.
    EXPECT_EQ(c.m_area, (AreaRect{0, 544, 1024, 1088}));
    EXPECT_TRUE(c.m_areaChanged);
    // The camera's current area is now the full sensor, yet the page must still store the custom
    // area, or saving after a load would lose the user's choice.
    EXPECT_EQ(second.model.StoreBlock().encode(), stored.encode());
}

// A load first resets the page and then applies the block in a fixed order. Bits and addressing
// precede the area, since the addressing sets the scale at which the area is applied.
TEST(CamSetupModelSettings, LoadAppliesInOrder) {
    ScriptedResponder responder;
    Page page(false);
    CamSetupBlock b;
    b.autoExposure = false;
    b.rotation = 90;
    b.flipHorizontal = true;
    b.averaging = 2;
    b.bits = 10;
    b.pixelAddressing = 2;
    b.areaPreset = 2;
    b.gain = 3.0f;
    // Drops the calls made while the page was created.
    page.host.camera.log.clear();
    page.model.LoadBlock(b);
    std::vector<std::string> order;
    // The calls of the reset come first; keep what follows the first "manual".
    const auto& log = page.host.camera.log;
    auto it = std::find(log.begin(), log.end(), "manual");
    // Stops the test here if the mode never arrived; the loop below would otherwise compare an
    // empty list and hide the reason.
    ASSERT_NE(it, log.end());
    for (; it != log.end(); ++it) {
        // Pending areas and gain are left out of the comparison, so this test does not fix their
        // place in the sequence.
        if (*it != "pending" && *it != "gain") {
            order.push_back(*it);
        }
    }
    EXPECT_EQ(order, (std::vector<std::string>{"manual", "rotation 90", "flip 1", "averaging 2",
                                               "bits 10", "addressing 2", "area"}));
    // Preset 2 is the 512 area, which decimate halves to 256. Its top is 544 and its bottom
    // 544+256 = 800.
    EXPECT_EQ(page.host.camera.m_pendingArea, (AreaRect{0, 544, 256, 800}));
    EXPECT_EQ(page.host.settles, 4) << "two offsets in the reset, two in the load";
}

TEST(CamSetupModelSettings, LoadEdgeCases) {
    {
        // 10 bit on a USB 2 link selects 12 bit.
        ScriptedResponder responder;
        Page page(true);
        // Both fields are set before the load because the block's 10 bits are judged by the link
        // the camera reports at that moment.
        page.host.camera.m_superSpeed = false;
        page.host.camera.m_bits = 10;
        CamSetupBlock b;
        b.bits = 10;
        page.model.LoadBlock(b);
        EXPECT_EQ(page.host.camera.m_bits, 12);
        EXPECT_TRUE(page.model.isChecked(kAdc12));
    }
    {
        // Addressing 3 shows the binning message and keeps the defaults' addressing.
        ScriptedResponder responder;
        Page page(false);
        // Leaves the page away from the default, so the 0 expected below shows that the load reset
        // the addressing before it met the refused value.
        page.model.click(kAddressingDecimate);
        CamSetupBlock b;
        b.pixelAddressing = 3;
        b.areaHeight = 1088;
        page.model.LoadBlock(b);
        // A fatal check, because the next line reads the first text and needs it to exist.
        ASSERT_EQ(responder.texts().size(), 1u);
        EXPECT_NE(responder.texts()[0].find("binning"), std::string::npos);
        EXPECT_EQ(page.host.camera.m_requestedAddressingMode, 0);
        EXPECT_TRUE(page.model.isChecked(kAddressingNone));
    }
    {
        // A hostile block: offsets far outside, a NaN exposure, an unknown bit depth.
        ScriptedResponder responder;
        Page page(false);
        CamSetupBlock b;
        b.exposureMs = std::numeric_limits<float>::quiet_NaN();
        // Preset 0 is the 128 area. The offsets are then limited to 0 on the left and 1088-128 =
        // 960 at the top.
        b.areaPreset = 0;
        b.left = -5000;
        b.top = 99999;
        b.bits = 14;
        b.pmf = std::numeric_limits<float>::infinity();
        page.model.LoadBlock(b);
        const AreaRect& a = page.host.camera.m_pendingArea;
        EXPECT_EQ(a, (AreaRect{0, 960, 128, 1088}));
        EXPECT_FLOAT_EQ(page.model.m_exposureMs, 0.06f);
        // The unknown depth of 14 is passed over, which leaves the 12 bits set by the reset.
        EXPECT_EQ(page.host.camera.m_bits, 12);
        EXPECT_FLOAT_EQ(page.model.m_pmf, 1000.0f);
    }
    {
        // Offsets at the ends of what a file can hold are brought into the sensor like any
        // other, with no overflow on the way.
        for (const int offset :
             {std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int32_t>::min()}) {
            SCOPED_TRACE(offset);
            ScriptedResponder responder;
            Page page(false);
            CamSetupBlock b;
            b.areaPreset = 0;
            b.left = offset;
            b.top = offset;
            page.model.LoadBlock(b);
            const AreaRect& a = page.host.camera.m_pendingArea;
            // The size has to survive as well: moving one edge alone would keep the area inside
            // the sensor but shrink it.
            EXPECT_EQ(a.width(), 128);
            EXPECT_EQ(a.height(), 128);
            // The upper ends are 2048-128 = 1920 and 1088-128 = 960. Adding the size to the
            // largest 32-bit offset before comparing would overflow, which is undefined for signed
            // integers.
            EXPECT_EQ(a.left, offset > 0 ? 2048 - 128 : 0);
            EXPECT_EQ(a.top, offset > 0 ? 1088 - 128 : 0);
        }
    }
    {
        // The 4-megapixel model keeps its pixel addressing through the file like the
        // 2-megapixel one: its area sizes are stored at the binned scale, so a file that said
        // "none" beside them would bring back a different image.
        Page first(true);
        // Clicked before the block is stored, so the block holds both the halved sizes and the
        // addressing they belong to.
        first.model.click(kAddressingDecimate);
        first.host.camera.m_addressingMode = 2;
        const CamSetupBlock stored = first.model.StoreBlock();
        EXPECT_EQ(stored.pixelAddressing, 2);
        Page second(true);
        second.host.camera.m_addressingMode = 2; // a stopped camera reports its requested mode
        const auto decoded = CamSetupBlock::decode(stored.encode());
        ASSERT_TRUE(decoded);
        second.model.LoadBlock(*decoded);
        EXPECT_EQ(second.host.camera.m_requestedAddressingMode, 2);
        EXPECT_EQ(second.model.StoreBlock().encode(), stored.encode());
    }
}

// Every setting is first moved off its default. The reset must then restore the model, the
// controls and the camera together, including values derived from others, such as the pixel size
// and the labels.
TEST(CamSetupModelSettings, ResetToDefaults) {
    ScriptedResponder responder;
    Page page(true);
    CamSetupModel& m = page.model;
    m.click(kManual);
    m.click(kRotate270);
    m.click(kFlipHorizontal);
    m.click(kAverage2);
    m.click(kAddressingDecimate);
    m.click(kArea256);
    m.click(kCenter);
    m.editFinished(kGainEdit, "4", false);
    m.editFinished(kPmfEdit, "3", false);
    m.ResetToDefaults();
    const FakeCamera& c = page.host.camera;
    EXPECT_TRUE(c.m_autoExposure);
    EXPECT_FLOAT_EQ(m.m_exposureMs, 200.0f);
    EXPECT_EQ(c.m_rotation, 0);
    EXPECT_EQ(c.m_flip, 0);
    EXPECT_EQ(c.m_averaging, 0);
    EXPECT_EQ(c.m_bits, 12);
    EXPECT_EQ(c.m_requestedAddressingMode, 0);
    // A factor left at 2 would double the pixel size, although addressing is off.
    EXPECT_EQ(c.m_requestedPixelFactor, 1);
    EXPECT_TRUE(m.isChecked(kAreaFull));
    EXPECT_FALSE(m.isChecked(kCenter));
    EXPECT_EQ(m.m_center, 0);
    EXPECT_EQ(m.m_areaPreset, 5);
    EXPECT_FLOAT_EQ(c.m_gain, 1.0f);
    EXPECT_FLOAT_EQ(m.m_pmf, 1.0f);
    EXPECT_FLOAT_EQ(c.m_pixelSize, 5.5f);
    // The reset hands the full area over as the current one even though the camera is stopped, and
    // also leaves it pending.
    EXPECT_EQ(c.m_area, (AreaRect{0, 0, 2048, 2048}));
    // The old small area must not come back when the camera stops.
    EXPECT_EQ(c.m_pendingArea, (AreaRect{0, 0, 2048, 2048}));
    // The labels must return to full scale along with the addressing; under decimate this one read
    // "64x64".
    EXPECT_EQ(m.text(kArea128), "128x128");
    EXPECT_TRUE(responder.texts().empty());
}

// The frame's record takes the settings the user has made on the page, each one as it stands
// when the frame is taken: the record and the page's saved settings block never disagree.
TEST(CamSetupModelSnapshot, FollowsWhatThePageSet) {
    // Each case pairs a series of user actions with the values they must leave in the snapshot.
    // The checks after that compare the snapshot with the block and with an image record, so a new
    // case gets those comparisons without extra code.
    struct Case {
        const char* name;
        std::function<void(CamSetupModel&)> act;
        std::function<void(const CamSetupSnapshot&)> expect;
    };
    const std::vector<Case> cases = {
        {"untouched", [](CamSetupModel&) {},
         [](const CamSetupSnapshot& s) {
             EXPECT_TRUE(s.autoExposure);
             EXPECT_EQ(s.rotation, 0);
             EXPECT_EQ(s.flip, 0);
             EXPECT_EQ(s.averaging, 0);
             EXPECT_EQ(s.activeAreaPreset, 5);
             EXPECT_EQ(s.activeAreaCentered, 0);
             EXPECT_FLOAT_EQ(s.pmf, 1.0f);
         }},
        {"rotated and flipped",
         [](CamSetupModel& m) {
             m.click(kRotate270);
             m.click(kFlipVertical);
         },
         [](const CamSetupSnapshot& s) {
             EXPECT_EQ(s.rotation, 270);
             EXPECT_EQ(s.flip, 2);
         }},
        {"rotated twice, flipped twice",
         [](CamSetupModel& m) {
             m.click(kRotate90);
             m.click(kRotate180);
             m.click(kFlipHorizontal);
             m.click(kFlipVertical);
         },
         [](const CamSetupSnapshot& s) {
             EXPECT_EQ(s.rotation, 180);
             // Horizontal 1 plus vertical 2: the second flip adds to the first, while the second
             // rotation replaces the first.
             EXPECT_EQ(s.flip, 3);
         }},
        {"averaged, centred small area",
         [](CamSetupModel& m) {
             m.click(kAverage5);
             m.click(kArea256);
             m.click(kCenter);
         },
         [](const CamSetupSnapshot& s) {
             EXPECT_EQ(s.averaging, 5);
             // The snapshot carries the preset number, where the 256 area is 1, and not the
             // control id that was clicked.
             EXPECT_EQ(s.activeAreaPreset, 1);
             EXPECT_EQ(s.activeAreaCentered, 1);
         }},
        {"manual exposure, gain and PMF typed",
         [](CamSetupModel& m) {
             m.click(kManual);
             m.editFinished(kGainEdit, "4", false);
             m.editFinished(kPmfEdit, "3", false);
         },
         [](const CamSetupSnapshot& s) {
             EXPECT_FALSE(s.autoExposure);
             EXPECT_FLOAT_EQ(s.gain, 4.0f);
             EXPECT_FLOAT_EQ(s.pmf, 3.0f);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Page page(true);
        c.act(page.model);
        CamSetupSnapshot s;
        page.model.GetSettingsSnapshot(s);
        c.expect(s);
        // What the page would save says the same.
        const CamSetupBlock block = page.model.StoreBlock();
        EXPECT_EQ(s.autoExposure, block.autoExposure);
        EXPECT_EQ(s.rotation, block.rotation);
        // The block keeps the two flips as separate flags and the snapshot keeps one code, so they
        // are joined here before being compared.
        EXPECT_EQ(s.flip, (block.flipHorizontal ? 1 : 0) | (block.flipVertical ? 2 : 0));
        EXPECT_EQ(s.averaging, block.averaging);
        EXPECT_EQ(s.activeAreaPreset, block.areaPreset);
        EXPECT_EQ(s.activeAreaCentered != 0, block.center);
        EXPECT_FLOAT_EQ(s.gain, block.gain);
        EXPECT_FLOAT_EQ(s.pmf, block.pmf);
        // And so does the image record the frame carries.
        CImageRecord record;
        // The same call accepts an image record in place of a plain snapshot, and both must be
        // filled from the same state.
        page.model.GetSettingsSnapshot(record);
        EXPECT_EQ(record.m_rotation, s.rotation);
        EXPECT_EQ(record.m_flip, s.flip);
        EXPECT_EQ(record.m_averaging, s.averaging);
        EXPECT_EQ(record.m_activeAreaPreset, s.activeAreaPreset);
        EXPECT_FLOAT_EQ(record.m_gain, s.gain);
        EXPECT_FLOAT_EQ(record.m_pmf, s.pmf);
    }

    // A setting changed after one frame reaches the next frame's record, not a copy kept from
    // before; the exposure goes in milliseconds.
    Page page(true);
    CImageRecord first;
    page.model.GetSettingsSnapshot(first);
    page.model.click(kRotate90);
    // Exposure and addressing mode are changed on the camera alone. The record must read them from
    // there when it is filled: 0.0125 seconds becomes 12.5 ms.
    page.host.camera.m_exposure = 0.0125f;
    page.host.camera.m_addressingMode = 2;
    CImageRecord second;
    page.model.GetSettingsSnapshot(second);
    EXPECT_EQ(first.m_rotation, 0);
    EXPECT_EQ(second.m_rotation, 90);
    EXPECT_FLOAT_EQ(second.m_exposureMs, 12.5f);
    // The page never requested mode 2 here, so the record reports the mode in effect and not the
    // requested one.
    EXPECT_EQ(second.m_binningMode, 2);
}

// Serialize either stores or loads, depending on the archive it is given. The page must write
// exactly the 52 bytes of the block, since the loading side expects that length.
TEST(CamSetupModelSettings, ArchiveBlockRoundTripAndTruncation) {
    Page first(true);
    first.model.click(kRotate90);
    first.model.click(kArea256);
    auto store = lumetra::platform::Archive::storingToMemory();
    first.model.Serialize(store);
    const std::vector<std::uint8_t> bytes = store.bytes();
    ASSERT_EQ(bytes.size(), 52u);

    Page second(true);
    auto load = lumetra::platform::Archive::loadingFrom(bytes);
    second.model.Serialize(load);
    EXPECT_EQ(second.host.camera.m_rotation, 90);
    EXPECT_TRUE(second.model.isChecked(kArea256));
    EXPECT_EQ(second.host.camera.m_pendingArea, (AreaRect{0, 0, 256, 256}));

    Page third(true);
    // An empty log at this point makes any setter call during the failed load visible.
    third.host.camera.log.clear();
    auto truncated = lumetra::platform::Archive::loadingFrom(std::span(bytes).first(51));
    // The block has to be read completely before anything is applied; otherwise a short file would
    // leave the camera with a mixture of old and new settings.
    EXPECT_THROW(third.model.Serialize(truncated), lumetra::platform::ArchiveException);
    EXPECT_TRUE(third.host.camera.log.empty()) << "nothing applied from a short block";
}

// Covers the record's exposure, addressing, preset and automatic flag with values that come partly
// from the camera and partly from the page: 0.002 seconds becomes 2 ms, and the custom area is
// recorded as preset 6.
TEST(CamSetupModelSnapshot, IntoAnImageRecord) {
    Page page(true);
    page.host.camera.m_exposure = 0.002f;
    page.host.camera.m_addressingMode = 1;
    page.model.click(kAreaCustom);
    CImageRecord record;
    page.model.GetSettingsSnapshot(record);
    EXPECT_FLOAT_EQ(record.m_exposureMs, 2.0f);
    EXPECT_EQ(record.m_binningMode, 1);
    EXPECT_EQ(record.m_activeAreaPreset, 6);
    EXPECT_TRUE(record.m_autoExposure);
}
