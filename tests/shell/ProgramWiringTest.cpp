// The whole program as main() assembles it, on the simulated camera: what the user reaches through
// the ribbon, the pipe, the pages and the about box is joined to the parts behind it.

// The simulator's headers come before Qt's, whose keyword macros they would collide with.
#include "camera/usb/UsbBackend.h"
#include "simulators/SimulatedBus.h"
#include "simulators/SimulatedCamera.h"

#include "analysis/CTabCLCalibration.h"
#include "analysis/CTabDivergence.h"
#include "analysis/CTabFixedCrosshair.h"
#include "analysis/CTabMeasure.h"
#include "analysis/CTabRelative.h"
#include "analysis/CTabTracking.h"
#include "analysis/CTabXY.h"
#include "camera/CCameraDevice.h"
#include "camera/CCameraList.h"
#include "camera/CTabCamSetup.h"
#include "display/CPlot2D.h"
#include "display/CTab2D.h"
#include "display/View2DGeometry.h"
#include "files/CCustomReport.h"
#include "files/CTabAcquisition.h"
#include "files/CTabContactSupport.h"
#include "files/ImageFile.h"
#include "files/ReportPainter.h"
#include "files/update/GuiUpdateHost.h"
#include "files/update/UpdateDialogs.h"
#include "m2/CTabM2Manual.h"
#include "platform/Archive.h"
#include "platform/FileDialog.h"
#include "platform/GuiMessageDispatcher.h"
#include "platform/MessageBox.h"
#include "resources/CommandIds.h"
#include "resources/TabAcquisitionIds.h"
#include "resources/TabCamSetupIds.h"
#include "resources/TabMeasureIds.h"
#include "shell/CAboutCamera.h"
#include "shell/CColoredDialog.h"
#include "shell/CLumetraApp.h"
#include "shell/CLumetraView.h"
#include "shell/CMainFrame.h"
#include "shell/COutlookBar.h"
#include "shell/CWarningDialog.h"
#include "shell/FrameHosts.h"
#include "shell/UserMessages.h"
#include "shell/assembly/ApplicationAssembly.h"
#include "shell/assembly/RemoteAssembly.h"
#include "shell/remote/PipeCommandTable.h"
#include "shell/remote/RemoteControl.h"
#include "shell/ribbon/RibbonBar.h"
#include "shell/ribbon/RibbonElement.h"
#include "support/ClosedPort.h"
#include "support/LocalHttpsServer.h"
#include "support/NullFrameHosts.h"
#include "support/ProgramSurroundings.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QSysInfo>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <set>
#include <variant>
#include <vector>

using lumetra::platform::BoxAnswer;
using lumetra::platform::ScriptedResponder;
using lumetra::simulators::DeviceScenario;
using lumetra::simulators::SensorKind;
using lumetra::simulators::SimulatedBus;
using lumetra::simulators::SimulatedCamera;
using lumetra::simulators::SimulatorScenario;
namespace camsetup = lumetra::res::camsetup;
namespace acquisition = lumetra::res::acquisition;

using lumetra::test::number;

namespace {

// The pipe commands that may still answer "ERR" because the part of the program behind them is
// not built yet, each with what it waits for. A row whose command works by now fails the test:
// delete the row when its part lands.
struct Waiting {
    const char* command; // a pipe command name
    const char* waitsFor;
};
// Commands still waiting for the part that builds them: none are left.
const std::vector<Waiting> kWaiting;

const char* waitingFor(const std::string& command) {
    for (const Waiting& w : kWaiting) {
        if (command == w.command) {
            return w.waitsFor;
        }
    }
    return nullptr;
}

DeviceScenario camera(SensorKind sensor = SensorKind::FourMegapixel) {
    DeviceScenario d;
    d.sensor = sensor;
    d.beam.noise = 0;
    return d;
}

// Closes every modal dialog a command opens (the about box, the disconnect question), so that
// the walk goes on, and remembers their titles.
class ModalCloser : public QObject {
public:
    ModalCloser() {
        m_timer.setInterval(20);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                closed.push_back(dialog->windowTitle());
                dialog->reject();
            }
        });
        m_timer.start();
    }
    QStringList closed;

private:
    QTimer m_timer;
};

class Program : public lumetra::test::ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        responder.expect("", BoxAnswer::Ok);
    }
    void TearDown() override { ProgramTest::TearDown(); }
    // Starts the program with one simulated camera and connects it, which starts streaming.
    void start(DeviceScenario device = camera()) { ProgramTest::start(device); }
    void stopCapture() {
        if (frame->acquisition().m_bCapturing != 0) {
            frame->OnStartStopCapture();
        }
        GetCurrentCamera()->JoinCaptureThread();
        frame->acquisition().stopProcessingThread();
    }
    CTabCamSetup* setupPage() const {
        return qobject_cast<CTabCamSetup*>(frame->GetActiveView()->page(CLumetraView::kCamSetup));
    }
    CTabMeasure* measurePage() const {
        return qobject_cast<CTabMeasure*>(frame->GetActiveView()->page(CLumetraView::kHome));
    }
    QString statusNote() const { return frame->statusBar()->currentMessage(); }
};

} // namespace

TEST_F(Program, SetupPageNamesTheConnectedSensor) {
    const struct {
        SensorKind sensor;
        bool flagBefore; // the sensor flag as the last camera (or none) left it
        const char* label;
        int rows;
    } cases[] = {
        {SensorKind::FourMegapixel, false, "2048x2048", 2048},
        {SensorKind::TwoMegapixel, true, "2048x1088", 1088},
    };
    for (const auto& c : cases) {
        g_fourMegapixelSensor = c.flagBefore;
        start(camera(c.sensor));
        CTabCamSetup* page = setupPage();
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->itemAs<QRadioButton>(camsetup::kAreaFull)->text(), c.label);
        EXPECT_TRUE(page->itemAs<QRadioButton>(camsetup::kAreaFull)->isChecked());
        EXPECT_EQ(page->model().m_areaHeight, c.rows);
        EXPECT_EQ(page->itemAs<QLineEdit>(camsetup::kHeightEdit)->text(), QString::number(c.rows));
        TearDown();
        frame = nullptr;
        SetUp();
    }
}

TEST_F(Program, AboutBoxDescribesTheStreamingCamera) {
    start();
    ModalCloser closer;
    frame->OnCommand(ID_RIBBON_ABOUT);
    EXPECT_EQ(closer.closed, QStringList{"About"});
    EXPECT_TRUE(frame->acquisition().m_bCapturing);
    CAboutCamera about(frame);
    about.Create();
    EXPECT_EQ(about.itemAs<QLineEdit>(CAboutCamera::kSerialId)->text(), "123456");
    EXPECT_EQ(about.itemAs<QLineEdit>(CAboutCamera::kFirmwareId)->text(), "1.70");
    EXPECT_EQ(about.itemAs<QLineEdit>(CAboutCamera::kModelId)->text(), "Lumetra-B40");
}

// --- Settings files and data logging in the assembled program ---------------------------------

namespace {

std::vector<std::uint8_t> fileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

} // namespace

// A camera's first connection gets the factory defaults; its last settings come back later.
TEST_F(Program, EachCameraReturnsWithItsLastSettings) {
    DeviceScenario device = camera();
    device.serial = "654321";
    start(device);
    stopCapture();
    const auto file = CMainFrame::dataFolder() / "654321.nvx";
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(frame->GetRibbonEditInt(ID_EDIT_IMG_SIZE), 10);
    EXPECT_EQ(frame->acquisition().m_turbo, 1);
    EXPECT_EQ(measurePage()->model().definition(), 2);
    EXPECT_EQ(frame->files().m_settingsFileBusy, 0);

    // Changed settings are written at the disconnection's save and read back at the next
    // connection.
    frame->SetBufferSizeText(25);
    EXPECT_EQ(frame->acquisition().m_imageBuffer.GetCapacity(), 25);
    frame->OnSmoothingFilter();
    measurePage()->SetDefinitionSelection(0);
    measurePage()->OnDefinitionChange();
    frame->SaveLastSettings();
    ASSERT_TRUE(std::filesystem::exists(file));
    const auto saved = fileBytes(file);
    EXPECT_EQ(saved, frame->settingsBytes());
    EXPECT_EQ(frame->files().m_settingsFileBusy, 0);

    frame->OnDefaultSettings();
    EXPECT_EQ(frame->acquisition().m_smoothing, 0);
    EXPECT_EQ(frame->acquisition().m_imageBuffer.GetCapacity(), 10);
    frame->LoadLastSettings();
    EXPECT_EQ(frame->acquisition().m_smoothing, 1);
    EXPECT_EQ(frame->acquisition().m_imageBuffer.GetCapacity(), 25);
    EXPECT_EQ(measurePage()->model().definition(), 0);
    EXPECT_EQ(frame->settingsBytes(), saved);
    // A last-settings file cut short: the factory defaults, without a box.
    writeBytes(file, {saved.begin(), saved.begin() + 100});
    responder.clear();
    frame->LoadLastSettings();
    EXPECT_EQ(frame->acquisition().m_smoothing, 0);
    EXPECT_EQ(frame->acquisition().m_imageBuffer.GetCapacity(), 10);
    EXPECT_EQ(measurePage()->model().definition(), 2);
    EXPECT_TRUE(responder.texts().empty());
    EXPECT_EQ(frame->files().m_settingsFileBusy, 0);
}

// A file cut at any item, or one whose string runs past its end, changes nothing; a user's load
// says so in a box, the last settings fall back to the defaults silently.
TEST_F(Program, ACutSettingsFileChangesNothing) {
    start();
    stopCapture();
    frame->OnSmoothingFilter();
    frame->SetBufferSizeText(20);
    const auto full = frame->settingsBytes();
    ASSERT_EQ(full.size(), 211u);
    // Another state to keep: a load that went through would bring the file's back.
    frame->OnSmoothingFilter();
    frame->OnNormalize();
    const auto keep = frame->settingsBytes();
    const auto path = std::filesystem::path(home.path().toStdString()) / "cut.nvx";
    const std::size_t boundaries[] = {0,   4,   8,   18,  23,  35,  87,  130, 134,
                                      147, 156, 172, 173, 174, 190, 198, 199, 210};
    for (std::size_t size : boundaries) {
        writeBytes(path, {full.begin(), full.begin() + static_cast<std::ptrdiff_t>(size)});
        EXPECT_NE(frame->loadSettingsFrom(path), "") << size;
        EXPECT_EQ(frame->settingsBytes(), keep) << "cut at " << size;
    }
    responder.clear();
    responder.expect("", BoxAnswer::Ok);
    lumetra::platform::ScriptedFileDialog dialogs;
    dialogs.choose(path);
    frame->OnCommand(ID_RIBBON_LOAD_SETTINGS);
    ASSERT_EQ(responder.texts().size(), 1u);
    EXPECT_NE(responder.texts()[0].find("No setting was changed"), std::string::npos);
    EXPECT_EQ(frame->settingsBytes(), keep);
    EXPECT_EQ(frame->files().m_settingsFileBusy, 0);
    // Save Settings names a new file and writes it whole.
    const auto chosen = std::filesystem::path(home.path().toStdString()) / "new.nvx";
    dialogs.choose(chosen);
    frame->OnCommand(ID_RIBBON_SAVE_SETTINGS);
    EXPECT_FALSE(dialogs.requests().back().mustExist);
    EXPECT_EQ(fileBytes(chosen), keep);
}

