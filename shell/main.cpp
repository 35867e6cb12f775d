#include "platform/CLocale.h"
#include "platform/GuiMessageBox.h"
#include "platform/GuiMessageDispatcher.h"
#include "shell/CLumetraApp.h"
#include "shell/assembly/ApplicationAssembly.h"

#include <QApplication>
#include <QStringList>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    lumetra::platform::useCLocale();
    // The window-state profile lives under this key and the application name.
    QCoreApplication::setOrganizationName(QStringLiteral("Local AppWizard-Generated Applications"));
    QCoreApplication::setApplicationName(QStringLiteral("PC-Lumetra"));
    QGuiApplication::setDesktopFileName(QStringLiteral("Lumetra.AppID.NoVersion"));

    lumetra::platform::GuiMessageDispatcher dispatcher;
    lumetra::platform::installGuiMessageBoxHandler();

    lumetra::assembly::installBeforeFrame();
    theApp.m_assemble = true;

    QStringList tail;
    for (int i = 1; i < argc; ++i) {
        tail.append(QString::fromLocal8Bit(argv[i]));
    }
    if (!theApp.InitInstance(tail)) {
        theApp.ExitInstance();
        return 1;
    }
    const int result = app.exec();
    theApp.ExitInstance();
    return result;
}
