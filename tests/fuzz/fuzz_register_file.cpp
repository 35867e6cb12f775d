// The camera's register file and register script as the set-up page's Load buttons read them:
// a line that does not hold its value changes nothing; the file written from what was read
// reads back to the same identity.

#include "camera/CCameraDevice.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    lumetra::fuzz::quietBoxes();
    const auto path = lumetra::fuzz::inputFile(data, size, "input.reg");
    // Two cameras for the whole run: a camera's frame buffers are large.
    static CCameraDevice camera;
    static CCameraDevice back;
    camera.m_identity = CameraIdentity();
    camera.LoadRegisterFile(path);
    const auto again = lumetra::fuzz::scratchFolder() / "again.reg";
    camera.SaveRegisterFile(again);
    back.m_identity = CameraIdentity();
    back.LoadRegisterFile(again);
    LUMETRA_FUZZ_CHECK(back.m_identity == camera.m_identity);
    camera.LoadRegisterScript(path);
    return 0;
}
