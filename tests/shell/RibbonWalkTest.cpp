// The assembled program walked through its ribbon as a user walks it: every command is pressed on
// its element (button, split part, menu item, check box, edit, slider) once the program stands in
// a state in which the ribbon shows that element enabled, and each press must do what it says.
// A command that cannot be brought to an enabled state fails with its id; a press that does not
// end fails with its id and the windows that were open. The walk is split by ribbon panel so that
// its cases run side by side.

// The simulator's headers come before Qt's, whose keyword macros they would collide with.
#include "camera/usb/UsbBackend.h"
#include "simulators/SimulatedBus.h"
#include "simulators/SimulatedCamera.h"

#include "camera/CCameraDevice.h"
#include "camera/CCameraList.h"
#include "display/CPlot2D.h"
#include "display/CTab2D.h"
#include "files/CCustomReport.h"
#include "files/CTabAcquisition.h"
#include "files/ImageFile.h"
#include "files/ReportPainter.h"
#include "m2/CTabM2Manual.h"
#include "platform/FileDialog.h"
#include "platform/GuiMessageDispatcher.h"
#include "platform/MessageBox.h"
#include "resources/CommandIds.h"
#include "resources/TabAcquisitionIds.h"
#include "resources/TabM2ManualIds.h"
#include "shell/CAboutCamera.h"
#include "shell/CCaptionDialog.h"
#include "shell/CColoredDialog.h"
#include "shell/CLumetraApp.h"
#include "shell/CLumetraView.h"
#include "shell/CMainFrame.h"
#include "shell/COutlookBar.h"
#include "shell/FrameHosts.h"
#include "shell/assembly/ApplicationAssembly.h"
#include "shell/ribbon/RibbonBar.h"
#include "support/Bounded.h"
#include "support/ProgramSurroundings.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPushButton>
#include <QSettings>
#include <QSlider>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionToolButton>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

using lumetra::platform::BoxAnswer;
using lumetra::platform::ScriptedResponder;
using lumetra::simulators::DeviceScenario;
using lumetra::simulators::SimulatedBus;
using lumetra::simulators::SimulatorScenario;

namespace {

// A press that runs longer than this has its open dialogs and menus closed and fails; one that
// still has not ended (the GUI thread blocked) ends the program with what was open.
constexpr int kSoftLimitMs = 90000;
constexpr auto kHardLimit = std::chrono::seconds(150);
// How long the ribbon may take to show a command enabled after its state was reached.
constexpr int kEnableLimitMs = 15000;
const std::string kMenuDidNotOpen = "its menu did not open";

QString describe(const QWidget* w) {
    return QStringLiteral("%1 \"%2\"")
        .arg(QString::fromLatin1(w->metaObject()->className()), w->windowTitle());
}

// What is open on the screen besides the main window.
QString openWindows(const QWidget* main) {
    QStringList open;
    if (const QWidget* modal = QApplication::activeModalWidget()) {
        open << "modal " + describe(modal);
    }
    if (const QWidget* popup = QApplication::activePopupWidget()) {
        open << "popup " + describe(popup);
    }
    for (const QWidget* w : QApplication::topLevelWidgets()) {
        if (w != main && w->isVisible() && w != QApplication::activeModalWidget() &&
            w != QApplication::activePopupWidget()) {
            open << describe(w);
        }
    }
    return open.isEmpty() ? QStringLiteral("nothing") : open.join(", ");
}

// Ends the program when a press does not come back: a blocked GUI thread runs no timer.
class HardWatch {
public:
    HardWatch()
        : m_thread([this] {
              std::unique_lock lock(m_mutex);
              while (!m_quit) {
                  if (m_active && std::chrono::steady_clock::now() > m_deadline) {
                      lumetra::test::failAndEnd("the press of " + m_step + " did not end within " +
                                                std::to_string(kHardLimit.count()) +
                                                " s; open: " + m_open);
                  }
                  m_wake.wait_for(lock, std::chrono::milliseconds(200));
              }
          }) {}
    ~HardWatch() {
        {
            std::lock_guard lock(m_mutex);
            m_quit = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
    void begin(const std::string& step) {
        std::lock_guard lock(m_mutex);
        m_step = step;
        m_open = "nothing yet";
        m_deadline = std::chrono::steady_clock::now() + kHardLimit;
        m_active = true;
    }
    void seen(const std::string& open) {
        std::lock_guard lock(m_mutex);
        m_open = open;
    }
    void end() {
        std::lock_guard lock(m_mutex);
        m_active = false;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_quit = false;
    bool m_active = false;
    std::string m_step, m_open;
    std::chrono::steady_clock::time_point m_deadline;
    std::thread m_thread;
};

// One press of the walk.
struct Press {
    int id;
    // Typed into an edit, then Enter.
    QString typed = {};
    // Run before the press: the answers it will need, page controls a user works first.
    std::function<void()> before = {};
    // Empty when the press did what it says, else what went wrong.
    std::function<std::string()> after = {};
    // An element that only shows a value (a read-only edit): it must stay disabled, and `after`
    // checks what it shows.
    bool shownOnly = false;
};

class RibbonWalk : public lumetra::test::ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        answerBoxes();
        m_poll.setInterval(20);
        QObject::connect(&m_poll, &QTimer::timeout, [this] { poll(); });
    }
    void TearDown() override {
        // The close may ask its questions: the poll still answers them.
        if (frame != nullptr) {
            frame->close();
        }
        m_poll.stop();
        frame = nullptr;
        surroundings.leave();
    }

    // The program with one simulated camera, connected as the search connects it: it streams.
    void start() {
        ProgramTest::start(quietCamera(), [this] {
            // Wide enough that every panel is laid out whole, and the window the keyboard goes to.
            frame->resize(1920, 1150);
            frame->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(frame, 10000));
            ASSERT_TRUE(QTest::qWaitForWindowActive(frame, 10000));
            QObject::connect(frame, &CMainFrame::commandReached, frame,
                             [this](int id) { m_reached.push_back(id); });
        });
        m_poll.start();
        ASSERT_TRUE(serveUntil([this] { return frame->commandStateSnapshot().bufferCount >= 3; }))
            << "no frames arrived";
    }

    // Every message box gets OK, but those whose text holds a fragment of `specific`.
    void answerBoxes(std::vector<std::pair<std::string, BoxAnswer>> specific = {}) {
        responder.clear();
        for (const auto& [fragment, answer] : specific) {
            responder.expect(fragment, answer);
        }
        responder.expect("", BoxAnswer::Ok);
    }
    // The user blocks the beam while the background is taken, and lets it through again after.
    void blockBeamForBackground() {
        responder.clear();
        responder.expect("Please block your laser", BoxAnswer::Ok,
                         [this] { bus->device(0).setBeamOn(false); });
        responder.expect("", BoxAnswer::Ok);
    }
    bool backgroundTaken() {
        const bool taken = serveUntil([this] {
            return frame->acquisition().m_haveBackground != 0 &&
                   frame->acquisition().m_backgroundCountdown == 0;
        });
        bus->device(0).setBeamOn(true);
        return taken && awaitFrames(3);
    }
    bool awaitFrames(int count) {
        const auto sent = bus->device(0).framesSent();
        const auto processed = frame->acquisition().m_framesProcessed.load();
        return serveUntil([&] {
            return bus->device(0).framesSent() >= sent + count &&
                   frame->acquisition().m_framesProcessed.load() >= processed + count;
        });
    }
    std::string lastBox() const {
        const auto texts = responder.texts();
        return texts.empty() ? std::string() : texts.back();
    }
    std::string said(const std::string& start) const {
        return lastBox().rfind(start, 0) == 0 ? std::string()
                                              : "said \"" + lastBox() + "\", not \"" + start + "\"";
    }

