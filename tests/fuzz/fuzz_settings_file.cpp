// The .nvx settings file as Load Settings reads it; a file it takes encodes to bytes it takes
// again as the same settings.

#include "files/SettingsFile.h"
#include "tests/fuzz/FuzzSupport.h"

using lumetra::files::SettingsFileRead;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const SettingsFileRead read = lumetra::files::parseSettingsFile({data, size});
    if (read.status == SettingsFileRead::Status::Corrupt) {
        LUMETRA_FUZZ_CHECK(!read.error.empty());
        return 0;
    }
    if (read.status != SettingsFileRead::Status::Ok) {
        return 0;
    }
    const auto& file = read.file;
    // Only a file of the current version holds every block; older ones are completed by the
    // program from its defaults before they are written again.
    if (!file.highResolution || !file.contactSupportShown || !file.contactSupport || !file.units ||
        !file.usbTwoWarning || !file.m2Manual) {
        return 0;
    }
    const std::vector<std::uint8_t> bytes = file.encode();
    const SettingsFileRead again = lumetra::files::parseSettingsFile(bytes);
    LUMETRA_FUZZ_CHECK(again.status == SettingsFileRead::Status::Ok);
    LUMETRA_FUZZ_CHECK(again.file.encode() == bytes);
    return 0;
}
