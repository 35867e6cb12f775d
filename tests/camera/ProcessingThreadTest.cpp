// The processing thread: its frame-rate estimate and exposure rules, and the thread itself on the
// simulated camera (start, stop, external trigger, a lost camera).
#include "camera/ProcessingThread.h"
#include "camera/CCameraDevice.h"
#include "camera/FramePipeline.h"
#include "camera/FramePipelineHost.h"
#include "camera/FrameRateEstimator.h"
#include "camera/ProcessingState.h"
#include "platform/NamedEvent.h"
#include "platform/ProgressSink.h"
#include "tests/camera/CountingProgress.h"
#include "tests/camera/SimulatedCameraTest.h"
#include "tests/support/Bounded.h"

#include "tests/support/CaseNames.h"
#include "tests/support/NullFramePipelineHost.h"
#include "tests/support/NullProcessingThreadHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <future>
#include <set>
#include <thread>

namespace {

using namespace std::chrono_literals;
using lumetra::simulators::BusSpeed;
using lumetra::simulators::DeviceScenario;
using lumetra::simulators::SensorKind;

// --- Frame rate
// -----------------------------------------------------------------------------------

TEST(FrameRate, FirstFrameGivesTheInverseOfItsInterval) {
    FrameRateEstimator rate;
    rate.Reset(1'000'000);
    EXPECT_FLOAT_EQ(rate.AddFrame(1'050'000, false), 20.0f);
}

struct StillCase {
    bool externalTrigger;
    std::int64_t step; // microseconds after the previous frame
};

class RateWithoutTime : public ::testing::TestWithParam<StillCase> {};

// Two frames on one clock tick, or a clock read that went back: the rate stays what it was.
TEST_P(RateWithoutTime, KeepsTheRateAndNeverDividesByZero) {
    const auto& c = GetParam();
    FrameRateEstimator rate;
    rate.Reset(0);
    rate.AddFrame(40'000, c.externalTrigger);
    const float before = rate.rate();
    ASSERT_FLOAT_EQ(before, 25.0f);
    const float after = rate.AddFrame(40'000 + c.step, c.externalTrigger);
    EXPECT_TRUE(std::isfinite(after));
    EXPECT_FLOAT_EQ(after, before);
    // And the next real interval counts from the last good frame.
    EXPECT_FLOAT_EQ(rate.AddFrame(80'000, c.externalTrigger), 25.0f);
}

INSTANTIATE_TEST_SUITE_P(Steps, RateWithoutTime,
                         ::testing::Values(StillCase{false, 0}, StillCase{true, 0},
                                           StillCase{false, -5}, StillCase{true, -5}),
                         [](const auto& info) {
                             const auto& c = info.param;
                             return lumetra::test::caseName(
                                 c.externalTrigger ? "triggered" : "free_running", "step", c.step);
                         });

TEST(FrameRate, ExternalTriggerTakesTheLastInterval) {
    FrameRateEstimator rate;
    rate.Reset(0);
    rate.AddFrame(100'000, true);
    EXPECT_FLOAT_EQ(rate.AddFrame(350'000, true), 4.0f);
    EXPECT_EQ(rate.windowSize(), 0u);
}

// Just under 20 fps: the window settles at 21 intervals and the rate is refreshed every eighth
// frame (ceil(20 / 3) + 1).
TEST(FrameRate, SteadyTwentyFramesPerSecondUsesTwentyOneIntervalsEveryEighthFrame) {
    FrameRateEstimator rate;
    rate.Reset(0);
    std::int64_t t = 0;
    std::vector<int> refreshes;
    float last = 0.0f;
    for (int k = 0; k < 120; ++k) {
        t += 50'000 + 50 + k; // slowly lengthening, so every refresh gives a new value
        const float now = rate.AddFrame(t, false);
        if (now != last) {
            refreshes.push_back(k);
            last = now;
        }
    }
    EXPECT_EQ(rate.windowSize(), 21u);
    EXPECT_GT(rate.rate(), 19.9f);
    EXPECT_LT(rate.rate(), 20.0f);
    ASSERT_GE(refreshes.size(), 6u);
    for (std::size_t i = refreshes.size() - 5; i < refreshes.size(); ++i) {
        EXPECT_EQ(refreshes[i] - refreshes[i - 1], 8) << "refresh " << i;
    }
}

// --- Exposure of the coming frames
// ----------------------------------------------------------------

struct EntryCase {
    int index, counter, averaging, count;
    int entry;
};

class ExposureEntry : public ::testing::TestWithParam<EntryCase> {};

TEST_P(ExposureEntry, StepsAndWrapsInsideTheList) {
    const auto& c = GetParam();
    EXPECT_EQ(ProcessingThread::NextExposureEntry(c.index, c.counter, c.averaging, c.count),
              c.entry);
}

INSTANTIATE_TEST_SUITE_P(Sequences, ExposureEntry,
                         ::testing::Values(EntryCase{0, 0, 0, 3, 1}, EntryCase{2, 0, 0, 3, 0},
                                           // With averaging 5 the entry moves on at the fifth
                                           // frame only.
                                           EntryCase{1, 3, 5, 3, 1}, EntryCase{1, 4, 5, 3, 2},
                                           // An index left from a longer list never reads
                                           // outside this one.
                                           EntryCase{7, 0, 0, 3, 0}, EntryCase{-4, 0, 0, 3, 0},
                                           EntryCase{0, 0, 0, 0, 0}),
                         [](const auto& info) {
                             const auto& c = info.param;
                             return lumetra::test::caseName("index", c.index, "counter", c.counter,
                                                            "averaging", c.averaging, "of",
                                                            c.count);
                         });

struct WriteCase {
    int bits;
    float milliseconds;
    float exposureSeconds;
    std::uint32_t lines;
};

class ExposureWrite : public ::testing::TestWithParam<WriteCase> {};

TEST_P(ExposureWrite, ClampsAndWritesTheLineCount) {
    const auto& c = GetParam();
    CCameraDevice camera;
    camera.m_bits = c.bits;
    ProcessingThread::WriteExposure(camera, c.milliseconds);
    EXPECT_FLOAT_EQ(camera.m_exposure, c.exposureSeconds);
    if (c.lines != 0) {
        EXPECT_EQ(camera.m_lpszRegisters.exposureLines(), c.lines);
    }
}

INSTANTIATE_TEST_SUITE_P(Exposures, ExposureWrite,
                         ::testing::Values(WriteCase{12, 1.0f, 0.001f, 92},
                                           WriteCase{10, 1.0f, 0.001f, 111},
                                           WriteCase{12, 0.01f, 0.00006f, 0},
                                           WriteCase{12, 500.0f, 0.2f, 0}),
                         [](const auto& info) {
                             const auto& c = info.param;
                             return lumetra::test::caseName(c.bits, "bit", c.milliseconds, "ms");
                         });

// --- The thread on the simulated camera
// -----------------------------------------------------------

// Runs the real pipeline and lets the test await a number of processed frames.
class PipelineHost : public lumetra::test::NullProcessingThreadHost {
public:
    PipelineHost(CCameraDevice& camera, ProcessingState& state)
        : m_camera(camera), m_state(state) {}

    FrameResult processFrame() override {
        if (m_beforeProcess) {
            m_beforeProcess();
        }
        const FrameResult result = m_pipeline.Process(m_camera, m_state, m_frameHost);
        std::lock_guard lock(m_mutex);
        m_threads.insert(std::this_thread::get_id());
        if (result != FrameResult::NoNewFrame) {
            if (m_onProcessed) {
                m_onProcessed();
            }
            ++m_processed;
            m_changed.notify_all();
        }
        return result;
    }
    void showBufferedImage() override { ++m_bufferedShown; }
    void acquisitionEnded() override { ++m_ended; }

    bool waitForFrames(int n, std::chrono::seconds timeout = 20s) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [&] { return m_processed >= n; });
    }
    int processed() {
        std::lock_guard lock(m_mutex);
        return m_processed;
    }
    std::size_t threadCount() {
        std::lock_guard lock(m_mutex);
        return m_threads.size();
    }

    std::atomic<int> m_bufferedShown{0};
    std::atomic<int> m_ended{0};
    // Runs on the processing thread for each processed frame, before the count grows.
    std::function<void()> m_onProcessed;
    // Runs on the processing thread before each frame goes through the pipeline.
    std::function<void()> m_beforeProcess;

private:
    CCameraDevice& m_camera;
    ProcessingState& m_state;
    FramePipeline m_pipeline;
    lumetra::test::NullFramePipelineHost m_frameHost;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_processed = 0;
    std::set<std::thread::id> m_threads;
};

using lumetra::test::CountingProgress;
using lumetra::test::installCountingProgress;

class ProcessingOnCamera : public SimulatedCameraTest {
protected:
    void SetUp() override {
        DeviceScenario d;
        d.sensor = SensorKind::TwoMegapixel;
        d.beam.noise = 0;
        d.speed = BusSpeed::High;
        openCamera(d);
        // Without turbo on a USB 2.0 link a loaded machine cannot trip the stall rule; a small
        // window keeps the frames short.
        m_camera.m_turbo = false;
        m_camera.m_area = {0, 500, 2048, 532};
        m_camera.m_areaChanged = true;
    }

    void TearDown() override {
        m_thread.reset();
        SimulatedCameraTest::TearDown();
        lumetra::platform::setProgressSink(nullptr);
    }

    // Join that may not come back: awaited with a limit, so a thread that stays asleep fails the
    // test at the limit. Such a thread cannot be reclaimed (the future's destructor and the
    // fixture's would wait for it), so the program ends there.
    bool joinsWithin(std::chrono::seconds limit) {
        auto joined = std::async(std::launch::async, [this] { m_thread->Join(); });
        if (joined.wait_for(limit) != std::future_status::ready) {
            lumetra::test::failAndEnd("the processing thread did not end within " +
                                      std::to_string(limit.count()) + " s of the stop");
        }
        return true;
    }

    PipelineHost m_host{m_camera, m_state};
    std::unique_ptr<ProcessingThread> m_thread =
        std::make_unique<ProcessingThread>(m_state, m_host);
};

TEST_F(ProcessingOnCamera, ProcessesFramesUntilStoppedAndRefusesASecondThread) {
    startGrabbing();
    ASSERT_TRUE(m_thread->Start(m_camera));
    EXPECT_EQ(m_state.m_processingEnded, 0);
    EXPECT_FALSE(m_thread->Start(m_camera));
    ASSERT_TRUE(m_host.waitForFrames(5));
    EXPECT_FALSE(m_thread->Start(m_camera));

    m_thread->RequestStop();
    ASSERT_TRUE(joinsWithin(60s));
    EXPECT_TRUE(m_thread->Finished());
    EXPECT_EQ(m_state.m_processingEnded, 1);
    EXPECT_EQ(m_host.threadCount(), 1u);
    EXPECT_GT(m_state.m_framesPerSecond, 0.0f);
    EXPECT_TRUE(std::isfinite(m_state.m_framesPerSecond.load()));
    EXPECT_GE(m_state.m_imageBuffer.GetCount(), 5);
    // Ended by the stop after a frame: the buffered image is shown, no error.
    EXPECT_EQ(m_host.m_bufferedShown, 1);
    EXPECT_EQ(m_host.m_ended, 0);
    EXPECT_TRUE(m_responder.texts().empty());

    // Once ended, a new start is taken.
    m_state.m_stopRequested = 0;
    ASSERT_TRUE(m_thread->Start(m_camera));
    m_thread->RequestStop();
    EXPECT_TRUE(joinsWithin(60s));
}

// The user blocks the beam and asks for a background while a frame with the beam is being
// processed and the next one has already been requested: neither may enter the background.
TEST_F(ProcessingOnCamera, BackgroundHoldsOnlyFramesAskedForAfterIt) {
    constexpr int kDark = 40;
    m_bus->device(0).setBeamCentre(1024, 516);
    std::atomic<int> seen{0};
    std::atomic<int> litPeak{0};
    m_host.m_beforeProcess = [&] {
        if (++seen != 4) {
            return;
        }
        const auto& pixels = m_state.m_currentImage.m_pixels;
        litPeak = pixels.empty() ? 0 : *std::max_element(pixels.begin(), pixels.end());
        m_bus->device(0).setBeamOn(false);
        m_state.StartBackgroundCountdown(FramePipeline::kBackgroundFrames);
    };
    startGrabbing();
    ASSERT_TRUE(m_thread->Start(m_camera));
    ASSERT_TRUE(lumetra::test::spinUntil([&] { return m_state.m_haveBackground != 0; },
                                         [] { std::this_thread::sleep_for(5ms); }));
    m_thread->RequestStop();
    ASSERT_TRUE(joinsWithin(60s));
    // The frames before the switch held the beam.
    ASSERT_GT(litPeak, kDark + 20);
    const auto& background = m_state.m_backgroundImage.m_pixels;
    ASSERT_FALSE(background.empty());
    EXPECT_EQ(*std::max_element(background.begin(), background.end()), kDark);
    EXPECT_EQ(*std::min_element(background.begin(), background.end()), kDark);
}

// Automatic exposure changes the exposure while the frame taken with the last one waits to be
// converted: each record still carries the exposure its own frame was taken with. The simulated
// beam's peak above the background grows in proportion to the exposure, so peak per ms is the
// same for every record whose label is right.
TEST_F(ProcessingOnCamera, EveryRecordCarriesTheExposureItsFrameWasTakenWith) {
    constexpr int kDark = 40;
    m_bus->device(0).setBeamCentre(1024, 516);
    m_camera.m_autoExposure = true;
    m_camera.m_exposure = 0.001f;
    m_camera.m_lpszRegisters.setExposure(0.001f, m_camera.m_bits);
    std::vector<std::pair<float, int>> frames; // exposure label (ms), peak
    m_host.m_onProcessed = [&] {
        const CImageRecord& record = m_state.m_currentImage;
        const int peak = *std::max_element(record.m_pixels.begin(), record.m_pixels.end());
        frames.emplace_back(record.m_exposureMs, peak);
    };
    startGrabbing();
    ASSERT_TRUE(m_thread->Start(m_camera));
    ASSERT_TRUE(m_host.waitForFrames(16, 60s));
    m_thread->RequestStop();
    ASSERT_TRUE(joinsWithin(60s));

    std::set<float> exposures;
    std::vector<double> perMs;
    for (const auto& [ms, peak] : frames) {
        exposures.insert(ms);
        if (peak > kDark + 20 && peak < 4000) { // lit and not saturated
            perMs.push_back((peak - kDark) / ms);
        }
    }
    ASSERT_GE(exposures.size(), 3u) << "the automatic exposure should have stepped";
    ASSERT_GE(perMs.size(), 5u);
    const auto [low, high] = std::minmax_element(perMs.begin(), perMs.end());
    EXPECT_LT(*high / *low, 1.02) << "a record labelled with another frame's exposure";
}

TEST_F(ProcessingOnCamera, StopInExternalTriggerModeEndsTheThread) {
    m_camera.m_externalTrigger = true;
    startGrabbing();
    ASSERT_TRUE(m_thread->Start(m_camera));
    m_bus->device(0).pulseTrigger();
    ASSERT_TRUE(m_host.waitForFrames(1));
    // No more pulses: the thread waits for a frame without a time-out until the stop wakes it.
    m_thread->RequestStop();
    ASSERT_TRUE(joinsWithin(60s)) << "the stop did not wake the waiting thread";
    EXPECT_EQ(m_state.m_processingEnded, 1);
    EXPECT_TRUE(m_responder.texts().empty());
}

// The first frame request reports a failure although the camera took it: the processing thread
// restarts the communication while the grab thread receives that frame. The restart must not
// rewrite a buffer the grab thread is using, and frames flow again afterwards.
TEST_F(ProcessingOnCamera, RestartAfterFailedFirstRequestResumesStreaming) {
    auto progress = installCountingProgress();
    m_bus->device(0).failFrameRequests(1);
    startGrabbing();
    ASSERT_TRUE(m_thread->Start(m_camera));
    ASSERT_TRUE(m_host.waitForFrames(5, 60s)) << "no frames after the restart";
    EXPECT_EQ(progress->titles(), std::vector<std::string>{"Restarting communication"});
    EXPECT_FALSE(m_camera.m_restarting);
    EXPECT_FALSE(m_camera.m_commError);
    EXPECT_TRUE(m_camera.m_running);

    m_thread->RequestStop();
    ASSERT_TRUE(joinsWithin(60s));
    EXPECT_EQ(m_host.m_ended, 0);
    EXPECT_TRUE(m_responder.texts().empty());
}

// Stop and start as the capture command does them, five times: every start streams like the
// first. Its first frame is the answer to its first request (no frame is lost to a failed request
// and no restart runs: no status read, no progress window), so it comes one exposure after the
// start.
TEST_F(ProcessingOnCamera, EveryStartAfterAStopStreamsAtOnce) {
    auto progress = installCountingProgress();
    const auto& log = m_bus->device(0).log();
    // The frames the camera had sent when each frame was processed, noted as it is processed.
    // Reserved: the test reads earlier entries while the thread appends later ones.
    std::vector<std::uint64_t> sentAtProcessing;
    sentAtProcessing.reserve(4096);
    m_host.m_onProcessed = [&] {
        if (sentAtProcessing.size() < sentAtProcessing.capacity()) {
            sentAtProcessing.push_back(m_bus->device(0).framesSent());
        }
    };
    int processed = 0;
    for (int cycle = 0; cycle < 5; ++cycle) {
        SCOPED_TRACE(testing::Message() << "start " << cycle + 1);
        const std::size_t firstBlock = log.controlBlocks().size();
        const std::uint64_t framesBefore = m_bus->device(0).framesSent();
        m_state.m_stopRequested = 0;
        startGrabbing();
        ASSERT_TRUE(m_thread->Start(m_camera));
        ASSERT_TRUE(m_host.waitForFrames(processed + 3));
        // While its first frame was processed the camera had sent that frame and at most the
        // next one, already asked for.
        EXPECT_LE(sentAtProcessing[static_cast<std::size_t>(processed)] - framesBefore, 2u);

        m_camera.m_grabStopRequest = true;
        m_camera.JoinCaptureThread();
        m_thread->RequestStop();
        ASSERT_TRUE(joinsWithin(10s));
        processed = m_host.processed();

        const auto blocks = log.controlBlocks();
        ASSERT_GE(blocks.size(), firstBlock);
        for (std::size_t i = firstBlock; i < blocks.size(); ++i) {
            EXPECT_EQ(blocks[i][129] & 1, 0) << "a status read (restart) in block " << i;
        }
    }
    m_host.m_onProcessed = nullptr;
    EXPECT_TRUE(progress->titles().empty()) << "a communication restart ran";
    EXPECT_EQ(m_host.m_ended, 0);
    EXPECT_TRUE(m_responder.texts().empty());
}

TEST_F(ProcessingOnCamera, UnpluggedCameraGivesOneMessageAndEndsAcquisition) {
    m_responder.expect(ProcessingThread::kCommunicationError, lumetra::platform::BoxAnswer::Ok);
    startGrabbing();
    ASSERT_TRUE(m_thread->Start(m_camera));
    ASSERT_TRUE(m_host.waitForFrames(2));
    m_bus->device(0).unplug();
    // The thread ends by itself.
    ASSERT_TRUE(joinsWithin(30s));
    EXPECT_EQ(m_responder.texts(), std::vector<std::string>{ProcessingThread::kCommunicationError});
    EXPECT_EQ(m_host.m_ended, 1);
    EXPECT_EQ(m_host.m_bufferedShown, 0);
    EXPECT_EQ(m_state.m_processingEnded, 1);
}

} // namespace
