// The M2 accessory step in the running program: the simulated accessory's ten spots, captured at
// 100 ms in the Moving Stage calibration mode that the ribbon switches on, become records on the
// processing thread; moving the camera back along the beam moves the fitted waists on the sensor.

#include "e2e/RunningProgram.h"
#include "resources/CommandIds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <thread>
#include <vector>

namespace {

using lumetra::e2e::RunningProgram;

const std::string kScenario =
    R"({"devices": [{"state": "camera", "serial": "333333", "sensor": "4MP", "speed": "super",
        "beam": {"background": 0, "noise": 0, "seed": 1}, "m2": {}}]})";

struct Step {
    int records = 0;
    int valid = 0;
    double waistX = 0;
    double waistY = 0;
    int steps = 0;
    double exposureMs = 0;
    int peak = 0;
    int definition = -1;
    std::vector<double> positions;
    QString line;
};

std::optional<Step> step(RunningProgram& program) {
    program.send("m2step");
    const auto line = program.waitForLine("m2step ");
    if (!line) {
        return std::nullopt;
    }
    const QStringList parts = line->split(' ', Qt::SkipEmptyParts);
    if (parts.size() < 9) {
        return std::nullopt;
    }
    Step s;
    s.line = *line;
    s.records = parts[1].toInt();
    s.valid = parts[2].toInt();
    s.waistX = parts[3].toDouble();
    s.waistY = parts[4].toDouble();
    s.steps = parts[5].toInt();
    s.exposureMs = parts[6].toDouble();
    s.peak = parts[7].toInt();
    s.definition = parts[8].toInt();
    for (int i = 9; i < parts.size(); ++i) {
        s.positions.push_back(parts[i].split(',').value(0).toDouble());
    }
    return s;
}

// Asks until a step after `after` steps shows the waists (um, within 5 um) on 100 ms frames.
std::optional<Step> waistsAt(RunningProgram& program, int after, double x, double y) {
    std::optional<Step> last;
    program.pollUntil([&] {
        last = step(program);
        return last && last->steps > after && last->records == 10 && last->valid == 1 &&
               std::abs(last->exposureMs - 100) < 5 && std::abs(last->waistX - x) <= 5 &&
               std::abs(last->waistY - y) <= 5;
    });
    return last;
}

// Frames are processed once the connection is over: its factory defaults leave any M2 mode, so
// the modes are switched on after it.
bool framesArrive(RunningProgram& program) {
    return program.pollUntil([&] {
        program.send("frames");
        const auto line = program.waitForLine("frames ");
        return line && line->split(' ').value(1).toInt() > 0;
    });
}
} // namespace

TEST(M2AccessoryE2E, SpotsOfTheAccessoryFollowTheCameraAlongTheBeam) {
    RunningProgram program(kScenario, {.linked = true});
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(program.waitForLine("ready"));
    ASSERT_TRUE(program.waitForPipe());
    ASSERT_EQ(program.askUntil("*CAM", {"333333"}), QStringList{"333333"});
    ASSERT_TRUE(framesArrive(program));
    // Second-moment diameters along the beam's own axes (the default 1/e2 widths count whole
    // pixels) at 100 ms, chosen before the mode, whose lists are locked while it is on.
    ASSERT_EQ(program.ask({"*CTL4SIG", "*CTLAUTO", "*CTLETMANU", "*SNDMAN10000"}),
              (QStringList{"ACK", "ACK", "ACK", "ACK"}));
    // The ribbon's "Activate Moving Stage Calibration Mode" in the Advanced category.
    ASSERT_EQ(program.ribbon(ID_M2_STAGE_CALIBRATION), "1");
    // Only the mode in force can be left; the others wait.
    EXPECT_EQ(program.ribbon(ID_M2_REAL_TIME), "disabled");
    std::optional<Step> live;
    ASSERT_TRUE(program.pollUntil([&] { return (live = step(program)) && live->records > 0; }));
    const auto first = waistsAt(program, live->steps + 1, 5740.625, 5431.25);
    ASSERT_TRUE(first) << "no step";
    EXPECT_NEAR(first->exposureMs, 100, 5) << "peak " << first->peak;
    EXPECT_EQ(first->definition, 0);
    EXPECT_EQ(first->records, 10);
    ASSERT_EQ(first->positions.size(), 10u);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(first->positions[i], 200 + 180 * i);
    }
    EXPECT_NEAR(first->waistX, 5740.625, 5) << first->line.toStdString();
    EXPECT_NEAR(first->waistY, 5431.25, 5);

    program.send("m2offset 10");
    ASSERT_TRUE(program.waitForLine("m2offset 10"));
    const auto moved = waistsAt(program, first->steps, 5121.875, 4812.5);
    ASSERT_TRUE(moved);
    EXPECT_NEAR(moved->waistX, 5121.875, 5);
    EXPECT_NEAR(moved->waistY, 4812.5, 5);

    // "Activate M2 Mode" leaves the mode in force: no more steps.
    ASSERT_EQ(program.ribbon(ID_M2_MODE), "0");
    // A step already handed on may still show; then none for ten frames.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const auto left = step(program);
    ASSERT_TRUE(left);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const auto later = step(program);
    ASSERT_TRUE(later);
    EXPECT_EQ(later->steps, left->steps);
    EXPECT_EQ(program.ask({"*CTLSTOP"}), QStringList{"ACK"});
}
