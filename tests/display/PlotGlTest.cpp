#include "display/CPlot2D.h"
#include "display/CPlot3D.h"
#include "display/DisplayHost.h"
#include "display/DisplayPalette.h"
#include "display/SaveGlFrontBufferBmp.h"
#include "platform/NamedEvent.h"
#include "support/NullDisplayHost.h"

#include <QImage>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

using lumetra::display::DisplayHost;
using lumetra::display::DisplayPalette;
using lumetra::display::Roi;

namespace {

// A round Gaussian beam of the given peak on a zero background, centred on the frame.
std::vector<std::int32_t> gaussianFrame(int width, int height, int peak, double sigma) {
    std::vector<std::int32_t> frame(static_cast<std::size_t>(width) * height);
    for (int r = 0; r < height; ++r) {
        for (int c = 0; c < width; ++c) {
            const double dx = c - width / 2.0;
            const double dy = r - height / 2.0;
            frame[r * width + c] = static_cast<std::int32_t>(
                std::lround(peak * std::exp(-(dx * dx + dy * dy) / (2 * sigma * sigma))));
        }
    }
    return frame;
}

QRgb rgbOf(DisplayPalette::Rgb8 c) {
    return qRgb(c.r, c.g, c.b);
}

const QRgb kOverlayColour = qRgb(222, 226, 232);

// Set LUMETRA_DISPLAY_SNAPSHOTS to a folder to keep the rendered frames for a look.
void keep(const QImage& shot, const char* name) {
    if (const char* dir = std::getenv("LUMETRA_DISPLAY_SNAPSHOTS")) {
        shot.save(QString::fromUtf8(dir) + "/" + name + ".png");
    }
}

template <typename W>
void showAt(W& widget, int width, int height) {
    widget.resize(width, height);
    widget.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
}

struct RecordingHost : lumetra::test::NullDisplayHost {
    std::vector<Roi> activeAreas;
    std::vector<std::array<float, 4>> detectionAreas;
    std::vector<std::pair<int, int>> origins;
    int recomputes = 0;
    void applyActiveArea(const Roi& roi) override { activeAreas.push_back(roi); }
    void storeM2DetectionArea(const std::array<float, 4>& area, const Roi&) override {
        detectionAreas.push_back(area);
    }
    void recomputeM2Beams() override { ++recomputes; }
    void setFixedCrosshairOrigin(int column, int row) override {
        origins.emplace_back(column, row);
    }
};

} // namespace

TEST(Plot2DGl, BeamCentreShowsThePaletteColourOfItsPeak) {
    CPlot2D view;
    showAt(view, 400, 300);
    const auto frame = gaussianFrame(640, 480, 3000, 80.0);
    // Crosshair and ellipse kept away from the centre.
    view.SetImage({.width = 640,
                   .height = 480,
                   .bits = 12,
                   .pixels = frame.data(),
                   .grey = false,
                   .forceFull = false,
                   .overlay = {0.3f, 0.3f, 0, 0, 0, 0, -1, -1},
                   .noSignal = true});
    QImage shot = view.grabFramebuffer();
    keep(shot, "gaussian2d");
    EXPECT_EQ(shot.pixel(200, 150), rgbOf(DisplayPalette::entry2D(3000 * 1791 / 4096)));
    EXPECT_EQ(shot.pixel(5, 150), rgbOf(DisplayPalette::entry2D(0))); // dark wing of the beam

    // Normalised to (just below) its peak the centre is white; the grey ramp shows grey.
    view.setNormalise(true);
    view.setNormaliser(2990);
    view.SetImage({.width = 640,
                   .height = 480,
                   .bits = 12,
                   .pixels = frame.data(),
                   .grey = false,
                   .forceFull = false,
                   .overlay = {0.3f, 0.3f, 0, 0, 0, 0, -1, -1},
                   .noSignal = true});
    EXPECT_EQ(view.grabFramebuffer().pixel(200, 150), qRgb(255, 255, 255));
    view.setNormalise(false);
    view.SetImage({.width = 640,
                   .height = 480,
                   .bits = 12,
                   .pixels = frame.data(),
                   .grey = true,
                   .forceFull = false,
                   .overlay = {0.3f, 0.3f, 0, 0, 0, 0, -1, -1},
                   .noSignal = true});
    const int grey = 3000 * 255 / 4096;
    EXPECT_EQ(view.grabFramebuffer().pixel(200, 150), qRgb(grey, grey, grey));
}