TEST_F(Program, OlderAndUnknownSettingsVersions) {
    start();
    stopCapture();
    const auto full = frame->settingsBytes();
    const auto path = std::filesystem::path(home.path().toStdString()) / "old.nvx";
    const auto version = [&](std::int32_t v, std::size_t size) {
        std::vector<std::uint8_t> bytes(full.begin(),
                                        full.begin() + static_cast<std::ptrdiff_t>(size));
        std::memcpy(bytes.data(), &v, 4);
        writeBytes(path, bytes);
    };
    // Version 1: the units stay, 2D high resolution on, the support page hidden.
    measurePage()->SetUnitsSelection(2);
    measurePage()->OnUnitsChange();
    frame->acquisition().m_2dHighResolution = 0;
    frame->OnContactSupport();
    ASSERT_EQ(frame->optionPages().contactSupport, 1);
    version(1, 172);
    EXPECT_EQ(frame->loadSettingsFrom(path), "");
    EXPECT_EQ(measurePage()->model().units(), 2);
    EXPECT_EQ(frame->acquisition().m_2dHighResolution, 1);
    EXPECT_EQ(frame->optionPages().contactSupport, 0);
    EXPECT_TRUE(frame->GetActiveView()->m_bShowUsb2Warning);
    // Versions 0 and 6: the factory defaults, with the trigger switched off first.
    for (int v : {0, 6}) {
        frame->OnSmoothingFilter();
        frame->ToggleExternalTrigger();
        version(v, 211);
        EXPECT_EQ(frame->loadSettingsFrom(path), "") << v;
        EXPECT_EQ(frame->acquisition().m_smoothing, 0) << v;
        EXPECT_EQ(frame->acquisition().m_bExternalTrigger, 0) << v;
        EXPECT_EQ(measurePage()->model().units(), 0) << v;
    }
    // Option bytes equal to the current states switch nothing.
    frame->tab2D()->setFilterPending();
    version(5, 211);
    const int irBefore = frame->acquisition().m_irFilter;
    EXPECT_EQ(frame->loadSettingsFrom(path), "");
    EXPECT_EQ(frame->acquisition().m_irFilter, irBefore);
    EXPECT_EQ(frame->settingsBytes(), fileBytes(path));
}

// Values no page would write (NaN, wild integers) end within the pages' own limits.
TEST_F(Program, WildSettingsValuesEndWithinTheLimits) {
    start();
    stopCapture();
    auto bytes = frame->settingsBytes();
    const auto putInt = [&](std::size_t at, std::int32_t v) { std::memcpy(&bytes[at], &v, 4); };
    const auto putFloat = [&](std::size_t at, float v) { std::memcpy(&bytes[at], &v, 4); };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    putInt(4, 0x7fffffff);  // buffer size
    putInt(23, 99);         // definition
    putInt(27, -5);         // centre
    putFloat(35 + 1, nan);  // exposure
    putInt(35 + 5, 12345);  // rotation
    putInt(35 + 11, -7);    // averaging
    putInt(35 + 15, 42);    // area preset
    putFloat(35 + 40, nan); // gain
    putFloat(35 + 48, nan); // multiplication factor
    putInt(87 + 1, 100000); // duration days
    putInt(87 + 17, -3);    // sampling
    putInt(190, 17);        // units
    putFloat(194, nan);     // custom percentage
    const auto path = std::filesystem::path(home.path().toStdString()) / "wild.nvx";
    writeBytes(path, bytes);
    const int capacity = frame->acquisition().m_imageBuffer.GetCapacity();
    EXPECT_EQ(frame->loadSettingsFrom(path), "");
    EXPECT_EQ(frame->acquisition().m_imageBuffer.GetCapacity(), capacity);
    EXPECT_EQ(frame->GetRibbonEditInt(ID_EDIT_IMG_SIZE), capacity);
    EXPECT_EQ(measurePage()->model().definition(), 2);
    EXPECT_EQ(measurePage()->model().units(), 0);
    const auto& setup = setupPage()->model();
    EXPECT_TRUE(std::isfinite(setup.m_exposureMs));
    EXPECT_GE(setup.m_exposureMs, 0.06f);
    EXPECT_LE(setup.m_exposureMs, 200.0f);
    EXPECT_TRUE(std::isfinite(setup.m_gain));
    EXPECT_TRUE(std::isfinite(setup.m_pmf));
    auto* page =
        qobject_cast<CTabAcquisition*>(frame->GetActiveView()->page(CLumetraView::kAcquisition));
    EXPECT_EQ(page->model().text(acquisition::kDurationDays), "365");
    EXPECT_EQ(page->model().text(acquisition::kSampling), "1");
}

// The M2 modes measure about the centroid: "Peak" or "Fixed" goes back to "Centroid".
TEST_F(Program, M2ModesPutTheCentreBackToCentroid) {
    start();
    stopCapture();
    for (int centre : {1, 2, 0}) {
        measurePage()->SetCenterSelection(centre);
        EXPECT_TRUE(frame->ResetM2MeasureCombo());
        EXPECT_EQ(measurePage()->model().centerMode(), 0) << centre;
    }
}

TEST_F(Program, NoLastSettingsForACameraWithoutSerial) {
    DeviceScenario device = camera();
    device.serial = "000000";
    start(device);
    stopCapture();
    frame->SaveLastSettings();
    EXPECT_FALSE(std::filesystem::exists(CMainFrame::dataFolder() / "000000.nvx"));
    EXPECT_EQ(frame->files().m_settingsFileBusy, 0);
    // With the stand-by camera only: LastSettings.nvx is read, never written.
    ClearCameraList(g_cameraList);
    EXPECT_FALSE(CMainFrame::lastSettingsPath(true));
    EXPECT_EQ(CMainFrame::lastSettingsPath(false)->filename(), "LastSettings.nvx");
}

