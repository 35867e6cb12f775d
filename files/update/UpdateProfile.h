#pragma once

#include <string>

namespace lumetra::update {

// The maker's addresses, profile settings with the maker's own defaults: the web host (update
// server, installer and the texts that name the site), the host the connection test reaches,
// and the support address and telephone (support mail, About box).
struct UpdateProfile {
    std::string webHost;
    std::string probeAddress;
    std::string supportAddress;
    std::string supportTelephone;

    static UpdateProfile read();
};

} // namespace lumetra::update
