#include "camera/CImageRecord.h"
#include "display/CTab2D.h"
#include "display/CTab3D.h"
#include "display/DisplayHost.h"
#include "display/DisplayToolbar.h"
#include "support/NullDisplayHost.h"

#include <QImage>
#include <QLabel>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <filesystem>
#include <memory>

#include <malloc.h>

namespace {

CImageRecord gaussianRecord(int width, int height, int peak) {
    CImageRecord record;
    record.m_width = width;
    record.m_height = height;
    record.m_pixelCount = width * height;
    record.m_pixelSize = 5.5f;
    record.m_bits = 12;
    record.m_peakValue = peak;
    record.m_pixels.resize(static_cast<std::size_t>(width) * height);
    for (int r = 0; r < height; ++r) {
        for (int c = 0; c < width; ++c) {
            const double dx = c - width / 2.0;
            const double dy = r - height / 2.0;
            record.m_pixels[r * width + c] =
                static_cast<std::int32_t>(peak * std::exp(-(dx * dx + dy * dy) / 5000.0));
        }
    }
    return record;
}

struct StillImageHost : lumetra::test::NullDisplayHost {
    int buffered = 1;
    int redisplays = 0;
    int bufferedImageCount() const override { return buffered; }
    bool hasCameraInList() const override { return true; }
    void redisplayCurrentImage2D() override { ++redisplays; }
};

// Bytes the allocator has handed out and not had back: unlike the resident size, free memory
// the allocator keeps for later does not count.
std::size_t allocatedBytes() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// How many pixels of the widget's place on the screen differ from the widget's own picture.
int shownDifferently(QWidget& widget) {
    const QPoint at = widget.mapToGlobal(QPoint(0, 0));
    const QImage painted = widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage shown = widget.screen()
                             ->grabWindow(0, at.x(), at.y(), widget.width(), widget.height())
                             .toImage()
                             .convertToFormat(QImage::Format_RGB32);
    if (shown.size() != painted.size()) {
        return widget.width() * widget.height();
    }
    int differing = 0;
    for (int y = 0; y < shown.height(); ++y) {
        for (int x = 0; x < shown.width(); ++x) {
            differing += shown.pixel(x, y) != painted.pixel(x, y);
        }
    }
    return differing;
}

// Counts the expose events of a window.
class ExposeCounter : public QObject {
public:
    explicit ExposeCounter(QWindow* window) : m_window(window) { window->installEventFilter(this); }
    int count() const { return m_count; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_window && event->type() == QEvent::Expose) {
            ++m_count;
        }
        return false;
    }

private:
    QWindow* m_window;
    int m_count = 0;
};

} // namespace

TEST(Tab2D, ShowingAndHidingStartAndStopTheRedraw) {
    CTab2D page;
    page.resize(400, 300);
    EXPECT_FALSE(page.isShown());
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    EXPECT_TRUE(page.isShown());
    EXPECT_TRUE(page.plot().redrawRunning());
    EXPECT_EQ(page.plot().size(), QSize(400, 300));
    page.hide();
    EXPECT_FALSE(page.isShown());
    EXPECT_FALSE(page.plot().redrawRunning());
}

TEST(Tab2D, HiddenPageConvertsOnlyWhenAskedTo) {
    CTab2D page;
    const CImageRecord record = gaussianRecord(320, 240, 3000);
    page.SetImage(record, false);
    EXPECT_FALSE(page.plot().hasImage());
    // A changed filter option makes the next frame reach the view while hidden.
    page.setFilterPending();
    page.SetImage(record, false);
    EXPECT_TRUE(page.plot().hasImage());
    page.ClearImage();
    EXPECT_FALSE(page.plot().hasImage());
    // Showing a buffered image always converts, at full resolution.
    page.ShowImage(gaussianRecord(1024, 1024, 3000));
    EXPECT_EQ(page.plot().texture().width, 1024);
}

TEST(Tab2D, AHiddenPageShowsTheSameImageWhenShownAgain) {
    CTab2D page;
    page.resize(400, 300);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    page.SetImage(gaussianRecord(640, 480, 3000), true);
    const QImage before = page.plot().grabFramebuffer();
    const int uploads = page.plot().textureUploads();
    // Hiding drops the GL copy of the image; showing again must upload it, not draw an empty
    // texture.
    page.hide();
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    const QImage after = page.plot().grabFramebuffer();
    EXPECT_EQ(page.plot().textureUploads(), uploads + 1);
    EXPECT_TRUE(after == before);
}