// An LMT run on the streamed camera with a clock the frames drive: one row and one full image a
// period, the run ends past its duration, and the page is editable again.
TEST_F(Program, DataAcquisitionLogsRowsAndSnapshots) {
    start();
    stopCapture();
    const std::filesystem::path folder = home.path().toStdString();
    const auto log = folder / "run.txt";
    auto* page =
        qobject_cast<CTabAcquisition*>(frame->GetActiveView()->page(CLumetraView::kAcquisition));
    ASSERT_NE(page, nullptr);
    auto& model = page->model();
    model.selectMode(lumetra::files::LogMode::Lmt);
    model.setText(acquisition::kDurationMinutes, "0");
    model.setText(acquisition::kDurationSeconds, "3");
    model.setText(acquisition::kPeriodMinutes, "0");
    model.setText(acquisition::kPeriodSeconds, "1");
    model.setChosenFileName(log.string());
    // Each processed frame moves the clock by 400 ms.
    struct FrameClock : lumetra::files::SystemLogEnvironment {
        explicit FrameClock(CMainFrame& f) : frame(f) {}
        std::chrono::steady_clock::time_point steadyNow() const override {
            return origin +
                   std::chrono::milliseconds(400 * frame.acquisition().m_framesProcessed.load());
        }
        CMainFrame& frame;
        const std::chrono::steady_clock::time_point origin = std::chrono::steady_clock::now();
    };
    frame->acquisition().setLogEnvironment(std::make_shared<FrameClock>(*frame));
    frame->OnStartStopCapture();
    frame->OnCommand(ID_BUTTON_START_ACQUISITION);
    ASSERT_EQ(frame->acquisition().m_logging, 1);
    EXPECT_FALSE(model.enabled(acquisition::kDurationSeconds));
    ASSERT_TRUE(
        serveUntil([&] { return frame->acquisition().m_logging == 0 && !model.running(); }));
    stopCapture();
    frame->acquisition().drainLogSnapshots();
    std::ifstream in(log, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto header = text.find("Ratio Y\t \r\n ");
    ASSERT_NE(header, std::string::npos);
    std::size_t rows = 0;
    for (std::size_t at = header; (at = text.find("\r\n", at + 1)) != std::string::npos;) {
        ++rows;
    }
    EXPECT_EQ(rows, 4u); // the titles' line end and three rows
    for (int i = 1; i <= 3; ++i) {
        const auto content =
            lumetra::files::readImageFile(folder / ("run_" + std::to_string(i) + ".lmt"));
        ASSERT_TRUE(content.ok) << i << content.error;
        EXPECT_EQ(content.buffer.GetCount(), 1);
        EXPECT_EQ(content.buffer.GetAt(0).m_width, 2048);
        EXPECT_EQ(content.buffer.GetAt(0).m_height, 2048);
        // A snapshot names the camera it was taken with.
        EXPECT_EQ(content.buffer.GetAt(0).m_serialNumber, "123456") << i;
    }
    EXPECT_FALSE(std::filesystem::exists(folder / "run_4.lmt"));
    // The run's own log is replaced by the next start without a question.
    EXPECT_TRUE(model.fileNameAgreed());
    EXPECT_TRUE(responder.unexpected().empty());
}

// A log that goes away while the run writes stops the run with a box; an existing log named by a
// settings file is replaced only once the user agrees.
TEST_F(Program, DataAcquisitionStopsWhenItsLogGoes) {
    start();
    stopCapture();
    const std::filesystem::path folder = home.path().toStdString();
    const auto log = folder / "gone.txt";
    auto* page =
        qobject_cast<CTabAcquisition*>(frame->GetActiveView()->page(CLumetraView::kAcquisition));
    auto& model = page->model();
    // A sampling of 0 would be a row for no frame: the start runs the page's checks first.
    model.setText(acquisition::kSampling, "0");
    // The name as a settings file leaves it: not agreed to.
    {
        std::ofstream old(log);
        old << "keep";
    }
    lumetra::platform::Archive out = lumetra::platform::Archive::storingToMemory();
    model.setText(acquisition::kFileName, log.string());
    model.Serialize(out);
    lumetra::platform::Archive in = lumetra::platform::Archive::loadingFrom(out.bytes());
    model.Serialize(in);
    responder.clear();
    responder.expect("already exists", BoxAnswer::No);
    frame->OnCommand(ID_BUTTON_START_ACQUISITION);
    EXPECT_EQ(frame->acquisition().m_logging, 0);
    EXPECT_EQ(fileBytes(log).size(), 4u);
    responder.clear();
    responder.expect("already exists", BoxAnswer::Yes);
    responder.expect("cannot be written", BoxAnswer::Ok);
    auto& answers = responder;
    frame->OnCommand(ID_BUTTON_START_ACQUISITION);
    ASSERT_EQ(frame->acquisition().m_logging, 1);
    EXPECT_EQ(model.text(acquisition::kSampling), "1");
    std::filesystem::remove(log);
    frame->OnStartStopCapture();
    ASSERT_TRUE(
        serveUntil([&] { return frame->acquisition().m_logging == 0 && !model.running(); }));
    stopCapture();
    EXPECT_FALSE(std::filesystem::exists(log));
    ASSERT_EQ(answers.texts().size(), 2u);
    EXPECT_NE(answers.texts()[1].find("Data acquisition has stopped"), std::string::npos);
}

// With capture stopped, a measurement option changes the current record that files and the pipe
// read, not only the page.
TEST_F(Program, OptionChangesRefreshTheCurrentRecord) {
    start();
    ASSERT_TRUE(awaitFrames(2));
    stopCapture();
    CTabMeasure* measure = measurePage();
    ASSERT_NE(measure, nullptr);
    // A first connection brings the factory definition, "1/e2 along crosshairs (13.5%)".
    ASSERT_EQ(frame->acquisition().m_currentImage.m_definition, 2);

    measure->SetDefinitionSelection(1);
    measure->OnDefinitionChange();
    CImageRecord fromPage;
    measure->FillImageRecord(fromPage);
    EXPECT_EQ(frame->acquisition().m_currentImage.m_definition, 1);
    EXPECT_EQ(frame->acquisition().m_currentImage.m_diameterX, fromPage.m_diameterX);
    EXPECT_GT(fromPage.m_diameterX, 0.0f);

    measure->SetUnitsSelection(2);
    measure->OnUnitsChange();
    EXPECT_EQ(frame->acquisition().m_currentImage.m_unitsIndex, 2);

    // The 2D page's ellipse button asks the frame to show and refresh the record again.
    ASSERT_NE(frame->tab2D(), nullptr);
    frame->acquisition().m_currentImage.m_unitsIndex = 0;
    frame->tab2D()->OnEllipseToggle();
    EXPECT_EQ(frame->acquisition().m_currentImage.m_unitsIndex, 2);
}

// The region drawn with the 2D page's ROI tool becomes the camera's custom active area: the
// simulated camera reads the rows the page shows.
TEST_F(Program, RoiToolSetsTheCamerasActiveArea) {
    start();
    ASSERT_TRUE(awaitFrames(2));
    stopCapture();
    ASSERT_TRUE(frame->ShowOptionTab(CMainFrame::k2DPage));
    // The stored image on the 2D page, as browsing shows it.
    frame->handleMessage(UM_RELOAD_BUFFER_IMAGE, 0, 0);
    QCoreApplication::processEvents();
    CTab2D* page = frame->tab2D();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(page->plot().hasImage());
    page->OnRoiTool();
    CPlot2D& plot = page->plot();
    ASSERT_GT(plot.width(), 40);
    ASSERT_GT(plot.height(), 40);
    const QPoint from(plot.width() / 4, plot.height() / 4);
    const QPoint to(plot.width() / 2, plot.height() / 2);
    QTest::mousePress(&plot, Qt::LeftButton, {}, from);
    QTest::mouseMove(&plot, to);
    QTest::mouseRelease(&plot, Qt::LeftButton, {}, to);

    CTabCamSetup* setup = setupPage();
    const auto& model = setup->model();
    EXPECT_TRUE(setup->itemAs<QRadioButton>(camsetup::kAreaCustom)->isChecked());
    EXPECT_GT(model.m_areaHeight, 0);
    EXPECT_LT(model.m_areaHeight, 2048);
    EXPECT_GT(model.m_areaWidth, 0);
    EXPECT_LT(model.m_areaWidth, 2048);

    // The area reaches the camera with the next capture.
    frame->OnStartStopCapture();
    ASSERT_TRUE(awaitFrames(2));
    SimulatedCamera decoder(camera());
    decoder.onControlBlock(bus->device(0).controlBlock());
    const auto geometry = decoder.geometry();
    // The sensor reads whole blocks of 32 rows, counted from the shown image's bottom edge.
    const int rows = std::min((model.m_areaHeight + 31) / 32 * 32, 2048);
    EXPECT_EQ(geometry.rows, rows);
    EXPECT_EQ(geometry.firstRow,
              std::min(2048 - (model.m_areaTop + model.m_areaHeight), 2048 - rows));
    stopCapture();
    EXPECT_EQ(frame->acquisition().m_currentImage.m_width, model.m_areaWidth);
    EXPECT_EQ(frame->acquisition().m_currentImage.m_height, model.m_areaHeight);
}

namespace {

// What the program shows of the state the pipe commands change.
struct FrameState {
    bool capturing = false;
    int definition = 0, center = 0, orientation = 0;
    bool autoExposure = false, externalTrigger = false;
    double exposureMs = 0;
    bool grey = false;
    int divergencePage = 0, irFilter = 0, smoothing = 0, despeckle = 0, normalize = 0;
    float focalLength = 0;
    std::string focalText;
    int subtractBackground = 0;
    int outlookPage = -1;
    std::filesystem::path lastSaved;
    bool bmp = false, jpg = false;
    bool matrix = false; // lumetra.txt
    int textExports = 0; // dated lumetra_*.txt
    int countdown = 0;   // frames until a background is taken
    CImageRecord results;
    // The crosshair graphs' figures and switches, and the tracking figures.
    std::map<std::string, double> graphValues;
    std::string equationX, equationY;
    int showFit = 0, logScale = 0, halfMaximum = 0, oneOverE2 = 0;
};

} // namespace

// Every pipe command either does what it says or waits, in the table above, for the part of the
// program behind it. The ribbon's commands are pressed in RibbonWalkTest.
TEST_F(Program, EveryPipeCommandIsWiredOrWaitsForItsPart) {
    start();
    ASSERT_TRUE(awaitFrames(3));
    stopCapture();
    std::set<std::string> reachedWaiting;
    std::vector<std::string> faults;
    auto judgeMissing = [&](const std::string& command, bool missing, const std::string& what) {
        const char* waits = waitingFor(command);
        if (missing) {
            if (waits == nullptr) {
                faults.push_back(command + ": " + what + " though it is not waiting for a part");
            }
            reachedWaiting.insert(command);
        } else if (waits != nullptr) {
            faults.push_back(command + " works now: delete its row (" + waits + ")");
        }
    };

    // --- the pipe, with capture stopped so that the results stay those of one frame ---------
    lumetra::remote::RemoteControl* remote = lumetra::assembly::remoteControl();
    ASSERT_NE(remote, nullptr);
    auto& context = remote->commandContext();
    const std::filesystem::path data = CMainFrame::userDataFolder();
    auto state = [&] {
        FrameState s;
        s.capturing = frame->acquisition().m_bCapturing != 0;
        const auto& m = measurePage()->model();
        s.definition = m.definition();
        s.center = m.centerMode();
        s.orientation = m.orientationMode();
        {
            const auto hold = LockCameraList();
            CCameraDevice* cam = GetCurrentCamera();
            s.autoExposure = cam->m_autoExposure;
            s.externalTrigger = cam->m_externalTrigger;
            s.exposureMs = cam->m_exposure * 1000.0;
        }
        s.grey = frame->tab2D() != nullptr && frame->tab2D()->grey();
        s.divergencePage = frame->optionPages().divergence;
        s.irFilter = frame->acquisition().m_irFilter;
        s.smoothing = frame->acquisition().m_smoothing;
        s.despeckle = frame->acquisition().m_despeckle;
        s.normalize = frame->acquisition().m_normalize;
        s.subtractBackground = frame->acquisition().m_subtractBackground;
        s.outlookPage = frame->outlookBar()->activePage();
        s.lastSaved = frame->m2Session().lastSaved().imagePath;
        s.bmp = std::filesystem::exists(data / "lumetra.bmp");
        s.jpg = std::filesystem::exists(data / "lumetra.jpg");
        s.matrix = std::filesystem::exists(data / "lumetra.txt");
        std::error_code ec;
        for (std::filesystem::recursive_directory_iterator it(data, ec), end; !ec && it != end;
             it.increment(ec)) {
            const std::string file = it->path().filename().string();
            s.textExports += file.rfind("lumetra_", 0) == 0 && it->path().extension() == ".txt";
        }
        s.countdown = frame->acquisition().m_backgroundCountdown;
        measurePage()->FillImageRecord(s.results);
        if (auto* divergence = qobject_cast<CTabDivergence*>(
                frame->GetActiveView()->page(CLumetraView::kDivergence))) {
            s.focalLength = divergence->model().m_focalLengthMm;
            s.focalText =
                divergence->itemAs<QLineEdit>(lumetra::analysis::divergence::kFocalLengthEdit)
                    ->text()
                    .toStdString();
            lumetra::analysis::DivergenceModel::FillImageRecord(s.results, s.focalLength);
        }
        if (CTabXY* xy = frame->tabXY()) {
            for (const auto& [axis, g] :
                 {std::pair<std::string, CXYGraph*>{"X", &xy->graphX()}, {"Y", &xy->graphY()}}) {
                s.graphValues["*MEAPER" + axis] = g->pointerPercent();
                s.graphValues["*MEAPOS" + axis] = g->m_pointerValue.x * g->m_pixelSize;
                s.graphValues["*MEAGFIT" + axis] = g->m_fitPercent;
                s.graphValues["*MEARFIT" + axis] = g->m_roughnessPercent;
                s.graphValues["*MEAFWHM" + axis] = g->m_halfMaximumLevel;
                s.graphValues["*MEA1OVRE" + axis] = g->m_oneOverE2Level;
            }
            s.equationX = xy->GetGaussianEquationX();
            s.equationY = xy->GetGaussianEquationY();
            const auto& m = xy->model();
            s.showFit = m.m_showFit;
            s.logScale = m.m_logScale;
            s.halfMaximum = m.m_showHalfMaximum;
            s.oneOverE2 = m.m_showOneOverE2;
        }
        if (CTabTracking* tracking = frame->tabTracking()) {
            const auto& f = tracking->graph().figures();
            s.graphValues["*MEABEAMX"] = f.meanX;
            s.graphValues["*MEABEAMY"] = f.meanY;
            s.graphValues["*MEALASTX"] = f.lastX;
            s.graphValues["*MEALASTY"] = f.lastY;
            s.graphValues["*MEAAZMTH"] = f.azimuth;
            s.graphValues["*MEADELTA"] = f.delta;
            s.graphValues["*MEADELTX"] = f.deltaX;
            s.graphValues["*MEADELTY"] = f.deltaY;
            s.graphValues["*MEARMS"] = f.rms;
            s.graphValues["*MEANSMPL"] = f.samples;
        }
        return s;
    };
    // The value each query must answer, from the measure page's own results.
    auto expectedValue = [](const std::string& name, const FrameState& s) -> std::optional<double> {
        const CImageRecord& r = s.results;
        const std::map<std::string, double> values = {
            {"*GV1", r.m_centroidX},
            {"*GV2", r.m_centroidY},
            {"*GV3", r.m_peakSaturation},
            {"*GV4", r.m_diameterX},
            {"*GV5", r.m_diameterY},
            {"*M2X", r.m_diameterX},
            {"*M2Y", r.m_diameterY},
            {"*MEAMAJAX", std::max(r.m_diameterX, r.m_diameterY)},
            {"*MEAMINAX", std::min(r.m_diameterX, r.m_diameterY)},
            {"*MEAEFFDIA", r.m_effectiveDiameter},
            {"*MEAELLIP", r.m_ellipticity},
            {"*MEAORIEN", r.m_orientation},
            {"*MEACENTX", r.m_centroidX},
            {"*MEACENTY", r.m_centroidY},
            {"*MEAPEAKX", r.m_peakX},
            {"*MEAPEAKY", r.m_peakY},
            {"*MEAPKSAT", r.m_peakSaturation},
            {"*MEAPKRAX", r.m_peakToAverageX},
            {"*MEAPKRAY", r.m_peakToAverageY},
            {"*MEASIXAX", r.m_diameterX},
            {"*MEASIYAX", r.m_diameterY},
            {"*MEAEXPTIME", s.exposureMs},
            {"*MEAXDIVER", r.m_divergenceX},
            {"*MEAYDIVER", r.m_divergenceY},
        };
        if (const auto it = values.find(name); it != values.end()) {
            return it->second;
        }
        const auto graph = s.graphValues.find(name);
        return graph == s.graphValues.end() ? std::nullopt : std::optional<double>(graph->second);
    };
    // Empty when the reply and the change fit the command; else what is wrong.
    auto judge = [&](const std::string& name, const std::string& reply, const FrameState& b,
                     const FrameState& a) -> std::string {
        if (const auto expected = expectedValue(name, b)) {
            const auto got = number(reply);
            if (!got) {
                return "no number: " + reply;
            }
            // The replies carry six decimals ("%.3f" for the exposure).
            const double tolerance = name == "*MEAEXPTIME" ? 1e-3 : 1e-6;
            if (std::fabs(*got - *expected) > tolerance * std::max(1.0, std::fabs(*expected))) {
                return "answers " + reply + " for " + std::to_string(*expected);
            }
            // Positions count from the sensor's centre; sizes of the streamed beam are positive.
            static const std::set<std::string> sizes = {
                "*GV3",        "*GV4",       "*GV5",       "*M2X",      "*M2Y",      "*MEAMAJAX",
                "*MEAMINAX",   "*MEAEFFDIA", "*MEAELLIP",  "*MEAPKSAT", "*MEASIXAX", "*MEASIYAX",
                "*MEAEXPTIME", "*MEAGFITX",  "*MEAGFITY",  "*MEAFWHMX", "*MEAFWHMY", "*MEA1OVREX",
                "*MEA1OVREY",  "*MEANSMPL",  "*MEAXDIVER", "*MEAYDIVER"};
            if (*expected <= 0 && sizes.count(name) != 0) {
                return "the streamed beam left no result: " + reply;
            }
            return {};
        }
        const std::map<std::string, std::pair<std::string, std::function<bool()>>> effects = {
            {"*VER", {"Version ", [] { return true; }}},
            {"*SHW", {"Show GUI", [] { return true; }}},
            {"*HID", {"Hide GUI", [] { return true; }}},
            {"*CAM", {"123456", [] { return true; }}},
            {"*MEASNM", {"123456", [] { return true; }}},
            {"*RUN", {"ACK", [&] { return a.capturing; }}},
            {"*CTLSTART", {"ACK", [&] { return a.capturing; }}},
            {"*CTLSTOP", {"ACK", [&] { return !a.capturing; }}},
            {"*MD0", {"4 Sigma", [&] { return a.definition == 0; }}},
            {"*MD1", {"FWHM", [&] { return a.definition == 1; }}},
            {"*MD2", {"1/e2", [&] { return a.definition == 2; }}},
            {"*MD3", {"D86", [&] { return a.definition == 3; }}},
            {"*CTL4SIG", {"ACK", [&] { return a.definition == 0; }}},
            {"*CTLFWHM", {"ACK", [&] { return a.definition == 1; }}},
            {"*CTL1OVRE", {"ACK", [&] { return a.definition == 2; }}},
            {"*CTL86", {"ACK", [&] { return a.definition == 3; }}},
            {"*CTLCENT", {"ACK", [&] { return a.center == 0; }}},
            {"*CTLPEAK", {"ACK", [&] { return a.center == 1; }}},
            {"*CTLAUTO", {"ACK", [&] { return a.orientation == 0; }}},
            {"*CTLZERO", {"ACK", [&] { return a.orientation == 1; }}},
            {"*CTL45", {"ACK", [&] { return a.orientation == 2; }}},
            {"*CTLETAUTO", {"ACK", [&] { return a.autoExposure; }}},
            {"*CTLETMANU", {"ACK", [&] { return !a.autoExposure; }}},
            {"*CTLIMGSAVE",
             {"ACK",
              [&] { return a.lastSaved != b.lastSaved && std::filesystem::exists(a.lastSaved); }}},
            {"*CTLTXTSAVE", {"ACK", [&] { return a.textExports == b.textExports + 1; }}},
            {"*CTLDATSAVE", {"ACK", [&] { return a.matrix; }}},
            {"*ACTBACK", {"ACK", [&] { return a.countdown == 10; }}},
            {"*CTLBMPSAVE", {"ACK", [&] { return a.bmp; }}},
            {"*CTLJPGSAVE", {"ACK", [&] { return a.jpg; }}},
            {"*ACTGSCALE", {"ACK", [&] { return a.grey != b.grey; }}},
            {"*DIS3D", {"ACK", [&] { return a.outlookPage == CMainFrame::k3DPage; }}},
            {"*DIS2D", {"ACK", [&] { return a.outlookPage == CMainFrame::k2DPage; }}},
            {"*DISXY", {"ACK", [&] { return a.outlookPage == CMainFrame::kXYPage; }}},
            {"*DISTRACK", {"ACK", [&] { return a.outlookPage == CMainFrame::kTrackingPage; }}},
            {"*DACTBACK", {"ACK", [&] { return a.subtractBackground == 0; }}},
            {"*ACTTRIG", {"ACK", [&] { return a.externalTrigger != b.externalTrigger; }}},
            {"*ACTDIVER", {"ACK", [&] { return a.divergencePage != b.divergencePage; }}},
            {"*ACTIRF", {"ACK", [&] { return a.irFilter != b.irFilter; }}},
            {"*ACTSMOOTF", {"ACK", [&] { return a.smoothing != b.smoothing; }}},
            {"*ACTDESPECF", {"ACK", [&] { return a.despeckle != b.despeckle; }}},
            {"*ACTNORMALI", {"ACK", [&] { return a.normalize != b.normalize; }}},
            {"*SNDMAN", {"ACK", [&] { return std::fabs(a.exposureMs - 5.0) < 0.01; }}},
            {"*SNDFLDIVER",
             {"ACK", [&] { return a.focalLength == 150.0f && a.focalText == "150.00"; }}},
            // The fitted equations of the streamed beam: no zero centre or width.
            {"*MEAEQUX",
             {b.equationX, [&] { return b.equationX.find("[x-0]") == std::string::npos; }}},
            {"*MEAEQUY",
             {b.equationY, [&] { return b.equationY.find("/0)") == std::string::npos; }}},
            {"*ACTXYGAUSS", {"ACK", [&] { return a.showFit == 1; }}},
            {"*ACTXYLOG", {"ACK", [&] { return a.logScale == 1; }}},
            {"*ACTXYLIN", {"ACK", [&] { return a.logScale == 0 && b.logScale == 1; }}},
            {"*ACTXYFWHM", {"ACK", [&] { return a.halfMaximum == 1; }}},
            {"*ACTXYE2", {"ACK", [&] { return a.oneOverE2 == 1; }}},
        };
        const auto it = effects.find(name);
        if (it == effects.end()) {
            return "no check of this command in the test";
        }
        const auto& [text, changed] = it->second;
        if (reply.rfind(text, 0) != 0) {
            return "answers " + reply + " instead of " + text;
        }
        return changed() ? std::string() : "answers " + reply + " but changed nothing";
    };
    // Arguments that make a request well-formed.
    const std::map<std::string, std::string> arguments = {{"*SNDMAN", "500"},
                                                          {"*SNDFLDIVER", "150"}};
    // While capture runs the results change with every frame: *RUN's and *CTLSTART's capture is
    // stopped again; the commands that act on a running capture find one.
    const std::set<std::string> needCapture = {"*CTLSTOP", "*ACTBACK", "*DACTBACK"};
    // A client's requests arrive only while the pipeline runs.
    frame->OnCommand(ID_BUTTON_PIPELINE);
    ASSERT_TRUE(frame->link().m_bPipelineActive);
    for (const auto& command : lumetra::remote::PipeCommandTable()) {
        const std::string name(command.name);
        if (needCapture.count(name) != 0) {
            frame->OnStartStopCapture();
            ASSERT_TRUE(frame->acquisition().m_bCapturing) << name;
        }
        const auto argument = arguments.find(name);
        const std::string request =
            name + (argument != arguments.end() ? argument->second : std::string());
        const FrameState before = state();
        const std::string reply = lumetra::remote::dispatchPipeRequest(context, request);
        const FrameState after = state();
        if (after.capturing) {
            stopCapture();
        }
        judgeMissing(name, reply == "ERR", "answers ERR");
        if (reply != "ERR") {
            if (const std::string fault = judge(name, reply, before, after); !fault.empty()) {
                faults.push_back(name + ": " + fault);
            }
        }
    }

    for (const Waiting& w : kWaiting) {
        if (reachedWaiting.count(w.command) == 0 &&
            std::find(faults.begin(), faults.end(),
                      std::string(w.command) + " works now: delete its row (" + w.waitsFor + ")") ==
                faults.end()) {
            faults.push_back(std::string(w.command) + " is in no pipe table");
        }
    }
    std::string report;
    for (const auto& f : faults) {
        report += "\n  " + f;
    }
    EXPECT_TRUE(faults.empty()) << report;
}

// The four optional pages are the program's own, every control in place under its id.
TEST_F(Program, OptionPagesReplaceTheirStandIns) {
    start();
    CLumetraView* view = frame->GetActiveView();
    using namespace lumetra::analysis;
    const struct {
        unsigned bit;
        const char* className;
        std::vector<int> ids;
    } pages[] = {
        {CLumetraView::kRelative,
         "CTabRelative",
         {relative::kGroupSetup, relative::kGroupMeasurements, relative::kCentroid, relative::kPeak,
          relative::kUserDefined, relative::kSetNow, relative::kOriginXEdit, relative::kOriginYEdit,
          relative::kResetOrigin, relative::kPicture, relative::kCentroidX, relative::kCentroidY,
          relative::kPeakX, relative::kPeakY, relative::kSaveInFile}},
        {CLumetraView::kFixedCrosshair,
         "CTabFixedCrosshair",
         {fixedcrosshair::kGroupCenter, fixedcrosshair::kGroupOrientation,
          fixedcrosshair::kCentroid, fixedcrosshair::kPeak, fixedcrosshair::kUserDefined,
          fixedcrosshair::kSetNow, fixedcrosshair::kCenterXEdit, fixedcrosshair::kCenterYEdit,
          fixedcrosshair::kResetCenter, fixedcrosshair::kPicture, fixedcrosshair::kAngleEdit,
          fixedcrosshair::kResetAngle}},
        {CLumetraView::kDivergence,
         "CTabDivergence",
         {divergence::kGroupSetup, divergence::kGroupResults, divergence::kFocalLengthEdit,
          divergence::kDivergenceX, divergence::kDivergenceY}},
        {CLumetraView::kCameraLens,
         "CTabCLCalibration",
         {lenscal::kGroup, lenscal::kSetNow, lenscal::kDistanceEdit, lenscal::kCalibrate,
          lenscal::kReset}},
    };
    for (const auto& p : pages) {
        auto* page = qobject_cast<CColoredDialog*>(view->page(p.bit));
        ASSERT_NE(page, nullptr) << p.className;
        EXPECT_STREQ(page->metaObject()->className(), p.className);
        for (int id : p.ids) {
            EXPECT_NE(page->item(id), nullptr) << p.className << " " << id;
        }
    }
    auto* divergencePage = qobject_cast<CTabDivergence*>(view->page(CLumetraView::kDivergence));
    EXPECT_EQ(divergencePage->itemAs<QLineEdit>(divergence::kFocalLengthEdit)->text(), "200.00");
    // The set-up page re-limits the fixed centre whenever its area changes.
    stopCapture();
    auto* fixedPage = qobject_cast<CTabFixedCrosshair*>(view->page(CLumetraView::kFixedCrosshair));
    fixedPage->model().click(fixedcrosshair::kUserDefined);
    fixedPage->model().editFinished(fixedcrosshair::kCenterXEdit, "1000");
    fixedPage->model().editFinished(fixedcrosshair::kCenterYEdit, "-1000");
    setupPage()->SetActiveArea(0, 128, 128);
    EXPECT_EQ(fixedPage->itemAs<QLineEdit>(fixedcrosshair::kCenterXEdit)->text(), "352.00");
    EXPECT_EQ(fixedPage->itemAs<QLineEdit>(fixedcrosshair::kCenterYEdit)->text(), "-352.00");
    // With the centroid as centre the crosshair stays on the centroid.
    const auto results = measurePage()->model().results();
    EXPECT_EQ(results.crosshairCenterX, results.centroidX);
    // The set-up page's "Camera Lens Calibration" button shows the camera-lens page.
    ASSERT_EQ(frame->optionPages().lensCalibration, 0);
    auto* lensButton = setupPage()->itemAs<QPushButton>(camsetup::kLensCalibration);
    ASSERT_NE(lensButton, nullptr);
    lensButton->click();
    EXPECT_EQ(frame->optionPages().lensCalibration, 1);
    EXPECT_EQ(view->tabs()->currentWidget(), view->page(CLumetraView::kCameraLens));
}

// The tracking page's set-origin click becomes the relative-position page's user origin.
TEST_F(Program, TrackingOriginClickIsTheRelativeOrigin) {
    start();
    ASSERT_TRUE(awaitFrames(2));
    stopCapture();
    ASSERT_TRUE(frame->ShowOptionTab(CMainFrame::kTrackingPage));
    QCoreApplication::processEvents();
    CTabTracking* tracking = frame->tabTracking();
    auto* relativePage =
        qobject_cast<CTabRelative*>(frame->GetActiveView()->page(CLumetraView::kRelative));
    ASSERT_NE(relativePage, nullptr);
    ASSERT_TRUE(relativePage->model().control(lumetra::analysis::relative::kCentroid).checked);
    tracking->OnSetOriginMode();
    const auto& rect = tracking->graph().m_rect;
    const QPoint at((rect.left + rect.right) / 3, (rect.top + rect.bottom) / 3);
    QTest::mousePress(tracking, Qt::LeftButton, {}, at);
    QTest::mouseRelease(tracking, Qt::LeftButton, {}, at);
    const auto& m = relativePage->model();
    EXPECT_TRUE(m.control(lumetra::analysis::relative::kUserDefined).checked);
    EXPECT_FALSE(m.control(lumetra::analysis::relative::kCentroid).checked);
    EXPECT_TRUE(
        relativePage->itemAs<QLineEdit>(lumetra::analysis::relative::kOriginXEdit)->isEnabled());
    EXPECT_NE(m.m_relOriginX, 0.0f);
    EXPECT_EQ(frame->acquisition().m_currentImage.m_relOriginX, m.m_relOriginX);
    EXPECT_EQ(frame->acquisition().m_currentImage.m_relCentroidX,
              frame->acquisition().m_currentImage.m_centroidX - m.m_relOriginX);
}

// With the measure page's "Fixed" centre, the 2D crosshair tool clicked on the beam puts the
// crosshair on the beam.
TEST_F(Program, CrosshairToolClickFixesTheCrosshair) {
    start();
    ASSERT_TRUE(awaitFrames(2));
    stopCapture();
    CTabMeasure* measure = measurePage();
    measure->SetCenterSelection(lumetra::res::measure::kCenterFixed);
    measure->OnCenterChange();
    ASSERT_TRUE(frame->ShowOptionTab(CMainFrame::k2DPage));
    frame->handleMessage(UM_RELOAD_BUFFER_IMAGE, 0, 0);
    QCoreApplication::processEvents();
    CTab2D* page = frame->tab2D();
    CPlot2D& plot = page->plot();
    ASSERT_TRUE(plot.hasImage());
    const CImageRecord& r = frame->acquisition().m_currentImage;
    const auto beam = measure->model().results();
    const double column = beam.centroidX / r.m_pixelSize + r.m_width * 0.5;
    const double row = r.m_height * 0.5 - beam.centroidY / r.m_pixelSize;
    // Zoomed in until one window pixel shows at most one image pixel, so that a click can pick
    // the centroid's own pixel.
    const auto step = [&] {
        const auto v = plot.transform();
        const int y = plot.height() / 2;
        return lumetra::display::View2DGeometry::screenToImagePixel(v, plot.width() / 2 + 1, y,
                                                                    plot.width(), plot.height())
                   .column -
               lumetra::display::View2DGeometry::screenToImagePixel(v, plot.width() / 2, y,
                                                                    plot.width(), plot.height())
                   .column;
    };
    for (int notch = 0; notch < 40 && step() > 1; ++notch) {
        lumetra::shell::frameHosts().displayPages().zoom2D(120);
        QCoreApplication::processEvents();
    }
    ASSERT_LE(step(), 1);
    // The window point nearest the centroid's pixel.
    const auto view = plot.transform();
    QPoint at(-1, -1);
    double best = 1e9;
    for (int y = 0; y < plot.height(); ++y) {
        for (int x = 0; x < plot.width(); x += 1) {
            const auto p = lumetra::display::View2DGeometry::screenToImagePixel(
                view, x, y, plot.width(), plot.height());
            const double d = std::hypot(p.column + 0.5 - column, p.row + 0.5 - row);
            if (d < best) {
                best = d;
                at = QPoint(x, y);
            }
        }
    }
    ASSERT_GE(at.x(), 0);
    ASSERT_GE(at.y(), 0);
    page->OnCrosshairTool();
    ASSERT_TRUE(plot.crosshairTool());
    // Away from the crosshair, which sits at the sensor centre until now.
    QTest::mousePress(&plot, Qt::LeftButton, {}, at);
    QTest::mouseRelease(&plot, Qt::LeftButton, {}, at);
    auto* fixedPage = qobject_cast<CTabFixedCrosshair*>(
        frame->GetActiveView()->page(CLumetraView::kFixedCrosshair));
    ASSERT_NE(fixedPage, nullptr);
    EXPECT_TRUE(
        fixedPage->model().control(lumetra::analysis::fixedcrosshair::kUserDefined).checked);
    const auto after = measure->model().results();
    EXPECT_NEAR(after.crosshairCenterX, after.centroidX, r.m_pixelSize);
    EXPECT_NEAR(after.crosshairCenterY, after.centroidY, r.m_pixelSize);
    EXPECT_NEAR(frame->overlay().crosshairCenterX, after.centroidX, r.m_pixelSize);
    EXPECT_NEAR(frame->overlay().crosshairCenterY, after.centroidY, r.m_pixelSize);
}

// Images taken from the camera carry its serial from their capture: the ribbon's quick save of
// a stopped capture writes it, and the file opened again names the camera in the caption.
TEST_F(Program, TheQuickSaveOfACaptureNamesItsCamera) {
    start();
    ASSERT_TRUE(awaitFrames(2));
    stopCapture();
    frame->refreshRibbon();
    ASSERT_TRUE(frame->ribbon()->trigger(ID_RIBBON_SAVE_QUICK));
    const auto content = lumetra::files::readImageFile(frame->m2Session().lastSaved().imagePath);
    ASSERT_TRUE(content.ok) << content.error;
    EXPECT_EQ(content.buffer.GetAt(0).m_serialNumber, "123456");
    // The buffer's images too: "Save All" keeps each record's own serial.
    EXPECT_EQ(frame->acquisition().m_imageBuffer.GetAt(0).m_serialNumber, "123456");

    lumetra::platform::ScriptedFileDialog dialogs;
    dialogs.choose(frame->m2Session().lastSaved().imagePath);
    frame->refreshRibbon();
    ASSERT_TRUE(frame->ribbon()->trigger(ID_RIBBON_OPEN_FILE));
    EXPECT_EQ(frame->windowTitle().toStdString(),
              "PC-Lumetra - 123456 : " +
                  frame->m2Session().lastSaved().imagePath.filename().string());
}

// A focal length sent over the pipe while a moving beam streams: every saved record carries the
// divergence of its own diameters and the relative position of its own centroid.
TEST_F(Program, SavedRecordsCarryTheirOwnDivergenceAndRelativePosition) {
    DeviceScenario device = camera();
    device.beam.path = {{900, 1000}, {1150, 1080}, {1000, 880}, {1080, 960}};
    start(device);
    ASSERT_TRUE(awaitFrames(2));
    auto* relativePage =
        qobject_cast<CTabRelative*>(frame->GetActiveView()->page(CLumetraView::kRelative));
    ASSERT_NE(relativePage, nullptr);
    relativePage->applyPickedOrigin(120, -80);
    auto& context = lumetra::assembly::remoteControl()->commandContext();
    frame->OnCommand(ID_BUTTON_PIPELINE);
    ASSERT_EQ(lumetra::remote::dispatchPipeRequest(context, "*SNDFLDIVER100"), "ACK");
    // Frames measured before the change may still be on their way.
    ASSERT_TRUE(awaitFrames(3));
    std::set<float> centroids;
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(awaitFrames(1));
        ASSERT_EQ(lumetra::remote::dispatchPipeRequest(context, "*CTLIMGSAVE"), "ACK");
        auto content = lumetra::files::readImageFile(frame->m2Session().lastSaved().imagePath);
        ASSERT_TRUE(content.ok) << content.error;
        const CImageRecord& r = content.buffer.GetAt(0);
        // A save while the frame enters the buffer still has all its pixels.
        EXPECT_EQ(r.m_pixels.size(), static_cast<std::size_t>(r.m_width) * r.m_height) << i;
        EXPECT_GT(r.m_diameterX, 0.0f);
        EXPECT_NEAR(r.m_divergenceX, r.m_diameterX / 100.0f, 1e-4f * r.m_divergenceX) << i;
        EXPECT_NEAR(r.m_divergenceY, r.m_diameterY / 100.0f, 1e-4f * r.m_divergenceY) << i;
        EXPECT_EQ(r.m_relOriginX, 120.0f);
        EXPECT_EQ(r.m_relCentroidX, r.m_centroidX - r.m_relOriginX) << i;
        EXPECT_EQ(r.m_relCentroidY, r.m_centroidY - r.m_relOriginY) << i;
        EXPECT_EQ(r.m_relPeakX, r.m_peakX - r.m_relOriginX) << i;
        centroids.insert(r.m_centroidX);
    }
    // The beam moved between the saves.
    EXPECT_GT(centroids.size(), 1u);
    const std::string reply = lumetra::remote::dispatchPipeRequest(context, "*MEAXDIVER");
    const auto value = number(reply);
    ASSERT_TRUE(value.has_value()) << reply;
    EXPECT_GT(*value, 0.0);
}

