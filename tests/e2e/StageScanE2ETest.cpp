// The stage scan as a user runs it: PC-Lumetra on a simulated camera that draws a caustic, the
// simulated stage (lumetra_stage_sim) on a pseudo-terminal that the program finds through
// LUMETRA_SERIAL_PORTS and that moves the camera along the bench. The ribbon's "M2 Tools" home
// the stage, a background is taken with the beam blocked, the Setup page's START scans the range
// (its SETTINGS choose the number of steps) and CALCULATE M2 fits the beams. Only ribbon
// elements and page controls shown enabled are clicked; file dialogs are answered as queued.

#include "resources/CommandIds.h"
#include "resources/TabM2MeasureIds.h"
#include "support/ReferenceCausticFit.h"
#include "tests/e2e/RunningProgram.h"
#include "tests/e2e/SimulatorProcess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <numbers>
#include <vector>

namespace {

using lumetra::e2e::RunningProgram;
using lumetra::e2e::SimulatorProcess;
using namespace std::chrono_literals;
namespace ids = lumetra::res::m2measure;

const QString kStageProgram = QStringLiteral(LUMETRA_BINARY_DIR "/lumetra_stage_sim");
constexpr double kWavelengthNm = 1064;

// Setup page controls.
constexpr int kSettings = 1103;
constexpr int kStart = 1101;
constexpr int kCalculate = 1255;
// The Stage Settings dialog's controls.
constexpr int kSpecifiedSteps = 1421;
constexpr int kSteps = 1159;
constexpr int kOk = 1;
// The "Warning" dialog's Continue.
constexpr int kContinue = 1059;

struct AxisTruth {
    double waistUm, waistAtMm, m2;
};

// The simulated sensor ("4MP": 2048 x 2048, "2MP": 2048 x 1088) and the row of the beam's centre.
struct Sensor {
    const char* kind;
    int beamRow;
};
constexpr Sensor kFullSensor{"4MP", 1024};

// The caustic along the bench, its x axis along the sensor's rows. The M2 tools turn the image by
// 90 degrees: the program's X is the scenario's y.
std::string causticScenario(const QString& bench, AxisTruth x, AxisTruth y, Sensor sensor) {
    char axes[256];
    std::snprintf(axes, sizeof axes,
                  R"("x": {"waist_um": %g, "waist_at_mm": %g, "m2": %g},
                     "y": {"waist_um": %g, "waist_at_mm": %g, "m2": %g})",
                  x.waistUm, x.waistAtMm, x.m2, y.waistUm, y.waistAtMm, y.m2);
    char camera[160];
    std::snprintf(camera, sizeof camera,
                  R"("state": "camera", "serial": "123456", "sensor": "%s", "beam": {
        "x": 1024, "y": %d, )",
                  sensor.kind, sensor.beamRow);
    return R"({"devices": [{)" + std::string(camera) +
           R"("angle": 0, "counts_per_ms": 2000, "background": 0, "noise": 0,
        "caustic": {"bench": ")" +
           bench.toStdString() + R"(", "wavelength_nm": 1064, )" + axes + "}}}]}";
}

// The program's answer to `request`, split at blanks.
QStringList answer(RunningProgram& program, const QString& request, const QString& prefix) {
    program.send(request);
    return program.waitForLine(prefix).value_or(QString()).split(' ');
}