TEST(Plot2DGl, EachFrameSizeGetsATextureOfItsOwnSize) {
    // Frames of one size are written into the texture in place; a frame of another size, larger
    // or smaller, needs a texture of its size, or the view shows a part of it or the last one.
    CPlot2D view;
    showAt(view, 400, 300);
    const struct {
        int width, height, level;
    } frames[] = {{320, 240, 1000}, {640, 480, 3000}, {640, 480, 2000}, {160, 120, 3500}};
    for (const auto& f : frames) {
        // Flat frames: every texel shows the level's colour, so a stale corner shows too.
        const std::vector<std::int32_t> frame(static_cast<std::size_t>(f.width) * f.height,
                                              f.level);
        view.SetImage({.width = f.width,
                       .height = f.height,
                       .bits = 12,
                       .pixels = frame.data(),
                       .grey = false,
                       .forceFull = false,
                       .overlay = {0.3f, 0.3f, 0, 0, 0, 0, -1, -1},
                       .noSignal = true});
        const QImage shot = view.grabFramebuffer();
        const QRgb level = rgbOf(DisplayPalette::entry2D(f.level * 1791 / 4096));
        for (const QPoint at : {QPoint(200, 150), QPoint(20, 20), QPoint(380, 280)}) {
            EXPECT_EQ(shot.pixel(at), level)
                << f.width << " x " << f.height << " at " << at.x() << ", " << at.y();
        }
    }
}

TEST(Plot2DGl, EllipseOverlaySpansTheBeamDiameters) {
    // A 640 × 480 frame fills a 640 × 480 view, one window pixel per image pixel.
    CPlot2D view;
    showAt(view, 640, 480);
    const std::vector<std::int32_t> dark(640 * 480, 0);
    const float pixelUm = 5.5f;
    const float diameterX = 300 * pixelUm;
    const float diameterY = 200 * pixelUm;
    view.SetImage({.width = 640,
                   .height = 480,
                   .bits = 12,
                   .pixels = dark.data(),
                   .grey = false,
                   .forceFull = false,
                   .overlay = {0.45f, 0.45f, 0, 0, 0, 0, diameterX / (640 * pixelUm),
                               diameterY / (480 * pixelUm)},
                   .noSignal = true});
    const QImage shot = view.grabFramebuffer();
    keep(shot, "ellipse2d");
    auto extent = [&](bool horizontal) {
        int first = -1;
        int last = -1;
        // Only around the ellipse, clear of the crosshair lines near the edges.
        for (int i = 100; i < (horizontal ? 540 : 400); ++i) {
            const QRgb p = horizontal ? shot.pixel(i, 240) : shot.pixel(320, i);
            if (p == kOverlayColour) {
                first = first < 0 ? i : first;
                last = i;
            }
        }
        return last - first;
    };
    EXPECT_NEAR(extent(true), 300, 3);
    EXPECT_NEAR(extent(false), 200, 3);
}

TEST(Plot2DGl, EmptyViewShowsTheOverlayColour) {
    CPlot2D view;
    showAt(view, 200, 100);
    EXPECT_FALSE(view.hasImage());
    EXPECT_EQ(view.grabFramebuffer().pixel(100, 50), kOverlayColour);
    const std::vector<std::int32_t> frame(100 * 100, 4096);
    view.SetImage({.width = 100,
                   .height = 100,
                   .bits = 12,
                   .pixels = frame.data(),
                   .grey = false,
                   .forceFull = false,
                   .overlay = {0.4f, 0.4f, 0, 0, 0, 0, -1, -1},
                   .noSignal = true});
    EXPECT_EQ(view.grabFramebuffer().pixel(100, 50), qRgb(255, 255, 255));
    view.ClearImage();
    EXPECT_EQ(view.grabFramebuffer().pixel(100, 50), kOverlayColour);
}

