#pragma once

// One frame of the default camera asked for and streamed through the kit with sixteen transfers
// queued, as the grab thread reads it, on whichever bus is given.
#include "camera/usb/KitDevice.h"
#include "camera/usb/UsbBackend.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

namespace lumetra::bench {

constexpr int kSlots = 16;
constexpr std::size_t kFrameBytes = 2048 * 4096;

// A 12-bit full frame with 93 exposure lines: 1.004 ms.
inline std::array<std::uint8_t, 256> frameBlock(bool acquire) {
    std::array<std::uint8_t, 256> block{};
    block[1] = 0x00; // 2048 lines
    block[2] = 0x08;
    block[42] = 93;
    block[128] = acquire ? 1 : 0;
    block[134] = 1;
    block[140] = 1;
    return block;
}

inline bool send(lumetra::usb::CCyUSBEndPoint& out, std::array<std::uint8_t, 256> block) {
    int length = 256;
    return out.transfer(block.data(), length);
}

// Streams frames of the bus's first camera for the benchmark's iterations. The argument is the
// request length: the SuperSpeed packet size with turbo, a sixteenth of it without.
inline void streamFrames(benchmark::State& state, std::shared_ptr<lumetra::usb::UsbBackend> bus) {
    using namespace lumetra::usb;
    KitDevice device(bus);
    if (!device.isOpen()) {
        state.SkipWithError("the camera did not open");
        return;
    }
    CCyUSBEndPoint& in = *device.bulkInEndpoint();
    CCyUSBEndPoint& out = *device.bulkOutEndpoint();
    const int length = static_cast<int>(state.range(0));
    std::vector<Overlapped> overlapped(kSlots);
    std::vector<TransferContext> contexts(kSlots);
    std::vector<std::vector<std::uint8_t>> buffers(kSlots, std::vector<std::uint8_t>(length));
    for (int s = 0; s < kSlots; ++s) {
        contexts[s] = in.beginTransfer(buffers[s].data(), length, overlapped[s]);
    }
    std::vector<std::uint8_t> frame(kFrameBytes);
    int slot = 0;
    auto grab = [&] {
        send(out, frameBlock(true));
        std::size_t assembled = 0;
        while (assembled < kFrameBytes) {
            if (!in.waitForTransfer(overlapped[slot], 5000)) {
                return false;
            }
            int moved = length;
            if (!in.finishTransfer(buffers[slot].data(), moved, overlapped[slot], contexts[slot])) {
                return false;
            }
            std::copy_n(buffers[slot].begin(), moved, frame.begin() + assembled);
            assembled += static_cast<std::size_t>(moved);
            contexts[slot] = in.beginTransfer(buffers[slot].data(), length, overlapped[slot]);
            slot = (slot + 1) % kSlots;
        }
        send(out, frameBlock(false));
        return true;
    };
    // The first frame lays out the beam's shape once; only the frames after it are timed.
    if (!grab()) {
        state.SkipWithError("the first frame did not arrive");
        return;
    }
    for (auto _ : state) {
        if (!grab()) {
            state.SkipWithError("a frame did not arrive");
            break;
        }
        benchmark::DoNotOptimize(frame.data());
    }
    in.abort();
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kFrameBytes);
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

} // namespace lumetra::bench
