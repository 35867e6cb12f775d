/*
 * Drives the measure page's model against a recording main frame and compares three outputs with
 * known values: the messages sent, the texts shown and the results stored. A typical test builds a
 * Page, picks its options, measures a synthetic image and then reads all three. An option change
 * takes two calls, the select call first and the matching change handler after it, and the handler
 * measures the last image again from the grid the model holds. The recorder's log grows with each
 * measurement, so tests that expect an exact list of messages use a new Page or clear the log
 * first. The observer counter is a global shared by all tests in the program and has to be reset
 * by hand.
 */
#include "MeasureModelFixture.h"
#include "analysis/CControlObserver.h"
#include "analysis/GaussianProfileFit.h"
#include "camera/CImageRecord.h"
#include "platform/Archive.h"
#include "platform/MessageBox.h"
#include "platform/MessageCall.h"
#include "resources/TabMeasureIds.h"
#include "shell/UserMessages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <mutex>
#include <thread>

using namespace lumetra::analysis;
using namespace lumetra::res::measure;
using lumetra::platform::Archive;
using lumetra::shell::paramToFloat;
using namespace lumetra::analysis::test;

namespace {

// The zeros still give a peak: makeImage starts from the lowest int, so the first pixel becomes
// the peak with value 0 at index 0, and the equal pixels after it don't replace it.
CImageRecord dark() {
    return makeImage(64, 64, 5.5f, [](int, int) { return 0; });
}

// An elliptical Gaussian (sigma 12 and 5 px) at 30 degrees, off the grid's centre.
CImageRecord rotatedGaussian() {
    // The standard maths functions take radians.
    const double a = 30.0 * M_PI / 180.0;
    // The centre lies at column 50 and row 44, so centroid and peak differ from the middle of the
    // 96 x 96 grid and a mix-up of the two would show.
    return makeImage(96, 96, 5.5f, [a](int c, int r) {
        const double x = c - 50.0;
        const double y = r - 44.0;
        const double u = x * std::cos(a) + y * std::sin(a);
        const double v = -x * std::sin(a) + y * std::cos(a);
        // u runs along the long axis and v across it, with 144 and 25 the squares of the sigmas 12
        // and 5. The cast cuts fractions off, so the background is exactly 0 where the Gaussian
        // falls below one count, about 4.07 sigma out: 49 px along the long axis and 20 px across.
        return static_cast<int>(4000.0 * std::exp(-0.5 * (u * u / 144.0 + v * v / 25.0)));
    });
}

// The model keeps to the host it is given, so host must stay declared before model: members are
// built in that order and destroyed in reverse. InitDialog runs in the constructor body, when both
// exist. text() uses at(), which throws for an id that has no text, so a missing text can't pass
// for an empty one.
struct Page {
    Page() { model.InitDialog(); }
    Host host;
    MeasureModel model{host};
    std::string text(int id) const { return model.display().texts.at(id); }
};

// Takes the first list by value, so the caller's list, often the shared kPublication, stays
// unchanged. Calls nest to build longer sequences, for example a toggle, then the publication,
// then a recompute.
std::vector<unsigned> with(std::vector<unsigned> first, const std::vector<unsigned>& rest) {
    first.insert(first.end(), rest.begin(), rest.end());
    return first;
}

} // namespace

// Runs 5 definitions with 3 centre modes on a lit and a dark frame, 30 cases in all. The
// definition must not influence the sequence; the centre mode and the dark frame do.
TEST(MeasureModelPass, MessagesArriveInOrderForEveryDefinitionAndCentre) {
    struct Case {
        int definition;
        int center;
        bool darkFrame;
        std::vector<unsigned> expected;
    };
    // A centre found from the image is announced with UM_BEAM_CENTER ahead of the publication. A
    // fixed centre isn't found from the image, so its sequence starts with the profiles.
    std::vector<Case> cases;
    for (int definition = 0; definition <= 4; ++definition) {
        cases.push_back({definition, kCenterCentroid, false, with({UM_BEAM_CENTER}, kPublication)});
        cases.push_back({definition, kCenterPeak, false, with({UM_BEAM_CENTER}, kPublication)});
        cases.push_back({definition, kCenterFixed, false, kPublication});
        // On a dark frame the centroid and peak modes announce the centre twice before the
        // publication. With a fixed centre the dark frame changes nothing.
        cases.push_back({definition, kCenterCentroid, true,
                         with({UM_BEAM_CENTER, UM_BEAM_CENTER}, kPublication)});
        cases.push_back(
            {definition, kCenterPeak, true, with({UM_BEAM_CENTER, UM_BEAM_CENTER}, kPublication)});
        cases.push_back({definition, kCenterFixed, true, kPublication});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE("definition " + std::to_string(c.definition) + " centre " +
                     std::to_string(c.center) + (c.darkFrame ? " dark" : ""));
        // A new page for each case starts with an empty log and without results of the case
        // before.
        Page page;
        page.model.selectDefinition(c.definition);
        page.model.selectCenter(c.center);
        // The dark frame returns true as well: the return value doesn't tell whether a beam was
        // found.
        EXPECT_TRUE(page.model.ComputeMeasurements(c.darkFrame ? dark() : rectangle()));
        EXPECT_EQ(page.host.frame.codes(), c.expected);
    }
}