TEST(Plot2DGl, TextureIsUploadedOnlyWhenTheImageChanges) {
    CPlot2D view;
    showAt(view, 320, 240);
    view.StartRedrawThread();
    const auto frame = gaussianFrame(320, 240, 2000, 40.0);
    view.SetImage({.width = 320,
                   .height = 240,
                   .bits = 12,
                   .pixels = frame.data(),
                   .grey = false,
                   .forceFull = false,
                   .overlay = {0, 0, 0, 0, 0, 0, -1, -1},
                   .noSignal = false});
    view.grabFramebuffer();
    EXPECT_EQ(view.textureUploads(), 1);
    view.OnMouseWheel(0, 240, {});
    view.OnMouseMove(CPlot2D::kKeyRight, {});
    const float zoom = view.transform().zoom;
    view.grabFramebuffer();
    EXPECT_FLOAT_EQ(zoom, 1.12f);
    EXPECT_FLOAT_EQ(view.transform().panX, 0.01f);
    EXPECT_EQ(view.textureUploads(), 1);
    view.SetImage({.width = 320,
                   .height = 240,
                   .bits = 12,
                   .pixels = frame.data(),
                   .grey = false,
                   .forceFull = false,
                   .overlay = {0, 0, 0, 0, 0, 0, -1, -1},
                   .noSignal = false});
    view.grabFramebuffer();
    EXPECT_EQ(view.textureUploads(), 2);
    view.StopRedrawThread();
}

TEST(Plot2DGl, RedrawRequestsReachTheGuiThread) {
    CPlot2D view;
    showAt(view, 320, 240);
    const auto frame = gaussianFrame(320, 240, 2000, 40.0);
    // Hidden (no redraw thread): a frame is not even converted.
    view.SetImage({.width = 320,
                   .height = 240,
                   .bits = 12,
                   .pixels = frame.data(),
                   .grey = false,
                   .forceFull = false,
                   .overlay = {0, 0, 0, 0, 0, 0, -1, -1},
                   .noSignal = false});
    EXPECT_FALSE(view.hasImage());
    // The paints of the window's exposure are over before the frames come: a swap seen from here
    // on is one the frames asked for.
    QSignalSpy swapped(&view, &GlPlotView::frameSwapped);
    while (swapped.wait(300)) {
    }
    ASSERT_EQ(view.textureUploads(), 0);
    swapped.clear();
    view.StartRedrawThread();
    for (int i = 0; i < 3; ++i) {
        view.SetImage({.width = 320,
                       .height = 240,
                       .bits = 12,
                       .pixels = frame.data(),
                       .grey = false,
                       .forceFull = false,
                       .overlay = {0, 0, 0, 0, 0, 0, -1, -1},
                       .noSignal = false});
    }
    EXPECT_TRUE(view.hasImage());
    // The redraw thread's request reached the GUI thread, whose paint drew the new frame: its
    // texture went up before the swap, with no paint asked for by the test.
    EXPECT_TRUE(swapped.wait(10000));
    EXPECT_GE(view.textureUploads(), 1);
    view.StopRedrawThread();
    EXPECT_FALSE(view.redrawRunning());
    // Stopped, further frames ask for no paint.
    swapped.clear();
    const int uploads = view.textureUploads();
    view.SetImage({.width = 320,
                   .height = 240,
                   .bits = 12,
                   .pixels = frame.data(),
                   .grey = false,
                   .forceFull = false,
                   .overlay = {0, 0, 0, 0, 0, 0, -1, -1},
                   .noSignal = false});
    EXPECT_FALSE(swapped.wait(500));
    EXPECT_EQ(view.textureUploads(), uploads);
}

TEST(Plot2DGl, RegionBecomesTheActiveArea) {
    RecordingHost host;
    CPlot2D view;
    view.setHost(&host);
    showAt(view, 640, 480);
    view.StartRedrawThread();
    const std::vector<std::int32_t> frame(640 * 480, 100);
    view.SetImage({.width = 640,
                   .height = 480,
                   .bits = 12,
                   .pixels = frame.data(),
                   .grey = false,
                   .forceFull = false,
                   .overlay = {0, 0, 0, 0, 0, 0, -1, -1},
                   .noSignal = true});
    view.setRoiTool(true);
    QSignalSpy cleared(&view, &CPlot2D::roiToolStateCleared);
    QTest::mousePress(&view, Qt::LeftButton, {}, QPoint(300, 250));
    view.OnMouseMove(0x0001, QPoint(200, 200));
    QTest::mouseRelease(&view, Qt::LeftButton, {}, QPoint(100, 100));
    ASSERT_EQ(host.activeAreas.size(), 1u);
    EXPECT_EQ(host.activeAreas[0], (Roi{100, 100, 300, 250, 200, 150}));
    EXPECT_EQ(cleared.count(), 1);
    EXPECT_FALSE(view.roiTool());
    EXPECT_EQ(view.roi(), (Roi{0, 0, 2048, 2048, 2048, 2048}));

    // A single click changes no active area.
    view.setRoiTool(true);
    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(50, 50));
    EXPECT_EQ(host.activeAreas.size(), 1u);
    view.StopRedrawThread();
}

