// The M2 mode switches and the M2 tools in the assembled program, on a simulated camera whose
// capture is stopped once it is connected.
#include "camera/usb/UsbBackend.h"
#include "simulators/SimulatedBus.h"
#include "simulators/SimulatedCamera.h"

#include "analysis/CTabMeasure.h"
#include "camera/CCameraDevice.h"
#include "camera/CCameraList.h"
#include "camera/CTabCamSetup.h"
#include "m2/CTabM2Beams.h"
#include "m2/CTabM2Calibration.h"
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
#include "shell/COutlookBar.h"
#include "shell/assembly/ApplicationAssembly.h"
#include "shell/ribbon/RibbonBar.h"
#include "support/ClosedPort.h"
#include "support/ProgramSurroundings.h"

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QRadioButton>
#include <QSettings>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using lumetra::platform::BoxAnswer;
using lumetra::platform::ScriptedResponder;
using lumetra::simulators::DeviceScenario;
using lumetra::simulators::SimulatedBus;
using lumetra::simulators::SimulatorScenario;

namespace {

// Each label ends in a space and a tab. The labels are compared as whole strings, so an expected
// label written without both characters never matches.
const QStringList kHomeTabs = {"Home \t", "Setup \t", "Data Acquisition \t"};

// The mode's tabs are appended after the three home tabs. List equality covers order and count, so
// a missing, extra or moved tab fails the test.
QStringList withTabs(const QStringList& m2Tabs) {
    return kHomeTabs + m2Tabs;
}

// Each test begins with a connected camera, one frame already measured and capture stopped. A test
// sends menu commands through the frame's OnCommand, then reads the effect back from the M2
// session, the acquisition, the tabs and the pages. A message box must be scripted on the
// responder before the command that raises it, because TearDown fails the test on a box that was
// not expected.
class M2Modes : public lumetra::test::ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        // The camera is plugged in before the program opens, so that there is one to connect.
        // ASSERT_NO_FATAL_FAILURE is needed around the helpers because a fatal failure inside one
        // returns only from that helper; without it SetUp would go on with a frame that may not be
        // usable.
        bus = lumetra::test::plugCameras({quietCamera()});
        ASSERT_NO_FATAL_FAILURE(lumetra::test::openProgram(frame));
        view = frame->GetActiveView();
        ASSERT_NO_FATAL_FAILURE(lumetra::test::connectFirstCamera(*frame));
        // A measured frame, then still images from here on.
        ASSERT_TRUE(serveUntil([this] { return measure()->model().results().dSigmaX > 0; }));
        // Still images from here on: the switches then work on the shown image at once.
        if (frame->acquisition().m_bCapturing != 0) {
            frame->OnStartStopCapture();
        }
        // The thread that delivers frames ends first, then the one that processes them. After this
        // the current image and its results stay put, so a test can plant a value in the image or
        // compare results exactly without a new frame replacing them.
        GetCurrentCamera()->JoinCaptureThread();
        frame->acquisition().stopProcessingThread();
        ASSERT_EQ(frame->acquisition().m_bCapturing, 0);
    }
    void TearDown() override {
        // The base class closes the program first, so a box raised while closing is caught as
        // well. The streamed front() runs only when the check fails, so it is never called on an
        // empty list.
        ProgramTest::TearDown();
        EXPECT_TRUE(responder.unexpected().empty())
            << "unexpected box: " << responder.unexpected().front();
    }

    CTabCamSetup* setup() const {
        return qobject_cast<CTabCamSetup*>(view->page(CLumetraView::kCamSetup));
    }
    CTabMeasure* measure() const {
        return qobject_cast<CTabMeasure*>(view->page(CLumetraView::kHome));
    }
    // True only when all three lists are enabled. A false result means that at least one is off,
    // not that all three are.
    bool listsEnabled() const {
        using namespace lumetra::res::measure;
        return measure()->item(kDefinitionList)->isEnabled() &&
               measure()->item(kCenterList)->isEnabled() &&
               measure()->item(kOrientationList)->isEnabled();
    }
    // Key presses reach only a shown page.
    void showPage(QWidget* page) {
        // A widget counts as visible only when its window is shown too, so the frame is shown and
        // exposed before the tab is chosen. ASSERT macros return without a value, which is why
        // this helper must stay void.
        frame->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
        view->tabs()->setCurrentWidget(page);
        ASSERT_TRUE(page->isVisible());
    }
    // The indices come out in ascending order, so an expected list must name its pages in
    // ascending order as well.
    std::vector<int> visibleDisplayPages() const {
        std::vector<int> pages;
        for (int i = 0; i < frame->outlookBar()->pageCount(); ++i) {
            if (frame->outlookBar()->isPageVisible(i)) {
                pages.push_back(i);
            }
        }
        return pages;
    }
};

