#pragma once

#include "camera/FramePipeline.h"
#include "camera/ProcessingState.h"
#include "camera/ProcessingThread.h"
#include "files/DataLog.h"
#include "shell/FrameProcessingHost.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

class CMainFrame;
class CImageRecord;

namespace lumetra::shell {

// The acquisition the main frame runs: the working record, the buffers, the background and the
// per-frame options (the ProcessingState base), the processing thread with its pipeline and the
// pages it works with, the data-logging run with its snapshot writer, and the animation thread
// that plays the image buffer. The frame owns one and routes its commands and pages to it. The
// session shows a buffered image itself; it calls back into the frame only for the M2 step, the
// end-of-acquisition notice, the multi-camera link, the 2D page that draws picture snapshots, a
// logging run stopped on the processing thread and each animation step (the last four posted to
// the GUI thread).
//
// Thread context: as ProcessingState. startProcessingThread, stopProcessingThread, the logging
// start and stop and the animation's start and stop run on the GUI thread; logProcessedFrame on
// the processing thread.
class AcquisitionSession final : public ProcessingState, private ProcessingThreadHost {
public:
    explicit AcquisitionSession(CMainFrame& frame);
    ~AcquisitionSession() override;
    AcquisitionSession(const AcquisitionSession&) = delete;
    AcquisitionSession& operator=(const AcquisitionSession&) = delete;

    // The options of a new window: no background subtraction, filter, normalisation, logging or
    // stop request; turbo and the 2D page's high resolution on.
    void resetOptions();
    // The working record of a new window: the whole sensor (2048 columns, `height` rows) black,
    // 5.5 um pixels, 12 bits.
    void setUpCurrentRecord(int height);

    // --- The processing thread ------------------------------------------------------------------
    // GUI thread. Starts the processing thread on the current camera; does nothing while one
    // still runs, so there are never two.
    void startProcessingThread();
    // GUI thread. Raises the stop request, wakes the thread also in external-trigger mode and
    // waits for it to end while serving its calls to the GUI thread. Safe to call when no thread
    // runs. FrameServices::stopAcquisition ends with it.
    void stopProcessingThread();
    bool processingThreadRunning() const { return m_processingThread.Running(); }
    // Waits, serving the workers' calls, until the processing thread has finished or the time
    // has passed; true when it has finished.
    bool waitForProcessingEnd(std::chrono::milliseconds timeout);
    // After waitForProcessingEnd said so: the finished thread joined.
    void joinProcessingThread() { m_processingThread.Join(); }
    // The camera and pages the running thread works with.
    FrameProcessingHost& processingHost() { return m_processingHost; }
    const FrameProcessingHost& processingHost() const { return m_processingHost; }
    // The image buffer's count and ring position as the processing thread leaves them after
    // each frame, for the ribbon while that thread owns the buffer.
    int publishedBufferCount() const { return m_publishedBufferCount; }
    int publishedBufferIndex() const { return m_publishedBufferIndex; }

    // Holds off the pipeline's pixel updates while a copy of m_currentImage is taken during
    // acquisition (never hold it across a message call).
    std::unique_lock<std::mutex> lockCurrentImage() const {
        return std::unique_lock(m_currentImageMutex);
    }
    // A capture runs, from its start (the user, the pipe, the connection) to its stop. GUI thread.
    int m_bCapturing = 0;
    // The camera waits for its external trigger (command 32857, the pipe, a settings file).
    int m_bExternalTrigger = 0;

    // --- Browsing the image buffer (GUI thread, acquisition stopped) ---------------------------
    // The shown buffer image lies this many slots after the buffer position.
    int m_bufferOffset = 0;
    // The slot of the shown image: the buffer position plus the offset, wrapped into the ring;
    // -1 when the buffer is empty.
    int shownBufferSlot() const;
    // Moves m_bufferOffset by `step` slots inside the ring; the slot now shown, or -1 when the
    // buffer is empty.
    int stepBufferOffset(int step);
    // The image at the buffer position becomes the working record, measured and stamped with
    // the settings (no redraw); in the M2 accessory modes the M2 step runs on it.
    void showImageAtBufferPosition();

