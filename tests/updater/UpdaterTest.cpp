// LumetraUpdater on the simulated bus: a boot loader that becomes the flash programmer, checked
// against the device's transfer log, its flash file and the progress messages the dialog got.
#include "camera/usb/ControllerImage.h"
#include "camera/usb/LibusbBackend.h"
#include "platform/FileDialog.h"
#include "platform/GuiMessageDispatcher.h"
#include "platform/MessageBox.h"
#include "resources/UpdaterIds.h"
#include "simulators/SimulatedBus.h"
#include "simulators/UsbfsTestbed.h"
#include "support/ByteFiles.h"
#include "updater/CControlEndpointDlg.h"
#include "updater/CLumetraApp.h"
#include "updater/FirmwarePages.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using lumetra::test::randomBytes;
using lumetra::test::readFile;
using namespace lumetra;
using namespace lumetra::updater;
using simulators::DeviceScenario;
using simulators::DeviceState;
using simulators::FaultKind;
using simulators::FaultScenario;
using simulators::SimulatedBus;
using simulators::SimulatorScenario;
using simulators::TransferLog;
using simulators::UsbfsTestbed;

// The tests reckon this as 64 sectors and 16384 pages of 256 bytes, 4194304 bytes in all. The
// literal counts below (64, 16384, 16450) rest on that, so a change of geometry has to be carried
// into them too.
constexpr std::size_t kFlash = FlashGeometry::kFlashBytes;

// The libusb road needs the emulation's preload library in this program.
const bool kPreloaded = (UsbfsTestbed::reexecPreloaded(), UsbfsTestbed::preloaded());

