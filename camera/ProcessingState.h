#pragma once

#include "camera/CImageBuffer.h"
#include "camera/CImageRecord.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

// The main frame's share of acquisition: the working record, the buffers, the background and the
// options every frame is processed with. The program's acquisition session derives from it;
// tests and benchmarks use it alone.
//
// Thread context: while acquisition runs the processing thread owns the records and buffers; the
// GUI thread reads the buffers only while acquisition is stopped. The option flags are written by
// the GUI thread (ribbon, pipe commands) and read once per frame by the processing thread, hence
// atomics. A copy of m_currentImage taken while acquisition runs holds m_currentImageMutex, which
// the pipeline holds whenever it rewrites the record's pixels (never across a message call).
struct ProcessingState {
    CImageRecord m_currentImage;
    CImageRecord m_backgroundImage;
    CImageBuffer m_imageBuffer;
    CImageBuffer m_averagingBuffer;
    // With averaging off the averaging ring copies no frame while the image buffer holds the
    // same ones (it takes every frame, at least as many as the ring); the ring takes them from
    // there when averaging is switched on or the capture ends. Processing thread only.
    bool m_averagingFramesInImageBuffer = false;
    mutable std::mutex m_currentImageMutex;

    // Stop request: while set no analysis, settings snapshot or result copy runs.
    std::atomic<int> m_stopRequested{0};
    // The processing thread has ended, or must end at its next wake-up.
    std::atomic<int> m_processingEnded{1};
    // A lost camera and the communication failure it causes are reported one box after the
    // other. The GUI thread sets m_lossReporting while it reports the loss; the processing thread
    // sets m_communicationBoxUp while its own box is up, and leaves its box to that report
    // (m_communicationBoxLeft) rather than show it on top.
    std::atomic<int> m_lossReporting{0};
    std::atomic<int> m_communicationBoxUp{0};
    std::atomic<int> m_communicationBoxLeft{0};

    std::atomic<int> m_subtractBackground{0};
    std::atomic<int> m_haveBackground{0};
    // Frames left until the background is taken; 10 when a background capture starts.
    std::atomic<int> m_backgroundCountdown{0};
    // The processing thread numbers its frame requests (m_framesRequested, the latest one's
    // number) and tells which request the frame under way answers (m_frameRequest). When a
    // background is asked for, the frame being processed and the one already requested were
    // exposed before: with the beam still on, perhaps. Only frames of requests from
    // m_backgroundFirstRequest on count towards it; 0 lets every frame count.
    std::atomic<std::uint64_t> m_framesRequested{0};
    std::atomic<std::uint64_t> m_frameRequest{0};
    std::atomic<std::uint64_t> m_backgroundFirstRequest{0};
    std::atomic<int> m_smoothing{0};
    std::atomic<int> m_despeckle{0};
    std::atomic<int> m_irFilter{0};
    std::atomic<int> m_normalize{0};
    std::atomic<int> m_logging{0};
    std::atomic<bool> m_videoTrigger{false};
    std::atomic<float> m_videoTriggerLevel{0.0f}; // peak saturation in %
    std::atomic<bool> m_videoTriggerPassed{false};
    std::atomic<int> m_m2AccessoryMode{0};
    std::atomic<int> m_3dPageActive{0};
    std::atomic<int> m_2dHighResolution{1};
    std::atomic<int> m_3dRefreshNormalize{0};
    std::atomic<int> m_3dRefreshFilters{0};
    std::atomic<int> m_bufferDisplayDirty{0};

    // The M2 multiple-exposure sequence: exposure times in seconds, entries in use (the beam
    // count), the entry in force (the beams list's area index) and the frames counted towards
    // the next M2 step. The M2 step writes the list, the count and the index under m_m2Mutex,
    // and the processing thread reads them under it.
    mutable std::mutex m_m2Mutex;
    std::atomic<int> m_m2MultiExposure{0};
    std::atomic<int> m_m2MultiManualAreas{0};
    std::vector<float> m_m2Exposures;
    std::atomic<int> m_m2ExposureCount{0};
    std::atomic<int> m_m2ExposureIndex{0};
    std::atomic<int> m_m2FrameCounter{0};
    // The exposure entry the M2 beams page shows (its selected row): in multiple-exposure mode
    // only the frames of that entry are displayed.
    std::atomic<int> m_m2ShownExposureEntry{0};

    std::atomic<float> m_framesPerSecond{0.0f};
    // Frames processed since the program started (the frame rate counts these).
    std::atomic<std::uint64_t> m_framesProcessed{0};
    std::atomic<int> m_turbo{1};

    // The analysis pass under way on the processing thread: 0 none, 1 the first, 2 the second.
    // The second pass measures the same frame again; what is recorded once per frame (the
    // tracking history) is recorded on the first only.
    std::atomic<int> m_analysisPass{0};

    // Starts the countdown of a background made of frames asked for from now on. The first
    // request is stored before the countdown that makes the processing thread read it.
    void StartBackgroundCountdown(int frames) {
        m_backgroundFirstRequest = m_framesRequested.load() + 1;
        m_backgroundCountdown = frames;
    }
    // Whether the frame under way may count towards the background: it answers a request made
    // after the background was asked for, and so does every frame its average holds.
    bool FrameCountsForBackground(int averaging) const {
        const std::uint64_t first = m_backgroundFirstRequest.load();
        const std::uint64_t window = averaging > 1 ? static_cast<std::uint64_t>(averaging - 1) : 0;
        return first == 0 || m_frameRequest.load() >= first + window;
    }

    // Whether `saturation` (%) is below the video trigger's lower limit with the trigger on.
    bool videoTriggerHolds(float saturation) const {
        return m_videoTrigger.load() && saturation < m_videoTriggerLevel.load();
    }
};