// Real Time with the divergence and relative-position pages shown: both go, then the mode's
// tabs and display pages come; leaving zeroes the image's lens calibration value.
TEST_F(M2Modes, RealTimeHidesTheOptionalPagesAndShowsItsLayout) {
    // Both pages must be on at the start, or the zeros checked after the command would prove
    // nothing.
    ASSERT_EQ(frame->optionPages().divergence, 1);
    ASSERT_EQ(frame->optionPages().relative, 1);
    frame->OnCommand(ID_M2_REAL_TIME);
    EXPECT_EQ(frame->optionPages().divergence, 0);
    EXPECT_EQ(frame->optionPages().relative, 0);
    EXPECT_EQ(frame->m2Session().realTime(), 1);
    // This flag goes to 1 here and also when saved results are shown; which mode is in force is
    // told by the session's own flags.
    EXPECT_EQ(frame->acquisition().m_m2AccessoryMode, 1);
    EXPECT_EQ(view->tabLabels(), withTabs({"Parameters \t", "Results \t", "Beams \t"}));
    EXPECT_EQ(visibleDisplayPages(), (std::vector<int>{CMainFrame::k3DPage, CMainFrame::k2DPage,
                                                       CMainFrame::kM2CurvePage}));
    EXPECT_FALSE(listsEnabled());
    EXPECT_TRUE(setup()->model().m_m2Layout);
    EXPECT_TRUE(measure()->model().m2Layout());

    // Any nonzero value would do: it is planted so that the 0 checked below can only come from
    // leaving the mode. It survives until then because capture is stopped and no new image
    // arrives.
    frame->acquisition().m_currentImage.m_lensCal0 = 532.0f;
    // This command leaves the mode in force. It ends Real Time here and the saved results in a
    // later test, and with no mode on it just enables the lists.
    frame->OnCommand(ID_M2_MODE);
    EXPECT_EQ(frame->m2Session().realTime(), 0);
    EXPECT_EQ(frame->acquisition().m_m2AccessoryMode, 0);
    EXPECT_EQ(frame->acquisition().m_currentImage.m_lensCal0, 0.0f);
    EXPECT_EQ(view->tabLabels(), kHomeTabs);
    EXPECT_TRUE(listsEnabled());
    EXPECT_FALSE(frame->outlookBar()->isPageVisible(CMainFrame::kM2CurvePage));
    EXPECT_FALSE(setup()->model().m_m2Layout);
}

TEST_F(M2Modes, MovingStageCalibrationShowsTheCalibrationTab) {
    frame->OnCommand(ID_M2_STAGE_CALIBRATION);
    EXPECT_EQ(frame->m2Session().stageCalibration(), 1);
    EXPECT_EQ(view->tabLabels(), withTabs({"Calibration \t", "Results \t", "Beams \t"}));
    // Entering must also select the Calibration tab, not merely add it to the row.
    EXPECT_EQ(view->tabs()->currentWidget(), view->page(CLumetraView::kM2Calibration));
    // The same command enters and leaves: the first call sets the stage calibration flag, the
    // second brings the accessory mode back to 0 without ID_M2_MODE.
    frame->OnCommand(ID_M2_STAGE_CALIBRATION);
    EXPECT_EQ(frame->acquisition().m_m2AccessoryMode, 0);
}

// A live camera reading a reduced area or binning its pixels keeps every mode off, with the
// reason; a file image enters at any resolution.
TEST_F(M2Modes, PrepareM2ModeRefusesAndChangesNothing) {
    // A reference to the page's own model, so the selections below change the settings that the
    // mode switch checks.
    auto& s = setup()->model();
    frame->OnCommand(ID_HIDE_ALL_OPTIONS);
    s.SelectActiveArea1024();
    ASSERT_EQ(s.m_fullOrCustomArea, 0);
    // Taken after the area is reduced, so a difference found later can only come from a refused
    // command.
    const QStringList tabs = view->tabLabels();
    responder.expect("M2 mode is only work in full resolution.", BoxAnswer::Ok);
    frame->OnCommand(ID_M2_STAGE_CALIBRATION);
    EXPECT_EQ(frame->m2Session().stageCalibration(), 0);
    EXPECT_EQ(frame->acquisition().m_m2AccessoryMode, 0);
    EXPECT_EQ(view->tabLabels(), tabs);
    EXPECT_TRUE(listsEnabled());

    // The full sensor is put back first, so that the second refusal is caused by averaging alone
    // and brings its own message.
    s.SelectFullSensor();
    s.SelectAddressingAverage();
    ASSERT_NE(s.m_averagePixelsSelected, 0);
    responder.expect("M2 mode is not working in decimate or averaging mode.", BoxAnswer::Ok);
    frame->OnCommand(ID_M2_REAL_TIME);
    EXPECT_EQ(frame->m2Session().realTime(), 0);
    EXPECT_EQ(view->tabLabels(), tabs);
    // One box for each refusal. The count is checked again at the end, where it must still be 2.
    EXPECT_EQ(responder.shown().size(), 2u);

    // The area is reduced again, as in the first refusal, but the images now count as coming from
    // a file. The mode is entered and no third box appears.
    frame->files().m_imagesFromFile = true;
    s.SelectActiveArea1024();
    frame->OnCommand(ID_M2_REAL_TIME);
    EXPECT_EQ(frame->m2Session().realTime(), 1);
    EXPECT_EQ(responder.shown().size(), 2u);
}

