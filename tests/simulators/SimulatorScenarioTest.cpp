/*
 * Checks how JSON text becomes simulated devices: which keys are read, which defaults stand in for
 * them, which texts are refused, and what bus results. The parsing tests call
 * SimulatorScenario::parse, whose result tests as true on success and otherwise comes with a
 * reason in the error string passed to it. The later tests go through SimulatedBus and look at the
 * names, link speed and identity bytes of the devices it lists. No test depends on another, and
 * those that need a file write it to the temporary folder and remove it again.
 */
#include "simulators/SimulatorScenario.h"
#include "simulators/SimulatedBus.h"

#include <gtest/gtest.h>

#include <cmath>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

using namespace lumetra::simulators;

// The first device gives state, serial, firmware, sensor and speed values unlike those expected of
// the empty second one, so a key that was accepted but not stored would show up here as its
// default.
TEST(SimulatorScenario, ReadsEveryKey) {
    const char* text = R"({ "devices": [ {
        "state": "bootloader", "serial": "654321", "firmware": "2.05", "sensor": "2MP",
        "speed": "high",
        "beam": { "x": 100, "y": 200.5, "major": 50, "minor": 40, "angle": -15,
                  "counts_per_ms": 7, "background": 12, "noise": 0, "seed": 99,
                  "path": [[1004, 1024], [1044.5, -3]],
                  "caustic": { "bench": "/tmp/bench.json", "wavelength_nm": 632.8,
                               "x": { "waist_um": 300, "waist_at_mm": 380, "m2": 1.5 } } },
        "max_fps": 30,
        "faults": [ { "kind": "unplug", "after_frames": 100 },
                    { "kind": "open_fail", "count": 3 },
                    { "kind": "beam_off", "after_ms": 250 } ]
    }, {} ] })";
    std::string error;
    const auto scenario = SimulatorScenario::parse(text, error);
    // ASSERT leaves the test on failure, which matters because the lines below dereference the
    // result.
    ASSERT_TRUE(scenario) << error;
    ASSERT_EQ(scenario->devices.size(), 2u);
    const DeviceScenario& d = scenario->devices[0];
    EXPECT_EQ(d.state, DeviceState::BootLoader);
    EXPECT_EQ(d.serial, "654321");
    // The text "2.05" is read as two whole numbers around the point, so the minor part is 5 and
    // not 50 or a fraction.
    EXPECT_EQ(d.firmwareMajor, 2);
    EXPECT_EQ(d.firmwareMinor, 5);
    // The height follows from the "sensor" key: "2MP" must give 1088 rows, while the empty device
    // below has 2048.
    EXPECT_EQ(d.sensorHeight(), 1088);
    EXPECT_EQ(d.speed, BusSpeed::High);
    EXPECT_DOUBLE_EQ(d.beam.y, 200.5);
    EXPECT_DOUBLE_EQ(d.beam.angle, -15);
    EXPECT_DOUBLE_EQ(d.beam.countsPerMs, 7);
    EXPECT_EQ(d.beam.seed, 99u);
    ASSERT_EQ(d.beam.path.size(), 2u);
    // The second point has a fraction and a negative coordinate, so this also shows that path
    // points are neither rounded nor held at zero or above.
    EXPECT_DOUBLE_EQ(d.beam.path[1].x, 1044.5);
    EXPECT_DOUBLE_EQ(d.beam.path[1].y, -3);
    ASSERT_TRUE(d.beam.caustic);
    EXPECT_EQ(d.beam.caustic->bench, "/tmp/bench.json");
    EXPECT_DOUBLE_EQ(d.beam.caustic->wavelengthNm, 632.8);
    EXPECT_DOUBLE_EQ(d.beam.caustic->x.waistAtMm, 380);
    EXPECT_DOUBLE_EQ(d.beam.caustic->y.m2, 1.3); // the default axis
    EXPECT_DOUBLE_EQ(d.maxFps, 30);
    ASSERT_EQ(d.faults.size(), 3u);
    EXPECT_EQ(d.faults[0].kind, FaultKind::Unplug);
    EXPECT_EQ(d.faults[0].afterFrames, 100u);
    EXPECT_EQ(d.faults[1].count, 3u);
    // The "open_fail" entry has a count but no "after_" key, so neither of these triggers may be
    // set.
    EXPECT_FALSE(d.faults[1].afterFrames || d.faults[1].afterMs);
    EXPECT_EQ(d.faults[2].afterMs, 250u);
    // An empty device is the default camera.
    const DeviceScenario& e = scenario->devices[1];
    EXPECT_EQ(e.state, DeviceState::Camera);
    EXPECT_EQ(e.serial, "123456");
    EXPECT_EQ(e.firmwareMajor, 1);
    EXPECT_EQ(e.firmwareMinor, 70);
    EXPECT_EQ(e.sensorHeight(), 2048);
    EXPECT_EQ(e.speed, BusSpeed::Super);
    EXPECT_DOUBLE_EQ(e.beam.x, 1024);
}

