// A status reply of the camera: the 256-byte block it answers a status request with, and the
// identity and texts the program takes from it.

#include "camera/CameraIdentity.h"
#include "camera/CameraStatusBlock.h"
#include "tests/fuzz/FuzzSupport.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The status read refuses a reply of any other length.
    if (size != CameraStatusBlock::kSize) {
        return 0;
    }
    CameraStatusBlock status;
    std::memcpy(status.data(), data, size);
    const CameraIdentity identity = CameraIdentity::fromStatus(status);
    const std::string serial = identity.serialChars();
    LUMETRA_FUZZ_CHECK(serial.size() <= CameraIdentity::kSerialLength);
    (void)identity.calibrationTime();
    (void)status.fourMegapixel();
    return 0;
}