    void serveFor(int ms) {
        QElapsedTimer clock;
        clock.start();
        serveUntil([&] { return clock.elapsed() >= ms; }, ms + 1000);
    }

    RibbonBar* ribbon() const { return frame->ribbon(); }
    CTabM2Manual* m2List() const { return manualM2PageOf(view); }
    std::filesystem::path file(const char* name) const {
        return std::filesystem::path(home.path().toStdString()) / name;
    }
    bool capturing() const { return frame->acquisition().m_bCapturing != 0; }
    double exposureMs() const {
        const auto hold = LockCameraList();
        return GetCurrentCamera()->m_exposure * 1000.0;
    }
    bool autoExposure() const {
        const auto hold = LockCameraList();
        return GetCurrentCamera()->m_autoExposure;
    }
    // Serves until `done`, or until `frames` more frames have been processed without it: an
    // exposure asked for goes out with the next frame's request, so a bound in frames holds at
    // any rate, also through a link restart on a loaded machine (a minute at most).
    bool serveForFrames(const std::function<bool()>& done, std::uint64_t frames) {
        const std::uint64_t from = frame->acquisition().m_framesProcessed.load();
        serveUntil([&] {
            return done() || frame->acquisition().m_framesProcessed.load() >= from + frames;
        });
        return done();
    }
    bool externalTrigger() const {
        const auto hold = LockCameraList();
        return GetCurrentCamera()->m_externalTrigger;
    }
    QString editText(int id) const { return ribbon()->element(id)->text(); }

    // Clicks a push button of a page as the user does; false when it is not there to click.
    bool clickPageButton(QWidget* page, int id) {
        auto* dialog = qobject_cast<CColoredDialog*>(page);
        auto* button = dialog != nullptr ? qobject_cast<QPushButton*>(dialog->item(id)) : nullptr;
        if (button == nullptr) {
            ADD_FAILURE() << "the page has no button " << id;
            return false;
        }
        if (!serveUntil([button] { return button->isEnabled(); }, kEnableLimitMs)) {
            ADD_FAILURE() << "the page's button " << id << " stays disabled (main window "
                          << (frame->isEnabled() ? "enabled" : "disabled") << ", open "
                          << openWindows(frame).toStdString() << ")";
            return false;
        }
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        return true;
    }

    // --- the walk ---------------------------------------------------------------------------

    // The menu item to click once its menu is open, and what the poll closed.
    struct Pending {
        QMenu* menu = nullptr;
        QAction* action = nullptr;
        bool clicked = false;
    };

    // Runs on every turn of any event loop of the GUI thread while the program is up: answers or
    // closes what a press opened, clicks a pending menu item, and ends a press that runs too long.
    void poll() {
        const QString open = frame != nullptr ? openWindows(frame) : QStringLiteral("?");
        if (m_stepClock.isValid()) {
            m_hard.seen(
                QStringLiteral("%1 (at %2 ms)").arg(open).arg(m_stepClock.elapsed()).toStdString());
        }
        QWidget* popup = QApplication::activePopupWidget();
        if (popup != nullptr && popup == m_pending.menu && !m_pending.clicked) {
            m_pending.clicked = true;
            // Not from this timer: a timer does not fire again while its own slot runs, and the
            // item's command may open a dialog that this timer has to answer.
            QPointer<QMenu> menu = m_pending.menu;
            QAction* action = m_pending.action;
            QTimer::singleShot(0, menu, [menu, action] {
                const QRect r = menu->actionGeometry(action);
                // A menu takes no click before the mouse has moved over it.
                for (int i = 0; i < 8 && menu != nullptr; ++i) {
                    QTest::mouseMove(menu, r.center() + QPoint(i % 2, 0));
                }
                if (menu != nullptr) {
                    QTest::mouseClick(menu, Qt::LeftButton, {}, r.center());
                }
            });
            return;
        }
        if (popup != nullptr && popup != m_pending.menu) {
            m_closed << "popup " + describe(popup);
            popup->close();
            return;
        }
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            if (m_answerDialog && m_answerDialog(*dialog)) {
                m_closed << "answered " + describe(dialog);
                return;
            }
            m_closed << describe(dialog);
            dialog->reject();
            return;
        }
        if (m_stepClock.isValid() && m_stepClock.elapsed() > kSoftLimitMs && !m_timedOut) {
            m_timedOut = true;
            m_timedOutWith = open;
            if (popup != nullptr) {
                popup->close();
            }
        }
    }

    // Which category's tab shows the element's widget.
    static int categoryOf(QWidget* widget) {
        for (QWidget* w = widget; w != nullptr; w = w->parentWidget()) {
            if (auto* pages = qobject_cast<QStackedWidget*>(w->parentWidget())) {
                if (w->objectName() == QStringLiteral("ribbonCategory")) {
                    return pages->indexOf(w);
                }
            }
        }
        return -1;
    }

    // The element's own widget, or its menu's button for a menu item.
    QWidget* shownWidget(RibbonElement& e) const {
        return e.widget() != nullptr ? e.widget()
                                     : (e.parent() != nullptr ? e.parent()->widget() : nullptr);
    }

