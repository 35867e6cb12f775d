// PC-Lumetra as a user runs it, with no simulated bus: its libusb back end finds the camera below
// Debian's own libusb through the usbfs emulation this test process holds. The program runs with
// the emulation's preload library and the testbed's folder in its environment; its usbfs requests
// come back here and are answered by the same camera model the simulated bus uses. It runs as
// lumetra_linked_instance (the program as main() assembles it, with an inlet), which reports every
// box it shows and clicks ribbon elements as a user does.

// Before any Qt header: the device model has a member Qt takes for its keyword.
#include "simulators/UsbfsTestbed.h"

#include "camera/usb/ControllerImage.h"
#include "e2e/RunningProgram.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

using lumetra::e2e::RunningProgram;
using lumetra::simulators::DeviceScenario;
using lumetra::simulators::SimulatorScenario;
using lumetra::simulators::UsbfsTestbed;

// The testbed's uevents are sent through the emulation's own device tree: this program runs
// under the preload library too.
const bool kPreloaded = (UsbfsTestbed::reexecPreloaded(), UsbfsTestbed::preloaded());

// The beam of the remote-control test: 400 × 300 pixels at the sensor centre, no background and
// no noise, on a SuperSpeed 2048 × 2048 camera.
const char* kBeamScenario = R"({"devices": [{"state": "camera", "serial": "654321",
    "sensor": "4MP", "speed": "super",
    "beam": {"x": 1024, "y": 1024, "major": 400, "minor": 300, "angle": 0,
             "counts_per_ms": 40, "background": 0, "noise": 0, "seed": 1}}]})";

DeviceScenario cameraOf(const char* json) {
    std::string error;
    const auto scenario = SimulatorScenario::parse(json, error);
    EXPECT_TRUE(scenario && scenario->devices.size() == 1) << error;
    return scenario ? scenario->devices.front() : DeviceScenario{};
}

// The program's environment: the libusb back end (an empty LUMETRA_SIMULATE is none) over the
// emulation.
QStringList emulatedBus(const UsbfsTestbed& testbed) {
    QStringList entries{"LUMETRA_SIMULATE="};
    for (const std::string& entry : testbed.environment()) {
        entries << QString::fromStdString(entry);
    }
    return entries;
}

// PC-Lumetra as a user runs it, linked for the test's requests, connecting the camera it finds
// on the emulated bus.
RunningProgram::Options onEmulatedBus(const UsbfsTestbed& testbed) {
    return {
        .autoConnect = true, .linked = true, .runtimeDir = {}, .environment = emulatedBus(testbed)};
}

// The control blocks written after the first `written` that ask for the camera's status, which
// only the communication restart does.
int statusReadsFrom(const lumetra::simulators::TransferLog& log, std::uint64_t written) {
    int reads = 0;
    for (const auto& block : log.controlBlocksAfter(written)) {
        reads += block[129] & 1;
    }
    return reads;
}

// The beam's second-moment diameters as the pipe gives them (µm, six decimals): within 0.1 % of
// the scenario's 400 × 300 pixels of 5.5 µm.
void expectScenarioBeam(const QStringList& diameters) {
    ASSERT_EQ(diameters.size(), 2);
    EXPECT_NEAR(diameters[0].toDouble(), 400 * 5.5, 400 * 5.5 * 0.001)
        << diameters[0].toStdString();
    EXPECT_NEAR(diameters[1].toDouble(), 300 * 5.5, 300 * 5.5 * 0.001)
        << diameters[1].toStdString();
}

// Chooses the second-moment (4σ) definition, whose diameters the pipe gives to the millionth of a
// µm (the crosshair widths of the other definitions come in whole pixels), sent once, and waits
// until the measurement shows it: an effective diameter, which only 4σ has.
bool chooseSecondMoments(RunningProgram& program) {
    if (program.ask({"*CTL4SIG"}) != QStringList{"ACK"}) {
        return false;
    }
    return program.pollUntil([&] {
        const QStringList effective = program.ask({"*MEAEFFDIA"}, 5000);
        return effective.size() == 1 && effective[0].toDouble() > 0;
    });
}

const char* const kConnectionError = "A connection error has been detected on the USB port.";

