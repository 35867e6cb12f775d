/*
 * Drives the camera setup and measurement pages as real Qt widgets, with small host objects
 * standing in for the rest of the program. Controls are looked up by numeric id, operated with
 * simulated clicks, keys and wheel turns, and then compared with the page's model or displayed
 * text. Measurements use a synthetic rectangle whose size is known in advance. Results go to the
 * model at once but reach the table on a later screen refresh, so tests wait for the text by
 * running the event loop. The worker-thread tests also need a GuiMessageDispatcher, whose queued
 * calls the GUI thread has to serve.
 */
#include "analysis/CTabMeasure.h"
#include "camera/CImageRecord.h"
#include "camera/CTabCamSetup.h"
#include "platform/GuiMessageDispatcher.h"
#include "platform/MessageBox.h"
#include "resources/TabCamSetupIds.h"
#include "resources/TabMeasureIds.h"
#include "shell/CXGroupBox.h"
#include "support/NullCamSetupHost.h"
#include "support/NullMeasureHost.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

using namespace lumetra;

namespace {

// One listed camera on the 2048 x 1088 sensor.
struct TwoMegapixelHost : test::NullCamSetupHost {
    int cameraCount() const override { return 1; }
    int currentCameraIndex() const override { return 0; }
    // This answer goes with the 2048x1088 caption of the full area and the limit of 1088 on a
    // custom height that the tests expect.
    bool fourMegapixelSensor() const override { return false; }
};

// Counts the messages sent to the main window and remembers whether any came in on another thread.
// The flag only ever changes to false, so one wrong delivery stays visible to the end. Both
// members are atomic because a faulty delivery could come from a worker while the test reads them.
struct Frame : platform::MessageReceiver {
    std::atomic<int> messages{0};
    std::atomic<bool> onGuiThread{true};
    std::intptr_t handleMessage(unsigned, std::uintptr_t, std::intptr_t) override {
        ++messages;
        if (!platform::isGuiThread()) {
            onGuiThread = false;
        }
        return 0;
    }
};

struct MeasureHostForTest : test::NullMeasureHost {
    Frame frame;
    // The receiver belongs to the host, so the host must outlive the page; the tests declare it
    // before the page for that reason.
    platform::MessageReceiver* mainWindow() override { return &frame; }
    bool capturing() const override { return false; }
};

// Pictures are kept for viewing and compared with nothing. The result of save is ignored, so a
// picture that cannot be written does not fail a test.
void saveShot(QWidget& page, const char* name) {
    const std::filesystem::path dir = std::filesystem::path(LUMETRA_BINARY_DIR) / "screenshots";
    std::filesystem::create_directories(dir);
    page.grab().save(QString::fromStdString((dir / name).string()));
}

// A flat rectangle of `columns` x 50 pixels of 10 um: its FWHM along x is `columns` x 10 um.
CImageRecord rectangle(int columns = 100) {
    CImageRecord r;
    // The fields are set by hand here, so the width, height, count and pixel vector must be kept
    // in agreement when the size changes.
    r.m_width = 128;
    r.m_height = 128;
    r.m_pixelCount = 128 * 128;
    r.m_pixelSize = 10.0f;
    r.m_pixels.assign(128 * 128, 0);
    // Rows 39 to 88 are 50 rows, or 500 um. With 100 columns the lit range is 14 to 113, or 1000
    // um. More than 114 columns would run past column 127 into the next row.
    for (int row = 39; row <= 88; ++row) {
        for (int col = 14; col < 14 + columns; ++col) {
            r.m_pixels[row * 128 + col] = 1000;
        }
    }
    // The peak is the first lit pixel, at 39 * 128 + 14 = 5006; on a flat top every lit pixel has
    // the same value.
    r.m_peakIndex = 39 * 128 + 14;
    r.m_peakValue = 1000;
    return r;
}

} // namespace

