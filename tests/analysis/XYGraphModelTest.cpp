// The crosshair profile graph without a display: scaling to the record's full scale, the
// normalised and logarithmic curves, the level lines, the visible range and its mapping, the
// pointer readout and the zoom.
#include "analysis/XYGraphModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using lumetra::analysis::GraphPoint;
using lumetra::analysis::XYGraphModel;

namespace {

// Hands raw profile curves to an XYGraphModel and checks the scaled points, the level lines and
// the drawing made from them. The display flags, the rectangle and the pointer are set first,
// because SetData applies them as it takes the curve: it scales to percent, normalises or takes
// logarithms, and places the pointer readout. layout() then turns the visible range into pixels,
// and a zoom narrows that range until it is reset. The helpers build curves with evenly spaced
// distances, so a point's index is also its distance.
struct Curve {
    std::vector<float> values;
    std::vector<float> distances;
};

// Raw counts at distances 0, 1, 2, ...
Curve curve(std::vector<float> values) {
    Curve c{std::move(values), {}};
    for (std::size_t i = 0; i < c.values.size(); ++i) {
        c.distances.push_back(static_cast<float>(i));
    }
    return c;
}

// The count comes from the values, so the distances must be at least as many; curve() makes both
// the same length.
void setData(XYGraphModel& g, const Curve& c, int mode = XYGraphModel::kData) {
    g.SetData(c.values.data(), c.distances.data(), static_cast<int>(c.values.size()), 0, mode, 0.0);
}

void place(XYGraphModel& g, int left, int top, int right, int bottom) {
    g.m_rect = {left, top, right, bottom};
    g.m_pixelSize = 5.5f;
}

} // namespace

// Full scale is 2 to the power of the bits, not the largest count: at 10 bits 1023 / 1024 gives
// 99.90234 %, and 100 % takes a raw 1024.
TEST(XYGraphModel, ValuesArePercentOfTheRecordsFullScale) {
    struct Case {
        int bits;
        float raw;
        float percent;
    };
    const Case cases[] = {{12, 4096.0f, 100.0f},
                          {12, 2048.0f, 50.0f},
                          {10, 1023.0f, 99.90234f},
                          {10, 1024.0f, 100.0f},
                          {10, 512.0f, 50.0f}};
    for (const Case& c : cases) {
        XYGraphModel g;
        g.m_bits = c.bits;
        setData(g, curve({0.0f, c.raw, 0.0f}));
        EXPECT_NEAR(g.m_data[1].y, c.percent, 1e-3) << c.bits << " bits, raw " << c.raw;
        EXPECT_NEAR(g.m_maximum, c.percent, 1e-3);
    }
}

// A profile whose maximum is 80 % of full scale, in the four displays.
TEST(XYGraphModel, LevelLinesAreSetWithTheData) {
    struct Case {
        bool normalized;
        bool log;
        float half;
        float oneOverE2;
        float top;
        float bottom;
        const char* unit;
    };
    // The levels follow the curve's own maximum: half of 80 is 40, and 80 / e^2 = 10.827. On the
    // logarithmic scale they become log10(40) = 1.6021 and log10(10.827) = 1.0345. Normalised, the
    // maximum is 1, so the levels no longer depend on the data.
    const Case cases[] = {{false, false, 40.00f, 10.827f, 100.0f, 0.0f, "%"},
                          {false, true, 1.6021f, 1.0345f, 2.0f, -2.0f, "%"},
                          {true, false, 0.5f, 0.13534f, 1.0f, 0.0f, ""},
                          {true, true, -0.30103f, -0.86859f, 0.0f, -4.0f, ""}};
    for (const Case& c : cases) {
        XYGraphModel g;
        g.m_normalized = c.normalized;
        g.m_logScale = c.log;
        // One curve is enough, the first after switching included.
        setData(g, curve({0.0f, 0.4f * 4096.0f, 0.8f * 4096.0f, 0.2f * 4096.0f}));
        SCOPED_TRACE(testing::Message() << "normalised " << c.normalized << " log " << c.log);
        EXPECT_NEAR(g.m_halfMaximumLevel, c.half, 1e-3);
        EXPECT_NEAR(g.m_oneOverE2Level, c.oneOverE2, 1e-3);
        EXPECT_FLOAT_EQ(g.m_top, c.top);
        EXPECT_FLOAT_EQ(g.m_bottom, c.bottom);
        EXPECT_EQ(g.m_verticalUnit, c.unit);
    }
}