    // Shows the element's category the user's way: a click on its tab.
    std::string showCategoryOf(RibbonElement& e) {
        QWidget* widget = shownWidget(e);
        const int category = widget != nullptr ? categoryOf(widget) : -1;
        if (category < 0) {
            return "has no place on the ribbon";
        }
        auto* tabs = ribbon()->findChild<QTabBar*>(QStringLiteral("ribbonTabs"));
        if (tabs == nullptr) {
            return "no category tabs";
        }
        // A click goes where the window shows a widget: the new tab's layout first. A click that
        // did not change the tab is made again, as a user would.
        for (int attempt = 0; attempt < 3 && tabs->currentIndex() != category; ++attempt) {
            if (attempt > 0) {
                ++m_tabRetries;
            }
            QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(category).center());
            serveUntil([&] { return tabs->currentIndex() == category; }, 2000);
            serveFor(200);
        }
        if (tabs->currentIndex() != category) {
            return "its category's tab did not open";
        }
        if (!widget->isVisible()) {
            return "is not visible on its category's tab";
        }
        return {};
    }

    // Whether the user sees the element enabled (a menu item: its menu's button too), in a main
    // window that takes clicks: the window is greyed while the camera's link restarts.
    bool shownEnabled(RibbonElement& e) const {
        if (!e.isEnabled() || (e.parent() != nullptr && !e.parent()->isEnabled())) {
            return false;
        }
        const QWidget* widget = shownWidget(e);
        return widget != nullptr && widget->isEnabled();
    }

    static QRect toolButtonPart(QToolButton* b, QStyle::SubControl part) {
        QStyleOptionToolButton option;
        option.initFrom(b);
        option.subControls = QStyle::SC_ToolButton | QStyle::SC_ToolButtonMenu;
        option.features = QStyleOptionToolButton::MenuButtonPopup | QStyleOptionToolButton::HasMenu;
        option.toolButtonStyle = b->toolButtonStyle();
        option.iconSize = b->iconSize();
        option.icon = b->icon();
        option.text = b->text();
        option.arrowType = b->arrowType();
        return b->style()->subControlRect(QStyle::CC_ToolButton, &option, part, b);
    }

    // The user's gesture on the element; empty when it was made.
    std::string gesture(RibbonElement& e, const QString& typed) {
        QWidget* widget = e.widget();
        switch (e.kind()) {
        case RibbonElement::Kind::Button:
            QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
            return {};
        case RibbonElement::Kind::Split: {
            auto* button = qobject_cast<QToolButton*>(widget);
            QTest::mouseClick(button, Qt::LeftButton, {},
                              toolButtonPart(button, QStyle::SC_ToolButton).center());
            return {};
        }
        case RibbonElement::Kind::Item: {
            auto* button = qobject_cast<QToolButton*>(e.parent()->widget());
            if (button == nullptr || button->menu() == nullptr) {
                return "its menu has no button";
            }
            m_pending = {button->menu(), e.action(), false};
            // A split opens its menu on its arrow, a menu button anywhere.
            const QPoint at = button->popupMode() == QToolButton::MenuButtonPopup
                                  ? toolButtonPart(button, QStyle::SC_ToolButtonMenu).center()
                                  : button->rect().center();
            QTest::mousePress(button, Qt::LeftButton, {}, at);
            const bool clicked =
                serveUntil([this] { return m_pending.clicked || m_timedOut; }, 5000);
            QTest::mouseRelease(button, Qt::LeftButton, {}, at);
            QMenu* menu = m_pending.menu;
            m_pending = {};
            if (!clicked) {
                menu->close();
                return kMenuDidNotOpen;
            }
            serveUntil([menu] { return !menu->isVisible(); }, 2000);
            if (menu->isVisible()) {
                menu->close();
                return "its menu stayed open after the click on the item";
            }
            return {};
        }
        case RibbonElement::Kind::Check: {
            auto* box = qobject_cast<QCheckBox*>(widget);
            QStyleOptionButton option;
            option.initFrom(box);
            option.text = box->text();
            const QRect r =
                box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
            QTest::mouseClick(box, Qt::LeftButton, {}, r.center());
            return {};
        }
        case RibbonElement::Kind::Edit: {
            auto* edit = qobject_cast<QLineEdit*>(widget);
            QTest::mouseClick(edit, Qt::LeftButton, {}, edit->rect().center());
            if (!edit->hasFocus()) {
                return "took no focus from a click";
            }
            // The whole text selected and typed over.
            QTest::keyClick(edit, Qt::Key_End);
            QTest::keyClick(edit, Qt::Key_Home, Qt::ShiftModifier);
            QTest::keyClicks(edit, typed);
            QTest::keyClick(edit, Qt::Key_Return);
            return {};
        }
        case RibbonElement::Kind::Slider:
            // A click on the groove's right end moves the handle towards it.
            QTest::mouseClick(widget, Qt::LeftButton, {},
                              QPoint(widget->width() - 3, widget->height() / 2));
            return {};
        case RibbonElement::Kind::Menu:
        case RibbonElement::Kind::Label:
            break;
        }
        return "is no element a user presses";
    }

    // Brings the ribbon to show the press's element enabled, presses it and judges the press.
    std::string press(const Press& p) {
        RibbonElement* e = ribbon()->element(p.id);
        if (e == nullptr) {
            return "is not on the ribbon";
        }
        m_answerDialog = {};
        m_closed.clear();
        m_timedOut = false;
        m_hard.begin(std::to_string(p.id));
        m_stepClock.start();
        const std::string fault = pressBounded(p, *e);
        m_stepClock.invalidate();
        m_hard.end();
        if (m_timedOut) {
            return "did not end within " + std::to_string(kSoftLimitMs / 1000) +
                   " s; open: " + m_timedOutWith.toStdString() +
                   (fault.empty() ? "" : "; " + fault);
        }
        return fault;
    }

    std::string pressBounded(const Press& p, RibbonElement& element) {
        RibbonElement* e = &element;
        if (p.before) {
            p.before();
            if (::testing::Test::HasFatalFailure()) {
                return "its preparation failed";
            }
        }
        if (const std::string fault = showCategoryOf(*e); !fault.empty()) {
            return fault;
        }
        frame->refreshRibbon();
        if (p.shownOnly) {
            if (e->isEnabled()) {
                return "only shows a value but is enabled";
            }
            return p.after ? p.after() : std::string();
        }
        const bool enabled = serveUntil(
            [&] {
                frame->refreshRibbon();
                return shownEnabled(*e);
            },
            kEnableLimitMs);
        if (!enabled) {
            return "never shown enabled here (capturing " + std::to_string(capturing()) +
                   ", buffer " + std::to_string(frame->commandStateSnapshot().bufferCount) +
                   ", M2 list " + std::to_string(frame->m2Session().imageList().entries().size()) +
                   ", M2 tools " + std::to_string(frame->m2Session().toolsOpen()) + ")";
        }
        frame->statusBar()->clearMessage();
        m_reached.clear();
        const std::size_t boxes = responder.texts().size();
        std::string fault;
        // A menu item is clicked again when its menu swallowed the first click.
        for (int attempt = 0; attempt < 3; ++attempt) {
            fault = gesture(*e, p.typed);
            // What the press started on the GUI thread (queued calls), then the ribbon's refresh.
            serveFor(50);
            const bool swallowed = fault == kMenuDidNotOpen || (fault.empty() && m_reached.empty());
            if (e->kind() != RibbonElement::Kind::Item || !swallowed) {
                break;
            }
            ++m_itemRetries;
        }
        frame->refreshRibbon();
        if (!fault.empty()) {
            return fault;
        }
        if (std::find(m_reached.begin(), m_reached.end(), p.id) == m_reached.end()) {
            return "the press did not reach the program";
        }
        if (frame->statusBar()->currentMessage().contains("is not available in this version")) {
            return "reaches the \"not available\" note";
        }
        std::string judged = p.after ? p.after() : std::string();
        if (!judged.empty()) {
            const auto texts = responder.texts();
            for (std::size_t i = boxes; i < texts.size(); ++i) {
                judged += "; box \"" + texts[i] + "\"";
            }
            if (!m_closed.isEmpty()) {
                judged += "; closed " + m_closed.join(", ").toStdString();
            }
            judged += "; reached";
            for (int id : m_reached) {
                judged += " " + std::to_string(id);
            }
        }
        return judged;
    }

    void walk(const std::vector<Press>& presses) {
        std::vector<std::string> faults;
        for (const Press& p : presses) {
            const std::string fault = press(p);
            if (!fault.empty()) {
                faults.push_back(std::to_string(p.id) + " (" +
                                 ribbon()->element(p.id)->caption().simplified().toStdString() +
                                 "): " + fault);
            }
            ASSERT_FALSE(HasFatalFailure()) << p.id;
        }
        std::string report;
        for (const auto& f : faults) {
            report += "\n  " + f;
        }
        EXPECT_TRUE(faults.empty()) << report;
        if (m_itemRetries > 0 || m_tabRetries > 0) {
            std::printf("menu items clicked again: %d, category tabs clicked again: %d\n",
                        m_itemRetries, m_tabRetries);
        }
    }

