/*
 * Tests the link to the motorised stage against a simulated stage that answers on a real serial
 * port path. Commands go from the Stage functions through StageLink to the port; the simulator
 * logs them, moves and replies, and can be told to spoil particular replies. The central rule is
 * that a bad or missing reply closes the link and yields no value, and that a new connection
 * starts without leftovers from the old one. Further tests cover the unit conversions, the port
 * itself, the search for ports and the simulator's own scenario parsing and bench file.
 */
#include "m2/StageLink.h"
#include "platform/MessageBox.h"
#include "platform/SerialPort.h"
#include "platform/SerialPortList.h"
#include "simulators/SimulatedStage.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

using lumetra::platform::SerialPort;
using lumetra::simulators::SimulatedStage;
using Kind = SimulatedStage::FaultKind;

// Starts a simulator and hands its ownership to the test; it has to outlive the link's use of its
// port. The start is checked with EXPECT because ASSERT returns without a value and cannot be used
// in a function that returns one.
std::unique_ptr<SimulatedStage> startStage(SimulatedStage::Scenario scenario = {}) {
    scenario.timeScale = 1000; // travel in milliseconds
    auto stage = std::make_unique<SimulatedStage>(scenario);
    EXPECT_TRUE(stage->start()) << stage->error();
    return stage;
}

TEST(StageUnits, CountsSpeedsAndDistancesOfTheDefaultTravel) {
    const double travelMm = 1638400 * kStageCountMetres * 1000;
    EXPECT_NEAR(travelMm, 406.3999984, 1e-7);
    // Distance runs against the stage's position: it is 180.23 plus the travel minus the position.
    // Position 0 is therefore the longest distance, 586.63, and the full 1638400 counts the
    // shortest, 180.23.
    EXPECT_NEAR(StageDistanceMm(travelMm, 0), 586.6299984, 1e-7);
    // Speed units are not counts per second: 0.03 m/s is about 120945 counts a second but 396312
    // units.
    EXPECT_EQ(StageSpeedUnits(0.03f), 396312);
    struct Case {
        double distance;
        int counts;
    };
    for (const Case c :
         {Case{300, 1155547}, Case{190, 1599012}, Case{180.23, 1638400}, Case{586.63, 0}}) {
        EXPECT_EQ(StageCounts(StageTargetMetres(travelMm, c.distance)), c.counts) << c.distance;
    }
    // Steps toward longer distances are negative moves, truncated toward zero.
    EXPECT_EQ(StageCounts(-(406.4 / 29) / 1000), -56496);
    EXPECT_EQ(StageCounts(-(406.4 / 9) / 1000), -182044);
    EXPECT_EQ(StageCounts(-0.001 / 1000), -4);
}

TEST(StageUnits, StatusWordsAndValues) {
    EXPECT_EQ(StageReplyStatus("@01 0 OK BUSY -- 0"), 0);
    // The status field decides, so the word BUSY later in the reply must not turn an idle stage
    // into a busy one.
    EXPECT_EQ(StageReplyStatus("@01 0 OK IDLE -- BUSY"), 1);
    EXPECT_EQ(StageReplyStatus(""), -1);
    EXPECT_EQ(StageReplyValue("@01 0 OK IDLE -- 1638400"), 1638400);
    // A missing or unreadable number gives an empty result. A zero would be taken for a real
    // position, the one at the longest distance.
    EXPECT_FALSE(StageReplyValue("@01 0 OK IDLE --"));
    EXPECT_FALSE(StageReplyValue("@01 0 OK IDLE -- BADDATA"));
}

TEST(StageLinkTest, SpeedAboveTheLimitIsRefusedWithoutSending) {
    auto stage = startStage();
    StageLink link;
    ASSERT_TRUE(link.connect(stage->portPath()));
    // Catches the message box, so that the test can read its text and does not wait for an answer.
    lumetra::platform::ScriptedResponder boxes;
    // Connecting has already put commands in the log, so the test compares its size before and
    // after instead of expecting it to be empty.
    const auto before = stage->log().size();
    // 0.07 m/s is 70 mm/s, above the limit of 65.
    EXPECT_FALSE(StageSetMaxSpeed(link, 0.07f));
    ASSERT_EQ(boxes.texts().size(), 1u);
    EXPECT_EQ(boxes.texts()[0], "Error, Maximum Stage Speed is 65.0 mm/s");
    EXPECT_EQ(stage->log().size(), before);
    EXPECT_TRUE(StageSetMaxSpeed(link, 0.03f));
    EXPECT_EQ(stage->log().back(), "/01 0 set maxspeed 396312");
}

