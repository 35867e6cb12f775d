// The camera search and the camera list's side of a connection, on cameras of the simulated bus.
#include "camera/CameraSearch.h"
#include "camera/CCameraDevice.h"
#include "camera/CCameraList.h"
#include "camera/CameraConnection.h"
#include "camera/usb/UsbBackend.h"
#include "platform/MessageBox.h"
#include "platform/PowerStatus.h"
#include "shell/CameraDefaults.h"
#include "shell/CameraDeviceStartup.h"
#include "simulators/SimulatedBus.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

using lumetra::camera::CameraSearch;
using lumetra::platform::ScriptedResponder;
using lumetra::simulators::DeviceScenario;
using lumetra::simulators::SensorKind;
using lumetra::simulators::SimulatedBus;
using lumetra::simulators::SimulatorScenario;

namespace {

// Noise is set to 0 so that cameras differ only by what the test passes in, the serial and the
// sensor type.
DeviceScenario cameraWithSerial(const std::string& serial,
                                SensorKind sensor = SensorKind::FourMegapixel) {
    DeviceScenario d;
    d.serial = serial;
    d.sensor = sensor;
    d.beam.noise = 0;
    return d;
}

class Search : public ::testing::Test {
protected:
    // The list is cleared while the bus its cameras came from is still the active one; the empty
    // bus takes its place afterwards. The two globals outlive the fixture: a test that keeps a
    // two-megapixel camera leaves g_fourMegapixelSensor false, which the next test would inherit.
    void TearDown() override {
        ClearCameraList(m_list);
        lumetra::usb::UsbBackend::setActive(SimulatedBus::createEmpty());
        g_statusReadPending = false;
        g_fourMegapixelSensor = true;
    }
    // Makes a new simulated bus the active backend. m_bus keeps a share of it so that a test can
    // reach the devices by their position in the vector. Cameras already in m_list are not touched
    // here.
    void plug(std::vector<DeviceScenario> devices) {
        SimulatorScenario scenario;
        scenario.devices = std::move(devices);
        m_bus = SimulatedBus::create(scenario);
        lumetra::usb::UsbBackend::setActive(m_bus);
    }
    // A host that records what the search did; connecting goes through the list as the view's
    // connection does, the enumeration fills the test's list.
    struct RecordingHost : lumetra::camera::CameraSearchHost {
        explicit RecordingHost(Search& t) : test(t) {}
        // True lets the search go on. False makes run() return 0 before the notice is shown or a
        // camera is enumerated.
        bool commandLineDone() override { return commandLineDoneAnswer; }
        bool serviceMode() override { return test.m_service; }
        bool autoConnect() override { return test.m_autoConnect; }
        bool minimizeOnStartup() override { return false; }
        void showSearchNotice(bool shown) override {
            test.m_events.push_back(shown ? "show" : "hide");
        }
        // Leaves no entry in m_events, so the expected sequences show nothing between "show" and
        // "hide" even though the list is filled.
        void enumerate(bool service) override { EnumerateCameras(service, test.m_list); }
        // Records the index the search proposes and answers with the scripted choice. An empty
        // optional plays the user cancelling, upon which the search calls releaseCameras instead
        // of connect.
        std::optional<int> selectCamera(int current) override {
            test.m_events.push_back("select " + std::to_string(current));
            return test.m_choice;
        }
        // The event holds the index from before the list shrinks. With "111111" and "222222"
        // listed, connect 1 leaves "222222" alone, and it then sits at index 0.
        void connect(int index) override {
            test.m_events.push_back("connect " + std::to_string(index));
            lumetra::camera::KeepOnlyCamera(test.m_list, index);
        }
        void releaseCameras() override {
            test.m_events.push_back("release");
            lumetra::camera::ReleaseCameras(test.m_list);
        }
        void openUtilityTools() override { test.m_events.push_back("tools"); }
        void checkForUpdates() override { test.m_events.push_back("update"); }
        void minimize() override {}
        void finished() override {}
        Search& test;
        bool commandLineDoneAnswer = true;
    };
    static constexpr std::chrono::milliseconds kNoHold{0};
    // Keeps the list's order and turns a camera without a serial into an empty string, so a
    // comparison checks the number of cameras and their positions too.
    std::vector<std::string> serialsListed() {
        std::vector<std::string> serials;
        for (const auto& c : m_list.m_cameras) {
            serials.push_back(c->GetSerialNumber());
        }
        return serials;
    }