// --- Update check, USB 2.0 notice and Contact Support in the assembled program ---------------

namespace {

// Answers the next modal dialog of class `T` with `answer` once it is up.
template <class T>
class ModalAnswer : public QObject {
public:
    explicit ModalAnswer(std::function<void(T&)> answer) : m_answer(std::move(answer)) {
        m_timer.setInterval(10);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            if (auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget())) {
                // An answer that came while the dialog was still being shown is lost to its
                // modal loop: the same dialog is answered again, but counted once.
                if (m_last != dialog) {
                    ++shown;
                    m_last = dialog;
                }
                m_answer(*dialog);
            }
        });
        m_timer.start();
    }
    int shown = 0;

private:
    std::function<void(T&)> m_answer;
    QPointer<T> m_last;
    QTimer m_timer;
};

} // namespace

// A camera on a USB 2.0 port brings the notice; ticked, the answer is kept with the camera's
// settings, so that its next connection does not bring the notice again.
TEST_F(Program, UsbTwoWarningOnAHighSpeedCamera) {
    ModalAnswer<CUsbTwoWarning> tick([](CUsbTwoWarning& dialog) {
        dialog.itemAs<QCheckBox>(CUsbTwoWarning::kUnderstoodId)->setChecked(true);
        dialog.accept();
    });
    DeviceScenario device = camera();
    device.speed = lumetra::simulators::BusSpeed::High;
    start(device);
    EXPECT_EQ(tick.shown, 1);
    EXPECT_FALSE(frame->GetActiveView()->m_bShowUsb2Warning);
    stopCapture();
    frame->DisconnectCamera();
    const auto saved = fileBytes(CMainFrame::dataFolder() / "123456.nvx");
    ASSERT_EQ(saved.size(), 211u);
    EXPECT_EQ(saved[198], 0) << "kept with the camera's settings";
    // Connected again, the camera brings its own settings back, and with them the answer.
    EnumerateCameras(false, g_cameraList);
    frame->GetActiveView()->ConnectCamera(0);
    EXPECT_EQ(GetCurrentCamera()->GetSerialNumber(), "123456");
    EXPECT_EQ(tick.shown, 1);
}