TEST(SimulatorScenario, ReadsTheJigsStateFile) {
    std::string error;
    const auto scenario =
        SimulatorScenario::parse(R"({"devices": [{"jig": "/tmp/jig-state"}, {}]})", error);
    ASSERT_TRUE(scenario) << error;
    EXPECT_EQ(scenario->devices[0].jigFile, "/tmp/jig-state");
    EXPECT_EQ(scenario->devices[1].jigFile, "") << "the beam by default";
}

TEST(SimulatorScenario, ReadsTheFlashProgrammersKeys) {
    std::string error;
    // The flash file named here is not expected to exist, and parsing must still succeed. A file
    // that does exist but has the wrong size is refused, as the next test shows.
    const auto scenario = SimulatorScenario::parse(
        R"({"devices": [{"state": "programmer", "flash": "/nonexistent-yet/flash.bin",
                         "faults": [{"kind": "transfer_error", "after_pages": 100}]}]})",
        error);
    ASSERT_TRUE(scenario) << error;
    const DeviceScenario& d = scenario->devices[0];
    EXPECT_EQ(d.state, DeviceState::Programmer);
    EXPECT_EQ(d.flashFile, "/nonexistent-yet/flash.bin");
    ASSERT_EQ(d.faults.size(), 1u);
    EXPECT_EQ(d.faults[0].afterPages, 100u);
    // The page count is a trigger of its own: reading it must not fill in the frame or millisecond
    // trigger.
    EXPECT_FALSE(d.faults[0].afterFrames || d.faults[0].afterMs);
}

TEST(SimulatorScenario, RefusesAFlashFileOfAnotherSize) {
    // The process id in the name keeps test programs that run at the same time from using each
    // other's file.
    const auto path = std::filesystem::temp_directory_path() /
                      ("lumetra-flash-size-" + std::to_string(::getpid()) + ".bin");
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes it,
    // so all nine bytes are in the file before parse looks at it.
    std::ofstream(path) << "too short";
    std::string error;
    // The path is pasted between two raw strings without JSON escaping, so it must not contain
    // quotes or backslashes.
    const std::string json = R"({"devices": [{"flash": ")" + path.string() + R"("}]})";
    EXPECT_FALSE(SimulatorScenario::parse(json, error));
    std::filesystem::remove(path);
    // The message has to state the size in bytes: 4194304 is 4 x 1024 x 1024.
    EXPECT_NE(error.find("4194304"), std::string::npos) << error;
}