TEST(Tab2D, OverlayGeometryIsScaledToTheFrame) {
    CTab2D page;
    page.resize(640, 480);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    CImageRecord record = gaussianRecord(640, 480, 3000);
    std::fill(record.m_pixels.begin(), record.m_pixels.end(), 0);
    // A 300 × 200 pixel beam: its ellipse spans those diameters on a 1:1 view.
    lumetra::display::OverlayGeometry geometry;
    geometry.diameterX = 300 * 5.5f;
    geometry.diameterY = 200 * 5.5f;
    geometry.centroidX = geometry.centroidY = 0;
    geometry.crosshairCenterX = 0.45f * 640 * 5.5f;
    geometry.crosshairCenterY = 0.45f * 480 * 5.5f;
    page.setOverlay(geometry);
    page.SetImage(record, false);
    const QImage shot = page.plot().grabFramebuffer();
    int first = -1, last = -1;
    for (int x = 100; x < 540; ++x) {
        if (shot.pixel(x, 240) == qRgb(222, 226, 232)) {
            first = first < 0 ? x : first;
            last = x;
        }
    }
    EXPECT_NEAR(last - first, 300, 3);
}

TEST(Tab2D, ToolsNeedAStillImage) {
    StillImageHost host;
    CTab2D page;
    page.setHost(&host);
    page.OnRoiTool();
    EXPECT_TRUE(page.roiToolState());
    EXPECT_TRUE(page.plot().roiTool());
    host.buffered = 0;
    page.OnRoiTool(); // ignored with an empty buffer
    EXPECT_TRUE(page.roiToolState());
    page.OnGreyScale();
    EXPECT_TRUE(page.grey());
    EXPECT_EQ(host.redisplays, 1);
    page.OnEllipseToggle();
    EXPECT_FALSE(page.ellipseShown());
    EXPECT_FALSE(page.plot().ellipseShown());
}

TEST(Tab2D, SavePictureWritesTheShownTexture) {
    CTab2D page;
    page.ShowImage(gaussianRecord(640, 480, 3000)); // full resolution
    const auto dir = std::filesystem::temp_directory_path() / "lumetra-tab2d";
    std::filesystem::create_directories(dir);
    const QString bmp = QString::fromStdString((dir / "beam.bmp").string());
    const QString jpg = QString::fromStdString((dir / "beam.jpg").string());
    const QString upper = QString::fromStdString((dir / "beam.JPG").string());
    ASSERT_TRUE(page.savePicture(bmp));
    ASSERT_TRUE(page.savePicture(jpg));
    ASSERT_TRUE(page.savePicture(upper));
    EXPECT_EQ(std::filesystem::file_size(bmp.toStdString()), 54u + 640u * 480u * 3u);
    EXPECT_EQ(QImage(jpg).size(), QSize(640, 480));
    // Only a lower-case ".jpg" selects JPEG: the upper-case name holds a BMP.
    EXPECT_EQ(std::filesystem::file_size(upper.toStdString()), 54u + 640u * 480u * 3u);
    // The beam centre keeps its colour in the BMP.
    const QImage saved(bmp);
    EXPECT_EQ(saved.pixel(320, 240), qRgb(255, 0, 31)); // entry trunc(3000 × 1791 / 4096)
    // On the grey scale the centre is its grey level, trunc(3000 × 255 / 4096).
    page.setGrey(true);
    page.ShowImage(gaussianRecord(640, 480, 3000));
    ASSERT_TRUE(page.savePicture(bmp));
    EXPECT_EQ(QImage(bmp).pixel(320, 240), qRgb(186, 186, 186));
    std::filesystem::remove_all(dir);
}