// Replaces whatever the file held, and the stream closes on return, so the updater can open the
// path straight away. An empty vector still creates the file with no bytes in it, which the empty
// firmware case needs.
void writeFile(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// The progress an update sends: after each sector, 50, after each page, 100.
std::vector<int> fullProgress() {
    std::vector<int> values;
    for (int s = 0; s < 64; ++s) {
        // Integer division makes neighbouring sectors share a percentage: sectors 0 to 6 give 0,
        // 0, 1, 2, 3, 3, 4, and the last, 6300 / 128, gives 49.
        values.push_back(100 * s / 128);
    }
    values.push_back(50);
    for (int p = 0; p < 16384; ++p) {
        // Starts at 50 again for page 0 and first reaches 51 at page 328 (32800 / 32768). Page
        // 16383 gives 99, so 100 can only come from the final message.
        values.push_back(50 + 100 * p / 32768);
    }
    // With this one the list has 64 + 1 + 16384 + 1 = 16450 values, the count the tests look for.
    values.push_back(100);
    return values;
}

// Waits short enough for tests; the waits that end on an event keep their real bounds.
UpdateWaits testWaits() {
    UpdateWaits waits;
    waits.beforeLoad = std::chrono::milliseconds(0);
    waits.afterLoad = std::chrono::milliseconds(0);
    waits.beforeWrite = std::chrono::milliseconds(0);
    // A stuck erase has to run into this limit before its test can go on, so it is kept short. The
    // libusb test puts the default back.
    waits.eraseTimeout = std::chrono::milliseconds(100);
    return waits;
}

// Holds one device world at a time, either m_bus or m_testbed with m_libusb. A test makes the
// world first, then the dialog on it, presses Update, waits for the end and reads three records:
// the boxes shown, the progress values and the device's transfer log. Tests that loop over cases
// must clear these themselves, since SetUp and TearDown run once per test and not once per case.
class UpdaterTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The shutdown state and g_bBusy are global to the program, so what an earlier test left
        // in them would otherwise reach this one.
        platform::resetShutdownForTests();
        g_bBusy = 0;
        // The process id and the test name together keep test programs that run at the same time
        // out of each other's flash files.
        m_folder = fs::temp_directory_path() /
                   ("lumetra-updater-" + std::to_string(::getpid()) + "-" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
        m_dispatcher = std::make_unique<platform::GuiMessageDispatcher>();
        // Every progress message is recorded on its way to the dialog.
        platform::setMessageDispatcher([this](platform::MessageReceiver* receiver, unsigned message,
                                              std::uintptr_t wParam,
                                              std::intptr_t lParam) -> std::intptr_t {
            if (message == UM_UPDATE_PROGRESS) {
                // The update runs on threads of its own while the test reads the list through
                // progress(), so both sides take the lock.
                std::lock_guard lock(m_progressMutex);
                m_progress.push_back(static_cast<int>(wParam));
            }
            std::intptr_t result = 0;
            // The result is filled in by reference, so the sender must be held here until the
            // handler has run on the GUI thread. The progress value is recorded before that, so a
            // value in the list does not yet prove that the bar shows it.
            m_dispatcher->runOnGuiThread(
                [&] { result = receiver->handleMessage(message, wParam, lParam); });
            return result;
        });
    }

    void TearDown() override {
        // The order matters: the spy watches the dialog and goes first. The dialog goes next,
        // because destroying it stops a running update, which may still need the dispatcher and
        // the bus. The libusb backend is let go before the emulation it talks to, and the folder
        // with the flash file is removed last.
        m_ended.reset();
        m_dialog.reset();
        m_dispatcher.reset();
        m_bus.reset();
        m_libusb.reset();
        m_testbed.reset();
        fs::remove_all(m_folder);
    }

    // A bus whose boot loader becomes the programmer, its flash in a file.
    DeviceScenario bootLoader(std::vector<FaultScenario> faults = {}) {
        DeviceScenario device;
        device.state = DeviceState::BootLoader;
        device.flashFile = (m_folder / "flash.bin").string();
        device.faults = std::move(faults);
        return device;
    }

    // The same devices behind libusb over the emulated usbfs.
    void makeLibusbBus(std::vector<DeviceScenario> devices) {
        // An ASSERT in a helper only returns from the helper. The test body goes on after a
        // failure here, though it is already marked as failed.
        ASSERT_TRUE(kPreloaded) << "the usbfs emulation's preload library is not loaded";
        // A backend from an earlier call is dropped before its testbed is replaced.
        m_libusb.reset();
        m_testbed = std::make_unique<UsbfsTestbed>();
        for (const DeviceScenario& device : devices) {
            // The devices are in place before the backend is created, so it finds them from its
            // start.
            m_testbed->addDevice(device);
        }
        std::string error;
        m_libusb = usb::LibusbBackend::create(error);
        ASSERT_NE(m_libusb, nullptr) << error;
    }

    void makeBus(std::vector<DeviceScenario> devices) {
        SimulatorScenario scenario;
        scenario.devices = std::move(devices);
        m_bus = SimulatedBus::create(scenario);
    }

    fs::path firmware(const std::vector<std::uint8_t>& bytes) {
        const fs::path path = m_folder / "firmware.bin";
        writeFile(path, bytes);
        return path;
    }

    CControlEndpointDlg& openDialog(const QString& path, const UpdateWaits& waits = testWaits()) {
        // The old spy belongs to the dialog that is about to be replaced, so it has to go before
        // that dialog is destroyed.
        m_ended.reset();
        m_dialog = std::make_unique<CControlEndpointDlg>(
            path, m_libusb ? std::static_pointer_cast<usb::UsbBackend>(m_libusb) : m_bus);
        // The waits and the initialisation come before any press, so the first update already runs
        // with the test's time limits.
        m_dialog->setWaits(waits);
        m_dialog->OnInitDialog();
        m_dialog->show();
        return *m_dialog;
    }

    void pressUpdate() {
        // The spy is set up before the click, so that even an update that ends at once is seen. A
        // second press during the same update keeps the first spy and the signals it has counted.
        if (!m_ended) {
            m_ended =
                std::make_unique<QSignalSpy>(m_dialog.get(), &CControlEndpointDlg::updateEnded);
        }
        auto* button = qobject_cast<QPushButton*>(m_dialog->item(IDC_UPDATE));
        ASSERT_NE(button, nullptr);
        button->click();
    }

    // Runs the event loop, as the program does, until the update's threads have ended.
    void awaitUpdate() {
        ASSERT_TRUE(m_ended);
        // QSignalSpy::wait only reports a signal that arrives while it waits. An update that has
        // already ended is therefore recognised by the count, or the test would sit out the full
        // 120000 ms and fail.
        ASSERT_TRUE(m_ended->count() > 0 || m_ended->wait(120000));
        // An empty spy tells the next pressUpdate to make a new one, so a second update in the
        // same dialog is not taken for ended because of the first one's signal.
        m_ended.reset();
    }

    // Runs a whole update of this firmware; the boxes it showed.
    std::vector<std::string> update(const fs::path& path) {
        openDialog(QString::fromStdString(path.string()));
        pressUpdate();
        awaitUpdate();
        // The responder collects boxes until it is cleared. A test that runs several updates must
        // call clear() between them, or the earlier texts are returned again.
        return m_responder.texts();
    }

    // Returns a copy made under the lock, which the caller can walk through without holding it.
    std::vector<int> progress() {
        std::lock_guard lock(m_progressMutex);
        return m_progress;
    }
    int bar() const { return qobject_cast<QProgressBar*>(m_dialog->item(IDC_PROGRESS))->value(); }
    std::vector<TransferLog::Entry> log(std::size_t slot = 0) {
        // The testbed wins if both worlds exist. Slots count from 0 in the order the devices were
        // given.
        return (m_testbed ? m_testbed->device(slot) : m_bus->device(slot)).log().entries();
    }
    static std::size_t countRequests(const std::vector<TransferLog::Entry>& entries,
                                     std::uint8_t request) {
        // Counts by the request byte alone, whatever the direction. For 0xC4 that takes in both
        // the erase commands and the status reads, so such a count is useful as zero rather than
        // as a number of sectors.
        return static_cast<std::size_t>(
            std::count_if(entries.begin(), entries.end(),
                          [&](const TransferLog::Entry& e) { return e.request == request; }));
    }

    fs::path m_folder;
    platform::ScriptedResponder m_responder;
    std::unique_ptr<platform::GuiMessageDispatcher> m_dispatcher;
    std::shared_ptr<SimulatedBus> m_bus;
    std::unique_ptr<UsbfsTestbed> m_testbed; // the libusb road
    std::shared_ptr<usb::LibusbBackend> m_libusb;
    std::unique_ptr<CControlEndpointDlg> m_dialog;
    std::unique_ptr<QSignalSpy> m_ended;
    std::mutex m_progressMutex;
    std::vector<int> m_progress;
};