TEST(PagesGui, CamSetupShowsEveryControlById) {
    // The responder is created before the page so that it is in place for any message box; the
    // test later checks that none was raised.
    platform::ScriptedResponder responder;
    TwoMegapixelHost host;
    CTabCamSetup page(host);
    page.resize(520, 1000);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));

    for (int id : camera::CamSetupModel::controlIds()) {
        QWidget* widget = page.item(id);
        // A missing control has to stop the test here, because the next line uses the pointer.
        ASSERT_NE(widget, nullptr) << "control " << id;
        EXPECT_TRUE(widget->isVisibleTo(&page)) << "control " << id;
    }
    using namespace res::camsetup;
    // The captions are a sample across the groups of buttons. The full-area text depends on the
    // sensor that the host reports.
    const std::pair<int, const char*> captions[] = {{kAuto, "Auto"},
                                                    {kManual, "Manual"},
                                                    {kRotate90, "90 degrees"},
                                                    {kFlipVertical, "Vertically"},
                                                    {kAverage10, "10"},
                                                    {kAreaFull, "2048x1088"},
                                                    {kAreaCustom, "Custom"},
                                                    {kCenter, "Center"},
                                                    {kAddressingAverage, "Average 2x2"},
                                                    {kAdc10, "10 bit"},
                                                    {kLensCalibration, "Camera Lens Calibration"}};
    for (auto [id, caption] : captions) {
        EXPECT_EQ(page.itemAs<QAbstractButton>(id)->text().toStdString(), caption) << id;
    }
    EXPECT_EQ(page.itemAs<QGroupBox>(kGroupPmf)->title().toStdString(),
              "Pixel Multiplication Factor");
    // Automatic exposure is the starting choice, and the field for typing an exposure stays
    // disabled with it.
    EXPECT_TRUE(page.itemAs<QAbstractButton>(kAuto)->isChecked());
    EXPECT_FALSE(page.item(kExposureEdit)->isEnabled());
    saveShot(page, "camsetup.png");

    // Clicking Decimate 2x2 relabels the area radios.
    QTest::mouseClick(page.itemAs<QAbstractButton>(kAddressingDecimate), Qt::LeftButton);
    // Decimating 2x2 halves both sides: 2048 x 1088 becomes 1024 x 544, and 128 x 128 becomes 64 x
    // 64.
    EXPECT_EQ(page.itemAs<QAbstractButton>(kAreaFull)->text().toStdString(), "1024x544");
    EXPECT_EQ(page.itemAs<QAbstractButton>(kArea128)->text().toStdString(), "64x64");
    EXPECT_TRUE(page.itemAs<QAbstractButton>(kAddressingDecimate)->isChecked());
    // The addressing buttons exclude one another, so choosing decimation must release the earlier
    // choice.
    EXPECT_FALSE(page.itemAs<QAbstractButton>(kAddressingNone)->isChecked());

    // A gain typed and entered is clamped and shown.
    auto* gain = page.itemAs<QLineEdit>(kGainEdit);
    gain->setFocus();
    // Selecting the old text makes the typed digits replace it; otherwise they would be added to
    // it. Return then commits the entry.
    gain->selectAll();
    QTest::keyClicks(gain, "25");
    QTest::keyClick(gain, Qt::Key_Return);
    // The entry of 25 exceeds the upper limit of 10. Both the field and the model must hold the
    // clamped value, and no message may appear.
    EXPECT_EQ(gain->text().toStdString(), "10");
    EXPECT_FLOAT_EQ(page.model().m_gain, 10.0f);

    // The custom size fields open with "Custom".
    EXPECT_FALSE(page.item(kWidthEdit)->isEnabled());
    QTest::mouseClick(page.itemAs<QAbstractButton>(kAreaCustom), Qt::LeftButton);
    EXPECT_TRUE(page.item(kWidthEdit)->isEnabled());
    EXPECT_TRUE(responder.texts().empty());
    saveShot(page, "camsetup-decimate-custom.png");
}

TEST(PagesGui, CamSetupRangeMessageFromTheDataExchange) {
    platform::ScriptedResponder responder;
    TwoMegapixelHost host;
    CTabCamSetup page(host);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    using namespace res::camsetup;
    // The size fields are closed until Custom is chosen, so this click has to come before the
    // typing.
    QTest::mouseClick(page.itemAs<QAbstractButton>(kAreaCustom), Qt::LeftButton);
    auto* height = page.itemAs<QLineEdit>(kHeightEdit);
    height->setFocus();
    height->selectAll();
    QTest::keyClicks(height, "5000");
    QTest::keyClick(height, Qt::Key_Return);
    // Unlike the gain, a size out of range raises a message. Comparing the whole list also proves
    // that it appears once only, although 5000 is both typed and committed.
    EXPECT_EQ(responder.texts(), std::vector<std::string>{"Enter an integer between 1 and 1088."});
    // The rejected 5000 is replaced by the nearest allowed value.
    EXPECT_EQ(height->text().toStdString(), "1088");
}

