// The step-by-step M2 calibration of the "Calibration" and "Parameters" pages, over a host that
// stands in for the frame.
#include "m2/M2CalibrationPageModel.h"
#include "m2/M2PageHost.h"
#include "m2/M2ResultsModel.h"
#include "platform/FileDialog.h"
#include "platform/MessageBox.h"
#include "resources/TabM2CalibrationIds.h"
#include "support/NullM2PageHost.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace lumetra::res::m2calibration;
using lumetra::platform::ScriptedFileDialog;
using lumetra::platform::ScriptedResponder;
using Kind = M2CalibrationPageModel::Kind;

namespace {

// The macro must expand to a string literal, because it is joined to "/m2" at compile time.
const std::filesystem::path kFixtures = LUMETRA_FIXTURES_DIR "/m2";
constexpr const char* kFiveBeams = "A minimum of 5 beams must be detected to calculate M\u00b2 "
                                   "measurement. Please adjust your setup.";

// The tests steer the page through the plain members, changing fit validity, waists or mode
// between clicks, and read back what the page asked for from the counters, calibrated and lens.
struct FakeFrame : lumetra::test::NullM2PageHost {
    M2ResultsModel& results() override { return model; }
    M2CalibrationMode mode() const override { return current; }
    int fitValid() const override { return valid; }
    double waistX() const override { return wx; }
    double waistY() const override { return wy; }
    double referencePosition() const override { return reference; }
    void freezeReference() override { ++freezes; }
    void calibrateMovingStage(const M2CalibrationState& v) override {
        // Keeps a copy of the state, so a test can inspect it after the click has returned.
        calibrated = v;
        active = true;
    }
    void applyLensCalibration(float wl, float f, float l) override {
        // The values are recorded even when the calibration does not take effect. That lets a test
        // tell a page that never called from a frame that had no diameters at the lens.
        lens = {wl, f, l};
        active = lensDiametersSaved;
    }
    bool calibrationActive() const override { return active; }
    void clearCalibration() override {
        active = false;
        ++clears;
    }
    void multipleExposureOff() override { ++exposureOffs; }

    M2ResultsModel model;
    M2CalibrationMode current = M2CalibrationMode::MovingStage;
    int valid = 1;
    // With a constant waist the average of ten samples is the waist itself, so expected values can
    // be written directly.
    double wx = 5740.0, wy = 5431.0, reference = 1100.0;
    int freezes = 0, clears = 0, exposureOffs = 0;
    bool active = false;
    bool lensDiametersSaved = true;
    // Stays empty until calibrateMovingStage is called, which is how the tests prove that a
    // refused calibration never reached the frame.
    std::optional<M2CalibrationState> calibrated;
    std::array<float, 3> lens{};
};

class CalibrationPage : public ::testing::Test {
protected:
    // Edits made before InitDialog are ignored, so each test of this fixture starts with the
    // dialog already open.
    void SetUp() override { page.InitDialog(); }
    bool enabled(int id) const { return page.control(id).enabled; }
    const std::string& text(int id) const { return page.control(id).text; }
    // The three value steps.
    void enterValues(M2CalibrationPageModel& p) {
        // The order matters, since each finished edit closes its own box and opens the next one.
        // The distance of 120 differs from the initial 190, so a lost edit would be noticed.
        p.editFinished(kWavelength, "532");
        p.editFinished(kFocalLength, "200");
        p.editFinished(kLensSensorDistance, "120");
    }

