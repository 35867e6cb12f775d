// The relative-position, fixed-crosshair, divergence and camera-lens pages without a display:
// their settings blocks byte for byte, the limits at every pixel size, the click conversion, the
// divergence and the calibration.
#include "analysis/DivergenceModel.h"
#include "analysis/FixedCrosshairModel.h"
#include "analysis/LensCalibrationModel.h"
#include "analysis/RelativeModel.h"
#include "camera/CImageRecord.h"
#include "platform/Archive.h"
#include "shell/UserMessages.h"
#include "support/NullOptionPageHost.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using namespace lumetra::analysis;
using lumetra::platform::Archive;
using lumetra::platform::ArchiveException;

namespace {

// A program around the pages: the record's and set-up page's geometry, the measured positions,
// and what the pages asked of the frame.
struct Host : lumetra::test::NullOptionPageHost {
    // Width and height stand for the image record, areaWidth and areaHeight for the set-up page.
    // They are separate so that a test can make the two disagree and see which one a page takes
    // its limits from. At the defaults half the area is 1024 pixels, and 1024 * 5.5 um gives the
    // 5632 um that many cases expect.
    int width = 2048, height = 2048;
    float pixel = 5.5f;
    float centroidX = 0, centroidY = 0, peakX = 0, peakY = 0;
    int areaWidth = 2048, areaHeight = 2048;
    float setupPixel = 5.5f;
    int rotation = 0;
    float factor = 1.0f;
    bool show = true;
    // Both optionals stay empty until a page calls the setter, so a test can tell "not asked" from
    // "asked for false" or "asked for 1.0".
    std::optional<float> pmfSet;
    std::optional<bool> saveRelative;
    std::vector<std::string> messages;
    struct Sent {
        unsigned message;
        std::uintptr_t w;
        std::intptr_t l;
    };
    // Messages are kept in the order they were sent. Tests index this list from the front after a
    // clear, or from the back when earlier clicks have already filled it.
    std::vector<Sent> sent;
    int refreshes = 0;
    // The start value of -1 makes a marker set to (0, 0) visible as a real call.
    float trackX = -1, trackY = -1;

    int imageWidth() const override { return width; }
    int imageHeight() const override { return height; }
    float imagePixelSize() const override { return pixel; }
    float measuredCentroidX() const override { return centroidX; }
    float measuredCentroidY() const override { return centroidY; }
    float measuredPeakX() const override { return peakX; }
    float measuredPeakY() const override { return peakY; }
    int setupAreaWidth() const override { return areaWidth; }
    int setupAreaHeight() const override { return areaHeight; }
    float setupPixelSize() const override { return setupPixel; }
    int setupRotation() const override { return rotation; }
    float pmf() const override { return factor; }
    void setPmf(float value) override { pmfSet = value; }
    bool resultsMayShow() const override { return show; }
    void sendToFrame(unsigned m, std::uintptr_t w, std::intptr_t l) override {
        sent.push_back({m, w, l});
    }
    void refreshMainView() override { ++refreshes; }
    void setTrackingOrigin(float x, float y) override {
        trackX = x;
        trackY = y;
    }
    void setSaveRelativeData(bool on) override { saveRelative = on; }
    void showMessage(const std::string& text) override { messages.push_back(text); }
};

// Serialize works in both directions and the archive decides which one, so the model cannot be
// const here although storing is all that is wanted.
template <class Model>
std::vector<std::uint8_t> stored(Model& model) {
    Archive out = Archive::storingToMemory();
    model.Serialize(out);
    return out.bytes();
}

// Runs the same Serialize from the given bytes. An ArchiveException for a block that ends too
// early passes through to the caller.
template <class Model>
void load(Model& model, const std::vector<std::uint8_t>& bytes) {
    Archive in = Archive::loadingFrom(bytes);
    model.Serialize(in);
}

// Finishes an edit with the two-argument call. The lens page's distance edit also needs to know
// how the edit was finished, so its tests call editFinished themselves.
template <class Model>
void type(Model& model, int id, const std::string& text) {
    model.editFinished(id, text);
}

} // namespace

// --- settings blocks -----------------------------------------------------------------------------

