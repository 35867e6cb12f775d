// The caustic graph and its curve page: what is drawn where, the zoom, the views of a
// calibration, and the page's picture.
#include "m2/CTabM2Curve.h"
#include "m2/CTabM2ManualCurve.h"
#include "m2/M2PageHost.h"
#include "m2/M2ResultsModel.h"
#include "platform/FileDialog.h"
#include "support/NullM2PageHost.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolBar>
#include <QToolButton>

#include <cmath>
#include <limits>

namespace {

struct Host : lumetra::test::NullM2PageHost {
    M2ResultsModel& results() override { return model; }
    M2ResultsModel model;
};

const QColor kBlueX(0, 174, 239);
const QColor kRedY(237, 28, 36);

CM2DiametersData spot(double column, double dx, double dy) {
    CM2DiametersData d;
    d.m_dPosition = column;
    d.m_dDiameterX = dx;
    d.m_dDiameterY = dy;
    return d;
}

// The graph drawn on a 700 x 500 image, its rectangle 75..625 x 75..465.
QImage drawn(const CM2Graph& graph) {
    QImage image(700, 500, QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter p(&image);
    graph.Draw(&p);
    return image;
}

int countColour(const QImage& image, const QColor& colour, const QRect& area) {
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            n += image.pixelColor(x, y) == colour ? 1 : 0;
        }
    }
    return n;
}

// Two spots on a 2048-row sensor, the rectangle 550 x 390 pixels at (75, 75).
struct SpotsGraph : CM2Graph {
    SpotsGraph() : CM2Graph(2048) {
        SetGeometry(QRect(QPoint(75, 75), QPoint(624, 464)), 4);
        SetData({spot(500, 400, 200), spot(1500, 600, 900)}, 900, 1.0, 1.0);
    }
};

TEST(M2Graph, PointsLieWhereTheirColumnAndDiameterSay) {
    const SpotsGraph graph;
    const auto s = graph.state();
    EXPECT_EQ(s.yMax, 2048); // 1.1 x 900 is below the sensor height
    const QRect r = graph.rect();
    const double x = CM2Graph::toScreenX(r, s, 500);
    const double y = CM2Graph::toScreenY(r, s, 400);
    EXPECT_NEAR(x, 75 + 500.0 / 2048 * 550, 1e-9);
    EXPECT_NEAR(y, 75 + 390 - 1 - 400.0 / 2048 * 390, 1e-9);
    const QImage image = drawn(graph);
    EXPECT_EQ(image.pixelColor(static_cast<int>(x), static_cast<int>(y)), kBlueX);
    const double yy = CM2Graph::toScreenY(r, s, 200);
    EXPECT_EQ(image.pixelColor(static_cast<int>(x), static_cast<int>(yy)), kRedY);
}

TEST(M2Graph, LargerDiametersRaiseTheRangeOnly) {
    SpotsGraph graph;
    graph.SetData({spot(500, 400, 3000)}, 3000, 1.0, 1.0);
    EXPECT_DOUBLE_EQ(graph.state().yMax, 3300);
    graph.SetData({spot(500, 400, 100)}, 100, 1.0, 1.0);
    EXPECT_DOUBLE_EQ(graph.state().yMax, 3300);
}

// A spot whose column is outside the zoomed range is not drawn; a drag without width or height
// leaves the range as it was.
TEST(M2Graph, ZoomedRangeLeavesOutsideSpotsUndrawn) {
    SpotsGraph graph;
    const QRect r = graph.rect();
    const auto before = graph.state();
    EXPECT_FALSE(graph.ZoomTo(QRect(QPoint(200, 100), QPoint(200, 300))));
    EXPECT_EQ(graph.state().xMax, before.xMax);
    // The left half of the columns, the whole height.
    ASSERT_TRUE(graph.ZoomTo(
        QRect(QPoint(r.left(), r.top()), QPoint(r.left() + r.width() / 2, r.top() + r.height()))));
    const auto s = graph.state();
    EXPECT_NEAR(s.xMin, 0, 1e-9);
    EXPECT_NEAR(s.xMax, 1024, 8);
    // Column 1100 lies past x max: its point would fall right of the rectangle, in view.
    graph.SetData({spot(500, 400, 200), spot(1100, 600, 600)}, 600, 1.0, 1.0);
    const QImage image = drawn(graph);
    const double x500 = CM2Graph::toScreenX(r, s, 500);
    EXPECT_EQ(
        image.pixelColor(static_cast<int>(x500), static_cast<int>(CM2Graph::toScreenY(r, s, 400))),
        kBlueX);
    const double x1100 = CM2Graph::toScreenX(r, s, 1100);
    ASSERT_GT(x1100, r.left() + r.width() + 10);
    ASSERT_LT(x1100, 690);
    const QRect beside(r.left() + r.width() + 2, 0, 700 - (r.left() + r.width() + 2), 500);
    EXPECT_EQ(countColour(image, kBlueX, beside), 0);
    EXPECT_EQ(countColour(image, kRedY, beside), 0);
}