    // --- Playing the image buffer (GUI thread, acquisition stopped) ---------------------------
    // The animation runs (the frame shows each step the thread asks for).
    int animating() const { return m_animating.load(); }
    // Starts a run: an earlier run's thread is joined first, and steps still queued from it are
    // dropped. The caller draws the first step and then calls animationStepDrawn.
    void startAnimation();
    // Ends the run and joins its thread; nothing when none runs.
    void stopAnimation();
    bool animationThreadRunning() const;
    // After each drawn step: the thread may pace the next one.
    static void animationStepDrawn();
    // A step that has not signalled within this time of being taken up by the GUI thread ends
    // the run (set before a start).
    void setAnimationStepLimit(std::chrono::milliseconds limit) { m_animationStepLimit = limit; }

    // Asked when a measurement is published (on the measuring thread): one centre per measured
    // frame enters the tracking history, none for the second analysis pass of a frame or a frame
    // the video trigger holds back.
    bool centreEntersTracking(float peakSaturation) const;

    // --- Data logging ---------------------------------------------------------------------------
    // GUI thread. A run whose log file has been created: the processing thread takes it from its
    // next frame on (`relative`: the rows carry the relative-position columns).
    void startLogging(const lumetra::files::DataLogger::Run& run, bool relative);
    // GUI thread. No more rows or snapshots after the frame under way.
    void stopLogging();
    // Processing thread, once per processed frame while logging runs: rows, snapshots and the
    // end of the run. A stop made here clears the flag here; the page and boxes follow on the
    // GUI thread (CMainFrame::stopLoggingOnGui).
    void logProcessedFrame();
    // The clocks and disk the logging reads (tests inject theirs before a start).
    void setLogEnvironment(std::shared_ptr<const lumetra::files::LogEnvironment> environment);
    // Waits until every .lmt snapshot asked for is written.
    void drainLogSnapshots();

private:
    // ProcessingThreadHost (processing thread).
    // The road of one frame, through the pipeline with the camera and pages taken at the start.
    FrameResult processFrame() override;
    void showBufferedImage() override;
    void framesEnded() override;
    void acquisitionEnded() override;
    bool multiCameraLinked() const override;

    // The run the processing thread works on: swapped whole at each start, never changed in
    // place.
    struct LoggingRun;
    std::shared_ptr<LoggingRun> loggingRun() const;

    // Tells the animation thread to end and joins it.
    void stopAnimationThread();
    void animateThreadProc(std::stop_token stop, unsigned run);

    CMainFrame& m_frame;
    std::atomic<int> m_publishedBufferCount{0};
    std::atomic<int> m_publishedBufferIndex{0};
    // Before the processing thread: it is joined before these go.
    mutable std::mutex m_loggingRunMutex;
    std::shared_ptr<LoggingRun> m_loggingRun;
    std::shared_ptr<const lumetra::files::LogEnvironment> m_logEnvironment =
        std::make_shared<lumetra::files::SystemLogEnvironment>();
    std::unique_ptr<lumetra::files::LmtSnapshotWriter> m_snapshotWriter;
    FramePipeline m_pipeline;
    FrameProcessingHost m_processingHost;
    // Written on the GUI thread, polled by the animation thread.
    std::atomic<int> m_animating{0};
    std::atomic<int> m_stopAnimation{0};
    // Steps queued by an earlier run are dropped once a new run has started.
    std::atomic<unsigned> m_animationRun{0};
    std::atomic<bool> m_animateThreadDone{true};
    std::chrono::milliseconds m_animationStepLimit{1000};
    // After what it reads; it only posts to the GUI thread, so joining it is quick.
    std::jthread m_animateThread;
    // Last member: destroyed (joined) first, before anything its thread reaches.
    ProcessingThread m_processingThread{*this, *this};
};

} // namespace lumetra::shell