// The first lines of the boxes the program showed so far, in order.
QStringList boxesOf(RunningProgram& program) {
    QStringList boxes;
    for (const QString& line : program.output()) {
        if (line.startsWith("box ")) {
            boxes << line.mid(4);
        }
    }
    return boxes;
}

} // namespace

namespace {

// PC-Lumetra on the emulated bus with the scenario's camera, found, connected and streaming.
class LibusbProgram : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(kPreloaded) << "the usbfs emulation's preload library is missing";
        m_camera = &m_testbed.addDevice(cameraOf(kBeamScenario));
        m_testbed.settle();
        m_program =
            std::make_unique<RunningProgram>(R"({"devices": []})", onEmulatedBus(m_testbed));
        ASSERT_TRUE(m_program->started());
        ASSERT_TRUE(m_program->waitForPipe());
        ASSERT_EQ(m_program->askUntil("*CAM", {"654321"}), QStringList{"654321"});
        ASSERT_EQ(m_program->ask({"*CTLSTART"}), QStringList{"ACK"});
        ASSERT_TRUE(m_camera->waitForFrames(3, 60s));
        ASSERT_TRUE(chooseSecondMoments(*m_program));
    }

    // Stop and Start over the pipe; after each start the camera sends frames again. The status
    // reads each start made.
    std::vector<int> stopAndStart(int cycles) {
        std::vector<int> statusReads;
        for (int cycle = 0; cycle < cycles; ++cycle) {
            SCOPED_TRACE(testing::Message() << "stop and start " << cycle + 1);
            EXPECT_EQ(m_program->ask({"*CTLSTOP"}), QStringList{"ACK"});
            const std::uint64_t firstBlock = m_camera->log().controlBlocksWritten();
            const std::uint64_t framesBefore = m_camera->framesSent();
            EXPECT_EQ(m_program->ask({"*CTLSTART"}), QStringList{"ACK"});
            EXPECT_TRUE(m_camera->waitForFrames(framesBefore + 3, 60s));
            statusReads.push_back(statusReadsFrom(m_camera->log(), firstBlock));
        }
        EXPECT_EQ(m_program->ask({"*CTLSTOP"}), QStringList{"ACK"});
        EXPECT_TRUE(m_program->running());
        return statusReads;
    }

    UsbfsTestbed m_testbed;
    lumetra::simulators::SimulatedDevice* m_camera = nullptr;
    std::unique_ptr<RunningProgram> m_program;
};

} // namespace

TEST_F(LibusbProgram, StreamsWithSixteenReadsQueuedMeasuresTheBeamAndStartsAgainAfterStop) {
    const QStringList diameters = m_program->settledDiameters();
    ASSERT_EQ(diameters.size(), 2) << "the peak never came below saturation";
    expectScenarioBeam(diameters);
    EXPECT_EQ(m_testbed.requests().mostBulkInQueued, 16u);

    stopAndStart(5);
}

// Each start after a stop streams at once, with no communication restart (its status read).
TEST_F(LibusbProgram, StartAfterStopRunsNoRestart) {
    EXPECT_EQ(stopAndStart(5), std::vector<int>(5, 0));
}

// A frame that ends halfway: the grab thread's wait runs out, the communication restarts once
// (one status read), no box is shown, and the frames after it are whole again: the beam is
// measured as before.
TEST_F(LibusbProgram, ShortFrameRestartsOnceAndTheNextFramesAreWhole) {
    ASSERT_EQ(m_program->settledDiameters().size(), 2);
    const std::uint64_t firstBlock = m_camera->log().controlBlocksWritten();
    const std::uint64_t framesBefore = m_camera->framesSent();
    m_camera->injectFault(lumetra::simulators::FaultKind::ShortFrame);
    ASSERT_TRUE(m_camera->waitForFrames(framesBefore + 4, 120s));
    EXPECT_EQ(statusReadsFrom(m_camera->log(), firstBlock), 1);
    const QStringList diameters = m_program->settledDiameters();
    ASSERT_EQ(diameters.size(), 2);
    expectScenarioBeam(diameters);
    EXPECT_EQ(boxesOf(*m_program), QStringList{});
    EXPECT_EQ(m_program->ask({"*CTLSTOP"}), QStringList{"ACK"});
}