using Kind = TransferLog::Kind;

// What a failed erase or write adds to its box.
const std::string kIncomplete =
    "\n\nThe firmware of the Lumetra-A30 is now incomplete. Disconnect and reconnect the camera: "
    "it then starts in its boot loader. Then press Update again.";

// Walks the device's log entry by entry with one iterator, so a missing, extra, repeated or
// reordered transfer shows up, and not just a wrong total.
TEST_F(UpdaterTest, ABootLoaderBecomesTheProgrammerAndTakesTheWholeFirmware) {
    makeBus({bootLoader()});
    const auto bytes = randomBytes(kFlash, 7);
    const auto texts = update(firmware(bytes));

    ASSERT_EQ(texts, std::vector<std::string>{"Update Complete"});
    EXPECT_EQ(m_responder.shown()[0].caption, "Lumetra-A30 Updater");
    EXPECT_EQ(m_dialog->result(), QDialog::Accepted);
    EXPECT_EQ(g_bBusy.load(), 0);
    EXPECT_EQ(bar(), 100);

    const auto values = progress();
    EXPECT_EQ(values.size(), 16450u);
    EXPECT_EQ(values, fullProgress());
    const std::vector<int> first(values.begin(), values.begin() + 7);
    EXPECT_EQ(first, (std::vector<int>{0, 0, 1, 2, 3, 3, 4}));

    // The boot loader took the programming image; everything after it went to the programmer.
    const auto entries = log();
    // Skips the 0xA0 requests that load the image. Their number depends on the image, so the test
    // only asks that there be at least one.
    auto at = std::find_if(entries.begin(), entries.end(),
                           [](const TransferLog::Entry& e) { return e.request != 0xA0; });
    ASSERT_GT(at - entries.begin(), 0);
    ASSERT_NE(at, entries.end());
    auto expect = [&](Kind kind, std::uint8_t request, std::uint16_t value, std::uint16_t index,
                      std::uint32_t length) {
        // This returns from the lambda only. The loops below therefore also stop at the first
        // failure, which keeps one lost entry from causing thousands of reports.
        ASSERT_NE(at, entries.end());
        EXPECT_EQ(at->kind, kind);
        EXPECT_EQ(at->request, request);
        EXPECT_EQ(at->value, value);
        EXPECT_EQ(at->index, index);
        EXPECT_EQ(at->requested, length);
        EXPECT_EQ(at->error, 0);
        ++at;
    };
    expect(Kind::ControlIn, 0xB0, 0, 0, 512);
    EXPECT_EQ((at - 1)->actual, 8u); // "FX3PROG" and its zero byte
    for (int s = 0; s < 64 && !HasFailure(); ++s) {
        expect(Kind::ControlOut, 0xC4, 1, static_cast<std::uint16_t>(s), 0);
        // The status reads busy, then 0, which ends the polls.
        for (int poll = 0; poll <= simulators::SimulatedProgrammer::kBusyPolls; ++poll) {
            expect(Kind::ControlIn, 0xC4, 0, 0, 1);
        }
    }
    for (int p = 0; p < 16384 && !HasFailure(); ++p) {
        expect(Kind::ControlOut, 0xC2, 0, static_cast<std::uint16_t>(p), 256);
    }
    // Nothing may follow page 16383: no verification, no retry and no further erase.
    EXPECT_EQ(at, entries.end());

    EXPECT_EQ(readFile(m_folder / "flash.bin"), bytes);
}