public:
    // --- the presses, panel by panel -------------------------------------------------------
    // Each list starts from a freshly connected, streaming camera.

    std::vector<Press> capturePanels();
    std::vector<Press> bufferPanels();
    std::vector<Press> filePanels();
    std::vector<Press> advancedPanels();
    std::vector<Press> m2Panels();

protected:
    lumetra::platform::ScriptedFileDialog fileDialogs;

    QTimer m_poll;
    HardWatch m_hard;
    QElapsedTimer m_stepClock;
    Pending m_pending;
    bool m_timedOut = false;
    QString m_timedOutWith;
    QStringList m_closed;
    std::vector<int> m_reached; // the commands that reached the frame during a press
    int m_itemRetries = 0;
    int m_tabRetries = 0;
    // Answers a modal dialog the press opens; false leaves it to be rejected.
    std::function<bool(QDialog&)> m_answerDialog;
};

std::string unless(bool ok, const std::string& fault) {
    return ok ? std::string() : fault;
}

// Capture, exposure, video trigger, background and connection.
std::vector<Press> RibbonWalk::capturePanels() {
    auto bgFile = std::make_shared<std::filesystem::path>(file("background.lmt"));
    return {
        // The camera starts in automatic exposure: the check box switches it off and on again.
        {ID_RIBBON_AUTO_EXPOSURE, {}, {}, [this] { return unless(!autoExposure(), "left it on"); }},
        {ID_RIBBON_AUTO_EXPOSURE, {}, {}, [this] { return unless(autoExposure(), "left it off"); }},
        // A manual exposure: the user unticks Auto first.
        {ID_RIBBON_MAN, "5",
         [this] {
             ASSERT_TRUE(autoExposure());
             RibbonElement& autoBox = *ribbon()->element(ID_RIBBON_AUTO_EXPOSURE);
             m_reached.clear();
             // Clicked once shown enabled, as a user does: a link restart on a loaded machine
             // greys the main window behind its progress window for a while.
             ASSERT_TRUE(serveUntil(
                 [&] {
                     frame->refreshRibbon();
                     return shownEnabled(autoBox);
                 },
                 kEnableLimitMs))
                 << "the Auto box is never shown enabled; open: "
                 << openWindows(frame).toStdString();
             ASSERT_EQ(gesture(autoBox, {}), "");
             ASSERT_TRUE(serveUntil([this] { return !autoExposure(); }, 10000))
                 << "the click on Auto " << (m_reached.empty() ? "did not reach" : "reached")
                 << " the program; the box shows it "
                 << (autoBox.isChecked() ? "checked" : "unchecked");
         },
         [this] {
             serveForFrames([this] { return std::abs(exposureMs() - 5.0) < 0.01; }, 5);
             return unless(std::abs(exposureMs() - 5.0) < 0.01,
                           "exposure " + std::to_string(exposureMs()) +
                               " ms, not 5; the edit shows " +
                               editText(ID_RIBBON_MAN).toStdString() + "; automatic exposure " +
                               (autoExposure() ? "on" : "off"));
         }},
        {ID_RIBBON_EXPOSURE_SLIDER,
         {},
         {},
         [this] {
             serveForFrames([this] { return std::abs(exposureMs() - 5.0) > 0.01; }, 5);
             return unless(std::abs(exposureMs() - 5.0) > 0.01, "left the exposure at 5 ms");
         }},
        {ID_RIBBON_VIDEO_TRIGGER,
         {},
         {},
         [this] {
             return unless(frame->acquisition().m_videoTrigger, "did not switch the trigger on");
         }},
        {ID_RIBBON_VT,
         "10",
         {},
         [this] {
             return unless(editText(ID_RIBBON_VT) == "10.00 %",
                           "shows " + editText(ID_RIBBON_VT).toStdString());
         }},
        {ID_RIBBON_VIDEO_TRIGGER,
         {},
         {},
         [this] {
             return unless(!frame->acquisition().m_videoTrigger, "did not switch the trigger off");
         }},
        {ID_BUTTON_TRIGGER,
         {},
         {},
         [this] { return unless(externalTrigger(), "did not switch the external trigger on"); }},
        {ID_BUTTON_TRIGGER,
         {},
         {},
         [this] { return unless(!externalTrigger(), "did not switch the external trigger off"); }},
        // The background: taken while streaming, the beam blocked as the box asks.
        {ID_RIBBON_CAPTURE_BG,
         {},
         [this] { blockBeamForBackground(); },
         [this] {
             const bool taken = backgroundTaken();
             return unless(taken && frame->acquisition().m_subtractBackground != 0,
                           "took no background");
         }},
        {ID_RIBBON_SUBTRACT_BG,
         {},
         {},
         [this] {
             return unless(frame->acquisition().m_subtractBackground == 0, "did not switch it off");
         }},
        {ID_RIBBON_TOGGLE_BG,
         {},
         {},
         [this] {
             return unless(frame->acquisition().m_subtractBackground != 0, "did not switch it on");
         }},
        {ID_RIBBON_TOGGLE_BG,
         {},
         {},
         [this] {
             return unless(frame->acquisition().m_subtractBackground == 0, "did not switch it off");
         }},
        {ID_RIBBON_CAPTURE,
         {},
         {},
         [this] {
             GetCurrentCamera()->JoinCaptureThread();
             return unless(!capturing(), "did not stop");
         }},
        {ID_RIBBON_SAVE_BG,
         {},
         [this, bgFile] { fileDialogs.choose(*bgFile); },
         [bgFile] { return unless(std::filesystem::exists(*bgFile), "wrote no file"); }},
        {ID_RIBBON_LOAD_BG,
         {},
         [this, bgFile] { fileDialogs.choose(*bgFile); },
         [this] {
             return unless(frame->acquisition().m_subtractBackground != 0 &&
                               frame->acquisition().m_haveBackground != 0,
                           "did not load " + lastBox());
         }},
        {ID_RIBBON_CAPTURE,
         {},
         {},
         [this] { return unless(serveUntil([this] { return capturing(); }), "did not start"); }},
        // Connected: the question whether to disconnect, answered No.
        {ID_RIBBON_CONNECTION,
         {},
         {},
         [this] {
             return unless(m_closed.contains("DisconnectDlg \"Disconnect\"") && capturing(),
                           "asked nothing or disconnected: " + m_closed.join(", ").toStdString());
         }},
    };
}

