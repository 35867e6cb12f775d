#include "files/update/UpdateProfile.h"

#include <QSettings>

namespace lumetra::update {

UpdateProfile UpdateProfile::read() {
    QSettings settings;
    const auto text = [&](const char* key, const char* fallback) {
        return settings.value(QString::fromLatin1(key), QString::fromLatin1(fallback))
            .toString()
            .toStdString();
    };
    UpdateProfile profile;
    profile.webHost = text("Update/WebHost", "www.norvexa.example");
    // The maker's own host: a probe tells nobody else that the program runs.
    profile.probeAddress = text("Update/ProbeAddress", profile.webHost.c_str());
    profile.supportAddress = text("Support/Address", "support@norvexa.example");
    profile.supportTelephone = text("Support/Telephone", "+1 555 0100");
    return profile;
}

} // namespace lumetra::update