TEST(OptionPageBlocks, EachPageWritesItsBlockAndReadsItBack) {
    Host host;
    // The geometry is set before the pages are built. With 2048 x 1088 at 5.5 um the limits are
    // 5632 um in X and 2992 um in Y, and the values typed below lie on or inside them, so they
    // reach the blocks unchanged.
    host.width = 2048;
    host.height = 1088;
    host.areaWidth = 2048;
    host.areaHeight = 1088;

    RelativeModel relative(host);
    relative.InitDialog();
    relative.click(relative::kUserDefined);
    type(relative, relative::kOriginXEdit, "125.5");
    type(relative, relative::kOriginYEdit, "-250.25");
    relative.click(relative::kSaveInFile);
    // Little-endian fields: the choice 2 for user-defined in four bytes, the float 125.5
    // (0x42FB0000), the float -250.25 (0xC37A4000) and one byte for the save box.
    const std::vector<std::uint8_t> relativeBlock = {0x02, 0, 0,    0,    0,    0,   0xFB,
                                                     0x42, 0, 0x40, 0x7A, 0xC3, 0x01};
    EXPECT_EQ(stored(relative), relativeBlock);

    FixedCrosshairModel fixed(host);
    fixed.InitDialog();
    fixed.click(fixedcrosshair::kUserDefined);
    type(fixed, fixedcrosshair::kCenterXEdit, "-5632");
    type(fixed, fixedcrosshair::kCenterYEdit, "2992");
    type(fixed, fixedcrosshair::kAngleEdit, "45");
    // The choice 2, then three floats: -5632 (0xC5B00000), 2992 (0x453B0000) and the angle 45
    // (0x42340000). This block has no save byte, so it is 16 bytes long against 13 for the
    // relative page.
    const std::vector<std::uint8_t> fixedBlock = {0x02, 0, 0,    0,    0, 0, 0xB0, 0xC5,
                                                  0,    0, 0x3B, 0x45, 0, 0, 0x34, 0x42};
    EXPECT_EQ(stored(fixed), fixedBlock);

    DivergenceModel divergence(host);
    divergence.InitDialog();
    // The block is a single float, 0x43480000, which is the focal length of 200 mm the page starts
    // with.
    EXPECT_EQ(stored(divergence), (std::vector<std::uint8_t>{0, 0, 0x48, 0x43}));

    LensCalibrationModel lens(host);
    lens.InitDialog();
    // "Set now" takes its origin from the host's measured centroid, which is why the host is
    // changed before the click. The later position goes to the page through setCurrentCentroid:
    // -825 - (-1375) is a move of 550 um, large enough to calibrate against the 1.1 mm typed.
    host.centroidX = -1375;
    lens.click(lenscal::kSetNow);
    lens.editFinished(lenscal::kDistanceEdit, "1.1", true);
    lens.setCurrentCentroid(-825);
    lens.click(lenscal::kCalibrate);
    // The origin -1375 (0xC4ABE000), the distance 1.1 (0x3F8CCCCD) and the calibrated flag in one
    // byte.
    const std::vector<std::uint8_t> lensBlock = {0x00, 0xE0, 0xAB, 0xC4, 0xCD,
                                                 0xCC, 0x8C, 0x3F, 0x01};
    EXPECT_EQ(stored(lens), lensBlock);

    // A second page of each kind loads the block and writes the same bytes again.
    RelativeModel relative2(host);
    relative2.InitDialog();
    load(relative2, relativeBlock);
    EXPECT_EQ(stored(relative2), relativeBlock);
    FixedCrosshairModel fixed2(host);
    fixed2.InitDialog();
    load(fixed2, fixedBlock);
    EXPECT_EQ(stored(fixed2), fixedBlock);
    LensCalibrationModel lens2(host);
    lens2.InitDialog();
    // Loading a block whose last byte is 1 leaves this member at 0, as
    // LoadingAppliesWhatTheBlockHolds checks. It is therefore set by hand before the last byte is
    // compared.
    lens2.m_clCalibrated = 1; // as the page that made the calibration keeps it
    load(lens2, lensBlock);
    EXPECT_EQ(stored(lens2), lensBlock);
}

