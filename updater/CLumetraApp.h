#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace lumetra::updater {

class CControlEndpointDlg;

// The updater's application object: the firmware path from the command line, then the dialog.
// Its own namespace keeps it apart from the main program's application object.
class CLumetraApp {
public:
    // The arguments after the program's name joined by blanks: the path as the user typed it, the
    // quotes already taken by the shell.
    static QString firmwarePathFrom(const QStringList& arguments);

    // Runs the dialog modally; the program ends when it closes. Needs the QApplication.
    bool InitInstance(const QStringList& arguments);
    int ExitInstance();

    // What a program built on this one adds: run once the QApplication and the platform's
    // handlers exist, before the dialog opens.
    struct RunHooks {
        std::function<void()> beforeStart;
    };

    // The whole program: the QApplication, the platform's message call, boxes and file dialogs,
    // then InitInstance and ExitInstance.
    int run(int argc, char** argv, const RunHooks& hooks = {});

    CControlEndpointDlg* m_pMainWnd = nullptr;
};

extern CLumetraApp theApp;

} // namespace lumetra::updater
