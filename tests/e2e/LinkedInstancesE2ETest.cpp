// Two instances of the program, each with its own simulated camera, run by one user on one
// computer: they share the socket folder, so each finds the other's servers, and a pipe name can
// be served by one of them only. The master serves the remote-control pipe, as the first instance
// with "pipeline_on" does; the slave serves the multi-camera and the M2 diameter pipes, started by
// their command ids, and the test reaches it through its M2 diameter pipe, which takes the whole
// command set.

#include "e2e/RunningProgram.h"
#include "resources/CommandIds.h"

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using lumetra::e2e::RunningProgram;

const QString kM2Pipe = QStringLiteral("pipe_M2_lumetra");

// Two 2048 × 2048 cameras whose beams differ in size, so that a diameter names its instance:
// 200 × 150 pixels on the master, 400 × 300 on the slave.
std::string scenario(const char* serial, int major, int minor) {
    return std::string(R"({"devices": [{"state": "camera", "serial": ")") + serial +
           R"(", "sensor": "4MP", "speed": "super", "beam": {"x": 1024, "y": 1024, "major": )" +
           std::to_string(major) + R"(, "minor": )" + std::to_string(minor) +
           R"(, "angle": 0, "counts_per_ms": 40, "background": 0, "noise": 0, "seed": 1}}]})";
}

constexpr double kPixelUm = 5.5;

std::vector<std::string> boxesOf(const QStringList& output) {
    std::vector<std::string> boxes;
    for (const QString& line : output) {
        if (line.startsWith("box ")) {
            boxes.push_back(line.mid(4).toStdString());
        }
    }
    return boxes;
}

// "*DACTBACK" answers "ERR" exactly when neither capture nor background subtraction runs; with
// the subtraction off it tells whether the instance captures, and changes nothing.
const QStringList kCapturing{"ACK"};
const QStringList kStopped{"ERR"};

} // namespace