// The views draw on native windows of their own: the window around them stays a plain raster
// window, and a repaint of any other widget of it (the results change with every frame) neither
// composes the window through GL nor draws a view again.
TEST(DisplayPages, ViewsKeepTheRestOfTheWindowOutOfTheirDraws) {
    QWidget window;
    window.resize(900, 400);
    auto* page2D = new CTab2D(&window);
    page2D->setGeometry(0, 0, 400, 300);
    auto* page3D = new CTab3D(&window);
    page3D->setGeometry(400, 0, 400, 300);
    auto* results = new QLabel("0", &window);
    results->setGeometry(0, 320, 200, 40);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, 60000));
    StillImageHost host;
    page2D->setHost(&host);
    page2D->SetImage(gaussianRecord(400, 300, 3000), false);
    page3D->SetImage(gaussianRecord(400, 300, 3000), false, true);
    QSignalSpy drawn2D(&page2D->plot(), &GlPlotView::frameSwapped);
    QSignalSpy drawn3D(&page3D->plot(), &GlPlotView::frameSwapped);
    ASSERT_TRUE(drawn2D.wait(10000));
    if (drawn3D.isEmpty()) {
        ASSERT_TRUE(drawn3D.wait(10000));
    }
    EXPECT_EQ(window.windowHandle()->surfaceType(), QSurface::RasterSurface);
    for (GlPlotView* view :
         {static_cast<GlPlotView*>(&page2D->plot()), static_cast<GlPlotView*>(&page3D->plot())}) {
        ASSERT_NE(view->surfaceWindow(), nullptr);
        EXPECT_EQ(view->surfaceWindow()->surfaceType(), QSurface::OpenGLSurface);
        EXPECT_TRUE(view->surfaceWindow()->isExposed());
        EXPECT_EQ(view->surfaceWindow()->size(), QSize(400, 300));
    }

    // The pages' toolbars lie over the views and stay in sight: the screen shows them as they
    // paint themselves.
    for (QWidget* page : {static_cast<QWidget*>(page2D), static_cast<QWidget*>(page3D)}) {
        auto* toolbar = page->findChild<DisplayToolbar*>();
        ASSERT_NE(toolbar, nullptr);
        ASSERT_TRUE(toolbar->isVisible());
        ASSERT_GT(toolbar->width(), 20);
        QTest::qWait(100);
        EXPECT_LT(shownDifferently(*toolbar), toolbar->width() * toolbar->height() / 20);
    }

    // With the views' own redraws stopped, twenty changes of the label are twenty repaints of the
    // window and not one draw of a view.
    page2D->plot().StopRedrawThread();
    page3D->plot().StopRedrawThread();
    QTest::qWait(200);
    drawn2D.clear();
    drawn3D.clear();
    for (int i = 1; i <= 20; ++i) {
        results->setText(QString::number(i));
        QTest::qWait(20);
    }
    EXPECT_EQ(drawn2D.size(), 0);
    EXPECT_EQ(drawn3D.size(), 0);
    // A view still draws when it is asked to.
    page2D->plot().update();
    EXPECT_TRUE(drawn2D.wait(10000));
}

// The window system reports every geometry the toolbar's native window went through, and under
// load the report of an earlier one can come after the toolbar was placed: the toolbar follows it
// there and back. Placed again, it is what the screen shows, also when its window is exposed.
TEST(DisplayPages, AToolbarTheWindowSystemMovedBackShowsItsOwnPicture) {
    QWidget window;
    window.resize(500, 300);
    auto* page = new CTab3D(&window);
    page->setGeometry(0, 0, 400, 300);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, 60000));
    auto* toolbar = page->findChild<DisplayToolbar*>();
    ASSERT_NE(toolbar, nullptr);
    QWindow* native = toolbar->windowHandle();
    ASSERT_NE(native, nullptr);
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    ASSERT_NE(x11, nullptr);
    const QRect placed = toolbar->geometry();
    ASSERT_GT(placed.width(), 60);
    ASSERT_EQ(placed.right(), page->width() - 1);

    // Earlier geometries as the window system reports them: wider and lower (the toolbar before
    // its pictures), then the final size still at the earlier place, which overlaps the final one.
    const int back = placed.width() / 3;
    const QRect earlier(placed.x() - back, 0, placed.width() + back, placed.height() / 3);
    const QRect sizedEarlier(earlier.topLeft(), placed.size());
    for (const QRect& step : {earlier, sizedEarlier, placed}) {
        native->setGeometry(step);
        ASSERT_TRUE(QTest::qWaitFor([&] { return toolbar->geometry() == step; }, 10000))
            << "step " << step.x() << "," << step.y() << " " << step.width() << "x"
            << step.height();
    }
    // The window system asks for the whole toolbar again.
    ExposeCounter exposes(native);
    xcb_clear_area(x11->connection(), 1, static_cast<xcb_window_t>(native->winId()), 0, 0, 0, 0);
    xcb_flush(x11->connection());
    ASSERT_TRUE(QTest::qWaitFor([&] { return exposes.count() > 0; }, 10000));
    QTest::qWait(100);
    EXPECT_LT(shownDifferently(*toolbar), toolbar->width() * toolbar->height() / 100);
}