TEST_F(Program, ContactSupportWritesTheRequestAndOpensTheMail) {
    start();
    stopCapture();
    frame->OnContactSupport();
    auto* page = qobject_cast<CTabContactSupport*>(
        frame->GetActiveView()->page(CLumetraView::kContactSupport));
    ASSERT_NE(page, nullptr);
    const std::filesystem::path documents = home.filePath("Documents/Norvexa").toStdString();
    std::vector<std::string> mails;
    std::tm march5{};
    march5.tm_year = 124;
    march5.tm_mon = 2;
    march5.tm_mday = 5;
    march5.tm_hour = 14;
    march5.tm_min = 7;
    march5.tm_sec = 31;
    march5.tm_wday = 2;
    // The clock fixed and the mail caught.
    struct Support : lumetra::shell::ContactSupportHost {
        Support(std::tm t, std::filesystem::path f, std::vector<std::string>& m)
            : now(t), folder(std::move(f)), mails(m) {}
        std::tm localNow() const override { return now; }
        std::filesystem::path documentsFolder() const override { return folder; }
        bool openMail(const std::string& url) override {
            if (mailProgram) {
                mails.push_back(url);
            }
            return mailProgram;
        }
        std::tm now;
        std::filesystem::path folder;
        std::vector<std::string>& mails;
        bool mailProgram = true;
    } support(march5, documents, mails);
    const lumetra::test::InstalledHost<lumetra::shell::ContactSupportHost> installed(support);
    page->itemAs<QLineEdit>(CTabContactSupport::kCompanyId)->setText("ACME");
    page->itemAs<QLineEdit>(CTabContactSupport::kNameId)->setText("");
    page->itemAs<QLineEdit>(CTabContactSupport::kPhoneId)->setText("12");
    page->itemAs<QCheckBox>(CTabContactSupport::kHardwareId)->setChecked(true);
    page->itemAs<QCheckBox>(CTabContactSupport::kNewFeatureId)->setChecked(true);
    page->itemAs<QCheckBox>(CTabContactSupport::kSoftwareId)->setChecked(false);
    page->itemAs<QCheckBox>(CTabContactSupport::kHowToId)->setChecked(false);
    page->itemAs<QPlainTextEdit>(CTabContactSupport::kDescriptionId)
        ->setPlainText(QString::fromUtf8("a&cc=x@y.z#%\xC3\xA9\n2"));
    page->itemAs<QPushButton>(CTabContactSupport::kNextId)->click();

    const auto file = documents / "2024/03/05/Tuesday_March_05_2024_14_07_31/ACME.txt";
    const auto bytes = fileBytes(file);
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_EQ(text, "2024 03 05 14:07:31\r\n\r\n"
                    "Request is about : \thardware:\tnew feature:\t\r\n\r\n"
                    "Contact Company :\tACME\r\nContact Name :\t\r\nContact Phone :\t12\r\n"
                    "Camera Model :\tLumetra-B40\r\nCamera Serial :\t123456\r\n"
                    "Camera Firmware : \t1.70\r\nSoftware Version :\t1.08.04\r\n"
                    "Windows version : \t" +
                        QSysInfo::prettyProductName().toStdString() +
                        "\r\n\r\nRequest description :\r\n\r\na&cc=x@y.z#%\xC3\xA9\r\n2\r\n");
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0].rfind("mailto:support@norvexa.example?subject=Assistance%20for%20PC-Lumetra"
                             "&body=",
                             0),
              0u);
    // The typed break is CR LF like every other break of the mail.
    EXPECT_NE(mails[0].find("a%26cc%3Dx%40y.z%23%25%C3%A9%0D%0A2"), std::string::npos);
    for (auto at = mails[0].find("%0A"); at != std::string::npos;
         at = mails[0].find("%0A", at + 3)) {
        EXPECT_EQ(mails[0].substr(at - 3, 3), "%0D") << at;
    }

    // Settings item 14: the page's 28 bytes, read back into the page.
    const auto settings = frame->settingsBytes();
    lumetra::platform::Archive out = lumetra::platform::Archive::storingToMemory();
    page->Serialize(out);
    const std::vector<std::uint8_t> block = out.bytes();
    ASSERT_EQ(block.size(), 28u);
    EXPECT_EQ(std::vector<std::uint8_t>(block.end() - 4, block.end()),
              (std::vector<std::uint8_t>{1, 0, 1, 0}));
    EXPECT_NE(std::search(settings.begin(), settings.end(), block.begin(), block.end()),
              settings.end());
    page->ResetFields();
    EXPECT_EQ(page->itemAs<QLineEdit>(CTabContactSupport::kCompanyId)->text(), "");
    lumetra::platform::Archive in = lumetra::platform::Archive::loadingFrom(block);
    page->Serialize(in);
    EXPECT_EQ(page->itemAs<QLineEdit>(CTabContactSupport::kCompanyId)->text(), "ACME");
    EXPECT_EQ(page->itemAs<QLineEdit>(CTabContactSupport::kPhoneId)->text(), "12");
    EXPECT_FALSE(page->itemAs<QCheckBox>(CTabContactSupport::kSoftwareId)->isChecked());
    EXPECT_TRUE(page->itemAs<QCheckBox>(CTabContactSupport::kNewFeatureId)->isChecked());

    // A file that cannot be written is reported; the mail still opens.
    std::filesystem::remove(file);
    std::filesystem::create_directory(file);
    responder.clear();
    responder.expect("could not be written", BoxAnswer::Ok);
    page->OnBnClickedNext();
    EXPECT_EQ(responder.texts().size(), 1u);
    EXPECT_EQ(mails.size(), 2u);
    // Without a mail program the user is told where the request should go.
    support.mailProgram = false;
    responder.clear();
    responder.expect("No mail program could be started", BoxAnswer::Ok);
    page->OnBnClickedNext();
    EXPECT_EQ(responder.texts().size(), 2u);
}

