/*
 * Checks how the results model turns a record of fit values into the texts of the results page,
 * and how those values travel to an image and back. Most tests start from one filled record,
 * change a field or flag, call UpdateResults and then read the texts by id. The texts follow the
 * record only at such a call, so changes have to come before it. The last test goes through
 * GetResults and SetResults instead and compares the complete sets of texts.
 */
#include "m2/M2ResultsModel.h"

#include "camera/CImageRecord.h"
#include "resources/TabM2MeasureIds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace lumetra::res::m2measure;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Lengths are in metres and divergences in radians, while the page shows millimetres, micrometres
// for diameters, and milliradians: a z0 of -0.02 reads "-20.00", a d0 of 1e-3 reads "1000.00". The
// model is returned before any UpdateResults, so a test can still change the record.
M2ResultsModel shown() {
    M2ResultsModel m;
    m.m_resultsShown = 1;
    M2AxisResult a;
    a.m_dZ0Before = -0.02;
    a.m_dD0Before = 1e-3;
    a.m_dZRBefore = 1.2;
    a.m_dDivBefore = 8e-4;
    a.m_dBPP = 0.2;
    a.m_dZ0After = 0.19;
    a.m_dD0After = 1.6e-4;
    a.m_dZRAfter = 0.0315;
    a.m_dDivAfter = 5e-3;
    a.m_dM2 = 1.2;
    m.m_results.m_x = a;
    // Both axes get the same values, so the astigmatism is zero until a test moves one waist.
    m.m_results.m_y = a;
    m.m_results.m_dFocalLength = 200;
    return m;
}

TEST(M2Results, FreshModelShowsADashEverywhere) {
    const M2ResultsModel m;
    for (int id : kResultTexts) {
        EXPECT_EQ(m.text(id), "-") << id;
    }
}

TEST(M2Results, FormatsEachReadOutInItsUnit) {
    M2ResultsModel m = shown();
    m.UpdateResults();
    EXPECT_EQ(m.text(kZ0BeforeX), "-20.00");
    EXPECT_EQ(m.text(kD0BeforeX), "1000.00");
    EXPECT_EQ(m.text(kZRBeforeY), "1200.00");
    EXPECT_EQ(m.text(kDivBeforeX), "0.80");
    EXPECT_EQ(m.text(kBppY), "0.20");
    EXPECT_EQ(m.text(kZ0AfterX), "190.00");
    EXPECT_EQ(m.text(kD0AfterY), "160.00");
    EXPECT_EQ(m.text(kDivAfterY), "5.00");
    EXPECT_EQ(m.text(kM2X), "1.200");
}

// Values that cannot be computed: NaN is "NA" whatever text the formatter gives it; an M2 that
// is not above 0 is "-"; an infinite ratio shows as formatted.
TEST(M2Results, NotANumberAndEmptyM2) {
    // The setters are lambdas without captures, which convert to plain function pointers; kNaN
    // needs no capture because it has namespace scope. Using -kNaN covers a NaN whose sign a
    // formatter might print.
    struct Case {
        const char* what;
        void (*set)(M2ResultRecord&);
        int id;
        const char* text;
    };
    const Case cases[] = {
        {"NaN d0", [](M2ResultRecord& r) { r.m_x.m_dD0After = kNaN; }, kD0AfterX, "NA"},
        {"NaN z0", [](M2ResultRecord& r) { r.m_y.m_dZ0Before = -kNaN; }, kZ0BeforeY, "NA"},
        {"M2 0", [](M2ResultRecord& r) { r.m_x.m_dM2 = 0; }, kM2X, "-"},
        {"M2 below 0", [](M2ResultRecord& r) { r.m_y.m_dM2 = -1; }, kM2Y, "-"},
        {"NaN M2", [](M2ResultRecord& r) { r.m_x.m_dM2 = kNaN; }, kM2X, "NA"},
        {"focal 0, waists apart",
         [](M2ResultRecord& r) {
             // The waists are then 0.03 apart and a nonzero distance over 0 is infinite. With
             // equal waists the division is 0 / 0, which is NaN and so reads "NA".
             r.m_dFocalLength = 0;
             r.m_y.m_dZ0Before = 0.01;
         },
         kFocalAstigBefore, "inf"},
        {"focal 0, equal waists", [](M2ResultRecord& r) { r.m_dFocalLength = 0; },
         kFocalAstigBefore, "NA"},
    };
    for (const Case& c : cases) {
        // A new model for every case keeps one case's change out of the next.
        M2ResultsModel m = shown();
        c.set(m.m_results);
        m.UpdateResults();
        EXPECT_EQ(m.text(c.id), c.text) << c.what;
    }
}

TEST(M2Results, EqualWaistsHaveNoAstigmatism) {
    M2ResultsModel m = shown();
    m.UpdateResults();
    for (int id : {kDeltaZBefore, kDeltaZAfter, kFocalAstigBefore, kFocalAstigAfter,
                   kRelAstigBefore, kRelAstigAfter}) {
        EXPECT_EQ(m.text(id), "0.000") << id;
    }
}

TEST(M2Results, EitherFlagShowsTheResults) {
    M2ResultsModel m = shown();
    // The record still holds its values here; the flag alone turns the text into a dash.
    m.m_resultsShown = 0;
    m.UpdateResults();
    EXPECT_EQ(m.text(kM2X), "-");
    m.m_listResults = 1;
    m.UpdateResults();
    EXPECT_EQ(m.text(kM2X), "1.200");
}

// The image keeps the results; shown again from the image they read the same, and the image's
// spare fields stay its own.
TEST(M2Results, ImageKeepsTheResultsButNotItsSpares) {
    M2ResultsModel m = shown();
    // The X waist stays at 0.19, so the waists are 0.005 m apart, which the image must hold as 5.0
    // mm.
    m.m_results.m_y.m_dZ0After = 0.185;
    m.m_results.m_fWavelength = 532;
    m.m_results.m_dZScaleX = 16.5;
    m.m_results.m_dZScaleY = 17.5;
    m.m_results.m_dLensSensorDistance = 120;
    m.m_results.m_dReferencePosition = 481.25;
    // Set to a value unlike both spares, so a copy of it into the image would show up in the
    // checks on 7 and 8.
    m.m_results.m_x.m_dReserved = 11;
    CImageRecord image;
    image.m_spareX = 7;
    image.m_spareY = 8;
    // The test has not called UpdateResults by now, yet the image must receive the waist distance
    // as well as the stored fields.
    m.GetResults(image);
    EXPECT_EQ(image.m_spareX, 7);
    EXPECT_EQ(image.m_spareY, 8);
    EXPECT_EQ(image.m_z0YAfter, 0.185);
    EXPECT_DOUBLE_EQ(image.m_deltaZAfter, 5.0);
    EXPECT_EQ(image.m_lensCal0, 532.0f);
    EXPECT_EQ(image.m_lensCal1, 16.5);
    EXPECT_EQ(image.m_lensCal2, 17.5);
    EXPECT_EQ(image.m_lensCal3, 200.0);
    EXPECT_EQ(image.m_lensCal4, 120.0);
    EXPECT_EQ(image.m_lensCal5, 481.25);

    const auto before = m.texts();
    M2ResultsModel other;
    // The receiving model is new and its flags are not touched here, so SetResults alone has to
    // make the texts appear.
    other.SetResults(image);
    EXPECT_EQ(other.texts(), before);
    EXPECT_EQ(other.m_results.m_x.m_dReserved, 0);
    m.SetResults(image);
    EXPECT_EQ(m.texts(), before);
    EXPECT_EQ(image.m_spareX, 7);
}

} // namespace