TEST(StageLinkTest, MovesReachTheirTargetsAndReportIdle) {
    auto stage = startStage();
    StageLink link;
    ASSERT_TRUE(link.connect(stage->portPath()));
    const double travelMm = *StageGetTravelLimit(link) * 1000;
    ASSERT_TRUE(StageMoveAbsolute(link, StageTargetMetres(travelMm, 300)));
    EXPECT_EQ(stage->log().back(), "/01 0 move abs 1155547");
    // Status 0 means busy. The loop also ends on -1, so a lost link cannot hang it; the position
    // check that follows would then fail.
    while (StagePollStatus(link) == 0) {
    }
    EXPECT_EQ(StageGetPosition(link).value(), 1155547 * kStageCountMetres);
    // A target beyond the travel is refused: the stage stays where it is.
    ASSERT_TRUE(StageMoveAbsolute(link, 1.0));
    EXPECT_EQ(stage->target(), 1155547);
    EXPECT_TRUE(link.connected());
}

// Each fault the line can show, and what the link makes of it.
struct FaultCase {
    const char* name;
    Kind kind;
    const char* on;
    bool linkLost;     // the query fails and the link closes
    bool valueCorrect; // the query gives the stage's true position
};

class StageFaultTest : public ::testing::TestWithParam<FaultCase> {};