// The camera pulled out while it streams: the connection error once (the communication error may
// follow it), the camera released; plugged in again, the connection button finds it and it
// streams again.
TEST_F(LibusbProgram, UnplugMidStreamIsReportedOnceAndAReplugIsFoundAgain) {
    m_camera->unplug();
    ASSERT_TRUE(m_program->waitForLine(QString("box ") + kConnectionError));
    ASSERT_TRUE(m_program->pollUntil(
        [&] { return m_program->ask({"*CAM"}, 5000) != QStringList{"654321"}; }));
    const QStringList afterUnplug = m_program->ask({"*CAM"});

    m_camera->replug();
    m_testbed.settle();
    QString clicked;
    ASSERT_TRUE(m_program->pollUntil([&] {
        m_program->send("ribbon 32825");
        const auto reply = m_program->waitForLine("ribbon 32825");
        clicked = reply.value_or(QString());
        return m_program->askUntil("*CAM", {"654321"}) == QStringList{"654321"};
    })) << "connection button: "
        << clicked.toStdString()
        << ", camera after the unplug: " << afterUnplug.join(' ').toStdString();
    const std::uint64_t framesBefore = m_camera->framesSent();
    // "*CAM" names the camera once the search has listed it: the start waits for the connection
    // (the camera opened, its settings loaded, its capture started), which under
    // ThreadSanitizer on a loaded machine takes longer than the usual 20 s.
    EXPECT_EQ(m_program->ask({"*CTLSTART"}, 90000), QStringList{"ACK"})
        << "boxes: " << boxesOf(*m_program).join('|').toStdString();
    EXPECT_TRUE(m_camera->waitForFrames(framesBefore + 3, 60s));
    EXPECT_EQ(m_program->ask({"*CTLSTOP"}), QStringList{"ACK"});

    const QStringList boxes = boxesOf(*m_program);
    ASSERT_FALSE(boxes.isEmpty());
    EXPECT_TRUE(boxes[0].startsWith(kConnectionError)) << boxes.join('|').toStdString();
    const QStringList rest = boxes.mid(1);
    EXPECT_TRUE(rest.isEmpty() ||
                rest == QStringList{"A communication error occurred. Please press Start Capture "
                                    "again."})
        << boxes.join('|').toStdString();
}

// A camera whose controller starts in its boot loader: the program downloads the camera image by
// control transfers (every section's bytes, then the start at the entry point), the boot loader
// leaves the bus and the camera it started arrives, is found with its serial and streams.
TEST(LibusbProgramBootLoader, DownloadsTheCameraImageAndTheCameraItStartsStreams) {
    using lumetra::simulators::DeviceState;
    using lumetra::simulators::TransferLog;
    ASSERT_TRUE(kPreloaded) << "the usbfs emulation's preload library is missing";
    UsbfsTestbed testbed;
    auto scenario = cameraOf(kBeamScenario);
    scenario.state = DeviceState::BootLoader;
    lumetra::simulators::SimulatedDevice& device = testbed.addDevice(scenario);
    RunningProgram program(R"({"devices": []})", onEmulatedBus(testbed));
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(program.waitForPipe());
    ASSERT_EQ(program.askUntil("*CAM", {"654321"}), QStringList{"654321"});
    EXPECT_EQ(device.state(), DeviceState::Camera);
    EXPECT_EQ(device.enumerations(), 2u);

    lumetra::usb::ControllerImage::ParseError error{};
    const auto image =
        lumetra::usb::ControllerImage::load(LUMETRA_BINARY_DIR "/Lumetra.img", error);
    ASSERT_TRUE(image) << lumetra::usb::ControllerImage::describe(error);
    std::uint64_t imageBytes = 0;
    for (const auto& section : image->sections) {
        imageBytes += section.data.size();
    }
    std::uint64_t sent = 0;
    int writes = 0;
    for (const auto& entry : device.log().entries()) {
        if (entry.kind == TransferLog::Kind::ControlOut) {
            sent += entry.actual;
            ++writes;
        }
    }
    EXPECT_EQ(sent, imageBytes);
    // The sections' writes, then the start without data.
    EXPECT_GT(writes, 1);
    EXPECT_EQ(device.log().totalOf(TransferLog::Kind::ControlOut),
              static_cast<std::uint64_t>(writes));

    ASSERT_EQ(program.ask({"*CTLSTART"}), QStringList{"ACK"});
    ASSERT_TRUE(device.waitForFrames(3, 60s));
    ASSERT_TRUE(chooseSecondMoments(program));
    const QStringList diameters = program.settledDiameters();
    ASSERT_EQ(diameters.size(), 2);
    expectScenarioBeam(diameters);
    EXPECT_EQ(program.ask({"*CTLSTOP"}), QStringList{"ACK"});
    EXPECT_EQ(boxesOf(program), QStringList{});
}