TEST(LinkedInstancesE2E, MasterCaptureLeadsTheSlaveAndDiametersCrossInstances) {
    QTemporaryDir shared;
    ASSERT_TRUE(shared.isValid());
    ASSERT_TRUE(QFile::setPermissions(shared.path(),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // Both start with "pipeline_on", as one user's start-up options would have it: the instance
    // started second finds the remote-control pipe served and says so.
    RunningProgram master(scenario("111111", 200, 150),
                          {.linked = true, .runtimeDir = shared.path()});
    ASSERT_TRUE(master.started());
    ASSERT_TRUE(master.waitForLine("ready"));
    ASSERT_TRUE(master.waitForPipe());
    // Each connects its own camera and starts streaming on its own; both are stopped before the
    // link is made. The master stops before the slave starts: a streaming sanitized instance
    // beside a loaded test run can keep the slave's camera from answering its status read at
    // open within its second, and the camera would then be listed with its default identity.
    ASSERT_EQ(master.askUntil("*CAM", {"111111"}), QStringList{"111111"});
    ASSERT_EQ(master.askUntil("*DACTBACK", kCapturing), kCapturing);
    ASSERT_EQ(master.ask({"*CTLSTOP", "*DACTBACK"}), (QStringList{"ACK", "ERR"}));

    RunningProgram slave(scenario("222222", 400, 300),
                         {.linked = true, .runtimeDir = shared.path()});
    ASSERT_TRUE(slave.started());
    ASSERT_TRUE(slave.waitForLine("ready"));

    ASSERT_TRUE(slave.command(ID_MULTI_CAM_SLAVE));
    ASSERT_TRUE(slave.command(ID_M2_SEND_DIAMETER));
    ASSERT_TRUE(slave.waitForPipe(kM2Pipe));

    ASSERT_EQ(slave.askUntil("*CAM", {"222222"}, kM2Pipe), QStringList{"222222"});
    ASSERT_EQ(slave.askUntil("*DACTBACK", kCapturing, kM2Pipe), kCapturing);
    ASSERT_EQ(slave.ask({"*CTLSTOP", "*DACTBACK"}, 20000, kM2Pipe), (QStringList{"ACK", "ERR"}));

    ASSERT_TRUE(master.command(ID_MULTI_CAM_MASTER));

    // A remote-control program and the capture button start and stop the master alike.
    struct Way {
        const char* name;
        std::function<void()> start;
        std::function<void()> stop;
    };
    const auto pipeCommand = [&](const char* request) {
        return [&master, request] { EXPECT_EQ(master.ask({request}), QStringList{"ACK"}); };
    };
    const auto captureButton = [&] { EXPECT_TRUE(master.command(ID_RIBBON_CAPTURE)); };
    const Way ways[] = {
        {"remote-control pipe", pipeCommand("*CTLSTART"), pipeCommand("*CTLSTOP")},
        {"capture button", captureButton, captureButton},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        way.start();
        EXPECT_EQ(master.ask({"*DACTBACK"}), kCapturing);
        EXPECT_EQ(slave.askUntil("*DACTBACK", kCapturing, kM2Pipe), kCapturing);
        way.stop();
        EXPECT_EQ(master.ask({"*DACTBACK"}), kStopped);
        EXPECT_EQ(slave.askUntil("*DACTBACK", kStopped, kM2Pipe), kStopped);
    }

    // Streaming again from the master's start: each instance answers "*M2X" and "*M2Y" with its
    // own beam, and the master's diameter request gets the slave's.
    ASSERT_EQ(master.ask({"*CTLSTART"}), QStringList{"ACK"});
    const QStringList slaveDiameters = slave.settledDiameters(kM2Pipe);
    ASSERT_EQ(slaveDiameters.size(), 2) << "the slave's peak never came below saturation";
    const QStringList masterDiameters = master.settledDiameters();
    ASSERT_EQ(masterDiameters.size(), 2) << "the master's peak never came below saturation";
    const QStringList slaveM2 = slave.ask({"*M2X", "*M2Y"}, 20000, kM2Pipe);
    const QStringList masterM2 = master.ask({"*M2X", "*M2Y"});
    ASSERT_EQ(slaveM2.size(), 2);
    ASSERT_EQ(masterM2.size(), 2);

    master.send("m2x");
    const auto remoteX = master.waitForLine("m2x ");
    master.send("m2y");
    const auto remoteY = master.waitForLine("m2y ");
    ASSERT_TRUE(remoteX && remoteY);

    struct Expected {
        const char* what;
        QString reply;
        double um;
    };
    const Expected expected[] = {
        {"slave *GV4", slaveDiameters[0], 400 * kPixelUm},
        {"slave *GV5", slaveDiameters[1], 300 * kPixelUm},
        {"slave *M2X", slaveM2[0], 400 * kPixelUm},
        {"slave *M2Y", slaveM2[1], 300 * kPixelUm},
        {"master *GV4", masterDiameters[0], 200 * kPixelUm},
        {"master *GV5", masterDiameters[1], 150 * kPixelUm},
        {"master *M2X", masterM2[0], 200 * kPixelUm},
        {"master *M2Y", masterM2[1], 150 * kPixelUm},
        {"master asks the slave's X", remoteX->mid(4), 400 * kPixelUm},
        {"master asks the slave's Y", remoteY->mid(4), 300 * kPixelUm},
    };
    for (const auto& [what, reply, um] : expected) {
        SCOPED_TRACE(what);
        EXPECT_NEAR(reply.toDouble(), um, um * 0.01) << reply.toStdString();
    }

    // The slave ends while the master's clients hold both of its pipes, then the master.
    EXPECT_EQ(slave.close(), 0);
    EXPECT_EQ(master.close(), 0);
    const auto slaveBoxes = boxesOf(slave.output());
    ASSERT_EQ(slaveBoxes.size(), 2u) << ::testing::PrintToString(slaveBoxes);
    EXPECT_TRUE(slaveBoxes[0].starts_with("CreateNamedPipe failed with ")) << slaveBoxes[0];
    EXPECT_EQ(slaveBoxes[1], "Sending diameter to M2 has been activated correctly.");
    EXPECT_EQ(boxesOf(master.output()), std::vector<std::string>{});
}