// Whether ribbon element `id` was shown enabled and clicked.
::testing::AssertionResult clicked(RunningProgram& program, int id) {
    const QString state = program.ribbon(id);
    if (state == "0" || state == "1") {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "ribbon element " << id << ": " << state.toStdString();
}

// Clicks the Setup page's button `id` or the modal dialog's, or types into the modal dialog's
// edit, when shown enabled.
bool clickPage(RunningProgram& program, int id) {
    const QString line = QStringLiteral("m2click %1").arg(id);
    program.send(line);
    return program.waitForLine(line) == line + " done";
}

bool clickDialog(RunningProgram& program, int id) {
    program.send(QStringLiteral("modal click %1").arg(id));
    return program.waitForLine("modal ") == QStringLiteral("modal click %1 done").arg(id);
}

bool typeInDialog(RunningProgram& program, int id, const QString& text) {
    program.send(QStringLiteral("modal edit %1 %2").arg(id).arg(text));
    return program.waitForLine("modal ") == QStringLiteral("modal edit %1 done").arg(id);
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

// The beam list's rows: distance (mm), X and Y widths (um), as the list shows them.
struct Row {
    double z = 0, x = 0, y = 0;
};

QStringList rowWords(RunningProgram& program) {
    return answer(program, "m2rows", "m2rows ").mid(2);
}

std::vector<Row> rowsOf(const QStringList& words) {
    std::vector<Row> rows;
    for (const QString& word : words) {
        const QStringList f = word.split(':');
        rows.push_back({f.value(0).toDouble(), f.value(1).toDouble(), f.value(2).toDouble()});
    }
    return rows;
}

// The results page's read-outs as shown, by control id; NaN where it shows no number.
std::map<int, QString> shownTexts(RunningProgram& program) {
    std::map<int, QString> shown;
    for (const QString& word : answer(program, "m2shown", "m2shown ").mid(1)) {
        shown[word.section('=', 0, 0).toInt()] = word.section('=', 1);
    }
    return shown;
}

double number(const std::map<int, QString>& shown, int id) {
    bool ok = false;
    const auto found = shown.find(id);
    const double v = found == shown.end() ? NAN : found->second.toDouble(&ok);
    return ok ? v : NAN;
}

long countOf(const QStringList& lines, const QString& line) {
    return std::count(lines.begin(), lines.end(), line);
}

// One axis of what the results page shows (um, mrad, mm) after or before the lens.
struct ShownAxis {
    double m2, d0, theta, zR, z0;
};

ShownAxis shownAxis(const std::map<int, QString>& s, bool y, bool before) {
    const int m2 = y ? ids::kM2Y : ids::kM2X;
    if (before) {
        return y ? ShownAxis{number(s, m2), number(s, ids::kD0BeforeY), number(s, ids::kDivBeforeY),
                             number(s, ids::kZRBeforeY), number(s, ids::kZ0BeforeY)}
                 : ShownAxis{number(s, m2), number(s, ids::kD0BeforeX), number(s, ids::kDivBeforeX),
                             number(s, ids::kZRBeforeX), number(s, ids::kZ0BeforeX)};
    }
    return y ? ShownAxis{number(s, m2), number(s, ids::kD0AfterY), number(s, ids::kDivAfterY),
                         number(s, ids::kZRAfterY), number(s, ids::kZ0AfterY)}
             : ShownAxis{number(s, m2), number(s, ids::kD0AfterX), number(s, ids::kDivAfterX),
                         number(s, ids::kZRAfterX), number(s, ids::kZ0AfterX)};
}

// Each shown set describes one beam (M2 = pi d0 theta / (4 lambda), zR = d0 / theta) within 1 %
// beyond the rounding of its texts (two decimals, M2 three), and the set after the lens is the
// least-squares hyperbola of the listed rows within 1 %. Prints the figures beside the
// independent fit's.
void expectShownResultsAgree(const std::map<int, QString>& shown, const std::vector<Row>& rows) {
    for (const bool y : {false, true}) {
        std::vector<double> z, d;
        for (const Row& r : rows) {
            z.push_back(r.z);
            d.push_back(y ? r.y : r.x);
        }
        const auto ref = lumetra::test::ReferenceCausticFit::fit(z, d);
        for (const bool before : {false, true}) {
            const ShownAxis a = shownAxis(shown, y, before);
            SCOPED_TRACE(std::string(y ? "Y" : "X") + (before ? " before" : " after") +
                         " the lens");
            ASSERT_TRUE(a.m2 > 0 && a.d0 > 0 && a.theta > 0 && a.zR > 0)
                << a.m2 << ' ' << a.d0 << ' ' << a.theta << ' ' << a.zR;
            const double rounding = 0.005 / a.d0 + 0.005 / a.theta + 0.0005 / a.m2;
            const double implied =
                std::numbers::pi * a.d0 * 1e-6 * a.theta * 1e-3 / (4 * kWavelengthNm * 1e-9);
            EXPECT_NEAR(implied, a.m2, (0.01 + rounding) * a.m2);
            EXPECT_NEAR(a.d0 / a.theta, a.zR, (0.01 + rounding + 0.005 / a.zR) * a.zR);
            std::printf("figures %zu rows %s %s: M2 %.3f d0 %.2f um theta %.2f mrad zR %.2f mm "
                        "z0 %.2f mm (implied M2 %.3f)",
                        rows.size(), y ? "Y" : "X", before ? "before" : "after", a.m2, a.d0,
                        a.theta, a.zR, a.z0, implied);
            if (!before) {
                std::printf("; fit M2 %.3f d0 %.2f theta %.2f zR %.2f z0 %.2f",
                            ref.m2(kWavelengthNm), ref.d0, ref.theta, ref.zR, ref.z0);
                EXPECT_NEAR(a.m2, ref.m2(kWavelengthNm), 0.01 * ref.m2(kWavelengthNm));
                EXPECT_NEAR(a.d0, ref.d0, 0.01 * ref.d0);
                EXPECT_NEAR(a.theta, ref.theta, 0.01 * ref.theta);
                EXPECT_NEAR(a.zR, ref.zR, 0.01 * ref.zR);
                EXPECT_NEAR(a.z0, ref.z0, 0.01 * ref.zR);
            }
            std::printf("\n");
        }
    }
    std::fflush(stdout);
}

// The simulated stage and PC-Lumetra on the caustic, the M2 tools open and the stage at home,
// a background taken with the beam blocked.
class StageBench {
public:
    StageBench(AxisTruth x, AxisTruth y, Sensor sensor = kFullSensor) {
        if (!m_work.isValid()) {
            return;
        }
        const QString bench = m_work.filePath("bench.json");
        m_stage = std::make_unique<SimulatorProcess>(
            kStageProgram, QStringList{"--time-scale", "10", "--bench", bench});
        const auto port = m_stage->waitForLine("port ");
        if (!port) {
            return;
        }
        m_program = std::make_unique<RunningProgram>(
            causticScenario(bench, x, y, sensor),
            RunningProgram::Options{.autoConnect = true,
                                    .pipelineOn = true,
                                    .linked = true,
                                    .runtimeDir = {},
                                    .environment = {"LUMETRA_SERIAL_PORTS=" + port->mid(5)}});
    }
    ~StageBench() {
        // The program goes before the stage it holds open.
        m_program.reset();
        m_stage.reset();
    }

    QString file(const char* name) const { return m_work.filePath(name); }
    SimulatorProcess& stage() { return *m_stage; }
    RunningProgram& program() { return *m_program; }

    void openTools() {
        ASSERT_NE(m_program, nullptr) << "the stage program did not start";
        RunningProgram& p = *m_program;
        ASSERT_TRUE(p.started());
        ASSERT_TRUE(p.waitForLine("ready", 120000));
        ASSERT_TRUE(p.pollUntil(
            [&] { return answer(p, "frames", "frames ").value(1).toULongLong() > 3; }, 120s))
            << "no frames from the camera";
        // Opening the M2 tools connects the stage and homes it. While the camera's communication
        // restarts (a frame late on a loaded machine) its progress window disables the main
        // window: the user waits until the element is shown enabled.
        QString tools;
        ASSERT_TRUE(
            p.pollUntil([&] { return (tools = p.ribbon(ID_BUTTON_M2_TOOLS)) != "disabled"; }, 120s))
            << "M2 Tools stays disabled; "
            << answer(p, "progress", "progress ").join(' ').toStdString();
        ASSERT_EQ(tools, "1");
        ASSERT_TRUE(p.pollUntil(
            [&] {
                const StageState s = stageState(p);
                return s.found && !s.worker;
            },
            120s))
            << "the stage was not found or did not come home";
        EXPECT_EQ(countOf(m_stage->lines(), "< /01 0 move min"), 1);
        EXPECT_EQ(countOf(m_stage->lines(), "< /01 0 home"), 1);
        // START waits for a background.
        EXPECT_EQ(answer(p, QStringLiteral("m2click %1").arg(kStart), "m2click ").value(2),
                  "disabled");

        // The background with the beam blocked: once a frame shows it dark.
        m_stage->send("beam off");
        ASSERT_TRUE(m_stage->waitForLine("ok"));
        ASSERT_TRUE(p.pollUntil(
            [&] {
                const double peak = stageState(p).peak;
                return peak >= 0 && peak < 10;
            },
            120s));
        // The user waits until the ribbon shows it enabled.
        ASSERT_TRUE(p.pollUntil([&] { return p.ribbon(ID_RIBBON_SUBTRACT_BG) != "disabled"; }))
            << "Subtract Background stays disabled";
        ASSERT_TRUE(p.pollUntil([&] { return stageState(p).background; }, 120s)) << "no background";
        m_stage->send("beam on");
        ASSERT_TRUE(m_stage->waitForLine("ok"));
    }

    // SETTINGS: `steps` specified steps over the whole travel, then START; the scan ends with
    // its notice, accepted, and CALCULATE M2 follows it.
    void scan(int steps) {
        RunningProgram& p = *m_program;
        if (steps != 30) {
            ASSERT_TRUE(clickPage(p, kSettings));
            ASSERT_TRUE(p.pollUntil([&] { return p.modalTitle() == "Stage Settings"; }))
                << p.modalTitle().toStdString();
            ASSERT_TRUE(clickDialog(p, kSpecifiedSteps));
            ASSERT_TRUE(typeInDialog(p, kSteps, QString::number(steps)));
            ASSERT_TRUE(clickDialog(p, kOk));
            ASSERT_TRUE(p.pollUntil([&] { return p.modalTitle() == "none"; }))
                << "still open: " << p.modalTitle().toStdString();
        }
        m_scanStart = m_stage->lines().size();
        ASSERT_TRUE(clickPage(p, kStart));
        // While the automatic exposure still climbs, the scan may ask for less attenuation: the
        // user waits and goes on.
        QString modal;
        int warnings = 0;
        // A scan that lost its stage ends with a box (answered at once), never with the done
        // notice: it is told then, not after the whole wait.
        const auto lostStage = [&] {
            return p.output().contains(QStringLiteral("box Stage is not connected"));
        };
        ASSERT_TRUE(p.pollUntil(
            [&] {
                if (lostStage()) {
                    return true;
                }
                modal = p.modalTitle();
                if (modal == "Warning" && warnings < 20 &&
                    (clickDialog(p, kContinue) || clickDialog(p, kOk))) {
                    ++warnings;
                    return false;
                }
                return modal != "none";
            },
            1200s))
            << "no end of the scan; beams " << stageState(p).beams;
        ASSERT_FALSE(lostStage()) << "the scan lost its stage after " << stageState(p).beams
                                  << " beams";
        EXPECT_EQ(modal, "M2 Routine Done");
        p.send("modal accept");
        ASSERT_TRUE(p.waitForLine("done modal accept"));
        ASSERT_TRUE(p.pollUntil(
            [&] {
                const StageState s = stageState(p);
                return !s.worker && !s.scan && number(shownTexts(p), ids::kM2X) > 0;
            },
            120s));
    }

    // The stage's log since START.
    QStringList scanLog() { return m_stage->lines().mid(m_scanStart); }

private:
    QTemporaryDir m_work;
    std::unique_ptr<SimulatorProcess> m_stage;
    std::unique_ptr<RunningProgram> m_program;
    qsizetype m_scanStart = 0;
};

// The value of an export line "LABEL<TAB>before<TAB>after<TAB>LABEL<TAB>before<TAB>after" for
// the X (first) or Y axis, before or after the lens.
double exported(const QStringList& lines, const QString& label, bool y, bool before) {
    for (const QString& line : lines) {
        const QStringList f = line.split('\t');
        if (f.size() >= 6 && f[0] == label) {
            return f[(y ? 4 : 1) + (before ? 0 : 1)].toDouble();
        }
    }
    return NAN;
}

QStringList readLines(const QString& path, const char* separator) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly)
               ? QString::fromUtf8(file.readAll()).split(QString::fromLatin1(separator))
               : QStringList{};
}