TEST_F(UpdaterTest, AShortFileIsPaddedWithZerosAndALongOneCut) {
    struct Case {
        std::size_t size;
    };
    // The three sizes are a single byte, which leaves 4194303 zeros to add, 5242880 bytes, of
    // which the last 1048576 are dropped, and 1000 bytes, which end inside a page.
    for (const Case c : {Case{1}, Case{5 * 1024 * 1024}, Case{1000}}) {
        SCOPED_TRACE(c.size);
        makeBus({bootLoader()});
        const auto bytes = randomBytes(c.size, static_cast<unsigned>(c.size));
        ASSERT_EQ(update(firmware(bytes)), std::vector<std::string>{"Update Complete"});
        auto expected = bytes;
        // One resize models both rules: it appends zeros to a short file and drops the tail of a
        // long one. The padding is written as zeros, so it differs from flash that is merely
        // erased, which reads 0xFF.
        expected.resize(kFlash, 0);
        EXPECT_EQ(readFile(m_folder / "flash.bin"), expected);
        m_responder.clear();
        m_dialog.reset();
        m_bus.reset();
        // With the old file gone, the next case cannot pass on the flash contents this one left
        // behind.
        fs::remove(m_folder / "flash.bin");
    }
}

TEST_F(UpdaterTest, AFailedPageWriteEndsTheUpdateThere) {
    FaultScenario fault;
    fault.kind = FaultKind::TransferError;
    // Pages 0 to 99 succeed and the next write fails. Pages count from 0, so the box names page
    // 100.
    fault.afterPages = 100;
    makeBus({bootLoader({fault})});
    const auto bytes = randomBytes(kFlash, 3);
    const auto texts = update(firmware(bytes));

    EXPECT_EQ(texts, std::vector<std::string>{"Write failed at page 100" + kIncomplete});
    EXPECT_EQ(m_responder.shown()[0].caption, "Lumetra");
    EXPECT_NE(m_dialog->result(), QDialog::Accepted);
    EXPECT_TRUE(m_dialog->isVisible());
    EXPECT_EQ(g_bBusy.load(), 0);
    EXPECT_EQ(bar(), 50);
    // The last page that reported was 99, and 50 + 9900 / 32768 is still 50. The failed page sends
    // no progress of its own.
    EXPECT_EQ(progress().back(), 50);

    const auto entries = log();
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.back().request, 0xC2);
    EXPECT_EQ(entries.back().index, 100);
    EXPECT_NE(entries.back().error, 0);
    // One hundred good writes and the failed one. A retry of the lost page would make it 102.
    EXPECT_EQ(countRequests(entries, 0xC2), 101u);
    // Pages 0 to 99 hold the firmware; the rest of the flash is still erased.
    const auto flash = readFile(m_folder / "flash.bin");
    ASSERT_EQ(flash.size(), kFlash);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + 100 * 256, flash.begin()));
    EXPECT_TRUE(std::all_of(flash.begin() + 100 * 256, flash.end(),
                            [](std::uint8_t b) { return b == 0xFF; }));

    // What the box says to do works: the camera reconnected starts in its boot loader and the
    // next Update writes the whole firmware.
    m_bus->device(0).unplug();
    m_bus->device(0).replug();
    ASSERT_EQ(m_bus->device(0).state(), DeviceState::BootLoader);
    m_responder.clear();
    // Pressed in the same dialog, which a failure leaves open and ready for another attempt.
    pressUpdate();
    awaitUpdate();
    EXPECT_EQ(m_responder.texts(), std::vector<std::string>{"Update Complete"});
    EXPECT_EQ(readFile(m_folder / "flash.bin"), bytes);
}

