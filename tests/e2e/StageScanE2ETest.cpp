// The stage scan as a user runs it: PC-Lumetra on a simulated camera that draws a caustic, the
// simulated stage (lumetra_stage_sim) on a pseudo-terminal that the program finds through
// LUMETRA_SERIAL_PORTS and that moves the camera along the bench. The M2 tools home the stage, a
// background is taken with the beam blocked, START scans the default range and CALCULATE M2 fits
// the 30 beams.

#include "resources/CommandIds.h"
#include "tests/e2e/RunningProgram.h"
#include "tests/e2e/SimulatorProcess.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace {

using lumetra::e2e::RunningProgram;
using lumetra::e2e::SimulatorProcess;
using namespace std::chrono_literals;

const QString kStageProgram = QStringLiteral(LUMETRA_BINARY_DIR "/lumetra_stage_sim");

// The caustic along the bench, its x axis along the sensor's rows. The M2 tools turn the image by
// 90 degrees: the program's X is the scenario's y.
std::string causticScenario(const QString& bench) {
    return R"({"devices": [{"state": "camera", "serial": "123456", "beam": {
        "x": 1024, "y": 1024, "angle": 0, "counts_per_ms": 2000, "background": 0, "noise": 0,
        "caustic": {"bench": ")" +
           bench.toStdString() + R"(", "wavelength_nm": 1064,
            "x": {"waist_um": 300, "waist_at_mm": 380, "m2": 1.5},
            "y": {"waist_um": 360, "waist_at_mm": 380, "m2": 2.0}}}}]})";
}

// The program's answer to `request`, split at blanks.
QStringList answer(RunningProgram& program, const QString& request, const QString& prefix) {
    program.send(request);
    return program.waitForLine(prefix).value_or(QString()).split(' ');
}

// "m2stage FOUND WORKER SCAN SETUP BEAMS BACKGROUND PEAK EXPOSURE DISTANCE"
struct StageState {
    bool found = false, worker = false, scan = false, background = false;
    int beams = -1;
    double peak = -1;
};

StageState stageState(RunningProgram& program) {
    const QStringList s = answer(program, "m2stage", "m2stage ");
    StageState state;
    if (s.size() == 10) {
        state.found = s[1] == "1";
        state.worker = s[2] == "1";
        state.scan = s[3] == "1";
        state.beams = s[5].toInt();
        state.background = s[6] == "1";
        state.peak = s[7].toDouble();
    }
    return state;
}

long countOf(const QStringList& lines, const QString& line) {
    return std::count(lines.begin(), lines.end(), line);
}

// The value of an export line "LABEL<TAB>before<TAB>after<TAB>LABEL<TAB>before<TAB>after" for
// the X (first) or Y axis after the lens.
double afterLens(const QStringList& lines, const QString& label, bool y) {
    for (const QString& line : lines) {
        const QStringList f = line.split('\t');
        if (f.size() >= 6 && f[0] == label) {
            return f[y ? 5 : 2].toDouble();
        }
    }
    return -1;
}

