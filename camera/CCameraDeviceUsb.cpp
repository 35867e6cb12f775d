#include "camera/CCameraDevice.h"

#include "camera/usb/KitDevice.h"
#include "platform/MessageBox.h"
#include "platform/ProgressSink.h"

#include <algorithm>
#include <cstring>

using lumetra::usb::CCyUSBEndPoint;
using lumetra::usb::KitDevice;
using lumetra::usb::Overlapped;
using lumetra::usb::TransferContext;

namespace {

void sleepMs(int milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

constexpr int kOpenAttempts = 101;
constexpr int kStatusAttempts = 7;
constexpr std::uint32_t kSendWaitMs = 2000;
// A status block comes within a few tens of milliseconds; a camera that does not answer must not
// hold the caller for the endpoint's default ten seconds per attempt.
constexpr std::uint32_t kStatusReadTimeoutMs = 1000;
constexpr std::size_t kStatusBytes = CameraStatusBlock::kSize;

} // namespace

CCameraDevice::~CCameraDevice() {
    m_grabStopRequest = true;
    m_running = false;
    m_frameTaken.notify_all();
    if (m_captureThread.joinable()) {
        // Cancelling the queued reads wakes the thread at once instead of at its next time-out.
        if (m_inEndpoint) {
            m_inEndpoint->abort();
        }
        m_captureThread.join();
    }
}

bool CCameraDevice::OwnsSlots() const {
    return m_slotOwner.load() == std::this_thread::get_id();
}

int CCameraDevice::AllocateBuffers(int width, int height) {
    const int packet = m_inEndpoint ? m_inEndpoint->maxPacketSize() : 512;
    // A restart reopens with the same geometry while the processing thread reads it.
    if (m_width != width) {
        m_width = width;
    }
    if (m_height != height) {
        m_height = height;
    }
    const std::size_t bytes =
        2 * static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    {
        std::lock_guard lock(m_frameMutex);
        if (m_completedFrame.size() != bytes) {
            m_completedFrame.assign(bytes, 0);
        } else {
            std::fill(m_completedFrame.begin(), m_completedFrame.end(), 0);
        }
        // A frame handed over but not converted yet is gone with the buffer's contents: converted
        // now it would be an image of zeros the camera never sent.
        m_newFrame = false;
    }
    m_frameTaken.notify_all();
    if (m_rawFrame.size() != bytes) {
        m_rawFrame.assign(bytes, 0);
    } else {
        std::fill(m_rawFrame.begin(), m_rawFrame.end(), 0);
    }
    for (auto& slot : m_transfers) {
        // Slot records stay when they fit: a restart may reopen the device while another
        // thread still holds a slot's record.
        if (slot.buffer.size() != static_cast<std::size_t>(packet)) {
            slot.buffer.assign(static_cast<std::size_t>(packet), 0xEF);
        } else {
            std::fill(slot.buffer.begin(), slot.buffer.end(), 0xEF);
        }
        if (!slot.overlapped) {
            slot.overlapped = std::make_unique<Overlapped>();
        }
    }
    m_opened = true;
    return packet;
}

bool CCameraDevice::Open(int index, bool quick) {
    m_deviceIndex = index;
    if (!m_device) {
        m_device = std::make_unique<KitDevice>(false);
    }
    for (int attempt = 0; attempt < kOpenAttempts && !m_device->isOpen(); ++attempt) {
        if (m_device->deviceCount() != 0 && !m_device->open(static_cast<std::uint8_t>(index))) {
            m_device->reset();
            m_device->open(static_cast<std::uint8_t>(index));
        }
        if (!m_device->isOpen()) {
            sleepMs(1);
        }
    }
    if (!m_device->isOpen()) {
        lumetra::platform::messageBox("Lumetra error driver. Please contact Norvexa support team.",
                                      lumetra::platform::BoxButtons::Ok,
                                      lumetra::platform::BoxIcon::Error);
        return false;
    }

    const int count = m_device->endpointCount();
    if (count != 3) {
        m_inEndpoint = m_outEndpoint = nullptr;
        return false;
    }
    CCyUSBEndPoint* in = nullptr;
    CCyUSBEndPoint* out = nullptr;
    for (int i = 1; i < count; ++i) {
        CCyUSBEndPoint* endpoint = m_device->endpoint(i);
        if (endpoint && endpoint->isIn()) {
            in = endpoint;
        } else {
            out = endpoint;
        }
    }
    // A quick reopen by the restart runs while the grab thread reads the endpoints: they are
    // written only when the device really has other ones.
    if (m_inEndpoint != in) {
        m_inEndpoint = in;
    }
    if (m_outEndpoint != out) {
        m_outEndpoint = out;
    }
    if (!m_inEndpoint || !m_outEndpoint) {
        m_inEndpoint = m_outEndpoint = nullptr;
        return false;
    }
    if (m_inEndpoint->maxPacketSize() < kStatusBytes) {
        // Below high speed a packet cannot hold a status block: the camera cannot work here.
        lumetra::platform::notice("The camera's USB link is too slow; connect it to a USB 2.0 "
                                  "or USB 3.0 port.");
        m_inEndpoint = m_outEndpoint = nullptr;
        return false;
    }
    m_superSpeed = m_inEndpoint->maxPacketSize() != 512;

    if (!quick) {
        // The sensor is not known before the status read: room for the larger one.
        g_fourMegapixelSensor = true;
        AllocateBuffers(kSensorWidth, SensorHeight());
        g_statusReadPending = true;
        auto lock = LockRegisters();
        ApplyBitDepthPreset();
        ApplyBinningMode();
        if (!SendRegisters()) {
            return false;
        }
        if (m_device->deviceCount() == 0) {
            return false;
        }
        m_lpszRegisters[CameraControlBlock::kCommand] = CameraControlBlock::kCommandStatusAtOpen;
        if (!SendRegisters()) {
            return false;
        }
        m_statusBlock.clear();
        sleepMs(100);
        m_inEndpoint->setTimeout(kStatusReadTimeoutMs);
        auto& buffer = m_transfers[0].buffer;
        int length = static_cast<int>(kStatusBytes);
        if (!m_inEndpoint->transfer(buffer.data(), length)) {
            return false;
        }
        g_statusReadPending = false;
        std::memcpy(m_statusBlock.data(), buffer.data(), kStatusBytes);
        m_fourMegapixel = m_statusBlock.fourMegapixel();
        g_fourMegapixelSensor = m_fourMegapixel;
        // The object was built before the sensor was known; its sensor-dependent defaults are
        // those of the sensor this camera really has.
        ApplySensorDefaults();
        m_lpszRegisters[CameraControlBlock::kCommand] = CameraControlBlock::kCommandIdle;
    } else {
        // A quick reopen keeps the sensor it had: the geometry never passes through another
        // one while the processing thread reads it.
        g_fourMegapixelSensor = m_fourMegapixel;
    }
    AllocateBuffers(kSensorWidth, SensorHeight());
    return ReadStatus();
}

bool CCameraDevice::IsConnected() {
    if (!m_opened) {
        return true;
    }
    return m_device && m_device->isOpen() && m_device->isPresent();
}

bool CCameraDevice::HasOpenDevice() const {
    return m_opened && m_device && m_device->isOpen() && m_device->isPresent();
}

void CCameraDevice::SpaceCommand(std::chrono::milliseconds gap) const {
    const auto last = std::chrono::steady_clock::time_point(
        std::chrono::nanoseconds(m_lastWriteNs.load(std::memory_order_acquire)));
    std::this_thread::sleep_until(last + gap);
}

bool CCameraDevice::WriteBlock(const CameraControlBlock& block) {
    std::lock_guard sendLock(m_sendMutex);
    if (!m_opened || !m_outEndpoint) {
        return false;
    }
    // Counted when it ends, whatever its result: the camera may have seen it.
    struct Noted {
        CCameraDevice& camera;
        ~Noted() {
            camera.m_lastWriteNs.store(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                           std::chrono::steady_clock::now().time_since_epoch())
                                           .count(),
                                       std::memory_order_release);
            camera.m_writesSent.fetch_add(1);
        }
    } noted{*this};
    m_outEndpoint->setTimeout(0);
    std::array<std::uint8_t, CameraControlBlock::kSize> local{};
    std::memcpy(local.data(), block.data(), local.size());
    Overlapped overlapped;
    TransferContext context =
        m_outEndpoint->beginTransfer(local.data(), static_cast<int>(local.size()), overlapped);
    if (!context) {
        return false;
    }
    if (!m_outEndpoint->waitForTransfer(overlapped, kSendWaitMs)) {
        // The write is cancelled and reaped before its record goes away.
        m_outEndpoint->abort();
        int length = 0;
        m_outEndpoint->finishTransfer(local.data(), length, overlapped, context);
        return false;
    }
    int length = static_cast<int>(local.size());
    return m_outEndpoint->finishTransfer(local.data(), length, overlapped, context);
}