TEST_F(M2Modes, LeavingWithNoModeOnlyEnablesTheLists) {
    using namespace lumetra::res::measure;
    // The lists are disabled by hand, with no mode entered, to show that the command enables them
    // whether or not there is a mode to leave.
    for (int id : {kDefinitionList, kCenterList, kOrientationList}) {
        measure()->item(id)->setEnabled(false);
    }
    const QStringList tabs = view->tabLabels();
    frame->OnCommand(ID_M2_MODE);
    EXPECT_TRUE(listsEnabled());
    EXPECT_EQ(view->tabLabels(), tabs);
    EXPECT_EQ(frame->acquisition().m_m2AccessoryMode, 0);
}

// "Save beam diameter": refused on live images without background subtraction; a file image
// needs none. Calibration At Lens then enters.
TEST_F(M2Modes, SavedLensDiametersOpenTheCalibrationAtLens) {
    // Nothing has been saved yet in this session, so the mode is refused and its flag stays 0.
    responder.expect("A beam diameter at lens must be saved", BoxAnswer::Ok);
    frame->OnCommand(ID_M2_CALIBRATION_AT_LENS);
    EXPECT_EQ(frame->m2Session().lensCalibration(), 0);

    frame->acquisition().m_subtractBackground = 0;
    responder.expect("Please make a subtract background", BoxAnswer::Ok);
    frame->OnCommand(ID_M2_SAVE_LENS_DIAMETER);
    // The refused save leaves the diameter at -1, its value while nothing has been saved.
    EXPECT_EQ(frame->m2Session().lensDiameterX(), -1.0);

    // Background subtraction stays off; only the source of the image changes, so that alone lifts
    // the refusal.
    frame->files().m_imagesFromFile = true;
    responder.expect("Beam diameter has been saved", BoxAnswer::Ok);
    frame->OnCommand(ID_M2_SAVE_LENS_DIAMETER);
    // Exact equality is meant: the saved diameter is the measured one, and with capture stopped
    // the measurement cannot change in between. The check against 0 below rules out a match
    // between two empty values.
    EXPECT_EQ(frame->m2Session().lensDiameterX(), measure()->model().results().dSigmaX);
    EXPECT_GT(frame->m2Session().lensDiameterX(), 0);
    frame->OnCommand(ID_M2_CALIBRATION_AT_LENS);
    EXPECT_EQ(frame->m2Session().lensCalibration(), 1);
    EXPECT_EQ(view->tabLabels(), withTabs({"Parameters \t", "Results \t", "Beams \t"}));
}

TEST_F(M2Modes, ShowSavedShowsTheResultsOfTheImage) {
    frame->OnCommand(ID_M2_SHOW_SAVED);
    EXPECT_EQ(frame->m2Session().showSaved(), 1);
    EXPECT_EQ(frame->acquisition().m_m2AccessoryMode, 1);
    // Saved results need no parameters or beams, so Results is the one tab added.
    EXPECT_EQ(view->tabLabels(), withTabs({"Results \t"}));
    EXPECT_EQ(frame->m2Session().results().m_resultsShown, 1);
    EXPECT_TRUE(frame->m2Session().calibration().m_calibrationActive);
    frame->OnCommand(ID_M2_MODE);
    EXPECT_EQ(frame->m2Session().showSaved(), 0);
    // Leaving resets both the mode's flag and the mark that results are on show.
    EXPECT_EQ(frame->m2Session().results().m_resultsShown, 0);
}

