#include "bench/MeasuringHost.h"
#include "camera/CCameraDevice.h"
#include "camera/FramePipeline.h"
#include "camera/ProcessingState.h"
#include "camera/ProcessingThread.h"
#include "camera/usb/UsbBackend.h"
#include "simulators/SimulatedBus.h"
#include "tests/support/NullProcessingThreadHost.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

using lumetra::simulators::SimulatedBus;

// The processing thread's pipeline with both analysis passes; counts the processed frames.
class CountingHost : public lumetra::test::NullProcessingThreadHost {
public:
    CountingHost(CCameraDevice& camera, ProcessingState& state)
        : m_camera(camera), m_state(state) {}

    FrameResult processFrame() override {
        const FrameResult result = m_pipeline.Process(m_camera, m_state, m_measure);
        if (result != FrameResult::NoNewFrame) {
            std::lock_guard lock(m_mutex);
            ++m_processed;
            m_changed.notify_all();
        }
        return result;
    }

    // Waits until `n` frames have been processed since the start; false after 20 s without one.
    bool waitFor(long n) {
        std::unique_lock lock(m_mutex);
        long seen = m_processed;
        while (m_processed < n) {
            if (!m_changed.wait_for(lock, std::chrono::seconds(20),
                                    [&] { return m_processed != seen; })) {
                return false;
            }
            seen = m_processed;
        }
        return true;
    }

private:
    CCameraDevice& m_camera;
    ProcessingState& m_state;
    FramePipeline m_pipeline;
    MeasuringHost m_measure;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    long m_processed = 0;
};

} // namespace

// The whole acquisition road without the windows: the default simulated camera (2048 x 2048,
// noisy beam, SuperSpeed) at a 1 ms exposure, its grab thread and the processing thread with the
// pipeline and both analysis passes. One iteration is one processed frame; "fps" is the rate the
// program can keep up. The argument is turbo (1) or not (0). Real time: three threads take part.
static void BM_SimulatedStream(benchmark::State& state) {
    lumetra::usb::UsbBackend::setActive(SimulatedBus::createDefault());
    {
        CCameraDevice camera;
        if (!camera.Open(0, false)) {
            state.SkipWithError("the simulated camera did not open");
            return;
        }
        camera.m_turbo = state.range(0) != 0;
        camera.m_autoExposure = false;
        camera.m_exposure = 0.001f;
        camera.m_lpszRegisters.setExposure(0.001f, 12);
        ProcessingState frame;
        frame.m_imageBuffer.SetCapacity(10);
        frame.m_averagingBuffer.SetCapacity(10);
        CountingHost host(camera, frame);
        ProcessingThread processing(frame, host);

        camera.m_lpszRegisters[CameraControlBlock::kCommand] = 0;
        camera.m_grabStopRequest = false;
        camera.m_frameRequested = false;
        camera.StartCaptureThread();
        processing.Start(camera);
        // The buffers fill and the beam's shape is laid out before timing.
        long target = 12;
        if (!host.waitFor(target)) {
            state.SkipWithError("no frames from the simulated camera");
        } else {
            for (auto _ : state) {
                if (!host.waitFor(++target)) {
                    state.SkipWithError("the stream stopped");
                    break;
                }
            }
        }
        state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                   benchmark::Counter::kIsRate);
        state.counters["estimate"] = frame.m_framesPerSecond.load();
        camera.m_grabStopRequest = true;
        processing.RequestStop();
        processing.Join();
        camera.JoinCaptureThread();
    }
    lumetra::usb::UsbBackend::setActive(SimulatedBus::createEmpty());
}
BENCHMARK(BM_SimulatedStream)
    ->ArgName("turbo")
    ->Arg(1)
    ->Arg(0)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3.0);
