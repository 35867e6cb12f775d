// Writes the controller images shipped next to the programs: "Lumetra.img" (the camera firmware
// the boot loader receives) and "LumetraUpdater.img" (the flash-programming image). The real
// firmware is the camera maker's; these are small images of the same layout that the simulated
// bus accepts, and that tell it which firmware to become.
#include "camera/usb/ControllerImage.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

using lumetra::usb::ControllerImage;

// The controller's system RAM starts here; the boot loader runs images from it.
constexpr std::uint32_t kRamBase = 0x40000000;

ControllerImage makeImage(const std::string& text) {
    ControllerImage image;
    ControllerImage::Section section;
    section.address = kRamBase;
    section.data.assign(text.begin(), text.end());
    section.data.resize((section.data.size() + 3) / 4 * 4, 0);
    image.sections.push_back(section);
    // A second section, as real images have (code and data apart).
    ControllerImage::Section table;
    table.address = kRamBase + 0x1000;
    for (std::uint32_t i = 0; i < 64; ++i) {
        const std::uint32_t word = i * 0x01010101u;
        for (int b = 0; b < 4; ++b) {
            table.data.push_back(static_cast<std::uint8_t>(word >> (8 * b)));
        }
    }
    image.sections.push_back(table);
    image.entryAddress = kRamBase;
    return image;
}

bool write(const std::filesystem::path& path, const ControllerImage& image) {
    const auto bytes = image.serialize();
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path folder(argv[1]);
    const bool ok = write(folder / "Lumetra.img", makeImage("PC-Lumetra camera firmware")) &&
                    write(folder / "LumetraUpdater.img", makeImage("FX3PROG flash programmer"));
    if (!ok) {
        std::fprintf(stderr, "cannot write the controller images to %s\n", argv[1]);
        return 1;
    }
    return 0;
}