    ScriptedResponder responder;
    FakeFrame frame;
    // Declared after frame because it is constructed with it; members are destroyed in reverse, so
    // the frame outlives the page.
    M2CalibrationPageModel page{Kind::Calibration, frame};
};

TEST_F(CalibrationPage, StartsWithTheWavelengthStepOnly) {
    EXPECT_TRUE(enabled(kWavelength));
    for (int id : {kFocalLength, kLensSensorDistance, kMeasure1, kCount1, kMoveDistance, kMeasure2,
                   kCount2, kCalibrate, kSave}) {
        EXPECT_FALSE(enabled(id)) << id;
    }
    // These three do not belong to a step and are available from the start.
    for (int id : {kReset1, kReset2, kLoad}) {
        EXPECT_TRUE(enabled(id)) << id;
    }
    EXPECT_EQ(text(kWavelength), "532");
    EXPECT_EQ(text(kFocalLength), "200");
    EXPECT_EQ(text(kLensSensorDistance), "190");
    EXPECT_EQ(text(kMoveDistance), "10");
    // Opening the dialog switches multiple exposure off exactly once.
    EXPECT_EQ(frame.exposureOffs, 1);
}

// A step edit takes a finite length above 0; anything else becomes 1 and shows "1".
TEST_F(CalibrationPage, StepEditsTakeOnlyALengthAboveZero) {
    // The two large numbers fail differently: 1e400 is beyond a double, while 1e39 fits a double
    // but exceeds the float maximum of about 3.4e38, so the check has to hold for the stored float
    // too.
    const struct {
        const char* typed;
        float value;
        const char* shown;
    } cases[] = {
        {"-5", 1, "1"},   {"0", 1, "1"},       {"abc", 1, "1"},
        {"nan", 1, "1"},  {"inf", 1, "1"},     {"1e400", 1, "1"},
        {"", 1, "1"},     {"532", 532, "532"}, {" 632.8", 632.8f, "632.8"},
        {"1e39", 1, "1"},
    };
    for (const auto& c : cases) {
        // Each case needs a new page, because the first finished edit closes the wavelength step.
        M2CalibrationPageModel p(Kind::Calibration, frame);
        p.InitDialog();
        p.editFinished(kWavelength, c.typed);
        EXPECT_EQ(p.m_wavelength, c.value) << c.typed;
        EXPECT_EQ(p.control(kWavelength).text, c.shown) << c.typed;
        // The step moves on even when the input was replaced by 1; going back takes a reset.
        EXPECT_FALSE(p.control(kWavelength).enabled);
        EXPECT_TRUE(p.control(kFocalLength).enabled);
    }
}

TEST_F(CalibrationPage, StepsFollowEachOther) {
    M2CalibrationPageModel fresh(Kind::Calibration, frame);
    fresh.editFinished(kWavelength, "600"); // before the dialog exists: nothing
    // 532 is the initial value, so the 600 was dropped and not kept for later.
    EXPECT_EQ(fresh.m_wavelength, 532.0f);

    enterValues(page);
    EXPECT_EQ(page.m_lensSensorDistance, 120.0f);
    EXPECT_TRUE(enabled(kMeasure1));
    EXPECT_TRUE(enabled(kCount1));
    EXPECT_FALSE(enabled(kLensSensorDistance));
    EXPECT_FALSE(enabled(kMoveDistance));
}

// Nine samples leave Measure 1 open; the tenth freezes the reference and opens the move.
TEST_F(CalibrationPage, TenthMeasureOneFreezesTheReference) {
    enterValues(page);
    for (int i = 1; i <= 9; ++i) {
        // Samples run from 5741 to 5749, whose mean is 5745. The tenth, 5750, lifts it to 5745.5,
        // so the average covers all ten and not just the latest.
        frame.wx = 5740.0 + i;
        page.OnBnClickedMeasure1();
    }
    EXPECT_EQ(frame.freezes, 0);
    EXPECT_TRUE(enabled(kMeasure1));
    EXPECT_FALSE(enabled(kMoveDistance));
    EXPECT_EQ(text(kCount1), "9");
    EXPECT_EQ(text(kAverage1), "5745.00");
    frame.wx = 5750.0;
    page.OnBnClickedMeasure1();
    // The count was 0 after nine samples, so the freeze belongs to the tenth click and happens
    // once.
    EXPECT_EQ(frame.freezes, 1);
    EXPECT_FALSE(enabled(kMeasure1));
    EXPECT_FALSE(enabled(kCount1));
    EXPECT_TRUE(enabled(kMoveDistance));
    EXPECT_EQ(text(kCount1), "10");
    EXPECT_EQ(text(kAverage1), "5745.50");
    EXPECT_DOUBLE_EQ(page.m_waist1X, 5745.5);
    // The reference in force is taken over as the frame reports it; the shift by the waist
    // difference comes only with Calibrate.
    EXPECT_DOUBLE_EQ(page.m_reference, 1100.0);
}

TEST_F(CalibrationPage, MeasureWithoutAValidFitChangesNothing) {
    enterValues(page);
    frame.valid = 0;
    // The answer has to be queued before the click, because the message box is answered while the
    // click handler runs.
    responder.expect(kFiveBeams, lumetra::platform::BoxAnswer::Ok);
    page.OnBnClickedMeasure1();
    // A failed sample is not counted, so the operator still needs ten good ones.
    EXPECT_EQ(page.m_count1, 0);
    EXPECT_EQ(text(kCount1), "0");
    EXPECT_EQ(responder.shown().size(), 1u);
}

// Measure 1, the move, Measure 2 and Calibrate: the calibration the frame gets.
TEST_F(CalibrationPage, CalibrateHandsTheMeasuredCalibrationOn) {
    enterValues(page);
    for (int i = 0; i < 10; ++i) {
        page.OnBnClickedMeasure1();
    }
    // The box already shows 10, but the edit still has to be finished as a step between the two
    // measurements.
    page.editFinished(kMoveDistance, "10");
    // X drops by 618.125 and Y by 618.5. The two differ on purpose, so that the reference below
    // shows which axis it follows.
    frame.wx = 5121.875;
    frame.wy = 4812.5;
    for (int i = 0; i < 10; ++i) {
        page.OnBnClickedMeasure2();
    }
    EXPECT_TRUE(enabled(kCalibrate));
    EXPECT_TRUE(enabled(kSave));
    page.OnBnClickedCalibrate();
    // ASSERT stops the test here, since the next line dereferences the optional.
    ASSERT_TRUE(frame.calibrated);
    const M2CalibrationState& c = *frame.calibrated;
    EXPECT_EQ(c.m_waist1X, 5740.0);
    EXPECT_EQ(c.m_waist2Y, 4812.5);
    EXPECT_EQ(c.m_moveDistance, 10.0);
    EXPECT_EQ(c.m_lensSensorDistance, 120.0);
    // The reference shifts by the X waist difference: 1100 - 618.125 = 481.875. Using Y would give
    // 481.5.
    EXPECT_DOUBLE_EQ(c.m_referencePosition, 1100.0 + 5121.875 - 5740.0);
    EXPECT_EQ(page.m_calibrated, 1);
    // Calibrate closes after it succeeds, so the same measurements are not applied twice.
    EXPECT_FALSE(enabled(kCalibrate));
}

TEST_F(CalibrationPage, SecondWaistNotLowerResetsThePage) {
    enterValues(page);
    for (int i = 0; i < 10; ++i) {
        page.OnBnClickedMeasure1();
    }
    page.editFinished(kMoveDistance, "10");
    // X rises from 5740 to 5800, while a usable move has to lower it. Measure 2 accepts the
    // samples all the same; the comparison is made on Calibrate.
    frame.wx = 5800; // the camera moved towards the lens
    for (int i = 0; i < 10; ++i) {
        page.OnBnClickedMeasure2();
    }
    responder.expect("The second measurement", lumetra::platform::BoxAnswer::Ok);
    page.OnBnClickedCalibrate();
    EXPECT_FALSE(frame.calibrated);
    // The page returns to its first step, so the operator measures everything again and not just
    // the second waist.
    EXPECT_EQ(page.m_count1, 0);
    EXPECT_TRUE(enabled(kWavelength));
    EXPECT_FALSE(enabled(kCalibrate));
}

// The golden Moving Stage file calibrates the page without any Measure.
TEST_F(CalibrationPage, LoadingTheMovingStageFileCalibrates) {
    ScriptedFileDialog files;
    // The path is queued before the click, because the dialog is answered inside the Load handler.
    files.choose(kFixtures / "moving-stage.m2");
    page.OnBnClickedLoad();
    EXPECT_EQ(files.requests().at(0).filter,
              "Norvexa M2 calibration settings Files (*.m2)|*.m2|All Files (*.*)|*.*||");
    EXPECT_EQ(page.m_calibrated, 1);
    // Loaded averages show three decimals, whereas measured ones show two, as in "5745.00".
    EXPECT_EQ(text(kAverage1), "5740.625");
    EXPECT_EQ(text(kMoveDistance), "10.000");
    EXPECT_EQ(text(kAverage2), "5121.875");
    EXPECT_EQ(text(kWavelength), "532.0");
    EXPECT_EQ(text(kLensSensorDistance), "120.000");
    // The file's waists differ by 618.75. Applying that shift again to the stored 481.25 would
    // give -137.5.
    ASSERT_TRUE(frame.calibrated);
    // The reference the file keeps is the one in force, not shifted once more.
    EXPECT_DOUBLE_EQ(frame.calibrated->m_referencePosition, 481.25);
    EXPECT_EQ(frame.calibrated->m_waist1Y, 5431.25);
    // With a calibration loaded, every step is closed; starting over goes through a reset or
    // another file.
    for (int id : {kWavelength, kFocalLength, kLensSensorDistance, kMoveDistance, kMeasure1,
                   kMeasure2, kCalibrate}) {
        EXPECT_FALSE(enabled(id)) << id;
    }
    for (int id : {kReset1, kReset2, kLoad, kSave}) {
        EXPECT_TRUE(enabled(id)) << id;
    }
}

TEST_F(CalibrationPage, RealTimeFileIsRefused) {
    ScriptedFileDialog files;
    files.choose(kFixtures / "real-time.m2");
    responder.expect("Wrong calibration file type. The calibration file that your choose is not "
                     "configured for Moving Stage Calibration Mode.",
                     lumetra::platform::BoxAnswer::Ok);
    page.OnBnClickedLoad();
    EXPECT_EQ(responder.shown().size(), 1u);
    EXPECT_EQ(page.m_calibrated, 0);
    // This file holds a wavelength of 1064, so the unchanged 532 shows that the mode is checked
    // before any value is taken over.
    EXPECT_EQ(page.m_wavelength, 532.0f);
    EXPECT_TRUE(enabled(kWavelength));
    EXPECT_FALSE(frame.calibrated);
}

// Save writes what Load reads back: the measured calibration, whole.
TEST_F(CalibrationPage, SaveThenLoadKeepsTheCalibration) {
    ScriptedFileDialog files;
    files.choose(kFixtures / "moving-stage.m2");
    page.OnBnClickedLoad();
    const std::filesystem::path out =
        std::filesystem::temp_directory_path() / "lumetra-calibration-page-test.m2";
    // Queued after Load has run, so this path answers the Save dialog.
    files.choose(out);
    page.OnBnClickedSave();
    EXPECT_TRUE(files.requests().back().promptOverwrite);
    EXPECT_EQ(files.requests().back().defaultExtension, "m2");
    std::ifstream a(kFixtures / "moving-stage.m2", std::ios::binary);
    std::ifstream b(out, std::ios::binary);
    const std::string golden((std::istreambuf_iterator<char>(a)), {});
    const std::string saved((std::istreambuf_iterator<char>(b)), {});
    // Comparing whole files catches any value that was rounded on its way through the page, as
    // well as any change in layout.
    EXPECT_EQ(saved, golden);
    std::filesystem::remove(out);
}

// The parameters page: three steps, then Calibrate through the frame.
TEST(ParametersPage, CalibrateNeedsTheDiametersAtTheLens) {
    ScriptedResponder responder;
    FakeFrame frame;
    // The mode is set before the page is built and opened, so the page never sees the default
    // Moving Stage.
    frame.current = M2CalibrationMode::AtLens;
    M2CalibrationPageModel page(Kind::Parameters, frame);
    page.InitDialog();
    page.editFinished(kWavelength, "1064");
    page.editFinished(kFocalLength, "150");
    page.editFinished(kLensSensorDistance, "180");
    // This page has no measuring steps, so Calibrate opens right after the third value.
    EXPECT_TRUE(page.control(kCalibrate).enabled);
    frame.lensDiametersSaved = false;
    page.OnBnClickedCalibrate();
    // The frame did receive the values. The page stays uncalibrated because calibrationActive() is
    // still false after the call, and Save stays closed with it.
    EXPECT_EQ(frame.lens[0], 1064.0f);
    EXPECT_EQ(page.m_calibrated, 0);
    EXPECT_FALSE(page.control(kSave).enabled);

    // Once the diameters exist, a second click is enough and the three values need not be entered
    // again.
    frame.lensDiametersSaved = true;
    page.OnBnClickedCalibrate();
    EXPECT_EQ(page.m_calibrated, 1);
    EXPECT_FALSE(page.control(kCalibrate).enabled);
    EXPECT_TRUE(page.control(kSave).enabled);
}

TEST(ParametersPage, LoadChecksTheModeInForce) {
    ScriptedResponder responder;
    ScriptedFileDialog files;
    FakeFrame frame;
    // At Lens and Real Time share this page and the same three values, so the mode in the file is
    // what tells their files apart.
    frame.current = M2CalibrationMode::AtLens;
    M2CalibrationPageModel page(Kind::Parameters, frame);
    page.InitDialog();
    files.choose(kFixtures / "real-time.m2");
    responder.expect("Wrong calibration file type. The calibration file that your choose is not "
                     "configured for Calibration At Lens Mode.",
                     lumetra::platform::BoxAnswer::Ok);
    page.OnBnClickedLoad();
    EXPECT_EQ(page.m_calibrated, 0);

    // The page is not reopened after this change, so Load must ask the frame for its mode on each
    // click.
    frame.current = M2CalibrationMode::RealTime;
    files.choose(kFixtures / "real-time.m2");
    page.OnBnClickedLoad();
    EXPECT_EQ(page.m_calibrated, 1);
    // Loading applies the calibration through the frame at once, without a click on Calibrate.
    EXPECT_EQ(frame.lens[0], 1064.0f);
    EXPECT_EQ(frame.lens[1], 150.0f);
    EXPECT_EQ(frame.lens[2], 180.0f);
    // The loaded wavelength is shown with one decimal and the lengths with three, unlike typed
    // values, which appear as "532".
    EXPECT_EQ(page.control(kWavelength).text, "1064.0");
    EXPECT_EQ(page.control(kFocalLength).text, "150.000");
}

} // namespace
