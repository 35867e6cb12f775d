// LumetraUpdater as its own process on the libusb back end, below which this test process holds
// the usbfs emulation: the boot loader it finds takes the programming image, comes back as the
// flash programmer and takes the firmware, every request a control transfer through Debian's own
// libusb answered by the same device model the simulated bus uses. The updater runs as
// lumetra_updater_instance (the program as main() runs it), which presses Update as a user does
// and reports every box it shows.

// Before any Qt header: the device model has a member Qt takes for its keyword.
#include "simulators/UsbfsTestbed.h"
#include "support/ByteFiles.h"

#include "e2e/ProcessChecks.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using lumetra::simulators::DeviceScenario;
using lumetra::simulators::DeviceState;
using lumetra::simulators::FaultKind;
using lumetra::simulators::FaultScenario;
using lumetra::simulators::TransferLog;
using lumetra::simulators::UsbfsTestbed;
using lumetra::test::randomBytes;
using lumetra::test::readFile;

const bool kPreloaded = (UsbfsTestbed::reexecPreloaded(), UsbfsTestbed::preloaded());

const QString kUpdater = QStringLiteral(LUMETRA_BINARY_DIR "/lumetra_updater_instance");
const QString kKeepLibraries = QStringLiteral(LUMETRA_BINARY_DIR "/liblumetra_keep_libraries.so");

constexpr std::size_t kFlashBytes = 4 * 1024 * 1024;
constexpr std::size_t kPageBytes = 256;

// The updater's process over the testbed's bus; its stdout read line by line.
class UpdaterProcess {
public:
    UpdaterProcess(const UsbfsTestbed& testbed, const fs::path& firmware) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("LUMETRA_SIMULATE", ""); // the libusb back end
        for (const std::string& entry : testbed.environment()) {
            const QString text = QString::fromStdString(entry);
            QString value = text.section('=', 1);
            if (text.section('=', 0, 0) == "LD_PRELOAD") {
                value = (value + ' ' + kKeepLibraries).trimmed();
            }
            env.insert(text.section('=', 0, 0), value);
        }
        m_process.setProcessEnvironment(env);
        m_process.start(kUpdater, {QString::fromStdString(firmware.string())});
    }
    ~UpdaterProcess() {
        if (m_process.state() != QProcess::NotRunning && !m_process.waitForFinished(60000)) {
            ADD_FAILURE() << "the updater did not end";
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    bool started() { return m_process.waitForStarted(20000); }
    // The next line that begins with `prefix`, or none when the updater ends or says nothing of
    // the kind in time.
    std::optional<QString> waitForLine(const QString& prefix, std::chrono::seconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            while (m_process.canReadLine()) {
                const QString line = QString::fromUtf8(m_process.readLine()).chopped(1);
                if (line.startsWith(prefix)) {
                    return line;
                }
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || m_process.state() == QProcess::NotRunning) {
                return std::nullopt;
            }
            m_process.waitForReadyRead(static_cast<int>(std::min<long>(left.count(), 1000)));
        }
    }
    void send(const char* line) {
        m_process.write(line);
        m_process.waitForBytesWritten(5000);
    }
    // Waits for the end; then fails the test on a crash, another status than 0 or a sanitizer
    // report.
    void expectCleanEnd() {
        ASSERT_TRUE(m_process.waitForFinished(60000)) << "the updater did not end";
        const QByteArray errors = m_process.readAllStandardError();
        lumetra::e2e::passOnErrors("lumetra_updater_instance", errors);
        lumetra::e2e::expectCleanEnd("lumetra_updater_instance", m_process, errors);
    }
    bool running() const { return m_process.state() != QProcess::NotRunning; }

private:
    QProcess m_process;
};

// What a failed write adds to its box, as on the simulated bus.
const QString kIncomplete =
    "\\n\\nThe firmware of the Lumetra-A30 is now incomplete. Disconnect and reconnect the "
    "camera: it then starts in its boot loader. Then press Update again.";

} // namespace

struct UpdateCase {
    const char* name;
    std::optional<std::uint64_t> failAfterPages;
    QString box;
    std::size_t pagesWritten;
};

// One case a test program: each starts the updater once, from a process whose only other threads
// are its testbed's.
class UpdaterProgramE2E : public testing::TestWithParam<UpdateCase> {};

// The whole firmware flashed, the dialog then ends the program; or a transfer lost on the wire at
// page 100: the box names the page with its advice, the pages before it are in the flash and the
// rest is still erased, and the dialog stays until the user closes it.
TEST_P(UpdaterProgramE2E, ThroughLibusbTheFirmwareIsFlashedOrTheLostPageIsReported) {
    ASSERT_TRUE(kPreloaded) << "the usbfs emulation's preload library is missing";
    const UpdateCase& c = GetParam();
    const fs::path folder =
        fs::temp_directory_path() / ("lumetra-updater-e2e-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    DeviceScenario device;
    device.state = DeviceState::BootLoader;
    device.flashFile = (folder / "flash.bin").string();
    if (c.failAfterPages) {
        FaultScenario fault;
        fault.kind = FaultKind::TransferError;
        fault.afterPages = c.failAfterPages;
        device.faults.push_back(fault);
    }
    UsbfsTestbed testbed;
    lumetra::simulators::SimulatedDevice& programmer = testbed.addDevice(device);
    testbed.settle();
    const auto bytes = randomBytes(kFlashBytes, 13);
    {
        std::ofstream out(folder / "firmware.bin", std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }

    UpdaterProcess updater(testbed, folder / "firmware.bin");
    ASSERT_TRUE(updater.started());
    ASSERT_TRUE(updater.waitForLine("update", std::chrono::seconds(60)))
        << "Update was never shown enabled";
    const std::optional<QString> box = updater.waitForLine("box ", std::chrono::seconds(600));
    ASSERT_TRUE(box) << "the update showed no box";
    EXPECT_EQ(box->toStdString(), c.box.toStdString());
    if (c.failAfterPages) {
        // The dialog stays after the failure, for another Update; the user closes it.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        EXPECT_TRUE(updater.running());
        updater.send("close\n");
    }
    updater.expectCleanEnd();

    const auto flash = readFile(folder / "flash.bin");
    ASSERT_EQ(flash.size(), kFlashBytes);
    const auto written = static_cast<std::ptrdiff_t>(c.pagesWritten * kPageBytes);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + written, flash.begin()));
    EXPECT_TRUE(std::all_of(flash.begin() + written, flash.end(),
                            [](std::uint8_t b) { return b == 0xFF; }));
    const auto entries = programmer.log().entries();
    const auto pageWrites = std::count_if(entries.begin(), entries.end(), [](const auto& e) {
        return e.kind == TransferLog::Kind::ControlOut && e.request == 0xC2;
    });
    EXPECT_EQ(static_cast<std::size_t>(pageWrites),
              c.failAfterPages ? c.pagesWritten + 1 : c.pagesWritten);
    fs::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(
    Updates, UpdaterProgramE2E,
    testing::Values(UpdateCase{"WholeFirmware", std::nullopt, "box Update Complete",
                               kFlashBytes / kPageBytes},
                    UpdateCase{"LostPage", 100, "box Write failed at page 100" + kIncomplete, 100}),
    [](const testing::TestParamInfo<UpdateCase>& info) { return std::string(info.param.name); });
