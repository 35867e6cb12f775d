// The manual M2 list in the program: beams of a simulated caustic added by hand at typed
// distances, the bench moved by the test as the stage would move it, and CALCULATE M2.

// The simulator's headers come before Qt's, whose keyword macros they would collide with.
#include "camera/usb/UsbBackend.h"
#include "simulators/SimulatedBus.h"

#include "camera/CCameraList.h"
#include "m2/CTabM2Manual.h"
#include "m2/CTabM2ManualCurve.h"
#include "platform/FileDialog.h"
#include "platform/GuiMessageDispatcher.h"
#include "platform/MessageBox.h"
#include "platform/MessageCall.h"
#include "shell/CLumetraApp.h"
#include "shell/CLumetraView.h"
#include "shell/CMainFrame.h"
#include "shell/COutlookBar.h"
#include "shell/UserMessages.h"
#include "shell/assembly/ApplicationAssembly.h"
#include "support/ProgramSurroundings.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using lumetra::platform::ScriptedResponder;
using lumetra::simulators::DeviceScenario;
using lumetra::simulators::SimulatedBus;
using lumetra::simulators::SimulatorScenario;

namespace {

// Upper limit for each wait, not a delay: a wait ends as soon as its condition holds.
constexpr auto kSlow = std::chrono::seconds(120);

// Runs the program on one simulated camera whose beam size follows the distance in bench.json. A
// test moves the bench by rewriting that file, waits for the exposure to settle, then works the
// page.
class ManualM2Program : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(home.isValid());
        surroundings.enter(home);
        qputenv("HOME", home.path().toUtf8());
        // Goes before openProgram, which makes the frame; the two OnFrame installs further down
        // need that frame to exist.
        lumetra::assembly::installStageBeforeFrame();
        // 100 GiB. The 64-bit operand matters: the same shift on a 32-bit int would overflow.
        system.freeDisk = std::uint64_t{100} << 30;
        lumetra::shell::frameHosts().install(system);

        bench = home.filePath("bench.json").toStdString();
        // The bench file exists before the camera that reads it is plugged in, and starts with the
        // beam off for the background capture.
        moveBench(250, false);
        DeviceScenario camera;
        camera.beam.noise = 0;
        camera.beam.background = 0;
        camera.beam.angle = 0;
        camera.beam.countsPerMs = 400;
        lumetra::simulators::BeamScenario::Caustic caustic;
        caustic.bench = bench;
        caustic.wavelengthNm = 1064;
        // Waist diameter in µm, waist position in mm and M2; the test expects these figures back
        // from the calculation.
        caustic.x = {100, 250, 1.3};
        caustic.y = {120, 252, 1.2};
        camera.beam.caustic = caustic;
        bus = lumetra::test::plugCameras({camera});
        // A fatal assertion inside a helper only leaves that helper, so this wrapper is what stops
        // SetUp before it dereferences a null frame.
        ASSERT_NO_FATAL_FAILURE(lumetra::test::openProgram(frame));
        lumetra::assembly::installAcquisitionOnFrame(*frame);
        lumetra::assembly::installManualM2OnFrame(*frame);
        ASSERT_NO_FATAL_FAILURE(lumetra::test::connectFirstCamera(*frame));
    }
    void TearDown() override {
        // GoogleTest runs TearDown even after SetUp failed, possibly before there was a frame.
        if (frame != nullptr) {
            frame->close();
        }
        surroundings.leave();
        EXPECT_TRUE(responder.unexpected().empty())
            << "unexpected box: " << responder.unexpected().front();
    }
    // As the stage simulator does: the new position replaces the file by rename.
    void moveBench(double distance, bool on) {
        const std::string temp = bench + ".new";
        // The unnamed stream is destroyed at the end of this statement, so the text is flushed and
        // closed before the rename. A reader finds the old position or the new one, never half a
        // file.
        std::ofstream(temp) << "{\"distance_mm\": " << distance
                            << ", \"beam_on\": " << (on ? "true" : "false") << "}\n";
        std::filesystem::rename(temp, bench);
    }
    // Frames processed after now, and the exposure settled on the beam they show.
    bool awaitExposure(CTabM2Manual* page) {
        // The count is taken after the bench has moved. Four more frames must be processed, so
        // with 57 now the wait lasts at least until 61, and a good peak left from the previous
        // position is not taken for the new one.
        const std::uint64_t from = frame->acquisition().m_framesProcessed.load();
        return surroundings.dispatcher().serveCallsUntil(
            [&] {
                const double peak = page->peakSaturation();
                return frame->acquisition().m_framesProcessed.load() >= from + 4 && peak > 60 &&
                       peak < 95;
            },
            kSlow);
    }
    void shoot(const QString& name, QWidget* widget) {
        // Does nothing unless the variable names a folder, so ordinary runs write no pictures.
        if (const char* folder = std::getenv("LUMETRA_M2_SCREENSHOTS")) {
            QApplication::processEvents();
            widget->grab().save(QDir(QString::fromUtf8(folder)).filePath(name));
        }
    }

    // Declared first and so destroyed last: the folder outlives the members that may use files in
    // it.
    QTemporaryDir home;
    std::string bench;
    ScriptedResponder responder;
    lumetra::test::AcquisitionSurroundings surroundings;
    lumetra::test::NullSystemSources system;
    std::shared_ptr<SimulatedBus> bus;
    CMainFrame* frame = nullptr;
};

