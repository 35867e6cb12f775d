// The Moving Stage calibration of the M2 accessory as a user walks it in the running program:
// the mode switched on, the three values entered, ten Measure 1 samples, the camera moved back
// 10 mm, ten Measure 2 samples, Calibrate; then the beam's results, their image file and the
// calibration file.

#include "e2e/RunningProgram.h"
#include "files/ImageFile.h"
#include "resources/CommandIds.h"
#include "resources/TabM2CalibrationIds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using lumetra::e2e::RunningProgram;
using namespace lumetra::res::m2calibration;

const std::string kScenario =
    R"({"devices": [{"state": "camera", "serial": "333333", "sensor": "4MP", "speed": "super",
        "beam": {"background": 0, "noise": 0, "seed": 1}, "m2": {}}]})";

// The accessory's beam: M2, d0 (um) and zR (mm) after the lens, X then Y.
constexpr double kM2[2] = {1.2, 1.6};
constexpr double kD0[2] = {160.0, 200.0};
constexpr double kZr[2] = {31.4947, 36.9061};

struct Step {
    int records = 0;
    int valid = 0;
    double waistX = 0;
    int steps = 0;
    double exposureMs = 0;
};

std::optional<Step> step(RunningProgram& program) {
    program.send("m2step");
    const auto line = program.waitForLine("m2step ");
    if (!line) {
        return std::nullopt;
    }
    const QStringList parts = line->split(' ', Qt::SkipEmptyParts);
    if (parts.size() < 7) {
        return std::nullopt;
    }
    return Step{parts[1].toInt(), parts[2].toInt(), parts[3].toDouble(), parts[5].toInt(),
                parts[6].toDouble()};
}

// Waits for a valid step of the ten spots at 100 ms after `after` steps, with the waist X near
// `waistX` (um); its step count, or -1.
int validStepAfter(RunningProgram& program, int after, double waistX) {
    std::optional<Step> s;
    const bool ok = program.pollUntil([&] {
        s = step(program);
        return s && s->steps > after && s->records == 10 && s->valid == 1 &&
               std::abs(s->exposureMs - 100) < 5 && std::abs(s->waistX - waistX) <= 10;
    });
    if (!ok) {
        ADD_FAILURE() << "no valid step after " << after << ": "
                      << (s ? QStringLiteral("%1 records, valid %2, waist %3, %4 ms")
                                  .arg(s->records)
                                  .arg(s->valid)
                                  .arg(s->waistX)
                                  .arg(s->exposureMs)
                                  .toStdString()
                            : std::string("none"));
    }
    return ok ? s->steps : -1;
}

// Types into the calibration page's edit `id` and leaves it, or clicks its button `id`, when the
// page shows it enabled.
bool edit(RunningProgram& program, int id, const char* text) {
    program.send(QStringLiteral("m2cal edit %1 %2").arg(id).arg(text));
    return program.waitForLine(QStringLiteral("m2cal ")) ==
           QStringLiteral("m2cal edit %1 done").arg(id);
}

bool click(RunningProgram& program, int id) {
    program.send(QStringLiteral("m2cal click %1").arg(id));
    return program.waitForLine(QStringLiteral("m2cal ")) ==
           QStringLiteral("m2cal click %1 done").arg(id);
}

// Ten samples, each on a step of its own.
bool measureTenTimes(RunningProgram& program, int button, int& steps, double waistX) {
    for (int i = 0; i < 10; ++i) {
        steps = validStepAfter(program, steps, waistX);
        if (steps < 0 || !click(program, button)) {
            return false;
        }
    }
    return true;
}

std::vector<double> results(RunningProgram& program) {
    program.send("m2results");
    const auto line = program.waitForLine("m2results ");
    std::vector<double> values;
    if (line) {
        for (const QString& word : line->mid(10).split(' ', Qt::SkipEmptyParts)) {
            if (word != "|") {
                values.push_back(word.toDouble());
            }
        }
    }
    return values;
}

bool within2Percent(double value, double expected) {
    return std::abs(value - expected) <= 0.02 * std::abs(expected);
}

// M2, d0 and zR of both axes starting at `first` of `v`.
bool beamAsExpected(const std::vector<double>& v, std::size_t first) {
    if (v.size() < first + 6) {
        return false;
    }
    for (int a = 0; a < 2; ++a) {
        if (!within2Percent(v[first + a], kM2[a]) || !within2Percent(v[first + 2 + a], kD0[a]) ||
            !within2Percent(v[first + 4 + a], kZr[a])) {
            return false;
        }
    }
    return true;
}

fs::path onlyImageFile(const fs::path& folder) {
    fs::path found;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().extension() == ".lmt") {
            found = it->path();
        }
    }
    return found;
}