TEST(StageScanE2E, TheDefaultScanMeasuresTheCausticAlongTheTravel) {
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    const QString bench = work.filePath("bench.json");
    SimulatorProcess stage(kStageProgram, {"--time-scale", "10", "--bench", bench});
    const auto port = stage.waitForLine("port ");
    ASSERT_TRUE(port) << "the stage program did not start";

    RunningProgram program(
        causticScenario(bench),
        RunningProgram::Options{.autoConnect = true,
                                .pipelineOn = true,
                                .linked = true,
                                .runtimeDir = {},
                                .environment = {"LUMETRA_SERIAL_PORTS=" + port->mid(5)}});
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(program.waitForLine("ready", 120000));
    ASSERT_TRUE(program.pollUntil(
        [&] { return answer(program, "frames", "frames ").value(1).toULongLong() > 3; }, 120s))
        << "no frames from the camera";

    // Opening the M2 tools connects the stage and homes it.
    ASSERT_TRUE(program.command(ID_BUTTON_M2_TOOLS));
    ASSERT_TRUE(program.pollUntil(
        [&] {
            const StageState s = stageState(program);
            return s.found && !s.worker;
        },
        120s))
        << "the stage was not found or did not come home";
    EXPECT_EQ(countOf(stage.lines(), "< /01 0 move min"), 1);
    EXPECT_EQ(countOf(stage.lines(), "< /01 0 home"), 1);

    // The background with the beam blocked: once a frame shows it dark.
    stage.send("beam off");
    ASSERT_TRUE(stage.waitForLine("ok"));
    ASSERT_TRUE(program.pollUntil(
        [&] {
            const double peak = stageState(program).peak;
            return peak >= 0 && peak < 10;
        },
        120s));
    ASSERT_TRUE(program.command(ID_RIBBON_SUBTRACT_BG));
    ASSERT_TRUE(program.pollUntil([&] { return stageState(program).background; }, 120s))
        << "no background";
    stage.send("beam on");
    ASSERT_TRUE(stage.waitForLine("ok"));

    const auto before = stage.lines().size();
    program.send("m2stage 0x43D");
    ASSERT_TRUE(program.waitForLine("done m2stage 0x43D"));
    QString modal;
    ASSERT_TRUE(program.pollUntil(
        [&] {
            modal = answer(program, "modal", "modal ").mid(1).join(' ');
            return modal != "none";
        },
        1200s))
        << "no end of the scan; beams " << stageState(program).beams;
    EXPECT_EQ(modal, "M2 Routine Done");
    program.send("modal accept");
    ASSERT_TRUE(program.waitForLine("done modal accept"));
    // CALCULATE M2 follows the notice.
    ASSERT_TRUE(program.pollUntil(
        [&] {
            const StageState s = stageState(program);
            return !s.worker && !s.scan &&
                   answer(program, "m2results", "m2results ").value(1).toDouble() > 0;
        },
        120s));

    QStringList log = stage.lines().mid(before);
    EXPECT_EQ(countOf(log, "< /01 0 move abs 1638400"), 1);
    EXPECT_EQ(countOf(log, "< /01 0 move rel 0"), 1);
    EXPECT_EQ(countOf(log, "< /01 0 move rel -56496"), 29);

    const QStringList rows = answer(program, "m2rows", "m2rows ");
    ASSERT_EQ(rows.value(1).toInt(), 30);
    ASSERT_EQ(rows.size(), 32);
    for (int k = 0; k < 30; ++k) {
        const QStringList row = rows[k + 2].split(':');
        EXPECT_NEAR(row.value(0).toDouble(), 180.23 + k * 406.4 / 29, 0.01) << "beam " << k + 1;
    }

    // X is the scenario's y axis (M2 2.0, 360 um), Y its x axis (M2 1.5, 300 um).
    const QStringList r = answer(program, "m2results", "m2results ");
    ASSERT_GE(r.size(), 7);
    EXPECT_NEAR(r[1].toDouble(), 2.0, 0.04) << r.join(' ').toStdString();
    EXPECT_NEAR(r[2].toDouble(), 1.5, 0.03) << r.join(' ').toStdString();
    EXPECT_NEAR(r[3].toDouble(), 360, 7.2) << r.join(' ').toStdString();
    EXPECT_NEAR(r[4].toDouble(), 300, 6.0) << r.join(' ').toStdString();

    const QString exported = work.filePath("scan.txt");
    program.send("file " + exported);
    ASSERT_TRUE(program.waitForLine("queued file"));
    ASSERT_TRUE(program.command(ID_BUTTON_M2_EXPORT));
    QFile file(exported);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << "no export";
    const QStringList lines = QString::fromLatin1(file.readAll()).split("\r\n");
    EXPECT_NEAR(afterLens(lines, "z0 (mm)", false), 380, 2);
    EXPECT_NEAR(afterLens(lines, "z0 (mm)", true), 380, 2);
    const auto header = std::find_if(lines.begin(), lines.end(),
                                     [](const QString& l) { return l.startsWith("Beam number"); });
    ASSERT_NE(header, lines.end());
    const auto beams =
        std::count_if(header + 1, lines.end(), [](const QString& l) { return !l.isEmpty(); });
    EXPECT_EQ(beams, 30);

    const char* shot = std::getenv("LUMETRA_STAGE_SCREENSHOT");
    const QString picture = shot != nullptr ? QString::fromUtf8(shot) : work.filePath("scan.png");
    program.send("shot " + picture);
    EXPECT_TRUE(program.waitForLine("shot " + picture));

    // The only box was the background's.
    QStringList boxes;
    for (const QString& line : program.output()) {
        if (line.startsWith("box ")) {
            boxes << line;
        }
    }
    EXPECT_EQ(boxes, QStringList{"box Please block your laser"});
}

} // namespace