TEST(Plot2DGl, M2DetectionAreaUsesFullResolutionRows) {
    // 2048 × 1088 is shown thinned by 4 in a 512 × 272 view: one window pixel is 4 frame pixels.
    RecordingHost host;
    CPlot2D view;
    view.setHost(&host);
    showAt(view, 512, 272);
    view.StartRedrawThread();
    const std::vector<std::int32_t> frame(2048 * 1088, 100);
    view.SetImage({.width = 2048,
                   .height = 1088,
                   .bits = 12,
                   .pixels = frame.data(),
                   .grey = false,
                   .forceFull = false,
                   .overlay = {0, 0, 0, 0, 0, 0, -1, -1},
                   .noSignal = true});
    view.setM2Overlays(true, {});
    view.setRoiTool(true);
    QTest::mousePress(&view, Qt::LeftButton, {}, QPoint(50, 20));
    QTest::mouseRelease(&view, Qt::LeftButton, {}, QPoint(150, 70));
    ASSERT_EQ(host.detectionAreas.size(), 1u);
    EXPECT_EQ(host.detectionAreas[0], (std::array<float, 4>{200, 600, 1088 - 280, 1088 - 80}));
    EXPECT_EQ(host.recomputes, 1);
    EXPECT_TRUE(host.activeAreas.empty());
    view.StopRedrawThread();
}

TEST(Plot2DGl, CrosshairDragSetsTheFixedCrosshairOrigin) {
    RecordingHost host;
    CPlot2D view;
    view.setHost(&host);
    showAt(view, 640, 480);
    view.StartRedrawThread();
    const std::vector<std::int32_t> frame(640 * 480, 100);
    // The centre sits off a pixel boundary so that the drop pixel is not a rounding question.
    view.SetImage({.width = 640,
                   .height = 480,
                   .bits = 12,
                   .pixels = frame.data(),
                   .grey = false,
                   .forceFull = false,
                   .overlay = {0.001f, 0.001f, 0, 0, 0, 0, -1, -1},
                   .noSignal = true});
    view.setCrosshairTool(true);
    QSignalSpy ended(&view, &CPlot2D::crosshairToolEnded);
    QTest::mousePress(&view, Qt::LeftButton, {}, QPoint(322, 238)); // within the hit radius
    view.OnMouseMove(0x0001, QPoint(386, 190));
    QTest::mouseRelease(&view, Qt::LeftButton, {}, QPoint(386, 190));
    ASSERT_EQ(host.origins.size(), 1u);
    EXPECT_EQ(host.origins[0], (std::pair<int, int>{384, 191}));
    EXPECT_EQ(ended.count(), 1);
    EXPECT_FALSE(view.crosshairTool());
    view.StopRedrawThread();
}

TEST(Plot3DGl, OddWidthSurfaceHasNoStrayColumn) {
    // 301 columns in a 400 × 300 top view: 0.75 window pixels per field unit; the field's left
    // edge lies at window x 87.1, so window column 86 lies in the column a stray x = -1 vertex
    // would add.
    CPlot3D view;
    showAt(view, 400, 300);
    const std::vector<std::int32_t> frame(301 * 201, 2048);
    view.SetImage(301, 201, 12, frame.data(), 0, false, false);
    view.TopView();
    const QImage shot = view.grabFramebuffer();
    keep(shot, "oddwidth3d");
    const auto c = DisplayPalette::entry3D(895);
    const QRgb surface = qRgb(int(c.r * 255), int(c.g * 255), int(c.b * 255));
    auto near = [](QRgb a, QRgb b) {
        return std::abs(qRed(a) - qRed(b)) <= 2 && std::abs(qGreen(a) - qGreen(b)) <= 2 &&
               std::abs(qBlue(a) - qBlue(b)) <= 2;
    };
    for (int y = 90; y <= 210; y += 10) {
        EXPECT_TRUE(near(shot.pixel(88, y), surface)) << y;
        EXPECT_EQ(shot.pixel(86, y), kOverlayColour) << y;
        EXPECT_TRUE(near(shot.pixel(311, y), surface)) << y;
        EXPECT_EQ(shot.pixel(313, y), kOverlayColour) << y;
    }
}

