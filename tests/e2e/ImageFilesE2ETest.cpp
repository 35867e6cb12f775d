// The whole program with a simulated camera: a background taken over the pipe makes the
// diameters right, a quick save holds the subtracted image, and an image saved and opened again
// brings back its caption, its settings and its measurement.

#include "e2e/RunningProgram.h"
#include "files/ImageFile.h"
#include "resources/CommandIds.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

using lumetra::e2e::RunningProgram;
namespace fs = std::filesystem;

// A 400 x 300 pixel beam on a background of 40 counts, without noise.
const std::string kScenario =
    R"({"devices": [{"state": "camera", "serial": "654321", "sensor": "4MP", "speed": "super",
        "beam": {"x": 1024, "y": 1024, "major": 400, "minor": 300, "angle": 0,
                 "counts_per_ms": 40, "background": 40, "noise": 0, "seed": 1}}]})";

constexpr double kPixelUm = 5.5;

bool near(const QString& value, double expected, double tolerance) {
    bool ok = false;
    const double v = value.toDouble(&ok);
    return ok && std::fabs(v - expected) <= tolerance * expected;
}

fs::path onlyImageFile(const fs::path& folder, const char* extension = ".lmt") {
    fs::path found;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().extension() == extension) {
            found = it->path();
        }
    }
    return found;
}

} // namespace

