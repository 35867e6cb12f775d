// The crosshair and tracking pages as windows: their toolbars, exports, settings block, mouse
// modes and the set-origin click, under a host that stands for the frame.
#include "analysis/CTabTracking.h"
#include "analysis/CTabXY.h"
#include "analysis/GraphPainting.h"
#include "platform/Archive.h"
#include "platform/MessageBox.h"
#include "support/NullGraphPageHost.h"

#include <QAction>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <vector>

using lumetra::analysis::GraphPageHost;
using lumetra::platform::Archive;
using lumetra::platform::ScriptedResponder;

namespace {

// Answers the page's questions from plain members, which a test may change while the page lives;
// the new value counts from the next time the page asks. The calls the page makes back are counted
// or recorded.
struct Host : lumetra::test::NullGraphPageHost {
    bool capture = false;
    int buffered = 3;
    bool relative = true;
    bool fourMegapixel = true;
    int reloads = 0;
    std::vector<std::pair<int, int>> origins;
    bool capturing() const override { return capture; }
    int bufferedImages() const override { return buffered; }
    bool relativeModeOn() const override { return relative; }
    bool fourMegapixelSensor() const override { return fourMegapixel; }
    int published = 0;
    void reloadBufferImage() override { ++reloads; }
    void applyOrigin(int x, int y) override { origins.emplace_back(x, y); }
    void graphsChanged() override { ++published; }
};

// Paint events that reach a widget.
struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++paints;
        }
        // Returning false passes the event on, so the widget still paints while it is counted.
        return false;
    }
};

