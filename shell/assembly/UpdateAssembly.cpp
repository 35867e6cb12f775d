// The update check (start-up and command), the USB 2.0 notice and the Contact Support page.
#include "files/CTabContactSupport.h"
#include "files/LocalTimeText.h"
#include "files/update/UpdateDialogs.h"
#include "resources/CommandIds.h"
#include "shell/CLumetraView.h"
#include "shell/CMainFrame.h"
#include "shell/FrameHosts.h"
#include "shell/assembly/ApplicationAssembly.h"

#include <QDesktopServices>
#include <QUrl>

namespace lumetra::assembly {

namespace {

class ProgramUsbNoticeHost final : public shell::UsbNoticeHost {
public:
    bool showUsbTwoWarning() override {
        CUsbTwoWarning warning(CMainFrame::instance());
        warning.m_showAgain = true;
        warning.DoModal();
        return warning.m_showAgain;
    }
};

ProgramUsbNoticeHost g_usbNoticeHost;

// The request dated by the local clock, in the user's data folder, sent by the desktop's mail
// program.
class ProgramContactSupportHost final : public shell::ContactSupportHost {
public:
    std::tm localNow() const override { return files::localNow(); }
    std::filesystem::path documentsFolder() const override { return CMainFrame::userDataFolder(); }
    bool openMail(const std::string& url) override {
        return QDesktopServices::openUrl(QUrl(QString::fromStdString(url), QUrl::StrictMode));
    }
};

ProgramContactSupportHost g_contactSupportHost;

} // namespace

void installUpdateBeforeFrame() {
    CLumetraView::setPageFactory(CLumetraView::kContactSupport,
                                 [](const CLumetraView::PageInfo&, QWidget* parent) -> QWidget* {
                                     return new CTabContactSupport(parent);
                                 });
    shell::frameHosts().install(g_usbNoticeHost);
    shell::frameHosts().install(g_contactSupportHost);
}

void installUpdateOnFrame(CMainFrame& frame) {
    CMainFrame* f = &frame;
    frame.setCommandHandler(ID_BUTTON_UPDATE, [f] { f->OnCheckForUpdates(); });
}

} // namespace lumetra::assembly