TEST(SimulatorScenario, ReadsTheM2AccessorysSpots) {
    std::string error;
    const auto scenario = SimulatorScenario::parse(
        R"({"devices": [{"m2": {"spots": 4, "spacing": 300, "camera_offset": 10,
            "attenuation": 0.5, "x": {"waist": 100, "waist_at": 150, "m2": 2}}}]})",
        error);
    ASSERT_TRUE(scenario) << error;
    const auto& m2 = scenario->devices.at(0).m2;
    ASSERT_TRUE(m2);
    EXPECT_EQ(m2->spots, 4);
    EXPECT_EQ(m2->spacing, 300);
    EXPECT_EQ(m2->attenuation, 0.5);
    // The three numbers stand in the order waist, waist_at, m2, as the text gives them for "x".
    // The text has no "y", so the next line expects that axis to hold its defaults.
    EXPECT_EQ(m2->x, (lumetra::simulators::M2AxisScenario{100, 150, 2}));
    EXPECT_EQ(m2->y, (lumetra::simulators::M2AxisScenario{200, 190, 1.6}));
    EXPECT_EQ(m2->distance(1), 120 + 10 + 16);
    // zR = pi 200^2 / (4 1.6 532) mm; at the waist the diameter is the waist.
    EXPECT_DOUBLE_EQ(m2->diameter(m2->y, 190), 200);
    // One zR away from the waist a Gaussian beam is wider by the square root of two. Here zR is
    // 125663.7 / 3404.8, about 36.9, so at about 226.9 mm the diameter must be about 282.8. Square
    // micrometres over nanometres already give millimetres, hence no conversion factor.
    const double zR = 3.14159265358979 * 200 * 200 / (4 * 1.6 * 532);
    EXPECT_NEAR(m2->diameter(m2->y, 190 + zR), 200 * std::sqrt(2.0), 1e-9);
    // A device without the "m2" key must have no accessory at all, rather than one with default
    // numbers.
    EXPECT_FALSE(SimulatorScenario::parse(R"({"devices": [{}]})", error)->devices[0].m2);
}

// Each row changes one thing in a small text and names what the error must mention, so a text that
// is refused for some other reason still fails the test.
TEST(SimulatorScenario, RefusesWhatIsNotAScenario) {
    struct Case {
        const char* json;
        // A part of the message, matched anywhere in it. Unknown keys are looked for together with
        // their quotes, and nested values by their place.
        const char* errorMentions;
    };
    // The rows cover a wrong outer shape, unknown keys at several levels, wrong types, values out
    // of range and triggers that exclude each other. List positions count from zero: in [[1, 2],
    // [3]] the second point lacks a number, so the error must say path[1].
    const Case cases[] = {
        {"", "JSON"},
        {"[1, 2]", "object"},
        {R"({"device": []})", "\"device\""},
        {R"({"devices": {}})", "array"},
        {R"({"devices": [{"colour": "red"}]})", "\"colour\""},
        {R"({"devices": [{"beam": {"x": 1, "width": 3}}]})", "\"width\""},
        {R"({"devices": [{"faults": [{"kind": "stall", "when": 3}]}]})", "\"when\""},
        {R"({"devices": [{"state": "asleep"}]})", "state"},
        {R"({"devices": [{"sensor": "8MP"}]})", "sensor"},
        {R"({"devices": [{"speed": 5000}]})", "speed"},
        {R"({"devices": [{"firmware": "1.x"}]})", "firmware"},
        {R"({"devices": [{"firmware": "170"}]})", "firmware"},
        {R"({"devices": [{"serial": "1234567"}]})", "serial"},
        {R"({"devices": [{"beam": {"major": "wide"}}]})", "major"},
        {R"({"devices": [{"beam": {"major": 0}}]})", "major"},
        {R"({"devices": [{"beam": {"path": []}}]})", "path"},
        {R"({"devices": [{"beam": {"path": [1, 2]}}]})", "path[0]"},
        {R"({"devices": [{"beam": {"path": [[1, 2], [3]]}}]})", "path[1]"},
        {R"({"devices": [{"beam": {"path": [[1, "2"]]}}]})", "path[0]"},
        {R"({"devices": [{"beam": {"path": [[1, 2e9]]}}]})", "path[0]"},
        {R"({"devices": [{"max_fps": -1}]})", "max_fps"},
        {R"({"devices": [{"faults": [{"kind": "meltdown"}]}]})", "meltdown"},
        {R"({"devices": [{"faults": [{"after_frames": 2}]}]})", "kind"},
        {R"({"devices": [{"faults": [{"kind": "stall", "after_frames": 1, "after_ms": 1}]}]})",
         "one of"},
        {R"({"devices": [{"faults": [{"kind": "stall", "after_ms": 1, "after_pages": 1}]}]})",
         "one of"},
        {R"({"devices": [{"faults": [{"kind": "stall", "after_pages": "10"}]}]})", "after_pages"},
        {R"({"devices": [{"flash": 3}]})", "flash"},
        {R"({"devices": [{"flash": ""}]})", "flash"},
        {R"({"devices": [{"flash": "/"}]})", "flash"},
        {R"({"devices": [{"jig": ""}]})", "jig"},
        {R"({"devices": [{"jig": 1}]})", "jig"},
        {R"({"devices": [{"faults": [{"kind": "stall", "count": 2}]}]})", "count"},
        {R"({"devices": [{"faults": [{"kind": "unplug", "after_frames": -3}]}]})", "after_frames"},
        {R"({"devices": [{"m2": {"lens": 1}}]})", "\"lens\""},
        {R"({"devices": [{"m2": {"spots": 2.5}}]})", "spots"},
        {R"({"devices": [{"m2": {"spots": 0}}]})", "spots"},
        {R"({"devices": [{"m2": {"attenuation": 2}}]})", "attenuation"},
        {R"({"devices": [{"m2": {"x": {"waist": 0}}}]})", "m2.x.waist"},
        {R"({"devices": [{"m2": {"y": {"m2": 0.5}}}]})", "m2.y.m2"},
        {R"({"devices": [{"m2": {"y": {"focus": 1}}}]})", "\"focus\""},
        {R"({"devices": [{"beam": {"caustic": {}}}]})", "caustic.bench"},
        {R"({"devices": [{"beam": {"caustic": {"bench": "b", "z": 1}}}]})", "\"z\""},
        {R"({"devices": [{"beam": {"caustic": {"bench": "b", "x": {"waist_um": 0}}}}]})",
         "caustic.x.waist_um"},
    };
    for (const Case& c : cases) {
        // All rows share the same two checks, so the trace adds the row's text to a failure to
        // tell which one it was.
        SCOPED_TRACE(c.json);
        // A new string for each row, so that a message left by the previous one cannot satisfy the
        // search below.
        std::string error;
        EXPECT_FALSE(SimulatorScenario::parse(c.json, error));
        EXPECT_NE(error.find(c.errorMentions), std::string::npos) << error;
    }
}