// A load must take the whole block or leave the page as it was. The members are therefore assigned
// after the last read, since an assignment after each read would keep the fields that came before
// the end of the data.
TEST(OptionPageBlocks, ShortBlockChangesNothing) {
    Host host;
    RelativeModel relative(host);
    relative.InitDialog();
    FixedCrosshairModel fixed(host);
    fixed.InitDialog();
    DivergenceModel divergence(host);
    divergence.InitDialog();
    LensCalibrationModel lens(host);
    lens.InitDialog();
    // Six bytes hold one complete four-byte field and half of the next. The first field can be
    // read and differs from the start value, so a page that stored it at once would fail the
    // checks below.
    const std::vector<std::uint8_t> cut = {0x02, 0, 0, 0, 0, 0};
    EXPECT_THROW(load(relative, cut), ArchiveException);
    EXPECT_THROW(load(fixed, cut), ArchiveException);
    // This block has one field of four bytes, so two bytes already cut it short.
    EXPECT_THROW(load(divergence, {0, 0}), ArchiveException);
    EXPECT_THROW(load(lens, cut), ArchiveException);
    EXPECT_EQ(relative.m_originFromCentroid, 1);
    EXPECT_EQ(fixed.m_originFromCentroid, 1);
    EXPECT_EQ(divergence.m_focalLengthMm, 200.0f);
    EXPECT_EQ(lens.m_clOriginX, 0.0f);
    // The host must not hear of a save flag from a block that failed, so the setter may be called
    // only after the last byte has been read.
    EXPECT_FALSE(host.saveRelative.has_value());
}

TEST(OptionPageBlocks, LoadingAppliesWhatTheBlockHolds) {
    Host host;
    // The save byte sets the frame's flag and the box, whatever the page showed.
    RelativeModel relative(host);
    relative.InitDialog();
    // Choice 0 is the centroid and both origin floats are zero; the 13th byte alone turns the
    // saving on.
    load(relative, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01});
    EXPECT_EQ(host.saveRelative, true);
    EXPECT_TRUE(relative.control(relative::kSaveInFile).checked);
    EXPECT_TRUE(relative.control(relative::kCentroid).checked);

    // The focal length shows as "%.2f" and the angles follow at once.
    DivergenceModel divergence(host);
    divergence.InitDialog();
    // The diameters are given before the load, so the load itself has something to show: 1000 um
    // over 100 mm is 10 mrad, without a separate UpdateDivergence call.
    divergence.setDiameters(1000, 500);
    load(divergence, {0, 0, 0xC8, 0x42}); // 100.0
    EXPECT_EQ(divergence.control(divergence::kFocalLengthEdit).text, "100.00");
    EXPECT_EQ(divergence.control(divergence::kDivergenceX).text, "10.000");
    EXPECT_EQ(divergence.focalLength().load(), 100.0f);

    // A calibrated block: "Calibrate" off, "Reset" on, and the PMF left to the set-up page.
    LensCalibrationModel lens(host);
    lens.InitDialog();
    // Origin 0, distance 1.1 and the flag 1. The page takes on the look of a finished calibration,
    // but it must not call setPmf, and its own calibrated member stays 0.
    load(lens, {0, 0, 0, 0, 0xCD, 0xCC, 0x8C, 0x3F, 0x01});
    EXPECT_FALSE(lens.control(lenscal::kCalibrate).enabled);
    EXPECT_TRUE(lens.control(lenscal::kReset).enabled);
    EXPECT_EQ(lens.control(lenscal::kDistanceEdit).text, "1.10");
    EXPECT_FALSE(host.pmfSet.has_value());
    EXPECT_EQ(lens.m_clCalibrated, 0);

    // A centre loaded after the set-up page's 128 x 128 area is limited by that area.
    host.areaWidth = host.areaHeight = 128;
    FixedCrosshairModel fixed(host);
    fixed.InitDialog();
    // Both centre floats are 1000.0 (0x447A0000). Half of 128 pixels at 5.5 um is 352 um, so a
    // stored value passes through the same limit as a typed one.
    load(fixed, {0x02, 0, 0, 0, 0, 0, 0x7A, 0x44, 0, 0, 0x7A, 0x44, 0, 0, 0, 0});
    EXPECT_EQ(fixed.control(fixedcrosshair::kCenterXEdit).text, "352.00");
    EXPECT_EQ(fixed.control(fixedcrosshair::kCenterYEdit).text, "352.00");
    EXPECT_TRUE(fixed.control(fixedcrosshair::kUserDefined).checked);
    ASSERT_FALSE(host.sent.empty());
}

// --- limits and clicks ---------------------------------------------------------------------------