// The logarithm of 0 is minus infinity, which could not be placed on the graph. The bottoms are -2
// for percent (0.01 %) and -4 for normalised values (0.0001), so 0.001 % falls below both, at -3
// and -5.
TEST(XYGraphModel, LogScaleClipsEveryCurveAtTheBottomOfItsRange) {
    // 0 %, 0.05 % (above both bottoms), 0.001 % (below both) and 100 %.
    const Curve c = curve({0.0f, 0.0005f * 4096.0f, 0.00001f * 4096.0f, 4096.0f});
    for (bool normalized : {false, true}) {
        XYGraphModel g;
        g.m_normalized = normalized;
        g.m_logScale = 1;
        const float floor = normalized ? -4.0f : -2.0f;
        // The second call repeats the same data, to show that the curve starts again from raw
        // counts and no logarithm is taken twice.
        for (int call = 0; call < 2; ++call) {
            setData(g, c);
            SCOPED_TRACE(testing::Message() << "normalised " << normalized << " call " << call);
            EXPECT_FLOAT_EQ(g.m_data[0].y, floor);
            EXPECT_NEAR(g.m_data[1].y, normalized ? std::log10(0.0005f) : std::log10(0.05f), 1e-4);
            EXPECT_FLOAT_EQ(g.m_data[2].y, floor);
            EXPECT_NEAR(g.m_data[3].y, normalized ? 0.0f : 2.0f, 1e-6);
            EXPECT_EQ(g.m_logApplied, 1);
        }
    }
}

// Dividing by a maximum of 0 would turn the points into nan, which fails the comparison with 0.
// The next curve must be normalised as usual.
TEST(XYGraphModel, ACurveWithoutPositiveMaximumIsNotNormalised) {
    XYGraphModel g;
    g.m_normalized = 1;
    setData(g, curve({0.0f, 0.0f, 0.0f, 0.0f}));
    for (const auto& p : g.m_data) {
        EXPECT_EQ(p.y, 0.0f);
    }
    EXPECT_FLOAT_EQ(g.m_halfMaximumLevel, 0.5f);
    // The largest value of a normalised curve is 1.
    setData(g, curve({0.0f, 1024.0f, 2048.0f, 0.0f}));
    EXPECT_FLOAT_EQ(g.m_data[2].y, 1.0f);
    EXPECT_FLOAT_EQ(g.m_data[1].y, 0.5f);
}

TEST(XYGraphModel, TheLastDistanceFindsPointNMinusTwo) {
    XYGraphModel g;
    place(g, 75, 75, 575, 475);
    setData(g, curve(std::vector<float>(10, 1000.0f)));
    EXPECT_EQ(g.FindSampleIndex(9.0f, 0, 9), 8);
    EXPECT_EQ(g.FindSampleIndex(0.0f, 0, 9), 0);
    EXPECT_EQ(g.FindSampleIndex(4.5f, 0, 9), 4);
    const auto layout = g.layout();
    // Points 0 to n - 3; point n - 2 is the right edge.
    ASSERT_EQ(layout.dataLine.size(), 8u);
    EXPECT_EQ(layout.dataLine.front().x, 75);
    // Eight steps span the 500 pixels, since the right edge is point 8 of 0 to 9. Point 7 falls at
    // 75 + 437, the half pixel cut off by the integer division.
    EXPECT_EQ(layout.dataLine.back().x, 75 + 7 * 500 / 8);
}

// With one or two points no step is left to divide the width by. The pointer and the half-maximum
// line are switched on so that their absence comes from the short curve.
TEST(XYGraphModel, FewerThanTwoVisibleDistancesDrawOnlyGridAndLabels) {
    for (int n : {1, 2}) {
        XYGraphModel g;
        place(g, 75, 75, 575, 475);
        g.m_showHalfMaximum = 1;
        g.m_pointer = {300, 200};
        setData(g, curve(std::vector<float>(n, 2048.0f)));
        const auto layout = g.layout();
        EXPECT_FALSE(layout.gridOnly) << n;
        EXPECT_TRUE(layout.dataLine.empty()) << n;
        EXPECT_FALSE(layout.cursor) << n;
        EXPECT_FALSE(layout.halfMaximum) << n;
        EXPECT_EQ(layout.gridX.size(), 4u);
        EXPECT_EQ(layout.labels.size(), 6u + 6u) << n;
        for (const auto& label : layout.labels) {
            EXPECT_EQ(label.text.find("nan"), std::string::npos) << label.text;
        }
    }
    // A zoom inside one distance step leaves the same.
    XYGraphModel g;
    place(g, 75, 75, 575, 475);
    setData(g, curve(std::vector<float>(10, 2048.0f)));
    // Four columns of 500 are well under one distance step, which takes more than 50 pixels here.
    g.ZoomToRect({80, 400}, {76, 100});
    const auto layout = g.layout();
    EXPECT_TRUE(layout.dataLine.empty());
    EXPECT_FALSE(layout.labels.empty());
}

TEST(XYGraphModel, ScreenMappingAndItsClamps) {
    XYGraphModel g;
    place(g, 100, 100, 300, 300);
    // 0 %, 50 %, 100 %, 25 % and the edge point.
    setData(g, curve({0.0f, 2048.0f, 4096.0f, 1024.0f, 0.0f, 0.0f}));
    const auto line = g.layout().dataLine;
    ASSERT_EQ(line.size(), 4u);
    EXPECT_EQ(line[0], (GraphPoint{100, 299})); // the bottom edge clamps inside
    EXPECT_EQ(line[1], (GraphPoint{150, 199})); // 299 - 0.5 * 200
    EXPECT_EQ(line[2], (GraphPoint{200, 101})); // the top edge clamps inside
    EXPECT_EQ(line[3], (GraphPoint{250, 249}));
    // With top equal to bottom every point lies on the middle line.
    g.m_zoomed = 1;
    // A range of no height would otherwise mean a division by zero.
    g.m_top = g.m_bottom = 50.0f;
    for (const auto& p : g.layout().dataLine) {
        EXPECT_EQ(p.y, 200);
    }
}