// The image buffer, the filters, Normalize.
std::vector<Press> RibbonWalk::bufferPanels() {
    auto index = std::make_shared<QString>();
    return {
        {ID_BUTTON_FILTER,
         {},
         {},
         [this] { return unless(frame->acquisition().m_smoothing != 0, "left it off"); }},
        {ID_BUTTON_SPECKLE_FILTER,
         {},
         {},
         [this] { return unless(frame->acquisition().m_despeckle != 0, "left it off"); }},
        {ID_BUTTON_IR,
         {},
         {},
         [this] { return unless(frame->acquisition().m_irFilter != 0, "left it off"); }},
        {ID_BUTTON_NORMALIZE,
         {},
         {},
         [this] { return unless(frame->acquisition().m_normalize != 0, "left it off"); }},
        {ID_BUTTON_FILTER,
         {},
         {},
         [this] { return unless(frame->acquisition().m_smoothing == 0, "left it on"); }},
        {ID_RIBBON_CAPTURE,
         {},
         {},
         [this] {
             GetCurrentCamera()->JoinCaptureThread();
             return unless(!capturing(), "did not stop");
         }},
        {ID_RIBBON_PREVIOUS_IMAGE,
         {},
         [this, index] { *index = editText(ID_EDIT_IMG_INDEX); },
         [this, index] {
             return unless(editText(ID_EDIT_IMG_INDEX) != *index,
                           "still shows image " + index->toStdString());
         }},
        {ID_RIBBON_NEXT_IMAGE,
         {},
         [this, index] { *index = editText(ID_EDIT_IMG_INDEX); },
         [this, index] {
             return unless(editText(ID_EDIT_IMG_INDEX) != *index,
                           "still shows image " + index->toStdString());
         }},
        {ID_EDIT_IMG_INDEX,
         "1",
         {},
         [this] {
             // The first image of the buffer is shown.
             return unless(editText(ID_EDIT_IMG_INDEX) == "1" &&
                               frame->acquisition().m_bufferOffset +
                                       frame->acquisition().m_imageBuffer.m_index ==
                                   0,
                           "shows " + editText(ID_EDIT_IMG_INDEX).toStdString());
         }},
        {ID_RIBBON_ANIMATE,
         {},
         {},
         [this] { return unless(frame->acquisition().animating() != 0, "did not run"); }},
        {ID_RIBBON_ANIMATE,
         {},
         {},
         [this] { return unless(frame->acquisition().animating() == 0, "did not stop"); }},
        {ID_RIBBON_CLEAR_BUFFER,
         {},
         {},
         [this] {
             return unless(frame->acquisition().m_imageBuffer.GetCount() == 0, "left images");
         }},
        {ID_EDIT_IMG_SIZE,
         "20",
         {},
         [this] {
             return unless(frame->acquisition().m_imageBuffer.GetCapacity() == 20,
                           "capacity " +
                               std::to_string(frame->acquisition().m_imageBuffer.GetCapacity()));
         }},
    };
}

// Files, data acquisition, reports, settings.
std::vector<Press> RibbonWalk::filePanels() {
    auto saved = std::make_shared<std::filesystem::path>();
    auto settings = std::make_shared<std::filesystem::path>(file("walk.nvx"));
    auto capacity = std::make_shared<int>(0);
    const auto previewed = [this](int pages, std::vector<const char*> pictures) {
        if (!serveUntil([&] { return frame->printPreviewShown(); })) {
            return std::string("opened no preview");
        }
        std::string fault;
        const auto* widget = frame->printPreview()->findChild<QPrintPreviewWidget*>();
        if (const int shown = widget != nullptr ? widget->pageCount() : -1; shown != pages) {
            fault += "previewed " + std::to_string(shown) + " pages; ";
        }
        for (const char* name : pictures) {
            if (!QFile::exists(QDir(frame->reportPictureFolder()).filePath(name))) {
                fault += std::string("wrote no ") + name + "; ";
            }
        }
        frame->printPreview()->close();
        serveFor(50);
        return fault + unless(frame->files().m_bBusy == 0, "stayed busy after the preview");
    };
    return {
        // Without a file name the logging asks for one.
        {ID_BUTTON_START_ACQUISITION,
         {},
         {},
         [this] {
             return unless(frame->acquisition().m_logging == 0, "started without a file name") +
                    said("Please enter a file name in the Set Acquisition tab");
         }},
        {ID_BUTTON_START_ACQUISITION,
         {},
         [this] {
             fileDialogs.choose(file("log.txt"));
             ASSERT_TRUE(clickPageButton(view->page(CLumetraView::kAcquisition),
                                         lumetra::res::acquisition::kBrowse));
         },
         [this] {
             return unless(frame->acquisition().m_logging != 0, "did not start: " + lastBox());
         }},
        {ID_BUTTON_START_ACQUISITION,
         {},
         {},
         [this] {
             return unless(frame->acquisition().m_logging == 0 &&
                               std::filesystem::exists(file("log.txt")),
                           "did not stop or wrote no log");
         }},
        {ID_RIBBON_CAPTURE,
         {},
         {},
         [this] {
             GetCurrentCamera()->JoinCaptureThread();
             return unless(!capturing(), "did not stop");
         }},
        {ID_RIBBON_SAVE_QUICK,
         {},
         [this, saved] { *saved = frame->m2Session().lastSaved().imagePath; },
         [this, saved] {
             const auto now = frame->m2Session().lastSaved().imagePath;
             return unless(now != *saved && std::filesystem::exists(now), "saved nothing");
         }},
        {ID_RIBBON_SAVE_CURRENT,
         {},
         [this] { fileDialogs.choose(file("current.lmt")); },
         [this] { return unless(std::filesystem::exists(file("current.lmt")), "saved nothing"); }},
        {ID_RIBBON_SAVE_ALL,
         {},
         [this] { fileDialogs.choose(file("all.lmt")); },
         [this] { return unless(std::filesystem::exists(file("all.lmt")), "saved nothing"); }},
        {ID_RIBBON_OPEN_FILE,
         {},
         [this] { fileDialogs.choose(file("current.lmt")); },
         [this] {
             return unless(frame->files().m_imagesFromFile &&
                               frame->windowTitle().contains(QStringLiteral("current.lmt")),
                           "opened nothing: " + frame->windowTitle().toStdString());
         }},
        // The report reads the 2D page's picture: the user shows that page first.
        {ID_RIBBON_PRINT_REPORT,
         {},
         [this] {
             ASSERT_TRUE(frame->ShowOptionTab(CMainFrame::k2DPage));
             ASSERT_TRUE(serveUntil([this] { return frame->tab2D()->plot().hasImage(); }));
         },
         [previewed] {
             return previewed(2, {lumetra::files::kPrint3dPicture, lumetra::files::kPrint2dPicture,
                                  lumetra::files::kPrintXYPicture});
         }},
        {ID_RIBBON_CUSTOM_REPORT,
         {},
         {},
         [this] {
             CCustomReport* dialog = frame->customReportDialog();
             if (dialog == nullptr || !dialog->isVisible() ||
                 frame->files().m_customReportRequested != 1) {
                 return std::string("showed no custom report dialog");
             }
             dialog->close();
             return unless(frame->files().m_customReportRequested == 0,
                           "kept the request after a close");
         }},
        {ID_RIBBON_SAVE_SETTINGS,
         {},
         [this, settings, capacity] {
             *capacity = frame->acquisition().m_imageBuffer.GetCapacity();
             fileDialogs.choose(*settings);
         },
         [this, settings] {
             return unless(std::filesystem::exists(*settings), "wrote no settings file");
         }},
        {ID_EDIT_IMG_SIZE,
         "25",
         {},
         [this] {
             return unless(frame->acquisition().m_imageBuffer.GetCapacity() == 25, "kept its size");
         }},
        {ID_BUTTON_FILTER,
         {},
         {},
         [this] { return unless(frame->acquisition().m_smoothing != 0, "left it off"); }},
        {ID_RIBBON_DEFAULT_SETTINGS,
         {},
         {},
         [this] {
             return unless(frame->GetRibbonEditInt(ID_EDIT_IMG_SIZE) == 10 &&
                               frame->acquisition().m_smoothing == 0 &&
                               frame->acquisition().m_turbo == 1,
                           "left other than the factory defaults");
         }},
        // The saved file brings its buffer size back after another was set.
        {ID_EDIT_IMG_SIZE,
         "25",
         {},
         [this] {
             return unless(frame->acquisition().m_imageBuffer.GetCapacity() == 25, "kept its size");
         }},
        {ID_RIBBON_LOAD_SETTINGS,
         {},
         [this, settings] { fileDialogs.choose(*settings); },
         [this, capacity] {
             return unless(frame->acquisition().m_imageBuffer.GetCapacity() == *capacity,
                           "did not load: capacity " +
                               std::to_string(frame->acquisition().m_imageBuffer.GetCapacity()) +
                               " " + lastBox());
         }},
        {ID_RIBBON_PIPELINE_ON_STARTUP,
         {},
         {},
         [this] { return unless(frame->startup().pipelineOnStartup, "left it off"); }},
        {ID_RIBBON_AUTO_CONNECT,
         {},
         {},
         [this] { return unless(frame->startup().autoConnect, "left it off"); }},
        {ID_RIBBON_MINIMIZE,
         {},
         {},
         [this] { return unless(frame->startup().minimizeOnStartup, "left it off"); }},
        {ID_RIBBON_PIPELINE_ON_STARTUP,
         {},
         {},
         [this] { return unless(!frame->startup().pipelineOnStartup, "left it on"); }},
    };
}