    // Built before the members below it. This works because the constructor only stores the
    // reference; the fixture's fields are read later, in the callbacks.
    RecordingHost m_host{*this};
    ScriptedResponder m_responder;
    std::shared_ptr<SimulatedBus> m_bus;
    CCameraList m_list;
    bool m_service = false;
    bool m_autoConnect = true;
    // An index into the list as enumerated, or empty for a cancelled selection. It has no effect
    // while m_autoConnect is true, because selectCamera is then not asked.
    std::optional<int> m_choice;
    std::vector<std::string> m_events;
};

using Events = std::vector<std::string>;

} // namespace

// Runs one search per row and compares the return value, the exact order of host calls and the
// cameras left in the list. A serial error ends the search with 1: nothing is connected, the
// update check is skipped and the enumerated cameras stay listed.
TEST_F(Search, OutcomesOfOneSearch) {
    struct Case {
        const char* name;
        std::vector<std::string> serials;
        bool autoConnect;
        bool service;
        std::optional<int> choice;
        Events events;
        std::vector<std::string> listed;
        int result;
    };
    // In the row with three cameras, "ABCDEF" is listed as an empty serial. The search stops after
    // "hide" with result 1, even though the first camera is valid and auto-connect is on. In the
    // driver error row only service mode adds "tools" after "hide".
    const Case cases[] = {
        {"auto-connect keeps the first of two",
         {"111111", "222222"},
         true,
         false,
         {},
         {"show", "hide", "connect 0", "update"},
         {"111111"},
         0},
        {"the selector's choice is connected",
         {"111111", "222222"},
         false,
         false,
         1,
         {"show", "hide", "select 0", "connect 1", "update"},
         {"222222"},
         0},
        {"a cancelled selection leaves no camera",
         {"111111", "222222"},
         false,
         false,
         {},
         {"show", "hide", "select 0", "release", "update"},
         {},
         0},
        {"service mode opens the tools after connecting",
         {"111111"},
         true,
         true,
         {},
         {"show", "hide", "connect 0", "tools", "update"},
         {"111111"},
         0},
        {"no camera: nothing to connect", {}, true, false, {}, {"show", "hide", "update"}, {}, 0},
        {"an empty second serial connects none",
         {"111111", "ABCDEF", "333333"},
         true,
         false,
         {},
         {"show", "hide"},
         {"111111", "", "333333"},
         1},
        {"a driver error in service mode opens the tools",
         {"000000"},
         true,
         true,
         {},
         {"show", "hide", "tools"},
         {"000000"},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<DeviceScenario> devices;
        for (const auto& s : c.serials) {
            devices.push_back(cameraWithSerial(s));
        }
        plug(devices);
        m_autoConnect = c.autoConnect;
        m_service = c.service;
        m_choice = c.choice;
        m_events.clear();
        m_responder.clear();
        // The update check runs once per process. Without this reset only the first row that gets
        // that far would record "update".
        CameraSearch::resetUpdateCheck();
        CameraSearch search(m_list, m_host, kNoHold);
        // Called directly, not through start(), so the host's callbacks have all been recorded by
        // the time the events are compared.
        const int result = search.run();
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(m_events, c.events);
        auto listed = serialsListed();
        // Service mode names a camera without a serial "111111"; the driver case keeps "000000".
        EXPECT_EQ(listed, c.listed);
        // Empties the list before the next row puts another bus in place, so no camera of this row
        // is still listed there.
        ClearCameraList(m_list);
    }
}

// The first bus has both kinds of error, an unreadable serial before a "000000". One message
// appears, the initialization error, so that one wins over the driver error. The second bus holds
// "000000" alone and brings up the driver text.
TEST_F(Search, SerialErrorsShowTheirTexts) {
    plug({cameraWithSerial("111111"), cameraWithSerial("ABCDEF"), cameraWithSerial("000000")});
    CameraSearch search(m_list, m_host, kNoHold);
    EXPECT_EQ(search.run(), 1);
    ASSERT_EQ(m_responder.texts().size(), 1u);
    EXPECT_EQ(m_responder.texts()[0], lumetra::camera::initializationErrorText());
    EXPECT_NE(m_responder.texts()[0].find("https://"), std::string::npos);

    plug({cameraWithSerial("000000")});
    // Drops the first run's message; otherwise the responder would hold two texts and the size
    // check below would fail.
    m_responder.clear();
    EXPECT_EQ(search.run(), 1);
    ASSERT_EQ(m_responder.texts().size(), 1u);
    EXPECT_EQ(m_responder.texts()[0], lumetra::camera::driverErrorText());
}

// A camera is plugged in on purpose: the list staying empty shows that the search ended before
// enumerating, not that there was nothing to find.
TEST_F(Search, CommandLineFileEndsTheSearchAtOnce) {
    plug({cameraWithSerial("111111")});
    m_host.commandLineDoneAnswer = false;
    CameraSearch search(m_list, m_host, kNoHold);
    EXPECT_EQ(search.run(), 0);
    EXPECT_TRUE(m_events.empty());
    EXPECT_TRUE(m_list.m_cameras.empty());
}

TEST_F(Search, UpdateCheckRunsOncePerProcessOnItsThread) {
    plug({cameraWithSerial("111111")});
    // Earlier tests in the same process may have used up the one update check.
    CameraSearch::resetUpdateCheck();
    CameraSearch search(m_list, m_host, kNoHold);
    ASSERT_TRUE(search.start());
    // The search thread writes m_events without a lock, so it has to end before the next start and
    // before the events are counted. Two searches give two "connect 0" entries but a single
    // "update".
    search.join();
    ASSERT_TRUE(search.start());
    search.join();
    EXPECT_EQ(std::count(m_events.begin(), m_events.end(), "update"), 1);
    EXPECT_EQ(std::count(m_events.begin(), m_events.end(), "connect 0"), 2);
}

// Keeping index 1 of two cameras moves it to index 0, makes it the current camera and drops the
// stand-by one. The global sensor flag follows the kept camera, here a two-megapixel one.
TEST_F(Search, KeepOnlyCameraTakesGeometryAndIdentity) {
    plug({cameraWithSerial("111111"), cameraWithSerial("222222", SensorKind::TwoMegapixel)});
    EnumerateCameras(false, m_list);
    ASSERT_EQ(m_list.m_cameras.size(), 2u);
    GetCurrentCamera(m_list); // a stand-by camera that must go
    CCameraDevice* kept = lumetra::camera::KeepOnlyCamera(m_list, 1);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(m_list.m_cameras.size(), 1u);
    EXPECT_EQ(m_list.m_index, 0);
    EXPECT_EQ(GetCurrentCamera(m_list), kept);
    EXPECT_FALSE(m_list.m_standby);
    EXPECT_EQ(kept->GetSerialNumber(), "222222");
    EXPECT_FALSE(g_fourMegapixelSensor);
    // The identity lies back to front at the end of the registers: byte 0 in register 255, byte 1
    // in register 254, and so on downwards.
    for (std::size_t k = 0; k < CameraIdentity::kSize; ++k) {
        EXPECT_EQ(kept->m_lpszRegisters[255 - k], kept->m_identity[k]) << k;
    }
    // One camera is left, so index 3 is out of range. The call answers null and must not touch the
    // list.
    EXPECT_EQ(lumetra::camera::KeepOnlyCamera(m_list, 3), nullptr);
    EXPECT_EQ(m_list.m_cameras.size(), 1u);
}

TEST_F(Search, ReleaseStopsARunningCameraBeforeFreeingIt) {
    plug({cameraWithSerial("111111", SensorKind::TwoMegapixel)});
    EnumerateCameras(false, m_list);
    ASSERT_EQ(m_list.m_cameras.size(), 1u);
    // Points into the list's own object, so it must not be used once ReleaseCameras has freed that
    // camera.
    CCameraDevice* camera = m_list.m_cameras.front().get();
    ASSERT_TRUE(camera->StartCaptureThread());
    camera->StartAcquisition(false);
    ASSERT_TRUE(m_bus->device(0).waitForFrames(1, std::chrono::seconds(60)));
    // Still grabbing: more frames come while the camera is in the list.
    const std::uint64_t grabbing = m_bus->device(0).framesSent();
    // The count runs from the start of the capture: if 5 frames were sent when it was read, this
    // waits for the 7th.
    ASSERT_TRUE(m_bus->device(0).waitForFrames(grabbing + 2, std::chrono::seconds(60)));
    lumetra::camera::ReleaseCameras(m_list);
    // Its capture thread had ended before the release returned: from here on the device is asked
    // for nothing, neither a transfer nor a frame (a thread left running on a freed camera would
    // go on submitting).
    const std::uint64_t transfers = m_bus->device(0).log().total();
    const std::uint64_t frames = m_bus->device(0).framesSent();
    // Gives a thread that was still running half a second to show itself through a higher transfer
    // or frame count.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(m_bus->device(0).log().total(), transfers);
    EXPECT_EQ(m_bus->device(0).framesSent(), frames);
    EXPECT_TRUE(m_list.m_cameras.empty());
    EXPECT_TRUE(g_fourMegapixelSensor);
    // With the list empty this returns a stand-by camera without an open device. Its own sensor
    // flag is false while the global one is true, so neither can be read in place of the other.
    CCameraDevice* standby = GetCurrentCamera(m_list);
    EXPECT_FALSE(standby->m_fourMegapixel);
    EXPECT_FALSE(standby->HasOpenDevice());
}

TEST_F(Search, StartupDefaultsReachTheCamera) {
    plug({cameraWithSerial("111111")});
    EnumerateCameras(false, m_list);
    ASSERT_EQ(m_list.m_cameras.size(), 1u);
    lumetra::shell::CameraDeviceStartup startup(m_list);
    lumetra::shell::CamSetupDefaults setup;
    ASSERT_EQ(lumetra::shell::applyCameraDefaults(startup, setup),
              lumetra::shell::CameraDefaultsResult::Done);
    // Only the last control block sent is examined; earlier blocks of the start-up may hold other
    // values.
    const auto block = m_bus->device(0).log().controlBlocks().back();
    EXPECT_EQ(block[42], 0xAF);
    EXPECT_EQ(block[43], 0x4B);
    EXPECT_EQ(block[44], 0x00);
    EXPECT_FLOAT_EQ(GetCurrentCamera(m_list)->m_exposure, 0.2f);
    EXPECT_EQ(setup.height, 2048);
}

// Builds a folder tree in the manner of Linux's power supply class: one folder per supply, with a
// "type" file and, for mains, an "online" file. The result is 1 or 0 from the mains supply and 255
// when there is none, a lone battery included.
TEST(PowerStatus, MainsSupplies) {
    namespace fs = std::filesystem;
    struct Supply {
        const char* name;
        const char* type;
        // Null means that no "online" file is written at all, as for the batteries here.
        const char* online;
    };
    struct Case {
        std::vector<Supply> supplies;
        int status;
    };
    const Case cases[] = {
        {{{"AC", "Mains", "1"}, {"BAT0", "Battery", nullptr}}, 1},
        {{{"AC", "Mains", "0"}, {"BAT0", "Battery", nullptr}}, 0},
        {{{"BAT0", "Battery", nullptr}}, 255},
        {{}, 255},
    };
    // The process id keeps test runs going on at the same time out of each other's folder.
    const fs::path root = fs::temp_directory_path() / ("power-" + std::to_string(::getpid()));
    for (const Case& c : cases) {
        // A leftover "AC" folder from the second row would turn the battery-only row's 255 into 0.
        fs::remove_all(root);
        fs::create_directories(root);
        for (const Supply& s : c.supplies) {
            fs::create_directories(root / s.name);
            // The temporary stream closes at the end of the statement, so the text is on disk
            // before acLineStatus reads it.
            std::ofstream(root / s.name / "type") << s.type << "\n";
            if (s.online != nullptr) {
                std::ofstream(root / s.name / "online") << s.online << "\n";
            }
        }
        EXPECT_EQ(lumetra::platform::acLineStatus(root), c.status);
    }
    fs::remove_all(root);
    // A folder that does not exist counts the same as an empty one.
    EXPECT_EQ(lumetra::platform::acLineStatus(root), 255);
}