// The same update through libusb, its control transfers answered by the same programmer: the
// whole firmware lands in the flash, and a transfer lost on the wire ends the update as it does
// on the simulated bus.
TEST_F(UpdaterTest, ThroughLibusbTheFlashTakesTheFirmwareOrTheUpdateStopsAtTheLostPage) {
    // An empty failAfterPages means no fault. pagesWritten is the number of pages that must hold
    // firmware afterwards; the rest must read 0xFF.
    struct Case {
        const char* name;
        std::optional<std::uint64_t> failAfterPages;
        std::vector<std::string> texts;
        std::size_t pagesWritten;
    };
    const Case cases[] = {
        {"whole firmware", std::nullopt, {"Update Complete"}, 16384},
        {"lost page", 100, {"Write failed at page 100" + kIncomplete}, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<FaultScenario> faults;
        if (c.failAfterPages) {
            FaultScenario fault;
            fault.kind = FaultKind::TransferError;
            fault.afterPages = c.failAfterPages;
            faults.push_back(fault);
        }
        makeLibusbBus({bootLoader(faults)});
        const auto bytes = randomBytes(kFlash, 11);
        // Each status poll of an erase is a round trip through the emulation: the program's own
        // erase time-out, not the short one of the simulated bus's tests.
        UpdateWaits waits = testWaits();
        waits.eraseTimeout = UpdateWaits{}.eraseTimeout;
        openDialog(QString::fromStdString(firmware(bytes).string()), waits);
        pressUpdate();
        awaitUpdate();
        EXPECT_EQ(m_responder.texts(), c.texts);
        EXPECT_EQ(g_bBusy.load(), 0);
        const auto flash = readFile(m_folder / "flash.bin");
        // Has to be an ASSERT: the iterators below step up to 4194304 bytes into the flash and
        // would run past the end of a shorter file.
        ASSERT_EQ(flash.size(), kFlash);
        const auto written = static_cast<std::ptrdiff_t>(c.pagesWritten * 256);
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + written, flash.begin()));
        EXPECT_TRUE(std::all_of(flash.begin() + written, flash.end(),
                                [](std::uint8_t b) { return b == 0xFF; }));
        // The lost page was requested too and is in the log, so a failing run shows 101 requests
        // for 100 written pages.
        EXPECT_EQ(countRequests(log(), 0xC2), c.failAfterPages ? c.pagesWritten + 1 : 16384u);
        m_responder.clear();
        // The same order as in TearDown: the dialog, then the backend, then the emulation, and
        // only then the flash file.
        m_dialog.reset();
        m_libusb.reset();
        m_testbed.reset();
        fs::remove(m_folder / "flash.bin");
    }
}