// The optional pages, pipeline, 2D resolution and the information panel.
std::vector<Press> RibbonWalk::advancedPanels() {
    const auto anyPage = [this] {
        return frame->optionPages().divergence + frame->optionPages().relative +
               frame->optionPages().lensCalibration + frame->optionPages().fixedCrosshair;
    };
    auto shownBefore = std::make_shared<int>(0);
    // Show/Hide hides every page when one is shown (the relative position page may be shown at
    // start), else shows the four.
    const auto showHide = [anyPage, shownBefore]() -> Press {
        return {ID_BUTTON_SHOW_HIDE_OPTIONS,
                {},
                [anyPage, shownBefore] { *shownBefore = anyPage(); },
                [anyPage, shownBefore] {
                    const int expected = *shownBefore > 0 ? 0 : 4;
                    return unless(anyPage() == expected, std::to_string(anyPage()) +
                                                             " pages shown, not " +
                                                             std::to_string(expected));
                }};
    };
    // A page's button shows its page, or hides it when shown.
    const auto page = [this, shownBefore](int id,
                                          int lumetra::shell::OptionPageFlags::*flag) -> Press {
        return {id,
                {},
                [this, shownBefore, flag] { *shownBefore = frame->optionPages().*flag; },
                [this, shownBefore, flag] {
                    return unless((frame->optionPages().*flag != 0) != (*shownBefore != 0),
                                  "left its page as it was");
                }};
    };
    return {
        showHide(),
        showHide(),
        showHide(),
        page(ID_BUTTON_DIVERGENCE, &lumetra::shell::OptionPageFlags::divergence),
        page(ID_BUTTON_RELATIVE, &lumetra::shell::OptionPageFlags::relative),
        page(ID_BUTTON_CL_CALIBRATION, &lumetra::shell::OptionPageFlags::lensCalibration),
        page(ID_BUTTON_FIXED_CROSSHAIR, &lumetra::shell::OptionPageFlags::fixedCrosshair),
        page(ID_BUTTON_DIVERGENCE, &lumetra::shell::OptionPageFlags::divergence),
        {ID_BUTTON_PIPELINE,
         {},
         {},
         [this] { return unless(frame->link().m_bPipelineActive != 0, "started no server"); }},
        {ID_BUTTON_PIPELINE,
         {},
         [this] { responder.answer(BoxAnswer::Yes); },
         [this] { return unless(frame->link().m_bPipelineActive == 0, "kept the server"); }},
        {ID_RIBBON_CAPTURE,
         {},
         {},
         [this] {
             GetCurrentCamera()->JoinCaptureThread();
             return unless(!capturing(), "did not stop");
         }},
        {ID_BUTTON_2D_HD,
         {},
         {},
         [this] { return unless(frame->acquisition().m_2dHighResolution == 0, "left it on"); }},
        {ID_BUTTON_2D_HD,
         {},
         {},
         [this] { return unless(frame->acquisition().m_2dHighResolution != 0, "left it off"); }},
        {ID_BUTTON_CAPTION,
         {},
         {},
         [this] {
             return unless(frame->colorLegend() != nullptr && frame->colorLegend()->isVisible(),
                           "showed no legend");
         }},
        page(ID_BUTTON_CONTACT_SUPPORT, &lumetra::shell::OptionPageFlags::contactSupport),
        // Offline: the notice of the failed check, and the command stays available.
        {ID_BUTTON_UPDATE,
         {},
         {},
         [this] {
             serveUntil([this] { return !m_closed.isEmpty(); }, 30000);
             return unless(
                 !m_closed.isEmpty() && m_closed.back().endsWith("\"PC-Lumetra Update\"") &&
                     !frame->startup().updateCheckDisabled,
                 "did not say that the check failed: " + m_closed.join(", ").toStdString());
         }},
        {ID_RIBBON_ABOUT,
         {},
         {},
         [this] {
             return unless(m_closed.size() == 1 && m_closed.back().endsWith("\"About\""),
                           "showed " + m_closed.join(", ").toStdString());
         }},
    };
}