// "Check for updates" against a local HTTPS server: up to date, a newer version whose installer
// is not signed by the maker (refused, nothing on the desktop), and a failing request.
TEST_F(Program, CheckForUpdatesAgainstALocalServer) {
    start();
    stopCapture();
    lumetra::test::LocalHttpsServer server(home.path().toStdString());
    const QString host = QString::fromStdString(server.hostAndPort());
    QSettings().setValue("Update/WebHost", host);
    QSettings().setValue("Update/ProbeAddress", host);
    lumetra::update::Transport transport;
    transport.caFile = server.caFile().string();
    lumetra::update::GuiUpdateHost::setTransport(transport);
    const std::string document = "/dwl/software/SoftwareUpdate/Version.json";

    server.route(document, {200, R"({"PC-Lumetra": "1.08.04"})", std::nullopt, {}});
    {
        ModalAnswer<UpdatedVersionDlg> ok([](UpdatedVersionDlg& dialog) { dialog.accept(); });
        frame->OnCommand(ID_BUTTON_UPDATE);
        EXPECT_EQ(ok.shown, 1);
    }

    lumetra::test::SigningKey someoneElse;
    const std::string package = "an installer the maker did not sign";
    const std::string installer = "/dwl/software/Lumetra_Installer/Lumetra_Installer_V1.08.05.deb";
    server.route(document, {200, R"({"PC-Lumetra": "1.08.05"})", std::nullopt, {}});
    server.route(installer, {200, package, std::nullopt, {}});
    server.route(installer + ".sig", {200, someoneElse.sign(package), std::nullopt, {}});
    {
        bool boxShown = true;
        ModalAnswer<CDonwloadDialog> yes([&](CDonwloadDialog& dialog) {
            boxShown = dialog.item(CDonwloadDialog::kDontShowId)->isVisible();
            dialog.accept();
        });
        std::string warning;
        ModalAnswer<CWarningDialog> seen([&](CWarningDialog& dialog) {
            warning = dialog.m_message.toStdString();
            dialog.accept();
        });
        frame->OnCommand(ID_BUTTON_UPDATE);
        EXPECT_EQ(yes.shown, 1);
        EXPECT_FALSE(boxShown) << "the command ignores the reminder file";
        EXPECT_EQ(warning, "Download error!\nPlease verify your internet connection or visit our "
                           "website " +
                               host.toStdString() + ".");
        const std::filesystem::path desktop = home.filePath("Desktop").toStdString();
        EXPECT_TRUE(!std::filesystem::exists(desktop) || std::filesystem::is_empty(desktop));
        EXPECT_TRUE(frame->isEnabled());
    }
    const auto requests = server.requests();
    EXPECT_NE(std::find(requests.begin(), requests.end(), installer + ".sig"), requests.end());

    server.route(document, {404, "", std::nullopt, {}});
    frame->OnCommand(ID_BUTTON_UPDATE);
    EXPECT_TRUE(frame->startup().updateCheckDisabled);
    EXPECT_TRUE(frame->commandStateSnapshot().updateCheckDisabled);
    lumetra::update::GuiUpdateHost::setTransport({});
}