template <typename T>
T at(const std::string& bytes, std::size_t offset) {
    T value{};
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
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

TEST(M2CalibrationE2E, MovingStageCalibrationGivesTheAccessorysBeam) {
    RunningProgram program(kScenario, {.linked = true});
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(program.waitForLine("ready"));
    ASSERT_TRUE(program.waitForPipe());
    ASSERT_EQ(program.askUntil("*CAM", {"333333"}), QStringList{"333333"});
    ASSERT_TRUE(framesArrive(program));
    // Second-moment diameters along the beam's own axes (the M2 layout's fixed 0 degree axes
    // count whole pixels) at 100 ms, then the mode, whose lists are locked while it is on.
    ASSERT_EQ(program.ask({"*CTL4SIG", "*CTLAUTO", "*CTLETMANU", "*SNDMAN10000"}),
              (QStringList{"ACK", "ACK", "ACK", "ACK"}));
    // The ribbon's "Activate Moving Stage Calibration Mode" in the Advanced category.
    ASSERT_EQ(program.ribbon(ID_M2_STAGE_CALIBRATION), "1");
    ASSERT_TRUE(edit(program, kWavelength, "532"));
    ASSERT_TRUE(edit(program, kFocalLength, "200"));
    ASSERT_TRUE(edit(program, kLensSensorDistance, "120"));

    int steps = 0;
    ASSERT_TRUE(measureTenTimes(program, kMeasure1, steps, 5740.625));
    program.send("m2offset 10");
    ASSERT_TRUE(program.waitForLine("m2offset 10"));
    ASSERT_TRUE(edit(program, kMoveDistance, "10"));
    ASSERT_TRUE(measureTenTimes(program, kMeasure2, steps, 5121.875));
    program.send("m2cal");
    ASSERT_EQ(program.waitForLine("m2cal "), QStringLiteral("m2cal 10 10 0"));
    ASSERT_TRUE(click(program, kCalibrate));
    program.send("m2cal");
    ASSERT_EQ(program.waitForLine("m2cal "), QStringLiteral("m2cal 10 10 1"));

    // The next frames are fitted along the beam: the results page and the current record.
    std::vector<double> shown;
    const bool fitted = program.pollUntil([&] {
        shown = results(program);
        return beamAsExpected(shown, 0) && beamAsExpected(shown, 6);
    });
    QString seen;
    for (double v : shown) {
        seen += QString::number(v) + ' ';
    }
    ASSERT_TRUE(fitted) << seen.toStdString();
    std::printf("figures shown M2 %.4g %.4g d0 %.4g %.4g um zR %.4g %.4g mm; record M2 %.4g %.4g\n",
                shown[0], shown[1], shown[2], shown[3], shown[4], shown[5], shown[6], shown[7]);
    std::fflush(stdout);

    // The quick save keeps the results with the image.
    ASSERT_EQ(program.ask({"*CTLIMGSAVE"}), QStringList{"ACK"});
    const fs::path quick = onlyImageFile(program.path("home").toStdString());
    ASSERT_FALSE(quick.empty());
    const auto saved = lumetra::files::readImageFile(quick);
    ASSERT_TRUE(saved.ok) << saved.error;
    const CImageRecord& record = saved.buffer.GetAt(0);
    EXPECT_TRUE(within2Percent(record.m_m2X, kM2[0])) << record.m_m2X;
    EXPECT_TRUE(within2Percent(record.m_m2Y, kM2[1])) << record.m_m2Y;
    EXPECT_TRUE(within2Percent(record.m_d0XAfter * 1e6, kD0[0])) << record.m_d0XAfter;
    EXPECT_EQ(record.m_lensCal0, 532.0f);
    EXPECT_EQ(record.m_lensCal4, 120.0);

    // Save writes the calibration file.
    const QString file = program.path("calibration.m2");
    program.send("file " + file);
    ASSERT_TRUE(program.waitForLine("queued file"));
    ASSERT_TRUE(click(program, kSave));
    std::ifstream in(file.toStdString(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    ASSERT_EQ(bytes.size(), 68u);
    EXPECT_EQ(at<std::int32_t>(bytes, 0), 0);
    EXPECT_EQ(at<float>(bytes, 4), 532.0f);
    EXPECT_EQ(at<float>(bytes, 8), 200.0f);
    EXPECT_EQ(at<float>(bytes, 16), 120.0f);
    EXPECT_EQ(at<double>(bytes, 36), 10.0);
    EXPECT_NEAR(at<double>(bytes, 20), 5740.625, 10);
    EXPECT_NEAR(at<double>(bytes, 44), 5121.875, 10);

    program.send("m2offset 0");
    ASSERT_TRUE(program.waitForLine("m2offset 0"));
    EXPECT_EQ(program.ask({"*CTLSTOP"}), QStringList{"ACK"});
}