TEST_F(ManualM2Program, NineBeamsAddedByHandGiveTheCausticsM2) {
    CLumetraView* view = frame->GetActiveView();
    // The OR keeps the pages already visible and adds the manual one.
    view->ShowTabs(view->m_nVisiblePages | CLumetraView::kM2Manual, CLumetraView::kM2Manual);
    CTabM2Manual* page = manualM2PageOf(view);
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(surroundings.dispatcher().serveCallsUntil(
        [this] { return frame->acquisition().m_bCapturing != 0; }, kSlow));

    // The background, with the bench's beam off.
    frame->StartBackgroundCapture();
    // The loop below switches the beam on, so the background must be complete by here or it would
    // contain the beam.
    ASSERT_TRUE(surroundings.dispatcher().serveCallsUntil(
        [this] {
            return frame->acquisition().m_haveBackground != 0 &&
                   frame->acquisition().m_backgroundCountdown == 0;
        },
        kSlow));
    page->switchAutoExposureOn();

    // Nine positions, 230 to 270, on both sides of the waists at 250 and 252. Whole-number steps
    // are exact in a double, so 270 is reached.
    for (double z = 230; z <= 270; z += 5) {
        moveBench(z, true);
        ASSERT_TRUE(awaitExposure(page)) << z << " mm, peak " << page->peakSaturation();
        page->itemAs<QLineEdit>(1251)->setText(QString::number(z, 'f', 2));
        page->OnBnClickedAdd();
    }
    ASSERT_EQ(page->list().m_beams.size(), 9u);
    // At 230 mm the beam is 20 mm from its waist. The full divergence is 4 * 1.3 * 1.064 µm / (pi
    // * 100 µm) = 0.01761 rad, which adds 352.2 µm over that distance: sqrt(100² + 352.2²) = 366.1
    // µm.
    EXPECT_NEAR(page->list().m_beams.front().m_dWidthX, 366.1, 366.1 * 0.02);

    shoot("manual-m2-page.png", frame);
    page->OnBnClickedCalculateM2();
    EXPECT_EQ(frame->acquisition().m_bCapturing, 0);
    const M2ResultRecord& r = frame->m2Session().results().m_results;
    EXPECT_NEAR(r.m_x.m_dM2, 1.3, 1.3 * 0.02);
    EXPECT_NEAR(r.m_y.m_dM2, 1.2, 1.2 * 0.02);
    // The results are in metres, hence the factors to mm here and to µm below.
    EXPECT_NEAR(r.m_x.m_dZ0After * 1000, 250, 1);
    EXPECT_NEAR(r.m_x.m_dD0After * 1e6, 100, 3);
    EXPECT_EQ(frame->m2Session().results().m_listResults, 1);
    // The results went with the current image, and the curve shows the nine beams.
    EXPECT_NEAR(frame->acquisition().m_currentImage.m_m2X, r.m_x.m_dM2, 1e-12);
    auto* curve = qobject_cast<CTabM2ManualCurve*>(frame->displayPage(CMainFrame::kM2Page));
    ASSERT_NE(curve, nullptr);
    EXPECT_EQ(curve->graph().m_rows.size(), 9u);
    EXPECT_EQ(frame->outlookBar()->activePage(), CMainFrame::kM2Page);
    shoot("manual-m2-curve.png", frame);
    view->ShowTabs(view->m_nVisiblePages | CLumetraView::kM2Results, CLumetraView::kM2Results);
    shoot("manual-m2-results.png", frame);

    // Saved and loaded again: the same rows, in ascending distance, with their images.
    lumetra::platform::ScriptedFileDialog dialogs;
    const std::string file = home.filePath("beams.m2nvx").toStdString();
    dialogs.choose(file);
    page->SaveBeamFile();
    ASSERT_TRUE(std::filesystem::exists(file));
    // A copy, because ClearAll empties the page's own list.
    const std::vector<CM2ManualDiameters> saved = page->list().m_beams;
    page->ClearAll();
    EXPECT_TRUE(page->list().m_beams.empty());
    // As a dropped file or the command line sends it: UTF-16, in quotes.
    const QString quoted = QStringLiteral("\"%1\"").arg(QString::fromStdString(file));
    // The message carries only a pointer into quoted, which must stay alive and unchanged until
    // the handler is done; the list is checked straight afterwards.
    lumetra::platform::sendMessage(page->receiver(), UM_M2_OPEN_FILE_PATH, 0,
                                   reinterpret_cast<std::intptr_t>(quoted.utf16()));
    // Fatal on a wrong count, since the loop indexes the loaded list by the saved one's size.
    ASSERT_EQ(page->list().m_beams.size(), 9u);
    for (std::size_t i = 0; i < saved.size(); ++i) {
        EXPECT_DOUBLE_EQ(page->list().m_beams[i].m_dDistance, saved[i].m_dDistance);
        EXPECT_DOUBLE_EQ(page->list().m_beams[i].m_dWidthX, saved[i].m_dWidthX);
    }
    EXPECT_EQ(frame->m2Session().imageList().entries().size(), 9u);
    EXPECT_EQ(frame->windowTitle(), QStringLiteral("PC-Lumetra - 123456 : beams.m2nvx"));
}

} // namespace
