// The crosshair page without its window: profile blocks, the export text, the settings block,
// the equations and the toolbar's switches and images.
#include "analysis/CrosshairPageModel.h"
#include "platform/Archive.h"
#include "support/NullGraphPageHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using lumetra::analysis::CrosshairPageModel;
using lumetra::analysis::GraphPageHost;
using lumetra::analysis::XYGraphModel;
using lumetra::platform::Archive;

namespace {

// Lets a test set what the model is told about capture, buffering and scale. A reload is counted
// but brings no profiles, so a test that needs new ones must hand them over itself.
struct Host : lumetra::test::NullGraphPageHost {
    bool capture = false;
    int buffered = 1;
    bool animation = false;
    double scale = 1.0;
    int reloads = 0;
    bool capturing() const override { return capture; }
    int bufferedImages() const override { return buffered; }
    bool animating() const override { return animation; }
    double displayScale() const override { return scale; }
    void reloadBufferImage() override { ++reloads; }
};

// The model is built from both graphs and the host, so they are declared before it and destroyed
// after it.
struct Page {
    XYGraphModel x;
    XYGraphModel y;
    Host host;
    CrosshairPageModel model{x, y, host};
    Page() { x.m_pixelSize = y.m_pixelSize = 5.5f; }

    // The set carries bare pointers into px and py, which live until this call returns. With 12
    // bits the full scale is 4096, so a sample of 1024 becomes 25 %.
    void profiles(std::vector<float> px, std::vector<float> py, float angle = 0.0f) {
        CrosshairProfileSet set;
        set.angle = angle;
        set.profileX = px.data();
        set.profileY = py.data();
        set.countX = static_cast<int>(px.size());
        set.countY = static_cast<int>(py.size());
        set.bits = 12;
        model.SetProfiles(set);
    }
};

// The radius is where the curve has fallen to exp(-2) of its peak, counted in samples like the
// centre. The peak of 3276.8 is 80 % of the 12-bit scale.
std::vector<float> gaussian(float centre, float radius, int n) {
    std::vector<float> v;
    for (int i = 0; i < n; ++i) {
        const float u = static_cast<float>(i) - centre;
        v.push_back(3276.8f * std::exp(-2.0f * u * u / (radius * radius)));
    }
    return v;
}

} // namespace

TEST(CrosshairPageModel, ExportWithTheFitOff) {
    Page page;
    page.profiles({0.0f, 2048.0f, 4096.0f}, {1024.0f, 3072.0f});
    const std::string text = page.model.exportText();
    // Distances are the sample index times 5.5 and values are percentages: 2048 / 4096 gives 50 at
    // distance 5.5. Y has one sample fewer, so the last row stops after the tabs behind the X
    // cells.
    EXPECT_EQ(text, "Lumetra Crosshair file\n\nX Crosshair Datas\t\t\tY Crosshair Datas\n\n"
                    "X Distances\tX Values\t\tY Distances\tY Values\t\n"
                    "0\t0\t\t0\t25\t\n5.5\t50\t\t5.5\t75\t\n11\t100\t\t\n");
    EXPECT_EQ(text.size(), 143u);
}

TEST(CrosshairPageModel, ExportWithTheFitOn) {
    Page page;
    page.model.OnGaussianFit();
    page.profiles({0.0f, 2048.0f}, {1024.0f, 3072.0f, 2048.0f});
    const std::string text = page.model.exportText();
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    // Nine lines come before the samples, and the longer profile, Y with three samples, sets the
    // number of rows: 9 + 3 = 12.
    ASSERT_EQ(lines.size(), 12u);
    // With position 0, rfind returns 0 for a matching prefix and looks no further along the line,
    // so the computed figures stay unchecked.
    EXPECT_EQ(lines[2].rfind("Gaussian fit Eq X\tAexp[-2([x-", 0), 0u) << lines[2];
    EXPECT_EQ(lines[3].rfind("Gaussian fit X\t", 0), 0u);
    EXPECT_EQ(lines[4].rfind("Roughness fit X\t", 0), 0u);
    EXPECT_EQ(lines[5], "");
    EXPECT_EQ(lines[6], "X Crosshair Datas\t\t\t\tY Crosshair Datas");
    EXPECT_EQ(lines[8], "X Distances\tX Values\tX Fitted Gaussian Values\t\tY Distances\tY "
                        "Values\tY Fitted Gaussian Values\t");
    // The row after the X profile's end: four tabs, then the Y block.
    EXPECT_EQ(lines[11].rfind("\t\t\t\t11\t50\t", 0), 0u) << lines[11];
}