// The numbers that follow `label` in the report's text, in reading order.
std::vector<double> reportNumbers(const QString& text, const QString& label) {
    std::vector<double> values;
    const QRegularExpression pattern(QRegularExpression::escape(label) +
                                     QStringLiteral(R"(\s*(-?[0-9]+\.[0-9]+))"));
    for (auto it = pattern.globalMatch(text); it.hasNext();) {
        values.push_back(it.next().captured(1).toDouble());
    }
    return values;
}

TEST(StageScanE2E, TheDefaultScanMeasuresTheCausticAlongTheTravel) {
#if defined(__SANITIZE_THREAD__)
    // ThreadSanitizer makes every pixel the program touches cost several times as much: there the
    // thirty beams are taken on the 2048 x 1088 sensor, frames half as large, the beam in the
    // middle of its rows (its widest, 1.55 mm at the ends of the travel, is 280 of them).
    constexpr Sensor sensor{"2MP", 544};
#else
    constexpr Sensor sensor = kFullSensor;
#endif
    // X is the scenario's y axis (M2 2.0, 360 um), Y its x axis (M2 1.5, 300 um).
    StageBench bench({300, 380, 1.5}, {360, 380, 2.0}, sensor);
    ASSERT_NO_FATAL_FAILURE(bench.openTools());
    ASSERT_NO_FATAL_FAILURE(bench.scan(30));
    RunningProgram& program = bench.program();

    const QStringList log = bench.scanLog();
    EXPECT_EQ(countOf(log, "< /01 0 move abs 1638400"), 1);
    EXPECT_EQ(countOf(log, "< /01 0 move rel 0"), 1);
    EXPECT_EQ(countOf(log, "< /01 0 move rel -56496"), 29);

    const std::vector<Row> rows = rowsOf(rowWords(program));
    ASSERT_EQ(rows.size(), 30u);
    for (int k = 0; k < 30; ++k) {
        EXPECT_NEAR(rows[k].z, 180.23 + k * 406.4 / 29, 0.01) << "beam " << k + 1;
    }

    const auto shown = shownTexts(program);
    EXPECT_NEAR(number(shown, ids::kM2X), 2.0, 0.04);
    EXPECT_NEAR(number(shown, ids::kM2Y), 1.5, 0.03);
    EXPECT_NEAR(number(shown, ids::kD0AfterX), 360, 7.2);
    EXPECT_NEAR(number(shown, ids::kD0AfterY), 300, 6.0);
    EXPECT_NEAR(number(shown, ids::kZ0AfterX), 380, 2);
    EXPECT_NEAR(number(shown, ids::kZ0AfterY), 380, 2);
    expectShownResultsAgree(shown, rows);

    const char* shot = std::getenv("LUMETRA_STAGE_SCREENSHOT");
    const QString picture = shot != nullptr ? QString::fromUtf8(shot) : bench.file("scan.png");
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

// Fewer steps over the same travel: the shown results still describe the fitted beam, with only
// a few rows near the waist. (Waists of 100 um saturate the simulated camera at its shortest
// exposure near the waist: the scan then keeps asking for attenuation.)
class StageScanSteps : public ::testing::TestWithParam<int> {};

TEST_P(StageScanSteps, ShownResultsDescribeTheFittedBeam) {
    const int steps = GetParam();
    StageBench bench({300, 395, 1.3}, {360, 380, 1.5});
    ASSERT_NO_FATAL_FAILURE(bench.openTools());
    ASSERT_NO_FATAL_FAILURE(bench.scan(steps));
    const std::vector<Row> rows = rowsOf(rowWords(bench.program()));
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(steps));
    EXPECT_NEAR(rows.front().z, 180.23, 0.01);
    EXPECT_NEAR(rows.back().z, 586.63, 0.01);
    expectShownResultsAgree(shownTexts(bench.program()), rows);
}

