// PC-Lumetra under test, driven through its remote-control pipe by lumetra_pipe_client, as another
// program would drive it. Each test runs the real program with private home, data, config and
// runtime folders, "pipeline_on" set and the simulated USB bus.

#include "e2e/RunningProgram.h"

#include <QImage>
#include <QRegularExpression>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using lumetra::e2e::RunningProgram;

struct Exchange {
    const char* request;
    const char* reply;
};

QStringList requestsOf(const std::vector<Exchange>& table) {
    QStringList out;
    for (const auto& e : table) {
        out << e.request;
    }
    return out;
}

QStringList repliesOf(const std::vector<Exchange>& table) {
    QStringList out;
    for (const auto& e : table) {
        out << e.reply;
    }
    return out;
}

} // namespace

TEST(RemoteControlE2E, AnswersWithoutACamera) {
    RunningProgram program(R"({"devices": []})", false);
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(program.waitForPipe());
    const std::vector<Exchange> table = {
        {"*VER", "Version 1.08.04"}, // requests are upper-cased
        {"*ver", "Version 1.08.04"},
        {"*NOSUCHCMD", "ERR"},
        {"*MD", "ERR"}, // shorter than a command
        {"*CTLSTART", "ERR"},
        {"*CTLIMGSAVE", "ERR"},
        {"*CTLSTOP", "ERR"},
    };
    EXPECT_EQ(program.ask(requestsOf(table)), repliesOf(table));
    // A second connection is served as well.
    EXPECT_EQ(program.ask({"*VER"}), QStringList{"Version 1.08.04"});
}

// A developer who asks for full allocation stacks in the shell the tests run from still gets a
// program that paints, answers the commands that need its GUI thread and ends when its window is
// closed.
TEST(RemoteControlE2E, AnswersWhenTheShellAsksForFullAllocationStacks) {
    const QByteArray saved = qgetenv("ASAN_OPTIONS");
    qputenv("ASAN_OPTIONS", saved + (saved.isEmpty() ? "" : ":") + "fast_unwind_on_malloc=0");
    RunningProgram program(R"({"devices": []})", false);
    if (saved.isEmpty()) {
        qunsetenv("ASAN_OPTIONS");
    } else {
        qputenv("ASAN_OPTIONS", saved);
    }
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(program.waitForPipe());
    EXPECT_EQ(program.ask({"*CTLSTART", "*CTLSTOP", "*VER"}),
              (QStringList{"ERR", "ERR", "Version 1.08.04"}));
}

namespace {

// A 2048 × 2048 camera with an axis-aligned beam, 400 × 300 pixels (1/e² and second-moment
// diameters alike) at the sensor centre, no background and no noise.
const char* kBeamScenario = R"({"devices": [{"state": "camera", "serial": "654321",
    "sensor": "4MP", "speed": "super",
    "beam": {"x": 1024, "y": 1024, "major": 400, "minor": 300, "angle": 0,
             "counts_per_ms": 40, "background": 0, "noise": 0, "seed": 1}}]})";

bool isNumber(const QString& text, bool integer) {
    bool ok = false;
    if (integer) {
        text.toLongLong(&ok);
    } else {
        text.toDouble(&ok);
    }
    return ok;
}

std::vector<fs::path> filesUnder(const fs::path& folder, const std::string& extension) {
    std::vector<fs::path> found;
    if (fs::exists(folder)) {
        for (const auto& entry : fs::recursive_directory_iterator(folder)) {
            if (entry.is_regular_file() && entry.path().extension() == extension) {
                found.push_back(entry.path());
            }
        }
    }
    return found;
}

} // namespace