TEST(CrosshairPageModel, ExportAfterClearingWritesHeadersOnly) {
    Page page;
    page.profiles({0.0f, 2048.0f, 4096.0f}, {1024.0f, 3072.0f});
    // The exported rows come from the graphs' points, so emptying both graphs leaves the headings
    // even though profiles were set before.
    page.x.ClearPoints();
    page.y.ClearPoints();
    EXPECT_EQ(page.model.exportText(),
              "Lumetra Crosshair file\n\nX Crosshair Datas\t\t\tY Crosshair Datas\n\n"
              "X Distances\tX Values\t\tY Distances\tY Values\t\n");
}

TEST(CrosshairPageModel, DistanceStepsFollowTheCrosshairAngle) {
    // A tilted line covers 1 / cos(angle) pixels per sample: cos 60° is 0.5, which doubles the
    // step, and the sign of the angle makes no difference.
    for (auto [angle, step] : {std::pair{0.0f, 1.0f}, {60.0f, 2.0f}, {-60.0f, 2.0f}}) {
        Page page;
        page.profiles({1.0f, 2.0f, 3.0f}, {1.0f, 2.0f, 3.0f}, angle);
        // Stored distances are in pixels, without the pitch of 5.5. The third point is two steps
        // out: at 2 for angle 0 and at 4 for 60 degrees.
        EXPECT_NEAR(page.x.m_data[2].x, 2 * step, 1e-4) << angle;
        EXPECT_NEAR(page.y.m_data[2].x, 2 * step, 1e-4) << angle;
    }
}

TEST(CrosshairPageModel, GaussianEquationsAndFitFigures) {
    // Centre and radius come out as whole samples times the pitch: 32.5 gives 32 * 5.5 = 176 and
    // 10.4 gives 10 * 5.5 = 55. At 60 degrees both double with the sample step.
    for (auto [angle, expected] : {std::pair{0.0f, "Gaussian fit Eq: Aexp[-2([x-176]/55)^2]"},
                                   {60.0f, "Gaussian fit Eq: Aexp[-2([x-352]/110)^2]"},
                                   {-60.0f, "Gaussian fit Eq: Aexp[-2([x-352]/110)^2]"}}) {
        Page page;
        page.model.OnGaussianFit();
        const auto profile = gaussian(32.5f, 10.4f, 65);
        page.profiles(profile, profile, angle);
        EXPECT_EQ(page.model.GetGaussianEquationX(), expected) << angle;
        EXPECT_EQ(page.model.GetGaussianEquationY(), expected) << angle;
        const auto layout = page.x.layout();
        ASSERT_EQ(layout.fitTexts.size(), 3u);
        EXPECT_EQ(layout.fitTexts[0].text, expected);
        EXPECT_EQ(layout.fitTexts[1].text, "Gaussian fit : 100.00%");
        EXPECT_EQ(layout.fitTexts[2].text, "Roughness fit : 0.00%");
    }
}

TEST(CrosshairPageModel, SettingsBlock) {
    Page page;
    page.model.OnGaussianFit();
    page.model.OnPointerMode();
    page.model.OnOneOverE2();
    auto store = Archive::storingToMemory();
    page.model.Serialize(store);
    // The bytes are, in order, fit, log scale, pointer mode, half maximum and 1/e². The three
    // switches turned on above are the ones that hold 1.
    EXPECT_EQ(store.bytes(), (std::vector<std::uint8_t>{1, 0, 1, 0, 1}));

    // Equal bytes change nothing and send nothing.
    page.host.reloads = 0;
    const std::vector<std::uint8_t> same{1, 0, 1, 0, 1};
    auto load = Archive::loadingFrom(same);
    page.model.Serialize(load);
    EXPECT_EQ(page.host.reloads, 0);
    EXPECT_EQ(page.model.m_showFit, 1);
    EXPECT_EQ(page.model.m_pointerMode, 1);

    // A differing fit byte while a buffered image is shown sends one reload.
    const std::vector<std::uint8_t> fitOff{0, 0, 1, 0, 1};
    auto loadFitOff = Archive::loadingFrom(fitOff);
    page.model.Serialize(loadFitOff);
    EXPECT_EQ(page.host.reloads, 1);
    EXPECT_EQ(page.model.m_showFit, 0);
    EXPECT_EQ(page.x.m_showFit, 0);

    // While capturing the next frame brings the profiles anyway.
    page.host.capture = true;
    const std::vector<std::uint8_t> all{1, 1, 0, 1, 0};
    auto loadAll = Archive::loadingFrom(all);
    page.model.Serialize(loadAll);
    EXPECT_EQ(page.host.reloads, 1);
    EXPECT_EQ(page.model.m_logScale, 1);
    EXPECT_EQ(page.y.m_logScale, 1);
    EXPECT_EQ(page.model.m_pointerMode, 0);
    EXPECT_EQ(page.x.m_showHalfMaximum, 1);
    EXPECT_EQ(page.y.m_showOneOverE2, 0);

    // A short block is an archive error and switches nothing.
    const std::vector<std::uint8_t> shortBlock{0, 0};
    auto loadShort = Archive::loadingFrom(shortBlock);
    // The first byte would turn the fit off. That the fit stays on shows the block is read to its
    // end before a switch is applied.
    EXPECT_ANY_THROW(page.model.Serialize(loadShort));
    EXPECT_EQ(page.model.m_showFit, 1);
}