TEST(RelativeModel, TypedOriginStaysInsideTheActiveAreaAtItsPixelSize) {
    // The limit on either side is half the area's pixels times the set-up page's pixel size: 1024
    // * 5.5 = 5632, 512 * 11 = 5632, 544 * 5.5 = 2992, 256 * 5.5 = 1408. A rotation of 90 degrees
    // swaps width and height, so Y may then reach 5632 on a 2048 x 1088 area. Text that is no
    // number counts as 0.
    struct Case {
        int areaWidth, areaHeight;
        float setupPixel;
        int rotation;
        int edit;
        const char* typed;
        const char* shown;
    } cases[] = {
        {2048, 2048, 5.5f, 0, relative::kOriginXEdit, "9000", "5632.00"},
        {2048, 2048, 5.5f, 0, relative::kOriginXEdit, "-9000", "-5632.00"},
        // 2 x 2 addressing: half the pixels, twice the pitch.
        {1024, 1024, 11.0f, 0, relative::kOriginXEdit, "9000", "5632.00"},
        {2048, 2048, 5.5f, 0, relative::kOriginXEdit, "1234.5", "1234.50"},
        {2048, 2048, 5.5f, 0, relative::kOriginXEdit, "abc", "0.00"},
        {2048, 1088, 5.5f, 0, relative::kOriginYEdit, "-5632", "-2992.00"},
        {2048, 1088, 5.5f, 90, relative::kOriginYEdit, "-5632", "-5632.00"},
        {512, 512, 5.5f, 0, relative::kOriginYEdit, "2000", "1408.00"},
    };
    for (const Case& c : cases) {
        Host host;
        // The record still has the start-up size of the other sensor: the camera's area holds.
        host.width = 2048;
        // The record's height is picked to differ from the area's. Limits taken from the record
        // would let -5632 stand in the unrotated 2048 x 1088 case, and 2000 in the 512 x 512 case.
        host.height = c.areaHeight == 2048 ? 1088 : 2048;
        host.areaWidth = c.areaWidth;
        host.areaHeight = c.areaHeight;
        host.setupPixel = c.setupPixel;
        host.rotation = c.rotation;
        RelativeModel m(host);
        m.InitDialog();
        // The origin edits belong to the user-defined choice; under the centroid choice they are
        // disabled.
        m.click(relative::kUserDefined);
        type(m, c.edit, c.typed);
        EXPECT_EQ(m.control(c.edit).text, c.shown) << c.areaHeight << " " << c.typed;
        // The limited value must reach three places together: the member, the copy that origin()
        // hands out through load(), and the frame's tracking marker. A copy taken before the limit
        // was applied would differ here.
        EXPECT_EQ(m.origin().x.load(), m.m_relOriginX);
        EXPECT_EQ(m.origin().y.load(), m.m_relOriginY);
        EXPECT_EQ(host.trackX, m.m_relOriginX);
        EXPECT_EQ(host.trackY, m.m_relOriginY);
    }
}

TEST(FixedCrosshairModel, CentreStaysInsideTheActiveArea) {
    // The centre has the same limits as the relative origin: 512 * 5.5 = 2816, 256 * 11 = 2816 and
    // 512 * 11 = 5632. At 90 and at 270 degrees the 1088 side limits X (544 * 5.5 = 2992) and the
    // 2048 side limits Y. The angle is held between -45 and 45 degrees whatever the area.
    struct Case {
        int areaWidth, areaHeight;
        float setupPixel;
        int rotation;
        int edit;
        const char* typed;
        const char* shown;
    } cases[] = {
        {1024, 1024, 5.5f, 0, fixedcrosshair::kCenterXEdit, "3000", "2816.00"},
        {512, 512, 11.0f, 0, fixedcrosshair::kCenterXEdit, "3000", "2816.00"},   // either 2 x 2
        {1024, 1024, 11.0f, 0, fixedcrosshair::kCenterXEdit, "9000", "5632.00"}, // PMF 2
        {2048, 1088, 5.5f, 90, fixedcrosshair::kCenterXEdit, "5000", "2992.00"},
        {2048, 1088, 5.5f, 270, fixedcrosshair::kCenterYEdit, "-9000", "-5632.00"},
        {2048, 1088, 5.5f, 0, fixedcrosshair::kCenterYEdit, "5000", "2992.00"},
        {2048, 2048, 5.5f, 0, fixedcrosshair::kAngleEdit, "60", "45.00"},
        {2048, 2048, 5.5f, 0, fixedcrosshair::kAngleEdit, "-90", "-45.00"},
    };
    for (const Case& c : cases) {
        Host host;
        host.areaWidth = c.areaWidth;
        host.areaHeight = c.areaHeight;
        host.setupPixel = c.setupPixel;
        host.rotation = c.rotation;
        FixedCrosshairModel m(host);
        m.InitDialog();
        m.click(fixedcrosshair::kUserDefined);
        // Drops what the set-up and the click sent, so the count below belongs to the one edit.
        host.sent.clear();
        type(m, c.edit, c.typed);
        EXPECT_EQ(m.control(c.edit).text, c.shown) << c.areaWidth << " " << c.typed;
        // Every change goes to the frame, followed by a recompute.
        ASSERT_EQ(host.sent.size(), 2u);
        // An angle edit sends the angle message and a centre edit the position message. The
        // recompute has to come second, so that the frame works with the new value.
        EXPECT_EQ(host.sent[0].message, c.edit == fixedcrosshair::kAngleEdit
                                            ? UM_FIXED_CROSSHAIR_ANGLE
                                            : UM_FIXED_CROSSHAIR_POS);
        EXPECT_EQ(host.sent[1].message, UM_RECOMPUTE);
    }
}