TEST(Plot3DGl, GaussianSurfaceRisesAboveTheBackground) {
    CPlot3D view;
    showAt(view, 400, 300);
    const auto frame = gaussianFrame(640, 480, 4000, 60.0);
    view.SetImage(640, 480, 12, frame.data(), 4000, false, false);
    const QImage shot = view.grabFramebuffer();
    keep(shot, "gaussian3d");
    // The default view looks down on the field: the window centre shows the surface.
    EXPECT_NE(shot.pixel(200, 150), kOverlayColour);
    EXPECT_EQ(shot.pixel(2, 2), kOverlayColour);
}

TEST(Plot3DGl, FieldHeightsAndDefaultView) {
    CPlot3D view;
    showAt(view, 400, 300);
    std::vector<std::int32_t> frame(2048 * 1088, 1024);
    frame[0] = 0;
    view.setNormalise(true);
    view.SetImage(2048, 1088, 12, frame.data(), 0, false, false); // zero peak: divisor 1
    const auto field = view.field();
    EXPECT_EQ(field.width, 512);
    EXPECT_EQ(field.height, 272);
    EXPECT_EQ(field.step, 4);
    EXPECT_FLOAT_EQ(field.values[1], 1024.0f);
    EXPECT_NEAR(view.transform().scale, 0.962f, 0.0005f);
    // The wheel needs the redraw thread, which runs while the page is shown.
    view.StartRedrawThread();
    view.OnMouseWheel(0, -1964, {}); // 0.962 - 0.982 = -0.02
    EXPECT_NEAR(view.transform().scale, 0.02f, 0.0005f);
    view.StopRedrawThread();
}

TEST(Plot3DGl, APaintPacesTheNextRedrawByItsCost) {
    // Through the widget's own paint, as a live page draws: the redraw thread then waits as the
    // draw's cost asks (100 ms after a quick draw, longer after a slow one). A mouse drag asks
    // for the quick redraw of an interaction again.
    CPlot3D view;
    showAt(view, 900, 700);
    // The exposure's paints are over first; the surface is a native window of its own, whose
    // paint may come after the widget's repaint returns: the check waits for the draw's swap.
    QSignalSpy swapped(&view, &GlPlotView::frameSwapped);
    while (swapped.wait(300)) {
    }
    view.StartRedrawThread();
    const auto frame = gaussianFrame(2048, 2048, 3000, 300.0);
    view.SetImage(2048, 2048, 12, frame.data(), 3000, false, false);
    swapped.clear();
    view.repaint();
    ASSERT_TRUE(!swapped.isEmpty() || swapped.wait(10000)) << "no draw reached the surface";
    EXPECT_GT(view.lastDrawCost().count(), 0);
    EXPECT_EQ(view.redrawDelay(),
              lumetra::display::RedrawThread::delayAfterDraw(view.lastDrawCost()));
    view.OnMouseMove(CPlot3D::kLeftButton, QPoint(40, 40));
    EXPECT_EQ(view.redrawDelay(), std::chrono::milliseconds(100));
    view.StopRedrawThread();
}

TEST(Plot3DGl, TheDrawnSurfaceIsHeldOnceBesideTheField) {
    // A full frame thins to a 512 x 512 field (1 MB of heights, and as much for the converter).
    // Its vertices (6 MB) and strip indices (2 MB) live in the GL buffers alone: no vertex arrays
    // are kept to convert into or to draw from beside them.
    CPlot3D view;
    showAt(view, 400, 300);
    const auto frame = gaussianFrame(2048, 2048, 3000, 300.0);
    for (int i = 0; i < 3; ++i) {
        view.SetImage(2048, 2048, 12, frame.data(), 3000, false, false);
        view.grabFramebuffer();
    }
    const std::size_t field = 512u * 512u * sizeof(float);
    const std::size_t vertices = 512u * 512u * 6u * 4u;
    const std::size_t indices = 511u * 1024u * 4u;
    EXPECT_LE(view.surfaceBytes(), 2 * field + vertices + indices);
    EXPECT_GE(view.surfaceBytes(), field + vertices + indices);
}

