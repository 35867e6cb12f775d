// A reply line of the motorised stage, as the link reads its status word and its value.

#include "m2/StageLink.h"
#include "tests/fuzz/FuzzSupport.h"

#include <cmath>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The link reads at most this much of a reply.
    if (size > kStageReplyLimit) {
        return 0;
    }
    const std::string reply(reinterpret_cast<const char*>(data), size);
    const int status = StageReplyStatus(reply);
    LUMETRA_FUZZ_CHECK(status >= -1 && status <= 1);
    if (const auto value = StageReplyValue(reply)) {
        LUMETRA_FUZZ_CHECK(std::isfinite(*value));
    }
    return 0;
}