TEST(FixedCrosshairModel, ClickBecomesAUserCentreAtTheImagesPixelSize) {
    // The image centre is the origin and Y points up while rows count down: x becomes (x - width /
    // 2) * pixel and y becomes (height / 2 - y) * pixel. The corner (0, 0) gives -1024 * 5.5 =
    // -5632 and 544 * 5.5 = 2992. The half-size image gives the same with -512 * 11 and 272 * 11,
    // so a click names the same place on the sensor.
    struct Case {
        int width, height;
        float pixel;
        int x, y;
        const char* shownX;
        const char* shownY;
    } cases[] = {
        {2048, 1088, 5.5f, 1024, 544, "0.00", "0.00"},
        {2048, 1088, 5.5f, 0, 0, "-5632.00", "2992.00"},
        {1024, 544, 11.0f, 0, 0, "-5632.00", "2992.00"}, // the 2 x 2 image of the same sensor
    };
    for (const Case& c : cases) {
        Host host;
        host.width = host.areaWidth = c.width;
        host.height = host.areaHeight = c.height;
        host.pixel = host.setupPixel = c.pixel;
        FixedCrosshairModel m(host);
        m.InitDialog();
        host.sent.clear();
        m.SetOriginFromClick(c.x, c.y);
        EXPECT_EQ(m.control(fixedcrosshair::kCenterXEdit).text, c.shownX);
        EXPECT_EQ(m.control(fixedcrosshair::kCenterYEdit).text, c.shownY);
        // A click also switches the choice to user-defined and opens the edits, as if the user had
        // pressed that button first.
        EXPECT_TRUE(m.control(fixedcrosshair::kUserDefined).checked);
        EXPECT_FALSE(m.control(fixedcrosshair::kCentroid).checked);
        EXPECT_TRUE(m.control(fixedcrosshair::kCenterXEdit).enabled);
        // The assertion ends the test before the list is indexed beyond its end. The third message
        // carries the centre, X in the first parameter and Y in the second, each a float packed
        // into an integer.
        ASSERT_GE(host.sent.size(), 4u);
        EXPECT_EQ(lumetra::shell::paramToFloat(host.sent[2].w), m.m_fixedCenterX);
        EXPECT_EQ(lumetra::shell::paramToFloat(host.sent[2].l), m.m_fixedCenterY);
    }
}

TEST(FixedCrosshairModel, SetNowShowsTheCentreAsStored) {
    Host host;
    // The measured peak is taken as it stands: applying the PMF of 2 again would show 2000 here.
    host.setupPixel = 11.0f; // PMF 2
    host.peakX = 1000;
    host.peakY = -20;
    FixedCrosshairModel m(host);
    m.InitDialog();
    // "Set now" copies the position of the current choice, so the peak is chosen first. The
    // centroid is still 0 and would leave the centre at 0.
    m.click(fixedcrosshair::kPeak);
    m.click(fixedcrosshair::kSetNow);
    EXPECT_EQ(m.control(fixedcrosshair::kCenterXEdit).text, "1000.000");
    EXPECT_EQ(m.m_fixedCenterX, 1000.0f);
    // The orientation reset leaves the centre.
    m.click(fixedcrosshair::kResetAngle);
    EXPECT_EQ(m.m_fixedCenterX, 1000.0f);
    // Counted from the end, because the earlier clicks have sent messages too. The last one is the
    // recompute and the angle message stands just before it.
    EXPECT_EQ(host.sent[host.sent.size() - 2].message, UM_FIXED_CROSSHAIR_ANGLE);
}