bool CCameraDevice::SendRegisters() {
    CameraControlBlock copy;
    {
        auto lock = LockRegisters();
        copy = m_lpszRegisters;
    }
    return WriteBlock(copy);
}

void CCameraDevice::TakeStatus(const std::uint8_t* bytes) {
    std::memcpy(m_statusBlock.data(), bytes, kStatusBytes);
    m_identity = CameraIdentity::fromStatus(m_statusBlock);
    takeRecordSerial();
    m_lpszRegisters.copyEcho(m_statusBlock);
}

bool CCameraDevice::ReadStatus() {
    g_statusReadPending = true;
    auto lock = LockRegisters();
    auto& block = m_lpszRegisters;
    ApplyBitDepthPreset();
    ApplyBinningMode();
    if (!SendRegisters() || !m_device || m_device->deviceCount() == 0) {
        return false;
    }
    block[CameraControlBlock::kCommand] = CameraControlBlock::kCommandIdle;
    block[CameraControlBlock::kRequests] = 0;
    if (!SendRegisters()) {
        return false;
    }
    m_statusBlock.clear();
    m_inEndpoint->setTimeout(kStatusReadTimeoutMs);
    const int settleMs = m_superSpeed ? 20 : 100;
    std::array<std::uint8_t, 1024> buffer{};
    bool readOk = false;
    bool done = false;
    for (int attempt = 0; attempt < kStatusAttempts && !done; ++attempt) {
        readOk = false;
        block[CameraControlBlock::kRequests] |= CameraControlBlock::kRequestStatus;
        if (SendRegisters()) {
            sleepMs(settleMs);
            int length = static_cast<int>(kStatusBytes);
            readOk = m_inEndpoint->transfer(buffer.data(), length);
            if (readOk) {
                std::memcpy(m_statusBlock.data(), buffer.data(), kStatusBytes);
                block[CameraControlBlock::kRequests] &=
                    static_cast<std::uint8_t>(~CameraControlBlock::kRequestStoreIdentity);
            }
            block[CameraControlBlock::kRequests] &=
                static_cast<std::uint8_t>(~CameraControlBlock::kRequestStatus);
            const bool writeOk = SendRegisters();
            done = readOk && writeOk;
        }
        if (!done) {
            m_inEndpoint->reset();
        }
    }
    if (!readOk) {
        return false;
    }
    TakeStatus(m_statusBlock.data());
    g_statusReadPending = false;
    return true;
}