// The M2 tools and list, the accessory modes and the M2 files.
std::vector<Press> RibbonWalk::m2Panels() {
    auto beams = std::make_shared<std::filesystem::path>(file("walk.m2nvx"));
    const auto modeOn = [this](int& (lumetra::shell::M2Session::*flag)()) {
        return [this, flag] {
            return unless((frame->m2Session().*flag)() == 1 &&
                              frame->acquisition().m_m2AccessoryMode == 1,
                          "did not switch its mode on");
        };
    };
    const auto modeOff = [this] {
        return unless(
            frame->acquisition().m_m2AccessoryMode == 0 && frame->m2Session().realTime() == 0 &&
                frame->m2Session().stageCalibration() == 0 &&
                frame->m2Session().lensCalibration() == 0 && frame->m2Session().showSaved() == 0,
            "did not leave the mode");
    };
    const auto rows = [this] { return frame->m2Session().imageList().entries().size(); };
    const auto m2Index = [this] {
        return frame->GetRibbonEditInt(ID_EDIT_IMG_INDEX_M2).value_or(-1);
    };
    auto shownIndex = std::make_shared<int>();
    return {
        {ID_M2_REAL_TIME, {}, {}, modeOn(&lumetra::shell::M2Session::realTime)},
        {ID_M2_MODE, {}, {}, modeOff},
        {ID_M2_STAGE_CALIBRATION, {}, {}, modeOn(&lumetra::shell::M2Session::stageCalibration)},
        {ID_M2_MODE, {}, {}, modeOff},
        {ID_M2_SHOW_SAVED, {}, {}, modeOn(&lumetra::shell::M2Session::showSaved)},
        {ID_M2_MODE, {}, {}, modeOff},
        // The lens diameter wants a background first; the calibration at the lens wants it.
        {ID_M2_SAVE_LENS_DIAMETER,
         {},
         {},
         [this] { return said("Please make a subtract background before measuring diameter"); }},
        {ID_M2_CALIBRATION_AT_LENS,
         {},
         {},
         [this] {
             return said("A beam diameter at lens must be saved before using the Calibration at "
                         "Lens Mode procedure.");
         }},
        {ID_RIBBON_CAPTURE_BG,
         {},
         [this] { blockBeamForBackground(); },
         [this] { return unless(backgroundTaken(), "took no background"); }},
        // No beam on the sensor: no diameter to save, and the program says so.
        {ID_M2_SAVE_LENS_DIAMETER,
         {},
         [this] {
             bus->device(0).setBeamOn(false);
             ASSERT_TRUE(awaitFrames(3));
         },
         [this] {
             bus->device(0).setBeamOn(true);
             const bool kept = frame->m2Session().lensDiameterX() == -1.0;
             const std::string fault = said("No beam diameter is measured on the current image");
             EXPECT_TRUE(awaitFrames(3));
             return unless(kept, "saved the diameter of no beam") + fault;
         }},
        {ID_M2_SAVE_LENS_DIAMETER,
         {},
         {},
         [this] {
             return unless(frame->m2Session().lensDiameterX() > 0, "saved no diameter") +
                    said("Beam diameter has been saved for the Calibration at Lens Mode.");
         }},
        {ID_M2_CALIBRATION_AT_LENS, {}, {}, modeOn(&lumetra::shell::M2Session::lensCalibration)},
        {ID_M2_MODE, {}, {}, modeOff},
        {ID_BUTTON_M2_ADVANCED,
         {},
         {},
         [this] {
             return unless(frame->m2Session().advanced() == 1, "did not switch it on") +
                    said("Please be aware");
         }},
        {ID_BUTTON_M2_ADVANCED,
         {},
         {},
         [this] { return unless(frame->m2Session().advanced() == 0, "did not switch it off"); }},
        {ID_BUTTON_M2_TOOLS,
         {},
         {},
         [this] {
             const QStringList tabs = view->tabLabels();
             return unless(frame->m2Session().toolsOpen() == 1 && tabs.count("Setup \t") == 2 &&
                               tabs.contains("Results \t") &&
                               frame->outlookBar()->isPageVisible(CMainFrame::kM2Page),
                           "did not open the M2 tools");
         }},
        {ID_RIBBON_CAPTURE,
         {},
         {},
         [this] {
             GetCurrentCamera()->JoinCaptureThread();
             return unless(!capturing(), "did not stop");
         }},
        // Five beams from the buffer, added on the list page at five distances.
        {ID_EDIT_IMG_SIZE_M2,
         {},
         [this, rows] {
             CTabM2Manual* page = m2List();
             ASSERT_NE(page, nullptr);
             answerBoxes({{"Camera is not running", BoxAnswer::Yes}});
             for (int z = 10; z <= 50; z += 10) {
                 auto* distance = qobject_cast<QLineEdit*>(page->item(1251));
                 ASSERT_NE(distance, nullptr);
                 QTest::mouseClick(distance, Qt::LeftButton, {}, distance->rect().center());
                 QTest::keyClick(distance, Qt::Key_A, Qt::ControlModifier);
                 QTest::keyClicks(distance, QString::number(z));
                 ASSERT_TRUE(clickPageButton(page, 1253)) << "the list's Add button";
             }
             answerBoxes();
             ASSERT_EQ(rows(), 5u) << lastBox();
         },
         [this] {
             return unless(editText(ID_EDIT_IMG_SIZE_M2) == "5",
                           "shows " + editText(ID_EDIT_IMG_SIZE_M2).toStdString());
         },
         true},
        {ID_BUTTON_M2_PREVIOUS,
         {},
         [shownIndex, m2Index] { *shownIndex = m2Index(); },
         [shownIndex, m2Index] {
             return unless(m2Index() != *shownIndex, "still at " + std::to_string(*shownIndex));
         }},
        {ID_BUTTON_M2_NEXT,
         {},
         [shownIndex, m2Index] { *shownIndex = m2Index(); },
         [shownIndex, m2Index] {
             return unless(m2Index() != *shownIndex, "still at " + std::to_string(*shownIndex));
         }},
        {ID_EDIT_IMG_INDEX_M2,
         "2",
         {},
         [m2Index] { return unless(m2Index() == 2, "at " + std::to_string(m2Index())); }},
        {ID_BUTTON_M2_REPORT,
         {},
         {},
         [this] {
             if (!serveUntil([&] { return frame->printPreviewShown(); })) {
                 return std::string("opened no preview");
             }
             frame->printPreview()->close();
             serveFor(50);
             return unless(frame->files().m_bBusy == 0, "stayed busy after the preview");
         }},
        {ID_BUTTON_M2_EXPORT,
         {},
         [this] { fileDialogs.choose(file("walk-m2.txt")); },
         [this] {
             return unless(std::filesystem::exists(file("walk-m2.txt")), "exported nothing");
         }},
        {ID_BUTTON_M2_SAVE,
         {},
         [this, beams] { fileDialogs.choose(*beams); },
         [beams] { return unless(std::filesystem::exists(*beams), "saved nothing"); }},
        {ID_BUTTON_M2_CLEAR,
         {},
         [this] {
             answerBoxes({{"Are you sure", BoxAnswer::Yes}});
         },
         [this, rows] { return unless(rows() == 0, "kept " + std::to_string(rows()) + " rows"); }},
        {ID_BUTTON_M2_OPEN_FILE,
         {},
         [this, beams] { fileDialogs.choose(*beams); },
         [rows] { return unless(rows() == 5, "loaded " + std::to_string(rows()) + " rows"); }},
        {ID_BUTTON_M2_TOOLS,
         {},
         {},
         [this] {
             return unless(frame->m2Session().toolsOpen() == 0 &&
                               !view->tabLabels().contains("Results \t"),
                           "did not close the M2 tools");
         }},
    };
}

} // namespace

