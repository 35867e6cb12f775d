/*
 * Starts the whole application through theApp.InitInstance and checks the main frame from outside:
 * its windows, tabs, messages, keys, remote pipes and close. The fixture supplies a temporary
 * home, scripted answers to message boxes and a private runtime folder. Tests swap parts of the
 * program by installing host objects, usually before InitInstance, and read results from the frame
 * or from locals the hosts write to by reference. Where a worker thread sends the frame a message,
 * the test's own thread must keep processing events, since the worker waits for an answer given
 * there. frame->close() runs the shutdown sequence; ExitInstance then removes the frame.
 */
#include "analysis/CTabTracking.h"
#include "analysis/CTabXY.h"
#include "camera/CImageBuffer.h"
#include "camera/CImageRecord.h"
#include "display/CTab2D.h"
#include "display/CTab3D.h"
#include "display/View2DGeometry.h"
#include "platform/Archive.h"
#include "platform/GuiMessageDispatcher.h"
#include "platform/MessageBox.h"
#include "platform/NamedEvent.h"
#include "resources/CommandIds.h"
#include "shell/CLumetraApp.h"
#include "shell/CLumetraView.h"
#include "shell/CMainFrame.h"
#include "shell/COutlookBar.h"
#include "shell/M2FolderLock.h"
#include "shell/UserMessages.h"
#include "shell/assembly/ApplicationAssembly.h"
#include "shell/assembly/RemoteAssembly.h"
#include "shell/remote/FakePipeContext.h"
#include "shell/remote/PipeClient.h"
#include "shell/remote/PipeSocket.h"
#include "shell/remote/RemoteControl.h"
#include "shell/ribbon/RibbonBar.h"
#include "support/FrameSurroundings.h"
#include "support/NullFrameHosts.h"
#include "support/NullRemoteHosts.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

using lumetra::platform::BoxAnswer;
using lumetra::platform::ScriptedResponder;
namespace fs = std::filesystem;

namespace {

// Reads in binary so the options file can be compared byte for byte. A missing file gives an empty
// string, which then fails the comparison instead of throwing.
std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Every test gets its own data folder and profile, a scripted responder and fresh services.
class Frame : public ::testing::Test {
protected:
    // The environment, folder and application names must be in place before a test calls
    // InitInstance, which is why no application object is started here. If the temporary folder
    // could not be made, the assertion ends the set-up at once.
    void SetUp() override {
        ASSERT_TRUE(home.isValid());
        surroundings.enter(home);
        // The frame's pipe servers must not meet those of tests running beside this one.
        const fs::path runtime = home.filePath("runtime").toStdString();
        fs::create_directories(runtime);
        // Replaces the mode with owner-only access, since the XDG convention wants a runtime
        // directory that other users cannot enter.
        fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
        // The variable belongs to the whole process, so it stays set after the test; the next
        // test's set-up overwrites it with its own folder.
        qputenv("XDG_RUNTIME_DIR", runtime.c_str());
        // A QSettings built without arguments finds its storage through these two names, so they
        // have to be set before the first such object, in a test or in the program.
        QCoreApplication::setOrganizationName("Local AppWizard-Generated Applications");
        QCoreApplication::setApplicationName("PC-Lumetra");
    }
    // A box that no test announced with expect() is collected by the responder and turned into a
    // failure here. front() is evaluated only when the check fails, so it is not called on an
    // empty list.
    void TearDown() override {
        surroundings.leave();
        EXPECT_TRUE(responder.unexpected().empty())
            << "unexpected box: " << responder.unexpected().front();
    }
    // The program's data folder inside the temporary home. The M2 folder used further down is a
    // sibling of it, not a child.
    fs::path dataFolder() const {
        return fs::path(home.filePath("data").toStdString()) / "Norvexa";
    }

    // Declared first and so destroyed last: the folder on disk outlives the responder and the
    // surroundings that were entered with it.
    QTemporaryDir home;
    ScriptedResponder responder;
    lumetra::test::FrameSurroundings surroundings;
};

// The exact bytes of an options file with the three options off, including the four-space indent
// and the final newline. A change in the writer's formatting fails the comparisons as surely as a
// wrong value.
const char* kAllFalse = "{\n    \"startup\": {\n        \"auto_connect\": false,\n"
                        "        \"minimize\": false,\n        \"pipeline_on\": false\n    }\n}\n";

// Hosts that write into the close's order what the close asked of them.
struct StopRecorder : lumetra::test::NullCameraHost {
    // Keeps a reference, so the vector must be declared before the recorder in the test. Several
    // recorders share one vector, and that is what makes their relative order visible.
    explicit StopRecorder(std::vector<std::string>& order) : order(order) {}
    void stopAcquisition() override { order.push_back("stop"); }
    std::vector<std::string>& order;
};
// Notes the saving of the last settings in the same shared vector, so a test can tell both that it
// happened and that it came after the stop.
struct SaveRecorder : lumetra::test::NullSettingsFilesHost {
    explicit SaveRecorder(std::vector<std::string>& order) : order(order) {}
    void saveLastSettings() override { order.push_back("save"); }
    std::vector<std::string>& order;
};

} // namespace