// --- relative positions --------------------------------------------------------------------------

TEST(RelativeModel, SetNowThenTheBeamMoves) {
    Host host;
    RelativeModel m(host);
    m.InitDialog();
    host.centroidX = 250;
    // The arguments are centroid X and Y, then peak X and Y. The origin becomes the centroid 250,
    // so after the move the centroid reads 350 - 250 = 100 and the peak 360 - 250 = 110: both are
    // relative to the one origin.
    m.setMeasuredPositions(250, 40, 260, 45);
    m.click(relative::kSetNow);
    EXPECT_EQ(m.control(relative::kOriginXEdit).text, "250.000");
    m.setMeasuredPositions(350, 40, 360, 45);
    m.UpdateRelativePositions(true);
    EXPECT_EQ(m.control(relative::kCentroidX).text, "100.0");
    EXPECT_EQ(m.control(relative::kPeakX).text, "110.0");

    // Held by the video trigger: the values change, the boxes keep their text.
    host.show = false;
    m.setMeasuredPositions(450, 40, 460, 45);
    m.UpdateRelativePositions(true);
    // The value moves on to 450 - 250 = 200 while the box keeps the 100.0 of the last shown frame,
    // so code that needs the current value must read the member and not the text.
    EXPECT_EQ(m.m_relCentroidX, 200.0f);
    EXPECT_EQ(m.control(relative::kCentroidX).text, "100.0");

    // "Reset origin": the centroid choice and the tracking marker at (0, 0).
    m.click(relative::kUserDefined);
    m.click(relative::kResetOrigin);
    EXPECT_TRUE(m.control(relative::kCentroid).checked);
    EXPECT_FALSE(m.control(relative::kOriginXEdit).enabled);
    EXPECT_EQ(host.trackX, 0.0f);
    EXPECT_EQ(host.trackY, 0.0f);
}

// The measured centroid already holds the PMF: showing it times the PMF again would grow the
// origin by that factor each time the edit is left.
TEST(RelativeModel, OriginShownAsStoredAtAnyPmf) {
    Host host;
    host.factor = 2.0f;
    host.pixel = 11.0f;
    host.centroidX = 1000;
    RelativeModel m(host);
    m.InitDialog();
    m.click(relative::kSetNow);
    EXPECT_EQ(m.control(relative::kOriginXEdit).text, "1000.000");
    m.click(relative::kUserDefined);
    // Feeds the shown text back as typed text, as happens when a user leaves the edit without
    // changing it. With the PMF applied on the way out, 1000 would double on each pass; 1000 lies
    // well inside the limit of 5632, so the limit plays no part in the result.
    for (int pass = 0; pass < 3; ++pass) {
        type(m, relative::kOriginXEdit, m.control(relative::kOriginXEdit).text);
    }
    EXPECT_EQ(m.m_relOriginX, 1000.0f);
}

TEST(RelativeModel, PickedOriginIsUserDefined) {
    Host host;
    RelativeModel m(host);
    m.InitDialog();
    // An origin picked in the image takes the path of a user-defined one: the choice changes, the
    // edit shows three decimals, the copy behind origin() follows, and the main view is redrawn
    // once.
    m.applyPickedOrigin(-12, 34);
    EXPECT_TRUE(m.control(relative::kUserDefined).checked);
    EXPECT_FALSE(m.control(relative::kCentroid).checked);
    EXPECT_EQ(m.control(relative::kOriginXEdit).text, "-12.000");
    EXPECT_EQ(m.origin().y.load(), 34.0f);
    EXPECT_EQ(host.refreshes, 1);
}

TEST(RelativeModel, RecordTakesItsOwnPositionsMinusTheOrigin) {
    CImageRecord r;
    r.m_centroidX = 100;
    r.m_centroidY = -50;
    r.m_peakX = 110;
    r.m_peakY = -40;
    // The function is static and gets the origin as arguments, so a record can be filled without a
    // page. Each position loses the origin of its own axis, for example 100 - 25 = 75 and -50 - 10
    // = -60, and the origin used is kept in the record beside the results.
    RelativeModel::FillImageRecord(r, 25, 10);
    EXPECT_EQ(r.m_relCentroidX, 75.0f);
    EXPECT_EQ(r.m_relCentroidY, -60.0f);
    EXPECT_EQ(r.m_relPeakX, 85.0f);
    EXPECT_EQ(r.m_relPeakY, -50.0f);
    EXPECT_EQ(r.m_relOriginX, 25.0f);
    EXPECT_EQ(r.m_relOriginY, 10.0f);
}

