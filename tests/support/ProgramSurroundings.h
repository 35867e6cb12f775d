#pragma once

// What a test of the whole program, as main() assembles it, sets up around it and undoes after:
// FrameSurroundings, and a private home besides (HOME, config and runtime folders), the update
// check pointed at a refused port, the assembly installed, no automatic camera search (the tests
// connect their cameras themselves) and the AC line online.

// The simulators before any Qt header: Qt's `emit` would rename their member.
#include "simulators/SimulatedBus.h"

#include "camera/CCameraDevice.h"
#include "camera/usb/UsbBackend.h"
#include "shell/CLumetraApp.h"
#include "shell/CLumetraView.h"
#include "shell/CMainFrame.h"
#include "shell/assembly/ApplicationAssembly.h"
#include "support/ClosedPort.h"
#include "support/FrameSurroundings.h"

#include <QSettings>
#include <QTemporaryDir>

namespace lumetra::test {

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
        CMainFrame::setAcLineStatusSource([] { return 1; });
    }

    // After the test has closed its frame; the simulated bus goes too, and every global the
    // program or the test set is back at its start.
    void leave() {
        m_frame.leave();
        theApp.m_assemble = false;
        lumetra::usb::UsbBackend::setActive(lumetra::simulators::SimulatedBus::createEmpty());
        CMainFrame::setAcLineStatusSource({});
        g_statusReadPending = false;
        g_fourMegapixelSensor = true;
    }

    lumetra::platform::GuiMessageDispatcher& dispatcher() { return m_frame.dispatcher(); }

private:
    FrameSurroundings m_frame;
};

} // namespace lumetra::test