// Covers a first start with no camera and no arguments: the window, ribbon, pane pages, tabs,
// default record and buffers, and the options file written along the way.
TEST_F(Frame, StartsWithoutCameraAndShowsItsWindows) {
    // Stored before the start, because InitInstance reads it. The frame is expected to turn 208
    // into 217 and to write 217 back, so both the running value and the stored one are checked.
    QSettings().setValue("ApplicationLook", 208);
    ASSERT_TRUE(theApp.InitInstance({}));
    CMainFrame* frame = theApp.m_pMainFrame;
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->windowTitle(), "PC-Lumetra");
    EXPECT_TRUE(frame->isVisible());
    EXPECT_EQ(frame->startup().applicationLook, 217u);
    EXPECT_EQ(QSettings().value("ApplicationLook").toInt(), 217);

    EXPECT_EQ(frame->ribbon()->categories(), QStringList({"PC-Lumetra", "Advanced"}));

    COutlookBar* pane = frame->outlookBar();
    // Asserted rather than expected, since the loop below indexes pages 0 to 5.
    ASSERT_EQ(pane->pageCount(), 6);
    EXPECT_EQ(pane->page(CMainFrame::k3DPage), frame->tab3D());
    EXPECT_EQ(pane->page(CMainFrame::k2DPage), frame->tab2D());
    ASSERT_NE(frame->tab3D(), nullptr);
    ASSERT_NE(frame->tab2D(), nullptr);
    const char* captions[] = {"3D Display",        "2D Display",
                              "Crosshair Display", "Beam Tracking Display",
                              "Curve Display",     "M\u00B2 Display"};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(pane->pageCaption(i), QString::fromUtf8(captions[i]));
        // Indexes 0 to 3 are shown; the curve page (4) and the M² page (5) exist with their
        // captions but start hidden.
        EXPECT_EQ(pane->isPageVisible(i), i < 4) << i;
    }

    CLumetraView* view = frame->GetActiveView();
    // 0x187 has bits 0, 1, 2, 7 and 8 set: five bits for the five tabs listed next. Bit 0x080 is
    // the divergence tab and 0x100 the relative position tab.
    EXPECT_EQ(view->m_nVisiblePages, 0x187u);
    EXPECT_EQ(view->tabLabels(), QStringList({"Home \t", "Setup \t", "Data Acquisition \t",
                                              "Divergence \t", "Relative Position \t"}));
    EXPECT_EQ(view->activeTab(), 0);
    // Pages without a visible tab must have their window too, so showing a tab later does not
    // depend on creating one.
    for (const auto& info : CLumetraView::pageTable()) {
        EXPECT_NE(view->page(info.bit), nullptr) << info.label;
    }

    // With no camera attached, the current record still gets a full size of 2048 by 2048 at 12
    // bits, so code that reads it finds valid dimensions.
    EXPECT_EQ(frame->acquisition().m_currentImage.m_width, 2048);
    EXPECT_EQ(frame->acquisition().m_currentImage.m_height, 2048);
    EXPECT_EQ(frame->acquisition().m_currentImage.m_bits, 12);
    EXPECT_FLOAT_EQ(frame->acquisition().m_currentImage.m_pixelSize, 5.5f);
    EXPECT_EQ(frame->acquisition().m_imageBuffer.GetCapacity(), 10);
    EXPECT_EQ(frame->acquisition().m_averagingBuffer.GetCapacity(), 10);
    EXPECT_EQ(frame->m2Session().imageBuffer().GetCapacity(), 1);
    EXPECT_EQ(frame->ribbon()->element(ID_EDIT_IMG_SIZE)->text(), "10");
    EXPECT_EQ(frame->ribbon()->element(ID_EDIT_IMG_INDEX_M2)->text(), "0");
    EXPECT_EQ(theApp.m_dScaleX, 1.0);
    EXPECT_EQ(theApp.m_bCommandLineDone, 1);
    // First start: the options file exists with every option off.
    EXPECT_EQ(readAll(dataFolder() / "PC-LumetraConfig.json"), kAllFalse);
}

// Checks that the record's height follows the camera host's answer about the sensor: 1088 rows
// instead of 2048, with the pixel store sized to match at 2048 × 1088 = 2,228,224 values.
TEST_F(Frame, TwoMegapixelSensorGivesAShorterCurrentRecord) {
    struct TwoMegapixel : lumetra::test::NullCameraHost {
        bool fourMegapixelSensor() const override { return false; }
    } camera;
    // Installed before InitInstance, because the record already has its size when that call
    // returns.
    lumetra::test::InstalledHost<lumetra::shell::CameraHost> installed(camera);
    ASSERT_TRUE(theApp.InitInstance({}));
    EXPECT_EQ(theApp.m_pMainFrame->acquisition().m_currentImage.m_height, 1088);
    EXPECT_EQ(theApp.m_pMainFrame->acquisition().m_currentImage.m_pixels.size(), 2048u * 1088u);
}

// Runs ShowTabs through a table of masks and selections on one view, so each case also starts from
// the tabs the previous one left behind.
TEST_F(Frame, ShowTabsKeepsTheFixedOrderAndSelects) {
    ASSERT_TRUE(theApp.InitInstance({}));
    CLumetraView* view = theApp.m_pMainFrame->GetActiveView();
    // Remembered from before any tab is removed, to compare with the page found at the end.
    QWidget* divergence = view->page(CLumetraView::kDivergence);
    struct Case {
        unsigned mask;
        unsigned select;
        QStringList tail; // the tabs after the first three
        int active;
    };
    // The tail follows a fixed order, not bit order: 0x800 (the second Setup) stands before 0x020
    // (Results), so selecting them gives indexes 3 and 4. Selecting 0x400 while the mask lacks it
    // falls back to tab 0. The mask 0x1FFF has 13 bits, giving 3 head tabs and 10 tail tabs, and
    // 0x1000 is the last one, index 12.
    const Case cases[] = {
        {0x187 | 0x820,
         0x800,
         {"Setup \t", "Results \t", "Divergence \t", "Relative Position \t"},
         3},
        {0x187 | 0x820,
         0x020,
         {"Setup \t", "Results \t", "Divergence \t", "Relative Position \t"},
         4},
        {0x187, 0x400, {"Divergence \t", "Relative Position \t"}, 0},
        {0x107, 1, {"Relative Position \t"}, 0},
        {0x1FFF,
         0x1000,
         {"Calibration \t", "Parameters \t", "Setup \t", "Results \t", "Beams \t", "Divergence \t",
          "Relative Position \t", "Camera Lens \t", "Fixed Crosshair \t", "Contact Support \t"},
         12},
        {0x0, 0x80, {}, 0},
    };
    // These three tabs are present whatever the mask says; the case with mask 0 still expects
    // them.
    const QStringList head = {"Home \t", "Setup \t", "Data Acquisition \t"};
    for (const auto& c : cases) {
        // Adds the mask and the selection, in hex, to a failure message, since the checks in the
        // loop look the same for every case.
        SCOPED_TRACE(testing::Message() << std::hex << c.mask << " " << c.select);
        view->ShowTabs(c.mask, c.select);
        EXPECT_EQ(view->tabLabels(), head + c.tail);
        EXPECT_EQ(view->activeTab(), c.active);
        // The mask is stored as given, even when it is 0 and the three head tabs remain visible.
        EXPECT_EQ(view->m_nVisiblePages, c.mask);
    }
    // Removing and re-adding a tab keeps its page window.
    view->ShowTabs(0x187, 0x80);
    EXPECT_EQ(view->page(CLumetraView::kDivergence), divergence);
    // Index 3 is the first place after the three head tabs. Comparing pointers shows that the same
    // window came back, with whatever state it held.
    EXPECT_EQ(view->tabs()->widget(3), divergence);
}

// The page commands act as toggles: the first call hides the divergence tab, the second shows it
// again and also brings it to the front.
TEST_F(Frame, OptionalPageCommandsHideAndShowTheirTabs) {
    ASSERT_TRUE(theApp.InitInstance({}));
    CMainFrame* frame = theApp.m_pMainFrame;
    // Connects the command handlers to the frame; the OnCommand calls below rely on it.
    lumetra::assembly::installCommandsOnFrame(*frame);
    CLumetraView* view = frame->GetActiveView();
    // Index 4 is the relative position tab, the last of the five. Hiding the divergence tab at
    // index 3 must send the selection to Home, not leave it on a shifted index.
    view->setActiveTab(4);
    frame->OnCommand(ID_BUTTON_DIVERGENCE);
    EXPECT_EQ(frame->optionPages().divergence, 0);
    EXPECT_FALSE(view->tabLabels().contains("Divergence \t"));
    EXPECT_EQ(view->activeTab(), 0);
    frame->OnCommand(ID_BUTTON_DIVERGENCE);
    EXPECT_EQ(view->tabLabels().at(3), "Divergence \t");
    EXPECT_EQ(view->activeTab(), 3);

    // The fixed crosshair brought to the front: divergence and lens shown, relative hidden.
    frame->OnCommand(ID_BUTTON_RELATIVE);
    frame->OnCommand(ID_BUTTON_CL_CALIBRATION);
    frame->OnCommand(ID_BUTTON_FIXED_CROSSHAIR);
    view->setActiveTab(0);
    lumetra::platform::sendMessage(frame, UM_FIXED_CROSSHAIR_TOGGLE);
    // Home, Setup and Data Acquisition take 0 to 2, divergence 3 and the lens 4, so the fixed
    // crosshair lands on 5. With the relative tab still shown it would be 6.
    EXPECT_EQ(view->activeTab(), 5);
    EXPECT_EQ(view->tabLabels().at(5), "Fixed Crosshair \t");
}