TEST(SimulatorScenario, ABadFileGivesAnErrorAndNoBus) {
    std::string error;
    EXPECT_FALSE(SimulatedBus::createFromScenarioFile("/nonexistent/scenario.json", error));
    // The message must name the path, so that a mistyped file name can be recognised from the
    // error alone.
    EXPECT_NE(error.find("/nonexistent/scenario.json"), std::string::npos);

    const auto path = std::filesystem::temp_directory_path() /
                      ("lumetra-scenario-" + std::to_string(::getpid()) + ".json");
    std::ofstream(path) << R"({"devices": [{"state": "camera", "speed": "warp"}]})";
    // Emptied so that the search for "speed" can only match what the next call writes.
    error.clear();
    EXPECT_FALSE(SimulatedBus::createFromScenarioFile(path.string(), error));
    EXPECT_NE(error.find("speed"), std::string::npos) << error;

    // Opening the stream truncates the file, so this valid text replaces the bad one under the
    // same path.
    std::ofstream(path) << R"({"devices": [{"state": "bootloader"}, {}]})";
    auto bus = SimulatedBus::createFromScenarioFile(path.string(), error);
    // Removed before the ASSERT lines, which could leave the test early and the file behind. The
    // bus is already built and is used below without it.
    std::filesystem::remove(path);
    ASSERT_TRUE(bus);
    ASSERT_EQ(bus->devices().size(), 2u);
    // The listed name follows the device's state: "bootloader" gives one name, and the default
    // camera state the other.
    EXPECT_EQ(bus->devices()[0].friendlyName, "BootLoader");
    EXPECT_EQ(bus->devices()[1].friendlyName, "BulkloopExample");
}

TEST(SimulatorScenario, TheDefaultBusIsOneSuperSpeedCamera) {
    auto bus = SimulatedBus::createDefault();
    const auto devices = bus->devices();
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].friendlyName, "BulkloopExample");
    EXPECT_EQ(devices[0].speed, lumetra::usb::LinkSpeed::Super);
    const auto identity = bus->device(0).identity();
    // Bytes 17 to 22 of the identity hold the six serial digits as text, since the end of the
    // range is exclusive. Bytes 2 and 3 hold the firmware's major and minor numbers, the same 1
    // and 70 that an empty scenario device has.
    EXPECT_EQ(std::string(identity.begin() + 17, identity.begin() + 23), "123456");
    EXPECT_EQ(identity[2], 1);
    EXPECT_EQ(identity[3], 70);
}

} // namespace
