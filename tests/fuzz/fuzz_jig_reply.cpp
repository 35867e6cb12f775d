// A probe reply of the calibration jig, as the scan judges it.

#include "service/JigLink.h"
#include "tests/fuzz/FuzzSupport.h"

#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view reply(reinterpret_cast<const char*>(data), size);
    // Only the first byte may decide: whatever follows it never turns a jig into none.
    LUMETRA_FUZZ_CHECK(lumetra::service::IsJigReply(reply) == (size > 0 && data[0] == 'Q'));
    return 0;
}
