// The assembled program on the simulated camera, driven through its ribbon and its pages: what the
// measure page's settings leave in the current record and in a saved image, what the set-up page
// offers with the M2 tools open, and which frames the 2D page shows in the M2 multiple-exposure
// mode.

// The simulator's headers come before Qt's, whose keyword macros they would collide with.
#include "camera/usb/UsbBackend.h"
#include "simulators/SimulatedBus.h"
#include "simulators/SimulatedCamera.h"

#include "analysis/CTabMeasure.h"
#include "camera/CCameraDevice.h"
#include "camera/CCameraList.h"
#include "camera/CTabCamSetup.h"
#include "display/CTab2D.h"
#include "files/ImageFile.h"
#include "m2/CTabM2Beams.h"
#include "platform/FileDialog.h"
#include "platform/GuiMessageDispatcher.h"
#include "platform/MessageBox.h"
#include "resources/CommandIds.h"
#include "resources/TabCamSetupIds.h"
#include "resources/TabM2CalibrationIds.h"
#include "resources/TabMeasureIds.h"
#include "shell/CLumetraApp.h"
#include "shell/CLumetraView.h"
#include "shell/CMainFrame.h"
#include "shell/assembly/ApplicationAssembly.h"
#include "shell/ribbon/RibbonBar.h"
#include "support/ProgramSurroundings.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QSettings>
#include <QTableWidget>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

using lumetra::platform::BoxAnswer;
using lumetra::platform::ScriptedResponder;
using lumetra::simulators::DeviceScenario;
using lumetra::simulators::M2Scenario;
using lumetra::simulators::SimulatedBus;
using lumetra::simulators::SimulatorScenario;
namespace measure = lumetra::res::measure;
namespace camsetup = lumetra::res::camsetup;

namespace {

class Program : public lumetra::test::ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        responder.expect("", BoxAnswer::Ok);
    }
    // The ribbon's Start/Stop, then the acquisition threads' end.
    void stopCapture() {
        press(ID_RIBBON_CAPTURE);
        ASSERT_TRUE(serveUntil([&] { return frame->acquisition().m_bCapturing == 0; }));
        GetCurrentCamera()->JoinCaptureThread();
        frame->acquisition().stopProcessingThread();
    }
    CTabMeasure* homePage() const {
        return qobject_cast<CTabMeasure*>(view->page(CLumetraView::kHome));
    }
    CTabCamSetup* setupPage() const {
        return qobject_cast<CTabCamSetup*>(view->page(CLumetraView::kCamSetup));
    }
    QString shown(int id) const { return homePage()->itemAs<QLineEdit>(id)->text(); }
    // Serves until the page's dsigma X box shows a diameter, and the newest one the page has
    // (the boxes follow the measurements on the next screen refresh), and returns it.
    QString shownDiameter() {
        serveUntil([&] {
            const QString text = shown(measure::kDSigmaX);
            return text.toDouble() > 0.0 &&
                   text.toStdString() == homePage()->model().display().texts.at(measure::kDSigmaX);
        });
        return shown(measure::kDSigmaX);
    }
};

} // namespace

// "Custom (%)" 50 on the measure page: the quick-saved image carries 50 %, and opened again after
// the level was changed it brings 50 % back into the page's edit and measures the diameter the
// page showed before the save.
TEST_F(Program, CustomLevelTravelsWithTheSavedImage) {
    start();
    ASSERT_TRUE(awaitFrames(2));
    CTabMeasure* page = homePage();
    ASSERT_NE(page, nullptr);
    choose(page->itemAs<QComboBox>(measure::kDefinitionList), measure::kCustomPercent);
    enter(page->itemAs<QLineEdit>(measure::kCustomPercentEdit), "50");
    ASSERT_EQ(page->itemAs<QLineEdit>(measure::kCustomPercentEdit)->text(), "50.000");
    // Frames measured before the change may still be on their way.
    ASSERT_TRUE(awaitFrames(3));
    stopCapture();
    const QString before = shownDiameter();
    ASSERT_GT(before.toDouble(), 0.0);
    EXPECT_FLOAT_EQ(frame->acquisition().m_currentImage.m_customPercent, 50.0f);

    press(ID_RIBBON_SAVE_QUICK);
    const auto saved = lumetra::files::readImageFile(frame->m2Session().lastSaved().imagePath);
    ASSERT_TRUE(saved.ok) << saved.error;
    EXPECT_FLOAT_EQ(saved.buffer.GetAt(0).m_customPercent, 50.0f);

    // Another level measures the beam wider: the open must bring 50 % back, not keep this one.
    enter(page->itemAs<QLineEdit>(measure::kCustomPercentEdit), "10");
    ASSERT_TRUE(serveUntil([&] { return shown(measure::kDSigmaX) != before; }));

    lumetra::platform::ScriptedFileDialog dialogs;
    dialogs.choose(frame->m2Session().lastSaved().imagePath);
    press(ID_RIBBON_OPEN_FILE);
    EXPECT_EQ(page->itemAs<QLineEdit>(measure::kCustomPercentEdit)->text(), "50.000");
    EXPECT_TRUE(serveUntil([&] { return shown(measure::kDSigmaX) == before; }))
        << "before the save " << before.toStdString() << ", opened "
        << shown(measure::kDSigmaX).toStdString();
    EXPECT_FLOAT_EQ(frame->acquisition().m_currentImage.m_customPercent, 50.0f);
}