// Sends the diameters and the angle from another thread, as floats packed into integer message
// parameters, and checks that they arrive unchanged in the overlay.
TEST_F(Frame, MeasurementMessagesReachTheOverlay) {
    ASSERT_TRUE(theApp.InitInstance({}));
    CMainFrame* frame = theApp.m_pMainFrame;
    using lumetra::shell::floatToLParam;
    using lumetra::shell::floatToWParam;
    std::atomic<bool> done{false};
    // Declared after the flag it sets, so the thread is joined before the flag goes out of scope.
    std::jthread worker([&] {
        lumetra::platform::sendMessage(frame, UM_BEAM_DIAMETERS, floatToWParam(812.5f),
                                       floatToLParam(640.25f));
        lumetra::platform::sendMessage(frame, UM_CROSSHAIR_ANGLE, 0, floatToLParam(-30.0f));
        done = true;
    });
    // sendMessage returns once the frame has handled the message on this thread. Waiting here
    // without processing events would leave both threads stuck.
    while (!done) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    EXPECT_FLOAT_EQ(frame->overlay().diameterX, 812.5f);
    EXPECT_FLOAT_EQ(frame->overlay().diameterY, 640.25f);
    EXPECT_FLOAT_EQ(frame->overlay().crosshairAngle, -30.0f);
}

// Four hosts and a join callback write into one vector, which gives the full order of a normal
// close: links, stop, redraw, save, join. Saving after the stop means the settings are written
// when acquisition has already been told to end.
TEST_F(Frame, CloseStopsFirstThenSavesAndWritesTheOptions) {
    std::vector<std::string> order;
    struct Links : lumetra::test::NullRemoteLinksHost {
        explicit Links(std::vector<std::string>& order) : order(order) {}
        void closeInstanceLinks() override { order.push_back("links"); }
        std::vector<std::string>& order;
    } links(order);
    StopRecorder camera(order);
    struct Display : lumetra::test::NullDisplayPagesHost {
        explicit Display(std::vector<std::string>& order) : order(order) {}
        void stopRedrawThreads() override { order.push_back("redraw"); }
        std::vector<std::string>& order;
    } display(order);
    SaveRecorder settings(order);
    lumetra::test::InstalledHost<lumetra::shell::RemoteLinksHost> installedLinks(links);
    lumetra::test::InstalledHost<lumetra::shell::CameraHost> installedCamera(camera);
    lumetra::test::InstalledHost<lumetra::shell::DisplayPagesHost> installedDisplay(display);
    lumetra::test::InstalledHost<lumetra::shell::SettingsFilesHost> installedSettings(settings);
    // Runs during the close, as its last recorded step. The check inside requires that shutdown
    // has been announced by then, so a worker being joined can already see it.
    lumetra::shell::frameHosts().joinAtShutdown().add([&] {
        EXPECT_TRUE(lumetra::platform::shutdownBegun());
        order.push_back("join");
    });
    ASSERT_TRUE(theApp.InitInstance({}));
    CMainFrame* frame = theApp.m_pMainFrame;
    // Turns on two of the three options. They start as off in a fresh profile, and auto_connect is
    // left alone so the file must keep it false.
    frame->OnStartupOption(ID_RIBBON_PIPELINE_ON_STARTUP);
    frame->OnStartupOption(ID_RIBBON_MINIMIZE);
    EXPECT_TRUE(frame->close());
    EXPECT_EQ(order, (std::vector<std::string>{"links", "stop", "redraw", "save", "join"}));
    EXPECT_EQ(readAll(dataFolder() / "PC-LumetraConfig.json"),
              "{\n    \"startup\": {\n        \"auto_connect\": false,\n"
              "        \"minimize\": true,\n        \"pipeline_on\": true\n    }\n}\n");
}

// The counterpart of the normal close: with the busy flag set, neither the settings nor the
// changed option reach the disk, yet acquisition is stopped and the close is still accepted.
TEST_F(Frame, CloseWhileBusySavesNothingButStillStopsTheThreads) {
    std::vector<std::string> order;
    StopRecorder camera(order);
    SaveRecorder settings(order);
    lumetra::test::InstalledHost<lumetra::shell::CameraHost> installedCamera(camera);
    lumetra::test::InstalledHost<lumetra::shell::SettingsFilesHost> installedSettings(settings);
    ASSERT_TRUE(theApp.InitInstance({}));
    CMainFrame* frame = theApp.m_pMainFrame;
    frame->OnStartupOption(ID_RIBBON_MINIMIZE);
    // Stands for a file operation in progress when the user closes the window.
    frame->files().m_bBusy = 1;
    EXPECT_TRUE(frame->close());
    EXPECT_EQ(order, (std::vector<std::string>{"stop"}));
    // The close clears the flag itself.
    EXPECT_EQ(frame->files().m_bBusy, 0);
    // The minimize option was switched on above, but the file still has the bytes written at the
    // first start, because the options are written by the close that was cut short here.
    EXPECT_EQ(readAll(dataFolder() / "PC-LumetraConfig.json"), kAllFalse);
}

// A worker sends messages without pause while the frame closes. The test passes if the close
// neither hangs on the join nor lets a call reach the frame after it is gone.
TEST_F(Frame, ClosingWhileAWorkerCallsTheFrameEndsCleanly) {
    std::atomic<bool> stop{false};
    std::atomic<int> handled{0};
    // Held through a pointer so the shutdown callback can join it by resetting, and so the test
    // can see afterwards that this happened.
    std::unique_ptr<std::jthread> worker;
    lumetra::shell::frameHosts().joinAtShutdown().add([&] {
        // Must come before the reset: the thread's function takes no stop token, so this flag is
        // what ends its loop, and joining first could wait without end.
        stop = true;
        worker.reset(); // joins
    });
    ASSERT_TRUE(theApp.InitInstance({}));
    CMainFrame* frame = theApp.m_pMainFrame;
    frame->setMessageHandler(UM_RECOMPUTE, [&](std::uintptr_t, std::intptr_t) {
        ++handled;
        // Any value but 0 keeps the worker going, since its loop takes 0 as the sign that the
        // frame no longer answers.
        return std::intptr_t{1};
    });
    worker = std::make_unique<std::jthread>([frame, &stop] {
        while (!stop && lumetra::platform::sendMessage(frame, UM_RECOMPUTE) != 0) {
        }
    });
    // Waits until 50 calls have been served, so the close meets a steady stream of messages and
    // not a thread that has yet to start.
    while (handled < 50) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    EXPECT_TRUE(frame->close());
    // Null here shows that the callback ran, and the thread was joined, before close() returned.
    // The worker holds a plain pointer to the frame, so it has to be finished before ExitInstance.
    EXPECT_EQ(worker, nullptr);
    theApp.ExitInstance(); // the frame goes; nothing may still call it
    EXPECT_EQ(theApp.m_pMainFrame, nullptr);
}

