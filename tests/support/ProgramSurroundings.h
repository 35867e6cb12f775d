#pragma once

// What a test of the whole program, as main() assembles it, sets up around it and undoes after:
// FrameSurroundings, and a private home besides (HOME, config and runtime folders), the update
// check pointed at a refused port, the assembly installed, no automatic camera search (the tests
// connect their cameras themselves) and the AC line online (with the platform's memory and
// disks). Besides, the program's start on simulated cameras and the few ways a test serves and
// drives it, and `ProgramTest`, the fixture that joins them. `AcquisitionSurroundings` is the same
// for a test that installs only the acquisition's part of the assembly (and the parts it needs
// besides) itself.

// The simulators before any Qt header: Qt's `emit` would rename their member.
#include "simulators/SimulatedBus.h"

#include "camera/CCameraDevice.h"
#include "camera/usb/UsbBackend.h"
#include "platform/MessageBox.h"
#include "shell/CLumetraApp.h"
#include "shell/CLumetraView.h"
#include "shell/CMainFrame.h"
#include "shell/assembly/ApplicationAssembly.h"
#include "shell/ribbon/RibbonBar.h"
#include "support/ClosedPort.h"
#include "support/FrameSurroundings.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <charconv>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lumetra::test {

// The simulated bus empty and the sensor and status flags as the program starts with them.
inline void leaveCameraGlobals() {
    lumetra::usb::UsbBackend::setActive(lumetra::simulators::SimulatedBus::createEmpty());
    g_statusReadPending = false;
    g_fourMegapixelSensor = true;
}

class ProgramSurroundings {
public:
    // `updateServer` null: the update check's settings stay as they are.
    void enter(const QTemporaryDir& home, const ClosedPort* updateServer) {
        qputenv("HOME", home.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", home.filePath("config").toUtf8());
        qputenv("XDG_RUNTIME_DIR", home.path().toUtf8());
        m_frame.enter(home);
        if (updateServer != nullptr) {
            // The update check's server and connection test: a port that refuses them.
            const QString refused = QString::fromStdString(updateServer->hostAndPort());
            QSettings().setValue("Update/WebHost", refused);
            QSettings().setValue("Update/ProbeAddress", refused);
        }
        lumetra::assembly::installBeforeFrame();
        theApp.m_assemble = true;
        CLumetraView::setCameraSearchStarter({});
        m_acOnline.platform = &lumetra::shell::frameHosts().system();
        lumetra::shell::frameHosts().install(m_acOnline);
    }

    // After the test has closed its frame; the simulated bus goes too, and every global the
    // program or the test set is back at its start.
    void leave() {
        m_frame.leave();
        theApp.m_assemble = false;
        leaveCameraGlobals();
    }

    lumetra::platform::GuiMessageDispatcher& dispatcher() { return m_frame.dispatcher(); }

private:
    // The platform's memory and disks, the AC line online.
    struct AcLineOnline : lumetra::shell::SystemSourcesHost {
        std::optional<double> freePhysicalMegabytes() const override {
            return platform->freePhysicalMegabytes();
        }
        std::optional<std::uint64_t>
        freeDiskBytes(const std::filesystem::path& folder) const override {
            return platform->freeDiskBytes(folder);
        }
        int acLineStatus() const override { return 1; }
        const lumetra::shell::SystemSourcesHost* platform = nullptr;
    };

    FrameSurroundings m_frame;
    AcLineOnline m_acOnline;
};

// FrameSurroundings, the acquisition's part of the assembly, no automatic camera search and the AC
// line online; the simulated bus and the sensor flags go on leaving.
class AcquisitionSurroundings {
public:
    void enter(const QTemporaryDir& home) {
        m_frame.enter(home);
        lumetra::assembly::installAcquisitionBeforeFrame();
        CLumetraView::setCameraSearchStarter({});
    }
    // After the test has closed its frame.
    void leave() {
        m_frame.leave();
        leaveCameraGlobals();
    }

