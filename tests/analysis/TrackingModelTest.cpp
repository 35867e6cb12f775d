// The tracking graph without a display: its pointing figures in closed form, the history limit,
// the drawing's range rules, the set-origin click and the export text.
#include "analysis/TrackingModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

using lumetra::analysis::GraphPoint;
using lumetra::analysis::TrackingModel;

namespace {

// Feeds beam centres in micrometres to a TrackingModel and checks what it computes from them,
// without a window. Typically tracked() sets the graph rectangle and adds the points in order; a
// test then reads figures() for the statistics or laidOut() for the drawing, where a fixed-width
// text measure takes the place of a font. Both draw on the same history, but the visible range
// acts on the drawing alone, and two tests compare the two for that reason. Expected numbers
// follow from small point sets.
struct Point {
    double x, y;
};

// Turned by `degrees` about (cx, cy).
std::vector<Point> turned(const std::vector<Point>& points, double degrees, double cx, double cy) {
    const double a = degrees * std::numbers::pi / 180.0;
    std::vector<Point> out;
    for (const Point& p : points) {
        const double dx = p.x - cx;
        const double dy = p.y - cy;
        out.push_back(
            {cx + dx * std::cos(a) - dy * std::sin(a), cy + dx * std::sin(a) + dy * std::cos(a)});
    }
    return out;
}

// The rectangle is 850 x 600 pixels, and the pixel expectations below rest on it: its middle
// column is 75 + 850 / 2 = 500. The order of the points matters, since the last one added is the
// newest, which the layout keeps apart from the others.
TrackingModel tracked(const std::vector<Point>& points) {
    TrackingModel m;
    m.m_rect = {75, 125, 925, 725};
    for (const Point& p : points) {
        m.AddCentre(static_cast<float>(p.x), static_cast<float>(p.y), 5.5f);
    }
    return m;
}

// Every character 7 px wide, a UTF-8 continuation byte nothing.
int sevenPerCharacter(const std::string& text) {
    int n = 0;
    for (unsigned char c : text) {
        // The top two bits of a continuation byte are 10, so a two-byte character counts once, by
        // its lead byte.
        n += (c & 0xC0) != 0x80 ? 7 : 0;
    }
    return n;
}

// The pane width is passed apart from m_rect, so a test with a narrower pane must set both to
// match.
lumetra::analysis::TrackingLayout laidOut(const TrackingModel& m, int paneWidth = 1000) {
    return m.layout(sevenPerCharacter, paneWidth);
}

double degrees(double radians) {
    return radians * 180.0 / std::numbers::pi;
}

const std::vector<Point> kDiamond = {{110, 200}, {90, 200}, {100, 205}, {100, 195}};

} // namespace

// The widths are four standard deviations with divisor n - 1: the squared offsets sum to 200 along
// x and 50 along y, so deltaX = 4 * sqrt(200 / 3) = 32.660 and deltaY = 4 * sqrt(50 / 3) = 16.330.
// delta takes the mean of the two variances, 4 * sqrt(250 / 6) = 25.820, while rms divides by n:
// sqrt(250 / 4) = 7.906.
TEST(TrackingModel, FiguresOfFourCentres) {
    struct Case {
        double turn;
        double azimuth;
        double deltaX;
        double deltaY;
    };
    // The azimuth is the half arc tangent: it stays within +-45 degrees.
    const Case cases[] = {
        {0, 0, 32.660, 16.330}, {30, 30, 32.660, 16.330}, {60, -30, 16.330, 32.660}};
    // Turned by 60 degrees, the long axis is out of the azimuth's reach, so the short axis at 60 -
    // 90 = -30 is reported and the two widths trade places.
    for (const Case& c : cases) {
        const TrackingModel m = tracked(turned(kDiamond, c.turn, 100, 200));
        const auto& f = m.figures();
        SCOPED_TRACE(testing::Message() << "turned " << c.turn);
        EXPECT_NEAR(f.meanX, 100.000, 5e-4);
        EXPECT_NEAR(f.meanY, 200.000, 5e-4);
        EXPECT_NEAR(degrees(f.azimuth), c.azimuth, 5e-4);
        EXPECT_NEAR(f.delta, 25.820, 5e-4);
        EXPECT_NEAR(f.deltaX, c.deltaX, 5e-4);
        EXPECT_NEAR(f.deltaY, c.deltaY, 5e-4);
        EXPECT_NEAR(f.rms, 7.906, 5e-4);
        EXPECT_EQ(f.samples, 4);
    }
}