// Binary mode keeps the line ends as they were written, which the check on the file's size needs.
// A file that cannot be opened gives an empty string.
std::string fileText(const QString& path) {
    std::ifstream in(path.toStdString(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The save dialog answers with this path while it lives.
struct ChosenFile {
    explicit ChosenFile(QString path) {
        lumetra::analysis::setSaveFileChooser(
            [path](const QString&, const QString&) { return path; });
    }
    // The empty chooser takes the path away again, so an export has to ask for its file inside the
    // block that holds this object.
    ~ChosenFile() { lumetra::analysis::setSaveFileChooser({}); }
};

void profiles(CTabXY& page, std::vector<float> x, std::vector<float> y) {
    CrosshairProfileSet set;
    // The set holds raw pointers into x and y, which are this function's own copies and end with
    // it. SetProfiles must therefore be done with the samples when it returns.
    set.profileX = x.data();
    set.profileY = y.data();
    set.countX = static_cast<int>(x.size());
    set.countY = static_cast<int>(y.size());
    set.bits = 12;
    set.pixelSize = 5.5f;
    page.SetProfiles(set);
}

// A mouse move delivered at once (QTest's moves go through the window system, which may deliver
// them after the check).
void move(QWidget& w, QPoint p) {
    QMouseEvent event(QEvent::MouseMove, QPointF(p), w.mapToGlobal(QPointF(p)), Qt::NoButton,
                      Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&w, &event);
}

void click(QWidget& w, QPoint p) {
    QTest::mousePress(&w, Qt::LeftButton, Qt::NoModifier, p);
    QTest::mouseRelease(&w, Qt::LeftButton, Qt::NoModifier, p);
}

} // namespace

TEST(CrosshairPage, ExportWritesTheModelsTextAndAFailureSaysSo) {
    Host host;
    CTabXY page(host);
    page.resize(1000, 800);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    profiles(page, {0.0f, 2048.0f, 4096.0f}, {1024.0f, 3072.0f});
    QTemporaryDir dir;
    // The name has a space and accented letters, so the export must carry the path through as
    // Unicode.
    const QString path = dir.filePath(QStringLiteral("profils \u00e9t\u00e9.txt"));
    {
        ChosenFile chosen(path);
        page.toolbarAction(32861)->trigger();
    }
    // The length is a literal because the comparison with exportText() alone would still pass if
    // the model's text itself changed.
    EXPECT_EQ(fileText(path).size(), 143u);
    EXPECT_EQ(fileText(path), page.model().exportText());

    // The responder has to exist before the export fails, since it answers the message box. One
    // recorded text and nothing unexpected mean that exactly one box appeared.
    ScriptedResponder boxes;
    boxes.expect("could not be written", lumetra::platform::BoxAnswer::Ok);
    EXPECT_FALSE(page.exportTextTo(dir.filePath(QStringLiteral("missing/folder/x.txt"))));
    ASSERT_EQ(boxes.texts().size(), 1u);
    EXPECT_TRUE(boxes.unexpected().empty());
}

TEST(CrosshairPage, TheButtonUpAfterTheExportDialogDoesNotZoom) {
    Host host;
    CTabXY page(host);
    page.resize(1000, 800);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    profiles(page, std::vector<float>(50, 2048.0f), std::vector<float>(50, 2048.0f));
    page.toolbarAction(32866)->trigger(); // zoom mode
    {
        QTemporaryDir dir;
        ChosenFile chosen(dir.filePath("x.txt"));
        page.OnExportText();
    }
    // The export makes the page disregard the next button release, and this drag uses that up. The
    // same drag repeated below zooms, so no more than one release is lost.
    QTest::mousePress(&page, Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
    QTest::mouseRelease(&page, Qt::LeftButton, Qt::NoModifier, QPoint(400, 300));
    EXPECT_EQ(page.graphX().m_zoomed, 0);
    // The next drag zooms.
    QTest::mousePress(&page, Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
    QTest::mouseRelease(&page, Qt::LeftButton, Qt::NoModifier, QPoint(400, 300));
    EXPECT_EQ(page.graphX().m_zoomed, 1);
    // A double click in the zoomed graph restores it.
    QTest::mouseDClick(&page, Qt::LeftButton, Qt::NoModifier, QPoint(200, 200));
    EXPECT_EQ(page.graphX().m_zoomed, 0);
}

TEST(CrosshairPage, SettingsBlockAndToolbar) {
    Host host;
    CTabXY page(host);
    page.resize(1000, 800);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    EXPECT_EQ(page.toolbarAction(32865)->property("imageId").toInt(), 358);
    const std::vector<std::uint8_t> block{1, 0, 1, 0, 1};
    auto load = Archive::loadingFrom(block);
    page.Serialize(load);
    EXPECT_EQ(host.reloads, 1);
    EXPECT_EQ(page.toolbarAction(32865)->property("imageId").toInt(), 359);
    EXPECT_EQ(page.toolbarAction(32868)->property("imageId").toInt(), 342);
    EXPECT_EQ(page.toolbarAction(32870)->property("imageId").toInt(), 355);
    // Loading the same block again leaves the reload count at 1: settings that do not change ask
    // for no new image.
    auto again = Archive::loadingFrom(block);
    page.Serialize(again);
    EXPECT_EQ(host.reloads, 1);
    host.capture = true;
    // Changing the host's member does not notify the page, so the toolbar is refreshed by hand
    // before its image is checked.
    page.RefreshToolbar(false, -1);
    EXPECT_EQ(page.toolbarAction(32861)->property("imageId").toInt(), 366);
    auto store = Archive::storingToMemory();
    page.Serialize(store);
    // The stored bytes equal the loaded ones although a capture has started since, so the capture
    // state does not enter the block.
    EXPECT_EQ(store.bytes(), block);
}

TEST(CrosshairPage, PointerModeFollowsTheMouseAndAClickFreezesIt) {
    Host host;
    CTabXY page(host);
    page.resize(1000, 800);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    // Qt withholds moves without a pressed button from a widget that has no mouse tracking, even
    // when they are sent directly, and the moves below hold no button.
    page.setMouseTracking(true);
    profiles(page, std::vector<float>(100, 2048.0f), std::vector<float>(100, 2048.0f));
    page.toolbarAction(32868)->trigger();
    move(page, QPoint(500, 200));
    EXPECT_EQ(page.graphX().m_pointer.x, 500);
    click(page, QPoint(520, 200)); // freezes the X readout there
    move(page, QPoint(700, 200));
    // The readout stays at the click's 520, not at the earlier move's 500 or the later move's 700,
    // so the click itself sets the frozen position.
    EXPECT_EQ(page.graphX().m_pointer.x, 520);
}

TEST(TrackingPage, SetOriginClickPicksTheOriginAndEndsTheMode) {
    Host host;
    CTabTracking page(host);
    page.resize(1000, 800);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    page.AddCentre(0.0f, 0.0f, 5.5f);
    // Zoom mode is switched on first so that there is a mode for set-origin to end; the two are
    // not active together.
    page.toolbarAction(CTabTracking::kZoom)->trigger();
    page.toolbarAction(CTabTracking::kSetOrigin)->trigger();
    EXPECT_FALSE(page.zoomMode());
    EXPECT_EQ(page.toolbarAction(CTabTracking::kSetOrigin)->property("imageId").toInt(), 432);
    click(page, QPoint(500, 425));
    ASSERT_EQ(host.origins.size(), 1u);
    EXPECT_EQ(host.origins[0], (std::pair{0, -18}));
    // The page moves its own graph's origin as well as telling the host. The y axis points up
    // while widget rows count down: row 425 gives -18 here, and row 125 gives 5613 below.
    EXPECT_FLOAT_EQ(page.graph().m_originY, -18.0f);
    EXPECT_FALSE(page.setOriginMode());
    EXPECT_EQ(page.toolbarAction(CTabTracking::kSetOrigin)->property("imageId").toInt(), 431);
    // Outside the plot the click still picks an origin.
    page.OnSetOriginMode();
    click(page, QPoint(75, 125));
    ASSERT_EQ(host.origins.size(), 2u);
    // Origins are in pixels times the pixel size given to AddCentre: -5632 is -1024 * 5.5.
    EXPECT_EQ(host.origins[1], (std::pair{-5632, 5613}));
    host.relative = false;
    // The button has three images: 431 when idle, 432 while the mode waits for its click, and 433
    // when the host reports relative mode off.
    page.RefreshToolbar(false);
    EXPECT_EQ(page.toolbarAction(CTabTracking::kSetOrigin)->property("imageId").toInt(), 433);
}

TEST(TrackingPage, TheButtonUpAfterTheTextExportAppliesNoOrigin) {
    Host host;
    CTabTracking page(host);
    page.resize(1000, 800);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    page.AddCentre(12.5f, -3.25f, 5.5f);
    page.OnSetOriginMode();
    QTemporaryDir dir;
    const QString path = dir.filePath("tracking.txt");
    {
        ChosenFile chosen(path);
        page.OnExportText();
    }
    EXPECT_EQ(fileText(path), page.graph().exportText());
    click(page, QPoint(500, 425));
    EXPECT_TRUE(host.origins.empty());
    // The mode outlives the click that was swallowed: this second click picks an origin without
    // OnSetOriginMode being called again.
    click(page, QPoint(500, 425));
    EXPECT_EQ(host.origins.size(), 1u);
}

TEST(TrackingPage, PictureExportWritesJpegOrBmp) {
    Host host;
    CTabTracking page(host);
    page.resize(600, 500);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    QTemporaryDir dir;
    // The third name shows the fallback: a file not called jpg gets BMP data, even with the ending
    // png.
    for (const char* name : {"shot.jpg", "shot.bmp", "shot.png"}) {
        const QString path = dir.filePath(QString::fromLatin1(name));
        {
            ChosenFile chosen(path);
            page.OnExportPicture();
        }
        // The file need not exist yet when OnExportPicture returns. The wait keeps the event loop
        // running for up to 5 seconds, after the chooser has already been taken away.
        ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(path); }, 5000)) << name;
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray head = file.read(2);
        if (QString::fromLatin1(name).contains("jpg")) {
            // The first two bytes decide the format, whatever the file is called: JPEG data starts
            // with FF D8 and BMP data with the letters BM.
            EXPECT_EQ(head, QByteArray("\xFF\xD8", 2)) << name;
        } else {
            EXPECT_EQ(head, QByteArray("BM")) << name;
        }
        // The format is named because shot.png holds BMP data.
        const QImage image(path, QString::fromLatin1(name).contains("jpg") ? "JPG" : "BMP");
        EXPECT_EQ(image.width(), 600);
        // The picture leaves out 52 rows of the page's height, so 448 of the 500 remain.
        EXPECT_EQ(image.height(), 500 - 52);
        // JPEG is lossy and may shift a colour slightly, so the exact comparison is kept to BMP.
        // With red and blue swapped the pixel would read 25, 13, 0.
        if (!QString::fromLatin1(name).contains("jpg")) {
            // The page's own colour above the plot, channels in their places.
            EXPECT_EQ(image.pixelColor(5, 5), QColor(0, 13, 25)) << name;
        }
    }
}

// New data of a running capture faster than the screen refreshes: the shown page draws it once,
// with the newest, on the next screen refresh; what the pipe reads (the graphs' figures,
// published on each change) follows every frame.
TEST(GraphPages, NewDataFasterThanTheScreenIsDrawnOncePerRefreshAndPublishedEachTime) {
    struct Case {
        const char* page;
        // The casts in feed and figure are valid because make in the same case built that very
        // page type.
        std::function<std::unique_ptr<CGraphPage>(Host&)> make;
        // The i-th frame's data, and what the page's figures then say.
        std::function<void(CGraphPage&, int)> feed;
        std::function<double(CGraphPage&)> figure;
    };
    const Case cases[] = {
        {"crosshair", [](Host& h) { return std::make_unique<CTabXY>(h); },
         [](CGraphPage& p, int i) {
             std::vector<float> x(64, 0.0f);
             // The single peak grows from 100 to 500 over the five frames, so the half-maximum
             // level differs from one frame to the next.
             x[32] = 100.0f * static_cast<float>(i + 1);
             profiles(static_cast<CTabXY&>(p), x, x);
         },
         [](CGraphPage& p) { return static_cast<CTabXY&>(p).graphX().m_halfMaximumLevel; }},
        {"tracking", [](Host& h) { return std::make_unique<CTabTracking>(h); },
         [](CGraphPage& p, int i) {
             static_cast<CTabTracking&>(p).AddCentre(10.0f * static_cast<float>(i + 1), 0.0f, 5.5f);
         },
         [](CGraphPage& p) { return static_cast<CTabTracking&>(p).graph().figures().lastX; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        Host host;
        host.capture = true;
        // Declared after host, the page is destroyed before it, so the host it calls back outlives
        // it.
        const auto page = c.make(host);
        page->resize(900, 700);
        page->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
        // Lets the paints caused by showing the page finish before the counter is installed.
        QTest::qWait(50);
        PaintCounter counter;
        page->installEventFilter(&counter);
        // Shown and given nothing new, the page stays as it is drawn.
        QTest::qWait(100);
        EXPECT_EQ(counter.paints, 0) << "a page that repaints itself";
        // A failed EXPECT does not end the test, so the count is cleared to keep stray paints out
        // of the checks below.
        counter.paints = 0;
        std::vector<double> figures;
        for (int i = 0; i < 5; ++i) {
            c.feed(*page, i);
            figures.push_back(c.figure(*page));
            // What an unpaced redraw would paint now (posted events, no timers).
            QCoreApplication::sendPostedEvents();
        }
        EXPECT_EQ(host.published, 5);
        for (int i = 1; i < 5; ++i) {
            EXPECT_NE(figures[i], figures[i - 1]) << "frame " << i;
        }
        // The figures have already changed five times while nothing is painted: publishing does
        // not wait for the redraw.
        EXPECT_EQ(counter.paints, 0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return counter.paints >= 1; }, 2000));
        // The first paint ends the wait above. This further 100 ms gives a second, unwanted one
        // time to show up.
        QTest::qWait(100);
        EXPECT_EQ(counter.paints, 1);
        EXPECT_EQ(c.figure(*page), figures.back());
        // The counter is destroyed before the page, so it is detached while both still exist.
        page->removeEventFilter(&counter);
    }
}

TEST(CrosshairPage, AProfileOfThousandsOfPointsIsDrawnAsOneUnbrokenLine) {
    // The page draws a long profile in short runs of its points: the picture is the one line
    // through all of them, with no gap where one run ends and the next begins.
    struct Case {
        const char* name;
        int points;
    };
    const Case cases[] = {
        {"sensor width", 2048}, {"fewer points than pixels", 300}, {"within one run", 20}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Host host;
        CTabXY page(host);
        page.resize(900, 700);
        std::vector<float> x(static_cast<std::size_t>(c.points));
        for (int i = 0; i < c.points; ++i) {
            // The beam is centred on the middle point with a radius of a seventh of the profile,
            // about 293 points for 2048. The ripple climbs in steps of 200 and drops by 800 at
            // each fifth point.
            const double u = (i - c.points / 2.0) / (c.points / 7.0);
            // A beam with a ripple, so that the line climbs and falls steeply everywhere.
            x[static_cast<std::size_t>(i)] =
                static_cast<float>(2000.0 * std::exp(-2.0 * u * u) + 200.0 * (i % 5));
        }
        profiles(page, x, x);
        // grab() renders the page without showing it. RGB32 gives both pictures the same pixel
        // layout, so their values can be compared directly.
        const QImage shot = page.grab().toImage().convertToFormat(QImage::Format_RGB32);
        const auto line = page.graphX().layout().dataLine;
        // The visible range leaves out the outermost points.
        ASSERT_GE(line.size() + 4, x.size());
        // The same points as one line, on the page's background.
        QImage whole(shot.size(), QImage::Format_RGB32);
        whole.fill(lumetra::analysis::kGraphBackground);
        {
            QPainter p(&whole);
            QPolygon polygon;
            for (const auto& point : line) {
                polygon << QPoint(point.x, point.y);
            }
            // Colour and width must match the page's own pen, or the pixel comparison would report
            // differences all along the line.
            p.setPen(QPen(lumetra::analysis::kGraphBlue, 2));
            p.drawPolyline(polygon);
        }
        // Compared below the diameter text, inside the graph, where blue is the line alone.
        const auto& r = page.graphX().m_rect;
        const QRgb blue = lumetra::analysis::kGraphBlue.rgb();
        int drawn = 0;
        int differing = 0;
        int emptyColumns = 0;
        for (int px = line.front().x; px <= line.back().x; ++px) {
            bool any = false;
            for (int py = r.top + 20; py < r.bottom; ++py) {
                const bool onPage = shot.pixel(px, py) == blue;
                const bool onLine = whole.pixel(px, py) == blue;
                drawn += onLine ? 1 : 0;
                differing += onPage != onLine ? 1 : 0;
                any = any || onPage;
            }
            // A column between the first and last point without any blue on the page is a gap in
            // the line.
            emptyColumns += any ? 0 : 1;
        }
        // Guards the checks below: if the reference line were missing, there would be nothing to
        // compare the page with.
        EXPECT_GT(drawn, 0);
        EXPECT_EQ(emptyColumns, 0);
        // Only the joins where runs meet may differ, by a few pixels each.
        EXPECT_LE(differing, 3 * (c.points / 32 + 1)) << "of " << drawn << " pixels of the line";
    }
}

TEST(TrackingPage, ClearEmptiesTheHistory) {
    Host host;
    CTabTracking page(host);
    page.AddCentre(1.0f, 2.0f, 5.5f);
    page.AddCentre(3.0f, 4.0f, 5.5f);
    page.toolbarAction(CTabTracking::kClear)->trigger();
    EXPECT_TRUE(page.graph().history().empty());
    // The figures are derived from the history, so clearing must reset them too and not just drop
    // the stored centres.
    EXPECT_EQ(page.graph().figures().samples, 0);
}

TEST(TrackingPage, TheUnzoomedPlotSpansTheSensorInUse) {
    Host host;
    host.fourMegapixel = false;
    CTabTracking page(host);
    // The sensor is chosen before the page is built, so the limit is right before any centre
    // arrives.
    EXPECT_FLOAT_EQ(page.graph().m_yMax, 544.0f);
    host.fourMegapixel = true;
    page.AddCentre(1.0f, 2.0f, 5.5f);
    // The host gives no notice of a new sensor; the page picks it up with the next centre, and the
    // limit goes from 544 to 1024.
    EXPECT_FLOAT_EQ(page.graph().m_yMax, 1024.0f);
    // A zoom stays until it is reset.
    page.graph().m_rect = {75, 125, 925, 725};
    page.graph().ZoomToRect({100, 200}, {400, 500});
    const float zoomedTop = page.graph().m_yMax;
    host.fourMegapixel = false;
    page.AddCentre(1.0f, 2.0f, 5.5f);
    // Back on the smaller sensor an unzoomed plot would return to 544; the zoomed limit must
    // survive both the switch and the new centre.
    EXPECT_FLOAT_EQ(page.graph().m_yMax, zoomedTop);
}