// --- The ribbon's rules read the program ---------------------------------------------------

namespace {

// Converts to any field type: counts an aggregate's fields by brace-initialising it.
struct AnyField {
    template <class T>
    operator T() const {
        return T{};
    }
};

template <class T, class... Fields>
constexpr std::size_t fieldCount() {
    if constexpr (requires { T{Fields{}..., AnyField{}}; }) {
        return fieldCount<T, Fields..., AnyField>();
    } else {
        return sizeof...(Fields);
    }
}

using lumetra::shell::CommandStateSnapshot;
using SnapshotField = std::variant<bool CommandStateSnapshot::*, int CommandStateSnapshot::*,
                                   double CommandStateSnapshot::*>;

double fieldValue(const CommandStateSnapshot& s, const SnapshotField& field) {
    return std::visit([&](auto member) { return static_cast<double>(s.*member); }, field);
}

// Shows the element's category by a click on its tab, waits until the ribbon shows the element
// enabled (a menu item: its menu button too) and clicks it; a menu item is triggered as its open
// menu triggers it. An element that never comes enabled fails with its id.
void clickRibbon(CMainFrame& frame, int id) {
    RibbonElement* e = frame.ribbon()->element(id);
    ASSERT_NE(e, nullptr) << id << " is not on the ribbon";
    QWidget* widget = e->widget() != nullptr ? e->widget() : e->parent()->widget();
    int category = -1;
    for (QWidget* w = widget; w != nullptr && category < 0; w = w->parentWidget()) {
        if (auto* pages = qobject_cast<QStackedWidget*>(w->parentWidget());
            pages != nullptr && w->objectName() == QStringLiteral("ribbonCategory")) {
            category = pages->indexOf(w);
        }
    }
    auto* tabs = frame.ribbon()->findChild<QTabBar*>(QStringLiteral("ribbonTabs"));
    ASSERT_TRUE(category >= 0 && tabs != nullptr) << id;
    QElapsedTimer clock;
    clock.start();
    for (int attempt = 0; attempt < 3 && tabs->currentIndex() != category; ++attempt) {
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(category).center());
        QTest::qWait(200);
    }
    ASSERT_EQ(tabs->currentIndex(), category) << id << ": its category did not open";
    const auto enabled = [&] {
        frame.refreshRibbon();
        return e->isEnabled() && (e->parent() == nullptr || e->parent()->isEnabled());
    };
    while (!enabled() && clock.elapsed() < 15000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    ASSERT_TRUE(enabled()) << id << " is never shown enabled here";
    switch (e->kind()) {
    case RibbonElement::Kind::Item:
        e->action()->trigger();
        break;
    case RibbonElement::Kind::Check: {
        auto* box = qobject_cast<QCheckBox*>(widget);
        QStyleOptionButton option;
        option.initFrom(box);
        QTest::mouseClick(
            box, Qt::LeftButton, {},
            box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box).center());
        break;
    }
    case RibbonElement::Kind::Split: {
        // The main part, left of the arrow.
        QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(widget->width() / 3, 10));
        break;
    }
    default:
        QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
        break;
    }
    // No events are served here: the next ribbon refresh consumes what the click marked (the
    // buffer display's mark), and the step compares the state right after the command.
}

// Clicks a push button of a settings page once it is enabled.
void clickPageButton(QWidget* page, int id) {
    auto* dialog = qobject_cast<CColoredDialog*>(page);
    auto* button = dialog != nullptr ? qobject_cast<QPushButton*>(dialog->item(id)) : nullptr;
    ASSERT_NE(button, nullptr) << id;
    ASSERT_TRUE(button->isEnabled()) << id;
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
}

} // namespace