// Goes through three cases: an arrival with the camera gone, a node change with it present, and a
// node change with it gone. The event is set in the first two, and the box and the disconnect
// belong to the third.
TEST_F(Frame, DeviceChangeReportsAnUnpluggedCameraOnlyForNodeChanges) {
    bool present = true;
    int disconnects = 0;
    struct Camera : lumetra::test::NullCameraHost {
        Camera(bool& present, int& disconnects) : present(present), disconnects(disconnects) {}
        bool currentCameraPresent() const override { return present; }
        void disconnectCamera() override { ++disconnects; }
        // References to the test's locals, so changing present between two calls changes what the
        // frame is told without installing another host.
        bool& present;
        int& disconnects;
    } camera(present, disconnects);
    lumetra::test::InstalledHost<lumetra::shell::CameraHost> installed(camera);
    ASSERT_TRUE(theApp.InitInstance({}));
    CMainFrame* frame = theApp.m_pMainFrame;
    auto& loadRam = lumetra::platform::NamedEvent::get("LOADRAM_EVENT");
    // Named events are looked up by name and shared, so a signal left from the start-up would
    // otherwise satisfy the first check.
    loadRam.reset();

    present = false;
    frame->OnDeviceChange(0x8000); // arrival: no check
    EXPECT_TRUE(loadRam.tryTake());
    EXPECT_TRUE(responder.texts().empty());

    present = true;
    // 7 is the node change of the test's name. With the camera still present it signals the event
    // but shows no box.
    frame->OnDeviceChange(7);
    EXPECT_TRUE(loadRam.tryTake());
    EXPECT_TRUE(responder.texts().empty());

    present = false;
    // Announced before the call that shows it, as an unannounced box fails the test in TearDown.
    // The text given is just the beginning of the full message; a later part is checked separately
    // below.
    responder.expect("A connection error has been detected on the USB port.", BoxAnswer::Ok);
    frame->OnDeviceChange(7);
    // Asserted because the next lines read the first entry.
    ASSERT_EQ(responder.shown().size(), 1u);
    EXPECT_EQ(responder.shown()[0].icon, lumetra::platform::BoxIcon::Error);
    EXPECT_NE(responder.texts()[0].find("until:\r\n\r\n1. The PC-Lumetra software will be closed."),
              std::string::npos);
    EXPECT_EQ(disconnects, 1);
}

// Sends real key events to an edit box and a button on the Home page and checks who gets them: the
// display, the focused control or nobody.
TEST_F(Frame, KeyboardFilter) {
    // One list per display call, so a key that reaches the wrong display shows up as an entry in
    // the wrong list.
    std::vector<int> zoom2D, zoom3D, pans;
    struct Display : lumetra::test::NullDisplayPagesHost {
        Display(std::vector<int>& zooms2D, std::vector<int>& zooms3D, std::vector<int>& pans)
            : zooms2D(zooms2D), zooms3D(zooms3D), pans(pans) {}
        void zoom2D(int d) override { zooms2D.push_back(d); }
        void zoom3D(int d) override { zooms3D.push_back(d); }
        void pan2D(int key) override { pans.push_back(key); }
        std::vector<int>& zooms2D;
        std::vector<int>& zooms3D;
        std::vector<int>& pans;
    } display(zoom2D, zoom3D, pans);
    lumetra::test::InstalledHost<lumetra::shell::DisplayPagesHost> installed(display);
    ASSERT_TRUE(theApp.InitInstance({}));
    CMainFrame* frame = theApp.m_pMainFrame;
    // The Home page becomes the parent and owns the control, so the test does not delete it.
    auto* edit = new QLineEdit(frame->GetActiveView()->page(CLumetraView::kHome));
    edit->show();
    auto* button = new QPushButton("x", frame->GetActiveView()->page(CLumetraView::kHome));
    button->show();
    // Keyboard focus in Qt takes effect in the active window, so the setFocus calls below need
    // this first.
    QApplication::setActiveWindow(frame);

    // The 3D page is the active display page: Ctrl+plus zooms it, not the 2D plot.
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_Plus, Qt::ControlModifier);
    EXPECT_TRUE(zoom2D.empty());
    EXPECT_EQ(zoom3D, std::vector<int>{100});
    frame->outlookBar()->setActivePage(CMainFrame::k2DPage);
    QTest::keyClick(edit, Qt::Key_Minus, Qt::ControlModifier);
    EXPECT_EQ(zoom2D, std::vector<int>{-100});
    // In an edit box Ctrl with an arrow moves the caret by words; elsewhere it pans.
    edit->setText("ab cd");
    QTest::keyClick(edit, Qt::Key_Left, Qt::ControlModifier);
    // setText leaves the caret at the end, position 5; one word to the left is the start of "cd",
    // position 3.
    EXPECT_EQ(edit->cursorPosition(), 3);
    EXPECT_TRUE(pans.empty());
    button->setFocus();
    QTest::keyClick(button, Qt::Key_Left, Qt::ControlModifier);
    EXPECT_EQ(pans, std::vector<int>{Qt::Key_Left});

    // An edit box keeps its editing keys with Ctrl; plain keys reach it.
    edit->setFocus();
    edit->setText("abc");
    // Ctrl+A has to reach the edit box although Ctrl with plus, minus or an arrow can be taken for
    // the displays.
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(edit->selectedText(), "abc");
    // Drops the selection and puts the caret at the end, so the typed x is appended instead of
    // replacing the selected text.
    QTest::keyClick(edit, Qt::Key_End);
    QTest::keyClick(edit, Qt::Key_X);
    EXPECT_EQ(edit->text(), "abcx");
    QTest::keyClick(edit, Qt::Key_Z, Qt::ControlModifier);
    // setText clears the undo history, so one undo removes the typed x and goes back no further
    // than "abc".
    EXPECT_EQ(edit->text(), "abc");

    // Keys outside edit boxes do nothing: Space does not press a focused button.
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
    button->setFocus();
    QTest::keyClick(button, Qt::Key_Space);
    // A focused push button normally clicks on Space, so a count of 0 shows that the key was held
    // back before it got there.
    EXPECT_EQ(clicks, 0);
}

