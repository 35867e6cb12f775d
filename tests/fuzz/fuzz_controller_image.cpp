// The controller's firmware image as the updater and the camera search read it: refused with a
// reason, or split into sections that write back to an image of the same sections.

#include "camera/usb/ControllerImage.h"
#include "tests/fuzz/FuzzSupport.h"

using lumetra::usb::ControllerImage;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ControllerImage::ParseError error{};
    const auto image = ControllerImage::parse({data, size}, error);
    if (!image) {
        LUMETRA_FUZZ_CHECK(!ControllerImage::describe(error).empty());
        return 0;
    }
    const std::vector<std::uint8_t> bytes = image->serialize();
    LUMETRA_FUZZ_CHECK(bytes.size() <= ControllerImage::kMaxImageBytes + 64);
    ControllerImage::ParseError again{};
    const auto back = ControllerImage::parse(bytes, again);
    LUMETRA_FUZZ_CHECK(back.has_value());
    LUMETRA_FUZZ_CHECK(back->serialize() == bytes);
    return 0;
}