namespace {

// What the search found, read where a user reads it: the About box's serial and firmware, and
// the USB 2.0 notice, which a camera on a SuperSpeed link never shows.
struct LinkCase {
    const char* name;
    const char* speed;
    const char* firmware;
    bool notice;
};

class LibusbProgramLink : public testing::TestWithParam<LinkCase> {};

// The text of a modal dialog's edit, or "" when the dialog or edit is not there.
QString modalText(RunningProgram& program, int id) {
    const QString prefix = QStringLiteral("modal text %1 ").arg(id);
    program.send(prefix.trimmed());
    const QString line = program.waitForLine("modal ").value_or(QString());
    return line.startsWith(prefix) ? line.mid(prefix.size()) : QString();
}

} // namespace

TEST_P(LibusbProgramLink, TheAboutBoxShowsTheCamerasSerialAndFirmwareAndASlowLinkIsNoticed) {
    const LinkCase& c = GetParam();
    ASSERT_TRUE(kPreloaded) << "the usbfs emulation's preload library is missing";
    UsbfsTestbed testbed;
    const std::string json = std::string(R"({"devices": [{"state": "camera", "serial": "654321",
        "sensor": "4MP", "speed": ")") +
                             c.speed + R"(", "firmware": ")" + c.firmware + R"("}]})";
    testbed.addDevice(cameraOf(json.c_str()));
    testbed.settle();
    RunningProgram program(R"({"devices": []})", onEmulatedBus(testbed));
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(program.waitForPipe());
    ASSERT_EQ(program.askUntil("*CAM", {"654321"}), QStringList{"654321"});

    // The notice comes with the connection, before the first frame is asked for.
    if (c.notice) {
        QString title;
        ASSERT_TRUE(program.pollUntil(
            [&] {
                title = program.modalTitle();
                return title == "USB-2.0 warning";
            },
            120s))
            << "modal in front: " << title.toStdString();
        program.send("modal accept");
        ASSERT_TRUE(program.waitForLine("done modal accept"));
    }
    ASSERT_EQ(program.ask({"*CTLSTART"}), QStringList{"ACK"});
    EXPECT_EQ(program.modalTitle(), "none");

    constexpr int kAbout = 32797;
    constexpr int kSerial = 1002;
    constexpr int kFirmware = 1026;
    program.send(QStringLiteral("ribbon %1 later").arg(kAbout));
    ASSERT_EQ(program.waitForLine("ribbon ").value_or(QString()),
              QStringLiteral("ribbon %1 later").arg(kAbout));
    ASSERT_TRUE(program.pollUntil([&] { return program.modalTitle() == "About"; }, 60s));
    EXPECT_EQ(modalText(program, kSerial), "654321");
    EXPECT_EQ(modalText(program, kFirmware), c.firmware);
    program.send("modal accept");
    ASSERT_TRUE(program.waitForLine("done modal accept"));
    EXPECT_EQ(program.ask({"*CTLSTOP"}), QStringList{"ACK"});
    EXPECT_EQ(boxesOf(program), QStringList{});
}

INSTANTIATE_TEST_SUITE_P(Links, LibusbProgramLink,
                         testing::Values(LinkCase{"SuperSpeed", "super", "2.5", false},
                                         LinkCase{"HighSpeed", "high", "1.70", true}),
                         [](const testing::TestParamInfo<LinkCase>& info) {
                             return std::string(info.param.name);
                         });
