#pragma once

// What a test that makes the main frame sets up around it and undoes after: the data folder and
// the settings files below a private folder, the frame's do-nothing hosts and the GUI thread's
// message dispatcher.

#include "camera/CCameraList.h"
#include "platform/GuiMessageDispatcher.h"
#include "platform/MessageCall.h"
#include "shell/CLumetraApp.h"
#include "support/NullFrameHosts.h"

#include <QSettings>
#include <QTemporaryDir>

#include <memory>

namespace lumetra::test {

class FrameSurroundings {
public:
    void enter(const QTemporaryDir& home) {
        qputenv("XDG_DATA_HOME", home.filePath("data").toUtf8());
        QSettings::setDefaultFormat(QSettings::IniFormat);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, home.filePath("config"));
        installNullFrameHosts();
        m_dispatcher = std::make_unique<lumetra::platform::GuiMessageDispatcher>();
    }

    // After the test has closed its frame: the program down, the camera list empty, the hosts
    // back to doing nothing, the dispatcher gone, the shutdown forgotten.
    void leave() {
        theApp.ExitInstance();
        ClearCameraList(g_cameraList);
        installNullFrameHosts();
        m_dispatcher.reset();
        lumetra::platform::setMessageDispatcher({});
        lumetra::platform::resetShutdownForTests();
    }

    lumetra::platform::GuiMessageDispatcher& dispatcher() { return *m_dispatcher; }

private:
    std::unique_ptr<lumetra::platform::GuiMessageDispatcher> m_dispatcher;
};

} // namespace lumetra::test