namespace {

// Raises a request bit, writes, holds, lowers it, writes and holds again.
template <typename Send>
bool pulseRequest(CameraControlBlock& block, std::uint8_t bit, int waitMs, Send send) {
    block[CameraControlBlock::kRequests] |= bit;
    bool ok = send();
    sleepMs(waitMs);
    block[CameraControlBlock::kRequests] &= static_cast<std::uint8_t>(~bit);
    ok = send() && ok;
    sleepMs(waitMs);
    return ok;
}

} // namespace

bool CCameraDevice::StoreIdentity(int waitMs) {
    auto lock = LockRegisters();
    m_lpszRegisters.setIdentity(m_identity);
    return pulseRequest(m_lpszRegisters, CameraControlBlock::kRequestStoreIdentity, waitMs,
                        [this] { return SendRegisters(); });
}

bool CCameraDevice::EraseEeprom(int waitMs) {
    auto lock = LockRegisters();
    return pulseRequest(m_lpszRegisters, CameraControlBlock::kRequestEraseEeprom, waitMs,
                        [this] { return SendRegisters(); });
}

bool CCameraDevice::StartAcquisition(bool force) {
    auto lock = LockRegisters();
    if (!m_settingsDirty && !force) {
        m_frameRequested = true;
        return false;
    }
    auto& block = m_lpszRegisters;
    if (m_areaChanged) {
        SetRegionOfInterest(m_area.top, m_area.left, m_area.bottom, m_area.right);
        if (m_pixelFactor != 2) {
            m_rows = block.u16(CameraControlBlock::kRows);
            m_firstRow = block.u16(CameraControlBlock::kFirstRow);
        }
    }
    ApplyBitDepthPreset();
    ApplyBinningMode();
    const bool trigger = m_externalTrigger;
    if (!trigger) {
        block[CameraControlBlock::kMode] &=
            static_cast<std::uint8_t>(~CameraControlBlock::kModeExternalTrigger);
        block[CameraControlBlock::kRequests] &=
            static_cast<std::uint8_t>(~CameraControlBlock::kRequestExternalTrigger);
        const std::uint8_t command = block[CameraControlBlock::kCommand];
        block[CameraControlBlock::kCommand] = command | CameraControlBlock::kCommandArm;
        SendRegisters();
        // The arm pulse is the firmware's: 1 ms between its two writes.
        SpaceCommand(kArmPulse);
        block[CameraControlBlock::kCommand] =
            command & static_cast<std::uint8_t>(~CameraControlBlock::kCommandArm);
    } else {
        block[CameraControlBlock::kMode] |= CameraControlBlock::kModeExternalTrigger;
        block[CameraControlBlock::kRequests] |= CameraControlBlock::kRequestExternalTrigger;
    }
    SendRegisters();
    m_settingsDirty = false;
    m_requestExposure = m_exposure.load();
    if (trigger) {
        const double ticks = static_cast<double>(m_exposure) * 150000000.0 / m_bits;
        block.setU24(CameraControlBlock::kTriggerExposure,
                     static_cast<std::uint32_t>(std::clamp(ticks, 0.0, double(0xFFFFFF))));
        SendRegisters();
    }
    block[CameraControlBlock::kCommand] |= CameraControlBlock::kCommandAcquire;
    const bool result = SendRegisters();
    m_frameRequested = true;
    return result;
}