// The curve skips columns where the parabola has no real diameter instead of drawing them.
TEST(M2Graph, CurveSkipsColumnsWithoutARealDiameter) {
    SpotsGraph graph;
    // d^2 = z^2 - 4e6 (um^2): no diameter before z = 2000 um (column 364).
    graph.SetCoefficients({1.0, 0.0, -4e6, 0, 0, std::numeric_limits<double>::quiet_NaN()});
    const QImage image = drawn(graph);
    const QRect r = graph.rect();
    const auto s = graph.state();
    const int x364 = static_cast<int>(CM2Graph::toScreenX(r, s, 364));
    EXPECT_EQ(
        countColour(image, kBlueX, QRect(r.left() + 1, r.top(), x364 - r.left() - 8, r.height())),
        0);
    EXPECT_GT(countColour(image, kBlueX, QRect(x364 + 40, r.top(), 60, r.height())), 0);
}

TEST(M2Graph, CalibratedAxisCountsMillimetresFromTheLens) {
    SpotsGraph graph;
    auto labels = CM2Graph::xLabels(graph.state());
    EXPECT_DOUBLE_EQ(labels[0], 0);
    EXPECT_DOUBLE_EQ(labels[12], 2048 * 5.5);
    // w2X - w1X = -618.75 um for a 10 mm move: e = 16.16...
    graph.SetMovingStageCalibration(5740.625f, 5431.25f, 5121.875f, 4812.5f, 200, 120, 10, 481.25f);
    labels = CM2Graph::xLabels(graph.state());
    const double e = 10.0 / (618.75 / 1000);
    EXPECT_NEAR(labels[0], 120 - 481.25 / 1000 * e, 1e-4);
    EXPECT_NEAR(labels[12], 120 + (2048 * 5.5 - 481.25) / 1000 * e, 1e-3);
}

class CurvePage : public ::testing::Test {
protected:
    void SetUp() override {
        page.resize(800, 600);
        page.show();
    }
    Host host;
    CTabM2Curve page{host, 2048};
};

// The views before the lens wait for a calibration.
TEST_F(CurvePage, BeforeLensViewsAreInertUntilCalibrated) {
    page.OnXBeforeLens();
    page.OnYBeforeLens();
    EXPECT_FALSE(page.graph().state().beforeLens);
    EXPECT_FALSE(page.toolbarAction(CTabM2Curve::kXBeforeLens)->isEnabled());
    page.graph().SetLensCalibration(200, 120, 481.25f, 16, 16);
    page.UpdateCurve();
    EXPECT_TRUE(page.toolbarAction(CTabM2Curve::kXBeforeLens)->isEnabled());
    page.OnYBeforeLens();
    EXPECT_TRUE(page.graph().state().beforeLens);
    EXPECT_TRUE(page.graph().state().yOnly);
    page.OnBothAxes();
    EXPECT_FALSE(page.graph().state().beforeLens);
    page.graph().ClearCalibration();
    page.UpdateCurve();
    EXPECT_FALSE(page.toolbarAction(CTabM2Curve::kYBeforeLens)->isEnabled());
}

// "x.jpg" is written as a JPEG, any other name as a bitmap; a name without an extension gets
// the bitmap's.
TEST_F(CurvePage, PictureIsAJpegOnlyByItsName) {
    QTemporaryDir dir;
    lumetra::platform::ScriptedFileDialog files;
    QSignalSpy written(&page, &CTabM2Curve::pictureWritten);
    const struct {
        const char* name;
        const char* format;
    } cases[] = {{"x.jpg", "jpg"}, {"x.bmp", "bmp"}, {"picture.png", "bmp"}};
    for (const auto& c : cases) {
        const QString path = dir.filePath(c.name);
        files.choose(path.toStdString());
        page.OnSavePicture();
        ASSERT_TRUE(written.wait(5000)) << c.name;
        EXPECT_TRUE(written.takeFirst().at(1).toBool()) << c.name;
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << c.name;
        const QByteArray head = file.read(3);
        if (std::string(c.format) == "jpg") {
            EXPECT_EQ(head.left(2), QByteArray("\xFF\xD8", 2)) << c.name;
        } else {
            EXPECT_EQ(head.left(2), QByteArray("BM")) << c.name;
        }
    }
    const auto request = files.requests().front();
    EXPECT_EQ(request.defaultExtension, "bmp");
    EXPECT_EQ(request.filter,
              "Bitmap Files (*.bmp)|*.bmp|JPG files (*.jpg)|*.jpg|All Files (*.*)|*.*||");
}