// --- divergence ----------------------------------------------------------------------------------

TEST(DivergenceModel, FocalPlaneAngles) {
    // The angle is the diameter divided by the focal length; micrometres over millimetres give
    // milliradians, so 1000 / 200 = 5 and 250 / 50 = 5. A focal length that is zero, negative or
    // no number leaves both axes without a result, while a negative diameter takes out its own
    // axis alone. No result is "-" in the text and -1 in the record.
    struct Case {
        const char* focal;
        double diameterX, diameterY;
        const char* shownX;
        const char* shownY;
        float recordX;
    } cases[] = {
        {"200", 1000, 500, "5.000", "2.500", 5.0f}, {"50", 250, 250, "5.000", "5.000", 5.0f},
        {"0", 1000, 1000, "-", "-", -1.0f},         {"-20", 1000, 1000, "-", "-", -1.0f},
        {"lens", 1000, 1000, "-", "-", -1.0f},      {"200", -1, 1000, "-", "5.000", -1.0f},
    };
    for (const Case& c : cases) {
        Host host;
        DivergenceModel m(host);
        m.InitDialog();
        m.setDiameters(c.diameterX, c.diameterY);
        m.editFinished(divergence::kFocalLengthEdit, c.focal);
        EXPECT_EQ(m.control(divergence::kDivergenceX).text, c.shownX) << c.focal;
        EXPECT_EQ(m.control(divergence::kDivergenceY).text, c.shownY) << c.focal;
        CImageRecord r;
        r.m_diameterX = static_cast<float>(c.diameterX);
        r.m_diameterY = static_cast<float>(c.diameterY);
        // The record is computed from its own diameters and the focal length the page publishes,
        // so this checks that page and record agree on the formula and on when there is no result.
        DivergenceModel::FillImageRecord(r, m.focalLength().load());
        EXPECT_FLOAT_EQ(r.m_divergenceX, c.recordX) << c.focal;
    }
}

TEST(DivergenceModel, HeldFrameKeepsTheTexts) {
    Host host;
    DivergenceModel m(host);
    m.InitDialog();
    m.setDiameters(1000, 1000);
    m.UpdateDivergence();
    host.show = false;
    m.setDiameters(2000, 2000);
    m.UpdateDivergence();
    EXPECT_EQ(m.control(divergence::kDivergenceX).text, "5.000");
    // The member is in radians and the text in milliradians. The member already holds the new 2000
    // um / 200 mm = 0.01, while the held text still shows 1000 / 200 = 5.
    EXPECT_DOUBLE_EQ(m.m_divergenceX, 0.01);
    // The remote focal length shows as "%.2f".
    m.SetFocalLength(100);
    EXPECT_EQ(m.control(divergence::kFocalLengthEdit).text, "100.00");
    EXPECT_EQ(m.focalLength().load(), 100.0f);
}

// --- camera-lens calibration ---------------------------------------------------------------------