TEST(MeasureModelPass, PublishedValues) {
    Page page;
    page.model.selectDefinition(kFwhm);
    page.model.selectOrientation(kZeroDegrees);
    ASSERT_TRUE(page.model.ComputeMeasurements(rectangle()));
    const RecordingFrame& f = page.host.frame;
    // Positions are in um from pixel 64. Columns 14 to 113 and rows 39 to 88 both have their
    // middle at 63.5, and (63.5 - 64) * 10 um gives -5.
    EXPECT_FLOAT_EQ(f.last(UM_BEAM_CENTER).w, -5.0f);
    EXPECT_FLOAT_EQ(f.last(UM_BEAM_CENTER).l, -5.0f);
    // The extent reaches from pixel 64 to the last pixel: (127 - 64) * 10 um = 630.
    EXPECT_FLOAT_EQ(f.last(UM_SENSOR_EXTENT).w, 630.0f);
    EXPECT_FLOAT_EQ(f.last(UM_SENSOR_EXTENT).l, 630.0f);
    // The angle travels in the second parameter, unlike the pairs, which use both.
    EXPECT_FLOAT_EQ(f.last(UM_CROSSHAIR_ANGLE).l, 0.0f);
    EXPECT_FLOAT_EQ(f.last(UM_CROSSHAIR_CENTER).w, -5.0f);
    EXPECT_FLOAT_EQ(f.last(UM_BEAM_CENTROID).l, -5.0f);
    EXPECT_FLOAT_EQ(f.last(UM_BEAM_DIAMETERS).w, 1000.0f);
    EXPECT_FLOAT_EQ(f.last(UM_BEAM_DIAMETERS).l, 500.0f);
    EXPECT_EQ(f.lastSet.countX, 128);
    EXPECT_EQ(f.lastSet.countY, 128);
    EXPECT_FLOAT_EQ(f.lastSet.pixelSize, 10.0f);
    ASSERT_EQ(f.lastProfileX.size(), 128u);
    // Samples 14 to 113 hold the 100 bright pixels. Exact comparison on both sides of each edge
    // shows a shift by one pixel or any smoothing, which the widths alone could hide.
    EXPECT_EQ(f.lastProfileX[13], 0.0f);
    EXPECT_EQ(f.lastProfileX[14], 1000.0f);
    EXPECT_EQ(f.lastProfileX[113], 1000.0f);
    EXPECT_EQ(f.lastProfileX[114], 0.0f);
}

// The measurement fits both profiles where it makes them: the crosshair page only shows the
// fits, and they are exactly the ones the page would have made of the same profiles.
TEST(MeasureModelPass, ProfilesArriveWithTheirFits) {
    // Uses a turned beam so that the crosshair angle, one of the inputs of the fit, isn't zero.
    Page page;
    page.model.selectOrientation(kAutoOrient);
    ASSERT_TRUE(page.model.ComputeMeasurements(rotatedGaussian()));
    // The recorder copies the samples while it handles the message, so the comparisons below read
    // its vectors and not the pointers inside lastSet.
    const RecordingFrame& f = page.host.frame;
    ASSERT_EQ(f.lastFitX.size(), f.lastProfileX.size());
    ASSERT_EQ(f.lastFitY.size(), f.lastProfileY.size());
    // The fit is given the size of the angle without its sign; the same has to be done here to get
    // identical numbers.
    const float angle = std::fabs(f.lastSet.angle);
    EXPECT_NE(angle, 0.0f);
    // Holds references to the recorder's vectors, so an Arm is valid until the next profile
    // message overwrites them.
    struct Arm {
        const std::vector<float>& profile;
        const std::vector<float>& fit;
        CrosshairProfileSet::Fit given;
    };
    for (const Arm& arm : {Arm{f.lastProfileX, f.lastFitX, f.lastSet.fitX},
                           Arm{f.lastProfileY, f.lastFitY, f.lastSet.fitY}}) {
        std::vector<float> curve(arm.profile.size());
        int centre = 0;
        int width = 0;
        float percent = 0;
        float roughness = 0;
        ASSERT_EQ(FitGaussianProfile(arm.profile.data(), static_cast<int>(arm.profile.size()),
                                     curve.data(), centre, width, percent, roughness, angle),
                  0);
        // Compared exactly, without a tolerance: the same function on the same samples and angle
        // has to give the same bits.
        EXPECT_EQ(arm.fit, curve);
        EXPECT_EQ(arm.given.centre, centre);
        EXPECT_EQ(arm.given.width, width);
        // Guards against a comparison that passes because both sides are zero.
        EXPECT_GT(width, 0);
        EXPECT_EQ(arm.given.fitPercent, percent);
        EXPECT_EQ(arm.given.roughnessPercent, roughness);
    }

    // Profiles the video trigger holds back are not shown: nothing is fitted for them.
    page.host.videoLimit = 200.0f;
    // The peak of 4000 counts is 97.7 % of the 12-bit maximum 4095, below the limit of 200, so the
    // host reports the trigger as holding. The profile message still arrives, marked as held and
    // with null curves, which the recorder turns into empty vectors.
    ASSERT_TRUE(page.model.ComputeMeasurements(rotatedGaussian()));
    EXPECT_TRUE(f.lastSet.held);
    EXPECT_TRUE(f.lastFitX.empty());
    EXPECT_TRUE(f.lastFitY.empty());
}

