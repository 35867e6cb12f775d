/*
 * Starts the updater as a Qt program around one modal dialog. run creates the application, the
 * message dispatcher and the box and file dialog handlers before InitInstance, because the dialog
 * and its update threads use them. InitInstance returns only when the dialog has closed and been
 * destroyed.
 */
#include "updater/CLumetraApp.h"

#include "camera/usb/UsbBackend.h"
#include "platform/CLocale.h"
#include "platform/GuiFileDialog.h"
#include "platform/GuiMessageBox.h"
#include "platform/GuiMessageDispatcher.h"
#include "updater/CControlEndpointDlg.h"

#include <QApplication>

#include <cstdio>

namespace lumetra::updater {

CLumetraApp theApp;

QString CLumetraApp::firmwarePathFrom(const QStringList& arguments) {
    // Unquoted "My fw.bin" arrives as two arguments and is put together again; with no arguments
    // the result is empty, which makes the dialog ask for a file.
    return arguments.mid(1).join(QLatin1Char(' '));
}

bool CLumetraApp::InitInstance(const QStringList& arguments) {
    CControlEndpointDlg dialog(firmwarePathFrom(arguments));
    m_pMainWnd = &dialog;
    dialog.DoModal();
    m_pMainWnd = nullptr;
    // The dialog has ended: the program ends rather than start a message loop.
    return false;
}

int CLumetraApp::ExitInstance() {
    return 0;
}

int CLumetraApp::run(int argc, char** argv, const RunHooks& hooks) {
    // Taken before Qt removes the options it knows from the command line.
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        arguments << QString::fromLocal8Bit(argv[i]);
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("LumetraUpdater"));
    platform::useCLocale();
    platform::GuiMessageDispatcher dispatcher;
    platform::installGuiMessageBoxHandler();
    platform::installGuiFileDialogHandler();
    if (const std::string error = usb::UsbBackend::startupError(); !error.empty()) {
        // A USB startup error is only printed; the dialog still opens.
        std::fprintf(stderr, "LumetraUpdater: %s\n", error.c_str());
    }
    if (hooks.beforeStart) {
        hooks.beforeStart();
    }
    InitInstance(arguments);
    const int code = ExitInstance();
    // Comes after InitInstance because the dialog's destructor may still need the dispatcher to
    // serve a waiting update thread.
    dispatcher.shutdown();
    return code;
}

} // namespace lumetra::updater
