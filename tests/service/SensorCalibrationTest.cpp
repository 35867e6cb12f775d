/*
 * Runs the sensor calibration against a simulated host whose constants decide how the modelled
 * sensor and its light behave, and checks what ends up in the EEPROM, on the jig and in the
 * message boxes. Two tables feed parameterised tests, one for the laser routine and one for the
 * diffuse lamp routine; further tests fix frame counts, statistics and counters. The rest break
 * one part of the host, such as the EEPROM, the frames or the jig link, and check that the run
 * still cleans up. Most tests call the routine directly on their own thread, so its results can be
 * read once it returns. The scripted responder is created before the host and the calibration, so
 * that it is there for the first box.
 */
#include "ModelCalibrationHost.h"

#include "platform/MessageBox.h"
#include "service/SensorCalibration.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace {

using lumetra::platform::BoxAnswer;
using lumetra::platform::ScriptedResponder;
using lumetra::service::CalibrationWaits;
using lumetra::service::SensorCalibration;
using Constants = lumetra::simulators::JigSensorModel::Constants;
using namespace std::chrono_literals;

// Every wait of the calibration shortened to nothing; a settled frame is drawn at once.
CalibrationWaits noWaits() {
    CalibrationWaits w;
    // A wait that is not in this list keeps its default. That is so for settleLimit, the time a
    // frame may take to settle: at zero a frame that is merely late would end the run, which one
    // test below uses on purpose.
    for (auto* ms :
         {&w.captureStart, &w.initialRegisters, &w.bitDepthChange, &w.jigLitLaser, &w.registerWrite,
          &w.settleStart, &w.settlePoll, &w.bitDepthToStore, &w.eepromHold, &w.jigDark, &w.jigLit,
          &w.lampSetup, &w.lampSettle, &w.exposureFound}) {
        *ms = 0ms;
    }
    return w;
}

