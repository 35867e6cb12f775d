#include "bench/FrameStream.h"
#include "simulators/SimulatedBus.h"

#include <benchmark/benchmark.h>

// One 2048 x 2048 frame of the default simulated camera (noisy beam, 1 ms exposure) asked for,
// rendered and streamed through the kit with sixteen transfers queued, as the grab thread reads
// it. The argument is the request length: the SuperSpeed packet size with turbo, a sixteenth of
// it without. Real time, since the simulator renders on its own thread.
static void BM_SimulatedFrame(benchmark::State& state) {
    lumetra::bench::streamFrames(state, lumetra::simulators::SimulatedBus::createDefault());
}
BENCHMARK(BM_SimulatedFrame)
    ->ArgName("request")
    ->Arg(16384)
    ->Arg(1024)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