// Opening the M2 tools: 10 bits become 12, a 5-slot buffer grows to 10 keeping its images.
TEST_F(M2Modes, OpeningTheToolsPutsTheCameraIntoItsM2State) {
    // The camera is set to a depth other than 12 bits, so that the change made by the tools can be
    // seen.
    setup()->SetAdcBits(10);
    ASSERT_EQ(GetCurrentCamera()->m_bits, 10);
    frame->acquisition().m_imageBuffer.SetCapacity(5);
    // Two images go into the 5 slots. After the buffer grows to 10 the count must still be 2, so a
    // resize that empties the buffer fails here.
    frame->acquisition().m_imageBuffer.Add(frame->acquisition().m_currentImage);
    frame->acquisition().m_imageBuffer.Add(frame->acquisition().m_currentImage);
    frame->OnCommand(ID_BUTTON_M2_TOOLS);
    EXPECT_EQ(frame->m2Session().toolsOpen(), 1);
    EXPECT_EQ(GetCurrentCamera()->m_bits, 12);
    EXPECT_EQ(frame->acquisition().m_imageBuffer.GetCapacity(), 10);
    EXPECT_EQ(frame->acquisition().m_imageBuffer.GetCount(), 2);
    // The ribbon's size edit must follow the buffer, or the user would see the old capacity.
    EXPECT_EQ(frame->GetRibbonEditInt(ID_EDIT_IMG_SIZE), 10);
    EXPECT_EQ(GetCurrentCamera()->m_averaging, 5);
    EXPECT_EQ(GetCurrentCamera()->m_rotation, 90);
    EXPECT_TRUE(GetCurrentCamera()->m_autoExposure);
    EXPECT_FALSE(measure()->item(lumetra::res::measure::kCenterList)->isEnabled());
    EXPECT_EQ(view->tabs()->currentWidget(), view->page(CLumetraView::kM2Manual));

    frame->OnCommand(ID_BUTTON_M2_TOOLS);
    EXPECT_EQ(frame->m2Session().toolsOpen(), 0);
    EXPECT_TRUE(measure()->item(lumetra::res::measure::kCenterList)->isEnabled());

    // The buffer is only ever raised to 10, not set to it: 5 became 10 above, while 20 stays 20.
    frame->acquisition().m_imageBuffer.SetCapacity(20);
    frame->OnCommand(ID_BUTTON_M2_TOOLS);
    EXPECT_EQ(frame->acquisition().m_imageBuffer.GetCapacity(), 20);
}

// The tools choose the centred 1024 x 1024 area: the set-up page shows that choice, as a click on
// its radio would, and a saved image has the area the page shows.
TEST_F(M2Modes, TheSetupPageShowsTheAreaTheToolsChoose) {
    namespace camsetup = lumetra::res::camsetup;
    // The ribbon is refreshed before the button is used, because click() does nothing on a
    // disabled button. Going through the widget also covers the path from the ribbon to the
    // command.
    frame->refreshRibbon();
    RibbonElement* tools = frame->ribbon()->element(ID_BUTTON_M2_TOOLS);
    ASSERT_TRUE(tools->isEnabled());
    qobject_cast<QAbstractButton*>(tools->widget())->click();
    ASSERT_EQ(frame->m2Session().toolsOpen(), 1);
    EXPECT_TRUE(setup()->itemAs<QRadioButton>(camsetup::kArea1024)->isChecked());
    EXPECT_FALSE(setup()->itemAs<QRadioButton>(camsetup::kAreaFull)->isChecked());
    EXPECT_TRUE(setup()->itemAs<QAbstractButton>(camsetup::kCenter)->isChecked());
    // The model is checked along with the buttons, since the buttons could show the new area while
    // the model still held the old one.
    EXPECT_EQ(setup()->model().m_areaPreset, 4);
    EXPECT_EQ(setup()->model().m_areaWidth, 1024);
}

// With "Advanced" the tools leave the averaging, the area, the rotation, the exposure mode and
// the measure page's lists as they were; closing the tools clears it.
TEST_F(M2Modes, AdvancedToolsLeaveTheSettings) {
    responder.expect("Please be aware", BoxAnswer::Ok);
    frame->OnCommand(ID_BUTTON_M2_ADVANCED);
    ASSERT_EQ(frame->m2Session().advanced(), 1);
    // Auto exposure is turned off because opening the tools without "Advanced" turns it on. If the
    // tools ignored the flag, the check below would see it back on.
    setup()->SetAutoExposure(false);
    measure()->SetDefinitionSelection(2);
    const int averaging = GetCurrentCamera()->m_averaging;
    const int rotation = GetCurrentCamera()->m_rotation;
    const int preset = setup()->model().m_areaPreset;
    frame->OnCommand(ID_BUTTON_M2_TOOLS);
    EXPECT_EQ(GetCurrentCamera()->m_averaging, averaging);
    EXPECT_EQ(GetCurrentCamera()->m_rotation, rotation);
    EXPECT_EQ(setup()->model().m_areaPreset, preset);
    EXPECT_FALSE(GetCurrentCamera()->m_autoExposure);
    EXPECT_EQ(measure()->model().definition(), 2);
    // "Advanced" lasts for one opening: closing the tools sets it to 0, so it has to be chosen
    // again for the next.
    frame->OnCommand(ID_BUTTON_M2_TOOLS);
    EXPECT_EQ(frame->m2Session().advanced(), 0);
}