// Equal variances without covariance give the axis no direction: the quotient inside the arc
// tangent would be 0 / 0, and the azimuth must still be exactly 0.
TEST(TrackingModel, RoundScatterHasAzimuthZero) {
    TrackingModel m = tracked({{10, 0}, {-10, 0}, {0, 10}, {0, -10}});
    const auto check = [](const TrackingModel& t) {
        const auto& f = t.figures();
        EXPECT_EQ(f.azimuth, 0.0);
        EXPECT_NEAR(f.delta, 32.660, 5e-4);
        EXPECT_NEAR(f.deltaX, 32.660, 5e-4);
        EXPECT_NEAR(f.deltaY, 32.660, 5e-4);
        EXPECT_NEAR(f.rms, 10.000, 5e-4);
    };
    check(m);
    // A zoom that leaves every centre outside changes what is drawn, not the figures.
    m.ZoomToRect({900, 130}, {910, 140});
    EXPECT_TRUE(laidOut(m).centres.empty());
    check(m);
}

// With one sample the divisor n - 1 is zero, so the spread has to come out as 0 and not as nan.
TEST(TrackingModel, FewerThanTwoCentresHaveNoSpread) {
    TrackingModel m = tracked({});
    EXPECT_EQ(m.figures().samples, 0);
    EXPECT_TRUE(laidOut(m).figures.empty());
    EXPECT_TRUE(laidOut(m).labels.empty());
    m.AddCentre(12.0f, -4.0f, 5.5f);
    const auto& f = m.figures();
    EXPECT_EQ(f.samples, 1);
    EXPECT_EQ(f.meanX, 12.0);
    EXPECT_EQ(f.lastY, -4.0);
    EXPECT_EQ(f.azimuth, 0.0);
    EXPECT_EQ(f.delta, 0.0);
    EXPECT_EQ(f.deltaX, 0.0);
    EXPECT_EQ(f.deltaY, 0.0);
    EXPECT_EQ(f.rms, 0.0);
    for (const auto& figure : laidOut(m).figures) {
        EXPECT_EQ(figure.text.text.find("nan"), std::string::npos) << figure.text.text;
    }
}

// Centres 0 to 2000 go in and 1 to 2000 remain, so the mean is (1 + 2000) / 2 = 1000.5.
TEST(TrackingModel, The2001stCentrePushesOutTheFirst) {
    TrackingModel m;
    for (int i = 0; i < 2001; ++i) {
        m.AddCentre(static_cast<float>(i), 0.0f, 5.5f);
    }
    EXPECT_EQ(m.history().size(), 2000u);
    EXPECT_EQ(m.history().front().x, 1.0);
    EXPECT_EQ(m.figures().samples, 2000);
    EXPECT_NEAR(m.figures().meanX, 1000.5, 1e-9);
    bool found = false;
    for (const auto& figure : laidOut(m).figures) {
        found = found || figure.text.text == "Number of Samples : 2000//2000";
    }
    EXPECT_TRUE(found);
    m.Clear();
    EXPECT_TRUE(m.history().empty());
    EXPECT_EQ(m.figures().samples, 0);
}

TEST(TrackingModel, OnlyCentresInsideTheRangesAreDrawn) {
    // At 5.5 um the 4 MP ranges are +-5632 um both ways.
    TrackingModel m = tracked({{0, 0}, {6000, 0}, {0, 6000}, {100, 100}});
    const auto layout = laidOut(m);
    EXPECT_EQ(layout.centres.size(), 1u); // (0, 0); the newest is drawn apart
    ASSERT_TRUE(layout.newest);
    // Zero lies halfway up the 600 rows, counted from the row above the bottom edge: 725 - 1 - 300
    // = 424.
    EXPECT_EQ(layout.centres[0], (GraphPoint{500, 424}));
    EXPECT_EQ(m.figures().samples, 4);
    // The two centres outside the ranges still count: (0 + 6000 + 0 + 100) / 4 = 1525.
    EXPECT_NEAR(m.figures().meanX, 1525.0, 1e-9);
    ASSERT_TRUE(layout.origin);
    EXPECT_EQ(layout.figures.size(), 9u);
    EXPECT_EQ(layout.labels[0].text, "-5632 um");
}

