// The byte streams of the serial lines the jig search probes, as the search reads them: each
// line's bytes after the probe (the input, one line's bytes per 0x01-separated part, at most
// four lines). The jig is the first line whose answer begins with its reply; the search leaves
// that port open and every other one closed.

#include "service/CSerialPort.h"
#include "service/JigLink.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/fuzz/SerialPeer.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quick = [] {
        // The wait ends when the answer comes or the line hangs up (a line that answers nothing
        // hangs up here): a long one keeps a loaded machine from turning an answer into none.
        lumetra::service::setJigProbeWaitMs(1000);
        return true;
    }();
    (void)quick;
    const auto answers = lumetra::fuzz::repliesOf({data, size}, '\x01', 4);
    std::vector<std::unique_ptr<lumetra::fuzz::SerialPeer>> lines;
    std::vector<std::string> paths;
    std::optional<std::size_t> jig;
    for (std::size_t i = 0; i < answers.size(); ++i) {
        // Each line answers the probe once, with all its bytes, then hangs up.
        lines.push_back(std::make_unique<lumetra::fuzz::SerialPeer>(
            std::vector<std::string>{answers[i]}, '\0', '\0'));
        paths.push_back(lines.back()->path());
        if (!jig && !answers[i].empty() && answers[i][0] == 'Q') {
            jig = i;
        }
    }
    CSerialPort port;
    const auto found = lumetra::service::ScanForJig(port, paths);
    LUMETRA_FUZZ_CHECK(found.has_value() == jig.has_value());
    if (found) {
        LUMETRA_FUZZ_CHECK(*found == paths[*jig]);
    }
    port.Close();
    return 0;
}