TEST_F(UpdaterTest, AnEraseThatStaysBusyFailsAndNothingIsWritten) {
    FaultScenario fault;
    fault.kind = FaultKind::BadStatus;
    makeBus({bootLoader({fault})});
    const auto texts = update(firmware(randomBytes(kFlash, 5)));

    EXPECT_EQ(texts, std::vector<std::string>{"Erase failed at sector 0" + kIncomplete});
    EXPECT_NE(m_dialog->result(), QDialog::Accepted);
    EXPECT_EQ(g_bBusy.load(), 0);
    // Progress is sent once a sector is done, so a failure in sector 0 leaves the list empty,
    // without even a 0.
    EXPECT_TRUE(progress().empty());
    EXPECT_EQ(countRequests(log(), 0xC2), 0u);
    const auto flash = readFile(m_folder / "flash.bin");
    EXPECT_TRUE(std::all_of(flash.begin(), flash.end(), [](std::uint8_t b) { return b == 0xFF; }));
}

TEST_F(UpdaterTest, ACorruptProgrammingImageIsNeverSentAndNothingIsErased) {
    // The dialog is given only a file name further down, so the damaged copy has to lie in the
    // program folder beside the real image. The process id keeps it apart from another test run's
    // copy.
    const fs::path image = usb::ControllerImage::programFolder() /
                           ("LumetraUpdater-corrupt-" + std::to_string(::getpid()) + ".img");
    auto bytes = readFile(usb::ControllerImage::programFolder() / "LumetraUpdater.img");
    ASSERT_GT(bytes.size(), 16u);
    bytes[12] ^= 0x40; // a data word: the checksum no longer matches
    writeFile(image, bytes);
    makeBus({bootLoader()});
    openDialog(QString::fromStdString(firmware(randomBytes(kFlash, 9)).string()));
    m_dialog->setProgrammingImagePath(image.filename().string());
    pressUpdate();
    awaitUpdate();
    fs::remove(image);

    EXPECT_EQ(m_responder.texts(), std::vector<std::string>{"Bad Identifier"});
    const auto entries = log();
    EXPECT_EQ(countRequests(entries, 0xA0), 0u);
    EXPECT_EQ(countRequests(entries, 0xC4), 0u);
    // The identification is still asked for once although no image was loaded. The boot loader
    // does not give the programmer's name, and that is what the box reports.
    EXPECT_EQ(countRequests(entries, 0xB0), 1u);
    EXPECT_EQ(m_bus->device(0).state(), DeviceState::BootLoader);
    EXPECT_EQ(g_bBusy.load(), 0);
}

