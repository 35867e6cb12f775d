/*
 * Carries out the update flow's requests on the right threads. Dialogs and frame calls go through
 * onGui, while network calls go through offGui, which moves them to a worker when the caller is
 * the GUI thread. A download uses both: onGui shows the progress window, and offGui inside it runs
 * the transfer while the GUI thread serves events. The transport is shared by all hosts and
 * guarded by a mutex.
 */
#include "files/update/GuiUpdateHost.h"

#include "files/update/InstallerSignature.h"
#include "files/update/UpdateDialogs.h"
#include "platform/GuiMessageDispatcher.h"
#include "platform/MessageBox.h"
#include "platform/ThreadName.h"
#include "shell/CMainFrame.h"
#include "shell/CProgressDialog.h"
#include "shell/CWarningDialog.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>

#include <atomic>
#include <mutex>
#include <optional>
#include <thread>

namespace lumetra::update {

namespace {

std::mutex g_transportMutex;
Transport g_transport;

// Returns a copy taken under the lock, so the mutex is not held during a network call.
Transport transport() {
    std::lock_guard lock(g_transportMutex);
    return g_transport;
}

// Callers pass lambdas that hold locals by reference and read them afterwards, so the work must be
// finished when this returns. Without a dispatcher the work runs on the calling thread.
void onGui(const std::function<void()>& work) {
    if (auto* dispatcher = platform::GuiMessageDispatcher::instance()) {
        dispatcher->runOnGuiThread(work);
    } else {
        work();
    }
}

// Network work off the GUI thread. On the GUI thread it waits for the worker while serving the
// calls and painting of others; user input waits, as it would for a modal wait.
template <class T>
T offGui(const std::function<T()>& work) {
    if (!platform::isGuiThread()) {
        return work();
    }
    std::optional<T> result;
    std::atomic<bool> done{false};
    QAbstractEventDispatcher* events = QAbstractEventDispatcher::instance();
    std::thread worker([&] {
        lumetra::platform::nameThisThread("update");
        result = work();
        // Set after result, so a loop that sees done also finds the result written.
        done = true;
        // The loop below sleeps in WaitForMoreEvents; without this wake-up it could stay asleep
        // after the work is done.
        events->wakeUp();
    });
    while (!done) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents |
                                        QEventLoop::WaitForMoreEvents);
    }
    // The worker uses this function's locals by reference, so it must have ended before they go.
    worker.join();
    return *result;
}

QWidget* frameWindow() {
    return CMainFrame::instance();
}

} // namespace

GuiUpdateHost::GuiUpdateHost(UpdateProfile profile) : m_profile(std::move(profile)) {}

void GuiUpdateHost::setTransport(Transport value) {
    std::lock_guard lock(g_transportMutex);
    g_transport = std::move(value);
}

UpdatePlaces GuiUpdateHost::places() const {
    return {CMainFrame::dataFolder(),
            QStandardPaths::writableLocation(QStandardPaths::DesktopLocation).toStdString(),
            m_profile.webHost};
}

bool GuiUpdateHost::probe() {
    const std::string address = m_profile.probeAddress;
    return offGui<bool>([address] { return probeConnection(address, transport()); });
}

std::string GuiUpdateHost::latestVersion() {
    const std::string url =
        "https://" + m_profile.webHost + "/dwl/software/SoftwareUpdate/Version.json";
    return offGui<std::string>([url] { return GetLatestVersion(url, transport()); });
}

UpdateHost::OfferAnswer GuiUpdateHost::askDownload(bool showDontShowBox) {
    OfferAnswer answer;
    onGui([&] {
        CDonwloadDialog dialog(frameWindow());
        // The dialog's flag has the opposite sense: 1 hides the box.
        dialog.m_hideCheckBox = showDontShowBox ? 0 : 1;
        answer.yes = dialog.DoModal() == IDOK;
        // Read whatever the answer was, so a ticked box counts with No as well.
        answer.dontShowAgain = dialog.m_dontShowAgain != 0;
    });
    return answer;
}

void GuiUpdateHost::notify(Notice notice, const std::string& text) {
    switch (notice) {
    case Notice::Reminder:
    case Notice::InstallerNotOpened:
        platform::messageBox(text, platform::BoxButtons::Ok, platform::BoxIcon::Information);
        return;
    case Notice::UpToDate:
        onGui([] { UpdatedVersionDlg(frameWindow()).DoModal(); });
        return;
    case Notice::InternetError:
        onGui([] { UpdateInternetErrorDlg(frameWindow()).DoModal(); });
        return;
    case Notice::DownloadError:
        onGui([&text] {
            CWarningDialog warning(frameWindow());
            warning.m_mode = CWarningDialog::kModeOk;
            warning.m_message = QString::fromStdString(text);
            warning.DoModal();
        });
        return;
    }
}

bool GuiUpdateHost::download(const std::string& url, const std::filesystem::path& target) {
    bool ok = false;
    onGui([&] {
        QWidget* frame = frameWindow();
        // The frame is disabled during the transfer and enabled again once the inner block has
        // destroyed the progress window.
        if (frame != nullptr) {
            frame->setEnabled(false);
        }
        bool keepGoing = true;
        {
            CProgressDialog progress(&keepGoing, frame);
            progress.setWindowTitle(QStringLiteral("PC-Lumetra update."));
            progress.setText(QStringLiteral("Please wait, download is in progress..."));
            progress.hideCancel();
            progress.Create();
            // A program that begins to close ends the transfer; the file then goes.
            std::atomic<bool> closing{false};
            // The timer fires inside offGui's event loop, which holds back user input but not
            // timers. Every 100 ms it checks for a shutdown and sets the flag the worker's request
            // points to.
            QTimer watch;
            QObject::connect(&watch, &QTimer::timeout, [&closing] {
                if (platform::shutdownBegun() || QCoreApplication::closingDown()) {
                    closing = true;
                }
            });
            watch.start(100);
            const DownloadRequest request{url, target, installerPublicKey(), &closing};
            ok = offGui<bool>(
                [&request] { return downloadVerifiedInstaller(request, transport()); });
            // Events served during the transfer may have closed the window, so it is checked
            // first.
            if (ok && progress.windowExists()) {
                progress.setPosition(100);
            }
        }
        if (frame != nullptr) {
            frame->setEnabled(true);
        }
    });
    return ok;
}

bool GuiUpdateHost::open(const std::filesystem::path& file) {
    bool opened = false;
    onGui([&] {
        opened =
            QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(file.string())));
    });
    return opened;
}

void GuiUpdateHost::disableUpdateCheck() {
    onGui([] {
        if (CMainFrame* frame = CMainFrame::instance()) {
            frame->disableUpdateCheck();
        }
    });
}

void GuiUpdateHost::quit() {
    // Queued, so that the close, which joins the search thread, runs after this call returned.
    const auto close = [] {
        // The frame is looked up when the queued call runs, as it may be gone by then.
        if (CMainFrame* frame = CMainFrame::instance()) {
            frame->close();
        }
    };
    if (auto* dispatcher = platform::GuiMessageDispatcher::instance()) {
        dispatcher->post(close);
    }
}

} // namespace lumetra::update
