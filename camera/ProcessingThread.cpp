#include "camera/ProcessingThread.h"

#include "camera/CCameraDevice.h"
#include "camera/ProcessingState.h"
#include "platform/MessageBox.h"
#include "platform/NamedEvent.h"
#include "platform/ThreadName.h"

#include <algorithm>
#include <optional>

using lumetra::platform::NamedEvent;
using namespace std::chrono_literals;

namespace {
constexpr float kMinExposureMs = 0.06f;
constexpr float kMaxExposureMs = 200.0f;

NamedEvent& imageReady() {
    return NamedEvent::get("IMAGE_READY");
}
} // namespace

ProcessingThread::ProcessingThread(ProcessingState& state, ProcessingThreadHost& host)
    : m_state(state), m_host(host) {}

ProcessingThread::~ProcessingThread() {
    RequestStop();
    Join();
}

bool ProcessingThread::Start(CCameraDevice& camera) {
    if (Running()) {
        return false;
    }
    if (m_thread.joinable()) {
        m_thread.join();
    }
    // Set before the thread runs, so that whoever started it sees it running at once.
    m_state.m_processingEnded = 0;
    m_finished = false;
    m_thread = std::jthread([this, &camera] {
        lumetra::platform::nameThisThread("processing");
        run(camera);
        m_finished = true;
    });
    return true;
}

void ProcessingThread::RequestStop() {
    m_state.m_stopRequested = 1;
    // In external-trigger mode the thread waits for a frame without a time-out; at any other
    // time the signal only makes it look at the stop request sooner.
    if (Running()) {
        imageReady().set();
    }
}