// Starts the program twice over the same M2 folder: once while another lock object holds it, then
// alone. The file must survive the first start and be gone after the second.
TEST_F(Frame, CreationEmptiesTheM2FolderOnlyWhenAlone) {
    const fs::path m2 = fs::path(home.filePath("data").toStdString()) / "Norvexa M2";
    fs::create_directories(m2);
    std::ofstream(m2 / "beam1.lmt") << "x";
    {
        // Another running instance holds the folder.
        lumetra::shell::M2FolderLock other(dataFolder() / "m2-folder.lock");
        // Called to make this object a holder of the lock. The path names a folder that was not
        // created, so the marker file is left alone.
        other.clearIfAlone(fs::path(home.filePath("nothing").toStdString()));
        ASSERT_TRUE(theApp.InitInstance({}));
        EXPECT_TRUE(fs::exists(m2 / "beam1.lmt"));
        // Ends the first run before the lock object leaves its scope, so that the second start
        // finds neither of them.
        theApp.ExitInstance();
    }
    ASSERT_TRUE(theApp.InitInstance({}));
    // The folder itself stays; its contents are what a lone start removes.
    EXPECT_TRUE(fs::is_directory(m2) && fs::is_empty(m2));
}

// Three starts in a row: a missing file, an existing file and a switch. ExitInstance stands
// between the successful ones so that the next begins without a frame.
TEST_F(Frame, CommandLineFilesAndForms) {
    responder.expect("Failed to open document.", BoxAnswer::Ok);
    // A file that cannot be opened shows the announced box, makes InitInstance return false and
    // leaves no frame behind.
    EXPECT_FALSE(theApp.InitInstance({home.filePath("missing.lmt")}));
    EXPECT_EQ(theApp.m_pMainFrame, nullptr);

    std::string opened;
    struct Documents : lumetra::test::NullDocumentHost {
        explicit Documents(std::string& opened) : opened(opened) {}
        void openImageFile(const std::string& path) override { opened = path; }
        std::string& opened;
    } documents(opened);
    lumetra::test::InstalledHost<lumetra::shell::DocumentHost> installed(documents);
    const QString image = home.filePath("beam.lmt");
    // One byte is enough content: the installed host records the path and does not read the file.
    std::ofstream(image.toStdString()) << "x";
    ASSERT_TRUE(theApp.InitInstance({image}));
    EXPECT_EQ(opened, image.toStdString());
    EXPECT_EQ(theApp.m_bCommandLineDone, 1);
    theApp.ExitInstance();

    ASSERT_TRUE(theApp.InitInstance({"/qualification"}));
    EXPECT_EQ(theApp.m_bQualification, 1);
    // The switch must set its own flag without turning on service mode.
    EXPECT_EQ(theApp.m_bServiceMode, 0);
}

namespace {
// Plays a connected 12-bit, 4-megapixel camera. It keeps the control bytes written to it and
// counts how often the block is sent; exposure, gain and the two requested settings are ignored.
class FakeCamera : public lumetra::shell::StartupCamera {
public:
    bool cameraListEmpty() const override { return false; }
    bool hasTransferBuffers() const override { return true; }
    bool fourMegapixelSensor() const override { return true; }
    int bitDepth() const override { return 12; }
    void setExposureSeconds(float) override {}
    // at() throws for an index outside 0 to 255, so a stray write fails the test instead of
    // damaging memory.
    void setControlByte(int index, std::uint8_t v) override { block.at(index) = v; }
    void sendControlBlock() override { ++sends; }
    void setGain(float) override {}
    void setRequestedPixelFactor(int) override {}
    void setRequestedSubSampling(int) override {}
    std::array<std::uint8_t, 256> block{};
    int sends = 0;
};
} // namespace

// Checks the start-up path with a camera present: the control block goes out once, the set-up
// defaults reach the host and the link ends up connected.
TEST_F(Frame, StartUpPutsTheCameraIntoItsDefaults) {
    FakeCamera camera;
    lumetra::shell::CamSetupDefaults applied;
    // Cleared so that the 2048 checked at the end can only come from the call to
    // applySetupDefaults.
    applied.width = 0;
    struct Startup : lumetra::test::NullStartupHost {
        Startup(FakeCamera& camera, lumetra::shell::CamSetupDefaults& applied)
            : camera(camera), applied(applied) {}
        // Hands out a pointer to the test's own camera, which therefore has to outlive the
        // installed host.
        lumetra::shell::StartupCamera* startupCamera() override { return &camera; }
        void applySetupDefaults(const lumetra::shell::CamSetupDefaults& d) override { applied = d; }
        FakeCamera& camera;
        lumetra::shell::CamSetupDefaults& applied;
    } startup(camera, applied);
    lumetra::test::InstalledHost<lumetra::shell::StartupHost> installed(startup);
    ASSERT_TRUE(theApp.InitInstance({}));
    EXPECT_EQ(camera.sends, 1);
    EXPECT_EQ(camera.block[42], 0xAF);
    EXPECT_EQ(camera.block[43], 0x4B);
    EXPECT_EQ(camera.block[44], 0x00);
    EXPECT_EQ(applied.width, 2048);
    EXPECT_EQ(theApp.m_pMainFrame->link().m_connectionState,
              CMainFrame::ConnectionState::Connected);
}