TEST_F(RibbonWalk, CaptureExposureTriggerAndBackground) {
    start();
    walk(capturePanels());
}

TEST_F(RibbonWalk, BufferAndFilters) {
    start();
    walk(bufferPanels());
}

TEST_F(RibbonWalk, FilesReportsAndSettings) {
    start();
    walk(filePanels());
}

TEST_F(RibbonWalk, OptionPagesPipelineAndInformation) {
    start();
    walk(advancedPanels());
}

TEST_F(RibbonWalk, M2ToolsModesAndFiles) {
    start();
    walk(m2Panels());
}

// The ribbon's edits keep their editing keys with Ctrl (select all, copy, cut, paste, undo, word
// moves) while the window keeps its own Ctrl keys: zoom and pan of the 2D page.
TEST_F(RibbonWalk, EditsKeepTheirCtrlKeys) {
    start();
    // The 2D page shown, as its button in the display pane shows it.
    QToolButton* button2D = nullptr;
    for (auto* b : frame->outlookBar()->findChildren<QToolButton*>()) {
        if (b->toolTip() == frame->outlookBar()->pageCaption(CMainFrame::k2DPage)) {
            button2D = b;
        }
    }
    ASSERT_NE(button2D, nullptr);
    QTest::mouseClick(button2D, Qt::LeftButton, {}, button2D->rect().center());
    ASSERT_TRUE(frame->is2DPageShown());
    // The keys zoom and pan a picture: on a loaded machine the page may not show its first frame
    // yet, and a page without an image keeps its view, as a user sees.
    ASSERT_TRUE(serveUntil([this] { return frame->tab2D()->plot().hasImage(); }))
        << "the 2D page shows no image";
    const auto zoom = [this] { return frame->tab2D()->plot().transform().zoom; };
    const auto panX = [this] { return frame->tab2D()->plot().transform().panX; };

    struct Case {
        int edit;
        std::vector<Press> before; // what makes the edit enabled
    };
    const std::vector<Case> cases = {
        {ID_RIBBON_MAN, {{ID_RIBBON_AUTO_EXPOSURE}}},
        {ID_RIBBON_VT, {{ID_RIBBON_VIDEO_TRIGGER}}},
        {ID_EDIT_IMG_INDEX, {{ID_RIBBON_CAPTURE}}},
    };
    QClipboard* clipboard = QApplication::clipboard();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.edit);
        for (const Press& p : c.before) {
            ASSERT_EQ(press(p), "") << p.id;
        }
        RibbonElement& e = *ribbon()->element(c.edit);
        ASSERT_EQ(showCategoryOf(e), "");
        ASSERT_TRUE(serveUntil(
            [&] {
                frame->refreshRibbon();
                return shownEnabled(e);
            },
            kEnableLimitMs));
        auto* edit = qobject_cast<QLineEdit*>(e.widget());
        ASSERT_NE(edit, nullptr);
        QTest::mouseClick(edit, Qt::LeftButton, {}, edit->rect().center());
        ASSERT_TRUE(edit->hasFocus());
        const QString text = edit->text();
        ASSERT_FALSE(text.isEmpty());

        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        EXPECT_EQ(edit->selectedText(), text);
        clipboard->clear();
        QTest::keyClick(edit, Qt::Key_C, Qt::ControlModifier);
        EXPECT_EQ(clipboard->text(), text);
        QTest::keyClick(edit, Qt::Key_9);
        EXPECT_EQ(edit->text(), "9");
        QTest::keyClick(edit, Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(edit->text(), text);
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(edit, Qt::Key_X, Qt::ControlModifier);
        EXPECT_EQ(edit->text(), "");
        QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(edit->text(), text);

        // Ctrl+Left moves the caret a word back and leaves the picture where it is; Ctrl+plus is
        // no key of the edit's and still zooms the 2D page.
        QTest::keyClick(edit, Qt::Key_End);
        const float pan = panX();
        QTest::keyClick(edit, Qt::Key_Left, Qt::ControlModifier);
        EXPECT_LT(edit->cursorPosition(), text.size());
        EXPECT_FLOAT_EQ(panX(), pan);
        const float before = zoom();
        QTest::keyClick(edit, Qt::Key_Plus, Qt::ControlModifier);
        EXPECT_FLOAT_EQ(zoom(), before + 100 * 0.0005f)
            << "the 2D page " << (frame->is2DPageShown() ? "shown" : "hidden") << ", main window "
            << (frame->isEnabled() ? "enabled" : "disabled");
        QTest::keyClick(edit, Qt::Key_Return);
        serveFor(50);
    }

    // Away from the edits Ctrl with an arrow pans the picture, and Ctrl+A is no key of anything.
    frame->tab2D()->setFocus();
    ASSERT_FALSE(qobject_cast<QLineEdit*>(QApplication::focusWidget()));
    const float pan = panX();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left, Qt::ControlModifier);
    EXPECT_NE(panX(), pan);
}

// The lists above press every element of the ribbon a user can press: a new element comes with
// its press. Menu buttons are pressed through their items.
TEST_F(RibbonWalk, EveryElementIsPressed) {
    RibbonBar bar;
    ASSERT_TRUE(bar.loadDefault());
    std::set<int> pressed;
    for (auto list :
         {&RibbonWalk::capturePanels, &RibbonWalk::bufferPanels, &RibbonWalk::filePanels,
          &RibbonWalk::advancedPanels, &RibbonWalk::m2Panels}) {
        for (const Press& p : (this->*list)()) {
            pressed.insert(p.id);
            if (const RibbonElement* e = bar.element(p.id);
                e != nullptr && e->parent() != nullptr) {
                pressed.insert(e->parent()->id());
            }
        }
    }
    std::vector<int> missing;
    for (int id : bar.commandIds()) {
        if (pressed.count(id) == 0) {
            missing.push_back(id);
        }
    }
    EXPECT_TRUE(missing.empty()) << ::testing::PrintToString(missing) << " are never pressed";
}