// Each definition has to give the rectangle's known widths by its own rule. An effective diameter
// of -1 means that the definition gives none; -2 in the table selects the value worked out from
// both widths instead.
TEST(MeasureModelPass, DefinitionsOnTheRectangle) {
    struct Case {
        int definition;
        bool m2Layout;
        int orientation;
        float dx, dy, effective, ellipticity;
        const char* orientationText;
    };
    // Four sigma of a uniform row of n pixels, with variance (n * n - 1) / 12 in pixels squared
    // and 100 um squared per pixel. For 100 pixels that is 4 * sqrt(83325) = 1154.6 um, for 50
    // pixels 577.2 um. Their ratio is 49.99 %, within the 0.01 allowed around 50.
    const float sx = 4.0f * std::sqrt(9999.0f / 12.0f * 100.0f);
    const float sy = 4.0f * std::sqrt(2499.0f / 12.0f * 100.0f);
    // The 990 and 490 of the M2 row span 99 and 49 pixel steps, from the first bright pixel to the
    // last, where the other crosshair definitions count 100 and 50 whole pixels.
    const std::vector<Case> cases = {
        {kFourSigma, false, kAutoOrient, sx, sy, -2.0f, 50.0f, nullptr},
        // The M2 layout measures 13.5 % widths along the row and column.
        {kFourSigma, true, kZeroDegrees, 990.0f, 490.0f, -1.0f, 490.0f / 990.0f * 100.0f, "0.00"},
        {kFwhm, false, kAutoOrient, 1000.0f, 500.0f, -1.0f, 50.0f, "0.00"},
        {kOneOverE2, false, kZeroDegrees, 1000.0f, 500.0f, -1.0f, 50.0f, "0.00"},
        {kCustomPercent, false, kZeroDegrees, 1000.0f, 500.0f, -1.0f, 50.0f, "0.00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.definition);
        Page page;
        page.model.selectDefinition(c.definition);
        page.model.selectOrientation(c.orientation);
        page.model.setM2Layout(c.m2Layout);
        ASSERT_TRUE(page.model.ComputeMeasurements(rectangle()));
        const MeasureResults r = page.model.results();
        if (c.dx > -3.0f) {
            EXPECT_NEAR(r.dSigmaX, c.dx, 0.05);
            EXPECT_NEAR(r.dSigmaY, c.dy, 0.05);
            EXPECT_NEAR(r.ellipticity, c.ellipticity, 0.01);
            EXPECT_FLOAT_EQ(r.majorDiameter, std::max(c.dx, c.dy));
        }
        if (c.effective > -2.0f) {
            EXPECT_EQ(r.effectiveDiameter, c.effective);
        } else {
            // The root mean square of both widths: sqrt((1154.6^2 + 577.2^2) / 2) = 912.8 um.
            EXPECT_NEAR(r.effectiveDiameter, std::sqrt(sx * sx + sy * sy) / std::sqrt(2.0f) * 1.0f,
                        1.0);
        }
        if (c.orientationText) {
            EXPECT_EQ(page.text(kOrientation), c.orientationText);
        } else {
            // A null text in the table means that the angle is checked as a number, with room for
            // rounding.
            EXPECT_NEAR(r.orientation, 0.0, 1e-6);
        }
    }
}

// This definition gives one diameter and no axes. Both width fields repeat it, major and minor
// stay at -1, and the orientation is shown as a dash.
TEST(MeasureModelPass, EnclosedEnergyDefinition) {
    Page page;
    page.model.selectDefinition(kD86);
    ASSERT_TRUE(page.model.ComputeMeasurements(rectangle()));
    const MeasureResults r = page.model.results();
    EXPECT_EQ(r.ellipticity, 100.0f);
    EXPECT_EQ(r.majorDiameter, -1.0f);
    EXPECT_EQ(r.minorDiameter, -1.0f);
    // A circle of 500 um on the centroid covers 196350 of the rectangle's 500000 square um, about
    // 39 %, so enclosing more of the energy than that takes a larger diameter.
    EXPECT_GT(r.effectiveDiameter, 500.0f);
    EXPECT_EQ(r.dSigmaX, r.effectiveDiameter);
    EXPECT_EQ(r.dSigmaY, r.effectiveDiameter);
    EXPECT_EQ(page.text(kOrientation), "-");
    EXPECT_EQ(page.text(kEllipticity), "100.00");
    // An ellipticity of 100 lies above the limit of 87 from which the effective diameter is
    // enabled.
    EXPECT_TRUE(page.model.display().effectiveEnabled);
}

// Without a beam the sizes and the ellipticity have no value and show a dash, while positions and
// saturation are real zeros and show 0.00.
TEST(MeasureModelPass, DarkFrameHasNoBeam) {
    for (int center : {kCenterCentroid, kCenterPeak}) {
        Page page;
        page.model.selectCenter(center);
        // Puts the crosshair away from the origin first, so the zeros expected below prove that
        // the measurement moved it.
        page.model.setCrosshairCenter(50.0f, 60.0f);
        ASSERT_TRUE(page.model.ComputeMeasurements(dark()));
        for (int id : {kDSigmaX, kDSigmaY, kMeanDiameter, kEffectiveDiameter, kEllipticity}) {
            EXPECT_EQ(page.text(id), "-") << id;
        }
        for (int id : {kCentroidX, kCentroidY, kPeakX, kPeakY, kPeakSaturation}) {
            EXPECT_EQ(page.text(id), "0.00") << id;
        }
        const MeasureResults r = page.model.results();
        EXPECT_EQ(r.crosshairCenterX, 0.0f);
        EXPECT_EQ(r.crosshairCenterY, 0.0f);
        EXPECT_FLOAT_EQ(page.host.frame.last(UM_BEAM_CENTER).w, 0.0f);
    }
}

TEST(MeasureModelPass, AutoOrientTurnsTheCrosshairToTheBeam) {
    const CImageRecord image = rotatedGaussian();
    // A second engine, separate from the page's, works out the expected angle from the same pixels
    // and the same centroid level.
    CVuveZavfileAlgorithm reference;
    ASSERT_TRUE(reference.LoadImage(image.m_pixels, image.m_width, image.m_height,
                                    image.m_pixelSize, image.m_peakIndex, image.m_peakValue));
    const CentroidExtent centroid = reference.ComputeCentroid(kCentroidLevel);
    SecondMomentResult moments;
    ASSERT_TRUE(reference.ComputeSecondMomentDiameters(centroid, moments));
    // If the moments gave an angle near zero, a crosshair that never turns would pass too. The
    // sign isn't fixed here, just the size.
    ASSERT_GT(std::fabs(moments.phi), 20.0);

    // No orientation is selected: the test relies on the page starting in the mode that follows
    // the beam.
    Page page;
    page.model.selectDefinition(kFwhm);
    ASSERT_TRUE(page.model.ComputeMeasurements(image));
    EXPECT_FLOAT_EQ(page.model.results().crosshairAngle, static_cast<float>(moments.phi));
    EXPECT_FLOAT_EQ(page.host.frame.last(UM_CROSSHAIR_ANGLE).l, static_cast<float>(moments.phi));
    // For the crosshair definitions the orientation shown is the crosshair angle.
    EXPECT_FLOAT_EQ(page.model.results().orientation, static_cast<float>(moments.phi));
}

// The processing thread measures each frame twice under one source; a measurement of another
// image on the GUI thread in between must not leave its grid to the second pass.
TEST(MeasureModelPass, SecondPassOfAFrameMeasuresItsOwnPixels) {
    const CImageRecord frame = rotatedGaussian();
    const CImageRecord other = rectangle();
    Page page;
    // One source number for both passes tells the engine that they bring the same image. The
    // measurement in between is made without one.
    const std::uint64_t source = CVuveZavfileAlgorithm::NewImageSource();
    ASSERT_TRUE(page.model.ComputeMeasurements(frame, source));
    const MeasureResults first = page.model.results();
    ASSERT_TRUE(page.model.ComputeMeasurements(other));
    // Makes sure that the other image really replaced the results; otherwise the comparison below
    // would prove nothing.
    ASSERT_NE(page.model.results().centroidX, first.centroidX);
    ASSERT_TRUE(page.model.ComputeMeasurements(frame, source));
    const MeasureResults second = page.model.results();
    // Exact equality is right here, since both passes run the same arithmetic on the same pixels.
    EXPECT_EQ(second.centroidX, first.centroidX);
    EXPECT_EQ(second.centroidY, first.centroidY);
    EXPECT_EQ(second.majorDiameter, first.majorDiameter);
    EXPECT_EQ(second.minorDiameter, first.minorDiameter);
    EXPECT_EQ(second.orientation, first.orientation);
    EXPECT_EQ(second.peakSaturation, first.peakSaturation);
}

// The first parameter selects the meaning of the second: with 0 it is the address of an image
// record, which must stay alive during the call, with 1 a peak value in counts.
TEST(MeasureModelPass, MeasureFrameMessage) {
    Page page;
    const CImageRecord image = rectangle();
    page.model.OnMeasureFrame(0, reinterpret_cast<std::intptr_t>(&image));
    EXPECT_EQ(page.text(kCentroidX), "-5.00");
    // Clears the display but shows the saturation of the value given: 2047 / 4095 = 49.99 %.
    page.model.OnMeasureFrame(1, 2047);
    EXPECT_EQ(page.text(kPeakSaturation), "49.99");
    EXPECT_EQ(page.text(kDSigmaX), "-");
    // Clearing leaves the stored results.
    EXPECT_FLOAT_EQ(page.model.results().centroidX, -5.0f);
}

// --- display
// --------------------------------------------------------------------------------------

TEST(MeasureModelDisplay, TextsPerUnitAndRules) {
    struct Case {
        const char* name;
        MeasureResults r;
        int definition;
        int center;
        int units;
        std::map<int, std::string> texts;
        bool effectiveEnabled;
        bool ratiosEnabled;
    };
    // The common starting point of the cases. The centroid of -2540 um is a tenth of an inch,
    // which makes the conversions easy to check: -0.254 cm and -0.10 in.
    MeasureResults base;
    base.dSigmaX = 1000.0f;
    base.dSigmaY = 500.0f;
    base.effectiveDiameter = 1000.0f;
    base.ellipticity = 50.0f;
    base.orientation = 12.5f;
    base.centroidX = -2540.0f;
    base.peakToAverageX = 1.5f;
    base.peakToAverageY = 2.25f;
    // Works on a copy of base, so each case differs from it just by the field it changes.
    auto make = [&](auto change) {
        MeasureResults r = base;
        change(r);
        return r;
    };
    // Lengths are converted; ellipticity and angle are not. 1000 um is 0.0394 in, shown as 0.04,
    // and unit -1 shows um. The mean of 1000 and 500 is 750, and a dash if one width is missing.
    // The effective diameter is enabled from an ellipticity of 87 up and for values of 0 or less.
    // The ratios are enabled for FWHM and 1/e2 with the centre at the peak, yet FWHM shows dashes
    // for them.
    const std::vector<Case> cases = {
        {"um",
         base,
         kFourSigma,
         kCenterCentroid,
         0,
         {{kDSigmaX, "1000.00"},
          {kMeanDiameter, "750.00"},
          {kCentroidX, "-2540.00"},
          {kEllipticity, "50.00"},
          {kOrientation, "12.50"},
          {kFirstUnitLabel, "\xC2\xB5m"}},
         false,
         false},
        {"mm",
         base,
         kFourSigma,
         kCenterCentroid,
         1,
         {{kDSigmaX, "1.00"},
          {kDSigmaY, "0.50"},
          {kEffectiveDiameter, "1.00"},
          {kEllipticity, "50.00"},
          {kLastUnitLabel, "mm"}},
         false,
         false},
        {"cm",
         base,
         kFourSigma,
         kCenterCentroid,
         2,
         {{kDSigmaX, "0.10"}, {kCentroidX, "-0.25"}},
         false,
         false},
        {"in",
         base,
         kFourSigma,
         kCenterCentroid,
         3,
         {{kDSigmaX, "0.04"}, {kCentroidX, "-0.10"}, {kFirstUnitLabel, "in"}},
         false,
         false},
        {"missing x",
         make([](auto& r) { r.dSigmaX = -1; }),
         kFourSigma,
         kCenterCentroid,
         0,
         {{kDSigmaX, "-"}, {kDSigmaY, "500.00"}, {kMeanDiameter, "-"}},
         false,
         false},
        {"ellipticity 86.9",
         make([](auto& r) { r.ellipticity = 86.9f; }),
         kFourSigma,
         kCenterCentroid,
         0,
         {{kEllipticity, "86.90"}},
         false,
         false},
        {"ellipticity 87",
         make([](auto& r) { r.ellipticity = 87.0f; }),
         kFourSigma,
         kCenterCentroid,
         0,
         {{kEllipticity, "87.00"}},
         true,
         false},
        {"ellipticity -1",
         make([](auto& r) { r.ellipticity = -1; }),
         kFourSigma,
         kCenterCentroid,
         0,
         {{kEllipticity, "-"}},
         true,
         false},
        {"ellipticity 0",
         make([](auto& r) { r.ellipticity = 0; }),
         kFourSigma,
         kCenterCentroid,
         0,
         {{kEllipticity, "0.00"}},
         true,
         false},
        {"fwhm ratios",
         base,
         kFwhm,
         kCenterPeak,
         0,
         {{kPeakToAverageX, "-"}, {kPeakToAverageY, "-"}},
         false,
         true},
        {"custom ratios",
         base,
         kCustomPercent,
         kCenterCentroid,
         0,
         {{kPeakToAverageX, "1.50"}, {kPeakToAverageY, "2.25"}},
         false,
         false},
        {"1/e2 ratios at peak",
         base,
         kOneOverE2,
         kCenterPeak,
         0,
         {{kPeakToAverageX, "1.50"}},
         false,
         true},
        {"orientation over 360",
         make([](auto& r) { r.orientation = 361; }),
         kFourSigma,
         kCenterCentroid,
         0,
         {{kOrientation, "-"}},
         false,
         false},
        {"d86 orientation", base, kD86, kCenterCentroid, 0, {{kOrientation, "-"}}, false, false},
        {"no unit", base, kFourSigma, kCenterCentroid, -1, {{kDSigmaX, "1000.00"}}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MeasureDisplay d;
        MeasureModel::formatResults(c.r, c.definition, c.center, c.units, d);
        for (const auto& [id, text] : c.texts) {
            // Unit labels aren't filled in by formatResults. Their ids begin at kFirstUnitLabel
            // and share one text for each unit, so they are checked through unitText.
            if (id >= kFirstUnitLabel) {
                EXPECT_EQ(MeasureModel::unitText(c.units), text);
            } else {
                EXPECT_EQ(d.texts[id], text) << id;
            }
        }
        EXPECT_EQ(d.effectiveEnabled, c.effectiveEnabled);
        EXPECT_EQ(d.ratiosEnabled, c.ratiosEnabled);
    }
}

TEST(MeasureModelDisplay, UnitsChangeShowsStoredResultsAndVideoTriggerHoldsValues) {
    Page page;
    page.model.selectDefinition(kFwhm);
    ASSERT_TRUE(page.model.ComputeMeasurements(rectangle()));
    EXPECT_EQ(page.text(kDSigmaX), "1000.00");
    // Changing the unit needs no new measurement: the stored 1000 um are formatted again as 1.00
    // mm.
    page.model.selectUnits(1);
    page.model.OnUnitsChange();
    EXPECT_EQ(page.text(kDSigmaX), "1.00");
    EXPECT_EQ(page.text(kFirstUnitLabel), "mm");

    // Video trigger at 50 % with the frame at 24.4 %: values stay, only the unit labels follow.
    page.host.videoLimit = 50.0f;
    // A new formatting in inches would show 0.04. The text keeps the 1.00 from the mm display
    // because the trigger holds the values.
    page.model.selectUnits(3);
    page.model.OnUnitsChange();
    EXPECT_EQ(page.text(kDSigmaX), "1.00");
    EXPECT_EQ(page.text(kLastUnitLabel), "in");
}

// --- option handlers
// ------------------------------------------------------------------------------

TEST(MeasureModelOptions, DefinitionChangeRemeasuresOnlyWhileStopped) {
    // The handler measures the stored image again, so it needs one measurement before it can send
    // anything.
    Page page;
    ASSERT_TRUE(page.model.ComputeMeasurements(rectangle()));
    page.host.frame.clear();

    // While capturing, the next frame brings the new definition into force, so the handler sends
    // nothing. The edit for the custom level still has to appear at once.
    page.host.capture = true;
    page.model.selectDefinition(kCustomPercent);
    page.model.OnDefinitionChange();
    EXPECT_TRUE(page.host.frame.codes().empty());
    EXPECT_TRUE(page.model.display().customPercentVisible);

    page.host.capture = false;
    page.model.selectDefinition(kFwhm);
    page.model.OnDefinitionChange();
    // A new measurement started by an option has no UM_BEAM_CENTER in front and ends with
    // UM_RECOMPUTE, which a plain ComputeMeasurements doesn't send.
    EXPECT_EQ(page.host.frame.codes(), with(kPublication, {UM_RECOMPUTE}));
    EXPECT_FLOAT_EQ(page.model.results().dSigmaX, 1000.0f);
    EXPECT_FALSE(page.model.display().customPercentVisible);

    // A cleared grid is not measured again.
    page.model.ClearResults(-1.0f);
    page.host.frame.clear();
    page.model.selectDefinition(kOneOverE2);
    page.model.OnDefinitionChange();
    EXPECT_TRUE(page.host.frame.codes().empty());
    // The -1 given to ClearResults stands for no saturation and shows as a dash.
    EXPECT_EQ(page.text(kPeakSaturation), "-");
}

TEST(MeasureModelOptions, CenterAndOrientationHandlers) {
    Page page;
    page.model.selectDefinition(kFwhm);
    page.model.selectOrientation(kZeroDegrees);
    ASSERT_TRUE(page.model.ComputeMeasurements(rectangle()));
    // The fixed values are stored while other modes are still selected; the handlers below bring
    // them into force.
    page.model.setFixedCenter(300.0f, -5.0f);
    page.model.setFixedAngle(10.0f);
    page.host.frame.clear();

    page.model.selectCenter(kCenterFixed);
    page.model.OnCenterChange();
    // The toggle comes before the publication, so the frame learns of the changed mode before it
    // gets the new crosshair.
    EXPECT_EQ(page.host.frame.codes(),
              with(with({UM_FIXED_CROSSHAIR_TOGGLE}, kPublication), {UM_RECOMPUTE}));
    EXPECT_FLOAT_EQ(page.model.results().crosshairCenterX, 300.0f);
    EXPECT_FLOAT_EQ(page.host.frame.last(UM_CROSSHAIR_CENTER).w, 300.0f);

    page.host.frame.clear();
    page.model.selectOrientation(kFixedAngle);
    page.model.OnOrientationChange();
    EXPECT_EQ(page.host.frame.codes(),
              with(with({UM_FIXED_CROSSHAIR_TOGGLE}, kPublication), {UM_RECOMPUTE}));
    EXPECT_FLOAT_EQ(page.host.frame.last(UM_CROSSHAIR_ANGLE).l, 10.0f);
    // For this definition the orientation reported is the crosshair's angle, here the fixed one,
    // and not a property of the beam.
    EXPECT_FLOAT_EQ(page.model.results().orientation, 10.0f);

    CImageRecord record;
    page.model.FillImageRecord(record);
    EXPECT_EQ(record.m_definition, kFwhm);
    EXPECT_EQ(record.m_centerMode, kCenterFixed);
    EXPECT_EQ(record.m_orientationMode, kFixedAngle);
    EXPECT_FLOAT_EQ(record.m_orientation, 10.0f);
    // The centroid stays that of the beam although the crosshair now sits at 300 um.
    EXPECT_FLOAT_EQ(record.m_centroidX, -5.0f);
    EXPECT_FALSE(record.m_fourMegapixel);
}

// Applying the typed level writes the value in force back to the edit, hands it to the host and
// measures again, so all three have to agree with the stored level.
TEST(MeasureModelOptions, CustomPercentIsClampedAndWrittenBack) {
    // A minus sign is dropped, so -20 gives 20. Values that are too large end at 99.999, and zero
    // or text without a number at 0.001. "nan" needs its own case, because comparisons with NaN
    // are false and a plain range check lets it through.
    const std::vector<std::pair<std::string, std::pair<float, std::string>>> cases = {
        {"-20", {20.0f, "20.000"}}, {"150", {99.999f, "99.999"}}, {"abc", {0.001f, "0.001"}},
        {"0", {0.001f, "0.001"}},   {"nan", {0.001f, "0.001"}},   {"50", {50.0f, "50.000"}},
    };
    for (const auto& [typed, expected] : cases) {
        SCOPED_TRACE(typed);
        Page page;
        page.model.selectDefinition(kCustomPercent);
        page.model.selectOrientation(kZeroDegrees);
        ASSERT_TRUE(page.model.ComputeMeasurements(rectangle()));
        page.host.frame.clear();
        page.model.setCustomPercentText(typed);
        page.model.ApplyCustomPercent();
        EXPECT_FLOAT_EQ(page.model.customLevel(), expected.first);
        EXPECT_EQ(page.model.display().customPercentText, expected.second);
        EXPECT_FLOAT_EQ(page.host.customPercent, expected.first);
        EXPECT_EQ(page.host.frame.codes(), with(kPublication, {UM_RECOMPUTE}));
        CImageRecord record;
        page.model.FillImageRecord(record);
        EXPECT_FLOAT_EQ(record.m_customPercent, expected.first);
    }
}

// The level of an opened image is in force before the page has measured anything: the first
// measurement gives what typing the same level after it gives.
TEST(MeasureModelOptions, StoredCustomLevelMeasuresAsATypedOne) {
    Page typed;
    typed.model.selectDefinition(kCustomPercent);
    typed.model.selectOrientation(kZeroDegrees);
    ASSERT_TRUE(typed.model.ComputeMeasurements(rotatedGaussian()));
    // The page has measured at its starting level by now; applying the text measures the same
    // image again at 50 %.
    typed.model.setCustomPercentText("50");
    typed.model.ApplyCustomPercent();

    Page stored;
    // A level set by the program is limited just as a typed one is.
    stored.model.setCustomLevel(150.0f);
    EXPECT_FLOAT_EQ(stored.model.customLevel(), 99.999f);
    stored.model.setCustomLevel(50.0f);
    EXPECT_EQ(stored.model.display().customPercentText, "50.000");
    stored.model.selectDefinition(kCustomPercent);
    stored.model.selectOrientation(kZeroDegrees);
    ASSERT_TRUE(stored.model.ComputeMeasurements(rotatedGaussian()));
    EXPECT_FLOAT_EQ(stored.model.results().dSigmaX, typed.model.results().dSigmaX);
    EXPECT_FLOAT_EQ(stored.model.results().dSigmaY, typed.model.results().dSigmaY);
    // 13.5 % measures the beam wider: the stored level is the one in force.
    Page standard;
    // This page keeps the starting level of 13.5 %.
    standard.model.selectDefinition(kCustomPercent);
    standard.model.selectOrientation(kZeroDegrees);
    ASSERT_TRUE(standard.model.ComputeMeasurements(rotatedGaussian()));
    // The width of a Gaussian at a level grows with the root of the level's negative logarithm:
    // sqrt(ln(1 / 0.135) / ln(2)) = 1.70 times the width at 50 %. The factor 1.2 leaves room for
    // the pixel grid.
    EXPECT_GT(standard.model.results().dSigmaX, 1.2f * stored.model.results().dSigmaX);
}

TEST(MeasureModelOptions, ObserverRaisedOnlyInTheM2Layout) {
    // The counter is global, so a value left by another test would spoil the first check.
    g_definitionChanged = 0;
    Page page;
    page.model.selectDefinition(kFwhm);
    page.model.OnDefinitionChange();
    EXPECT_EQ(g_definitionChanged, 0);

    page.model.setM2Layout(true);
    // Takes up any difference that built up before the layout was switched on. The reset after it
    // makes the next check count just the change made by the handler.
    page.model.HasDefinitionChanged();
    g_definitionChanged = 0;
    page.model.selectDefinition(kOneOverE2);
    page.model.OnDefinitionChange();
    EXPECT_EQ(g_definitionChanged, 1);
    g_definitionChanged = 0;
    // The same definition again is no change, so the handler leaves the counter alone.
    page.model.OnDefinitionChange();
    EXPECT_EQ(g_definitionChanged, 0);
    // The centre mode isn't among the watched options; the definition and the orientation are.
    page.model.selectCenter(kCenterPeak);
    page.model.OnCenterChange();
    EXPECT_EQ(g_definitionChanged, 0);
    page.model.selectOrientation(kFortyFiveDegrees);
    page.model.OnOrientationChange();
    EXPECT_EQ(g_definitionChanged, 1);
    g_definitionChanged = 0;
}

// --- settings
// -------------------------------------------------------------------------------------

TEST(MeasureModelSettings, TwelveAndEightBytesRoundTrip) {
    // Every option gets a value of its own where possible, so that swapped fields show up in the
    // bytes.
    Page first;
    first.model.selectDefinition(kCustomPercent);
    first.model.selectCenter(kCenterPeak);
    first.model.selectOrientation(kFixedAngle);
    first.model.selectUnits(1);
    auto store = Archive::storingToMemory();
    first.model.Serialize(store);
    first.model.SerializeUnits(store);
    const std::vector<std::uint8_t> bytes = store.bytes();
    // Little-endian 32-bit values: definition 4, centre 1 and orientation 3 make the twelve bytes,
    // then unit 1 and the level 13.5f = 0x41580000 the eight.
    const std::vector<std::uint8_t> golden = {4, 0, 0, 0, 1, 0, 0, 0, 3,    0,
                                              0, 0, 1, 0, 0, 0, 0, 0, 0x58, 0x41};
    EXPECT_EQ(bytes, golden);

    // Definition 4 with a custom level of 20: the edit shows 20.00 and the level is used.
    std::vector<std::uint8_t> twenty = golden;
    // The level fills bytes 16 to 19. The lower two are zero for 13.5 and for 20, so changing the
    // upper two is enough.
    twenty[18] = 0xA0; // 20.0f = 0x41A00000
    twenty[19] = 0x41;
    Page second;
    auto load = Archive::loadingFrom(twenty);
    // The blocks are read in the order in which they were written. The definition from the first
    // decides whether the level in the second is put to use.
    second.model.Serialize(load);
    second.model.SerializeUnits(load);
    EXPECT_EQ(second.model.definition(), kCustomPercent);
    EXPECT_EQ(second.model.centerMode(), kCenterPeak);
    EXPECT_EQ(second.model.orientationMode(), kFixedAngle);
    EXPECT_EQ(second.model.units(), 1);
    EXPECT_EQ(second.model.display().customPercentText, "20.00");
    EXPECT_FLOAT_EQ(second.model.customLevel(), 20.0f);

    // With another definition stored the level is only shown.
    twenty[0] = 1;
    Page third;
    auto other = Archive::loadingFrom(twenty);
    third.model.Serialize(other);
    third.model.SerializeUnits(other);
    EXPECT_EQ(third.model.display().customPercentText, "20.00");
    EXPECT_FLOAT_EQ(third.model.customLevel(), 13.5f);
}

TEST(MeasureModelSettings, ShortOrInvalidBlocksChangeNothing) {
    Page page;
    // Eight of the twelve bytes. The definition 2 and centre 1 in them are complete, yet must not
    // be taken over when the third value is missing.
    const std::vector<std::uint8_t> shortBlock = {2, 0, 0, 0, 1, 0, 0, 0};
    auto load = Archive::loadingFrom(shortBlock);
    EXPECT_THROW(page.model.Serialize(load), lumetra::platform::ArchiveException);
    EXPECT_EQ(page.model.definition(), 0);
    EXPECT_EQ(page.model.centerMode(), 0);

    // Holds definition 9, centre -1 and orientation 2. Each value is checked by itself: the first
    // two are out of range and leave the page as it was, the third is valid and is taken over.
    const std::vector<std::uint8_t> invalid = {9, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 2, 0, 0, 0};
    auto bad = Archive::loadingFrom(invalid);
    page.model.Serialize(bad);
    EXPECT_EQ(page.model.definition(), 0);
    EXPECT_EQ(page.model.centerMode(), 0);
    EXPECT_EQ(page.model.orientationMode(), kFortyFiveDegrees);
}

// --- threads
// --------------------------------------------------------------------------------------

TEST(MeasureModelThreads, ProcessingThreadAndOptionHandlersShareTheEngine) {
    Page page;
    page.model.selectDefinition(kFwhm);
    const CImageRecord image = rectangle();
    // Gives the handlers a grid to work on before the thread has finished its first pass.
    ASSERT_TRUE(page.model.ComputeMeasurements(image));
    // The thread uses page and image by reference. Both are declared before it, so even without
    // the join below it would end before they are destroyed.
    std::jthread processing([&] {
        for (int i = 0; i < 40; ++i) {
            page.model.ComputeMeasurements(image);
        }
    });
    for (int i = 0; i < 40; ++i) {
        page.model.selectCenter(i % 2 ? kCenterPeak : kCenterCentroid);
        page.model.OnCenterChange();
        CImageRecord record;
        page.model.FillImageRecord(record);
        // Both centres give the full width: the peak is the first pixel of 1000 counts, column 14
        // and row 39, and that row crosses all 100 bright pixels. Any width besides 1000 and 0
        // would point to a record mixed from two passes.
        EXPECT_TRUE(record.m_diameterX == 1000.0f || record.m_diameterX == 0.0f);
    }
    // The last pass may end on either thread, so the results are read after the join; both give
    // 1000 um.
    processing.join();
    EXPECT_FLOAT_EQ(page.model.results().dSigmaX, 1000.0f);
}