namespace {

// The names of the program's threads, as /proc shows them, one a thread.
std::vector<std::string> threadNames(qint64 pid) {
    std::vector<std::string> names;
    const fs::path tasks = fs::path("/proc") / std::to_string(pid) / "task";
    std::error_code error;
    for (const auto& task : fs::directory_iterator(tasks, error)) {
        std::string name;
        std::getline(std::ifstream(task.path() / "comm"), name);
        names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

// Every thread the program starts carries a name: of the threads with the program's own name
// only the main one is left, and the road of a streamed frame shows in /proc.
TEST(RemoteControlE2E, ThreadsOfAStreamingCameraCarryNames) {
    RunningProgram program(kBeamScenario, true);
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(program.waitForPipe());
    ASSERT_EQ(program.askUntil("*CAM", {"654321"}), QStringList{"654321"});
    ASSERT_EQ(program.ask({"*CTLSTART", "*DIS2D"}), (QStringList{"ACK", "ACK"}));
    ASSERT_EQ(program.settledDiameters().size(), 2);

    const std::vector<std::string> names = threadNames(program.pid());
    std::string shown;
    for (const auto& name : names) {
        shown += name + "; ";
    }
    SCOPED_TRACE(shown);
    std::string main;
    std::getline(std::ifstream("/proc/" + std::to_string(program.pid()) + "/comm"), main);
    // ThreadSanitizer's runtime starts a thread of its own before main(), named as the program
    // (the test programs are built with the same sanitizer as the program they drive).
#if defined(__SANITIZE_THREAD__)
    constexpr long kUnnamed = 2;
#else
    constexpr long kUnnamed = 1;
#endif
    EXPECT_EQ(std::count(names.begin(), names.end(), main), kUnnamed);
    for (const char* expected : {"grab", "processing", "pipe", "redraw", "sim-camera"}) {
        EXPECT_NE(std::find(names.begin(), names.end(), expected), names.end()) << expected;
    }
    EXPECT_EQ(program.ask({"*CTLSTOP"}), QStringList{"ACK"});
}

// A client that sends a measurement setting the moment "*CAM" names the camera: the search has
// listed the camera, but the connection, which loads the camera's settings (the 1/e² definition
// here), may still be to come. The setting the pipe acknowledged holds once the camera measures:
// 4σ, the only definition with an effective diameter.
TEST(RemoteControlE2E, SettingSentAsSoonAsTheCameraIsNamedHoldsAfterTheConnection) {
    RunningProgram program(kBeamScenario, true);
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(program.waitForPipe());
    QStringList replies;
    ASSERT_TRUE(program.pollUntil([&] {
        replies = program.ask({"*CAM", "*CTL4SIG"}, 20000);
        return !replies.isEmpty() && replies[0] == "654321";
    }));
    ASSERT_EQ(replies, (QStringList{"654321", "ACK"}));

    ASSERT_EQ(program.settledDiameters().size(), 2) << "the peak never came below saturation";
    QStringList effective;
    program.pollUntil(
        [&] {
            effective = program.ask({"*MEAEFFDIA"}, 5000);
            return effective.size() == 1 && effective[0].toDouble() > 0;
        },
        20s);
    EXPECT_TRUE(effective.size() == 1 && effective[0].toDouble() > 0)
        << "effective diameter " << effective.join(' ').toStdString()
        << ": the definition is no longer 4 sigma";
    EXPECT_EQ(program.ask({"*CTLSTOP"}), QStringList{"ACK"});
}

TEST(RemoteControlE2E, StreamingCameraAnswersWithItsBeam) {
    RunningProgram program(kBeamScenario, true);
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(program.waitForPipe());
    // The camera is found and connected after the server has started.
    ASSERT_EQ(program.askUntil("*CAM", {"654321"}), QStringList{"654321"});
    ASSERT_EQ(program.ask({"*CTLSTART", "*CTLSTART"}), (QStringList{"ACK", "ACK"}));

    const QStringList diameters = program.settledDiameters();
    ASSERT_EQ(diameters.size(), 2) << "the peak never came below saturation";
    struct Expected {
        QString reply;
        double um;
    };
    for (const auto& [reply, um] :
         {Expected{diameters[0], 400 * 5.5}, Expected{diameters[1], 300 * 5.5}}) {
        SCOPED_TRACE(reply.toStdString());
        EXPECT_TRUE(QRegularExpression(R"(^\d+\.\d{6}$)").match(reply).hasMatch());
        EXPECT_NEAR(reply.toDouble(), um, um * 0.01);
    }

    // A streamed frame reaches the 2D view: its exported picture shows the beam at the centre
    // over the dark background of the corners.
    ASSERT_EQ(program.ask({"*DIS2D"}), QStringList{"ACK"});
    const QString picture = program.path("home") + "/Documents/Norvexa/lumetra.bmp";
    QImage shown;
    const auto shownBy = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < shownBy) {
        if (program.ask({"*CTLBMPSAVE"}) == QStringList{"ACK"} && shown.load(picture) &&
            shown.pixel(shown.width() / 2, shown.height() / 2) != shown.pixel(2, 2)) {
            break;
        }
        std::this_thread::sleep_for(100ms);
    }
    ASSERT_FALSE(shown.isNull());
    EXPECT_NE(shown.pixel(shown.width() / 2, shown.height() / 2), shown.pixel(2, 2));
    EXPECT_EQ(shown.pixel(2, 2), shown.pixel(shown.width() - 3, shown.height() - 3));

    const QStringList replies = program.ask({"*MEAEFFDIA", "*CTLETMANU", "*SNDMAN500"});
    ASSERT_EQ(replies.size(), 3);
    EXPECT_TRUE(isNumber(replies[0], false)) << replies[0].toStdString();
    EXPECT_EQ(replies.mid(1), (QStringList{"ACK", "ACK"}));
    // The exposure read back is the one of the latest measured frame.
    QStringList exposure;
    const auto exposedBy = std::chrono::steady_clock::now() + 60s;
    while (exposure != QStringList{"5.000"} && std::chrono::steady_clock::now() < exposedBy) {
        std::this_thread::sleep_for(100ms);
        exposure = program.ask({"*MEAEXPTIME"});
    }
    EXPECT_EQ(exposure, QStringList{"5.000"});
    // A 16 MB record written, then the capture stopped: a sanitized program on a loaded machine
    // may take longer than the usual 20 s for either.
    EXPECT_EQ(program.ask({"*CTLIMGSAVE", "*CTLSTOP"}, 90000), (QStringList{"ACK", "ACK"}));
    const auto saved =
        filesUnder(fs::path(program.path("home").toStdString()) / "Documents/Norvexa", ".lmt");
    ASSERT_EQ(saved.size(), 1u);
    // A count of 1 and one full 2048 × 2048 record.
    EXPECT_GT(fs::file_size(saved[0]), 4u + 2048u * 2048u * 4u);
}

// Manual exposure asked for over the pipe right after start-up holds when the beam goes dark: the
// automatic exposure, were it still running behind the set-up page's radios, would lengthen the
// exposure towards 200 ms on dark frames.
TEST(RemoteControlE2E, ManualExposureAfterStartUpHoldsOnADarkBeam) {
    RunningProgram program(kBeamScenario, {.linked = true});
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(program.waitForLine("ready"));
    ASSERT_TRUE(program.waitForPipe());
    // Asked for as soon as the camera takes it, and again once frames flow.
    ASSERT_EQ(program.askUntil("*CTLETMANU", {"ACK"}), QStringList{"ACK"});
    ASSERT_EQ(program.ask({"*SNDMAN5000"}), QStringList{"ACK"});
    ASSERT_EQ(program.askUntil("*DACTBACK", {"ACK"}), QStringList{"ACK"});
    ASSERT_EQ(program.ask({"*CTLETMANU", "*SNDMAN5000"}), (QStringList{"ACK", "ACK"}));
    ASSERT_EQ(program.askUntil("*MEAEXPTIME", {"50.000"}), QStringList{"50.000"});

    program.send("beam off");
    ASSERT_TRUE(program.waitForLine("beam off"));
    int dark = 0;
    ASSERT_TRUE(program.pollUntil([&] {
        const QStringList peak = program.ask({"*MEAPKSAT"}, 5000);
        dark = !peak.isEmpty() && peak[0].toDouble() < 3.0 ? dark + 1 : 0;
        return dark == 2;
    }));
    // Some 40 dark frames at 50 ms: many decisions of the automatic exposure, were it on.
    const auto until = std::chrono::steady_clock::now() + 2s;
    while (std::chrono::steady_clock::now() < until) {
        ASSERT_EQ(program.ask({"*MEAEXPTIME"}), QStringList{"50.000"});
        std::this_thread::sleep_for(100ms);
    }
}
