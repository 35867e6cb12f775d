// The simulator's headers come before Qt's, whose keyword macros they would collide with.
#include "camera/usb/UsbBackend.h"
#include "simulators/SimulatedBus.h"
#include "simulators/SimulatedCamera.h"

#include "camera/CCameraDevice.h"
#include "camera/CCameraList.h"
#include "camera/CTabCamSetup.h"
#include "display/CTab2D.h"
#include "display/CTab3D.h"
#include "platform/GuiMessageDispatcher.h"
#include "platform/MessageBox.h"
#include "platform/MessageCall.h"
#include "resources/CommandIds.h"
#include "resources/TabCamSetupIds.h"
#include "shell/CLumetraApp.h"
#include "shell/CLumetraView.h"
#include "shell/CMainFrame.h"
#include "shell/CommandStateRules.h"
#include "shell/UserMessages.h"
#include "shell/assembly/ApplicationAssembly.h"
#include "shell/assembly/RemoteAssembly.h"
#include "shell/ribbon/RibbonBar.h"
#include "support/FrameSurroundings.h"
#include "support/NullFrameHosts.h"

#include <QCoreApplication>
#include <QSettings>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>
#include <vector>

using lumetra::platform::BoxAnswer;
using lumetra::platform::ScriptedResponder;

namespace {

// A started program without camera: the real frame, ribbon and view, with its commands installed.
class FrameCommands : public ::testing::Test {
protected:
    // The hosts go in before InitInstance so that the start-up code finds them, and the commands
    // after it because they need the frame it creates. An ASSERT that fails here ends SetUp, and
    // GoogleTest then skips the test body but still runs TearDown.
    void SetUp() override {
        ASSERT_TRUE(home.isValid());
        surroundings.enter(home);
        lumetra::shell::frameHosts().install(camera);
        lumetra::shell::frameHosts().install(system);
        ASSERT_TRUE(theApp.InitInstance({}));
        frame = theApp.m_pMainFrame;
        lumetra::assembly::installCommandsOnFrame(*frame);
        ribbon = frame->ribbon();
        // A sanitized run on a busy machine may take longer than a second per step.
        frame->acquisition().setAnimationStepLimit(std::chrono::minutes(1));
    }
    // The program's animation step, counted.
    void countAnimationSteps(int& steps) {
        // The handler takes the place of the frame's own one for this message, so it has to call
        // OnAnimateNext itself and pass its result back, or the animation would not advance. It
        // keeps a reference to `steps`, which must therefore outlive the animation.
        frame->setMessageHandler(UM_ANIMATE_NEXT, [this, &steps](std::uintptr_t, std::intptr_t) {
            ++steps;
            return frame->OnAnimateNext();
        });
    }
    // The active USB backend is global, so an empty bus replaces whatever a test plugged in;
    // otherwise the next test could find this one's simulated camera. The streamed front() is
    // evaluated only when the expectation fails, so it is not reached on an empty list.
    void TearDown() override {
        surroundings.leave();
        lumetra::usb::UsbBackend::setActive(lumetra::simulators::SimulatedBus::createEmpty());
        EXPECT_TRUE(responder.unexpected().empty())
            << "unexpected box: " << responder.unexpected().front();
    }

    // The state is refreshed first because tests change the frame's fields directly, and the
    // ribbon element still holds the result of its last refresh.
    bool enabled(int id) {
        frame->refreshRibbon();
        return ribbon->element(id)->isEnabled();
    }
    // Types `text` into an edit and confirms it, as the user does.
    void confirm(int id, const QString& text) {
        // Setting the text does not run the command; the trigger does. The ASSERT returns from
        // this helper alone, so the calling test goes on after a failure here.
        ribbon->element(id)->setText(text);
        ASSERT_TRUE(ribbon->trigger(id));
    }
    // The images are identical 4x4 records, which suffices where only the number of buffered
    // images matters. Tests that must know which image is shown use taggedRecord instead.
    void addImages(int n) {
        CImageRecord record;
        record.Resize(4, 4);
        for (int i = 0; i < n; ++i) {
            frame->acquisition().m_imageBuffer.Add(record);
        }
    }

    QTemporaryDir home;
    ScriptedResponder responder;
    lumetra::test::FrameSurroundings surroundings;
    // Declared before `camera`, which refers to it, so it already has its value when the camera
    // host is built.
    bool fourMegapixel = true;
    // No camera; the sensor as the test sets it.
    struct Camera : lumetra::test::NullCameraHost {
        // The host keeps a reference and not a copy, so a test that assigns `fourMegapixel`
        // changes the reported sensor at once, without installing the host again.
        explicit Camera(const bool& four) : four(four) {}
        bool fourMegapixelSensor() const override { return four; }
        const bool& four;
    } camera{fourMegapixel};
    lumetra::test::NullSystemSources system;
    CMainFrame* frame = nullptr;
    RibbonBar* ribbon = nullptr;
};

} // namespace

// Each check refreshes the ribbon through enabled(), so the expectations do not depend on one
// another or on a refresh made during start-up.
TEST_F(FrameCommands, RefreshDisablesTheCameraCommandsWithoutACamera) {
    for (int id : {ID_RIBBON_CAPTURE, ID_RIBBON_AUTO_EXPOSURE, ID_RIBBON_MAN,
                   ID_RIBBON_EXPOSURE_SLIDER, ID_BUTTON_TRIGGER}) {
        EXPECT_FALSE(enabled(id)) << id;
    }
    for (int id : {ID_EDIT_IMG_SIZE, ID_RIBBON_OPEN_FILE, ID_RIBBON_LOAD_SETTINGS,
                   ID_RIBBON_SAVE_SETTINGS, ID_RIBBON_DEFAULT_SETTINGS, ID_RIBBON_CONNECTION}) {
        EXPECT_TRUE(enabled(id)) << id;
    }
    // Nothing buffered yet: browsing and saving wait for images.
    for (int id : {ID_EDIT_IMG_INDEX, ID_RIBBON_NEXT_IMAGE, ID_RIBBON_SAVE_QUICK}) {
        EXPECT_FALSE(enabled(id)) << id;
    }
}