// The manual list's graph with beams at one distance only (the first Add of a run, or a list
// measured without moving): the scale still spans something, and a fit with no finite range
// or a huge one puts no marker in the plot and converts no infinity to a pixel.
TEST(ManualGraph, BeamsAtOneDistanceStillHaveAScale) {
    CM2ManualDiameters row;
    row.m_dDistance = row.m_dDistanceY = 250;
    row.m_dWidthX = row.m_dWidthY = 400;
    const struct {
        const char* name;
        std::vector<CM2ManualDiameters> rows;
        ManualM2CurveFit fit;
    } cases[] = {
        {"one beam, no fit yet", {row}, {}},
        {"one beam, a flat fit", {row}, {.a = 0, .b = 0, .c = 1.6e5, .z0 = 250, .zR = 1e300}},
        {"three beams at one distance",
         {row, row, row},
         {.a = 1, .b = -500, .c = 62500, .z0 = 250, .zR = 0}},
        {"a waist far off the plot", {row}, {.a = 1, .b = 0, .c = 0, .z0 = -1e300, .zR = 10}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CM2ManGraph graph;
        graph.m_rows = c.rows;
        graph.SetScales(c.rows);
        graph.setFit(c.fit, c.fit);
        EXPECT_LT(graph.m_xMin, 250);
        EXPECT_GT(graph.m_xMax, 250);
        EXPECT_LT(graph.m_yMin, 400);
        EXPECT_GT(graph.m_yMax, 400);
        EXPECT_TRUE(graph.m_plot.contains(graph.xOf(250), graph.yOf(400)));
        for (auto axis : {CM2ManGraph::Axis::X, CM2ManGraph::Axis::Y}) {
            for (const auto& [x, k] : graph.markers(axis)) {
                EXPECT_GE(x, graph.m_plot.left());
                EXPECT_LE(x, graph.m_plot.right());
            }
        }
        QImage image(900, 700, QImage::Format_RGB32);
        QPainter painter(&image);
        graph.Draw(painter);
    }
}

// The M2 Display page's toolbar shows pictures that stand out of the dark page, with and without
// a curve, not captions in the page's own colours.
TEST(ManualCurvePage, ToolbarButtonsArePicturesThatStandOut) {
    CTabM2ManualCurve page;
    page.resize(900, 600);
    page.show();
    auto* toolbar = page.findChild<QToolBar*>();
    ASSERT_NE(toolbar, nullptr);
    for (bool rows : {false, true}) {
        SCOPED_TRACE(rows ? "with a curve" : "without beams");
        if (rows) {
            std::vector<CM2ManualDiameters> beams;
            for (double z : {230.0, 240.0, 250.0, 260.0, 270.0}) {
                CM2ManualDiameters row;
                row.m_dDistance = row.m_dDistanceY = z;
                row.m_dWidthX = row.m_dWidthY = 100 + std::abs(z - 250) * 10;
                beams.push_back(row);
            }
            page.SetDiameters(300, beams);
        }
        const QImage shot = toolbar->grab().toImage();
        ASSERT_EQ(toolbar->actions().size(), 4);
        for (QAction* a : toolbar->actions()) {
            SCOPED_TRACE(a->toolTip().toStdString());
            EXPECT_FALSE(a->icon().isNull());
            auto* button = qobject_cast<QToolButton*>(toolbar->widgetForAction(a));
            ASSERT_NE(button, nullptr);
            EXPECT_EQ(button->toolButtonStyle(), Qt::ToolButtonIconOnly);
            const QRect r = button->geometry() & shot.rect();
            int bright = 0;
            for (int y = r.top(); y <= r.bottom(); ++y) {
                for (int x = r.left(); x <= r.right(); ++x) {
                    bright += qGray(shot.pixel(x, y)) > 90 ? 1 : 0;
                }
            }
            EXPECT_GT(bright, 60);
        }
    }
}

} // namespace