// With the M2 tools open the set-up page does not offer 10 bit; closed again, it does.
TEST_F(Program, TenBitIsNotOfferedWithTheM2ToolsOpen) {
    start();
    ASSERT_TRUE(awaitFrames(1));
    stopCapture();
    auto* tenBit = setupPage()->itemAs<QAbstractButton>(camsetup::kAdc10);
    ASSERT_NE(tenBit, nullptr);
    ASSERT_TRUE(tenBit->isEnabled());
    // The page applies its rules again on its 300 ms timer.
    press(ID_BUTTON_M2_TOOLS);
    ASSERT_EQ(frame->m2Session().toolsOpen(), 1);
    EXPECT_TRUE(serveUntil([&] { return !tenBit->isEnabled(); }));
    press(ID_BUTTON_M2_TOOLS);
    ASSERT_EQ(frame->m2Session().toolsOpen(), 0);
    EXPECT_TRUE(serveUntil([&] { return tenBit->isEnabled(); }));
}

// Real Time M2 with "Enable multiple automatic exposure time detection": the frames cycle through
// the exposure entries of the three listed beams, and only those of the entry whose row is
// selected on the beams page reach the 2D view, one frame in three.
TEST_F(Program, MultipleExposureShowsTheSelectedEntryOnly) {
    namespace m2beams = lumetra::res::m2beams;
    DeviceScenario device = quietCamera();
    device.m2 = M2Scenario{};
    device.m2->spots = 3;
    device.m2->spacing = 500;
    start(device);
    ASSERT_TRUE(awaitFrames(2));
    press(ID_M2_REAL_TIME);
    ASSERT_EQ(frame->acquisition().m_m2AccessoryMode, 1);
    auto* beams = qobject_cast<CTabM2Beams*>(view->page(CLumetraView::kM2Beams));
    ASSERT_NE(beams, nullptr);
    // The automatic detection lists the accessory's three spots.
    ASSERT_TRUE(serveUntil([&] { return beams->list()->rowCount() == 3; }))
        << beams->list()->rowCount() << " rows";
    // Clicked as the user clicks it: once the page shows it enabled (a click on a disabled box
    // does nothing).
    auto* multiple = beams->itemAs<QAbstractButton>(m2beams::kMultipleExposure);
    ASSERT_TRUE(serveUntil([&] { return multiple->isEnabled(); }))
        << "the multiple exposure box stays disabled; the main window "
        << (frame->isEnabled() ? "is enabled" : "is disabled");
    multiple->click();
    ASSERT_EQ(frame->acquisition().m_m2MultiExposure, 1);
    beams->list()->selectRow(1);
    EXPECT_EQ(frame->acquisition().m_m2ShownExposureEntry, 1);

    // Past the frames already on their way, a whole number of rounds through the three entries.
    ASSERT_TRUE(awaitFrames(4));
    const auto processedBefore = frame->acquisition().m_framesProcessed.load();
    const int offeredBefore = frame->tab2D()->offeredFrames();
    // Frames processed, not only sent: under load the camera's frames run ahead of the
    // processing thread.
    ASSERT_TRUE(serveUntil(
        [&] { return frame->acquisition().m_framesProcessed.load() >= processedBefore + 18; }));
    const auto processed =
        static_cast<int>(frame->acquisition().m_framesProcessed.load() - processedBefore);
    const int offered = frame->tab2D()->offeredFrames() - offeredBefore;
    EXPECT_GE(processed, 18);
    EXPECT_GT(offered, 0);
    // One entry of three, give or take the rounds cut at either end.
    EXPECT_LE(offered, processed / 3 + 2) << offered << " of " << processed << " frames shown";
    EXPECT_GE(offered, processed / 3 - 2) << offered << " of " << processed << " frames shown";
}