TEST(PagesGui, MeasureShowsEveryControlAndResults) {
    MeasureHostForTest host;
    CTabMeasure page(host);
    page.resize(800, 600);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    using namespace res::measure;
    const int ids[] = {kGroupDiameter,
                       kGroupPosition,
                       kGroupMainControls,
                       kGroupMeasurements,
                       kDefinitionList,
                       kUnitsList,
                       kCenterList,
                       kOrientationList,
                       kCustomPercentEdit,
                       kAboutBackgroundButton,
                       kDSigmaX,
                       kDSigmaY,
                       kMeanDiameter,
                       kEffectiveDiameter,
                       kEllipticity,
                       kOrientation,
                       kCentroidX,
                       kCentroidY,
                       kPeakX,
                       kPeakY,
                       kPeakSaturation,
                       kPeakToAverageX,
                       kPeakToAverageY};
    for (int id : ids) {
        EXPECT_NE(page.item(id), nullptr) << "control " << id;
    }
    // The unit labels have consecutive ids, so the loop covers the whole range; a new label
    // outside it would go unchecked.
    for (int id = kFirstUnitLabel; id <= kLastUnitLabel; ++id) {
        EXPECT_NE(page.item(id), nullptr) << "unit label " << id;
    }
    // The percentage field belongs to the custom definition and stays hidden until that is
    // selected further down.
    EXPECT_FALSE(page.item(kCustomPercentEdit)->isVisible());
    EXPECT_FALSE(page.item(kAboutBackgroundButton)->isVisible());
    EXPECT_EQ(page.itemAs<QComboBox>(kDefinitionList)->currentText().toStdString(),
              "4 sigma (ISO)");
    EXPECT_EQ(page.itemAs<QComboBox>(kUnitsList)->count(), 4);
    // A dash stands in the result fields until the first measurement arrives.
    EXPECT_EQ(page.itemAs<QLineEdit>(kDSigmaX)->text().toStdString(), "-");

    auto* definition = page.itemAs<QComboBox>(kDefinitionList);
    definition->setCurrentIndex(kFwhm);
    // Setting the index from code does not emit activated, which Qt reserves for a choice by the
    // user, so the test emits it for the page to react.
    emit definition->activated(kFwhm);
    ASSERT_TRUE(page.ComputeMeasurements(rectangle()));
    // The table follows on the next screen refresh.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return page.itemAs<QLineEdit>(kDSigmaX)->text() == QString("1000.00"); }, 2000));
    // The height of 50 rows x 10 um gives 500.
    EXPECT_EQ(page.itemAs<QLineEdit>(kDSigmaY)->text().toStdString(), "500.00");
    // The lit columns 14 to 113 have their middle at 63.5. Measured from column 64, half the
    // width, that is -0.5 pixel or -5 um.
    EXPECT_EQ(page.itemAs<QLineEdit>(kCentroidX)->text().toStdString(), "-5.00");

    auto* units = page.itemAs<QComboBox>(kUnitsList);
    units->setCurrentIndex(1);
    emit units->activated(1);
    // A change of unit converts the shown result at once, without a new measurement or a wait:
    // 1000 um becomes 1 mm.
    EXPECT_EQ(page.itemAs<QLineEdit>(kDSigmaX)->text().toStdString(), "1.00");
    EXPECT_EQ(page.itemAs<QLabel>(kFirstUnitLabel)->text().toStdString(), "mm");

    definition->setCurrentIndex(kCustomPercent);
    emit definition->activated(kCustomPercent);
    EXPECT_TRUE(page.item(kCustomPercentEdit)->isVisible());
    saveShot(page, "measure.png");
}