// The ribbon shows, element by element, what the rules say for the state the frame is in: every
// ruled element on the ribbon is refreshed, and the state comes from the frame's own fields. (The
// rules themselves are CommandStateRules' test.)
TEST_F(FrameCommands, RibbonShowsTheRulesForTheFramesState) {
    using lumetra::shell::CommandState;
    using lumetra::shell::CommandStateRules;
    using lumetra::shell::CommandStateSnapshot;
    // Refreshes the ribbon and compares it with the rules; gives the state and the enabled ids.
    const auto agree = [this](const char* when, std::set<int>* on) {
        // Failures inside the loop carry this name, which tells the five states apart although
        // they share the same lines. The lambda returns a value, so it can use EXPECT but not
        // ASSERT, which needs a void function.
        SCOPED_TRACE(when);
        frame->refreshRibbon();
        // The snapshot is taken straight after the refresh, with no change to the frame in
        // between, so ribbon and rules are judged on the same state.
        const CommandStateSnapshot s = frame->commandStateSnapshot();
        int ruledOnRibbon = 0;
        for (const int id : CommandStateRules::ruledIds()) {
            RibbonElement* e = ribbon->element(id);
            // A rule may exist for an id that has no element on the ribbon; such ids are skipped
            // and not counted.
            if (e == nullptr) {
                continue;
            }
            ++ruledOnRibbon;
            const CommandState state = CommandStateRules::evaluate(id, s);
            EXPECT_EQ(e->isEnabled(), state.enabled) << id;
            // `checked` and `label` are optional: a rule that leaves them unset says nothing about
            // them, so the element is then not compared.
            if (state.checked) {
                EXPECT_EQ(e->isChecked(), *state.checked) << id;
            }
            if (state.label) {
                EXPECT_EQ(e->caption().toStdString(), *state.label) << id;
            }
            if (state.enabled) {
                on->insert(id);
            }
        }
        // Guards against an empty success: if the ribbon lost its elements, the loop would skip
        // each id and the comparison would pass without checking anything.
        EXPECT_GT(ruledOnRibbon, 40);
        return s;
    };

    std::set<int> idle;
    CommandStateSnapshot s = agree("started without a camera", &idle);
    EXPECT_EQ(s.bufferCount, 0);
    EXPECT_FALSE(s.capturing);
    // Just the combination must be false; one of the two flags alone may be set without a usable
    // camera.
    EXPECT_FALSE(s.hasCamera && s.devicePresent);

    std::set<int> buffered;
    addImages(2);
    s = agree("two images buffered", &buffered);
    EXPECT_EQ(s.bufferCount, 2);
    // The sets of enabled ids must differ between the states. Without this, a ribbon and rules
    // that both ignored the buffer would still agree with each other.
    EXPECT_NE(buffered, idle);

    std::set<int> capturing;
    // The field is set by hand and no acquisition runs. It is put back to 0 afterwards so that the
    // busy state below differs from the buffered state by one flag alone.
    frame->acquisition().m_bCapturing = 1;
    s = agree("capturing", &capturing);
    EXPECT_TRUE(s.capturing);
    EXPECT_NE(capturing, buffered);
    frame->acquisition().m_bCapturing = 0;

    std::set<int> busy;
    frame->files().m_bBusy = 1;
    s = agree("printing a report", &busy);
    EXPECT_TRUE(s.busy);
    EXPECT_NE(busy, buffered);
    frame->files().m_bBusy = 0;

    std::set<int> flags;
    frame->acquisition().m_smoothing = 1;
    frame->acquisition().m_logging = 1;
    // This flag is switched through its ribbon command, while the two above are plain fields of
    // the acquisition part. One trigger has to leave it on in the snapshot.
    ASSERT_TRUE(ribbon->trigger(ID_RIBBON_MINIMIZE));
    s = agree("filter, logging and minimised start on", &flags);
    EXPECT_TRUE(s.smoothing);
    EXPECT_TRUE(s.logging);
    EXPECT_TRUE(s.minimizeOnStartup);
    EXPECT_TRUE(ribbon->element(ID_BUTTON_FILTER)->isChecked());
    EXPECT_EQ(ribbon->element(ID_BUTTON_START_ACQUISITION)->caption(), "Stop Data \t Acquisition");
    frame->acquisition().m_logging = 0;
    frame->acquisition().m_smoothing = 0;
    // The same set is passed again and only gains ids. That does no harm, because `flags` is never
    // compared; this call is made for the checks inside the lambda.
    s = agree("filter and logging off again", &flags);
    EXPECT_FALSE(ribbon->element(ID_BUTTON_FILTER)->isChecked());
    EXPECT_EQ(ribbon->element(ID_BUTTON_START_ACQUISITION)->caption(), "Start Data \t Acquisition");
}

// The edit counts as a number only if its whole text is one: blanks around it are dropped, but
// "12ab" gives no value rather than 12. 99999999999 is beyond the 2147483647 a 32-bit int can hold
// and gives no value either, instead of a wrapped one.
TEST_F(FrameCommands, IntegerEditsReadTheirWholeText) {
    struct Case {
        const char* text;
        std::optional<int> value;
    } cases[] = {{"1000", 1000},
                 {" 42 ", 42},
                 {"12ab", std::nullopt},
                 {"", std::nullopt},
                 {"99999999999", std::nullopt}};
    for (const auto& c : cases) {
        ribbon->element(ID_EDIT_IMG_SIZE)->setText(c.text);
        EXPECT_EQ(frame->GetRibbonEditInt(ID_EDIT_IMG_SIZE), c.value) << c.text;
    }
    EXPECT_EQ(frame->GetRibbonEditInt(ID_RIBBON_ABOUT), std::nullopt); // not an edit
}