TEST(LensCalibrationModel, PmfFromAKnownMove) {
    // The new PMF is the old one times the true distance over the measured move, sign ignored: 1 *
    // 1100 / 550 = 2, and 2 * 1100 / 1100 = 2. Starting from the old value matters because the
    // measured positions already contain it. A move too small to tell from noise and a distance of
    // zero or less are refused with a text.
    struct Case {
        float pmf;
        float moved; // um, as measured with that PMF
        const char* distance;
        std::optional<float> result;
        const char* message;
    } cases[] = {
        {1.0f, 550, "1.1", 2.0f, nullptr},
        {2.0f, 1100, "1.1", 2.0f, nullptr}, // the same move at PMF 2 stays a factor of 2
        {1.0f, -550, "1.1", 2.0f, nullptr}, // leftwards
        {1.0f, 0, "1.1", std::nullopt, LensCalibrationModel::kNoMoveText},
        {1.0f, 2.0f, "1.1", std::nullopt, LensCalibrationModel::kNoMoveText}, // noise, < 5.5 um
        {1.0f, 550, "0", std::nullopt, LensCalibrationModel::kNoDistanceText},
        {1.0f, 550, "-2", std::nullopt, LensCalibrationModel::kNoDistanceText},
    };
    for (const Case& c : cases) {
        Host host;
        host.factor = c.pmf;
        // The host and the page both start at 300 rather than 0, so the result depends on the
        // difference between the two positions and not on the last position itself.
        host.centroidX = 300;
        LensCalibrationModel m(host);
        m.InitDialog();
        m.setCurrentCentroid(300);
        m.click(lenscal::kSetNow);
        m.setCurrentCentroid(300 + c.moved);
        m.editFinished(lenscal::kDistanceEdit, c.distance, true);
        // A confirmed edit opens the button even for "0" and "-2". The distance is therefore
        // checked on the click, which is where the message comes from.
        ASSERT_TRUE(m.control(lenscal::kCalibrate).enabled);
        m.click(lenscal::kCalibrate);
        if (c.result) {
            ASSERT_TRUE(host.pmfSet.has_value()) << c.moved;
            EXPECT_FLOAT_EQ(*host.pmfSet, *c.result) << c.moved;
            EXPECT_EQ(m.m_clCalibrated, 1);
            EXPECT_TRUE(host.messages.empty());
        } else {
            // A refusal leaves no trace but its one message: the PMF is not sent and the page does
            // not count as calibrated.
            EXPECT_FALSE(host.pmfSet.has_value()) << c.moved;
            ASSERT_EQ(host.messages.size(), 1u);
            EXPECT_EQ(host.messages[0], c.message);
            EXPECT_EQ(m.m_clCalibrated, 0);
        }
    }
}

TEST(LensCalibrationModel, DistanceConfirmedOnlyByKeyAndResetGoesBackToOne) {
    Host host;
    LensCalibrationModel m(host);
    m.InitDialog();
    EXPECT_FALSE(m.control(lenscal::kCalibrate).enabled);
    // The last argument tells whether a key confirmed the edit. Leaving the edit without one keeps
    // the stored distance at 0 and the button closed, although the text is the same.
    m.editFinished(lenscal::kDistanceEdit, "1.1", false);
    EXPECT_FALSE(m.control(lenscal::kCalibrate).enabled);
    EXPECT_EQ(m.m_clDistanceMm, 0.0f);
    m.editFinished(lenscal::kDistanceEdit, "1.1", true);
    EXPECT_TRUE(m.control(lenscal::kCalibrate).enabled);
    m.click(lenscal::kReset);
    // The comparison also fails for an empty optional, so the reset has to send 1.0 to the host
    // and not merely clear the page.
    EXPECT_EQ(host.pmfSet, 1.0f);
    EXPECT_FALSE(m.control(lenscal::kCalibrate).enabled);
    EXPECT_EQ(m.control(lenscal::kDistanceEdit).text, "0");
}

// The program's default settings: the centroid choice, a zero origin and centre, no log columns.
TEST(OptionPageDefaults, ResetToDefaultsClearsWhatTheUserSet) {
    Host host;
    RelativeModel relative(host);
    relative.InitDialog();
    // Moves each setting off its default first; otherwise the checks after the reset would pass on
    // a page that did nothing.
    relative.click(relative::kUserDefined);
    type(relative, relative::kOriginXEdit, "300");
    relative.click(relative::kSaveInFile);
    relative.ResetToDefaults();
    EXPECT_TRUE(relative.control(relative::kCentroid).checked);
    EXPECT_EQ(relative.origin().x.load(), 0.0f);
    EXPECT_EQ(relative.control(relative::kOriginXEdit).text, "0.00");
    // The click on the save box had set this flag to true, so the reset must tell the host as well
    // as clear the box.
    EXPECT_EQ(host.saveRelative, false);
    EXPECT_FALSE(relative.control(relative::kSaveInFile).checked);

    FixedCrosshairModel fixed(host);
    fixed.InitDialog();
    fixed.click(fixedcrosshair::kUserDefined);
    type(fixed, fixedcrosshair::kCenterXEdit, "300");
    type(fixed, fixedcrosshair::kAngleEdit, "12");
    fixed.ResetToDefaults();
    EXPECT_TRUE(fixed.control(fixedcrosshair::kCentroid).checked);
    EXPECT_EQ(fixed.m_fixedCenterX, 0.0f);
    EXPECT_EQ(fixed.m_fixedAngle, 0.0f);
    EXPECT_EQ(fixed.control(fixedcrosshair::kAngleEdit).text, "0.00");
}