    lumetra::platform::GuiMessageDispatcher& dispatcher() { return m_frame.dispatcher(); }

private:
    FrameSurroundings m_frame;
};

// A reply of the pipe read as a number: none when it is anything else.
inline std::optional<double> number(const std::string& text) {
    double value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec != std::errc() || result.ptr != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// The simulated bus with `devices` plugged in, the one the program's USB layer talks to from now.
inline std::shared_ptr<lumetra::simulators::SimulatedBus>
plugCameras(std::vector<lumetra::simulators::DeviceScenario> devices) {
    lumetra::simulators::SimulatorScenario scenario;
    scenario.devices = std::move(devices);
    auto bus = lumetra::simulators::SimulatedBus::create(scenario);
    lumetra::usb::UsbBackend::setActive(bus);
    return bus;
}

// Starts the program as main() does; `frame` is its main frame after.
inline void openProgram(CMainFrame*& frame) {
    ASSERT_TRUE(theApp.InitInstance({}));
    frame = theApp.m_pMainFrame;
    ASSERT_NE(frame, nullptr);
}

// Lists the plugged cameras and connects the first, as the search does.
inline void connectFirstCamera(CMainFrame& frame) {
    EnumerateCameras(false, g_cameraList);
    ASSERT_FALSE(g_cameraList.m_cameras.empty());
    frame.GetActiveView()->ConnectCamera(0);
}

// Serves the GUI thread until `done`, for at most a generous bound (a lost frame then fails the
// test instead of hanging it).
inline bool serveUntil(const std::function<bool()>& done, int limitMs = 60000) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > limitMs) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// The whole program on one simulated camera: its surroundings entered before each test and left
// after it, the frame closed first.
class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(home.isValid());
        surroundings.enter(home, &updateServer);
    }
    void TearDown() override { closeProgram(); }
    // Closes the frame as the user does (which saves the camera's last settings) and takes the
    // program down.
    void closeProgram() {
        if (frame != nullptr) {
            frame->close();
            frame = nullptr;
        }
        surroundings.leave();
    }
    // A camera whose beam has no noise.
    static lumetra::simulators::DeviceScenario quietCamera() {
        lumetra::simulators::DeviceScenario device;
        device.beam.noise = 0;
        return device;
    }
    // Starts the program with `device` plugged and connects it, which starts streaming;
    // `beforeConnect` runs in between, as the start-up options do.
    void start(const lumetra::simulators::DeviceScenario& device = quietCamera(),
               const std::function<void()>& beforeConnect = {}) {
        bus = plugCameras({device});
        ASSERT_NO_FATAL_FAILURE(openProgram(frame));
        view = frame->GetActiveView();
        if (beforeConnect) {
            ASSERT_NO_FATAL_FAILURE(beforeConnect());
        }
        ASSERT_NO_FATAL_FAILURE(connectFirstCamera(*frame));
        ASSERT_TRUE(frame->acquisition().m_bCapturing);
    }
    bool serveUntil(const std::function<bool()>& done, int limitMs = 60000) {
        return lumetra::test::serveUntil(done, limitMs);
    }
    // Lets `count` more frames through the processing thread into the buffer.
    bool awaitFrames(int count) {
        const auto sent = bus->device(0).framesSent();
        return serveUntil([&] { return bus->device(0).framesSent() >= sent + count; }) &&
               serveUntil([&] { return frame->commandStateSnapshot().bufferCount >= 1; });
    }
    // Clicks a ribbon command the way the user does: only when the ribbon shows it enabled. A
    // command without a button of its own (an item of a menu) is chosen as the menu does.
    void press(int id) {
        frame->refreshRibbon();
        RibbonElement* e = frame->ribbon()->element(id);
        ASSERT_NE(e, nullptr) << id;
        ASSERT_TRUE(e->isEnabled()) << id;
        if (auto* button = qobject_cast<QAbstractButton*>(e->widget())) {
            button->click();
        } else {
            ASSERT_TRUE(frame->ribbon()->trigger(id)) << id;
        }
    }
    // Typed into a page's edit and confirmed with Enter. The signals of the edit stand for the
    // keys: key presses would need the window's focus, which tests sharing a display take from one
    // another.
    static void enter(QLineEdit* edit, const QString& text) {
        edit->setText(text);
        emit edit->textEdited(edit->text());
        emit edit->returnPressed();
    }
    // Chosen from a page's list as the user does.
    static void choose(QComboBox* list, int index) {
        list->setCurrentIndex(index);
        emit list->activated(index);
    }
    bool ribbonEnabled(int id) {
        frame->refreshRibbon();
        const RibbonElement* e = frame->ribbon()->element(id);
        return e != nullptr && e->isEnabled();
    }

    QTemporaryDir home;
    ClosedPort updateServer;
    lumetra::platform::ScriptedResponder responder;
    ProgramSurroundings surroundings;
    std::shared_ptr<lumetra::simulators::SimulatedBus> bus;
    CMainFrame* frame = nullptr;
    CLumetraView* view = nullptr;
};

} // namespace lumetra::test
