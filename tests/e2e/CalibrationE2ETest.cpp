// The sensor calibration end to end: PC-Lumetra in service mode on the simulated 2-megapixel
// camera, whose sensor sits under the jig program's light, runs each method from the Utility
// Tools' button. The jig program is found on its pseudo-terminal through the port list, the
// boxes are answered through the program's inlet, the EEPROM is read from the simulated camera
// and the report from the share folder.
//
// LUMETRA_CALIBRATION_SCREENSHOT=FILE keeps a picture of the screen while the diffuse-lamp run
// shows its progress window.
#include "tests/e2e/JigProgram.h"
#include "tests/e2e/RunningProgram.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

namespace {

using lumetra::e2e::JigProgram;
using lumetra::e2e::RunningProgram;
using lumetra::e2e::serviceModeOptions;
using lumetra::e2e::waitForServiceTools;
namespace fs = std::filesystem;

// A method's run waits for some thousand settled frames of 2 megapixels.
constexpr std::chrono::seconds kRun{540};

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The numbers that follow `label` on the report's lines that hold it, in order.
std::vector<int> reportCounts(const std::string& report, const std::string& label) {
    std::vector<int> counts;
    std::istringstream lines(report);
    for (std::string line; std::getline(lines, line);) {
        if (const auto at = line.find(label); at != std::string::npos) {
            counts.push_back(std::atoi(line.c_str() + at + label.size()));
        }
    }
    return counts;
}

struct Method {
    const char* name;
    bool lamp;
};

class CalibrationE2E : public ::testing::TestWithParam<Method> {
protected:
    void SetUp() override {
        ASSERT_TRUE(work.isValid());
        const auto port = jig.waitForLine("port ");
        ASSERT_TRUE(port) << "the jig has no port";
        portPath = port->mid(5);
    }

    // The program's lines since its start that begin with `prefix`.
    static QStringList linesOf(RunningProgram& program, const QString& prefix) {
        return program.output().filter(
            QRegularExpression("^" + QRegularExpression::escape(prefix)));
    }

    // The letters the jig received, in order, once it has logged `probes` probes.
    std::string jigLetters(int probes) {
        std::string letters;
        for (;;) {
            letters.clear();
            for (const QString& line : jig.lines()) {
                if (line.startsWith("< ") && line.size() > 2) {
                    letters += line.at(2).toLatin1();
                }
            }
            if (std::count(letters.begin(), letters.end(), 'P') >= probes ||
                !jig.waitForLine("< P")) {
                return letters;
            }
        }
    }

    // A scan that the jig answered too late for shows "No DOR 258 found"; Retry scans again.
    static bool isRetryBox(const QString& box) { return box == "box No DOR 258 found"; }

    // The first box that is neither a question nor a scan's retry: the run's end.
    static std::optional<QString> endBox(RunningProgram& program) {
        for (const QString& box : linesOf(program, "box ")) {
            if (!box.contains('?') && !isRetryBox(box)) {
                return box;
            }
        }
        return std::nullopt;
    }

