#pragma once

#include "files/update/UpdateFlows.h"
#include "files/update/UpdateNetwork.h"
#include "files/update/UpdateProfile.h"

class QWidget;

namespace lumetra::update {

// The program's update host. Called from the camera search thread (start-up check) or the GUI
// thread (the command): dialogs, boxes and the frame's flag go to the GUI thread through the
// message call; network work runs on a worker while the GUI thread keeps serving calls and
// painting, user input held back.
class GuiUpdateHost : public UpdateHost {
public:
    explicit GuiUpdateHost(UpdateProfile profile);

    bool probe() override;
    std::string latestVersion() override;
    OfferAnswer askDownload(bool showDontShowBox) override;
    void notify(Notice notice, const std::string& text) override;
    bool download(const std::string& url, const std::filesystem::path& target) override;
    bool open(const std::filesystem::path& file) override;
    void disableUpdateCheck() override;
    void quit() override;

    // The places the flows use: the data folder, the desktop, the profile's web host.
    UpdatePlaces places() const;

    // Tests trust their own local server.
    static void setTransport(Transport transport);

private:
    UpdateProfile m_profile;
};

} // namespace lumetra::update