TEST_F(UpdaterTest, TheWrongDevicesAreRefusedBeforeAnythingIsSent) {
    DeviceScenario camera; // a camera in its own firmware
    struct Case {
        const char* name;
        std::vector<DeviceScenario> devices;
        std::string text;
    };
    const Case cases[] = {
        {"no device", {}, "Unable to connect the Lumetra-A30"},
        {"a camera", {camera}, "Please, Disconnect and reconnect your Lumetra-A30"},
        {"two boot loaders", {bootLoader(), bootLoader()}, "More than one Lumetra-A30 connected"},
        {"a camera and a boot loader",
         {camera, bootLoader()},
         "More than one Lumetra-A30 connected"},
    };
    const fs::path path = firmware(randomBytes(kFlash, 11));
    // Both kinds of refusal are covered: the wrong number of devices, and a single device in the
    // wrong state. A camera next to a boot loader counts as too many; the updater does not pick
    // the boot loader out.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeBus(c.devices);
        EXPECT_EQ(update(path), std::vector<std::string>{c.text});
        EXPECT_EQ(g_bBusy.load(), 0);
        EXPECT_TRUE(m_dialog->isVisible());
        for (std::size_t slot = 0; slot < m_bus->slotCount(); ++slot) {
            // Even the identification request would show up here, so the choice must be made
            // without a single control transfer. With no device the loop has nothing to check and
            // the box alone decides.
            EXPECT_EQ(m_bus->device(slot).log().total(), 0u) << "device " << slot;
        }
        m_responder.clear();
        m_dialog.reset();
    }
}

TEST_F(UpdaterTest, AFirmwareFileThatCannotBeReadStopsTheUpdateBeforeTheBus) {
    struct Case {
        const char* name;
        fs::path path;
        std::string text;
    };
    writeFile(m_folder / "empty.bin", {});
    // A folder exists, and on Linux opening it for reading can succeed with only the read failing,
    // so this case differs from the missing file although the text is the same.
    fs::create_directories(m_folder / "folder.bin");
    const Case cases[] = {
        {"missing", m_folder / "missing.bin", "Unable to read the firmware file"},
        {"a folder", m_folder / "folder.bin", "Unable to read the firmware file"},
        {"empty", m_folder / "empty.bin", "The firmware file is empty"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeBus({bootLoader()});
        EXPECT_EQ(update(c.path), std::vector<std::string>{c.text});
        EXPECT_EQ(m_bus->device(0).log().total(), 0u);
        EXPECT_EQ(g_bBusy.load(), 0);
        m_responder.clear();
        m_dialog.reset();
    }
}

TEST_F(UpdaterTest, UpdatePressedTwiceRunsOneUpdate) {
    makeBus({bootLoader()});
    openDialog(QString::fromStdString(firmware(randomBytes(kFlash, 13)).string()));
    pressUpdate();
    // Comes before the event loop has run again, while the first update is still under way. A
    // second run would double the 16450 progress values and the one identification request checked
    // below.
    pressUpdate();
    awaitUpdate();
    EXPECT_EQ(m_responder.texts(), std::vector<std::string>{"Update Complete"});
    EXPECT_EQ(progress().size(), 16450u);
    EXPECT_EQ(countRequests(log(), 0xB0), 1u);
}

TEST_F(UpdaterTest, TheDialogCannotBeClosedDuringAnUpdate) {
    makeBus({bootLoader()});
    UpdateWaits waits = testWaits();
    // Far longer than the two minutes awaitUpdate allows, so the test can only finish in time if
    // destroying the dialog cuts this wait short.
    waits.beforeLoad = std::chrono::minutes(10); // the update stays in its first wait
    openDialog(QString::fromStdString(firmware(randomBytes(16, 1)).string()), waits);
    pressUpdate();
    ASSERT_TRUE(m_dialog->isUpdateRunning());
    EXPECT_FALSE(m_dialog->close());
    // Escape reaches a QDialog through reject() and not through close(), so both ways out are
    // tried.
    m_dialog->reject();
    QApplication::processEvents();
    EXPECT_TRUE(m_dialog->isVisible());
    // Destroying it anyway (the program being ended) stops the update before the bus.
    m_dialog.reset();
    EXPECT_EQ(m_bus->device(0).log().total(), 0u);
    // An update stopped in this way ends silently, with neither a success box nor an error box.
    EXPECT_TRUE(m_responder.texts().empty());
    EXPECT_EQ(g_bBusy.load(), 0);
}

TEST_F(UpdaterTest, WithoutAPathTheOpenDialogAsksAndCancellingLeavesNone) {
    // Has to exist before openDialog, because the question for a file is asked while the dialog is
    // being opened.
    platform::ScriptedFileDialog files;
    files.cancel();
    makeBus({bootLoader()});
    auto& dialog = openDialog({});
    ASSERT_EQ(files.requests().size(), 1u);
    const auto request = files.requests()[0];
    EXPECT_EQ(request.filter, "Firmware File (*.bin)|*.bin|All Files|*.*||");
    EXPECT_EQ(request.defaultExtension, "BIN");
    EXPECT_EQ(request.initialName, "*.bin");
    EXPECT_TRUE(request.mustExist);
    EXPECT_FALSE(request.save);
    EXPECT_TRUE(qobject_cast<QLabel*>(dialog.item(IDC_FIRMWARE_PATH))->text().isEmpty());
    pressUpdate();
    // No awaitUpdate here: no update starts, and the box has already been shown when the click
    // returns.
    EXPECT_EQ(m_responder.texts(), std::vector<std::string>{"No firmware file selected"});
    EXPECT_FALSE(dialog.isUpdateRunning());
    EXPECT_EQ(m_bus->device(0).log().total(), 0u);
}

TEST_F(UpdaterTest, APathFromTheCommandLineIsShownAsGiven) {
    platform::ScriptedFileDialog files;
    // The words after the program name are joined with one space each, so an unquoted path with a
    // space survives. The two spaces inside the last word must stay two.
    const QStringList arguments{"LumetraUpdater", "/tmp/new", "firmware  v2.bin"};
    const QString path = CLumetraApp::firmwarePathFrom(arguments);
    EXPECT_EQ(path, "/tmp/new firmware  v2.bin");
    EXPECT_EQ(CLumetraApp::firmwarePathFrom({"LumetraUpdater"}), "");
    makeBus({bootLoader()});
    auto& dialog = openDialog(path);
    // A path that was given must keep the file dialog from appearing. The scripted one is there to
    // record a request if one were made.
    EXPECT_TRUE(files.requests().empty());
    EXPECT_EQ(qobject_cast<QLabel*>(dialog.item(IDC_FIRMWARE_PATH))->text(), path);
    EXPECT_EQ(dialog.windowTitle(), "Lumetra-A30 Updater");
    EXPECT_EQ(qobject_cast<QPushButton*>(dialog.item(IDC_UPDATE))->text(), "Update");
    const auto* bar = qobject_cast<QProgressBar*>(dialog.item(IDC_PROGRESS));
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->minimum(), 0);
    EXPECT_EQ(bar->maximum(), 100);
}