// Matches on a part of the text, so a case can name the telling words of a box without repeating
// all of it. The box may stand anywhere in the sequence.
bool shown(const ScriptedResponder& boxes, const std::string& fragment) {
    for (const std::string& text : boxes.texts()) {
        if (text.find(fragment) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// The seven values the host holds before a run, in the order of LaserCase::stored10. The fifth is
// the PGA (1) and the sixth the ADC (57). The failing laser cases expect them back unchanged.
const std::vector<int> kStart10{108, 108, 139, 63, 1, 57, 0};
const std::vector<int> kStart12{109, 109, 134, 62, 1, 57, 0};

// ------------------------------------------------------------------------------ diode laser

struct LaserCase {
    // Becomes the last part of the test's name, so it must be unique in the table and made of
    // letters, digits and underscores.
    const char* name;
    // Copied into m_v3. With 1 the failure box speaks of 95 % saturation, with 0 of 90 %.
    int v3;
    Constants constants;
    int result;
    std::vector<int> stored10; // registers 98..103, 121 in the EEPROM afterwards
    std::vector<int> stored12;
    // Parts of the expected boxes. Their number counts too: the test fails if the run opens more
    // or fewer boxes than are listed.
    std::vector<const char*> messages;
};

// The table's instances run as suite Cases/LaserMethod. The plain TESTs below that are also called
// LaserMethod therefore form a suite of their own, which matters because googletest refuses two
// fixture classes in one suite.
class LaserMethod : public testing::TestWithParam<LaserCase> {};

TEST_P(LaserMethod, ChoosesAndStoresTheRegisters) {
    const LaserCase& c = GetParam();
    ScriptedResponder boxes;
    ModelCalibrationHost host(c.constants);
    // A copy taken before the run, to prove at the end that a failed calibration changed no byte.
    const CameraIdentity before = host.eeprom();
    SensorCalibration calibration(host, noWaits());
    // Set by hand because the routine is called directly here; in askForMethod it is the answer to
    // the second question that sets m_method.
    calibration.m_v3 = c.v3;
    calibration.m_method = 0;
    EXPECT_EQ(calibration.CalibrateWithLaserThread(), c.result);
    EXPECT_EQ(host.stored(10), c.stored10);
    EXPECT_EQ(host.stored(12), c.stored12);
    for (const char* text : c.messages) {
        EXPECT_TRUE(shown(boxes, text)) << text;
    }
    // No box was announced with expect(), so each one lands in the unexpected list and its size is
    // the total number of boxes.
    EXPECT_EQ(boxes.unexpected().size(), c.messages.size()) << "only the listed boxes";
    // The jig string records the commands in order: the probe 'P' opens it, and 'G' must close it
    // whether the run succeeded or failed.
    EXPECT_EQ(host.jig.front(), 'P');
    EXPECT_EQ(host.jig.back(), 'G') << host.jig;
    EXPECT_FALSE(host.neutral) << "the user's processing is back";
    EXPECT_EQ(host.restores, 1);
    if (c.result == 0) {
        EXPECT_EQ(host.eeprom()[0], 1) << "identity version";
        EXPECT_GT(host.eeprom().calibrationTime(), 0);
        EXPECT_TRUE(host.autoExposure);
        EXPECT_EQ(calibration.m_attemptCount, 32);
    } else {
        // The count catches a write that happens to store the same bytes, which the comparison of
        // the contents would let through.
        EXPECT_EQ(host.eepromWrites, 0);
        EXPECT_EQ(host.eeprom(), before);
    }
}

// Fails with either V3 setting, since the level asked for is 95 % or 90 %; the two dim cases
// differ just in the text of the first box.
Constants dim() {
    Constants c;
    c.lightLimit = 0.3; // no gain brings the lit frame to 90 %
    return c;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LaserMethod,
    testing::Values(LaserCase{"V3",
                              1,
                              {},
                              0,
                              {108, 108, 119, 63, 3, 54, 0},
                              {109, 109, 52, 62, 3, 54, 0},
                              {"Calibration done successfully!"}},
                    // The offset aims at 2 % of full scale: 20 counts at 10 bit, 81 at 12.
                    LaserCase{"V3Cleared",
                              0,
                              {},
                              0,
                              {108, 108, 134, 63, 3, 54, 0},
                              {109, 109, 113, 62, 3, 54, 0},
                              {"Calibration done successfully!"}},
                    LaserCase{"NoSaturation",
                              1,
                              dim(),
                              1,
                              kStart10,
                              kStart12,
                              {"Sensor is not saturating over 95%", "Low Saturation"}},
                    LaserCase{"NoSaturationV3Cleared",
                              0,
                              dim(),
                              1,
                              kStart10,
                              kStart12,
                              {"Sensor is not saturating over 90%", "Low Saturation"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LaserMethod, StatisticsBelongToTheStoredRegisters) {
    ScriptedResponder boxes;
    ModelCalibrationHost host;
    SensorCalibration calibration(host, noWaits());
    ASSERT_EQ(calibration.CalibrateWithLaserThread(), 0);
    // The expected minimum works out as 0.1 x 0.9 x 0.76 x 1.5 x 1024 = 105.1 counts, plus 5.6
    // dark, over 1023, or about 10.8 %. A tolerance of 0.5 keeps it well apart from the 18 % of
    // the last attempt. The dark level is 0.55 %.
    const auto stats = calibration.statistics();
    // The chosen ADC 54, PGA 3 lights a dust pixel with a tenth of 1.026 FS above the dark
    // level (5.6 counts at 10 bit); the search's last attempt (ADC 61) would give 18 %.
    EXPECT_NEAR(stats.saturationMinimum[0], (0.1 * 0.9 * 0.76 * 1.5 * 1024 + 5.6) / 1023 * 100,
                0.5);
    // Dark at the stored offset: 5.6 counts of 1023.
    EXPECT_NEAR(stats.noiseAverage[0], 5.6 / 1023 * 100, 0.05);
    // The extra parentheses keep the preprocessor from splitting the macro's arguments at the
    // commas inside the braces.
    EXPECT_EQ(stats.hotPixels, (std::array<int, 2>{6, 6}));
    EXPECT_EQ(stats.saturationAverage[0], 100.0f);
}

TEST(LaserMethod, TheTwelveBitChoiceDoesNotRunAfterTheTenBitFailed) {
    ScriptedResponder boxes;
    ModelCalibrationHost host(dim());
    SensorCalibration calibration(host, noWaits());
    EXPECT_EQ(calibration.CalibrateWithLaserThread(), 1);
    // Two start frames, 416 dark frames per bit depth and the 32 of the 10-bit choice.
    EXPECT_EQ(host.framesDrawn(), 2 + 2 * 416 + 32);
    EXPECT_FALSE(host.isAcquiring());
}

// ------------------------------------------------------------------------------ diffuse lamp

struct LampCase {
    const char* name;
    // Decides the answer given to the "IR camera?" box, which is how the routine learns of it.
    bool ir;
    Constants constants;
    int errorCode;     // 0: success
    double exposureMs; // the exposure step's result, on success
};

// The same sensor passes or fails by the IR answer alone: its peak of 20 % is over the normal 10 %
// limit and ends in error 5, but under the 30 % limit of an IR camera.
Constants hotSpots() {
    Constants c;
    c.hotPixels = 12; // more than ten: the peak level is theirs
    c.hotLevel = 0.2; // between the normal 10 % and the IR 30 % limit
    return c;
}

Constants unevenColumns() {
    Constants c;
    c.vrampOptimum = 120; // the columns only even out past 115
    return c;
}

class LampMethod : public testing::TestWithParam<LampCase> {};

TEST_P(LampMethod, EndsAsTheSensorAllows) {
    const LampCase& c = GetParam();
    ScriptedResponder boxes;
    boxes.expect("IR camera?", c.ir ? BoxAnswer::Yes : BoxAnswer::No);
    ModelCalibrationHost host(c.constants);
    const CameraIdentity before = host.eeprom();
    SensorCalibration calibration(host, noWaits());
    const int result = calibration.CalibrateWithDiffuseLampThread();
    // The return value is 1 for any failure, so the kind of failure has to be read from
    // m_errorCode.
    EXPECT_EQ(calibration.m_errorCode, c.errorCode);
    // These four checks stand outside the branches because the host must be put back in order
    // after a failure as well as after a success.
    EXPECT_EQ(host.jigCloses, 1);
    EXPECT_TRUE(host.mainWindowEnabled);
    EXPECT_FALSE(host.calibrationFlag);
    EXPECT_EQ(host.restores, 1);
    if (c.errorCode == 0) {
        ASSERT_EQ(result, 0);
        EXPECT_TRUE(shown(boxes, "Calibration done successfully!"));
        EXPECT_DOUBLE_EQ(calibration.m_lampExposureMs, c.exposureMs);
        EXPECT_EQ(host.eeprom()[0], 1);
        EXPECT_EQ(host.reports, 1);
    } else {
        EXPECT_EQ(result, 1);
        EXPECT_EQ(host.eepromWrites, 0);
        EXPECT_EQ(host.eeprom(), before);
        // Indexed by the error code, with an unused entry at 0 so that code 1 finds the loop error
        // and code 5 the noise error.
        const std::string code[] = {"",
                                    "(LOOP ERROR)",
                                    "(UNIFORMITIES ERROR)",
                                    "(GAIN ERROR)",
                                    "(OFFSET ERROR)",
                                    "(NOISE ERROR)"};
        EXPECT_TRUE(shown(boxes, code[c.errorCode])) << code[c.errorCode];
        EXPECT_TRUE(host.isAcquiring()) << "an error code leaves acquisition running";
    }
}

Constants dimLamp() {
    Constants c;
    c.lightLimit = 0.3;
    return c;
}

// Normal and Infrared differ by one exposure step: 10.06 ms + 2 ms = 12.06 ms. The failing rows
// give 0 as exposure, which is not compared.
INSTANTIATE_TEST_SUITE_P(
    Cases, LampMethod,
    testing::Values(LampCase{"Normal", false, {}, 0, 10.06},
                    // 2 ms steps: the lit frame stops brightening one step later.
                    LampCase{"Infrared", true, {}, 0, 12.06},
                    LampCase{"InfraredPeakLimit", true, hotSpots(), 0, 12.06},
                    LampCase{"PeakLimit", false, hotSpots(), 5, 0},
                    LampCase{"GainExhausted", false, dimLamp(), 3, 0},
                    LampCase{"VrampPast115", false, unevenColumns(), 2, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LampMethod, RaisesTheGainOnceAndRedoesTheDarkSteps) {
    ScriptedResponder boxes;
    boxes.expect("IR camera?", BoxAnswer::No);
    ModelCalibrationHost host;
    SensorCalibration calibration(host, noWaits());
    ASSERT_EQ(calibration.CalibrateWithDiffuseLampThread(), 0);
    // Two attempts per bit depth: the first at the starting ADC of 57, the second at 58, with the
    // PGA left at 1.
    EXPECT_EQ(calibration.m_lampAttempts, (std::array<int, 2>{2, 2}));
    for (int bits : {10, 12}) {
        const std::vector<int> stored = host.stored(bits);
        EXPECT_EQ(stored[5], 58) << bits << " bit ADC";
        EXPECT_EQ(stored[4], 1) << bits << " bit PGA";
        EXPECT_EQ(stored[6], 0);
        // A 12-bit count is a quarter of a 10-bit one, so the same dark level allows 4 x 5 = 20
        // counts. The lower bound of 2 is the same for both depths.
        const int limit = bits == 10 ? 5 : 20;
        const int dark = calibration.m_lastDarkLevel[bits == 10 ? 0 : 1];
        EXPECT_GE(dark, 2);
        EXPECT_LE(dark, limit);
    }
    const auto stats = calibration.statistics();
    // Dark statistics of both attempts, saturation statistics of the last.
    EXPECT_EQ(stats.hotPixels, (std::array<int, 2>{12, 12}));
    EXPECT_EQ(stats.dustPixels, (std::array<int, 2>{8, 8}));
    // Right after the probe comes 'G', ahead of the first 'J' that lights the sensor.
    EXPECT_EQ(host.jig.substr(0, 2), "PG");
    EXPECT_NE(host.jig.find('J'), std::string::npos);
    EXPECT_EQ(host.jig.back(), 'G');
    EXPECT_NE(std::find(host.progress.begin(), host.progress.end(),
                        "10 bits : set max gain ADC(58) PGA(1)"),
              host.progress.end());
}

TEST(LampMethod, CountersStartAfreshWithEachCalibration) {
    ScriptedResponder boxes;
    boxes.expect("IR camera?", BoxAnswer::No);
    ModelCalibrationHost host;
    SensorCalibration calibration(host, noWaits());
    ASSERT_EQ(calibration.CalibrateWithDiffuseLampThread(), 0);
    // Without a reset the second run would add to the first and report 24 hot pixels instead of
    // 12.
    ASSERT_EQ(calibration.CalibrateWithDiffuseLampThread(), 0);
    EXPECT_EQ(calibration.statistics().hotPixels, (std::array<int, 2>{12, 12}));
    EXPECT_EQ(calibration.statistics().dustPixels, (std::array<int, 2>{8, 8}));
}

// ------------------------------------------------------------------------------ common steps

TEST(SensorCalibration, AnUncheckedEepromWriteIsNoSuccess) {
    ScriptedResponder boxes;
    boxes.expect("IR camera?", BoxAnswer::No);
    ModelCalibrationHost host;
    // The run gets as far as storing and then fails there, so neither the success box nor a report
    // may follow.
    host.eepromBroken = true;
    SensorCalibration calibration(host, noWaits());
    EXPECT_EQ(calibration.CalibrateWithDiffuseLampThread(), 1);
    EXPECT_TRUE(
        shown(boxes, "Calibration Error \n EEPROM write failed \n Calibration interrupted!"));
    EXPECT_FALSE(shown(boxes, "Calibration done successfully!"));
    EXPECT_EQ(host.reports, 0);
}

TEST(SensorCalibration, FramesThatStopComingEndTheCalibration) {
    ScriptedResponder boxes;
    CalibrationWaits waits = noWaits();
    // With no time allowed, the first frame found unsettled ends the run; the default limit would
    // have to be waited out.
    waits.settleLimit = 0ms;
    // The frame rate is there, but no frame settles any more.
    struct Stalled : ModelCalibrationHost {
        bool frameSettled() override { return false; }
    } stalled;
    SensorCalibration stalledCalibration(stalled, waits);
    EXPECT_EQ(stalledCalibration.CalibrateWithLaserThread(), 1);
    EXPECT_TRUE(shown(boxes, "Calibration Error \nNo Capture \nCalibration interrupted!"));
    // Here acquisition is stopped, unlike after a lamp error code, which leaves it running.
    EXPECT_FALSE(stalled.isAcquiring());
    EXPECT_EQ(stalled.jig.back(), 'G');
    EXPECT_EQ(stalled.jigCloses, 1);
    EXPECT_EQ(stalled.restores, 1);
    EXPECT_EQ(stalled.eepromWrites, 0);
}

TEST(SensorCalibration, NoFrameRateMeansNoCapture) {
    ScriptedResponder boxes;
    ModelCalibrationHost host;
    // Another cause with the same box: the frame rate itself is absent, so the run ends before it
    // waits for a frame to settle.
    host.framesComing = false;
    SensorCalibration calibration(host, noWaits());
    EXPECT_EQ(calibration.CalibrateWithLaserThread(), 1);
    EXPECT_TRUE(shown(boxes, "Calibration Error \nNo Capture \nCalibration interrupted!"));
    EXPECT_FALSE(host.isAcquiring());
    EXPECT_EQ(host.jigCloses, 1);
}

// A jig whose link goes at any command of a run, the saturation's "J" among them: the run ends
// there with a box that names the link, takes no frame further, and stores and reports nothing.
TEST(SensorCalibration, AJigLinkThatFailsEndsTheRunAtThatCommand) {
    for (const bool lamp : {false, true}) {
        // A whole run first: how many commands it sends, and where its first "J" stands.
        std::string commands;
        {
            // The inner block ends this responder's life before the loop below creates its own.
            ScriptedResponder boxes;
            boxes.expect("IR camera?", BoxAnswer::No);
            ModelCalibrationHost host;
            SensorCalibration calibration(host, noWaits());
            ASSERT_EQ(lamp ? calibration.CalibrateWithDiffuseLampThread()
                           : calibration.CalibrateWithLaserThread(),
                      0);
            commands = host.jig.substr(1); // after the probe
        }
        // If there is no 'J', find() gives npos, which turns into -1 as an int and is stopped by
        // the next check.
        const int firstLit = static_cast<int>(commands.find('J'));
        ASSERT_GT(firstLit, 0) << commands;
        // The number of commands that still get through. If the commands were "GGJG", firstLit
        // would be 2: two are sent and the 'J' itself fails. The last value lets everything but
        // the final command through.
        for (const int lostAfter : {0, 1, firstLit, static_cast<int>(commands.size()) - 1}) {
            SCOPED_TRACE(std::string(lamp ? "lamp" : "laser") + ", link lost after " +
                         std::to_string(lostAfter) + " of " + commands);
            ScriptedResponder boxes;
            boxes.expect("IR camera?", BoxAnswer::No);
            ModelCalibrationHost host;
            host.jigLinkLostAfter = lostAfter;
            SensorCalibration calibration(host, noWaits());
            EXPECT_EQ(lamp ? calibration.CalibrateWithDiffuseLampThread()
                           : calibration.CalibrateWithLaserThread(),
                      1);
            const std::vector<std::string> texts = boxes.texts();
            ASSERT_FALSE(texts.empty());
            EXPECT_EQ(texts.back(), "Calibration Error \n The serial link to the DOR 258 failed "
                                    "\n Calibration interrupted!");
            // A lost link must not be blamed on the sensor, as the box for low saturation would
            // do.
            EXPECT_FALSE(shown(boxes, "Contact support"));
            EXPECT_FALSE(shown(boxes, "Low Saturation"));
            EXPECT_FALSE(shown(boxes, "CMOSIS"));
            EXPECT_EQ(host.commandsSent, lostAfter);
            EXPECT_EQ(host.eepromWrites, 0);
            EXPECT_EQ(host.reports, 0);
            EXPECT_FALSE(host.isAcquiring());
            EXPECT_FALSE(host.calibrationFlag);
            EXPECT_TRUE(host.mainWindowEnabled);
            EXPECT_EQ(host.restores, 1);
            // More than one close is allowed here; the link may already have been closed when the
            // clean-up comes.
            EXPECT_GE(host.jigCloses, 1);
        }
    }
}

TEST(SensorCalibration, JigScanRepeatsOnRetryAndEndsOnCancel) {
    ScriptedResponder boxes;
    ModelCalibrationHost host;
    using Scan = ModelCalibrationHost::JigScan;
    // One answer is used up by each scan, hence three probes in the jig string and no other
    // command after them.
    host.jigAnswers = {Scan::Retry, Scan::Retry, Scan::Cancel};
    SensorCalibration calibration(host, noWaits());
    EXPECT_EQ(calibration.CalibrateWithLaserThread(), 1);
    EXPECT_EQ(host.jig, "PPP");
    EXPECT_TRUE(shown(boxes, "Calibration Error \n DOR 258 Not foud \n Calibration interrupted!"));
    EXPECT_FALSE(host.isAcquiring());
}

TEST(SensorCalibration, NoBoxOverTheSetupStartsNothing) {
    ScriptedResponder boxes;
    boxes.expect("Did you put a box over your setup?", BoxAnswer::No);
    ModelCalibrationHost host;
    SensorCalibration calibration(host, noWaits());
    SensorCalibration::Method method{};
    EXPECT_FALSE(calibration.askForMethod(method));
    // The second question must not be asked once the first was answered with No.
    EXPECT_EQ(boxes.texts().size(), 1u);
}

TEST(SensorCalibration, TheSecondQuestionChoosesTheMethod) {
    for (const auto answer : {BoxAnswer::Yes, BoxAnswer::No}) {
        ScriptedResponder boxes;
        boxes.expect("Did you put a box over your setup?", BoxAnswer::Yes);
        boxes.expect("Calibration with a diffuse light source?", answer);
        ModelCalibrationHost host;
        SensorCalibration calibration(host, noWaits());
        SensorCalibration::Method method{};
        ASSERT_TRUE(calibration.askForMethod(method));
        // The choice is handed out twice, as the m_method number and through the method argument,
        // and the two must agree.
        EXPECT_EQ(calibration.m_method, answer == BoxAnswer::Yes ? 1 : 0);
        EXPECT_EQ(method, answer == BoxAnswer::Yes ? SensorCalibration::Method::DiffuseLamp
                                                   : SensorCalibration::Method::DiodeLaser);
    }
}

// A host whose frames wait for the test: the calibration is surely running when it is stopped.
class GatedHost : public ModelCalibrationHost {
public:
    bool frameSettled() override {
        std::unique_lock lock(mutex);
        // Set under the mutex, so the waiting test cannot miss the change between testing the flag
        // and going to sleep.
        reached = true;
        changed.notify_all();
        return ModelCalibrationHost::frameSettled();
    }
    std::mutex mutex;
    std::condition_variable changed;
    bool reached = false;
};

TEST(SensorCalibration, OneRunAtATimeAndStopJoinsIt) {
    ScriptedResponder boxes;
    GatedHost host;
    SensorCalibration calibration(host, noWaits());
    // Atomic because the callback may write it from the calibration's thread; -1 would mean that
    // it was not called.
    std::atomic<int> result{-1};
    ASSERT_TRUE(
        calibration.start(SensorCalibration::Method::DiodeLaser, [&](int r) { result = r; }));
    {
        std::unique_lock lock(host.mutex);
        // The predicate also covers a run that got there before the wait began. The block then
        // frees the mutex: frameSettled() takes it on each call, and stop() would otherwise wait
        // for a thread that cannot go on.
        host.changed.wait(lock, [&] { return host.reached; });
    }
    EXPECT_FALSE(calibration.start(SensorCalibration::Method::DiodeLaser));
    calibration.stop();
    EXPECT_FALSE(calibration.running());
    // A stopped run reports 1 like a failed one, and the clean-up below is the same.
    EXPECT_EQ(result, 1);
    EXPECT_FALSE(host.isAcquiring());
    EXPECT_EQ(host.jigCloses, 1);
    EXPECT_EQ(host.restores, 1);
    EXPECT_EQ(host.eepromWrites, 0);
}

} // namespace
