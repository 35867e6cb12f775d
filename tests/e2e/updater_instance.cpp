// LumetraUpdater as main() runs it, for a test that starts it as its own process: a user who
// presses Update as soon as the dialog shows it enabled, and who answers every box with its first
// button. Each box is reported on stdout as "box TEXT" (its line breaks written as "\n"), the
// press as "update". The line "close" on stdin closes the dialog as its close button does.
#include "platform/MessageBox.h"
#include "resources/UpdaterIds.h"
#include "updater/CControlEndpointDlg.h"
#include "updater/CLumetraApp.h"

#include <QCoreApplication>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTimer>

#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <string>

namespace {

std::mutex g_outMutex;

void say(const std::string& line) {
    std::lock_guard lock(g_outMutex);
    std::fputs((line + '\n').c_str(), stdout);
    std::fflush(stdout);
}

std::string oneLine(const std::string& text) {
    std::string out;
    for (const char c : text) {
        out += c == '\n' ? std::string("\\n") : std::string(1, c);
    }
    return out;
}

} // namespace

int main(int argc, char** argv) {
    using lumetra::updater::theApp;
    lumetra::updater::CLumetraApp::RunHooks hooks;
    hooks.beforeStart = [] {
        lumetra::platform::setMessageBoxHandler([](const lumetra::platform::BoxRequest& request) {
            say("box " + oneLine(request.text));
            return lumetra::platform::firstButtonAnswer(request.buttons);
        });
        auto* look = new QTimer(QCoreApplication::instance());
        look->setInterval(50);
        QObject::connect(look, &QTimer::timeout, [look] {
            lumetra::updater::CControlEndpointDlg* dialog = theApp.m_pMainWnd;
            auto* button =
                dialog != nullptr && dialog->isVisible()
                    ? qobject_cast<QPushButton*>(dialog->item(lumetra::updater::IDC_UPDATE))
                    : nullptr;
            if (button == nullptr || !button->isVisible() || !button->isEnabled()) {
                return;
            }
            look->stop();
            say("update");
            button->click();
        });
        look->start();
        auto* inlet =
            new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, QCoreApplication::instance());
        QObject::connect(inlet, &QSocketNotifier::activated, [inlet] {
            char buffer[256];
            const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (got <= 0) {
                inlet->setEnabled(false);
                return;
            }
            if (std::string(buffer, static_cast<std::size_t>(got)).find("close") !=
                    std::string::npos &&
                theApp.m_pMainWnd != nullptr) {
                theApp.m_pMainWnd->close();
            }
        });
    };
    return theApp.run(argc, argv, hooks);
}
