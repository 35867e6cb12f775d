// The crosshair profile and beam tracking pages of the running program, read through its remote
// pipe: a round beam that jumps between two centres 40 pixels apart, frame by frame. The program
// is the linked instance, whose inlet counts the frames processed.

#include "e2e/RunningProgram.h"

#include <QRegularExpression>
#include <QStringList>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <optional>
#include <thread>

namespace {

using lumetra::e2e::RunningProgram;

// 400 pixels 1/e2 diameter: a 1100 um radius at 5.5 um; x 1004 and 1044 are -110 and +110 um
// (give or take the half pixel of the sensor's centre) from the middle.
const char* kMovingBeam = R"({"devices": [{"state": "camera", "serial": "654321",
    "sensor": "4MP", "speed": "super",
    "beam": {"x": 1024, "y": 1024, "major": 400, "minor": 400, "angle": 0,
             "counts_per_ms": 40, "background": 0, "noise": 0, "seed": 1,
             "path": [[1004, 1024], [1044, 1024]]}}]})";

double number(const QStringList& reply) {
    bool ok = false;
    const double value = reply.size() == 1 ? reply[0].toDouble(&ok) : NAN;
    return ok ? value : NAN;
}

// The frames the program has processed so far, as its inlet counts them.
std::optional<unsigned long long> framesProcessed(RunningProgram& program) {
    program.send("frames");
    const auto line = program.waitForLine("frames ");
    if (!line) {
        return std::nullopt;
    }
    bool ok = false;
    const unsigned long long frames = line->section(' ', 1, 1).toULongLong(&ok);
    return ok ? std::optional(frames) : std::nullopt;
}

} // namespace

TEST(GraphPagesE2E, ProfilesAndTrackingOfAMovingBeam) {
    RunningProgram program(kMovingBeam, {.linked = true, .runtimeDir = {}});
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(program.waitForLine("ready"));
    ASSERT_TRUE(program.waitForPipe());
    ASSERT_EQ(program.askUntil("*CAM", {"654321"}), QStringList{"654321"});
    ASSERT_EQ(program.ask({"*CTLSTART", "*CTLZERO", "*ACTXYGAUSS"}),
              (QStringList{"ACK", "ACK", "ACK"}));
    ASSERT_EQ(program.settledDiameters().size(), 2) << "the peak never came below saturation";

    // The Y arm crosses the beam's centre row at 1024 pixels from its start.
    const QRegularExpression equation(R"(^Gaussian fit Eq: Aexp\[-2\(\[x-(\d+)\]/(\d+)\)\^2\]$)");
    QRegularExpressionMatch match;
    ASSERT_TRUE(program.pollUntil([&] {
        match = equation.match(program.ask({"*MEAEQUY"}).value(0));
        return match.hasMatch() && match.captured(1).toInt() > 0;
    })) << "no fit equation";
    EXPECT_NEAR(match.captured(1).toInt(), 5632, 6);
    EXPECT_NEAR(match.captured(2).toInt(), 1100, 11);
    EXPECT_GE(number(program.ask({"*MEAGFITY"})), 99.0);

    // Every measured frame adds its centre, so the wait is bounded in frames, whatever the rate
    // (a sanitized program on a loaded machine processes one or two a second): 200 centres must
    // have come before 400 more frames are processed. Only a program that processes no frame at
    // all for a minute ends the wait by the clock.
    const auto first = framesProcessed(program);
    ASSERT_TRUE(first) << "the program does not count its frames";
    unsigned long long frames = *first;
    auto lastFrameAt = std::chrono::steady_clock::now();
    for (double tracked = 0;
         (tracked = number(program.ask({"*MEANSMPL"}))) < 200 || std::isnan(tracked);) {
        const auto now = framesProcessed(program);
        ASSERT_TRUE(now) << "the program ended or stopped answering; " << tracked
                         << " tracked centres";
        if (*now != frames) {
            frames = *now;
            lastFrameAt = std::chrono::steady_clock::now();
        }
        ASSERT_LT(frames - *first, 400u)
            << "fewer than 200 tracked centres (" << tracked << ") after 400 frames processed";
        ASSERT_LT(std::chrono::steady_clock::now() - lastFrameAt, std::chrono::seconds(60))
            << "no frame processed for a minute; " << tracked << " tracked centres";
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_EQ(program.ask({"*CTLSTOP"}), QStringList{"ACK"});
    // Once the measurements still on their way have arrived, the history stays as it is.
    QStringList samples = program.ask({"*MEANSMPL"});
    ASSERT_TRUE(program.pollUntil([&] {
        const QStringList again = program.ask({"*MEANSMPL"});
        const bool same = again == samples;
        samples = again;
        return same;
    }));
    const double n = number(samples);
    ASSERT_GE(n, 200);
    SCOPED_TRACE(testing::Message() << n << " samples");
    EXPECT_NEAR(number(program.ask({"*MEABEAMX"})), 0.0, 3.0 + 110.0 / n);
    const double deltaX = 440.0 * std::sqrt(n / (n - 1));
    EXPECT_NEAR(number(program.ask({"*MEADELTX"})), deltaX, deltaX * 0.01);
    EXPECT_LT(number(program.ask({"*MEADELTY"})), 1.0);
    EXPECT_NEAR(number(program.ask({"*MEAAZMTH"})), 0.0, 0.01);
    EXPECT_NEAR(number(program.ask({"*MEARMS"})), 110.0, 1.1);
}