TEST(Tab3D, PageDrivesTheSurfaceView) {
    CTab3D page;
    page.resize(400, 300);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    EXPECT_TRUE(page.plot().redrawRunning());
    page.SetImage(gaussianRecord(2048, 1088, 3000), false, true);
    EXPECT_EQ(page.plot().field().width, 512);
    EXPECT_NEAR(page.plot().transform().scale, 0.962f, 0.0005f);
    page.OnTopView();
    EXPECT_FLOAT_EQ(page.plot().transform().rotateX, 0.0f);
    page.OnResetView();
    EXPECT_FLOAT_EQ(page.plot().transform().rotateX, -60.0f);
    page.hide();
    EXPECT_FALSE(page.plot().redrawRunning());
    // Hidden, the processing thread's frames are skipped.
    page.SetImage(gaussianRecord(100, 100, 3000), true, true);
    EXPECT_EQ(page.plot().field().width, 512);
    page.ClearImage();
    EXPECT_FALSE(page.plot().hasImage());
}

TEST(Tab3D, AHiddenPageShowsTheLastSurfaceWhenShownAgain) {
    CTab3D page;
    page.resize(400, 300);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    page.SetImage(gaussianRecord(640, 480, 1000), false, false);
    page.plot().grabFramebuffer();
    // A second, higher surface: the view now draws it, and the arrays of the first one wait for
    // the next conversion.
    page.SetImage(gaussianRecord(640, 480, 4000), false, false);
    const QImage last = page.plot().grabFramebuffer();
    const std::size_t shownBytes = page.plot().surfaceBytes();
    page.hide();
    EXPECT_LT(page.plot().surfaceBytes(), shownBytes);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    EXPECT_TRUE(page.plot().grabFramebuffer() == last);
}

// A hidden page gives back what only drawing needs, down to the renderer's own copies: the 2D
// texture of a full frame (8 MB of palette levels, two bytes a texel) and the 3D surface's
// vertex and index buffers (8 MB). The renderer keeps the stores its last draw used until another
// draw binds others, so deleting them alone gave nothing back.
TEST(DisplayPages, AHiddenPageGivesBackTheRenderersCopies) {
    {
        // A sanitizer's allocator keeps its own books.
        const std::size_t before = allocatedBytes();
        const auto probe = std::make_unique<char[]>(std::size_t{32} << 20);
        if (allocatedBytes() < before + (std::size_t{32} << 20)) {
            GTEST_SKIP() << "the allocator does not report what it has handed out";
        }
    }
    const CImageRecord record = gaussianRecord(2048, 2048, 3000);
    const auto givenBack = [](QWidget& page, auto&& draw) -> std::ptrdiff_t {
        page.resize(400, 300);
        page.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&page));
        draw();
        draw();
        const std::size_t shown = allocatedBytes();
        page.hide();
        return static_cast<std::ptrdiff_t>(shown) - static_cast<std::ptrdiff_t>(allocatedBytes());
    };
    CTab2D page2d;
    const auto back2d = givenBack(page2d, [&] {
        page2d.ShowImage(record); // full resolution
        page2d.plot().grabFramebuffer();
    });
    EXPECT_GE(back2d, std::ptrdiff_t{15} << 19);
    // The texture holds levels, not their colours: an RGB texture, which the renderer keeps at
    // four bytes a texel, gave back 16 MB here.
    EXPECT_LT(back2d, std::ptrdiff_t{12} << 20);
    CTab3D page3d;
    const auto back3d = givenBack(page3d, [&] {
        page3d.SetImage(record, false, false);
        page3d.plot().grabFramebuffer();
    });
    EXPECT_GE(back3d, std::ptrdiff_t{8} << 20);
}
