// The frame rate through libusb over the emulated usbfs, beside the simulated bus in the same run:
// the same camera model streams the same frames at a 1 ms exposure on both roads, so their ratio
// is what the libusb road adds (libusb's transfers, the usbfs requests and their copies).
#include "bench/FrameStream.h"
#include "camera/usb/LibusbBackend.h"
#include "simulators/SimulatedBus.h"
#include "simulators/SimulatorScenario.h"
#include "simulators/UsbfsTestbed.h"

#include <benchmark/benchmark.h>

#include <algorithm>

namespace {

using lumetra::simulators::UsbfsTestbed;

// The libusb road needs the emulation's preload library in this program.
const bool kPreloaded = (UsbfsTestbed::reexecPreloaded(), UsbfsTestbed::preloaded());

} // namespace

static void BM_SimulatedBusFrame(benchmark::State& state) {
    lumetra::bench::streamFrames(state, lumetra::simulators::SimulatedBus::createDefault());
}

static void BM_LibusbFrame(benchmark::State& state) {
    if (!kPreloaded) {
        state.SkipWithError("the usbfs emulation's preload library is not loaded");
        return;
    }
    UsbfsTestbed testbed;
    for (const auto& device : lumetra::simulators::SimulatorScenario::defaultScenario().devices) {
        testbed.addDevice(device);
    }
    std::string error;
    auto backend = lumetra::usb::LibusbBackend::create(error);
    if (!backend) {
        state.SkipWithError(error.c_str());
        return;
    }
    const auto before = testbed.requests();
    lumetra::bench::streamFrames(state, backend);
    // Where the road costs: usbfs requests and the URB bytes the emulation copies, per frame.
    const auto after = testbed.requests();
    const double frames = static_cast<double>(std::max<std::int64_t>(1, state.iterations() + 1));
    state.counters["urbs/frame"] = static_cast<double>(after.submitted - before.submitted) / frames;
    state.counters["emptyReaps/frame"] =
        static_cast<double>(after.emptyReaps - before.emptyReaps) / frames;
    state.counters["MBcopied/frame"] =
        static_cast<double>(after.urbBytesCopied - before.urbBytesCopied) / frames / 1e6;
}

BENCHMARK(BM_SimulatedBusFrame)
    ->ArgName("request")
    ->Arg(16384)
    ->Arg(1024)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibusbFrame)
    ->ArgName("request")
    ->Arg(16384)
    ->Arg(1024)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