// The figures stand where they are wholly inside the pane and apart from each other: above the
// graph while a column fits there, the rest below beside the sample count.
TEST(TrackingModel, FiguresFitThePaneByTheirWidths) {
    struct Case {
        int paneWidth;
        Point centre;
        std::size_t above; // figures above the graph
    };
    const Case cases[] = {
        {1000, {0.25, -0.5}, 8},      // wide: all above
        {576, {0.25, -0.5}, 8},       // the pane at 1366 x 768, short numbers: all above
        {576, {-5632.0, -5632.0}, 6}, // long numbers: RMS and origin go below
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.paneWidth);
        TrackingModel m;
        m.m_rect = {75, 125, c.paneWidth - 75, 500};
        m.AddCentre(static_cast<float>(c.centre.x), static_cast<float>(c.centre.y), 5.5f);
        m.AddCentre(static_cast<float>(c.centre.x) + 1.0f, static_cast<float>(c.centre.y), 5.5f);
        m.SetOrigin(static_cast<float>(c.centre.x), static_cast<float>(c.centre.y));
        const auto layout = laidOut(m, c.paneWidth);
        ASSERT_EQ(layout.figures.size(), 9u);
        std::size_t above = 0;
        for (const auto& a : layout.figures) {
            const int aw = sevenPerCharacter(a.text.text);
            EXPECT_GE(a.text.at.x, 0) << a.text.text;
            EXPECT_LE(a.text.at.x + aw, c.paneWidth) << a.text.text;
            above += a.text.at.y < m.m_rect.top ? 1 : 0;
            for (const auto& b : layout.figures) {
                // Each pair on one line is compared from left to right. The <= also catches two
                // texts starting at the same x, which a plain < would pass over.
                if (&a != &b && a.text.at.y == b.text.at.y && a.text.at.x <= b.text.at.x) {
                    EXPECT_LT(a.text.at.x + aw, b.text.at.x) << a.text.text << " | " << b.text.text;
                }
            }
        }
        EXPECT_EQ(above, c.above);
    }
}

// One row is 11264 / 600 = 18.77 um. Row 425 is one below the zero row 424, so it gives -18.77,
// cut towards zero to -18; row 125 gives 5632 - 18.77, cut to 5613.
TEST(TrackingModel, SetOriginClickMapsToMicrometres) {
    TrackingModel m = tracked({{0, 0}});
    EXPECT_EQ(m.originAt({500, 425}), (GraphPoint{0, -18}));
    EXPECT_EQ(m.originAt({75, 125}), (GraphPoint{-5632, 5613}));
    // Outside the rectangle the conversion is not clamped.
    EXPECT_LT(m.originAt({10, 10}).x, -5632);
}

TEST(TrackingModel, ZoomAndReset) {
    TrackingModel m = tracked({{0, 0}});
    m.ZoomToRect({500, 425}, {500, 600}); // one column: nothing
    EXPECT_FLOAT_EQ(m.m_xMin, -1024.0f);
    EXPECT_FALSE(m.zoomed());
    // Dragged from bottom right to top left: the corners may come in either order. The range is
    // held in pixels, so the right half runs from 0 to 1024.
    m.ZoomToRect({925, 725}, {500, 425});
    EXPECT_TRUE(m.zoomed());
    EXPECT_NEAR(m.m_xMin, 0.0f, 1e-3);
    EXPECT_NEAR(m.m_xMax, 1024.0f, 1e-3);
    m.ResetRange(false);
    EXPECT_FALSE(m.zoomed());
    EXPECT_FLOAT_EQ(m.m_xMin, -1024.0f);
    EXPECT_FLOAT_EQ(m.m_yMax, 544.0f);
    EXPECT_FLOAT_EQ(m.m_yMin, -544.0f);
}

TEST(TrackingModel, ExportText) {
    TrackingModel m;
    EXPECT_EQ(m.exportText(), "Lumetra tracking file\nX Centroid position\tY Centroid position\n" +
                                  std::string(63, '_') + "\n");
    m.AddCentre(12.5f, -3.25f, 5.5f);
    m.AddCentre(100.123456f, 1e-5f, 5.5f);
    const std::string text = m.exportText();
    // Skips the 63 underscores and the line break after them.
    const std::string rows = text.substr(text.find(std::string(63, '_')) + 64);
    // Numbers carry six significant digits, so 100.123456 is cut short and 1e-5 turns to exponent
    // form.
    EXPECT_EQ(rows, "12.5\t-3.25\n100.123\t1e-05\n");
}
