#pragma once

#include "camera/FrameRateEstimator.h"
#include "camera/FrameResult.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

class CCameraDevice;
struct ProcessingState;

// What the processing thread calls outside itself. Every call comes from the processing thread.
class ProcessingThreadHost {
public:
    virtual ~ProcessingThreadHost() = default;
    // The per-frame pipeline. May throw; the frame is then dropped.
    virtual FrameResult processFrame() = 0;
    // The thread ends after a stop seen after a frame: the image at the buffer position is shown.
    virtual void showBufferedImage() = 0;
    // The thread makes no more frames: called on every way out, before the end is announced.
    virtual void framesEnded() = 0;
    // The thread ends on a communication failure, after its message: the end-of-acquisition
    // notice to the frame (UM_REMOTE_CAPTURE 0, 0).
    virtual void acquisitionEnded() = 0;
    // This instance takes part in a multi-camera link: the next frame is requested only after
    // the current one is processed.
    virtual bool multiCameraLinked() const = 0;
};

// The worker that turns completed camera frames into processed images while acquisition runs:
// it waits for "IMAGE_READY", sets the exposure of the coming frames (the M2 exposure sequence
// or one automatic-exposure step), requests the next frame, runs the pipeline and measures the
// frame rate. It ends on the stop request (ProcessingState::m_stopRequested) or on a
// communication failure, which it reports with one message.
//
// Thread context: Start, RequestStop and Join are called by one controlling thread (the GUI
// thread). A second Start while a thread runs is refused.
class ProcessingThread {
public:
    static constexpr const char* kCommunicationError =
        "A communication error occurred. Please press Start Capture again.";
    static constexpr std::chrono::milliseconds kFrameWait{500};
    // Frame requests tried before the camera counts as lost.
    static constexpr int kRequestTries = 31;

    ProcessingThread(ProcessingState& state, ProcessingThreadHost& host);
    // Raises the stop and joins.
    ~ProcessingThread();
    ProcessingThread(const ProcessingThread&) = delete;
    ProcessingThread& operator=(const ProcessingThread&) = delete;

    // Starts the thread on this camera; false (nothing started) while one still runs.
    bool Start(CCameraDevice& camera);
    // A thread has been started and has not finished.
    bool Running() const { return m_thread.joinable() && !m_finished.load(); }
    // The thread has made its last call (it can be joined at once).
    bool Finished() const { return m_finished.load(); }
    // Raises the stop request and wakes the thread also where it waits without a time-out
    // (external-trigger mode).
    void RequestStop();
    // Waits for the thread to end; the caller makes sure it is not waiting for a call of the
    // thread meanwhile (on the GUI thread: serve the calls until Finished() first).
    void Join();

    // Writes an exposure of `milliseconds`, clamped to 0.06 .. 200 ms, to the camera.
    static void WriteExposure(CCameraDevice& camera, float milliseconds);
    // The M2 sequence entry of the coming frame, given the entry in force, the frames counted
    // towards it and the averaging count; always inside 0 .. count - 1 (0 for an empty list).
    static int NextExposureEntry(int index, int frameCounter, int averaging, int count);

private:
    void run(CCameraDevice& camera);
    // The exposure of the coming frames, before the next request.
    void stepExposure(CCameraDevice& camera, bool multiExposure);
    // A frame request, tried again every 100 ms up to kRequestTries times.
    bool requestFrame(CCameraDevice& camera);
    // Every frame request of the thread goes through here, which numbers it.
    bool startAcquisition(CCameraDevice& camera, bool force);
    void endOnCommunicationFailure();
    static std::int64_t nowMicroseconds();

    ProcessingState& m_state;
    ProcessingThreadHost& m_host;
    FrameRateEstimator m_rate;
    std::atomic<bool> m_finished{true};
    // Exposure sequence: the manual exposure to give back once the sequence ends.
    float m_manualExposureMs = 200.0f;
    bool m_sequenceOwnsExposure = false;
    std::jthread m_thread;
};
