// The byte stream of the motorised stage's serial line, as the link reads it through a whole
// session: the presence check, the travel, position and speed queries, moves and the status poll.
// The input is the stage's side of the line, one reply per command (separated by 0x01); replies
// may hold several lines, none, or a line cut short.

#include "m2/StageLink.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/fuzz/SerialPeer.h"

#include <cmath>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    lumetra::fuzz::SerialPeer stage(lumetra::fuzz::repliesOf({data, size}, '\x01', 16), '\n', '\n');
    StageLink link;
    const auto found = StageConnectFirst(link, {stage.path()}, 1);
    LUMETRA_FUZZ_CHECK(found.has_value() == link.connected());
    if (!found) {
        // No stage: nothing is sent, nothing is read.
        LUMETRA_FUZZ_CHECK(!StageGetPosition(link).has_value());
        LUMETRA_FUZZ_CHECK(StagePollStatus(link) != 1 || !link.connected());
        return 0;
    }
    LUMETRA_FUZZ_CHECK(*found == stage.path());
    const auto finite = [](const std::optional<double>& value) {
        return !value || std::isfinite(*value);
    };
    LUMETRA_FUZZ_CHECK(finite(StageGetTravelLimit(link)));
    LUMETRA_FUZZ_CHECK(finite(StageGetPosition(link)));
    LUMETRA_FUZZ_CHECK(finite(StageGetMaxSpeed(link)));
    const int status = StagePollStatus(link);
    LUMETRA_FUZZ_CHECK(status >= -1 && status <= 1);
    StageSetMaxSpeed(link, kStageScanSpeed);
    StageMoveAbsolute(link, 0.1);
    StageMoveRelative(link, -0.01);
    StageStop(link);
    LUMETRA_FUZZ_CHECK(finite(StageGetPosition(link)));
    // A link that was lost says so once and is closed.
    if (link.linkLost()) {
        LUMETRA_FUZZ_CHECK(!link.connected());
        LUMETRA_FUZZ_CHECK(link.takeLinkLost());
        LUMETRA_FUZZ_CHECK(!link.takeLinkLost());
    }
    link.close();
    return 0;
}