TEST(ProgrammerIdentification, OnlyTheExactNameUpToItsZeroByteIsAccepted) {
    struct Case {
        // The length is spelled out where a reply holds a zero byte, since std::string would stop
        // there otherwise: 7 letters, the zero and 10 more characters make 18. The empty reply
        // stands for a buffer of zeros only, which must not pass as a match.
        std::string reply; // the bytes the programmer sent, in a zeroed 512-byte buffer
        bool accepted;
    };
    const Case cases[] = {
        {std::string("FX3PROG"), true},   {std::string("FX3PROG\0junk after", 18), true},
        {std::string("fx3prog"), false},  {std::string("FX3Prog"), false},
        {std::string("FX3PROGX"), false}, {std::string(" FX3PROG"), false},
        {std::string("FX3PRO"), false},   {std::string(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        std::array<std::uint8_t, 512> buffer{};
        std::copy(c.reply.begin(), c.reply.end(), buffer.begin());
        EXPECT_EQ(isProgrammerIdentification(buffer), c.accepted);
    }
    std::array<std::uint8_t, 512> full{};
    // The search for the end of the name has to stop at the buffer's 512 bytes, and a reply
    // without an end is refused.
    full.fill('A'); // no zero byte at all
    EXPECT_FALSE(isProgrammerIdentification(full));
}

} // namespace
