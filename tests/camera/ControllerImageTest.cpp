/*
 * Checks firmware images from their bytes up to a running device. A small image built in memory is
 * serialized and damaged in single places to pin down which error the parser reports, and the file
 * lookup is held to plain names in the program's folder. The download tests then send images to
 * simulated boot loaders and read each device's state and transfer log, which shows whether
 * anything was sent. One test takes the same road through libusb on an emulated usbfs and ends
 * with a bulk request to the camera that came up.
 */
#include "camera/usb/ControllerImage.h"
#include "camera/usb/CCyUSBEndPoint.h"
#include "camera/usb/Fx3Device.h"
#include "camera/usb/LibusbBackend.h"
#include "simulators/SimulatedBus.h"
#include "simulators/UsbfsTestbed.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

namespace {

using lumetra::simulators::DeviceScenario;
using lumetra::simulators::DeviceState;
using lumetra::simulators::SimulatedBus;
using lumetra::simulators::SimulatorScenario;
using lumetra::simulators::TransferLog;
using lumetra::simulators::UsbfsTestbed;
using lumetra::usb::ControllerImage;
using lumetra::usb::Fx3Device;
using lumetra::usb::KitDevice;
using ParseError = ControllerImage::ParseError;

// Two sections of 8 and 4 bytes, both whole 32-bit words. The word of all ones in the second makes
// a 32-bit sum of the data wrap: 0x04030201 + 0x08070605 + 0xFFFFFFFF gives 0x0C0A0805.
ControllerImage sampleImage() {
    ControllerImage image;
    image.sections.push_back({0x40000000, {1, 2, 3, 4, 5, 6, 7, 8}});
    image.sections.push_back({0x40001000, {0xFF, 0xFF, 0xFF, 0xFF}});
    image.entryAddress = 0x40000000;
    return image;
}

// Each damaged row but the oversized one departs from the valid image in one place or length, so
// the reported error can be put down to that change.
TEST(ControllerImage, ParserTable) {
    const std::vector<std::uint8_t> good = sampleImage().serialize();
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        ParseError expected;
    };
    // Works on a copy, so "good" stays valid for the rows that follow.
    auto with = [&](std::size_t at, std::uint8_t value) {
        auto bytes = good;
        bytes[at] = value;
        return bytes;
    };
    // Takes the first bytes of the valid image; the length must not exceed its size.
    auto cut = [&](std::size_t length) {
        return std::vector<std::uint8_t>(good.begin(), good.begin() + length);
    };
    auto longer = good;
    longer.push_back(0);
    // A section claiming more words than the file holds.
    auto overlong = with(4, 0xFF);
    // The first section's length, counted in words, starts at byte 4 and its data at byte 12.
    // Setting byte 4 to 0xFF claims 255 words, or 1020 bytes, far past the end, while a changed
    // byte 12 is noticed by the checksum alone. The oversized row is all zeros and has no valid
    // signature either, so TooLarge also shows that the size is tested first.
    const Case cases[] = {
        {"good", good, ParseError::None},
        {"bad signature", with(0, 'X'), ParseError::BadSignature},
        {"bad type", with(3, 0xB1), ParseError::BadType},
        {"data image", with(2, 0x01), ParseError::NotExecutable},
        {"bad checksum", with(good.size() - 1, good.back() ^ 0x01), ParseError::BadChecksum},
        {"a data byte changed", with(12, 9), ParseError::BadChecksum},
        {"empty", {}, ParseError::Truncated},
        {"header only", cut(4), ParseError::Truncated},
        {"inside a section", cut(14), ParseError::Truncated},
        {"no checksum", cut(good.size() - 4), ParseError::Truncated},
        {"section longer than the file", overlong, ParseError::Truncated},
        {"bytes after the checksum", longer, ParseError::TrailingData},
        {"too large", std::vector<std::uint8_t>(ControllerImage::kMaxImageBytes + 1, 0),
         ParseError::TooLarge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ParseError error = ParseError::None;
        const auto image = ControllerImage::parse(c.bytes, error);
        EXPECT_EQ(error, c.expected) << ControllerImage::describe(error);
        // An image comes back exactly when the error is None; a damaged file never yields a
        // partial one.
        EXPECT_EQ(image.has_value(), c.expected == ParseError::None);
    }
}

// A round trip through serialize and parse: the sections keep their order, addresses and bytes,
// and the entry address survives apart from them.
TEST(ControllerImage, ParseKeepsSectionsAndEntry) {
    ParseError error;
    const auto image = ControllerImage::parse(sampleImage().serialize(), error);
    ASSERT_TRUE(image);
    ASSERT_EQ(image->sections.size(), 2u);
    EXPECT_EQ(image->sections[1].address, 0x40001000u);
    EXPECT_EQ(image->sections[0].data, (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(image->entryAddress, 0x40000000u);
}

TEST(ControllerImage, ShippedImagesSitNextToTheProgramAndAreValid) {
    for (const char* name : {"Lumetra.img", "LumetraUpdater.img"}) {
        SCOPED_TRACE(name);
        const auto path = ControllerImage::shippedFile(name);
        // Has to be an ASSERT, because the lines below dereference the optional.
        ASSERT_TRUE(path);
        EXPECT_EQ(path->parent_path(), std::filesystem::path(LUMETRA_BINARY_DIR));
        ParseError error;
        EXPECT_TRUE(ControllerImage::load(*path, error)) << ControllerImage::describe(error);
    }
}

// The form of the name decides, not where it leads: "./Lumetra.img" would reach the same file as
// the plain name and is refused all the same.
TEST(ControllerImage, OnlyPlainNamesOfTheProgramFolderAreTaken) {
    for (const char* name : {"", ".", "..", "../Lumetra.img", "/tmp/Lumetra.img", "sub/Lumetra.img",
                             "./Lumetra.img"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(ControllerImage::shippedFile(name));
    }
}

class BootLoaderDownload : public ::testing::Test {
protected:
    // Both devices start as boot loaders, with "111111" in slot 0 and "222222" in slot 1. The slot
    // number is also the index for bus->device().
    std::shared_ptr<SimulatedBus> twoBootLoaders() {
        SimulatorScenario scenario;
        for (const char* serial : {"111111", "222222"}) {
            DeviceScenario device;
            device.state = DeviceState::BootLoader;
            device.serial = serial;
            scenario.devices.push_back(device);
        }
        return SimulatedBus::create(scenario);
    }
};

TEST_F(BootLoaderDownload, TwoBootLoadersBecomeCameras) {
    auto bus = twoBootLoaders();
    for (std::size_t slot = 0; slot < 2; ++slot) {
        SCOPED_TRACE(slot);
        // With false the test opens the device itself, which lets it pick the slot. The tests that
        // leave the argument out go on without calling open.
        Fx3Device device(bus, false);
        // Holds in the second round as well only because the first one waited until its device was
        // back on the bus as a camera.
        ASSERT_EQ(device.deviceCount(), 2);
        // The device already loaded comes first in bus order when it is back.
        ASSERT_TRUE(device.open(static_cast<std::uint8_t>(slot)));
        ASSERT_TRUE(device.isBootLoaderRunning());
        EXPECT_EQ(device.downloadFirmware("Lumetra.img"), Fx3Device::DownloadResult::Success);
        EXPECT_FALSE(device.isPresent()); // gone at once, to come back as a camera
        // The return of downloadFirmware does not mean that the camera is up: the device leaves
        // the bus first and comes back on its own time.
        ASSERT_TRUE(bus->device(slot).waitForState(DeviceState::Camera, std::chrono::seconds(60)));
        // Both sections, then the jump to the entry.
        EXPECT_EQ(bus->device(slot).log().totalOf(TransferLog::Kind::ControlOut), 3u);
    }
    KitDevice device(bus, false);
    ASSERT_EQ(device.deviceCount(), 2);
    for (std::uint8_t i = 0; i < 2; ++i) {
        ASSERT_TRUE(device.open(i));
        EXPECT_EQ(device.friendlyName(), "BulkloopExample");
        EXPECT_EQ(device.endpointCount(), 3);
    }
}

TEST_F(BootLoaderDownload, TheUpdaterImageStartsTheFlashProgrammer) {
    auto bus = twoBootLoaders();
    Fx3Device device(bus);
    ASSERT_TRUE(device.isBootLoaderRunning());
    EXPECT_EQ(device.downloadFirmware("LumetraUpdater.img"), Fx3Device::DownloadResult::Success);
    EXPECT_TRUE(bus->device(0).waitForState(DeviceState::Programmer, std::chrono::seconds(60)));
}

TEST_F(BootLoaderDownload, ABadImageIsRefusedBeforeAnythingIsSent) {
    auto bus = twoBootLoaders();
    const std::string name = "test-bad-image-" + std::to_string(::getpid()) + ".img";
    // The file has to lie in the program's folder, since downloadFirmware takes nothing from
    // elsewhere. shippedFile gives the path although the file is not there yet; it does not check
    // for existence.
    const auto path = *ControllerImage::shippedFile(name);
    auto bytes = sampleImage().serialize();
    // Inverts the last checksum byte, so the stored sum is certain to differ and the rest of the
    // image stays valid.
    bytes.back() ^= 0xFF;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));

    Fx3Device device(bus);
    EXPECT_EQ(device.downloadFirmware(name), Fx3Device::DownloadResult::InvalidImage);
    EXPECT_EQ(device.lastImageError(), ParseError::BadChecksum);
    std::filesystem::remove(path);
    // An empty log shows that the whole image was checked before the first transfer. The boot
    // loader is left as it was, still present and still running.
    EXPECT_EQ(bus->device(0).log().total(), 0u);
    EXPECT_TRUE(device.isBootLoaderRunning());
    EXPECT_TRUE(device.isPresent());
}

// A plain name that exists only in the current folder is not found, and the full path to that same
// file is rejected for its form. The two results differ, so a caller can tell a missing file from
// a refused name.
TEST_F(BootLoaderDownload, ImagesAreNotTakenFromTheCurrentFolder) {
    auto bus = twoBootLoaders();
    const auto folder =
        std::filesystem::temp_directory_path() / ("lumetra-cwd-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const auto bytes = sampleImage().serialize();
    std::ofstream(folder / "OnlyHere.img", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    // The current folder belongs to the whole process. It is saved here and put back before the
    // temporary folder is deleted.
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(folder);

    Fx3Device device(bus);
    EXPECT_EQ(device.downloadFirmware("OnlyHere.img"), Fx3Device::DownloadResult::FileNotFound);
    EXPECT_EQ(device.downloadFirmware((folder / "OnlyHere.img").string()),
              Fx3Device::DownloadResult::FileRejected);
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(folder);
    EXPECT_EQ(bus->device(0).log().total(), 0u);
}

// Through libusb over the emulated usbfs: the image goes down by control transfers, the boot
// loader leaves the bus and the camera it started arrives (remove and add, with their uevents),
// and it answers on its bulk endpoints.
TEST_F(BootLoaderDownload, ThroughLibusbABootLoaderComesBackAsACameraThatAnswers) {
    // Without the preloaded library libusb would not be talking to the emulation, so the test
    // stops here.
    ASSERT_TRUE(UsbfsTestbed::preloaded()) << "the usbfs emulation's preload library is missing";
    UsbfsTestbed testbed;
    DeviceScenario scenario;
    scenario.state = DeviceState::BootLoader;
    testbed.addDevice(scenario);
    std::string error;
    auto bus = lumetra::usb::LibusbBackend::create(error);
    ASSERT_NE(bus, nullptr) << error;
    {
        // The block ends this device's life before the camera is looked for through a second
        // object on the same backend.
        Fx3Device device(bus, false);
        ASSERT_EQ(device.deviceCount(), 1);
        ASSERT_TRUE(device.open(0));
        ASSERT_TRUE(device.isBootLoaderRunning());
        EXPECT_EQ(device.downloadFirmware("Lumetra.img"), Fx3Device::DownloadResult::Success);
        ASSERT_TRUE(testbed.device(0).waitForState(DeviceState::Camera, std::chrono::seconds(60)));
        EXPECT_EQ(testbed.device(0).log().totalOf(TransferLog::Kind::ControlOut), 3u);
        // The sections' bytes went down in the data stage of the first two.
        std::uint64_t sent = 0;
        // Adds up the bytes that really went out in control transfers, leaving other kinds of
        // transfer at 0. The count of 3 above would not show whether the transfers carried data.
        for (const auto& entry : testbed.device(0).log().entries()) {
            sent += entry.kind == TransferLog::Kind::ControlOut ? entry.actual : 0;
        }
        EXPECT_GT(sent, 0u);
    }
    testbed.settle();
    // libusb lists the camera once its uevent has been read.
    KitDevice camera(bus, false);
    // Tries up to 200 times at 25 ms, about 5 seconds in all, and stops at the first successful
    // open. The ASSERT after the loop tells success from running out of tries.
    for (int i = 0; i < 200 && !camera.open(0); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    ASSERT_TRUE(camera.isOpen());
    EXPECT_EQ(camera.friendlyName(), "BulkloopExample");
    EXPECT_EQ(camera.endpointCount(), 3);
    EXPECT_TRUE(camera.isSuperSpeed());
    // A status request and its 256-byte answer.
    std::array<std::uint8_t, 256> block{};
    block[129] = 1;
    // The length goes in as the size wanted and comes back as the number of bytes moved, which is
    // why it is set to 256 again before the read.
    int length = 256;
    ASSERT_TRUE(camera.bulkOutEndpoint()->transfer(block.data(), length));
    camera.bulkInEndpoint()->setTimeout(5000);
    std::array<std::uint8_t, 256> status{};
    length = 256;
    EXPECT_TRUE(camera.bulkInEndpoint()->transfer(status.data(), length));
    EXPECT_EQ(length, 256);
}

// The scenario's default device is a camera. A valid image name does not help: the download is
// refused because of what the device is running.
TEST_F(BootLoaderDownload, ACameraIsNotABootLoader) {
    SimulatorScenario scenario;
    scenario.devices.emplace_back();
    auto bus = SimulatedBus::create(scenario);
    Fx3Device device(bus);
    EXPECT_FALSE(device.isBootLoaderRunning());
    EXPECT_EQ(device.downloadFirmware("Lumetra.img"), Fx3Device::DownloadResult::NotBootLoader);
}

} // namespace
