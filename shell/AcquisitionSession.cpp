#include "shell/AcquisitionSession.h"

#include "analysis/CTabMeasure.h"
#include "camera/CCameraDevice.h"
#include "camera/CCameraList.h"
#include "display/CTab2D.h"
#include "files/PictureWriters.h"
#include "platform/GuiMessageDispatcher.h"
#include "platform/MessageBox.h"
#include "platform/MessageCall.h"
#include "platform/NamedEvent.h"
#include "platform/ThreadName.h"
#include "shell/CMainFrame.h"
#include "shell/UserMessages.h"

#include <QPointer>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <stdexcept>
#include <thread>

using namespace std::chrono_literals;
using lumetra::files::DataLogger;
using lumetra::files::LogMode;

namespace lumetra::shell {

namespace {

constexpr std::string_view kAnimateReady = "ANIMATE_READY";
// Pause between a drawn step and the request for the next one.
constexpr auto kAnimationPause = 50ms;

} // namespace

struct AcquisitionSession::LoggingRun {
    explicit LoggingRun(std::shared_ptr<const lumetra::files::LogEnvironment> e)
        : environment(std::move(e)), logger(*environment) {}
    std::shared_ptr<const lumetra::files::LogEnvironment> environment;
    DataLogger logger;
    bool relative = false;
};

AcquisitionSession::AcquisitionSession(CMainFrame& frame)
    : m_frame(frame), m_processingHost(frame) {}

AcquisitionSession::~AcquisitionSession() = default;

void AcquisitionSession::resetOptions() {
    m_subtractBackground = 0;
    m_smoothing = m_despeckle = m_irFilter = m_normalize = 0;
    m_logging = 0;
    m_stopRequested = 0;
    m_turbo = 1;
    m_2dHighResolution = 1;
}

void AcquisitionSession::setUpCurrentRecord(int height) {
    if (m_currentImage.m_width != 2048 || m_currentImage.m_height != height) {
        m_currentImage.Resize(2048, height);
    } else {
        std::fill(m_currentImage.m_pixels.begin(), m_currentImage.m_pixels.end(), 0);
    }
    m_currentImage.m_pixelSize = 5.5f;
    m_currentImage.m_bits = 12;
}

// --- The processing thread -----------------------------------------------------------------------

void AcquisitionSession::startProcessingThread() {
    if (m_processingThread.Running()) {
        return;
    }
    m_processingHost.takePages(GetCurrentCamera());
    m_stopRequested = 0;
    m_processingThread.Start(*m_processingHost.camera());
}

bool AcquisitionSession::waitForProcessingEnd(std::chrono::milliseconds timeout) {
    const auto finished = [this] { return m_processingThread.Finished(); };
    auto* dispatcher = lumetra::platform::GuiMessageDispatcher::instance();
    if (dispatcher != nullptr && lumetra::platform::isGuiThread()) {
        return dispatcher->serveCallsUntil(finished, timeout);
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!finished() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    return finished();
}

void AcquisitionSession::stopProcessingThread() {
    m_processingThread.RequestStop();
    // Every wait of the thread is bounded (the trigger wait is woken by the stop), so it ends;
    // meanwhile its boxes and messages are answered here.
    while (!waitForProcessingEnd(1s)) {
    }
    m_processingThread.Join();
}

bool AcquisitionSession::centreEntersTracking(float peakSaturation) const {
    // One centre per frame: the second analysis pass measures the same frame again.
    return m_analysisPass != 2 && !videoTriggerHolds(peakSaturation);
}

// --- Browsing the image buffer -------------------------------------------------------------------

int AcquisitionSession::shownBufferSlot() const {
    const int n = m_imageBuffer.GetCount();
    if (n <= 0) {
        return -1;
    }
    return (((m_imageBuffer.m_index + m_bufferOffset) % n) + n) % n;
}

int AcquisitionSession::stepBufferOffset(int step) {
    const int n = m_imageBuffer.GetCount();
    if (n <= 0) {
        return -1;
    }
    const int index = m_imageBuffer.m_index;
    m_bufferOffset += step;
    if (index + m_bufferOffset < 0) {
        m_bufferOffset += n;
    } else if (index + m_bufferOffset >= n) {
        m_bufferOffset -= n;
    }
    // An offset kept from a larger buffer may still point outside this one: fold it into the
    // ring rather than read past its end.
    const int slot = shownBufferSlot();
    m_bufferOffset = slot - index;
    return slot;
}

void AcquisitionSession::showImageAtBufferPosition() {
    const int slot = shownBufferSlot();
    if (slot < 0) {
        return;
    }
    {
        const auto lock = lockCurrentImage();
        m_currentImage = m_imageBuffer.GetAt(slot);
        // Buffered frames were filtered on their way in; only a filter switched on since then
        // is applied now.
        FramePipeline::ApplyFilters(m_currentImage, m_smoothing != 0, m_despeckle != 0);
    }
    m_bufferDisplayDirty = 1;
    if (CTabMeasure* measure = m_processingHost.measurePage()) {
        measure->ComputeMeasurements(m_currentImage);
    }
    m_processingHost.takeSettingsSnapshot(m_currentImage);
    if (!m_m2AccessoryMode) {
        m_processingHost.fillResults(m_currentImage);
    } else {
        m_frame.RunM2Step();
    }
}

// --- ProcessingThreadHost ------------------------------------------------------------------------

FrameResult AcquisitionSession::processFrame() {
    CCameraDevice* camera = m_processingHost.camera();
    if (camera == nullptr) {
        camera = GetCurrentCamera();
    }
    const FrameResult result = m_pipeline.Process(*camera, *this, m_processingHost);
    m_publishedBufferCount = m_imageBuffer.GetCount();
    m_publishedBufferIndex = m_imageBuffer.m_index;
    return result;
}

void AcquisitionSession::showBufferedImage() {
    if (auto* dispatcher = lumetra::platform::GuiMessageDispatcher::instance()) {
        dispatcher->runOnGuiThread([this] { showImageAtBufferPosition(); });
    }
}

void AcquisitionSession::framesEnded() {
    // Stopped, the working record and the image buffer are the user's to change: the analysis
    // keeps its own copy of the last frame it measured before the pending frame is settled.
    m_processingHost.keepAnalysisCells();
    FramePipeline::Finish(*this);
}

void AcquisitionSession::acquisitionEnded() {
    // Posted, not sent: the stop it causes waits for this thread, which must be able to end.
    QPointer<CMainFrame> frame(&m_frame);
    m_frame.postToGuiThread([frame] {
        if (frame && !lumetra::platform::shutdownBegun()) {
            frame->handleMessage(UM_REMOTE_CAPTURE, 0, 0);
        }
    });
}

bool AcquisitionSession::multiCameraLinked() const {
    return m_frame.link().m_bMultiCamSlave != 0 || m_frame.link().m_bMultiCamMasterOpen != 0;
}

// --- Data logging --------------------------------------------------------------------------------

std::shared_ptr<AcquisitionSession::LoggingRun> AcquisitionSession::loggingRun() const {
    std::lock_guard lock(m_loggingRunMutex);
    return m_loggingRun;
}

void AcquisitionSession::setLogEnvironment(
    std::shared_ptr<const lumetra::files::LogEnvironment> environment) {
    if (!environment) {
        throw std::invalid_argument("a data log without its clocks and disks");
    }
    m_logEnvironment = std::move(environment);
}

void AcquisitionSession::drainLogSnapshots() {
    if (m_snapshotWriter) {
        m_snapshotWriter->drain();
    }
}

void AcquisitionSession::startLogging(const DataLogger::Run& run, bool relative) {
    if (!m_snapshotWriter) {
        m_snapshotWriter = std::make_unique<lumetra::files::LmtSnapshotWriter>(
            [](const std::string& file, const std::string& why) {
                lumetra::platform::notice("The snapshot " + file + " was not written: " + why);
            });
    }
    auto next = std::make_shared<LoggingRun>(m_logEnvironment);
    next->relative = relative;
    next->logger.start(run);
    std::lock_guard lock(m_loggingRunMutex);
    m_loggingRun = std::move(next);
    m_logging = 1; // last: the processing thread takes the run once it sees the flag
}

void AcquisitionSession::stopLogging() {
    std::lock_guard lock(m_loggingRunMutex);
    m_logging = 0;
}

void AcquisitionSession::logProcessedFrame() {
    const std::shared_ptr<LoggingRun> run = loggingRun();
    if (!run || m_logging == 0) {
        return;
    }
    const DataLogger::Run& settings = run->logger.run();
    // The rows and snapshots of this frame.
    struct FrameSink final : DataLogger::Sink {
        FrameSink(AcquisitionSession& s, const LoggingRun& r) : session(s), run(r) {}
        bool writeRow(std::time_t wall, std::uint64_t elapsedMs) override {
            return lumetra::files::appendLogRow(
                run.logger.run().path,
                lumetra::files::logRowText(wall, elapsedMs, session.m_currentImage, run.relative));
        }
        void writeSnapshot(int number) override {
            const DataLogger::Run& settings = run.logger.run();
            const std::string file =
                lumetra::files::snapshotPath(settings.path, number, settings.mode);
            if (settings.mode == LogMode::Lmt) {
                session.m_snapshotWriter->push(file, session.m_currentImage);
                return;
            }
            // The picture writers read the 2D page: they run on the GUI thread, which this thread
            // does not wait for.
            const bool jpeg = settings.mode == LogMode::Jpg;
            lumetra::platform::postWork([file, jpeg, record = session.m_currentImage] {
                CMainFrame* frame = CMainFrame::instance();
                if (frame == nullptr || frame->tab2D() == nullptr) {
                    return;
                }
                if (jpeg) {
                    SaveImageAsJpeg(*frame->tab2D(), record, QString::fromStdString(file));
                } else {
                    SaveImageAsBmp(*frame->tab2D(), record, file);
                }
            });
        }
        AcquisitionSession& session;
        const LoggingRun& run;
    } sink(*this, *run);
    const DataLogger::Outcome outcome = run->logger.tick(sink);
    if (outcome == DataLogger::Outcome::Continue) {
        return;
    }
    {
        std::lock_guard lock(m_loggingRunMutex);
        if (m_loggingRun != run) {
            return; // a new run has started meanwhile
        }
        m_logging = 0;
    }
    std::string message;
    if (outcome == DataLogger::Outcome::LowDisk) {
        message = lumetra::files::lowDiskMessage(run->logger.freeGiB());
    } else if (outcome == DataLogger::Outcome::RowFailed) {
        message = "The acquisition file " + settings.path +
                  " cannot be written. Data acquisition has stopped.";
    }
    lumetra::platform::postWork([message] {
        if (CMainFrame* frame = CMainFrame::instance()) {
            frame->stopLoggingOnGui(message);
        }
    });
}

} // namespace lumetra::shell

namespace lumetra::shell {

// --- Playing the image buffer --------------------------------------------------------------------

void AcquisitionSession::startAnimation() {
    using lumetra::platform::NamedEvent;
    m_animating = 1;
    // A run that ended by itself (a step took too long) is joined before the next begins.
    stopAnimationThread();
    m_stopAnimation = 0;
    const unsigned run = ++m_animationRun;
    // A wake-up left from the last stop must not count as a drawn step.
    NamedEvent::get(kAnimateReady).reset();
    m_animateThreadDone = false;
    m_animateThread = std::jthread([this, run](std::stop_token stop) {
        lumetra::platform::nameThisThread("animation");
        animateThreadProc(stop, run);
    });
}

void AcquisitionSession::stopAnimation() {
    m_animating = 0;
    stopAnimationThread();
}

void AcquisitionSession::animationStepDrawn() {
    lumetra::platform::NamedEvent::signal(kAnimateReady);
}

bool AcquisitionSession::animationThreadRunning() const {
    return m_animateThread.joinable() && !m_animateThreadDone;
}

void AcquisitionSession::stopAnimationThread() {
    m_stopAnimation = 1;
    if (m_animateThread.joinable()) {
        // The thread never waits for the GUI thread (its steps are posted), so this is quick.
        m_animateThread.request_stop();
        m_animateThread.join();
    }
}

void AcquisitionSession::animateThreadProc(std::stop_token stop, unsigned run) {
    using lumetra::platform::NamedEvent;
    NamedEvent& ready = NamedEvent::get(kAnimateReady);
    // A stop ends the wait for the step at once instead of after its time-out.
    const std::stop_callback wake(stop, [&ready] { ready.set(); });
    std::mutex pauseMutex;
    std::condition_variable_any pause;
    // Set while a posted step waits in the GUI thread's queue: the step limit counts the drawing
    // of a step, not the time a busy GUI thread takes to get to it.
    auto stepQueued = std::make_shared<std::atomic<bool>>(false);
    const auto stepDone = [&] {
        for (;;) {
            if (ready.wait(m_animationStepLimit)) {
                return true;
            }
            if (!stepQueued->load() || stop.stop_requested() || m_stopAnimation != 0) {
                return false;
            }
        }
    };
    while (!stop.stop_requested() && m_stopAnimation == 0) {
        if (!stepDone()) {
            break;
        }
        if (stop.stop_requested() || m_stopAnimation != 0) {
            break;
        }
        {
            std::unique_lock lock(pauseMutex);
            pause.wait_for(lock, stop, kAnimationPause, [] { return false; });
        }
        if (stop.stop_requested()) {
            break;
        }
        stepQueued->store(true);
        // Through our own queue, whose hand-over to the GUI thread ThreadSanitizer can follow.
        QPointer<CMainFrame> self(&m_frame);
        const bool posted = m_frame.postToGuiThread([self, run, stepQueued] {
            stepQueued->store(false);
            if (self && self->acquisition().m_animationRun == run &&
                self->acquisition().m_stopAnimation == 0 && !lumetra::platform::shutdownBegun()) {
                self->handleMessage(UM_ANIMATE_NEXT, 0, 0);
            }
        });
        if (!posted) {
            stepQueued->store(false);
            break;
        }
    }
    m_animateThreadDone = true;
}

} // namespace lumetra::shell