std::size_t CCameraDevice::TransferLength() const {
    const std::size_t packet = m_inEndpoint ? m_inEndpoint->maxPacketSize() : 512;
    return packet != 512 && !m_turbo ? std::max<std::size_t>(packet / 16, 1) : packet;
}

bool CCameraDevice::QueueSlot(int slot, std::size_t length) {
    auto& s = m_transfers[static_cast<std::size_t>(slot)];
    if (!m_inEndpoint || !s.overlapped || s.buffer.empty()) {
        return false;
    }
    s.context =
        m_inEndpoint->beginTransfer(s.buffer.data(), static_cast<int>(length), *s.overlapped);
    return s.context != nullptr;
}

void CCameraDevice::CancelSlots() {
    if (m_inEndpoint) {
        m_inEndpoint->abort();
    }
    for (auto& slot : m_transfers) {
        if (slot.context && slot.overlapped) {
            int length = 0;
            m_inEndpoint->finishTransfer(nullptr, length, *slot.overlapped, slot.context);
        }
        slot.context.reset();
    }
}

void CCameraDevice::RequeueAllSlots(std::size_t length) {
    CancelSlots();
    for (int i = 0; i < kSlotCount; ++i) {
        QueueSlot(i, length);
    }
}

bool CCameraDevice::DrainInEndpoint() {
    if (!m_inEndpoint) {
        return false;
    }
    bool ok = false;
    Overlapped drain;
    std::vector<std::uint8_t> buffer(std::max<std::size_t>(m_inEndpoint->maxPacketSize(), 1));
    for (int length : {static_cast<int>(buffer.size()), 1}) {
        TransferContext context = m_inEndpoint->beginTransfer(buffer.data(), length, drain);
        while (context && m_inEndpoint->waitForTransfer(drain, 100)) {
            int moved = static_cast<int>(buffer.size());
            const bool finished =
                m_inEndpoint->finishTransfer(buffer.data(), moved, drain, context);
            ok = ok || finished;
            if (!finished || moved <= 0) {
                break;
            }
            context = m_inEndpoint->beginTransfer(buffer.data(), moved, drain);
        }
        if (context) {
            // The last read stays queued only until here: it must not take the first bytes of
            // the next frame away from the slots.
            m_inEndpoint->abort();
            int moved = 0;
            m_inEndpoint->finishTransfer(nullptr, moved, drain, context);
        }
    }
    return ok;
}

