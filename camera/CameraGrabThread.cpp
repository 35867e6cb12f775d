#include "camera/CameraGrabThread.h"

#include "camera/CCameraDevice.h"
#include "camera/usb/KitDevice.h"
#include "platform/NamedEvent.h"
#include "platform/ThreadName.h"

#include <algorithm>
#include <cstring>

using lumetra::platform::NamedEvent;
using Clock = std::chrono::steady_clock;

namespace {

void sleepMs(int milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// The status thread gives up after this many empty one-second waits.
constexpr int kStatusWaitLimit = 5;

} // namespace

// The calling thread owns the slots until this ends; a restart waiting for them to be handed
// over learns that the owner has gone.
class CCameraDevice::SlotOwnership {
public:
    explicit SlotOwnership(CCameraDevice& camera) : m_camera(camera) {
        std::lock_guard lock(m_camera.m_handOverMutex);
        m_camera.m_slotOwner = std::this_thread::get_id();
    }
    ~SlotOwnership() {
        {
            std::lock_guard lock(m_camera.m_handOverMutex);
            m_camera.m_slotOwner = std::thread::id();
        }
        m_camera.m_handOverChanged.notify_all();
    }
    SlotOwnership(const SlotOwnership&) = delete;
    SlotOwnership& operator=(const SlotOwnership&) = delete;

private:
    CCameraDevice& m_camera;
};

bool CCameraDevice::HandOverSlots() {
    std::unique_lock lock(m_handOverMutex);
    if (!m_slotsWanted && !m_restarting) {
        return false;
    }
    lock.unlock();
    // Nothing the kit could still write into a slot may stay queued.
    CancelSlots();
    lock.lock();
    m_slotsHandedOver = true;
    m_handOverChanged.notify_all();
    m_handOverChanged.wait(lock, [this] { return !m_slotsWanted && !m_restarting; });
    m_slotsHandedOver = false;
    return true;
}

void CCameraDevice::TakeOverSlots() {
    std::unique_lock lock(m_handOverMutex);
    const auto ownerGone = [this] { return m_slotOwner.load() == std::thread::id(); };
    if (ownerGone()) {
        return;
    }
    m_slotsWanted = true;
    while (!m_slotsHandedOver && !ownerGone()) {
        lock.unlock();
        // The owner may wait for a frame to be taken or for a transfer: wake it from both.
        { std::lock_guard frameLock(m_frameMutex); }
        m_frameTaken.notify_all();
        if (m_inEndpoint) {
            m_inEndpoint->abort();
        }
        lock.lock();
        m_handOverChanged.wait_for(lock, std::chrono::milliseconds(20),
                                   [&] { return m_slotsHandedOver || ownerGone(); });
    }
}

void CCameraDevice::EndRestart() {
    {
        std::lock_guard lock(m_handOverMutex);
        m_slotsWanted = false;
        m_restarting = false;
    }
    m_handOverChanged.notify_all();
}

void CCameraDevice::PublishFrame() {
    {
        std::unique_lock lock(m_frameMutex);
        m_frameTaken.wait_for(lock, m_handOverLimit, [this] {
            return !m_newFrame || m_grabStopRequest || !m_running || m_slotsWanted;
        });
        const std::size_t capacity = std::min(FrameCapacity(), m_rawFrame.size());
        if (m_completedFrame.size() == m_rawFrame.size()) {
            m_completedFrame.swap(m_rawFrame);
        } else {
            std::memcpy(m_completedFrame.data(), m_rawFrame.data(),
                        std::min(capacity, m_completedFrame.size()));
        }
        m_bytesAssembled = 0;
        m_frameExposure = m_requestExposure.load();
        m_newFrame = true;
    }
}

void CCameraDevice::ClearRawFrame() {
    // One call, not a store per byte where the compiler does not make it one.
    std::memset(m_rawFrame.data(), 0, m_rawFrame.size());
}

void CCameraDevice::RunGrabLoop() {
    const SlotOwnership ownership(*this);
    m_bytesAssembled = 0;
    m_commError = false;
    while (!m_frameRequested) {
        if (m_grabStopRequest || !m_running) {
            m_running = false;
            m_grabStopRequest = false;
            return;
        }
        HandOverSlots();
        sleepMs(10);
    }
    m_frameRequested = false;
    sleepMs(10);
    // The camera's pace is read from the transfers themselves: when the last one taken into the
    // frame completed. This thread's own lateness (a loaded machine) is no stall of the camera.
    auto lastCompletion = Clock::now();
    // Transfers that completed before this were sent for a frame that was dropped.
    Clock::time_point staleUntil{};

    NamedEvent& imageReady = NamedEvent::get("IMAGE_READY");
    const std::size_t length = TransferLength();
    RequeueAllSlots(length);
    if (!m_running) {
        CancelSlots();
        return;
    }

    const bool turbo = m_turbo;
    const std::uint32_t waitMs = turbo ? 5000 : 3000;
    const auto stallLimit = std::chrono::milliseconds(turbo ? 500 : 5000);
    const std::size_t capacity = std::min(FrameCapacity(), m_rawFrame.size());
    int s = 0;
    int timeouts = 0;
    bool ok = true;
    bool end = false;

    auto restart = [&] {
        bool requeued = false;
        ok = Restart(requeued);
        if (!requeued) {
            RequeueAllSlots(length);
        }
        // After any restart the camera answers the fresh request from the first slot on.
        s = 0;
        timeouts = 0;
        lastCompletion = Clock::now();
    };

    for (;;) {
        // Tested without the lock first: this runs once per transfer.
        if ((m_slotsWanted || m_restarting) && HandOverSlots()) {
            // The restart that had the slots reset the frame and asked for a new one.
            if (!m_running) {
                CancelSlots();
                return;
            }
            if (m_grabStopRequest) {
                end = true;
                break;
            }
            RequeueAllSlots(length);
            s = 0;
            timeouts = 0;
            lastCompletion = Clock::now();
        }
        TransferSlot& slot = m_transfers[static_cast<std::size_t>(s)];
        // A slot that could not be queued (the device went away) fails at once below.
        if (slot.context && !m_inEndpoint->waitForTransfer(*slot.overlapped, waitMs)) {
            ++m_transferWaitsTimedOut;
            if (m_grabStopRequest) {
                end = true;
            } else if (m_slotsWanted) {
                continue;
            } else if (m_externalTrigger) {
                // A triggered camera may wait for its pulse indefinitely.
            } else {
                m_inEndpoint->abort();
                if (m_inEndpoint->lastError() == lumetra::usb::error::kIoPending) {
                    m_inEndpoint->waitForTransfer(*slot.overlapped, 1000);
                }
                if (timeouts >= 1) {
                    restart();
                } else {
                    ++timeouts;
                }
            }
        } else {
            timeouts = 0;
            // Read with the outcome's acquire, before the finish lets the transfer go.
            const bool complete = slot.context && slot.context->isComplete();
            const Clock::time_point armed = complete ? slot.context->armedAt() : Clock::now();
            const Clock::time_point completed =
                complete ? slot.context->completedAt() : Clock::now();
            int n = static_cast<int>(length);
            if (!m_inEndpoint->finishTransfer(slot.buffer.data(), n, *slot.overlapped,
                                              slot.context)) {
                if (m_grabStopRequest) {
                    // Cancelled because the camera is going away: nothing to recover.
                    end = true;
                } else if (m_slotsWanted) {
                    // Cancelled for a restart on another thread.
                    continue;
                } else {
                    restart();
                }
            } else {
                bool stale = completed <= staleUntil;
                // A frame the camera has only just been asked for has no partial data yet: the
                // stall rule applies while a frame is being assembled. The camera stalled when it
                // kept a queued transfer waiting that long; a transfer queued late and filled at
                // once says nothing about the camera.
                if (!stale && m_bytesAssembled > 0 &&
                    completed - std::max(lastCompletion, armed) > stallLimit) {
                    m_bytesAssembled = 0;
                    m_settingsDirty = true;
                    if (!m_externalTrigger) {
                        sleepMs(5);
                        StopAcquisition();
                        // This transfer and the ones already filled behind it carry the rest of
                        // the dropped frame: taken in, they would become the top rows of the
                        // next one.
                        staleUntil = Clock::now();
                        stale = true;
                    }
                    // Told only once the camera has stopped: a consumer woken earlier could ask
                    // for the next frame before that stop, which would then cancel the request.
                    ++m_framesDropped;
                    {
                        std::lock_guard lock(m_frameMutex);
                        m_newFrame = false;
                    }
                    m_frameTaken.notify_all();
                    if (m_grabStopRequest && s == 0) {
                        m_running = false;
                        m_grabStopRequest = false;
                        sleepMs(5);
                        StopAcquisition();
                        CancelSlots();
                        return;
                    }
                }
                const auto assembled = static_cast<std::size_t>(m_bytesAssembled.load());
                if (!stale) {
                    if (n > 0 && assembled + static_cast<std::size_t>(n) <= capacity) {
                        std::memcpy(m_rawFrame.data() + assembled, slot.buffer.data(),
                                    static_cast<std::size_t>(n));
                    }
                    m_bytesAssembled = static_cast<int>(std::min<std::size_t>(
                        assembled + static_cast<std::size_t>(std::max(n, 0)), 0x7FFFFFFF));
                    lastCompletion = completed;
                }

                if (!stale && static_cast<std::size_t>(m_bytesAssembled.load()) >= FrameLength()) {
                    // Counted from the request: the frame's own exposure and transfer have
                    // usually taken that long already.
                    SpaceCommand(kRequestToStop);
                    StopAcquisition();
                    ComputeDarkStatistics();
                    PublishFrame();
                    if (m_grabStopRequest && (!turbo || s == 15)) {
                        end = true;
                    } else {
                        // Dirty first: the processing thread requests the next frame as soon as
                        // it wakes, and that request must carry the settings.
                        m_settingsDirty = true;
                        imageReady.set();
                    }
                    // Only this thread writes the raw frame: it is cleared while the frame is
                    // converted and the next one requested.
                    ClearRawFrame();
                }
                QueueSlot(s, length);
                s = (s + 1) % kSlotCount;
            }
        }
        if (!m_running) {
            if (ok && !end) {
                CancelSlots();
                return;
            }
            break;
        }
        if (!ok || end) {
            break;
        }
    }

    m_running = false;
    m_grabStopRequest = false;
    m_settingsDirty = false;
    m_commError = !ok;
    sleepMs(5);
    {
        auto lock = LockRegisters();
        TakePendingArea();
        m_lpszRegisters[CameraControlBlock::kCommand] = CameraControlBlock::kCommandIdle;
        SendRegisters();
    }
    CancelSlots();
}

bool CCameraDevice::StartCaptureThread() {
    if (m_running) {
        return false;
    }
    JoinCaptureThread();
    m_running = true;
    m_captureThreadEnded = false;
    if (g_statusReadPending) {
        m_captureThread = std::jthread([this] {
            lumetra::platform::nameThisThread("grab-status");
            CameraStatusThreadProc(this);
            m_captureThreadEnded = true;
        });
    } else {
        m_captureThread = std::jthread([this] {
            lumetra::platform::nameThisThread("grab");
            CameraGrabThreadProc(this);
            m_captureThreadEnded = true;
        });
    }
    return true;
}

void CCameraDevice::JoinCaptureThread() {
    if (m_captureThread.joinable()) {
        m_captureThread.join();
    }
}

int CameraGrabThreadProc(CCameraDevice* camera) {
    if (camera->m_opened && camera->m_inEndpoint) {
        camera->RunGrabLoop();
    } else {
        camera->m_running = false;
        camera->m_grabStopRequest = false;
    }
    return 0;
}

int CameraStatusThreadProc(CCameraDevice* camera) {
    if (!camera->m_opened || !camera->m_inEndpoint) {
        camera->m_running = false;
        return 0;
    }
    bool answered = false;
    {
        const CCameraDevice::SlotOwnership ownership(*camera);
        auto& slot = camera->m_transfers[0];
        camera->CancelSlots();
        camera->QueueSlot(0, CameraStatusBlock::kSize);
        int emptyWaits = 0;
        while (camera->m_running && !answered) {
            if (camera->HandOverSlots()) {
                camera->CancelSlots();
                camera->QueueSlot(0, CameraStatusBlock::kSize);
                continue;
            }
            // A restart may have opened other endpoints.
            auto* in = camera->m_inEndpoint;
            if (!in->waitForTransfer(*slot.overlapped, 1000)) {
                in->abort();
                if (in->lastError() == lumetra::usb::error::kIoPending) {
                    in->waitForTransfer(*slot.overlapped, 1000);
                }
            }
            int length = static_cast<int>(CameraStatusBlock::kSize);
            if (in->finishTransfer(slot.buffer.data(), length, *slot.overlapped, slot.context) &&
                length == static_cast<int>(CameraStatusBlock::kSize)) {
                std::memcpy(camera->m_statusBlock.data(), slot.buffer.data(), length);
                auto lock = camera->LockRegisters();
                camera->m_lpszRegisters[CameraControlBlock::kRequests] &=
                    static_cast<std::uint8_t>(~CameraControlBlock::kRequestStoreIdentity);
                answered = true;
            } else if (camera->m_slotsWanted) {
                continue;
            } else if (++emptyWaits >= kStatusWaitLimit) {
                break;
            } else {
                camera->QueueSlot(0, CameraStatusBlock::kSize);
            }
        }
        camera->CancelSlots();
    }
    if (!camera->m_running) {
        camera->m_grabStopRequest = false;
        return 0;
    }
    camera->m_bytesAssembled = 0;
    camera->m_settingsDirty = true;
    camera->m_newFrame = false;
    // The camera answers again: a full status read ends the pending state, and the capture goes
    // on as a grab thread, so a started capture never shows as streaming while nothing flows.
    if (answered && camera->ReadStatus() && camera->StartAcquisition(true)) {
        camera->RunGrabLoop();
        return 0;
    }
    camera->m_commError = true;
    camera->m_running = false;
    camera->m_grabStopRequest = false;
    return 0;
}