INSTANTIATE_TEST_SUITE_P(Rows, StageScanSteps, ::testing::Values(7, 13));

// What a scan gives is kept: Save All M2 Images And Data, Clear M2 Buffer, Open M2 File bring
// back the same rows and, calculated again, the same results; Export M2 Data Only writes them
// with the rows; Print M2 Report prints them.
TEST(StageScanE2E, AScanIsSavedOpenedExportedAndPrinted) {
    StageBench bench({300, 395, 1.3}, {360, 380, 1.5});
    ASSERT_NO_FATAL_FAILURE(bench.openTools());
    RunningProgram& program = bench.program();
    // No report without at least five beams.
    EXPECT_EQ(program.ribbon(ID_BUTTON_M2_REPORT), "disabled");
    ASSERT_NO_FATAL_FAILURE(bench.scan(7));
    const QStringList rows = rowWords(program);
    ASSERT_EQ(rows.size(), 7);
    const auto shown = shownTexts(program);
    ASSERT_GT(number(shown, ids::kM2X), 0);

    const QString kept = bench.file("scan.m2nvx");
    program.send("file " + kept);
    ASSERT_TRUE(program.waitForLine("queued file"));
    ASSERT_TRUE(clicked(program, ID_BUTTON_M2_SAVE));
    ASSERT_TRUE(QFileInfo(kept).size() > 0) << "nothing saved";

    program.send("answer yes Are you sure you want to delete all list items?");
    ASSERT_TRUE(program.waitForLine("queued answer"));
    ASSERT_TRUE(clicked(program, ID_BUTTON_M2_CLEAR));
    EXPECT_EQ(answer(program, "m2rows", "m2rows ").value(1), "0");
    EXPECT_EQ(program.ribbon(ID_BUTTON_M2_REPORT), "disabled");

    program.send("file " + kept);
    ASSERT_TRUE(program.waitForLine("queued file"));
    ASSERT_TRUE(clicked(program, ID_BUTTON_M2_OPEN_FILE));
    EXPECT_EQ(rowWords(program), rows);
    EXPECT_EQ(answer(program, "title", "title ").mid(1).join(' '),
              "PC-Lumetra - 123456 : scan.m2nvx");
    ASSERT_TRUE(clickPage(program, kCalculate));
    EXPECT_EQ(shownTexts(program), shown);

    // The export: the results as calculated (six digits) and the rows.
    const QString text = bench.file("scan.txt");
    program.send("file " + text);
    ASSERT_TRUE(program.waitForLine("queued file"));
    ASSERT_TRUE(clicked(program, ID_BUTTON_M2_EXPORT));
    const QStringList lines = readLines(text, "\r\n");
    ASSERT_FALSE(lines.isEmpty()) << "no export";
    EXPECT_EQ(lines.value(1), "Serial Number:\t123456");
    for (const bool y : {false, true}) {
        for (const bool before : {false, true}) {
            const ShownAxis a = shownAxis(shown, y, before);
            SCOPED_TRACE(std::string(y ? "Y" : "X") + (before ? " before" : " after"));
            EXPECT_NEAR(exported(lines, "z0 (mm)", y, before), a.z0, 0.0051);
            EXPECT_NEAR(exported(lines, "d0 (mm)", y, before) * 1000, a.d0, 0.0051);
            EXPECT_NEAR(exported(lines, "ZR (mm)", y, before), a.zR, 0.0051);
            EXPECT_NEAR(exported(lines, "Div (mrad)", y, before), a.theta, 0.0051);
            EXPECT_NEAR(exported(lines, "M2", y, before), a.m2, 0.00051);
        }
    }
    const auto header = std::find_if(lines.begin(), lines.end(),
                                     [](const QString& l) { return l.startsWith("Beam number"); });
    ASSERT_NE(header, lines.end());
    const std::vector<Row> listed = rowsOf(rows);
    for (int k = 0; k < 7; ++k) {
        const QStringList f = (header + 1 + k)->split('\t');
        EXPECT_EQ(f.value(0).toInt(), k + 1);
        EXPECT_NEAR(f.value(1).toDouble(), listed[k].z, 1e-5 * listed[k].z);
        EXPECT_NEAR(f.value(2).toDouble(), listed[k].x, 1e-5 * listed[k].x);
        EXPECT_NEAR(f.value(3).toDouble(), listed[k].y, 1e-5 * listed[k].y);
    }
    EXPECT_TRUE((header + 8)->isEmpty());

    // The report: previewed, then printed to a PDF file through the print dialog.
    ASSERT_TRUE(clicked(program, ID_BUTTON_M2_REPORT));
    ASSERT_TRUE(program.pollUntil([&] {
        program.send("printbar Print");
        return program.waitForLine("printbar ") == "printbar done";
    }));
    const char* keep = std::getenv("LUMETRA_M2_REPORT_PDF");
    const QString pdf = keep != nullptr ? QString::fromUtf8(keep) : bench.file("report.pdf");
    QFile::remove(pdf);
    ASSERT_TRUE(program.pollUntil([&] {
        program.send("printto " + pdf);
        return program.waitForLine("printto ") == "printto done";
    }));
    ASSERT_TRUE(program.pollUntil([&] {
        return QFileInfo(pdf).size() > 0 && program.modalTitle() == "none";
    })) << "no report";
    QProcess pdftotext;
    pdftotext.start("pdftotext", {"-layout", pdf, "-"});
    ASSERT_TRUE(pdftotext.waitForFinished(60000));
    const QString report = QString::fromUtf8(pdftotext.readAllStandardOutput());
    // The columns: X before and after the lens, Y before and after.
    struct Column {
        bool y, before;
    };
    const Column columns[4] = {{false, true}, {false, false}, {true, true}, {true, false}};
    const std::pair<const char*, double ShownAxis::*> values[] = {{"z0:", &ShownAxis::z0},
                                                                  {"d0:", &ShownAxis::d0},
                                                                  {"ZR:", &ShownAxis::zR},
                                                                  {"Div:", &ShownAxis::theta}};
    for (const auto& [label, field] : values) {
        const std::vector<double> printed = reportNumbers(report, QString::fromLatin1(label));
        ASSERT_EQ(printed.size(), 4u) << label << "\n" << report.toStdString();
        for (int c = 0; c < 4; ++c) {
            const ShownAxis a = shownAxis(shown, columns[c].y, columns[c].before);
            EXPECT_NEAR(printed[c], a.*field, 0.0051) << label << " column " << c;
        }
    }
    const std::vector<double> m2 = reportNumbers(report, QStringLiteral("M\u00b2:"));
    ASSERT_EQ(m2.size(), 2u) << report.toStdString();
    EXPECT_EQ(QString::number(m2[0], 'f', 3), shown.at(ids::kM2X));
    EXPECT_EQ(QString::number(m2[1], 'f', 3), shown.at(ids::kM2Y));
    EXPECT_TRUE(report.contains("Wavelength: 1064.0 nm")) << report.toStdString();

    // Its pages as pictures, for a look.
    const QString pages = bench.file("report");
    ASSERT_EQ(QProcess::execute("pdftoppm", {"-r", "60", "-png", pdf, pages}), 0);
    const QImage first(pages + "-1.png");
    ASSERT_FALSE(first.isNull());
    EXPECT_GT(first.width(), 300);
}

} // namespace