// The calibration page in its mode: a step edit takes "-5" as 1; the golden file calibrates it.
TEST_F(M2Modes, CalibrationPageStepsAndItsFile) {
    using namespace lumetra::res::m2calibration;
    frame->OnCommand(ID_M2_STAGE_CALIBRATION);
    auto* page = qobject_cast<CTabM2Calibration*>(view->page(CLumetraView::kM2Calibration));
    ASSERT_NE(page, nullptr);
    showPage(page);
    auto* wavelength = page->itemAs<QLineEdit>(kWavelength);
    ASSERT_TRUE(wavelength->isEnabled());
    // The edit is corrected in both places: the model holds 1 and the text is rewritten to "1".
    // Accepting the value then locks this field and opens the focal length, so the steps are taken
    // in order.
    enter(wavelength, "-5");
    ASSERT_EQ(page->model().m_wavelength, 1.0f);
    EXPECT_EQ(wavelength->text(), "1");
    EXPECT_FALSE(wavelength->isEnabled());
    EXPECT_TRUE(page->itemAs<QLineEdit>(kFocalLength)->isEnabled());

    responder.expect("A minimum of 5 beams must be detected", BoxAnswer::Ok);
    double mX = 1, mY = 1;
    frame->m2Session().calculateWithLens({}, mX, mY); // no spots: no valid fit
    page->model().OnBnClickedMeasure1();
    // The refused measurement is not counted.
    EXPECT_EQ(page->model().m_count1, 0);

    lumetra::platform::ScriptedFileDialog files;
    // The file is chosen before the click, because the load button asks for it while click() is
    // still running.
    files.choose(LUMETRA_FIXTURES_DIR "/m2/moving-stage.m2");
    page->itemAs<QAbstractButton>(kLoad)->click();
    EXPECT_EQ(page->model().m_calibrated, 1);
    EXPECT_EQ(page->itemAs<QLineEdit>(kAverage1)->text(), "5740.625");
    EXPECT_EQ(page->itemAs<QLineEdit>(kMoveDistance)->text(), "10.000");
    EXPECT_EQ(page->itemAs<QLineEdit>(kAverage2)->text(), "5121.875");
    EXPECT_TRUE(frame->m2Session().calibration().m_calibrationActive);
    // Exact comparison works here because 481.25 has an exact binary form. Loading the file sets
    // the session's calibration and puts the results on show, not just the page's texts.
    EXPECT_EQ(frame->m2Session().calibration().m_referencePosition, 481.25);
    EXPECT_EQ(frame->m2Session().results().m_resultsShown, 1);
}

// The beams page's area edits keep to the image; a double click does nothing while manual
// areas are off.
TEST_F(M2Modes, BeamsPageClampsItsAreaAndIgnoresDoubleClicks) {
    using namespace lumetra::res::m2beams;
    frame->OnCommand(ID_M2_STAGE_CALIBRATION);
    auto* page = qobject_cast<CTabM2Beams*>(view->page(CLumetraView::kM2Beams));
    ASSERT_NE(page, nullptr);
    showPage(page);
    auto* left = page->itemAs<QLineEdit>(kLeft);
    // A valid value is entered first and must stay, so that the "0" after "-3" is known to be a
    // correction and not a leftover. The right edge is tested the same way: 100 stays and 5000
    // becomes 2048.
    enter(left, "7");
    ASSERT_EQ(left->text(), "7");
    enter(left, "-3");
    EXPECT_EQ(left->text(), "0");
    auto* right = page->itemAs<QLineEdit>(kRight);
    enter(right, "100");
    ASSERT_EQ(right->text(), "100");
    enter(right, "5000");
    EXPECT_EQ(right->text(), "2048");

    int steps = 0;
    // The signal is counted by a lambda that runs inside the emit when the frame's own thread
    // sends it, so the count is up to date as soon as the double click returns.
    QObject::connect(frame, &CMainFrame::m2StepShown, frame, [&] { ++steps; });
    page->OnDoubleClickList(0);
    EXPECT_EQ(steps, 0);
}

} // namespace