TEST(ImageFilesE2E, BackgroundOverThePipeThenSaveAndOpenBringTheMeasurementBack) {
    RunningProgram program(kScenario, {.linked = true});
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(program.waitForLine("ready"));
    ASSERT_TRUE(program.waitForPipe());
    ASSERT_EQ(program.askUntil("*CAM", {"654321"}), QStringList{"654321"});
    // "*DACTBACK" answers "ACK" once capture runs (subtraction is off: it changes nothing).
    ASSERT_EQ(program.askUntil("*DACTBACK", {"ACK"}), QStringList{"ACK"});
    ASSERT_EQ(program.ask({"*CTLETMANU", "*SNDMAN5000", "*CTL4SIG"}),
              (QStringList{"ACK", "ACK", "ACK"}));

    // Dark frames: only the background's 40 counts.
    program.send("beam off");
    ASSERT_TRUE(program.waitForLine("beam off"));
    int dark = 0;
    ASSERT_TRUE(program.pollUntil([&] {
        const QStringList peak = program.ask({"*MEAPKSAT"}, 5000);
        const double value = peak.isEmpty() ? -1.0 : peak[0].toDouble();
        dark = value >= 0 && value < 3.0 ? dark + 1 : 0;
        return dark == 2;
    }));
    ASSERT_EQ(program.ask({"*ACTBACK"}), QStringList{"ACK"});
    // Taken and subtracted: nothing is left of the dark frames.
    ASSERT_TRUE(program.pollUntil([&] {
        const QStringList peak = program.ask({"*MEAPKSAT"}, 5000);
        return !peak.isEmpty() && peak[0].toDouble() == 0.0;
    }));

    program.send("beam on");
    ASSERT_TRUE(program.waitForLine("beam on"));
    QStringList diameters;
    ASSERT_TRUE(program.pollUntil([&] {
        diameters = program.ask({"*GV4", "*GV5"}, 5000);
        return diameters.size() == 2 && near(diameters[0], 400 * kPixelUm, 0.01) &&
               near(diameters[1], 300 * kPixelUm, 0.01);
    })) << diameters.join(' ').toStdString();

    // The quick save writes the subtracted image: the corner is background only, now 0.
    ASSERT_EQ(program.ask({"*CTLIMGSAVE"}), QStringList{"ACK"});
    const fs::path quick = onlyImageFile(program.path("home").toStdString());
    ASSERT_FALSE(quick.empty());
    const auto saved = lumetra::files::readImageFile(quick);
    ASSERT_TRUE(saved.ok) << saved.error;
    EXPECT_EQ(saved.buffer.GetAt(0).m_pixels.front(), 0);
    // Every image taken from the camera names it: the quick save, the text save and the
    // background.
    EXPECT_EQ(saved.buffer.GetAt(0).m_serialNumber, "654321");
    ASSERT_EQ(program.ask({"*CTLTXTSAVE"}), QStringList{"ACK"});
    const fs::path text = onlyImageFile(program.path("home").toStdString(), ".txt");
    ASSERT_FALSE(text.empty());
    {
        std::ifstream in(text, std::ios::binary);
        const std::string content((std::istreambuf_iterator<char>(in)), {});
        EXPECT_NE(content.find("Serial Number: 654321\r\n"), std::string::npos) << content;
    }
    const QString background = program.path("background.lmt");
    program.send("file " + background);
    ASSERT_TRUE(program.waitForLine("queued file"));
    ASSERT_TRUE(program.command(ID_RIBBON_SAVE_BG));
    const auto darkFile = lumetra::files::readImageFile(background.toStdString());
    ASSERT_TRUE(darkFile.ok) << darkFile.error;
    EXPECT_EQ(darkFile.buffer.GetAt(0).m_serialNumber, "654321");

    // Smoothing on, capture stopped: the image to keep.
    ASSERT_EQ(program.ask({"*ACTSMOOTF", "*CTLSTOP"}), (QStringList{"ACK", "ACK"}));
    const QStringList kept = program.ask({"*GV4", "*GV5"});
    ASSERT_EQ(kept.size(), 2);
    EXPECT_TRUE(near(kept[0], 400 * kPixelUm, 0.01)) << kept[0].toStdString();

    const QString file = program.path("beam.lmt");
    program.send("file " + file);
    ASSERT_TRUE(program.waitForLine("queued file"));
    ASSERT_TRUE(program.command(ID_RIBBON_SAVE_CURRENT));
    const auto beam = lumetra::files::readImageFile(file.toStdString());
    ASSERT_TRUE(beam.ok) << beam.error;
    EXPECT_EQ(beam.buffer.GetAt(0).m_exposureMs, 50.0f);

    // Another definition, exposure and smoothing state.
    ASSERT_EQ(program.ask({"*CTLFWHM", "*SNDMAN1000", "*ACTSMOOTF"}),
              (QStringList{"ACK", "ACK", "ACK"}));
    ASSERT_NE(program.ask({"*GV4"}), QStringList{kept[0]});
    ASSERT_EQ(program.ask({"*MEAEXPTIME"}), QStringList{"10.000"});

    program.send("file " + file);
    ASSERT_TRUE(program.waitForLine("queued file"));
    ASSERT_TRUE(program.command(ID_RIBBON_OPEN_FILE));
    program.send("title");
    EXPECT_EQ(program.waitForLine("title "), QString("title PC-Lumetra - 654321 : beam.lmt"));
    // The measurement of the saved, smoothed image, not filtered a second time.
    EXPECT_EQ(program.ask({"*GV4", "*GV5"}), kept);
    // The camera takes the image's exposure back.
    EXPECT_EQ(program.ask({"*MEAEXPTIME"}), QStringList{"50.000"});

    // The quick save opened again names its camera in the caption.
    program.send(QString::fromStdString("file " + quick.string()));
    ASSERT_TRUE(program.waitForLine("queued file"));
    ASSERT_TRUE(program.command(ID_RIBBON_OPEN_FILE));
    program.send("title");
    EXPECT_EQ(program.waitForLine("title "),
              QString::fromStdString("title PC-Lumetra - 654321 : " + quick.filename().string()));

    // A file an older save wrote without a serial names no camera; saved again, it takes the
    // camera's serial as a "000000" image does.
    CImageRecord unnamed = saved.buffer.GetAt(0);
    unnamed.m_serialNumber.clear();
    const QString older = program.path("older.lmt");
    lumetra::files::writeSingleImage(older.toStdString(), unnamed);
    program.send("file " + older);
    ASSERT_TRUE(program.waitForLine("queued file"));
    ASSERT_TRUE(program.command(ID_RIBBON_OPEN_FILE));
    program.send("title");
    EXPECT_EQ(program.waitForLine("title "), QString("title PC-Lumetra - 000000 : older.lmt"));
    const QString resaved = program.path("resaved.lmt");
    program.send("file " + resaved);
    ASSERT_TRUE(program.waitForLine("queued file"));
    ASSERT_TRUE(program.command(ID_RIBBON_SAVE_CURRENT));
    const auto again = lumetra::files::readImageFile(resaved.toStdString());
    ASSERT_TRUE(again.ok) << again.error;
    EXPECT_EQ(again.buffer.GetAt(0).m_serialNumber, "654321");

    for (const QString& line : program.output()) {
        EXPECT_FALSE(line.startsWith("box ")) << line.toStdString();
    }
    EXPECT_EQ(program.close(), 0);
}