void ProcessingThread::Join() {
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

std::int64_t ProcessingThread::nowMicroseconds() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void ProcessingThread::WriteExposure(CCameraDevice& camera, float milliseconds) {
    camera.ApplyExposure(std::clamp(milliseconds, kMinExposureMs, kMaxExposureMs));
}

int ProcessingThread::NextExposureEntry(int index, int frameCounter, int averaging, int count) {
    if (count <= 0) {
        return 0;
    }
    const bool advance = averaging == 0 || frameCounter >= averaging - 1;
    const int k = advance ? index + 1 : index;
    return k >= count || k < 0 ? 0 : k;
}

void ProcessingThread::stepExposure(CCameraDevice& camera, bool multiExposure) {
    std::optional<float> entry;
    {
        std::lock_guard lock(m_state.m_m2Mutex);
        const int count = std::min<int>(m_state.m_m2ExposureCount,
                                        static_cast<int>(m_state.m_m2Exposures.size()));
        if (multiExposure && count > 0) {
            const int k = NextExposureEntry(m_state.m_m2ExposureIndex, m_state.m_m2FrameCounter,
                                            camera.m_averaging, count);
            entry = m_state.m_m2Exposures[static_cast<std::size_t>(k)];
        }
    }
    if (entry) {
        if (!m_sequenceOwnsExposure) {
            m_manualExposureMs = camera.m_exposure * 1000.0f;
            m_sequenceOwnsExposure = true;
        }
        WriteExposure(camera, *entry * 1000.0f);
    } else if (m_sequenceOwnsExposure) {
        WriteExposure(camera, m_manualExposureMs);
        m_sequenceOwnsExposure = false;
    } else {
        camera.UpdateAutoExposure();
    }
}

bool ProcessingThread::requestFrame(CCameraDevice& camera) {
    for (int attempt = 0; attempt < kRequestTries; ++attempt) {
        if (attempt > 0) {
            if (m_state.m_stopRequested) {
                return false;
            }
            std::this_thread::sleep_for(100ms);
        }
        if (startAcquisition(camera, false)) {
            return true;
        }
    }
    return false;
}

bool ProcessingThread::startAcquisition(CCameraDevice& camera, bool force) {
    // Numbered before it goes out, so that a background asked for meanwhile never counts its
    // frame; an unforced request without new settings sends nothing and gets no number.
    if (force || camera.m_settingsDirty) {
        ++m_state.m_framesRequested;
    }
    return camera.StartAcquisition(force);
}

void ProcessingThread::endOnCommunicationFailure() {
    // Up first, then the report looked at: the GUI thread does the same the other way round, so
    // at least one of the two sees the other and the boxes never stack.
    m_state.m_communicationBoxUp = 1;
    if (m_state.m_lossReporting != 0) {
        m_state.m_communicationBoxLeft = 1;
    } else {
        lumetra::platform::messageBox(kCommunicationError, lumetra::platform::BoxButtons::Ok,
                                      lumetra::platform::BoxIcon::Error);
    }
    m_state.m_communicationBoxUp = 0;
    m_host.framesEnded();
    m_state.m_processingEnded = 1;
    m_host.acquisitionEnded();
}

void ProcessingThread::run(CCameraDevice& camera) {
    NamedEvent& event = imageReady();
    event.reset();
    m_rate.Reset(nowMicroseconds());
    m_state.m_framesPerSecond = 0.0f;
    m_sequenceOwnsExposure = false;
    m_manualExposureMs = 200.0f;

    camera.ResetFrameHandOff();
    camera.ApplyBinningMode();
    camera.SendRegisters();
    // The first request of a capture always carries the settings: the grab thread that ended
    // the last capture cleared m_settingsDirty, and an unforced request would then send nothing
    // and be taken for a camera that does not answer.
    bool acquisitionStarted = startAcquisition(camera, true);
    bool requestOk = true;

    for (;;) {
        if (m_state.m_stopRequested) {
            m_host.framesEnded();
            m_state.m_processingEnded = 1;
            m_host.showBufferedImage();
            return;
        }
        if (!requestOk && acquisitionStarted) {
            endOnCommunicationFailure();
            return;
        }
        if (!acquisitionStarted) {
            if (camera.m_restarting) {
                while (camera.m_restarting && !m_state.m_stopRequested) {
                    std::this_thread::sleep_for(100ms);
                }
                requestOk = true;
            } else {
                ++m_state.m_framesRequested; // the restart asks for a frame
                requestOk = camera.RestartCommunication();
            }
            acquisitionStarted = true;
            continue;
        }

        bool multiExposure = false;
        bool signalled = false;
        while (!signalled) {
            multiExposure = m_state.m_m2MultiExposure != 0;
            if (camera.m_externalTrigger) {
                event.wait();
                signalled = true;
            } else {
                signalled = event.wait(kFrameWait);
            }
            if (signalled) {
                break;
            }
            if (camera.m_commError) {
                endOnCommunicationFailure();
                return;
            }
            if (m_state.m_stopRequested) {
                m_host.framesEnded();
                m_state.m_processingEnded = 1;
                return;
            }
            std::this_thread::sleep_for(10ms);
        }
        if (m_state.m_processingEnded) {
            m_host.framesEnded();
            return;
        }
        m_state.m_turbo = camera.m_turbo ? 1 : 0;
        // One frame per request, in order: this one answers the latest request made so far.
        m_state.m_frameRequest = m_state.m_framesRequested.load();
        const std::uint64_t writes = camera.WritesSent();
        stepExposure(camera, multiExposure);
        if (camera.WritesSent() != writes) {
            camera.SpaceCommand(CCameraDevice::kExposureToRequest);
        }

        const bool linked = m_host.multiCameraLinked();
        if (!m_state.m_stopRequested && !linked) {
            requestOk = requestFrame(camera);
        } else {
            requestOk = true;
        }
        FrameResult processed = FrameResult::NoNewFrame;
        try {
            processed = m_host.processFrame();
        } catch (...) {
            // The frame is dropped; the next one comes as usual.
            processed = FrameResult::NoNewFrame;
        }
        if (linked && !m_state.m_stopRequested) {
            startAcquisition(camera, false);
        }
        if (processed == FrameResult::NoNewFrame || !requestOk) {
            continue;
        }
        m_state.m_framesPerSecond = m_rate.AddFrame(nowMicroseconds(), camera.m_externalTrigger);
        ++m_state.m_framesProcessed;
    }
}