TEST(PagesGui, MeasurementFromAWorkerReachesTheWidgetsOnTheGuiThread) {
    platform::GuiMessageDispatcher dispatcher;
    MeasureHostForTest host;
    CTabMeasure page(host);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    // The definition is chosen on the GUI thread before the worker starts, so the measurement
    // already uses it.
    page.SetDefinitionSelection(res::measure::kFwhm);
    const CImageRecord image = rectangle();
    std::atomic<bool> done{false};
    // The image and the done flag are declared before the thread, which uses both by reference, so
    // they are destroyed only after it has been joined.
    std::jthread processing([&] {
        page.ComputeMeasurements(image);
        done = true;
    });
    // The GUI thread must keep serving calls while the worker measures, and so it cannot simply
    // join first. The limit of 20 seconds turns a worker that never finishes into a failed
    // assertion.
    ASSERT_TRUE(dispatcher.serveCallsUntil([&] { return done.load(); }, std::chrono::seconds(20)));
    processing.join();
    EXPECT_TRUE(host.frame.onGuiThread);
    // One measurement sends eight messages to the main window; a change in what the page reports
    // has to be matched here.
    EXPECT_EQ(host.frame.messages, 8);
    auto* dSigmaX = page.itemAs<QLineEdit>(res::measure::kDSigmaX);
    EXPECT_TRUE(QTest::qWaitFor([&] { return dSigmaX->text() == QString("1000.00"); }, 2000))
        << dSigmaX->text().toStdString();
}

// Frames whose results reach the GUI thread faster than the screen refreshes give one refresh of
// the table, with the newest frame, while the model (where the pipe and the current record read)
// holds each frame's own results as it comes.
TEST(PagesGui, FramesWithinOneScreenRefreshGiveOneTableRefreshWithTheNewest) {
    platform::GuiMessageDispatcher dispatcher;
    MeasureHostForTest host;
    CTabMeasure page(host);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    page.SetDefinitionSelection(res::measure::kFwhm);
    auto* dSigmaX = page.itemAs<QLineEdit>(res::measure::kDSigmaX);
    std::vector<std::string> shown;
    // Each change of the field's text is recorded, so an intermediate result that was shown only
    // briefly would still be found in the list.
    QObject::connect(dSigmaX, &QLineEdit::textChanged,
                     [&](const QString& text) { shown.push_back(text.toStdString()); });

    const int widths[] = {60, 70, 80, 90, 100};
    std::vector<float> measured;
    // The thread is joined before any call is served, so ComputeMeasurements must not wait for the
    // GUI thread or this would hang. The join also makes it possible to read the measured vector
    // without a lock.
    std::jthread([&] {
        for (int columns : widths) {
            page.ComputeMeasurements(rectangle(columns));
            measured.push_back(page.model().results().dSigmaX);
        }
    }).join();
    // The model gives every frame's own width at 10 um per column, from 60 columns = 600 to 100
    // columns = 1000.
    EXPECT_EQ(measured, (std::vector<float>{600.0f, 700.0f, 800.0f, 900.0f, 1000.0f}));
    // The five deliveries run back to back, as a busy GUI thread catches up: one refresh is owed.
    EXPECT_EQ(dispatcher.serveQueuedCalls(), 5);
    // Serving the calls only marks the table as due; the text must not change until the event loop
    // runs.
    EXPECT_TRUE(shown.empty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shown.empty(); }, 2000));
    // A single entry shows that the four older frames were skipped and only the newest was drawn.
    EXPECT_EQ(shown, std::vector<std::string>{"1000.00"});
    EXPECT_EQ(page.itemAs<QLineEdit>(res::measure::kDSigmaY)->text().toStdString(), "500.00");
    // The extra time gives a second, unwanted refresh the chance to show itself.
    QTest::qWait(100);
    EXPECT_EQ(shown.size(), 1u) << "a refresh without a new frame";
}

TEST(PagesGui, WheelOverAListNeverChangesItsSelection) {
    MeasureHostForTest host;
    CTabMeasure page(host);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    auto* definition = page.itemAs<QComboBox>(res::measure::kDefinitionList);
    const QPointF inside(definition->width() / 2.0, definition->height() / 2.0);
    // One notch is 120 units. The turns go down, up and down, so a list that did react would move
    // from 0 to 1, back to 0 and end at 1, where the final check would notice it.
    for (int delta : {-120, 120, -120}) {
        QWheelEvent wheel(inside, definition->mapToGlobal(inside), QPoint(), QPoint(0, delta),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(definition, &wheel);
    }
    EXPECT_EQ(definition->currentIndex(), 0);
    // The model is checked as well, since a wheel turn must not change the definition behind an
    // unchanged list.
    EXPECT_EQ(page.model().definition(), 0);
}
