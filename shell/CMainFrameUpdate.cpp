// The update check of the start-up and of the "Check for updates" command.
#include "files/update/GuiUpdateHost.h"
#include "shell/CLumetraApp.h"
#include "shell/CMainFrame.h"

#include <ctime>

void CLumetraApp::CheckForUpdates() {
    lumetra::update::GuiUpdateHost host(lumetra::update::UpdateProfile::read());
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    lumetra::update::UpdateFlows(host, host.places()).CheckForUpdates(utc);
}

void CMainFrame::OnCheckForUpdates() {
    lumetra::update::GuiUpdateHost host(lumetra::update::UpdateProfile::read());
    lumetra::update::UpdateFlows(host, host.places()).OnCheckForUpdates();
}