namespace {

// A dark frame of the 4-megapixel sensor's pixel size.
CImageRecord darkRecord(int width, int height) {
    // Depth and pixel size match the record the frame itself starts with; width and height are
    // free, so tests can pick a small frame.
    CImageRecord record;
    record.Resize(width, height);
    record.m_pixelSize = 5.5f;
    record.m_bits = 12;
    record.m_peakValue = 1;
    return record;
}

// Runs the GUI thread until a worker's calls to the frame have been served.
void runWorker(const std::function<void()>& work) {
    // The flag is declared before the thread, and the thread joins at the end of the function, so
    // both the flag and the caller's work stay valid while the thread uses them. If the work never
    // returned, neither would this function.
    std::atomic<bool> done{false};
    std::jthread worker([&] {
        work();
        done = true;
    });
    while (!done) {
        // Handles waiting events for up to 5 ms and returns, so the flag is looked at often even
        // under a constant flow of events.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

} // namespace

// Exactly one of the two displays redraws at a time: switching the pane from 3D to 2D stops one
// and starts the other, and the close stops the one still running.
TEST_F(Frame, DisplayPagesRedrawOnlyWhileShown) {
    ASSERT_TRUE(theApp.InitInstance({}));
    CMainFrame* frame = theApp.m_pMainFrame;
    // Whether a page counts as shown depends on the window being on screen, so the checks wait for
    // that.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
    EXPECT_TRUE(frame->is3DPageShown());
    EXPECT_TRUE(frame->tab3D()->isShown());
    EXPECT_TRUE(frame->tab3D()->plot().redrawRunning());
    EXPECT_FALSE(frame->tab2D()->plot().redrawRunning());

    frame->outlookBar()->setActivePage(CMainFrame::k2DPage);
    EXPECT_TRUE(frame->tab2D()->isShown());
    EXPECT_TRUE(frame->tab2D()->plot().redrawRunning());
    EXPECT_FALSE(frame->tab3D()->isShown());
    EXPECT_FALSE(frame->tab3D()->plot().redrawRunning());

    // The close ends both redraw threads through the display's hook.
    lumetra::assembly::installDisplayOnFrame(*frame);
    EXPECT_TRUE(frame->close());
    EXPECT_FALSE(frame->tab2D()->plot().redrawRunning());
    EXPECT_FALSE(frame->tab3D()->plot().redrawRunning());
}

// Feeds messages straight to handleMessage on the GUI thread and follows them into the tracking
// history and the two crosshair graphs, then through the display options, normalisation and
// clearing.
TEST_F(Frame, CrosshairAndTrackingPagesFollowTheMeasurementAndTheBuffer) {
    ASSERT_TRUE(theApp.InitInstance({}));
    CMainFrame* frame = theApp.m_pMainFrame;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
    using lumetra::shell::floatToLParam;
    using lumetra::shell::floatToWParam;
    // Each tracked centre brings the pixel size of the frame it was measured in.
    frame->handleMessage(UM_TRACK_CENTRE, lumetra::shell::trackCentreWParam(110.0f, 11.0f),
                         floatToLParam(200.0f));
    frame->handleMessage(UM_TRACK_CENTRE, lumetra::shell::trackCentreWParam(90.0f, 11.0f),
                         floatToLParam(200.0f));
    CTrackingGraph& tracking = frame->tabTracking()->graph();
    ASSERT_EQ(tracking.history().size(), 2u);
    EXPECT_FLOAT_EQ(tracking.history()[1].pixelSize, 11.0f);
    // The mean of the two X centres: (110 + 90) / 2 = 100.
    EXPECT_DOUBLE_EQ(tracking.figures().meanX, 100.0);

    // The set below carries raw pointers to these vectors and counts to go with them, 4 and 3, so
    // the vectors must stay alive and unchanged in size while messages use it.
    std::vector<float> x{0.0f, 1000.0f, 1023.0f, 500.0f};
    std::vector<float> y{0.0f, 512.0f, 0.0f};
    CrosshairProfileSet set;
    set.profileX = x.data();
    set.profileY = y.data();
    set.countX = 4;
    set.countY = 3;
    set.bits = 10;
    CXYGraph& graphX = frame->tabXY()->graphX();
    // Hidden, with no remote client and nothing buffered, the page is spared the fits.
    frame->handleMessage(UM_CROSSHAIR_PROFILES, reinterpret_cast<std::uintptr_t>(&set), 0);
    EXPECT_TRUE(graphX.m_data.empty());
    ASSERT_TRUE(frame->ShowOptionTab(CMainFrame::kXYPage));
    ASSERT_TRUE(frame->tabXY()->isShown());
    // The page is visible now, so a graph that stays empty is due to this flag alone.
    set.held = true; // held back by the video trigger
    frame->handleMessage(UM_CROSSHAIR_PROFILES, reinterpret_cast<std::uintptr_t>(&set), 0);
    EXPECT_TRUE(graphX.m_data.empty());
    set.held = false;
    frame->handleMessage(UM_CROSSHAIR_PROFILES, reinterpret_cast<std::uintptr_t>(&set), 0);
    ASSERT_EQ(graphX.m_data.size(), 4u);
    // Full scale of a 10-bit record.
    EXPECT_NEAR(graphX.m_data[2].y, 99.90, 0.005);
    frame->handleMessage(UM_BEAM_DIAMETERS, floatToWParam(812.5f), floatToLParam(640.25f));
    EXPECT_FLOAT_EQ(graphX.m_diameter, 812.5f);
    EXPECT_FLOAT_EQ(frame->tabXY()->graphY().m_diameter, 640.25f);

    EXPECT_TRUE(frame->SetXYDisplayOption(0));
    EXPECT_EQ(frame->tabXY()->model().m_showFit, 1);
    // Repeating the option leaves the fit shown: the call sets a state and does not toggle it.
    EXPECT_TRUE(frame->SetXYDisplayOption(0));
    EXPECT_EQ(frame->tabXY()->model().m_showFit, 1);

    // Normalize resets the zoom and gives both graphs the normalised range.
    graphX.m_rect = {75, 75, 575, 275};
    graphX.ZoomToRect({100, 100}, {300, 200});
    frame->OnNormalize();
    EXPECT_EQ(graphX.m_zoomed, 0);
    EXPECT_EQ(graphX.m_normalized, 1);
    EXPECT_EQ(frame->tabXY()->graphY().m_normalized, 1);
    EXPECT_FLOAT_EQ(graphX.m_top, 1.0f);
    frame->OnNormalize();

    // One command empties three things: the graph's points, its fit and the tracking history
    // together with the figures derived from it.
    frame->OnClearBuffer();
    EXPECT_TRUE(graphX.m_data.empty());
    EXPECT_TRUE(graphX.m_fit.empty());
    EXPECT_TRUE(tracking.history().empty());
    EXPECT_EQ(tracking.figures().samples, 0);
}

// Renders the 2D page and measures the drawn ellipse in the picture, which checks the whole path
// from a message to pixels on the screen.
TEST_F(Frame, MeasurementMessagesDrawTheBeamEllipseOnThe2DPage) {
    ASSERT_TRUE(theApp.InitInstance({}));
    CMainFrame* frame = theApp.m_pMainFrame;
    frame->outlookBar()->setActivePage(CMainFrame::k2DPage);
    CPlot2D& plot = frame->tab2D()->plot();
    // The plot's transform and its framebuffer are read below, so the plot itself has to be on
    // screen, not just the frame.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&plot));

    // A 300 × 200 pixel beam at the centre of a 640 × 480 frame; crosshair near a corner.
    using lumetra::shell::floatToLParam;
    using lumetra::shell::floatToWParam;
    runWorker([frame] {
        // Lengths are pixels times the pixel size: 300 × 5.5 = 1650 across and 200 × 5.5 = 1100
        // down.
        lumetra::platform::sendMessage(frame, UM_BEAM_DIAMETERS, floatToWParam(300 * 5.5f),
                                       floatToLParam(200 * 5.5f));
        lumetra::platform::sendMessage(frame, UM_BEAM_CENTROID, floatToWParam(0), floatToLParam(0));
        // Half the frame would be 0.5, so 0.45 is near the edge: 288 pixels right of the centre.
        // The scan below reaches 0.75 × 300 = 225 pixels to each side, which keeps the crosshair's
        // centre out of it.
        lumetra::platform::sendMessage(frame, UM_CROSSHAIR_CENTER,
                                       floatToWParam(0.45f * 640 * 5.5f),
                                       floatToLParam(0.45f * 480 * 5.5f));
    });
    frame->tab2D()->ShowImage(darkRecord(640, 480));
    const QImage shot = plot.grabFramebuffer();
    ASSERT_FALSE(shot.isNull());

    // Where the ellipse's ends must land in this view, whatever its size.
    using lumetra::display::View2DGeometry;
    const auto view = plot.transform();
    // The grabbed picture is in device pixels while width() is in logical ones, so a scaled screen
    // needs this factor.
    const double w = plot.width() * plot.devicePixelRatioF();
    const double h = plot.height() * plot.devicePixelRatioF();
    const auto centre = View2DGeometry::overlayToWindow(view, 0, 0, w, h);
    // Overlay coordinates run from -1 to 1 across the frame: the half axis is 150 pixels, and 150
    // / 320 equals 300 / 640 = 0.469. Twice the distance from the centre is then the ellipse's
    // full width.
    const auto right = View2DGeometry::overlayToWindow(view, 300.0 / 640.0, 0, w, h);
    const double expected = 2 * (right.x - centre.x);
    // Makes sure the view is large enough for a tolerance of 3 pixels to mean something.
    ASSERT_GT(expected, 50);

    const QRgb overlay = qRgb(222, 226, 232);
    // -1 marks that no overlay pixel was found yet. If none is found, the difference stays 0 and
    // the final check fails.
    int first = -1;
    int last = -1;
    // On the row through the centre the ellipse is at its widest, so the outermost matching pixels
    // are its two ends.
    const int y = static_cast<int>(centre.y);
    for (int x = static_cast<int>(centre.x - 0.75 * expected);
         x < static_cast<int>(centre.x + 0.75 * expected); ++x) {
        if (shot.pixel(x, y) == overlay) {
            first = first < 0 ? x : first;
            last = x;
        }
    }
    EXPECT_NEAR(last - first, expected, 3);
}

// Drives the real displays, not recorders, and compares their transforms before and after wheel
// and key input.
TEST_F(Frame, WheelAndKeysZoomAndPanTheShownDisplay) {
    ASSERT_TRUE(theApp.InitInstance({}));
    CMainFrame* frame = theApp.m_pMainFrame;
    // Connects the wheel and key zoom of the frame to the two display pages.
    lumetra::assembly::installDisplayOnFrame(*frame);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
    frame->tab3D()->SetImage(darkRecord(640, 480), false, true);
    frame->tab2D()->ShowImage(darkRecord(640, 480));
    const QPoint overPane = frame->outlookBar()->tabAreaGlobal().center();

    // 3D page shown: the wheel over the pane scales the surface, the 2D view keeps its zoom.
    const float scale3D = frame->tab3D()->plot().transform().scale;
    frame->OnMouseWheel(120, overPane);
    // One wheel notch of 120 adds 120 × 0.0005 = 0.06 to the scale.
    EXPECT_FLOAT_EQ(frame->tab3D()->plot().transform().scale, scale3D + 120 * 0.0005f);
    EXPECT_FLOAT_EQ(frame->tab2D()->plot().transform().zoom, 1.0f);

    frame->outlookBar()->setActivePage(CMainFrame::k2DPage);
    frame->OnMouseWheel(-240, overPane);
    // Two notches back: 1 - 240 × 0.0005 = 0.88.
    EXPECT_FLOAT_EQ(frame->tab2D()->plot().transform().zoom, 1.0f - 240 * 0.0005f);
    // Outside the pane the wheel does not reach the displays.
    frame->OnMouseWheel(-240, overPane + QPoint(frame->outlookBar()->width() * 4, 0));
    EXPECT_FLOAT_EQ(frame->tab2D()->plot().transform().zoom, 1.0f - 240 * 0.0005f);

    // Ctrl with an arrow pans the 2D view; left and right cancel out.
    auto* button = new QPushButton("x", frame->GetActiveView()->page(CLumetraView::kHome));
    button->show();
    QApplication::setActiveWindow(frame);
    button->setFocus();
    const float panX = frame->tab2D()->plot().transform().panX;
    QTest::keyClick(button, Qt::Key_Right, Qt::ControlModifier);
    EXPECT_NE(frame->tab2D()->plot().transform().panX, panX);
    QTest::keyClick(button, Qt::Key_Left, Qt::ControlModifier);
    EXPECT_NEAR(frame->tab2D()->plot().transform().panX, panX, 1e-6);
    QTest::keyClick(button, Qt::Key_Plus, Qt::ControlModifier);
    // Ctrl+plus is worth 100 units against the wheel's 240 back: -240 + 100 = -140, so the zoom is
    // 1 - 0.07 = 0.93.
    EXPECT_FLOAT_EQ(frame->tab2D()->plot().transform().zoom, 1.0f - 140 * 0.0005f);
}

namespace {

using Exchange = std::pair<const char*, const char*>; // request, reply

// Sends each request over one connection from a worker while the GUI thread serves the frame.
std::vector<std::string> exchangeAll(const std::vector<Exchange>& table) {
    std::vector<std::string> replies;
    runWorker([&] {
        lumetra::remote::PipeClient pipe;
        // If no server listens, the list of replies stays empty and the comparison with the
        // expected ones fails; the worker still ends normally.
        if (!pipe.open(lumetra::remote::kRemoteControlPipe)) {
            return;
        }
        // A request without an answer is kept as a marker text, so replies and table entries stay
        // in step and the failure shows which one was lost.
        for (const auto& [request, expected] : table) {
            // The GUI thread serves each command: a loaded machine (or a sanitizer build)
            // may hold it longer than a client's usual wait, and a late reply would answer the
            // next request.
            replies.push_back(
                pipe.exchange(request, std::chrono::seconds(120)).value_or("<no reply>"));
        }
    });
    return replies;
}

// Takes the second half of the table, so that both lists can be compared in one check and printed
// whole when they differ.
std::vector<std::string> expectedReplies(const std::vector<Exchange>& table) {
    std::vector<std::string> replies;
    for (const auto& entry : table) {
        replies.emplace_back(entry.second);
    }
    return replies;
}

} // namespace

// Runs the remote control over its real pipe, first without and then with a camera, checks the
// files it saves and finally that the close takes the server away.
TEST_F(Frame, RemoteControlRunsCommandsOnTheFrameUntilTheClose) {
    // The saved image and picture go under Documents in the home directory, so it is pointed into
    // the temporary folder.
    qputenv("HOME", home.filePath("home").toUtf8());
    bool camera = false;
    struct Camera : lumetra::test::NullCameraHost {
        explicit Camera(const bool& listed) : listed(listed) {}
        bool hasCamera() const override { return listed; }
        // Refers to the test's flag, so setting it to true later makes a camera appear without
        // another start.
        const bool& listed;
    } cameraHost(camera);
    lumetra::test::InstalledHost<lumetra::shell::CameraHost> installed(cameraHost);
    ASSERT_TRUE(theApp.InitInstance({}));
    CMainFrame* frame = theApp.m_pMainFrame;
    std::vector<std::uintptr_t> captureRequests;
    // Replaces the real capture: it notes the request and sets the capturing flag, 1 for a start
    // and anything else for a stop, so the commands that follow see a consistent state.
    frame->setMessageHandler(UM_REMOTE_CAPTURE, [&](std::uintptr_t w, std::intptr_t) {
        captureRequests.push_back(w);
        frame->acquisition().m_bCapturing = w == 1 ? 1 : 0;
        return std::intptr_t{0};
    });
    lumetra::assembly::installRemoteOnFrame(*frame);
    // Started as at start-up: no box.
    frame->OnStartupOption(ID_RIBBON_PIPELINE_ON_STARTUP);
    ASSERT_TRUE(lumetra::assembly::runRemoteCommand(*frame, ID_BUTTON_PIPELINE));
    EXPECT_EQ(frame->link().m_bPipelineActive, 1);
    // False tells the caller that this command does not belong to the remote part.
    EXPECT_FALSE(lumetra::assembly::runRemoteCommand(*frame, ID_RIBBON_CAPTURE));

    // The first two entries show that case does not matter. Starting and saving are refused with
    // ERR while no camera is listed.
    const std::vector<Exchange> withoutCamera = {
        {"*VER", "Version 1.08.04"}, {"*ver", "Version 1.08.04"}, {"*NOPE", "ERR"},
        {"*CTLSTART", "ERR"},        {"*CTLIMGSAVE", "ERR"},
    };
    EXPECT_EQ(exchangeAll(withoutCamera), expectedReplies(withoutCamera));
    EXPECT_TRUE(captureRequests.empty());

    camera = true;
    const std::vector<Exchange> withCamera = {
        {"*CTLSTART", "ACK"},   {"*CTLSTART", "ACK"},       {"*CAM", "000000"},
        {"*CTLIMGSAVE", "ACK"}, {"*MEAEXPTIME", "200.000"}, {"*CTLBMPSAVE", "ACK"},
        {"*CTLSTOP", "ACK"},
    };
    EXPECT_EQ(exchangeAll(withCamera), expectedReplies(withCamera));
    // Two starts were acknowledged but one request with 1 was passed on, since capturing was
    // already on; the 2 is the stop.
    EXPECT_EQ(captureRequests, (std::vector<std::uintptr_t>{1, 2}));
    ASSERT_FALSE(frame->m2Session().lastSaved().imagePath.empty());
    const fs::path documents = fs::path(home.filePath("home").toStdString()) / "Documents/Norvexa";
    // rfind with position 0 can match at the very start or not at all, so a result of 0 means the
    // path begins with the documents folder.
    EXPECT_EQ(frame->m2Session().lastSaved().imagePath.string().rfind(documents.string(), 0), 0u);
    EXPECT_EQ(frame->m2Session().lastSaved().imagePath.extension(), ".lmt");
    // The file is the current image, whole.
    CImageBuffer saved(1);
    auto archive =
        lumetra::platform::Archive::openForLoading(frame->m2Session().lastSaved().imagePath);
    saved.Serialize(archive);
    ASSERT_EQ(saved.GetCount(), 1);
    EXPECT_EQ(saved[0].m_pixels, frame->acquisition().m_currentImage.m_pixels);

    // The picture is the 2D page's, which the export brings to the front.
    EXPECT_TRUE(fs::exists(documents / "lumetra.bmp"));
    EXPECT_TRUE(frame->is2DPageShown());

    // The close ends the servers: nobody answers any more.
    EXPECT_TRUE(frame->close());
    EXPECT_EQ(lumetra::assembly::remoteControl(), nullptr);
    lumetra::remote::PipeClient late;
    EXPECT_FALSE(late.open(lumetra::remote::kRemoteControlPipe));
}

// Plays both ends of the link between two instances: the frame is the master, and a second
// RemoteControl in the same process is the slave.
TEST_F(Frame, MultiCameraMasterFlagsFollowTheLinkAndTheCloseSendsNoNotice) {
    using lumetra::remote::RemoteControl;
    using Sent = lumetra::remote::test::FakePipeContext::Sent;
    ASSERT_TRUE(theApp.InitInstance({}));
    CMainFrame* frame = theApp.m_pMainFrame;
    lumetra::assembly::installRemoteOnFrame(*frame);

    lumetra::test::NullRemoteControlHost noFrame;
    // Declared before the slave, which keeps a reference to it, so the slave is destroyed first.
    auto slaveProgram = std::make_unique<lumetra::remote::test::FakePipeContext>();
    auto slave = std::make_unique<RemoteControl>(*slaveProgram, noFrame);
    // The slave has to be listening before the frame is made master, since the master connects to
    // its pipe.
    slave->OnMultiCamSlave();
    ASSERT_TRUE(lumetra::assembly::runRemoteCommand(*frame, ID_MULTI_CAM_MASTER));
    EXPECT_EQ(frame->link().m_bMultiCamMasterOpen, 1);
    lumetra::assembly::notifyRemoteCaptureStarted();
    // The notice crosses a pipe to the slave's side, so the test waits for one entry instead of
    // reading the list at once.
    EXPECT_EQ(slaveProgram->waitForSent(1), (std::vector<Sent>{{UM_REMOTE_CAPTURE, 1, 1}}));

    // The slave goes away: the next notices report it once and leave the frame unlinked.
    slave.reset();
    // A single box is announced for two notices; a second one would count as unexpected and fail
    // the test.
    responder.expect(RemoteControl::kLinkFailure, lumetra::platform::BoxAnswer::Ok);
    lumetra::assembly::notifyRemoteCaptureStopped();
    lumetra::assembly::notifyRemoteCaptureStarted();
    EXPECT_EQ(responder.texts(), std::vector<std::string>{RemoteControl::kLinkFailure});
    EXPECT_EQ(frame->link().m_bMultiCamMasterOpen, 0);

    // Linked again, the close's own capture stop is not passed on.
    slaveProgram = std::make_unique<lumetra::remote::test::FakePipeContext>();
    slave = std::make_unique<RemoteControl>(*slaveProgram, noFrame);
    slave->OnMultiCamSlave();
    ASSERT_TRUE(lumetra::assembly::runRemoteCommand(*frame, ID_MULTI_CAM_MASTER));
    ASSERT_EQ(frame->link().m_bMultiCamMasterOpen, 1);
    // The close's capture stop, as the program's passes it on.
    struct Camera : lumetra::test::NullCameraHost {
        void stopAcquisition() override { lumetra::assembly::notifyRemoteCaptureStopped(); }
    } camera;
    lumetra::test::InstalledHost<lumetra::shell::CameraHost> installed(camera);
    EXPECT_TRUE(frame->close());
    EXPECT_EQ(frame->link().m_bMultiCamMasterOpen, 0);
    // A notice would have been the first request on the slave's connection; it now answers the
    // next client, which it could not while the master's connection stayed open.
    lumetra::remote::PipeClient next;
    ASSERT_TRUE(next.open(lumetra::remote::kMultiCamPipe));
    EXPECT_EQ(next.exchange("*VER"), "Version 1.08.04");
    // Empty means that neither linking again nor the close passed a capture notice to the slave.
    EXPECT_TRUE(slaveProgram->sent.empty());
}