// Every field of the snapshot the ribbon's rules read follows the program: one of the steps
// below, each something the user does, changes it. A field that no step names fails at once, so
// a new field comes with the step that shows where the program keeps it.
//
// The steps click the ribbon, the pages and the display pane. A few commands have no element, no
// menu and no pipe command: multi-camera slave and master, shared memory, the two-way choice, the
// application looks, Turbo, the M2 x1.5 correction and "send the diameter to M2" (the M2 mode
// button only ends it). They are run by their command id, the only way there is to them.
TEST_F(Program, CommandStateSnapshotFollowsTheProgram) {
    using S = CommandStateSnapshot;
    struct Step {
        const char* what;
        std::function<void()> act;
        std::vector<std::pair<const char*, SnapshotField>> changes;
        // The state to compare with the one before the step; the frame's after it by default.
        std::function<S()> observed = {};
    };
    lumetra::platform::ScriptedFileDialog fileDialogs;
    ModalCloser closer;
    const std::filesystem::path folder = home.path().toStdString();
    const auto click = [&](int id) { return [this, id] { clickRibbon(*frame, id); }; };
    const auto byId = [&](int id) { return [this, id] { frame->OnCommand(id); }; };
    const auto serve = [&](const std::function<bool()>& done) {
        return [this, done] { ASSERT_TRUE(serveUntil(done)); };
    };
    const auto view = [this] { return frame->GetActiveView(); };

    bus = lumetra::test::plugCameras({camera()});
    ASSERT_NO_FATAL_FAILURE(lumetra::test::openProgram(frame));
    frame->resize(1920, 1150);
    frame->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame, 10000));

    // A failed version request: the update server answers 404.
    lumetra::test::LocalHttpsServer server(folder);
    const QString host = QString::fromStdString(server.hostAndPort());
    QSettings().setValue("Update/WebHost", host);
    QSettings().setValue("Update/ProbeAddress", host);
    lumetra::update::Transport transport;
    transport.caFile = server.caFile().string();
    lumetra::update::GuiUpdateHost::setTransport(transport);
    server.route("/dwl/software/SoftwareUpdate/Version.json", {404, "", std::nullopt, {}});

    S duringSettingsWrite{};
    const std::vector<Step> steps = {
        {"the camera search lists the camera",
         [] { EnumerateCameras(false, g_cameraList); },
         {{"hasCamera", &S::hasCamera}, {"devicePresent", &S::devicePresent}}},
        {"the camera connects and streams",
         [&] { view()->ConnectCamera(0); },
         {{"capturing", &S::capturing}, {"cameraConnected", &S::cameraConnected}}},
        {"frames arrive",
         serve([this] {
             const auto s = frame->commandStateSnapshot();
             return s.bufferCount >= 3 && s.framesPerSecond > 0;
         }),
         {{"bufferCount", &S::bufferCount},
          {"bufferIndex", &S::bufferIndex},
          {"framesPerSecond", &S::framesPerSecond}}},
        {"the 2D page's button in the display pane",
         [this] {
             QToolButton* button = nullptr;
             for (auto* b : frame->outlookBar()->findChildren<QToolButton*>()) {
                 if (b->toolTip() == frame->outlookBar()->pageCaption(CMainFrame::k2DPage)) {
                     button = b;
                 }
             }
             ASSERT_NE(button, nullptr);
             QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
             ASSERT_TRUE(serveUntil([this] { return frame->tab2D()->plot().hasImage(); }));
         },
         {{"rendered2DImage", &S::rendered2DImage}}},
        {"Auto", click(ID_RIBBON_AUTO_EXPOSURE), {{"autoExposure", &S::autoExposure}}},
        {"Trigger", click(ID_BUTTON_TRIGGER), {{"externalTrigger", &S::externalTrigger}}},
        {"Trigger off", click(ID_BUTTON_TRIGGER), {}},
        {"Lower Limit", click(ID_RIBBON_VIDEO_TRIGGER), {{"videoTrigger", &S::videoTrigger}}},
        {"Lower Limit off", click(ID_RIBBON_VIDEO_TRIGGER), {}},
        {"Smoothing", click(ID_BUTTON_FILTER), {{"smoothing", &S::smoothing}}},
        {"Despeckle", click(ID_BUTTON_SPECKLE_FILTER), {{"despeckle", &S::despeckle}}},
        {"IR filter", click(ID_BUTTON_IR), {{"irFilter", &S::irFilter}}},
        {"M2 correction", byId(ID_BUTTON_M2_CORRECTION), {{"m2Correction", &S::m2Correction}}},
        {"Normalize", click(ID_BUTTON_NORMALIZE), {{"normalize", &S::normalize}}},
        {"Capture (background)",
         [&] {
             clickRibbon(*frame, ID_RIBBON_CAPTURE_BG);
             ASSERT_TRUE(serveUntil([this] {
                 return frame->acquisition().m_haveBackground != 0 &&
                        frame->acquisition().m_backgroundCountdown == 0;
             }));
         },
         {{"haveBackground", &S::haveBackground}, {"subtractBackground", &S::subtractBackground}}},
        {"stage calibration",
         click(ID_M2_STAGE_CALIBRATION),
         {{"m2AccessoryMode", &S::m2AccessoryMode},
          {"stageCalibrationMode", &S::stageCalibrationMode}}},
        {"stage calibration off", click(ID_M2_MODE), {}},
        {"real-time M2", click(ID_M2_REAL_TIME), {{"realTimeM2Mode", &S::realTimeM2Mode}}},
        {"real-time M2 off", click(ID_M2_MODE), {}},
        {"Save Lens Diameter",
         [&] {
             ASSERT_TRUE(awaitFrames(3));
             clickRibbon(*frame, ID_M2_SAVE_LENS_DIAMETER);
             ASSERT_GT(frame->m2Session().lensDiameterX(), 0) << responder.texts().back();
         },
         {}},
        {"calibration at the lens",
         click(ID_M2_CALIBRATION_AT_LENS),
         {{"calibrationAtLensMode", &S::calibrationAtLensMode}}},
        {"calibration at the lens off", click(ID_M2_MODE), {}},
        {"Show Saved M2 Data", click(ID_M2_SHOW_SAVED), {{"showSavedM2", &S::showSavedM2}}},
        {"Show Saved M2 Data off", click(ID_M2_MODE), {}},
        {"Advanced", click(ID_BUTTON_M2_ADVANCED), {{"m2Advanced", &S::m2Advanced}}},
        {"Advanced off", click(ID_BUTTON_M2_ADVANCED), {}},
        {"Start Data Acquisition, the file named with the page's \"...\"",
         [&] {
             fileDialogs.choose(folder / "log.txt");
             clickPageButton(view()->page(CLumetraView::kAcquisition), acquisition::kBrowse);
             clickRibbon(*frame, ID_BUTTON_START_ACQUISITION);
         },
         {{"logging", &S::logging}}},
        {"Stop Data Acquisition", click(ID_BUTTON_START_ACQUISITION), {}},
        {"Stop Capture",
         [&] {
             clickRibbon(*frame, ID_RIBBON_CAPTURE);
             GetCurrentCamera()->JoinCaptureThread();
         },
         {}},
        {"the ribbon refreshes", [this] { frame->refreshRibbon(); }, {}},
        {"Previous Image",
         click(ID_RIBBON_PREVIOUS_IMAGE),
         {{"bufferOffset", &S::bufferOffset}, {"bufferDisplayDirty", &S::bufferDisplayDirty}}},
        {"Animate", click(ID_RIBBON_ANIMATE), {{"animating", &S::animating}}},
        {"Animate off", click(ID_RIBBON_ANIMATE), {}},
        {"an image saved with its background subtracted, opened",
         [&] {
             const auto path = folder / "subtracted.lmt";
             fileDialogs.choose(path);
             clickRibbon(*frame, ID_RIBBON_SAVE_CURRENT);
             ASSERT_TRUE(std::filesystem::exists(path));
             fileDialogs.choose(path);
             clickRibbon(*frame, ID_RIBBON_OPEN_FILE);
         },
         {{"fileImageSubtracted", &S::fileImageSubtracted}}},
        {"Turbo", byId(ID_BUTTON_TURBO), {{"turbo", &S::turbo}}},
        {"2D High Resolution",
         click(ID_BUTTON_2D_HD),
         {{"highResolution2D", &S::highResolution2D}}},
        {"Pipeline on start-up",
         click(ID_RIBBON_PIPELINE_ON_STARTUP),
         {{"pipelineOnStartup", &S::pipelineOnStartup}}},
        {"Auto connect", click(ID_RIBBON_AUTO_CONNECT), {{"autoConnect", &S::autoConnect}}},
        {"Minimize", click(ID_RIBBON_MINIMIZE), {{"minimizeOnStartup", &S::minimizeOnStartup}}},
        {"Divergence", click(ID_BUTTON_DIVERGENCE), {{"divergencePage", &S::divergencePage}}},
        {"Relative Position", click(ID_BUTTON_RELATIVE), {{"relativePage", &S::relativePage}}},
        {"Camera Lens Calibration",
         click(ID_BUTTON_CL_CALIBRATION),
         {{"lensCalibrationPage", &S::lensCalibrationPage}}},
        {"Fixed Crosshair",
         click(ID_BUTTON_FIXED_CROSSHAIR),
         {{"fixedCrosshairPage", &S::fixedCrosshairPage}}},
        {"Contact Support",
         click(ID_BUTTON_CONTACT_SUPPORT),
         {{"contactSupportPage", &S::contactSupportPage}}},
        {"Pipeline", click(ID_BUTTON_PIPELINE), {{"pipelineActive", &S::pipelineActive}}},
        {"Pipeline off",
         [&] {
             responder.clear();
             responder.expect("", BoxAnswer::Yes);
             clickRibbon(*frame, ID_BUTTON_PIPELINE);
             responder.clear();
             responder.expect("", BoxAnswer::Ok);
         },
         {{"pipelineActive", &S::pipelineActive},
          {"pipelineToggleAllowed", &S::pipelineToggleAllowed}}},
        {"Slave", byId(ID_MULTI_CAM_SLAVE), {{"multiCamSlave", &S::multiCamSlave}}},
        {"Slave off", byId(ID_MULTI_CAM_SLAVE), {}},
        {"Master", byId(ID_MULTI_CAM_MASTER), {{"multiCamMasterOpen", &S::multiCamMasterOpen}}},
        {"shared memory", byId(ID_SHARED_MEMORY), {{"sharedMemory", &S::sharedMemory}}},
        {"the second choice", byId(ID_CHOICE_TWO), {{"twoWayChoice", &S::twoWayChoice}}},
        {"another look", byId(ID_VIEW_APPLOOK_FIRST), {{"look", &S::look}}},
        {"M2 tools", click(ID_BUTTON_M2_TOOLS), {{"m2ToolsOpen", &S::m2ToolsOpen}}},
        // Only a stage scan locks the list; it calls the page as this step does.
        {"the M2 list locked, as a stage scan does",
         [&] { manualM2PageOf(view())->EnableListControls(false); },
         {{"m2ClearAllEnabled", &S::m2ClearAllEnabled},
          {"m2ExportEnabled", &S::m2ExportEnabled},
          {"m2SaveEnabled", &S::m2SaveEnabled},
          {"m2LoadEnabled", &S::m2LoadEnabled}}},
        {"the M2 list unlocked", [&] { manualM2PageOf(view())->EnableListControls(true); }, {}},
        {"a beam added with the M2 list's Add button",
         [&] {
             // Capture is stopped: the image comes from the buffer.
             responder.clear();
             responder.expect("Camera is not running", BoxAnswer::Yes);
             responder.expect("", BoxAnswer::Ok);
             clickPageButton(manualM2PageOf(view()), 1253);
         },
         {{"m2ImageCount", &S::m2ImageCount}}},
        {"M2 tools closed", click(ID_BUTTON_M2_TOOLS), {}},
        {"send the diameter to M2",
         byId(ID_M2_SEND_DIAMETER),
         {{"sendDiameterToM2", &S::sendDiameterToM2}}},
        {"send the diameter to M2 off, by the M2 mode button", click(ID_M2_MODE), {}},
        {"Print Report",
         [&] {
             clickRibbon(*frame, ID_RIBBON_PRINT_REPORT);
             ASSERT_TRUE(serveUntil([this] { return frame->printPreviewShown(); }));
         },
         {{"busy", &S::busy}, {"printPreviewShown", &S::printPreviewShown}}},
        {"the preview closed", [this] { frame->printPreview()->close(); }, {}},
        // Held while a settings file is written: seen from the box of a save that fails (a
        // folder chosen as the file).
        {"Save Settings into a folder",
         [&] {
             responder.clear();
             responder.expect("The settings cannot be saved", BoxAnswer::Ok,
                              [&] { duringSettingsWrite = frame->commandStateSnapshot(); });
             responder.expect("", BoxAnswer::Ok);
             fileDialogs.choose(folder);
             clickRibbon(*frame, ID_RIBBON_SAVE_SETTINGS);
         },
         {{"settingsFileBusy", &S::settingsFileBusy}},
         [&] { return duringSettingsWrite; }},
        {"Check for updates, the server answering 404",
         [&] {
             clickRibbon(*frame, ID_BUTTON_UPDATE);
             ASSERT_TRUE(serveUntil([this] { return frame->startup().updateCheckDisabled; }));
         },
         {{"updateCheckDisabled", &S::updateCheckDisabled}}},
    };

    std::set<std::string> named;
    std::vector<SnapshotField> fields;
    for (const Step& step : steps) {
        const S before = frame->commandStateSnapshot();
        step.act();
        ASSERT_FALSE(HasFatalFailure()) << step.what;
        const S after = step.observed ? step.observed() : frame->commandStateSnapshot();
        for (const auto& [name, field] : step.changes) {
            named.insert(name);
            if (std::find(fields.begin(), fields.end(), field) == fields.end()) {
                fields.push_back(field);
            }
            EXPECT_NE(fieldValue(before, field), fieldValue(after, field))
                << name << " did not follow: " << step.what;
        }
    }
    lumetra::update::GuiUpdateHost::setTransport({});
    EXPECT_EQ(named.size(), fields.size());
    EXPECT_EQ(fields.size(), fieldCount<CommandStateSnapshot>())
        << "a field of the snapshot that no step shows the program changing";
}

// main()'s assembly installs every host the frame and its dialogs ask for before the frame is
// made; a start-up without one of them stops at once, naming it, and makes no frame.
TEST_F(Program, TheAssemblyInstallsEveryHostBeforeTheFrame) {
    auto& hosts = lumetra::shell::frameHosts();
    hosts.clear();
    lumetra::assembly::installBeforeFrame();
    CLumetraView::setCameraSearchStarter({});
    EXPECT_EQ(hosts.missing(), std::vector<std::string>{});

    using lumetra::shell::FrameHosts;
    const struct {
        void (*drop)(FrameHosts&);
        void (*ask)(FrameHosts&);
        const char* name;
    } cases[] = {
        {[](FrameHosts& h) { h.exchange<lumetra::shell::DisplayPagesHost>(nullptr); },
         [](FrameHosts& h) { h.displayPages().zoom2D(120); }, "display pages"},
        {[](FrameHosts& h) { h.exchange<lumetra::shell::SystemSourcesHost>(nullptr); },
         [](FrameHosts& h) { (void)h.system().acLineStatus(); }, "system sources"},
        {[](FrameHosts& h) { h.exchange<lumetra::shell::ManualM2ReportHost>(nullptr); },
         [](FrameHosts& h) { (void)h.manualM2Report().manualLensChoice(); }, "manual M2 report"},
        {[](FrameHosts& h) { h.exchange<lumetra::shell::ContactSupportHost>(nullptr); },
         [](FrameHosts& h) { (void)h.contactSupport().documentsFolder(); }, "contact support"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        lumetra::assembly::installBeforeFrame();
        CLumetraView::setCameraSearchStarter({});
        c.drop(hosts);
        try {
            theApp.InitInstance({});
            ADD_FAILURE() << "the start-up made a frame without its host";
        } catch (const std::logic_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.name), std::string::npos) << e.what();
        }
        EXPECT_EQ(theApp.m_pMainFrame, nullptr);
        // Asked for, the missing host is an error too, never a step left out.
        EXPECT_THROW(c.ask(hosts), std::logic_error);
    }
}
