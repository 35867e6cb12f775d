// "LumetraInstallationDate.csv" as the start-up check reads it, offline: any content is either
// deleted or leaves exactly four lines that read back the same way.

#include "files/update/UpdateFlows.h"
#include "tests/fuzz/FuzzSupport.h"

using namespace lumetra::update;

namespace {

class OfflineHost : public UpdateHost {
public:
    bool probe() override { return false; }
    std::string latestVersion() override { return {}; }
    OfferAnswer askDownload(bool) override { return {}; }
    void notify(Notice, const std::string&) override {}
    bool download(const std::string&, const std::filesystem::path&) override { return false; }
    bool open(const std::filesystem::path&) override { return false; }
    void disableUpdateCheck() override {}
    void quit() override {}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    OfflineHost host;
    const UpdatePlaces places{lumetra::fuzz::scratchFolder() / "Norvexa", {}, "host"};
    UpdateFlows flows(host, places);
    std::filesystem::create_directories(places.dataFolder);
    {
        std::ofstream out(flows.reminderPath(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    std::tm now{};
    now.tm_year = 126;
    now.tm_mon = 9;
    flows.CheckForUpdates(now);
    if (std::filesystem::exists(flows.reminderPath())) {
        const std::string after = lumetra::fuzz::readAll(flows.reminderPath());
        // A rewritten file is four numbers, each ended by CR LF.
        if (after != std::string(reinterpret_cast<const char*>(data), size)) {
            int lines = 0;
            for (std::size_t i = 0; i < after.size(); ++i) {
                const char ch = after[i];
                if (ch == '\r') {
                    LUMETRA_FUZZ_CHECK(i + 1 < after.size() && after[i + 1] == '\n');
                    ++lines;
                    ++i;
                } else {
                    LUMETRA_FUZZ_CHECK(ch >= '0' && ch <= '9');
                }
            }
            LUMETRA_FUZZ_CHECK(lines == 4);
        }
        // A file the check kept is kept by the next check too.
        flows.CheckForUpdates(now);
        LUMETRA_FUZZ_CHECK(std::filesystem::exists(flows.reminderPath()));
    }
    return 0;
}