    QTemporaryDir work;
    JigProgram jig{work.filePath("jig-state")};
    QString portPath;
};

TEST_P(CalibrationE2E, TheMethodCalibratesTheCameraStoresAndReportsIt) {
    const Method method = GetParam();
    const fs::path share = fs::path(work.path().toStdString()) / "share";
    const fs::path root = share / "Production" / "Étalonnage" / "Lumetra-A30";
    fs::create_directories(root);
    const QString state = work.filePath("jig-state");

    RunningProgram program(R"({"devices": [{"serial": "123456", "sensor": "2MP", "jig": ")" +
                               state.toStdString() + R"("}]})",
                           serviceModeOptions(share.string(), portPath));
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(program.waitForLine("ready"));
    ASSERT_EQ(waitForServiceTools(program, "123456"), "tools open 123456");

    // The crosshair page: the software renderer of the virtual display draws the 3D view of
    // each 2-megapixel frame slower than the frames come.
    program.send("page Crosshair Display");
    ASSERT_TRUE(program.waitForLine("done page Crosshair Display"));

    // The user's own processing, which the calibration must leave as it found it.
    program.send("rotation 90");
    ASSERT_TRUE(program.waitForLine("done rotation 90"));
    ASSERT_TRUE(program.command(32855)); // smoothing
    ASSERT_TRUE(program.command(32883)); // despeckle
    program.send("processing");
    const auto before = program.waitForLine("processing ");
    ASSERT_TRUE(before);
    ASSERT_TRUE(before->startsWith("processing 90 1 1 ")) << before->toStdString();

    program.send("calfast " + state);
    ASSERT_TRUE(program.waitForLine("done calfast"));
    program.send("answer no IR camera?");
    ASSERT_TRUE(program.waitForLine("queued answer"));
    if (!method.lamp) {
        program.send("answer no diffuse light source?");
        ASSERT_TRUE(program.waitForLine("queued answer"));
    }
    const auto started = static_cast<std::int64_t>(std::time(nullptr));
    program.send("tools 1058"); // "Calibration "
    ASSERT_TRUE(program.waitForLine("done tools 1058"));

    if (method.lamp) {
        // The progress window is up and the main window disabled while the lamp method runs.
        QString progress;
        ASSERT_TRUE(program.pollUntil(
            [&] {
                program.send("progress");
                progress = program.waitForLine("progress ").value_or(QString());
                return progress.contains(" bits : set ") || endBox(program);
            },
            kRun))
            << progress.toStdString();
        EXPECT_TRUE(progress.contains(" disabled ")) << progress.toStdString();
        if (const char* shot = std::getenv("LUMETRA_CALIBRATION_SCREENSHOT")) {
            program.send(QStringLiteral("shot ") + shot);
            EXPECT_EQ(program.waitForLine("shot"), QStringLiteral("shot ") + shot);
        }
    }

    // The run ends with a box that asks nothing.
    // (Each look asks the program something, which takes in all it has said before.)
    ASSERT_TRUE(program.pollUntil(
        [&] {
            program.send("calibration");
            program.waitForLine("calibration ");
            return endBox(program).has_value();
        },
        kRun))
        << "the run did not end; boxes: " << linesOf(program, "box ").join(" | ").toStdString();
    EXPECT_EQ(endBox(program), "box Calibration done successfully!")
        << linesOf(program, "box ").join(" | ").toStdString();
    ASSERT_TRUE(program.pollUntil([&] {
        program.send("calibration");
        return program.waitForLine("calibration ") == "calibration idle";
    }));
    const auto ended = static_cast<std::int64_t>(std::time(nullptr));
    QStringList questions = linesOf(program, "box ");
    questions.removeAll(*endBox(program));
    const auto retries = questions.removeIf(isRetryBox);
    EXPECT_EQ(questions.size(), method.lamp ? 3 : 2) << questions.join(" | ").toStdString();

    // The EEPROM: version 1, the chosen registers and the calibration time.
    program.send("identity");
    const auto identityLine = program.waitForLine("identity");
    ASSERT_TRUE(identityLine);
    std::vector<int> eeprom;
    for (const QString& byte : identityLine->mid(9).split(' ', Qt::SkipEmptyParts)) {
        eeprom.push_back(byte.toInt());
    }
    ASSERT_GE(eeprom.size(), 34u);
    EXPECT_EQ(eeprom[0], 1) << "identity version";
    std::int64_t time = 0;
    for (int i = 7; i >= 0; --i) {
        time = time * 256 + eeprom[24 + static_cast<std::size_t>(i)];
    }
    EXPECT_GE(time, started);
    EXPECT_LE(time, ended);
    const std::vector<int> stored10(eeprom.begin() + 5, eeprom.begin() + 11);
    const std::vector<int> stored12(eeprom.begin() + 11, eeprom.begin() + 17);
    if (method.lamp) {
        EXPECT_EQ(stored10[5], 58) << "10-bit ADC gain";
        EXPECT_EQ(stored10[4], 1) << "10-bit PGA gain";
        EXPECT_EQ(stored12[5], 58) << "12-bit ADC gain";
        EXPECT_EQ(stored12[4], 1) << "12-bit PGA gain";
    } else {
        EXPECT_EQ(stored10, (std::vector<int>{108, 108, 119, 63, 3, 54}));
        EXPECT_EQ(stored12, (std::vector<int>{109, 109, 52, 62, 3, 54}));
        EXPECT_EQ(eeprom[32], 0);
        EXPECT_EQ(eeprom[33], 0);
    }

    // The report on the share.
    std::vector<fs::path> reports;
    for (const auto& entry : fs::directory_iterator(root / "1.70")) {
        reports.push_back(entry.path());
    }
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].filename().string().rfind("123456_", 0), 0u);
    const std::string report = readFile(reports[0]);
    EXPECT_NE(report.find(std::string("Calibration method:\t") +
                          (method.lamp ? "Diffuse Lamp" : "Diode Laser") + "\r\n"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("Register103_10: " + std::to_string(stored10[5]) + "\r\n"),
              std::string::npos);
    EXPECT_NE(report.find("CalibrationTime: " + std::to_string(time) + "\r\n"), std::string::npos);
    const int hot = method.lamp ? 12 : 6;
    EXPECT_EQ(reportCounts(report, "Number of pixels over 80%"), (std::vector<int>{hot, hot}));
    EXPECT_EQ(reportCounts(report, "Number of pixels under 20%"),
              method.lamp ? (std::vector<int>{8, 8}) : std::vector<int>{});

    // The jig's commands. A probe that finds the jig now comes after all of them on the line: once
    // the jig has logged every probe (the run's, its retries and these), it has logged the run.
    int probes = 1 + static_cast<int>(retries);
    QString found;
    ASSERT_TRUE(program.pollUntil([&] {
        program.send("findjig");
        ++probes;
        found = program.waitForLine("findjig ").value_or(QString());
        return found.startsWith("findjig 0 ");
    })) << found.toStdString();
    std::string letters = jigLetters(probes);
    // The probes of the run's retries and the ones just made are left out.
    while (!letters.empty() && letters.back() == 'P') {
        letters.pop_back();
    }
    while (letters.size() > 1 && letters[0] == 'P' && letters[1] == 'P') {
        letters.erase(0, 1);
    }
    if (method.lamp) {
        ASSERT_GE(letters.size(), 4u) << letters;
        EXPECT_EQ(letters.substr(0, 2), "PG") << letters;
        EXPECT_NE(letters.find('J'), std::string::npos) << letters;
        EXPECT_EQ(letters.back(), 'G') << letters;
    } else {
        EXPECT_EQ(letters, "PGGJG");
    }

    // The user's processing is back.
    program.send("processing");
    EXPECT_EQ(program.waitForLine("processing "), before);
    EXPECT_EQ(program.close(), 0);
}

INSTANTIATE_TEST_SUITE_P(Methods, CalibrationE2E,
                         ::testing::Values(Method{"DiodeLaser", false},
                                           Method{"DiffuseLamp", true}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