TEST(Plot3DGl, ANewContextDrawsTheSameSurface) {
    // Moved into another window, the view gets a new context: the buffers of the old one are
    // gone, and the first draw builds them again from the field.
    auto* view = new CPlot3D;
    showAt(*view, 400, 300);
    const auto frame = gaussianFrame(640, 480, 4000, 60.0);
    view->SetImage(640, 480, 12, frame.data(), 4000, false, false);
    const QImage before = view->grabFramebuffer();
    QWidget window;
    view->setParent(&window);
    view->move(0, 0);
    showAt(window, 400, 300);
    view->show();
    const QImage after = view->grabFramebuffer();
    keep(after, "newcontext3d");
    EXPECT_TRUE(after == before);
    EXPECT_NE(after.pixel(200, 150), kOverlayColour);
}

TEST(Plot3DGl, FrontBufferBmpIsFourPixelAligned) {
    CPlot3D view;
    showAt(view, 642, 200);
    view.grabFramebuffer();
    const auto dir = std::filesystem::temp_directory_path() / "lumetra-front-bmp";
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "front.bmp").string();
    ASSERT_EQ(view.SaveFrontBufferBmp(path), 1);
    std::ifstream in(path, std::ios::binary);
    const std::vector<unsigned char> file{std::istreambuf_iterator<char>(in), {}};
    auto le32 = [&](std::size_t at) {
        return file[at] | file[at + 1] << 8 | file[at + 2] << 16 | unsigned(file[at + 3]) << 24;
    };
    ASSERT_GE(file.size(), 54u);
    const unsigned height = le32(22);
    EXPECT_EQ(le32(18), 640u);
    EXPECT_EQ(height, 200u);
    EXPECT_EQ(le32(2), 54u + 640u * height * 3u);
    EXPECT_EQ(file.size(), le32(2));
    // The empty view's background, stored blue-green-red.
    EXPECT_EQ(file[54], 232);
    EXPECT_EQ(file[55], 226);
    EXPECT_EQ(file[56], 222);
    std::filesystem::remove_all(dir);

    // Without a current context nothing can be read: failure, not success.
    EXPECT_EQ(SaveGlFrontBufferBmp((dir / "none.bmp").string()), 0);
}

TEST(Plot2DGl, FramesFromAWorkerWhileTheGuiThreadRenders) {
    // The processing thread converts while the GUI thread draws and pans; run under
    // ThreadSanitizer this shows that the two only meet under the view's lock.
    CPlot2D view2d;
    CPlot3D view3d;
    showAt(view2d, 320, 240);
    showAt(view3d, 320, 240);
    view2d.StartRedrawThread();
    view3d.StartRedrawThread();
    const auto small = gaussianFrame(320, 240, 2000, 40.0);
    const auto large = gaussianFrame(640, 480, 3000, 80.0);
    std::atomic<bool> done{false};
    std::jthread processing([&] {
        for (int i = 0; i < 40; ++i) {
            const auto& frame = i % 2 == 0 ? small : large;
            const int w = i % 2 == 0 ? 320 : 640;
            const int h = i % 2 == 0 ? 240 : 480;
            view2d.SetImage({.width = w,
                             .height = h,
                             .bits = 12,
                             .pixels = frame.data(),
                             .grey = false,
                             .forceFull = false,
                             .overlay = {0.1f, 0.1f, 10, 0, 0, 0, 0.2f, 0.1f},
                             .noSignal = false});
            view3d.SetImage(w, h, 12, frame.data(), 3000, false, true);
        }
        done.store(true);
    });
    while (!done.load()) {
        view2d.grabFramebuffer();
        view3d.grabFramebuffer();
        view2d.OnMouseWheel(0, 10, {});
        view3d.OnMouseMove(CPlot3D::kLeftButton, QPoint(5, 5));
        QCoreApplication::processEvents();
    }
    processing.join();
    EXPECT_TRUE(view2d.hasImage());
    EXPECT_EQ(view3d.field().width, 320); // the last frame is a large one, thinned by 2
    view2d.StopRedrawThread();
    view3d.StopRedrawThread();
}