TEST_P(StageFaultTest, PositionQuery) {
    const FaultCase& c = GetParam();
    auto stage = startStage();
    StageLink link;
    ASSERT_TRUE(link.connect(stage->portPath()));
    // The count of 1 spoils a single reply, so the commands later in the test get normal answers.
    stage->addFault({c.kind, c.on, 1});
    const auto position = StageGetPosition(link);
    EXPECT_EQ(link.connected(), !c.linkLost);
    EXPECT_EQ(link.takeLinkLost(), c.linkLost);
    if (c.valueCorrect) {
        ASSERT_TRUE(position);
        // Exact equality is fine, since both sides multiply the same whole count by the same
        // constant.
        EXPECT_EQ(*position, stage->position() * kStageCountMetres);
    } else {
        EXPECT_FALSE(position) << "a failed reply must never read as a position";
    }
    if (c.kind == Kind::Hangup) {
        return; // the old line is gone
    }
    // The next connection starts afresh: a late reply's bytes are never taken for the next one.
    ASSERT_TRUE(link.connected() || link.connect(stage->portPath()));
    EXPECT_EQ(link.serial(), "51966") << "the presence reply was taken from an earlier command";
    stage->addFault({Kind::Silent, "/none", 0}); // keeps the fault list non-empty and inert
    const auto limit = StageGetTravelLimit(link);
    ASSERT_TRUE(limit);
    EXPECT_EQ(*limit, 1638400 * kStageCountMetres);
    EXPECT_EQ(StagePollStatus(link), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, StageFaultTest,
    ::testing::Values(FaultCase{"silent", Kind::Silent, "/get encoder.pos", true, false},
                      FaultCase{"garbled", Kind::Garbled, "/get encoder.pos", true, false},
                      FaultCase{"short", Kind::Short, "/get encoder.pos", true, false},
                      FaultCase{"split", Kind::Split, "/get encoder.pos", false, true},
                      FaultCase{"late", Kind::Late, "/get encoder.pos", true, false},
                      FaultCase{"hangup", Kind::Hangup, "/get encoder.pos", true, false},
                      FaultCase{"other", Kind::OtherDevice, "/get encoder.pos", true, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StageLinkTest, StatusWithoutIdleOrBusyIsALinkError) {
    auto stage = startStage();
    StageLink link;
    ASSERT_TRUE(link.connect(stage->portPath()));
    // The fault is tied to the start of the status command. A reply cut short has neither word in
    // it, which counts as a broken link and not as idle, since idle would let a caller believe the
    // move was done.
    stage->addFault({Kind::Short, "/01 0 ", 1});
    EXPECT_EQ(StagePollStatus(link), -1);
    EXPECT_FALSE(link.connected());
    EXPECT_EQ(StagePollStatus(link), -1) << "nothing is sent on a closed link";
}

TEST(StageLinkTest, AStalledStageStaysBusyUntilStopped) {
    auto stage = startStage();
    StageLink link;
    ASSERT_TRUE(link.connect(stage->portPath()));
    stage->addFault({Kind::Stall, "/01 0 move", 1});
    ASSERT_TRUE(StageMoveAbsolute(link, 0.1));
    // Status polling has no time limit of its own: a stalled stage answers busy each time, and the
    // link stays up. A caller has to decide when to give up and stop it.
    for (int poll = 0; poll < 20; ++poll) {
        ASSERT_EQ(StagePollStatus(link), 0);
    }
    ASSERT_TRUE(StageStop(link));
    EXPECT_EQ(StagePollStatus(link), 1);
}

TEST(StageLinkTest, TheFirstPortWhereAStageAnswersIsKept) {
    SimulatedStage::Scenario other;
    // The empty command text and the count of 0 make the fault apply throughout, so this port
    // never passes for a stage.
    other.faults.push_back({Kind::OtherDevice, "", 0});
    auto notAStage = startStage(other);
    SimulatedStage::Scenario mute;
    mute.faults.push_back({Kind::Silent, "", 0});
    auto silent = startStage(mute);
    auto first = startStage();
    auto second = startStage();
    StageLink link;
    const std::vector<std::string> ports = {"/nonexistent/port", notAStage->portPath(),
                                            silent->portPath(), first->portPath(),
                                            second->portPath()};
    // The first three ports fail in different ways: one cannot be opened, one answers as another
    // device and one says nothing. The search must get past all three.
    EXPECT_EQ(StageConnectFirst(link, ports).value(), first->portPath());
    EXPECT_TRUE(link.connected());
    EXPECT_FALSE(link.linkLost()) << "ports without a stage are no lost link";
    // The search ends at the first stage, so the second one must not have received any command.
    EXPECT_TRUE(second->log().empty());
    // The ports tried are bounded.
    StageLink other2;
    // With a limit of 3 the search stops just before the fourth port, where a stage would have
    // answered.
    EXPECT_FALSE(StageConnectFirst(other2, ports, 3));
}

TEST(SerialPortTest, ASecondOpenerIsRefused) {
    auto stage = startStage();
    SerialPort a, b;
    ASSERT_TRUE(a.open(stage->portPath())) << a.lastError();
    EXPECT_FALSE(b.open(stage->portPath()));
    EXPECT_FALSE(b.lastError().empty());
    a.close();
    EXPECT_TRUE(b.open(stage->portPath())) << b.lastError();
}

TEST(SerialPortTest, ReadsStopAtTheTerminatorTheLimitOrTheTime) {
    auto stage = startStage();
    SerialPort port;
    ASSERT_TRUE(port.open(stage->portPath()));
    // The long wait of 60 seconds shows that the terminator ends the read; otherwise the test
    // would visibly hang.
    auto line = port.exchange("/get limit.max\n", '\n', 1024, std::chrono::seconds(60));
    ASSERT_TRUE(line.ok());
    EXPECT_EQ(line.bytes, "@01 0 OK IDLE -- 1638400\r\n");
    // The reply is 26 bytes long, so a limit of 10 cuts it off. The bytes read so far are kept,
    // and the status tells the caller that they are no complete line.
    line = port.exchange("/get limit.max\n", '\n', 10, std::chrono::seconds(60));
    EXPECT_EQ(line.status, lumetra::platform::SerialReadStatus::Overflow);
    EXPECT_EQ(line.bytes.size(), 10u);
    stage->addFault({Kind::Silent, "", 1});
    // The silent stage sends nothing, and the 16 bytes left from the cut reply must not be taken
    // as the answer. They end in a newline and would otherwise make this read succeed.
    line = port.exchange("/get limit.max\n", '\n', 1024, std::chrono::milliseconds(50));
    EXPECT_EQ(line.status, lumetra::platform::SerialReadStatus::TimedOut);
    EXPECT_FALSE(port.open("/dev/null")) << "not a terminal";
}

// A device that goes away while its port is open (the stage's side of the line closes) ends the
// read at once as a closed line, however long the read would wait, and the link calls the stage
// lost rather than slow.
TEST(SerialPortTest, ALineThatHangsUpEndsTheReadAsClosed) {
    auto stage = startStage();
    SerialPort port;
    ASSERT_TRUE(port.open(stage->portPath())) << port.lastError();
    stage->stop();
    const auto line = port.readUntil('\n', 1024, std::chrono::seconds(20));
    EXPECT_EQ(line.status, lumetra::platform::SerialReadStatus::Closed);
    EXPECT_TRUE(line.bytes.empty());

    auto again = startStage();
    StageLink link;
    ASSERT_TRUE(link.connect(again->portPath()));
    again->stop();
    // The same hang-up seen through the link: the exchange gives no reply, and the link closes and
    // records the loss.
    EXPECT_FALSE(link.exchange("/get encoder.pos\n").has_value());
    EXPECT_FALSE(link.connected());
    EXPECT_TRUE(link.takeLinkLost());
}

TEST(SerialPortList, EnvironmentPortsComeFirstThenSystemPortsInNaturalOrder) {
    namespace fs = std::filesystem;
    // The process number keeps test runs at the same time from sharing the directory; a leftover
    // of an earlier run is removed first.
    const fs::path root = fs::temp_directory_path() / ("serial-list-" + std::to_string(::getpid()));
    fs::remove_all(root);
    // Builds one entry in the layout of the system's tty directory. A type of -1 leaves the type
    // file out, and device decides whether there is a link to hardware behind the port.
    auto port = [&](const std::string& name, int type, bool device) {
        fs::create_directories(root / name);
        if (device) {
            fs::create_directories(root / "devices" / name / "driver");
            fs::create_directory_symlink(root / "devices" / name, root / name / "device");
        }
        if (type >= 0) {
            std::ofstream(root / name / "type") << type << "\n";
        }
    };
    port("ttyS10", 4, true);
    port("ttyS2", 4, true);
    port("ttyS3", 0, true); // no UART behind it
    port("ttyACM0", -1, true);
    port("tty1", -1, false); // a virtual console
    // ttyS2 comes before ttyS10 because numbers are compared as numbers. ttyACM0 has no type file
    // and is still listed; a type of 0 or a missing device leaves a port out.
    EXPECT_EQ(lumetra::platform::listSystemSerialPorts(root.string(), "/dev"),
              (std::vector<std::string>{"/dev/ttyACM0", "/dev/ttyS2", "/dev/ttyS10"}));
    fs::remove_all(root);

    ::setenv("LUMETRA_SERIAL_PORTS", "/tmp/a::/tmp/b:/tmp/a", 1);
    // The variable holds an empty entry and a repeated one; both are dropped, leaving two ports.
    // The limit of 2 then leaves no room for the machine's own ports, so the result does not
    // depend on where the test runs.
    const auto ports = lumetra::platform::listSerialPorts(2);
    ::unsetenv("LUMETRA_SERIAL_PORTS");
    EXPECT_EQ(ports, (std::vector<std::string>{"/tmp/a", "/tmp/b"}));
}

TEST(SimulatedStageTest, ScenarioAndConsoleFaults) {
    const auto scenario = SimulatedStage::parseScenario(
        R"({"limit": 1000, "faults": [{"kind": "late", "on": "/get", "count": 2}]})");
    EXPECT_EQ(scenario.limit, 1000);
    ASSERT_EQ(scenario.faults.size(), 1u);
    EXPECT_EQ(scenario.faults[0].kind, Kind::Late);
    EXPECT_EQ(scenario.faults[0].count, 2);
    // An unknown key is an error, so a misspelt limit cannot silently leave the default in force.
    EXPECT_THROW(SimulatedStage::parseScenario(R"({"limits": 3})"), std::runtime_error);
    EXPECT_THROW(SimulatedStage::parseScenario(R"({"faults": [{"kind": "odd"}]})"),
                 std::runtime_error);
    EXPECT_THROW(SimulatedStage::parseScenario("{"), std::runtime_error);

    const auto fault =
        SimulatedStage::parseFaultLine("fault silent on /get encoder.pos count 1", nullptr);
    ASSERT_TRUE(fault);
    EXPECT_EQ(fault->kind, Kind::Silent);
    EXPECT_EQ(fault->on, "/get encoder.pos");
    EXPECT_EQ(fault->count, 1);
    std::string error;
    EXPECT_FALSE(SimulatedStage::parseFaultLine("fault silent count x", &error));
    EXPECT_FALSE(error.empty());
}

TEST(SimulatedStageTest, BenchFileFollowsTheStage) {
    namespace fs = std::filesystem;
    const fs::path bench = fs::temp_directory_path() / ("bench-" + std::to_string(::getpid()));
    SimulatedStage::Scenario scenario;
    scenario.bench = bench.string();
    auto stage = startStage(scenario);
    StageLink link;
    ASSERT_TRUE(link.connect(stage->portPath()));
    ASSERT_TRUE(StageMoveAbsolute(link, 0));
    while (StagePollStatus(link) == 0) {
    }
    // Stopping comes before reading, as the file could otherwise be read in the middle of a write.
    stage->stop(); // the last bench write has happened
    std::ifstream in(bench);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(text.find("\"beam_on\":true"), std::string::npos) << text;
    // At position 0 the distance is 180.23 plus the full travel of 406.3999983616 mm. It falls
    // just short of 586.63 because of the size of a count.
    EXPECT_NE(text.find("\"distance_mm\":586.6299983616"), std::string::npos) << text;
    fs::remove(bench);
}

} // namespace