// Two limits apply: the largest count, 128 or 64 depending on the sensor, and the free memory. In
// the rows that test the count, 1e9 MB are free so that memory cannot be the cause of a refusal.
// The last two rows ask for the same 20 images with 300 and 400 MB free, on either side of the
// need of about 335 MB.
TEST_F(FrameCommands, BufferSizeEditRefusesWhatDoesNotFitAndKeepsTheCapacity) {
    struct Case {
        bool fourMegapixel;
        const char* typed;
        double freeMb;
        const char* message; // empty when accepted
        int capacity;
    } cases[] = {
        {false, "129", 1e9, "Please select a buffer size between 1 and 128.", 10},
        {false, "0", 1e9, "Please select a buffer size between 1 and 128.", 10},
        {true, "65", 1e9, "Please select a buffer size between 1 and 64.", 10},
        {false, "1000", 1e9, "Please select a buffer size between 1 and 128.", 10},
        {false, "128", 1e9, "", 128},
        // 20 records of 2048x2048 take about 335 MB.
        {true, "20", 300.0,
         "Your computer has 300.00 Mo of free RAM and a 20 images buffer size needs a total of",
         10},
        {true, "20", 400.0, "", 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        // Each row starts from 10 because an accepted row leaves its own capacity behind. A
        // refused row must end at 10 again, which shows that the refusal came before the ring was
        // resized.
        frame->acquisition().m_imageBuffer.SetCapacity(10);
        fourMegapixel = c.fourMegapixel;
        system.freeMegabytes = c.freeMb;
        responder.clear();
        confirm(ID_EDIT_IMG_SIZE, c.typed);
        EXPECT_EQ(frame->acquisition().m_imageBuffer.GetCapacity(), c.capacity);
        // The edit is written back in both cases: after a refusal the typed "129" gives way to
        // "10", so the edit never claims a size that is not in force.
        EXPECT_EQ(ribbon->element(ID_EDIT_IMG_SIZE)->text(), QString::number(c.capacity));
        const auto texts = responder.texts();
        if (*c.message == '\0') {
            EXPECT_TRUE(texts.empty());
        } else {
            ASSERT_EQ(texts.size(), 1u);
            // rfind with start position 0 can match at the very beginning only, so this tests for
            // a prefix. The table can thus leave out the rest of the memory message.
            EXPECT_EQ(texts[0].rfind(c.message, 0), 0u) << texts[0];
        }
    }
}

// Numbers outside 0 to 100 are clamped, a trailing percent sign is accepted, and text without a
// number counts as 0. The row "abc" follows 42.5 on purpose of the order: a level of 0 there
// cannot be a leftover. The upper limit is shown as "100 %", without the two decimals the other
// values get.
TEST_F(FrameCommands, TriggerLevelEditShowsTheLimitInForce) {
    struct Case {
        const char* typed;
        float level;
        const char* shown;
    } cases[] = {{"-5", 0.0f, "0.00 %"},
                 {"150", 100.0f, "100 %"},
                 {"42.5 %", 42.5f, "42.50 %"},
                 {"abc", 0.0f, "0.00 %"}};
    for (const auto& c : cases) {
        confirm(ID_RIBBON_VT, c.typed);
        EXPECT_FLOAT_EQ(frame->acquisition().m_videoTriggerLevel, c.level) << c.typed;
        EXPECT_EQ(ribbon->element(ID_RIBBON_VT)->text(), c.shown) << c.typed;
    }
}

// With three images the valid numbers are 1 to 3, so "0" and "4" are the nearest wrong ones on
// each side, and "x" is no number at all. Each must raise exactly one box, and a valid number
// none.
TEST_F(FrameCommands, ImageIndexOutsideTheBufferIsRefused) {
    addImages(3);
    responder.expect("Please select a valid image index number between 1 and 3.", BoxAnswer::Ok);
    for (const char* typed : {"0", "4", "x"}) {
        responder.clear();
        confirm(ID_EDIT_IMG_INDEX, typed);
        EXPECT_EQ(responder.texts().size(), 1u) << typed;
    }
    responder.clear();
    confirm(ID_EDIT_IMG_INDEX, "2");
    EXPECT_TRUE(responder.texts().empty());
}

// With three arguments the second is searched for in the present caption and replaced by the
// third, leaving "Disconnected " in place. With two arguments the whole caption is replaced.
TEST_F(FrameCommands, ButtonTextIsReplacedOrPatched) {
    frame->SetRibbonButtonText(ID_RIBBON_CONNECTION, "000000", "123456");
    EXPECT_EQ(ribbon->element(ID_RIBBON_CONNECTION)->caption(), "Disconnected 123456");
    frame->SetRibbonButtonText(ID_RIBBON_CONNECTION, "Connect");
    EXPECT_EQ(ribbon->element(ID_RIBBON_CONNECTION)->caption(), "Connect");
}

TEST_F(FrameCommands, ShowHideOptionsHidesWhatIsShownElseShowsAll) {
    CLumetraView* view = frame->GetActiveView();
    auto shown = [&] {
        // The four flags are copied into an array at each call, so one comparison covers the
        // option pages together and names the values when it fails.
        return std::array{frame->optionPages().divergence, frame->optionPages().relative,
                          frame->optionPages().lensCalibration,
                          frame->optionPages().fixedCrosshair};
    };
    // At start divergence and relative position are shown: the command hides them.
    frame->OnCommand(ID_BUTTON_SHOW_HIDE_OPTIONS);
    EXPECT_EQ(shown(), (std::array{0, 0, 0, 0}));
    // 0x0780 has four bits set, 7 to 10. They must be clear when the four flags are 0 and set when
    // the flags are 1, so the view's page mask has to move together with the frame's flags.
    EXPECT_EQ(view->m_nVisiblePages & 0x0780u, 0u);
    frame->OnCommand(ID_BUTTON_SHOW_HIDE_OPTIONS);
    EXPECT_EQ(shown(), (std::array{1, 1, 1, 1}));
    EXPECT_EQ(view->m_nVisiblePages & 0x0780u, 0x0780u);

    // From all four shown, these three commands each switch one page off. A single page left is
    // enough for the next command to hide instead of show.
    frame->OnCommand(ID_BUTTON_DIVERGENCE);
    frame->OnCommand(ID_BUTTON_RELATIVE);
    frame->OnCommand(ID_BUTTON_CL_CALIBRATION);
    frame->OnCommand(ID_BUTTON_SHOW_HIDE_OPTIONS); // only the fixed crosshair was shown
    EXPECT_EQ(shown(), (std::array{0, 0, 0, 0}));

    // An active pipe counts as a shown option, so nothing is shown.
    frame->link().m_bPipelineActive = 1;
    // The four pages are hidden at this point, so without the active pipe this command would show
    // them, as the second call above did.
    frame->OnCommand(ID_BUTTON_SHOW_HIDE_OPTIONS);
    EXPECT_EQ(shown(), (std::array{0, 0, 0, 0}));
}

TEST_F(FrameCommands, FiltersReloadTheShownImageOnlyWhileBrowsing) {
    int reloads = 0;
    // Replaces the frame's real reload with a counter, so the test sees whether a reload was asked
    // for and not what it would draw.
    frame->setMessageHandler(UM_RELOAD_BUFFER_IMAGE, [&](std::uintptr_t, std::intptr_t) {
        ++reloads;
        return std::intptr_t{0};
    });
    frame->OnCommand(ID_BUTTON_FILTER); // nothing buffered
    EXPECT_EQ(frame->acquisition().m_smoothing, 1);
    EXPECT_EQ(reloads, 0);

    addImages(1);
    // Commands and messages lead to the same kind of toggle: despeckle is reached by a message
    // here and normalize by a command below, and each asks for one reload.
    lumetra::platform::sendMessage(frame, UM_TOGGLE_DESPECKLE);
    EXPECT_EQ(frame->acquisition().m_despeckle, 1);
    EXPECT_EQ(reloads, 1);
    frame->OnCommand(ID_BUTTON_NORMALIZE);
    EXPECT_EQ(frame->acquisition().m_normalize, 1);
    EXPECT_EQ(reloads, 2);

    frame->acquisition().m_bCapturing = 1; // the next frame shows the change
    // Smoothing was switched on by the command at the start of the test, so this toggle takes it
    // from 1 back to 0. The count stays at 2 although an image is buffered, because capturing is
    // on.
    lumetra::platform::sendMessage(frame, UM_TOGGLE_SMOOTHING);
    EXPECT_EQ(frame->acquisition().m_smoothing, 0);
    EXPECT_EQ(reloads, 2);
    frame->acquisition().m_bCapturing = 0;

    // The IR filter never reloads.
    frame->OnCommand(ID_BUTTON_IR);
    EXPECT_EQ(frame->acquisition().m_irFilter, 1);
    EXPECT_EQ(reloads, 2);
}

// The caption of this button holds a tab between its two lines, "Start Data \t Acquisition". The
// message shows the name on one line, with the tab and the blanks around it reduced to a single
// blank.
TEST_F(FrameCommands, CommandsOfMissingPartsSaySoInTheStatusBar) {
    frame->OnCommand(ID_BUTTON_START_ACQUISITION);
    EXPECT_EQ(frame->statusBar()->currentMessage(),
              "\"Start Data Acquisition\" is not available in this version.");
    // Cleared so that the empty text expected below proves the next command wrote nothing, and is
    // not confused with the message above.
    frame->statusBar()->clearMessage();
    frame->OnCommand(ID_RIBBON_FILTERS); // opens its menu only
    EXPECT_TRUE(frame->statusBar()->currentMessage().isEmpty());
}

TEST_F(FrameCommands, PipelineButtonRunsTheRemoteControl) {
    // Before the remote control is installed, the button must report the missing part and leave
    // the link inactive; the same button works once installRemoteOnFrame has run.
    frame->OnCommand(ID_BUTTON_PIPELINE); // no remote control installed
    EXPECT_EQ(frame->statusBar()->currentMessage(),
              "\"Pipeline\" is not available in this version.");
    EXPECT_EQ(frame->link().m_bPipelineActive, 0);

    lumetra::assembly::installRemoteOnFrame(*frame);
    // Started as at start-up: no box.
    ASSERT_TRUE(ribbon->trigger(ID_RIBBON_PIPELINE_ON_STARTUP));
    ASSERT_TRUE(ribbon->trigger(ID_BUTTON_PIPELINE));
    EXPECT_EQ(frame->link().m_bPipelineActive, 1);
    frame->refreshRibbon();
    EXPECT_TRUE(ribbon->element(ID_BUTTON_PIPELINE)->isChecked());
    EXPECT_TRUE(ribbon->element(ID_BUTTON_SHOW_HIDE_OPTIONS)->isChecked());
}

namespace {

// A record told apart from the others by its width and its first pixel.
CImageRecord taggedRecord(int tag) {
    CImageRecord record;
    // The width gives tag 1 six columns, tag 2 eight and tag 3 ten. A plot texture of width 8
    // therefore proves that record 2 was drawn, independently of the pixels in m_currentImage.
    record.Resize(4 + 2 * tag, 4);
    for (std::size_t i = 0; i < record.m_pixels.size(); ++i) {
        // Tag 2 gets values from 200 to 206. The first pixel is exactly 100 times the tag, and the
        // values vary within a record so that a filter has something to change.
        record.m_pixels[i] = static_cast<std::int32_t>(100 * tag + (i % 7));
    }
    return record;
}

// Works on the first pixel by integer division, so it holds for tags from 1 up. An empty record
// gives -1, which no tagged record does, so a current image that was cleared and never reloaded is
// noticed.
int tagOf(const CImageRecord& record) {
    return record.m_pixels.empty() ? -1 : record.m_pixels[0] / 100;
}

} // namespace

// The typed number is the slot plus one, and the offset is the slot minus the ring position. With
// the position at 2, typing "1" means slot 0 and offset 0 - 2 = -2, while "3" means slot 2 and
// offset 0.
TEST_F(FrameCommands, ImageIndexShowsTheChosenBufferedImage) {
    frame->acquisition().m_imageBuffer.SetCapacity(3);
    for (int tag : {1, 2, 3}) { // slots 0..2, ring position 2
        frame->acquisition().m_imageBuffer.Add(taggedRecord(tag));
    }
    struct Case {
        const char* typed;
        int tag;
        int offset;
        const char* shown;
    } cases[] = {{"1", 1, -2, "1"},
                 {"2", 2, -1, "2"},
                 {"3", 3, 0, "3"},
                 // Beyond the largest buffer the second image is taken.
                 {"65", 2, -1, "2"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        // Emptied before each row so that the tag checked below can come only from this command
        // and not from the row before.
        frame->acquisition().m_currentImage = CImageRecord{};
        confirm(ID_EDIT_IMG_INDEX, c.typed);
        EXPECT_EQ(frame->acquisition().m_bufferOffset, c.offset);
        EXPECT_EQ(tagOf(frame->acquisition().m_currentImage), c.tag);
        ASSERT_NE(frame->tab2D(), nullptr);
        EXPECT_EQ(frame->tab2D()->plot().texture().width, 4 + 2 * c.tag);
        // The placeholder must be overwritten by the refresh. The edit is rewritten only when the
        // buffer display is marked as changed, so this also shows that choosing an image sets that
        // mark.
        ribbon->element(ID_EDIT_IMG_INDEX)->setText("?");
        frame->refreshRibbon();
        EXPECT_EQ(ribbon->element(ID_EDIT_IMG_INDEX)->text(), c.shown);
    }
    EXPECT_TRUE(responder.texts().empty());
    // The buffer itself is left as it was.
    EXPECT_EQ(frame->acquisition().m_imageBuffer.m_index, 2);
    EXPECT_EQ(tagOf(frame->acquisition().m_imageBuffer.GetAt(1)), 2);
}

// The slot is ring position plus offset, folded into 0 to 2, and the offset afterwards is that
// slot minus the position. Three records with offset 1 give 2 + 1 = 3, so slot 0, record 1 and
// offset -2. Four records leave the position at 0, and offset 3 gives slot 0 again, now holding
// record 4. The edit shows the slot plus one, not the age of the image.
TEST_F(FrameCommands, ReloadShowsTheBufferedImageAgainAndWrapsTheOffset) {
    struct Case {
        int added;  // records 1..added into a ring of 3
        int offset; // before the reload
        int tag;
        int offsetAfter;
        const char* shown;
    } cases[] = {{3, 0, 3, 0, "3"},
                 {3, -1, 2, -1, "2"},
                 {3, 1, 1, -2, "1"}, // past the end: back to the start of the ring
                 {4, 3, 4, 0, "1"},  // wrapped ring: slots hold 4, 2, 3
                 {4, 1, 2, 1, "2"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.added) + " added, offset " + std::to_string(c.offset));
        // Setting the capacity also starts the ring over. The last row depends on it: added on top
        // of the four records before it, its own would land in other slots.
        frame->acquisition().m_imageBuffer.SetCapacity(3);
        for (int tag = 1; tag <= c.added; ++tag) {
            frame->acquisition().m_imageBuffer.Add(taggedRecord(tag));
        }
        frame->acquisition().m_bufferOffset = c.offset;
        frame->acquisition().m_currentImage = CImageRecord{};
        EXPECT_EQ(lumetra::platform::sendMessage(frame, UM_RELOAD_BUFFER_IMAGE), 0);
        EXPECT_EQ(tagOf(frame->acquisition().m_currentImage), c.tag);
        EXPECT_EQ(frame->acquisition().m_bufferOffset, c.offsetAfter);
        EXPECT_EQ(frame->tab2D()->plot().texture().width, 4 + 2 * c.tag);
        frame->refreshRibbon();
        EXPECT_EQ(ribbon->element(ID_EDIT_IMG_INDEX)->text(), c.shown);
    }
}

// With a capacity of 2 the ring position is 1, so offset -1 selects slot 0. Switching the filter
// on reloads that image as a filtered copy, and the record in the ring stays raw, so the filter
// can be taken off again.
TEST_F(FrameCommands, SmoothingShowsTheBrowsedImageFilteredAndKeepsTheStoredOne) {
    frame->acquisition().m_imageBuffer.SetCapacity(2);
    frame->acquisition().m_imageBuffer.Add(taggedRecord(1));
    frame->acquisition().m_imageBuffer.Add(taggedRecord(2));
    frame->acquisition().m_bufferOffset = -1; // browsing the first record
    frame->OnCommand(ID_BUTTON_FILTER);
    ASSERT_EQ(frame->acquisition().m_smoothing, 1);

    // The expected pixels come from one Smooth3x3 on a fresh record, so a filter applied twice, or
    // applied to record 2, would not match.
    CImageRecord expected = taggedRecord(1);
    expected.Smooth3x3();
    EXPECT_TRUE(frame->acquisition().m_currentImage.m_optSmoothing);
    EXPECT_EQ(frame->acquisition().m_currentImage.m_pixels, expected.m_pixels);
    EXPECT_EQ(frame->acquisition().m_imageBuffer.GetAt(0).m_pixels, taggedRecord(1).m_pixels);
    EXPECT_FALSE(frame->acquisition().m_imageBuffer.GetAt(0).m_optSmoothing);
}

TEST_F(FrameCommands, ImageIndexEditFollowsTheBufferOnlyWhenItChanged) {
    addImages(3);
    // The records were put into the ring directly, so the test marks the display as changed
    // itself. The refresh then writes slot 2 + 1 = 3 and takes the mark away.
    frame->acquisition().m_bufferDisplayDirty = 1;
    frame->refreshRibbon();
    EXPECT_EQ(ribbon->element(ID_EDIT_IMG_INDEX)->text(), "3");
    EXPECT_EQ(frame->acquisition().m_bufferDisplayDirty, 0);
    // Text being typed is left alone until the buffer moves again.
    ribbon->element(ID_EDIT_IMG_INDEX)->setText("1");
    frame->refreshRibbon();
    EXPECT_EQ(ribbon->element(ID_EDIT_IMG_INDEX)->text(), "1");
    frame->acquisition().m_imageBuffer.SetCapacity(3);
    frame->acquisition().m_bufferDisplayDirty = 1;
    frame->refreshRibbon();
    // The new capacity emptied the ring, and an empty ring is shown as "0", a number that no image
    // has.
    EXPECT_EQ(ribbon->element(ID_EDIT_IMG_INDEX)->text(), "0");
}

namespace {

// Three distinct records in a ring of capacity 3, added in order: slots 0..2, ring position 2.
void fillThree(CMainFrame& frame, int added = 3) {
    // With `added` at 4 the last record overwrites slot 0: the slots then hold 4, 2, 3 and the
    // ring position is 0.
    frame.acquisition().m_imageBuffer.SetCapacity(3);
    for (int tag = 1; tag <= added; ++tag) {
        frame.acquisition().m_imageBuffer.Add(taggedRecord(tag));
    }
}

} // namespace

// A step moves the slot by one, wraps at either end, and stores the offset as slot minus ring
// position. In the full ring with position 2, going back from slot 0 leads to slot 2 and offset 0.
// In the wrapped ring the position is 0, so the offsets are positive: going back from slot 0 leads
// to slot 2 and offset 2.
TEST_F(FrameCommands, PreviousAndNextStepThroughTheRingAndWrap) {
    struct Step {
        int command;
        int tag;
        int offset;
        const char* shown;
    };
    struct Case {
        const char* name;
        int added;
        int offset; // before the first step
        std::vector<Step> steps;
    } cases[] = {
        {"from the newest image",
         3,
         0,
         {{ID_RIBBON_PREVIOUS_IMAGE, 2, -1, "2"},
          {ID_RIBBON_PREVIOUS_IMAGE, 1, -2, "1"},
          {ID_RIBBON_PREVIOUS_IMAGE, 3, 0, "3"}, // before the first: the last
          {ID_RIBBON_NEXT_IMAGE, 1, -2, "1"},    // after the last: the first
          {ID_RIBBON_NEXT_IMAGE, 2, -1, "2"}}},
        // Four added to three slots: 4, 2, 3 with the ring position on slot 0.
        {"wrapped ring",
         4,
         0,
         {{ID_RIBBON_PREVIOUS_IMAGE, 3, 2, "3"},
          {ID_RIBBON_NEXT_IMAGE, 4, 0, "1"},
          {ID_RIBBON_NEXT_IMAGE, 2, 1, "2"}}},
        // An offset left over from a larger buffer is folded into the ring (slot (2 + 8) mod 3
        // and (2 - 10) mod 3), never read past it.
        {"stale offset", 3, 7, {{ID_RIBBON_NEXT_IMAGE, 2, -1, "2"}}},
        {"stale negative offset", 3, -9, {{ID_RIBBON_PREVIOUS_IMAGE, 2, -1, "2"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fillThree(*frame, c.added);
        // Set after filling, so each case starts from exactly this offset. For the stale -9 the
        // step back asks for slot 2 - 10 = -8. The C++ remainder of -8 by 3 is -2, so a further 3
        // must be added to reach slot 1, which holds record 2.
        frame->acquisition().m_bufferOffset = c.offset;
        for (const auto& step : c.steps) {
            SCOPED_TRACE(step.shown);
            // Cleared before every step, because two steps of one case may show the same record
            // and an old image would then pass for a new one.
            frame->acquisition().m_currentImage = CImageRecord{};
            ASSERT_TRUE(ribbon->trigger(step.command));
            EXPECT_EQ(tagOf(frame->acquisition().m_currentImage), step.tag);
            EXPECT_EQ(frame->acquisition().m_bufferOffset, step.offset);
            EXPECT_EQ(frame->tab2D()->plot().texture().width, 4 + 2 * step.tag);
            frame->refreshRibbon();
            EXPECT_EQ(ribbon->element(ID_EDIT_IMG_INDEX)->text(), step.shown);
        }
    }
    // The ring itself is only read.
    EXPECT_EQ(frame->acquisition().m_imageBuffer.m_index, 2);
    EXPECT_EQ(tagOf(frame->acquisition().m_imageBuffer.GetAt(0)), 1);
    // A command without a handler leaves a message in the status bar, so an empty bar shows that
    // both buttons were really served.
    EXPECT_TRUE(frame->statusBar()->currentMessage().isEmpty());
}

// The methods are called directly because the ribbon disables browsing while nothing is buffered.
// The odd offset and the tagged image are there to be found unchanged; a ring count of 0 must be
// caught before it is used to fold a slot.
TEST_F(FrameCommands, PreviousAndNextDoNothingOnAnEmptyBuffer) {
    frame->acquisition().m_bufferOffset = 2;
    frame->acquisition().m_currentImage = taggedRecord(5);
    frame->OnPreviousImage();
    frame->OnNextImage();
    EXPECT_EQ(tagOf(frame->acquisition().m_currentImage), 5);
    EXPECT_EQ(frame->acquisition().m_bufferOffset, 2);
}

TEST_F(FrameCommands, ClearBufferEmptiesTheRingAndTheViewsAndKeepsTheCapacity) {
    frame->acquisition().m_imageBuffer.SetCapacity(20);
    for (int tag : {1, 2, 3}) {
        frame->acquisition().m_imageBuffer.Add(taggedRecord(tag));
    }
    // Stepping once puts an image into the plot. The next line makes sure of it, since otherwise
    // the check for empty views after clearing would prove nothing.
    ASSERT_TRUE(ribbon->trigger(ID_RIBBON_NEXT_IMAGE));
    ASSERT_TRUE(frame->tab2D()->plot().hasImage());
    // The file flag, the title with a file name and the wrong size "7" are traces that clearing
    // has to remove. The "7" was never confirmed, so the edit must return to the real capacity of
    // 20.
    frame->files().m_imagesFromFile = true;
    frame->setWindowTitle("beam.lmt - PC-Lumetra");
    ribbon->element(ID_EDIT_IMG_SIZE)->setText("7");

    ASSERT_TRUE(ribbon->trigger(ID_RIBBON_CLEAR_BUFFER));
    EXPECT_EQ(frame->acquisition().m_imageBuffer.GetCapacity(), 20);
    EXPECT_EQ(frame->acquisition().m_imageBuffer.GetCount(), 0);
    EXPECT_EQ(frame->acquisition().m_imageBuffer.m_index, 0);
    for (int slot = 0; slot < 3; ++slot) {
        // A count of 0 alone could leave the old records in their slots, so the test also looks
        // there: slot 0 must no longer hold tag 1, and so on.
        EXPECT_NE(tagOf(frame->acquisition().m_imageBuffer.GetAt(slot)), slot + 1) << slot;
    }
    EXPECT_EQ(ribbon->element(ID_EDIT_IMG_SIZE)->text(), "20");
    EXPECT_EQ(frame->windowTitle(), "PC-Lumetra");
    EXPECT_FALSE(frame->files().m_imagesFromFile);
    EXPECT_FALSE(frame->tab2D()->plot().hasImage());
    EXPECT_FALSE(frame->tab3D()->plot().hasImage());
    // Nothing left to browse.
    EXPECT_FALSE(enabled(ID_RIBBON_NEXT_IMAGE));
    EXPECT_FALSE(enabled(ID_RIBBON_ANIMATE));
    frame->refreshRibbon();
    EXPECT_EQ(ribbon->element(ID_EDIT_IMG_INDEX)->text(), "0");
}

namespace {

// Serves the GUI thread's queue until `done` holds; false after a generous limit.
// Each animation step shows a full image on the GUI thread: under ThreadSanitizer on a loaded
// machine four of them have taken more than ten seconds.
bool serveUntil(const std::function<bool()>& done) {
    // qWaitFor processes events while it waits, and the queued animation steps need that to run. A
    // plain sleep would block them.
    return QTest::qWaitFor(done, 60000);
}

} // namespace

// The animation starts from the newest image, slot 2, so its first step wraps to record 1. That
// step is made by the command itself and does not pass the handler, which is why the recorded list
// begins with 2 and goes on 3, 1, 2.
TEST_F(FrameCommands, AnimateStepsThroughTheBufferOnTheGuiThreadUntilPressedAgain) {
    fillThree(*frame);
    std::vector<int> shown;
    std::vector<bool> onGuiThread;
    frame->setMessageHandler(UM_ANIMATE_NEXT, [&](std::uintptr_t, std::intptr_t) {
        // Recorded here and checked after the animation has ended: the steps are paced by another
        // thread, but drawing must happen on the one that owns the frame.
        onGuiThread.push_back(QThread::currentThread() == frame->thread());
        const std::intptr_t result = frame->OnAnimateNext();
        // Read after OnAnimateNext, which loads the next record into m_currentImage; read before
        // it, the list would lag one step behind.
        shown.push_back(tagOf(frame->acquisition().m_currentImage));
        return result;
    });

    ASSERT_TRUE(ribbon->trigger(ID_RIBBON_ANIMATE));
    EXPECT_EQ(frame->acquisition().animating(), 1);
    EXPECT_TRUE(frame->acquisition().animationThreadRunning());
    EXPECT_EQ(tagOf(frame->acquisition().m_currentImage), 1); // the first step is shown at once
    frame->refreshRibbon();
    EXPECT_TRUE(ribbon->element(ID_RIBBON_ANIMATE)->isChecked());
    // Browsing by hand waits for the animation to end.
    EXPECT_FALSE(ribbon->element(ID_RIBBON_NEXT_IMAGE)->isEnabled());
    EXPECT_FALSE(ribbon->element(ID_RIBBON_CLEAR_BUFFER)->isEnabled());

    ASSERT_TRUE(serveUntil([&] { return shown.size() >= 4; }));
    ASSERT_TRUE(ribbon->trigger(ID_RIBBON_ANIMATE));
    // The second press must not return before the thread has ended, since both checks follow it
    // without serving the queue.
    EXPECT_EQ(frame->acquisition().animating(), 0);
    EXPECT_FALSE(frame->acquisition().animationThreadRunning());
    // More than four steps may have run before the stop, so only the first four are compared.
    EXPECT_EQ((std::vector<int>(shown.begin(), shown.begin() + 4)), (std::vector{2, 3, 1, 2}));
    EXPECT_EQ(std::count(onGuiThread.begin(), onGuiThread.end(), false), 0);

    // A step still queued when the animation stopped is dropped.
    const std::size_t steps = shown.size();
    QCoreApplication::processEvents();
    EXPECT_EQ(shown.size(), steps);
    EXPECT_TRUE(enabled(ID_RIBBON_NEXT_IMAGE));
}

TEST_F(FrameCommands, AnimateRunsAgainAfterAStop) {
    fillThree(*frame);
    int steps = 0;
    countAnimationSteps(steps);
    frame->OnAnimate();
    ASSERT_TRUE(serveUntil([&] { return steps >= 1; }));
    // Stopped and started again at once: the wake-up of the stop is no step of the new run.
    frame->OnAnimate();
    frame->OnAnimate();
    EXPECT_TRUE(frame->acquisition().animationThreadRunning());
    // Counting starts afresh so that steps of the first run do not count. Two steps are asked for
    // because a single one would not show that the new run keeps going.
    steps = 0;
    ASSERT_TRUE(serveUntil([&] { return steps >= 2; }));
    frame->OnAnimate();
    EXPECT_FALSE(frame->acquisition().animationThreadRunning());
    EXPECT_EQ(frame->acquisition().animating(), 0);
}

// The step limit counts a step's drawing, not the time a busy GUI thread takes to get to it.
TEST_F(FrameCommands, AnimationOutlastsAGuiThreadBusyLongerThanTheStepLimit) {
    fillThree(*frame);
    // Replaces the one minute from SetUp. The sleep below lasts longer than three of these limits,
    // 900 ms, and serves no events, so the queued step cannot be drawn meanwhile.
    frame->acquisition().setAnimationStepLimit(std::chrono::milliseconds(300));
    int steps = 0;
    countAnimationSteps(steps);
    frame->OnAnimate();
    // Busy elsewhere: the animation's next step waits in the queue for three limits and more.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_TRUE(frame->acquisition().animationThreadRunning());
    // The second step matters here: the first may be the one that waited in the queue, while
    // another one proves that the thread still asks for more.
    ASSERT_TRUE(serveUntil([&] { return steps >= 2; }));
    EXPECT_TRUE(frame->acquisition().animationThreadRunning());
    frame->OnAnimate();
    EXPECT_FALSE(frame->acquisition().animationThreadRunning());
}

// The thread sends its steps to the frame, so closing has to end it first. The count taken after
// closing must stay the same when the queue is served once more, so no late step reaches the
// closed frame.
TEST_F(FrameCommands, ClosingTheFrameWhileAnimatingEndsTheAnimation) {
    fillThree(*frame);
    int steps = 0;
    countAnimationSteps(steps);
    frame->OnAnimate();
    ASSERT_TRUE(serveUntil([&] { return steps >= 2; }));
    EXPECT_TRUE(frame->close());
    EXPECT_FALSE(frame->acquisition().animationThreadRunning());
    EXPECT_EQ(frame->acquisition().animating(), 0);
    const int after = steps;
    QCoreApplication::processEvents();
    EXPECT_EQ(steps, after);
}

// A stored image keeps its own acquisition settings however it is browsed: only its results are
// measured again, never the camera's present exposure, gain and multiplication factor stamped
// onto it.
TEST_F(FrameCommands, BrowsingKeepsEachStoredImagesOwnSettings) {
    lumetra::simulators::SimulatorScenario scenario;
    scenario.devices.emplace_back();
    lumetra::usb::UsbBackend::setActive(lumetra::simulators::SimulatedBus::create(scenario));
    // SetUp has already built a frame without the acquisition part, which must be installed before
    // the frame is created. The program is therefore ended and started again, and `frame` and
    // `ribbon` are fetched anew because the old pointers belong to the ended instance.
    theApp.ExitInstance();
    lumetra::assembly::installAcquisitionBeforeFrame();
    // An empty starter keeps the new view from starting its own camera search. The list is filled
    // by EnumerateCameras below, at a known point.
    CLumetraView::setCameraSearchStarter({});
    ASSERT_TRUE(theApp.InitInstance({}));
    frame = theApp.m_pMainFrame;
    lumetra::assembly::installCommandsOnFrame(*frame);
    ribbon = frame->ribbon();
    EnumerateCameras(false, g_cameraList);
    ASSERT_FALSE(g_cameraList.m_cameras.empty());
    ASSERT_NE(dynamic_cast<CTabCamSetup*>(frame->GetActiveView()->page(CLumetraView::kCamSetup)),
              nullptr);
    CCameraDevice* camera = GetCurrentCamera();
    // Exposure 0.150 and gain 3.0 occur in none of the records, whose exposures are 1, 2 and 3 and
    // whose gains are 1.25, 1.5 and 1.75. A value stamped on from the camera would therefore show.
    camera->m_exposure = 0.150f;
    camera->m_gain = 3.0f;

    frame->acquisition().m_imageBuffer.SetCapacity(3);
    for (int tag : {1, 2, 3}) {
        CImageRecord record = taggedRecord(tag);
        record.m_exposureMs = static_cast<float>(tag);
        record.m_gain = 1.0f + 0.25f * static_cast<float>(tag);
        record.m_pmf = 1.0f + 0.5f * static_cast<float>(tag);
        record.m_autoExposure = false;
        frame->acquisition().m_imageBuffer.Add(record);
    }
    const auto keepsItsOwn = [&](const char* how) {
        SCOPED_TRACE(how);
        const CImageRecord& shown = frame->acquisition().m_currentImage;
        const int tag = tagOf(shown);
        // Stops the lambda on an empty image, whose tag of -1 would otherwise lead to GetAt(-2)
        // below. The ring has not wrapped, so record `tag` lies in slot tag - 1.
        ASSERT_GE(tag, 1);
        EXPECT_FLOAT_EQ(shown.m_exposureMs, static_cast<float>(tag));
        EXPECT_FLOAT_EQ(shown.m_gain, 1.0f + 0.25f * static_cast<float>(tag));
        EXPECT_FLOAT_EQ(shown.m_pmf, 1.0f + 0.5f * static_cast<float>(tag));
        EXPECT_FALSE(shown.m_autoExposure);
        // The stored record itself is untouched.
        EXPECT_FLOAT_EQ(frame->acquisition().m_imageBuffer.GetAt(tag - 1).m_exposureMs,
                        static_cast<float>(tag));
    };
    ASSERT_TRUE(ribbon->trigger(ID_RIBBON_PREVIOUS_IMAGE));
    keepsItsOwn("previous");
    ASSERT_TRUE(ribbon->trigger(ID_RIBBON_NEXT_IMAGE));
    keepsItsOwn("next");
    confirm(ID_EDIT_IMG_INDEX, "1");
    EXPECT_EQ(tagOf(frame->acquisition().m_currentImage), 1);
    keepsItsOwn("image index");
    // The offset still points at record 1 from the index edit, so the reload shows the same image
    // again and must leave its settings alone too.
    frame->handleMessage(UM_RELOAD_BUFFER_IMAGE, 0, 0);
    keepsItsOwn("reload");
}

// With no camera in the list every start refuses and changes nothing: the button, a remote start
// while a remote link is active, and the factory start. The simulated camera on the bus is not
// the program's until it is connected, so nothing may open it.
TEST_F(FrameCommands, StartWithoutACameraOpensNothingAndChangesNothing) {
    lumetra::simulators::SimulatorScenario scenario;
    scenario.devices.emplace_back();
    // The bus is kept in a variable because its device log is read at the end; the other tests
    // hand it over and forget it.
    auto bus = lumetra::simulators::SimulatedBus::create(scenario);
    lumetra::usb::UsbBackend::setActive(bus);
    ASSERT_TRUE(g_cameraList.m_cameras.empty());
    // The remote link is made active so that the remote start below cannot be refused merely for
    // lack of a link. What is left to refuse it is the missing camera.
    frame->link().m_bPipelineActive = 1;
    EXPECT_FALSE(enabled(ID_RIBBON_CAPTURE));

    frame->handleMessage(UM_REMOTE_CAPTURE, 1, 1);
    // Called directly because the ribbon button is disabled, as checked above, so the method's own
    // refusal is what gets tested.
    frame->OnStartStopCapture();
    frame->StartAcquisition();
    EXPECT_EQ(frame->acquisition().m_bCapturing, 0);
    EXPECT_FALSE(frame->acquisition().processingThreadRunning());
    // GetCurrentCamera gives a device object even with an empty list, so its flags can be read;
    // they must show that it was neither opened nor started.
    EXPECT_FALSE(GetCurrentCamera()->m_opened);
    EXPECT_FALSE(GetCurrentCamera()->m_running);
    // The log counts what reached the simulated device, so a total of 0 also rules out an open
    // that was undone again, which the flags above would not show.
    EXPECT_EQ(bus->device(0).log().total(), 0u);
    EXPECT_TRUE(responder.texts().empty());
}

TEST_F(FrameCommands, AnimationGreysTheAveragingChoicesWhileACameraIsListed) {
    lumetra::simulators::SimulatorScenario scenario;
    scenario.devices.emplace_back();
    lumetra::usb::UsbBackend::setActive(lumetra::simulators::SimulatedBus::create(scenario));
    // A frame with the program's real set-up page, listing its camera without connecting it.
    theApp.ExitInstance();
    lumetra::assembly::installAcquisitionBeforeFrame();
    CLumetraView::setCameraSearchStarter({});
    ASSERT_TRUE(theApp.InitInstance({}));
    frame = theApp.m_pMainFrame;
    lumetra::assembly::installCommandsOnFrame(*frame);
    ribbon = frame->ribbon();
    EnumerateCameras(false, g_cameraList);
    ASSERT_FALSE(g_cameraList.m_cameras.empty());
    auto* setup =
        dynamic_cast<CTabCamSetup*>(frame->GetActiveView()->page(CLumetraView::kCamSetup));
    ASSERT_NE(setup, nullptr);
    namespace ids = lumetra::res::camsetup;
    // Reads the model anew at each call, so the same lambda serves before, during and after the
    // animation. The order is none, 2, 5, 10.
    const auto choices = [&] {
        std::vector<bool> on;
        for (int id : {ids::kAverageNone, ids::kAverage2, ids::kAverage5, ids::kAverage10}) {
            on.push_back(setup->model().isEnabled(id));
        }
        return on;
    };
    // Makes sure the choices are enabled to begin with, since otherwise the greyed ones below
    // could have another cause than the animation.
    ASSERT_EQ(choices(), (std::vector<bool>{true, true, true, true}));
    fillThree(*frame);
    ASSERT_TRUE(ribbon->trigger(ID_RIBBON_ANIMATE));
    // The animation leaves "none" selectable and greys the three real averages. Stopping it must
    // bring them back without the camera list being read again.
    EXPECT_EQ(choices(), (std::vector<bool>{true, false, false, false}));
    ASSERT_TRUE(ribbon->trigger(ID_RIBBON_ANIMATE));
    EXPECT_EQ(choices(), (std::vector<bool>{true, true, true, true}));
}
