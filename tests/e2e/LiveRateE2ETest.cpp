// The live road of the running program: frames processed per second on the 2D and 3D pages and
// on a page without a picture, and the resident memory, at 1 ms exposure on the default
// 2048 x 2048 simulated camera. A measure, not a test of the suite (lumetra_live_rate, built with
// the benchmarks): it prints its figures, and fails only when frames stop or the exposure is not
// the one measured at.
//
// The renderer's and the allocator's memory keeps growing for a minute after a page is shown;
// LUMETRA_LIVE_RATE_SETTLE_SECONDS=N keeps each page running N seconds before its frames are
// counted, and the largest resident size seen on the page is printed beside the last one.

#include "e2e/RunningProgram.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>

namespace {

using lumetra::e2e::RunningProgram;

struct Sample {
    unsigned long long frames = 0;
    long long micros = 0;
    long residentKb = 0;
};

std::optional<Sample> sample(RunningProgram& program) {
    program.send("frames");
    const auto line = program.waitForLine("frames ");
    if (!line) {
        return std::nullopt;
    }
    Sample s;
    std::istringstream in(line->mid(7).toStdString());
    in >> s.frames >> s.micros >> s.residentKb;
    return s;
}

// Waits until `count` more frames than `from` have been processed; the last sample.
std::optional<Sample> framesAfter(RunningProgram& program, const Sample& from,
                                  unsigned long long count) {
    std::optional<Sample> now;
    program.pollUntil([&] { return (now = sample(program)) && now->frames >= from.frames + count; },
                      std::chrono::seconds(120));
    return now && now->frames >= from.frames + count ? now : std::nullopt;
}

TEST(LiveRate, EveryPageKeepsProcessingFramesAtOneMillisecond) {
    RunningProgram program(R"({"devices": [{"state": "camera", "sensor": "4MP"}]})",
                           RunningProgram::Options{.linked = true});
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(program.waitForLine("ready"));
    ASSERT_TRUE(program.waitForPipe());
    // The connection's start-up state (automatic exposure from 200 ms) is applied when the
    // capture starts, after the first pipe requests may already have been answered: the manual
    // 1 ms exposure is asked for once frames flow, and the frames must still show it later.
    const auto first = sample(program);
    ASSERT_TRUE(first);
    ASSERT_TRUE(framesAfter(program, *first, 1));
    const auto oneMillisecond = [&] {
        return program.ask({"*CTLETMANU", "*SNDMAN100", "*MEAEXPTIME"}, 5000) ==
               QStringList{"ACK", "ACK", "1.000"};
    };
    ASSERT_TRUE(program.pollUntil(oneMillisecond, std::chrono::seconds(120)));
    const auto manual = sample(program);
    ASSERT_TRUE(manual);
    ASSERT_TRUE(framesAfter(program, *manual, 5));
    ASSERT_EQ(program.ask({"*MEAEXPTIME"}, 5000), QStringList{"1.000"});

    const char* settle = std::getenv("LUMETRA_LIVE_RATE_SETTLE_SECONDS");
    const int settleSeconds = settle != nullptr ? std::clamp(std::atoi(settle), 0, 3600) : 0;
    const char* pages[] = {"Crosshair Display", "2D Display", "3D Display"};
    double rates[3] = {};
    long resident = 0;
    for (int round = 0; round < 1; ++round) {
        for (int p = 0; p < 3; ++p) {
            SCOPED_TRACE(pages[p]);
            const std::string tab = std::string("page ") + pages[p];
            program.send(QString::fromStdString(tab));
            ASSERT_TRUE(program.waitForLine(QString::fromStdString("done " + tab)));
            // The page settles in (its first draws, the buffers at their size) before counting.
            const auto start = sample(program);
            ASSERT_TRUE(start);
            long pagePeak = start->residentKb;
            for (int s = 0; s < settleSeconds; ++s) {
                std::this_thread::sleep_for(std::chrono::seconds(1));
                const auto now = sample(program);
                ASSERT_TRUE(now);
                pagePeak = std::max(pagePeak, now->residentKb);
            }
            const auto settled = framesAfter(program, *start, 20);
            ASSERT_TRUE(settled);
            const auto end = framesAfter(program, *settled, 150);
            ASSERT_TRUE(end);
            rates[p] = 1e6 * static_cast<double>(end->frames - settled->frames) /
                       static_cast<double>(end->micros - settled->micros);
            resident = std::max(resident, end->residentKb);
            pagePeak = std::max(pagePeak, end->residentKb);
            std::printf("%s: %.1f frames per second, resident %ld MiB (largest seen %ld MiB)\n",
                        pages[p], rates[p], end->residentKb / 1024, pagePeak / 1024);
            std::fflush(stdout);
        }
        std::printf("round %d: frames per second: crosshair page %.1f, 2D %.1f (%.0f %%), "
                    "3D %.1f (%.0f %%); resident %ld MiB\n",
                    round + 1, rates[0], rates[1], 100.0 * rates[1] / rates[0], rates[2],
                    100.0 * rates[2] / rates[0], resident / 1024);
    }
    // Still the manual exposure the rates were measured at.
    EXPECT_EQ(program.ask({"*MEAEXPTIME"}, 5000), QStringList{"1.000"});
    EXPECT_EQ(program.close(), 0);
}

} // namespace