// The points stand at x = 100, 150, 200 and 250, so a mouse at 160 picks point 1, not a value
// between two points. One pixel of 5.5 um gives the distance in the text.
TEST(XYGraphModel, PointerFollowsTheLastPointAtOrLeftOfTheMouse) {
    XYGraphModel g;
    place(g, 100, 100, 300, 300);
    g.m_pointer = {160, 150};
    setData(g, curve({0.0f, 2048.0f, 4096.0f, 1024.0f, 0.0f, 0.0f}));
    // Set with the data, without a drawing.
    EXPECT_EQ(g.m_drawnPointer, (GraphPoint{150, 199}));
    EXPECT_FLOAT_EQ(g.m_pointerValue.x, 1.0f);
    EXPECT_FLOAT_EQ(g.pointerPercent(), 50.0f);
    const auto layout = g.layout();
    ASSERT_TRUE(layout.cursor);
    EXPECT_EQ(layout.cursor->text.text, "Cursor at : 50.00%, 5.5 um, (1 px)");
    // Left of every point: no readout.
    g.m_pointer = {50, 150};
    // layout() works the readout out again, so it must run before m_drawnPointer shows the moved
    // mouse.
    EXPECT_FALSE(g.layout().cursor);
    EXPECT_EQ(g.m_drawnPointer.x, 0);
}

TEST(XYGraphModel, LogReadoutShowsThePercent) {
    XYGraphModel g;
    place(g, 100, 100, 300, 300);
    g.m_logScale = 1;
    g.m_pointer = {160, 150};
    setData(g, curve({0.0f, 2048.0f, 4096.0f, 1024.0f, 0.0f, 0.0f}));
    // The stored value stays logarithmic, log10(50) = 1.699; pointerPercent() turns it back.
    EXPECT_NEAR(g.m_pointerValue.y, std::log10(50.0f), 1e-5);
    EXPECT_NEAR(g.pointerPercent(), 50.0f, 1e-3);
}

TEST(XYGraphModel, ZoomStartsTheCurveAtTheFirstVisiblePoint) {
    XYGraphModel g;
    place(g, 100, 100, 300, 300);
    setData(g, curve(std::vector<float>(21, 2048.0f)));
    const float top = g.m_top;
    g.ZoomToRect({150, 150}, {150, 250}); // one column: nothing
    EXPECT_EQ(g.m_zoomed, 0);
    EXPECT_FLOAT_EQ(g.m_top, top);
    g.ZoomToRect({200, 250}, {100, 150}); // the left half, the middle of the height
    EXPECT_EQ(g.m_zoomed, 1);
    EXPECT_FLOAT_EQ(g.m_xMin, 0.0f);
    EXPECT_FLOAT_EQ(g.m_xMax, 10.0f);
    // Rows count from 299, one above the bottom edge: (299 - 150) / 200 = 74.5 % and (299 - 250) /
    // 200 = 24.5 %, half a percent below the even quarters.
    EXPECT_NEAR(g.m_top, 74.5f, 1e-4);
    EXPECT_NEAR(g.m_bottom, 24.5f, 1e-4);
    // A second zoom works on the range already shown: the right half of 0 to 10 begins at 5, and
    // point 5 then stands on the left edge.
    g.ZoomToRect({300, 300}, {200, 100}); // the right half of that
    EXPECT_FLOAT_EQ(g.m_xMin, 5.0f);
    const auto line = g.layout().dataLine;
    ASSERT_FALSE(line.empty());
    EXPECT_EQ(line.front().x, 100);
    // New data keep the zoom.
    setData(g, curve(std::vector<float>(21, 2048.0f)));
    EXPECT_FLOAT_EQ(g.m_xMin, 5.0f);
    g.ResetZoom();
    EXPECT_EQ(g.m_zoomed, 0);
    EXPECT_FLOAT_EQ(g.m_xMax, 20.0f);
    EXPECT_FLOAT_EQ(g.m_top, 100.0f);
}

TEST(XYGraphModel, EmptiedGraphShowsItsGridOnly) {
    XYGraphModel g;
    place(g, 100, 100, 300, 300);
    EXPECT_TRUE(g.layout().gridOnly);
    setData(g, curve({0.0f, 2048.0f, 4096.0f, 0.0f}));
    EXPECT_FALSE(g.layout().gridOnly);
    g.ClearPoints();
    const auto layout = g.layout();
    EXPECT_TRUE(layout.dataLine.empty());
    EXPECT_TRUE(layout.labels.empty());
    // The count is 0 here, and the data pointers of empty vectors may be null.
    setData(g, curve({}));
    EXPECT_TRUE(g.layout().gridOnly);
}
