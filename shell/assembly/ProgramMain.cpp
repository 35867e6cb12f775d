#include "shell/assembly/ProgramMain.h"

#include "platform/CLocale.h"
#include "platform/GuiFileDialog.h"
#include "platform/GuiMessageBox.h"
#include "platform/GuiMessageDispatcher.h"
#include "platform/SystemMemory.h"
#include "shell/CLumetraApp.h"
#include "shell/CMainFrame.h"
#include "shell/assembly/ApplicationAssembly.h"

#include <QApplication>
#include <QStringList>

namespace lumetra::assembly {

int runProgram(int argc, char** argv, const ProgramHooks& hooks) {
    platform::keepLargeBlocksApart();
    QApplication app(argc, argv);
    platform::useCLocale();
    // The window-state profile lives under this key and the application name.
    QCoreApplication::setOrganizationName(QStringLiteral("Local AppWizard-Generated Applications"));
    QCoreApplication::setApplicationName(QStringLiteral("PC-Lumetra"));
    QGuiApplication::setDesktopFileName(QStringLiteral("Lumetra.AppID.NoVersion"));

    platform::GuiMessageDispatcher dispatcher;
    platform::installGuiMessageBoxHandler();
    platform::installGuiFileDialogHandler();
    if (hooks.beforeStart) {
        hooks.beforeStart();
    }

    installBeforeFrame();
    theApp.m_assemble = true;

    QStringList tail;
    for (int i = 1; i < argc; ++i) {
        tail.append(QString::fromLocal8Bit(argv[i]));
    }
    if (!theApp.InitInstance(tail)) {
        theApp.ExitInstance();
        return 1;
    }
    // The program ends with its main window, whatever other window is still shown (a notice, a
    // modeless tool): exit() rather than quit(), which would ask those windows first.
    if (CMainFrame* frame = CMainFrame::instance()) {
        QObject::connect(frame, &CMainFrame::closed, &app, [] { QCoreApplication::exit(0); });
    }
    if (hooks.beforeLoop) {
        hooks.beforeLoop();
    }
    const int result = app.exec();
    theApp.ExitInstance();
    return result;
}

} // namespace lumetra::assembly