TEST(CrosshairPageModel, ZoomAndPointerModesExcludeEachOther) {
    Page page;
    page.model.OnZoomMode();
    EXPECT_EQ(page.model.m_zoomMode, 1);
    // A position other than the origin, so that the reset on the return to zoom mode can be seen.
    page.x.m_pointer = {100, 100};
    page.model.OnPointerMode();
    EXPECT_EQ(page.model.m_zoomMode, 0);
    EXPECT_EQ(page.model.m_pointerFollowsX, 1);
    page.model.OnZoomMode();
    EXPECT_EQ(page.model.m_pointerMode, 0);
    EXPECT_EQ(page.x.m_pointer, (lumetra::analysis::GraphPoint{0, 0}));
    EXPECT_EQ(page.x.m_drawnPointer, (lumetra::analysis::GraphPoint{-1, -1}));
}

TEST(CrosshairPageModel, LogSwitchUnzoomsAndWaitsForTheNextProfiles) {
    Page page;
    page.x.m_rect = page.y.m_rect = {75, 75, 575, 475};
    page.profiles(std::vector<float>(20, 2048.0f), std::vector<float>(20, 2048.0f));
    page.x.ZoomToRect({300, 300}, {100, 100});
    page.model.OnLogScale();
    EXPECT_EQ(page.host.reloads, 1);
    EXPECT_EQ(page.x.m_zoomed, 0);
    EXPECT_FLOAT_EQ(page.x.m_xMax, 19.0f);
    // The layout holds the grid alone until new profiles are set, and the counting host has
    // brought none.
    EXPECT_TRUE(page.x.layout().gridOnly);
    page.profiles(std::vector<float>(20, 2048.0f), std::vector<float>(20, 2048.0f));
    // Percentages are now plotted as logarithms: the top is log10(100) = 2, and 2048 of 4096 is 50
    // %, so its point lies at log10(50), about 1.7.
    EXPECT_FLOAT_EQ(page.x.m_top, 2.0f);
    EXPECT_NEAR(page.x.m_data[3].y, std::log10(50.0f), 1e-5);
}

TEST(CrosshairPageModel, ToolbarImagesFollowSwitchesAndScale) {
    Page page;
    using Ids = std::array<int, 7>;
    EXPECT_EQ(page.model.toolbarImages(-1), (Ids{376, 340, 358, 360, 339, 356, 354}));
    page.host.capture = true;
    EXPECT_EQ(page.model.toolbarImages(-1)[0], 366);
    EXPECT_EQ(page.model.toolbarImages(0)[0], 376);
    page.model.OnGaussianFit();
    page.model.OnHalfMaximum();
    page.host.scale = 1.5;
    // The scales 1.0, 1.5 and 2.0 use separate sets of images here, with no number in common.
    EXPECT_EQ(page.model.toolbarImages(1), (Ids{637, 641, 645, 648, 650, 651, 654}));
    page.host.scale = 2.0;
    EXPECT_EQ(page.model.toolbarImages(-1), (Ids{619, 617, 626, 618, 622, 629, 623}));
    EXPECT_EQ(CrosshairPageModel::imageSide(1.0), 50);
    // The side shrinks as the scale grows, but not by plain division: 50 / 1.25 is 40, while 50 /
    // 1.75 would be 28.6 and the result is 32.
    EXPECT_EQ(CrosshairPageModel::imageSide(1.25), 40);
    EXPECT_EQ(CrosshairPageModel::imageSide(1.75), 32);
}
