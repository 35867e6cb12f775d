// The M2 Real Time calibration between two instances: the one that measures the accessory image
// asks the other, which watches the beam at the lens, for its diameters; the fit's z scales and
// M2 stay with the image that is saved. The caller is the linked instance's inlet, standing in
// for the parameters page and the accessory step.

#include "e2e/RunningProgram.h"
#include "files/ImageFile.h"
#include "resources/CommandIds.h"

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;
using lumetra::e2e::RunningProgram;

const QString kM2Pipe = QStringLiteral("pipe_M2_lumetra");

// The camera at the lens sees a 400 x 300 pixel beam; the accessory camera's beam is not used.
std::string scenario(const char* serial, int major, int minor) {
    return std::string(R"({"devices": [{"state": "camera", "serial": ")") + serial +
           R"(", "sensor": "4MP", "speed": "super", "beam": {"x": 1024, "y": 1024, "major": )" +
           std::to_string(major) + R"(, "minor": )" + std::to_string(minor) +
           R"(, "angle": 0, "counts_per_ms": 40, "background": 0, "noise": 0, "seed": 1}}]})";
}

// Five spots 180 columns apart; the first two narrow by 40 um.
const QString kSpots = "m2fit 200:400:400 380:360:360 560:352:352 740:360:360 920:384:384";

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

// ((DX0 - DX1) / 1e6) L / (((U - DX0) / 1e6) dz), dz = 5.5 um x 180 columns.
double realTimeScale(double lensDiameter) {
    return (40e-6 * 0.120) / (((lensDiameter - 400.0) / 1e6) * (5.5 * 180 / 1e6));
}

} // namespace

TEST(M2LensCalibrationE2E, RealTimeScaleComesFromTheOtherInstanceAndStaysWithTheImage) {
    QTemporaryDir shared;
    ASSERT_TRUE(shared.isValid());
    ASSERT_TRUE(QFile::setPermissions(shared.path(),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    RunningProgram accessory(scenario("111111", 200, 150),
                             {.linked = true, .runtimeDir = shared.path()});
    ASSERT_TRUE(accessory.started());
    ASSERT_TRUE(accessory.waitForLine("ready"));
    ASSERT_TRUE(accessory.waitForPipe());
    RunningProgram atLens(scenario("222222", 400, 300),
                          {.pipelineOn = false, .linked = true, .runtimeDir = shared.path()});
    ASSERT_TRUE(atLens.started());
    ASSERT_TRUE(atLens.waitForLine("ready"));
    ASSERT_TRUE(atLens.command(ID_M2_SEND_DIAMETER));
    ASSERT_TRUE(atLens.waitForPipe(kM2Pipe));
    ASSERT_EQ(atLens.askUntil("*CAM", {"222222"}, kM2Pipe), QStringList{"222222"});
    ASSERT_EQ(atLens.settledDiameters(kM2Pipe).size(), 2);
    // Held on its last image, it answers the same diameters to the test and to the fit.
    ASSERT_EQ(atLens.ask({"*CTLSTOP", "*DACTBACK"}, 20000, kM2Pipe), (QStringList{"ACK", "ERR"}));

    // The accessory instance holds still on one image.
    ASSERT_EQ(accessory.askUntil("*CAM", {"111111"}), QStringList{"111111"});
    ASSERT_EQ(accessory.askUntil("*DACTBACK", {"ACK"}), QStringList{"ACK"});
    ASSERT_EQ(accessory.ask({"*CTLSTOP"}), QStringList{"ACK"});

    accessory.send("m2mode realtime");
    ASSERT_TRUE(accessory.waitForLine("done m2mode realtime"));
    accessory.send("m2calibrate 532 200 120");
    ASSERT_EQ(accessory.waitForLine("m2calibrate "), QString("m2calibrate active"));
    // The diameters the fit gets are the other instance's.
    accessory.send("m2x");
    const auto u = accessory.waitForLine("m2x ");
    accessory.send("m2y");
    const auto v = accessory.waitForLine("m2y ");
    ASSERT_TRUE(u && v);
    const double U = u->mid(4).toDouble();
    const double V = v->mid(4).toDouble();
    EXPECT_NEAR(U, 400 * 5.5, 400 * 5.5 * 0.01);
    EXPECT_NEAR(V, 300 * 5.5, 300 * 5.5 * 0.01);

    accessory.send(kSpots);
    const auto fit = accessory.waitForLine("m2fit ");
    ASSERT_TRUE(fit);
    const QStringList f = fit->split(' ');
    ASSERT_EQ(f.size(), 6) << fit->toStdString();
    EXPECT_EQ(f[1], "valid");
    EXPECT_NEAR(f[2].toDouble(), realTimeScale(U), realTimeScale(U) * 1e-6);
    EXPECT_NEAR(f[3].toDouble(), realTimeScale(V), realTimeScale(V) * 1e-6);

    // The saved image keeps the fit.
    ASSERT_EQ(accessory.ask({"*CTLIMGSAVE"}), QStringList{"ACK"});
    const fs::path quick = onlyImageFile(accessory.path("home").toStdString());
    ASSERT_FALSE(quick.empty());
    const auto saved = lumetra::files::readImageFile(quick);
    ASSERT_TRUE(saved.ok) << saved.error;
    const CImageRecord& image = saved.buffer.GetAt(0);
    EXPECT_NEAR(image.m_lensCal1, f[2].toDouble(), f[2].toDouble() * 1e-8);
    EXPECT_NEAR(image.m_m2X, f[4].toDouble(), std::abs(f[4].toDouble()) * 1e-8);
    EXPECT_EQ(image.m_lensCal0, 532.0f);
    EXPECT_EQ(image.m_lensCal4, 120.0);

    // The other instance stops serving: the next fit resets the calibration and writes nothing.
    ASSERT_TRUE(atLens.command(ID_M2_SEND_DIAMETER));
    accessory.send(kSpots);
    const auto reset = accessory.waitForLine("m2fit ");
    ASSERT_TRUE(reset);
    const QStringList r = reset->split(' ');
    ASSERT_EQ(r.size(), 6) << reset->toStdString();
    EXPECT_EQ(r[1], "reset");
    EXPECT_EQ(r[2], f[2]);
    EXPECT_EQ(r[4], f[4]);
    bool told = false;
    for (const QString& line : accessory.output()) {
        told = told || line.startsWith("box Communication between this camera and the other");
    }
    EXPECT_TRUE(told);
}