void CCameraDevice::RestartPause(int milliseconds) {
    if (!lumetra::platform::progressSink()->cancelled()) {
        sleepMs(milliseconds);
    }
}

bool CCameraDevice::RestartCommunication() {
    bool requeued = false;
    return Restart(requeued);
}

bool CCameraDevice::Restart(bool& requeued) {
    requeued = false;
    // A camera that was never opened (the stand-by camera) has no device of its own: a restart
    // would open whatever device sits at its index.
    if (!m_opened) {
        return false;
    }
    bool expected = false;
    if (!m_restarting.compare_exchange_strong(expected, true)) {
        // The owner of the slots hands them over to the restart rather than wait beside it.
        if (!OwnsSlots() || !HandOverSlots()) {
            while (m_restarting) {
                sleepMs(100);
            }
        }
        return true;
    }
    // Nothing below may run while a grab or status thread on another thread reads the slots or
    // assembles a frame: the reopen refills every buffer it uses.
    if (!OwnsSlots()) {
        TakeOverSlots();
    }
    auto progress = lumetra::platform::progressSink();
    const std::string firstText =
        "A communication error occurred. Reinitializating camera... Please Wait.";
    const std::string secondText = "A communication error occurred. Reinitializating camera...";

    sleepMs(5);
    bool ok = StopAcquisition();
    if (m_inEndpoint) {
        ok = m_inEndpoint->abort() || ok;
        ok = m_inEndpoint->reset() || ok;
    }
    {
        // Re-arm: idle, arm pulse, idle; the last write tells whether the camera listens.
        auto lock = LockRegisters();
        bool sent = false;
        for (std::uint8_t command :
             {CameraControlBlock::kCommandIdle, CameraControlBlock::kCommandArm,
              CameraControlBlock::kCommandIdle}) {
            m_lpszRegisters[CameraControlBlock::kCommand] = command;
            sent = SendRegisters();
            sleepMs(1);
        }
        ok = sent || ok;
    }
    ok = DrainInEndpoint() || ok;

    progress->begin("Restarting communication", firstText);
    progress->setText(secondText);
    for (int i = 0; i < 100; ++i) {
        progress->setPosition(i / 2);
        RestartPause(10);
    }
    progress->setText(firstText);
    bool result = Open(m_deviceIndex, true);
    if (result) {
        progress->setText(firstText);
        for (int i = 0; i < 50; ++i) {
            progress->setPosition(50 + i / 2);
            RestartPause(10);
        }
        if (OwnsSlots()) {
            RequeueAllSlots(TransferLength());
            requeued = true;
        }
        for (int i = 0; i < 50; ++i) {
            progress->setPosition(75 + i / 2);
            RestartPause(10);
        }
        if (progress->cancelled()) {
            lumetra::platform::messageBox(
                "Restart communication was interrupted. Please stop the software, unplug and "
                "plug your camera and restart the software again.",
                lumetra::platform::BoxButtons::Ok, lumetra::platform::BoxIcon::Error);
            result = false;
        } else if (ok) {
            m_bytesAssembled = 0;
            std::fill(m_rawFrame.begin(), m_rawFrame.end(), 0);
            sleepMs(5);
            auto lock = LockRegisters();
            TakePendingArea();
            m_lpszRegisters[CameraControlBlock::kCommand] = CameraControlBlock::kCommandIdle;
            bool sent = SendRegisters();
            m_bytesAssembled = 0;
            m_settingsDirty = true;
            {
                std::lock_guard frameLock(m_frameMutex);
                m_newFrame = false;
            }
            m_frameTaken.notify_all();
            ApplyBinningMode();
            sent = SendRegisters() && sent;
            result = StartAcquisition(true) && sent;
        } else {
            result = false;
        }
    }
    EndRestart();
    progress->end();
    return result;
}
